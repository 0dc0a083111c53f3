// The read handler calls the module makes, each failure named after the
// source it read.
#include "reader.h"

#include <algorithm>

#include "errors.h"

namespace ruvgif_python {

// Wraps one ruvgif::Handler and turns its error codes into a Failure that names the source. The
// constructor opens the bytes and, for a canvas, switches the mode; Select moves to a frame. Both
// end by caching the geometry, which NextRead checks against the limit and Read relies on for the
// size of its target. A caller therefore selects, calls NextRead, provides that many bytes and
// then calls Read.
Reader::Reader(std::span<const std::byte> bytes, const std::string &context, Limit limit,
               bool canvas)
    : context_(context), limit_(limit) {
  std::error_code ec;
  handler_ = ruvgif::Handler::open_read(bytes, ec);
  Check(ec, context_);
  if (canvas) {
    // The library's own canvas limit never refuses what this one lets pass.
    Set(RUVATTR_GIF_MAX_PIXELS, static_cast<uint32_t>(std::min<uint64_t>(
                                    limit.value_or(UINT32_MAX), UINT32_MAX)));
    Set(RUVATTR_GIF_CANVAS, 1);
  }
  // Comes after the canvas switch, so that the cached size is that of the screen and not of the
  // frame's rectangle.
  TakeGeometry();
}

void Reader::Set(uint32_t attr, uint32_t value) {
  std::error_code ec;
  handler_.set(attr, value, ec);
  Check(ec, context_);
}

void Reader::Select(uint32_t frame) {
  std::error_code ec;
  handler_.set(RUVATTR_GIF_FRAME, frame, ec);
  // Tested before the general Check because the argument flag makes this ruvgif.ArgumentError;
  // other codes become ruvgif.Error.
  if (ec == ruvgif::make_error_code(RUVERR_NO_IMAGE)) {
    throw Failure{ec, context_, "the file has no frame " + std::to_string(frame), true};
  }
  Check(ec, context_);
  // Without this, NextRead and Read would go on using the previous frame's size.
  TakeGeometry();
}

void Reader::TakeGeometry() { geometry_ = Geometry::Of(handler_); }

const Geometry &Reader::NextRead() const {
  // The limit itself still passes: with max_pixels=100 a 10 x 10 image is read and a 10 x 11 one
  // refused.
  if (limit_ && geometry_.pixels() > *limit_) {
    Fail(QKERR_OBJECT_TOOLARGE, context_,
         std::to_string(geometry_.width) + " x " + std::to_string(geometry_.height) +
             " pixels exceed max_pixels=" + std::to_string(*limit_));
  }
  return geometry_;
}

void Reader::Read(uint8_t *target) {
  // An image without pixels still needs an address to write nothing to.
  alignas(4) uint8_t none[4];
  RUVHANDLER *h = handler_.get();
  // The target must hold geometry_.bytes() bytes; nothing here can check that.
  const QKRC rc = h->pfnRead(h, geometry_.bytes() == 0 ? none : target);
  if (rc != QK_OK) Fail(rc, context_);
}

uint32_t Reader::Query(uint32_t attr) const {
  std::error_code ec;
  const uint32_t value = handler_.query<uint32_t>(attr, ec);
  Check(ec, context_);
  return value;
}

// Signed so that a negative loop count reaches Info as such.
int32_t Reader::QuerySigned(uint32_t attr) const {
  std::error_code ec;
  const int32_t value = handler_.query<int32_t>(attr, ec);
  Check(ec, context_);
  return value;
}

std::vector<ruvgif::Rgb> Reader::Palette() const {
  std::error_code ec;
  std::vector<ruvgif::Rgb> palette = handler_.palette(ec);
  Check(ec, context_);
  return palette;
}

std::optional<uint8_t> Reader::Transparent() const {
  std::error_code ec;
  const std::optional<uint8_t> index = handler_.transparent(ec);
  Check(ec, context_);
  return index;
}

bool Reader::Interlaced() const {
  std::error_code ec;
  const bool on = handler_.interlaced(ec);
  Check(ec, context_);
  return on;
}

std::string Version(std::span<const std::byte> bytes) {
  // Fewer than six bytes give a shorter string instead of a read past the end.
  const size_t n = std::min<size_t>(bytes.size(), 6);
  return {reinterpret_cast<const char *>(bytes.data()), n};
}

}  // namespace ruvgif_python
