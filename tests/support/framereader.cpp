/*
 * Reads GIF frames through a handler and turns the results into top-down pixels that tests can
 * compare. A FrameReader holds either its own memory stream and handler or a handler opened
 * elsewhere. A failed open leaves h_ null, which Query, Set, Colors and Close accept but Read does
 * not, so rcOpen has to be checked before Read. The pixels of a FrameRead then go through
 * UnpackIndices, or through CanvasRgba for a canvas.
 */
#include "support/framereader.h"

#include "support/guardbuffer.h"
#include "support/refdecode.h"

namespace ruvtest {

FrameReader::FrameReader(const std::vector<uint8_t> &bytes, int32_t chunk)
    : stream_(std::make_unique<MemStream>(bytes)) {
  // Set before the open, so that the limit holds for the reads made there too.
  stream_->SetReadChunk(chunk);
  rcOpen_ = RuvOpenXio(stream_->handle(), &h_, RUVOPEN_READ);
  if (rcOpen_ != QK_OK) h_ = nullptr;
}

FrameReader::FrameReader(RUVHANDLER *handler, QKRC rcOpen)
    : h_(rcOpen == QK_OK ? handler : nullptr), rcOpen_(rcOpen) {}

// Clearing h_ makes a second call, such as the destructor's, do nothing and return QK_OK.
QKRC FrameReader::Close() {
  const QKRC rc = h_ != nullptr ? GifClose(h_) : QK_OK;
  h_ = nullptr;
  return rc;
}

uint32_t FrameReader::Query(uint32_t attr, QKRC *rc) {
  uint32_t value = 0;
  const QKRC r = h_ != nullptr ? GifQueryAttr(h_, attr, sizeof value, &value) : RUVERR_BAD_HANDLER;
  if (rc != nullptr) *rc = r;
  return value;
}

QKRC FrameReader::Set(uint32_t attr, uint32_t value) {
  return h_ != nullptr ? GifSetAttr(h_, attr, sizeof value, &value) : RUVERR_BAD_HANDLER;
}

std::vector<uint32_t> FrameReader::Colors() {
  std::vector<uint32_t> colors(256, 0);
  if (h_ == nullptr) return colors;
  uint32_t type = RUVTYPE_PALETTE;
  // Kept to be put back below, so that the caller's image type survives the call.
  const uint32_t oldType = h_->ulImageType;
  // A 1-bit image answers a grey ramp as black and white: ask as a palette.
  GifSetAttr(h_, RUVATTR_IMAGE_TYPE, sizeof type, &type);
  GifQueryAttr(h_, RUVATTR_COLOR_MAP, 256 * 4, colors.data());
  GifSetAttr(h_, RUVATTR_IMAGE_TYPE, sizeof oldType, &oldType);
  for (uint32_t &c : colors) c &= 0xFFFFFF;
  return colors;
}

FrameRead FrameReader::Read() {
  FrameRead out;
  out.width = h_->ulWidth;
  out.height = h_->ulHeight;
  out.bpp = h_->ulBpp;
  // The stride query would store 1 over a zero size: take the header first.
  GifQueryAttr(h_, RUVATTR_BYTES_PER_LINE, sizeof out.strideAttr, &out.strideAttr);
  // Computed apart from strideAttr, so that a test can compare the two.
  out.stride = static_cast<uint32_t>(Stride(out.width, out.bpp));
  GuardedBuffer buffer(static_cast<size_t>(out.stride) * out.height);
  out.rc = GifRead(h_, buffer.data());
  out.pixels = buffer.bytes();
  out.truncated = Query(RUVATTR_GIF_TRUNCATED) != 0;
  return out;
}

std::vector<uint8_t> ShownRgba(std::vector<uint8_t> rgba) {
  // Written as i + 3 < size() because size() - 3 would wrap for an empty vector.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    if (rgba[i + 3] == 0) rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
  }
  return rgba;
}

std::vector<uint8_t> CanvasRgba(const std::vector<uint8_t> &bgraBottomUp, uint32_t width,
                                uint32_t height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
  const size_t stride = static_cast<size_t>(width) * 4;
  // A canvas shorter than the size asks for gives an empty result instead of reads past its end.
  if (bgraBottomUp.size() < out.size()) return {};
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t *src = bgraBottomUp.data() + (height - 1 - y) * stride;
    uint8_t *dst = out.data() + y * stride;
    for (size_t i = 0; i < stride; i += 4) {
      dst[i] = src[i + 2];
      dst[i + 1] = src[i + 1];
      dst[i + 2] = src[i];
      dst[i + 3] = src[i + 3];
    }
  }
  return ShownRgba(std::move(out));
}

std::vector<uint8_t> UnpackIndices(const FrameRead &read) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(read.width) * read.height);
  for (uint32_t y = 0; y < read.height; ++y) {
    const uint8_t *row =
        read.pixels.data() + static_cast<size_t>(read.height - 1 - y) * read.stride;
    for (uint32_t x = 0; x < read.width; ++x) {
      const uint32_t bit = x * read.bpp;
      const uint8_t byte = row[bit / 8];
      // At 1 bit, x 10 is in byte 1 at shift 5; at 4 bits, x 3 is the low half of byte 1. Depths
      // other than 8 and 4 are taken as 1.
      out.push_back(read.bpp == 8   ? byte
                    : read.bpp == 4 ? static_cast<uint8_t>(x % 2 == 0 ? byte >> 4 : byte & 15)
                                    : static_cast<uint8_t>(byte >> (7 - x % 8) & 1));
    }
  }
  return out;
}

}  // namespace ruvtest
