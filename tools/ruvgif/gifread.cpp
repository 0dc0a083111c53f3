/*
 * Reads GIF frames through one library handler whose attributes hold the current frame and mode.
 * Open fills facts_ and learns whether the library answers frame attributes; the other methods
 * branch on that flag. Select then sets the state that Frame, ReadRaw and ReadCanvas work on, so
 * it comes before them for each frame. Both reads pass their buffer through Transfer and turn the
 * library's bytes into the tool's own image types.
 */
#include "gifread.h"

#include <cstring>

namespace gifread {

// A failed query becomes an empty optional and its error code is dropped, so each caller picks its
// own fallback, mostly with value_or.
template <typename T>
std::optional<T> File::Ask(uint32_t attr) const {
  std::error_code ec;
  const T value = handler_.query<T>(attr, ec);
  if (ec) return std::nullopt;
  return value;
}

bool File::Open(std::span<const uint8_t> bytes, std::error_code &ec) {
  handler_ = ruvgif::Handler::open_read(std::as_bytes(bytes), ec);
  if (ec) return false;
  const RUVHANDLER *h = handler_.get();
  facts_.screenWidth = h->ulWidth;
  facts_.screenHeight = h->ulHeight;
  // The frame count is also the probe for frame support. When it fails, Open still succeeds:
  // frames stays 1, the screen keeps the handler's image size, and background and loop stay empty.
  if (const std::optional<uint32_t> count = Ask<uint32_t>(RUVATTR_GIF_FRAME_COUNT)) {
    facts_.framesKnown = true;
    facts_.frames = *count;
    facts_.screenWidth = Ask<uint32_t>(RUVATTR_GIF_SCREEN_WIDTH).value_or(facts_.screenWidth);
    facts_.screenHeight = Ask<uint32_t>(RUVATTR_GIF_SCREEN_HEIGHT).value_or(facts_.screenHeight);
    facts_.background = Ask<uint32_t>(RUVATTR_GIF_BACKGROUND);
    facts_.loop = Ask<int32_t>(RUVATTR_GIF_LOOP_COUNT);
  }
  return true;
}

bool File::Select(uint32_t n, bool canvas, uint64_t maxPixels, std::error_code &ec) {
  ec.clear();
  // Without frame attributes there is nothing to set, so frame 0 in raw mode succeeds as it is and
  // any other request is refused.
  if (!facts_.framesKnown) {
    if (n != 0 || canvas) {
      ec = ruvgif::make_error_code(RUVERR_BAD_ATTRIBUTE);
      return false;
    }
    return true;
  }
  // The limit is clamped because the attribute has 32 bits: 5000000000 becomes 4294967295, where a
  // plain cast would wrap to 705032704. Each later step runs only while ec is clear, so the first
  // error is the one returned.
  if (canvas) {
    handler_.set(RUVATTR_GIF_MAX_PIXELS,
                 static_cast<uint32_t>(std::min<uint64_t>(maxPixels, UINT32_MAX)), ec);
  }
  if (!ec) handler_.set(RUVATTR_GIF_CANVAS, canvas ? 1u : 0u, ec);
  if (!ec) handler_.set(RUVATTR_GIF_FRAME, n, ec);
  return !ec;
}

FrameFacts File::Frame() const {
  const RUVHANDLER *h = handler_.get();
  FrameFacts f;
  f.width = h->ulWidth;
  f.height = h->ulHeight;
  f.bpp = h->ulBpp;
  if (facts_.framesKnown) {
    f.left = Ask<uint32_t>(RUVATTR_GIF_FRAME_LEFT).value_or(0);
    f.top = Ask<uint32_t>(RUVATTR_GIF_FRAME_TOP).value_or(0);
    f.delay = Ask<uint32_t>(RUVATTR_GIF_DELAY);
    f.disposal = Ask<uint32_t>(RUVATTR_GIF_DISPOSAL);
  }
  f.interlaced = Ask<uint32_t>(RUVATTR_GIF_INTERLACE).value_or(0) != 0;
  // A failed query and a negative answer both mean no transparent index. The range test comes
  // before the cast, which would turn 256 into index 0.
  const int32_t t = Ask<int32_t>(RUVATTR_GIF_TRANSPARENT).value_or(-1);
  if (t >= 0 && t <= 255) f.transparent = static_cast<uint8_t>(t);
  return f;
}

std::vector<ruvgif::Rgb> File::Palette(std::error_code &ec) const {
  RUVHANDLER *h = handler_.get();
  // The raw buffer below holds 256 entries, so the depth must be at most 8; ReadRaw checks this
  // before it calls.
  const uint32_t count = 1u << h->ulBpp;
  // The colour map answers a grey ramp for the black-and-white image type;
  // ask for it as a palette image, then put the type back.
  const uint32_t type = h->ulImageType;
  const uint32_t palette = RUVTYPE_PALETTE;
  if (type == RUVTYPE_BW) h->pfnSetAttr(h, RUVATTR_IMAGE_TYPE, 4, &palette);
  uint8_t raw[256 * 4] = {};
  // The result is kept in rc and judged after the type is back, so a failed query does not leave
  // the handler set to palette.
  const QKRC rc = h->pfnQueryAttr(h, RUVATTR_COLOR_MAP, 4 * count, raw);
  if (type == RUVTYPE_BW) h->pfnSetAttr(h, RUVATTR_IMAGE_TYPE, 4, &type);
  if (rc != QK_OK) {
    ec = ruvgif::make_error_code(rc);
    return {};
  }
  std::vector<ruvgif::Rgb> colours(count);
  // Entries are four bytes, stored blue, green, red, unused. Entry 2 starts at byte 8, so its red
  // is raw[10] and its blue raw[8].
  for (uint32_t i = 0; i < count; ++i) colours[i] = {raw[4 * i + 2], raw[4 * i + 1], raw[4 * i]};
  return colours;
}

// Runs the read with the progress hook alive around it. On failure truncated keeps the caller's
// old value; after a good read it is reset and filled only if the library answers the question.
bool File::Transfer(uint8_t *buffer, progress::Bar *bar, std::optional<bool> &truncated,
                    std::error_code &ec) {
  RUVHANDLER *h = handler_.get();
  const progress::Hook hook(h, bar);
  const QKRC rc = h->pfnRead(h, buffer);
  if (rc != QK_OK) {
    ec = ruvgif::make_error_code(rc);
    return false;
  }
  truncated.reset();
  if (facts_.framesKnown) {
    if (const std::optional<uint32_t> t = Ask<uint32_t>(RUVATTR_GIF_TRUNCATED)) truncated = *t != 0;
  }
  return true;
}

ruvgif::Image File::ReadRaw(progress::Bar *bar, std::optional<bool> &truncated,
                            std::error_code &ec) {
  ec.clear();
  const FrameFacts f = Frame();
  if (f.bpp != 1 && f.bpp != 4 && f.bpp != 8) {
    ec = ruvgif::make_error_code(RUVERR_BAD_ATTRIBUTE);
    return {};
  }
  ruvgif::Image image;
  image.width = f.width;
  image.height = f.height;
  image.bpp = f.bpp;
  image.stride = ruvgif::row_stride(f.width, f.bpp);
  image.palette = Palette(ec);
  if (ec) return {};
  image.transparent = f.transparent;
  image.interlaced = f.interlaced;
  image.pixels.assign(image.stride * image.height, 0);
  uint8_t none[4];
  // An empty vector may give a null data pointer, so an image without pixels passes a small local
  // buffer instead.
  if (!Transfer(image.pixels.empty() ? none : image.pixels.data(), bar, truncated, ec)) return {};
  return image;
}

// Needs a canvas selection beforehand, since the buffer is sized for four bytes per pixel.
picture::Rgba File::ReadCanvas(progress::Bar *bar, std::optional<bool> &truncated,
                               std::error_code &ec) {
  ec.clear();
  const RUVHANDLER *h = handler_.get();
  const uint32_t width = h->ulWidth;
  const uint32_t height = h->ulHeight;
  // The cast comes first so that the product is formed in size_t: 40000 x 40000 x 4 is 6400000000,
  // too large for 32 bits.
  std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
  uint8_t none[4];
  if (!Transfer(bgra.empty() ? none : bgra.data(), bar, truncated, ec)) return {};
  picture::Rgba out;
  out.width = width;
  out.height = height;
  out.pixels.resize(bgra.size());
  const size_t stride = static_cast<size_t>(width) * 4;
  for (uint32_t y = 0; y < height; ++y) {
    // The library's rows run bottom-up and the output's top-down: with height 3, output row 0
    // comes from source row 2. The loop below swaps blue and red and keeps green and alpha.
    const uint8_t *src = bgra.data() + (height - 1 - static_cast<size_t>(y)) * stride;
    uint8_t *dst = out.pixels.data() + y * stride;
    for (size_t x = 0; x < stride; x += 4) {
      dst[x] = src[x + 2];
      dst[x + 1] = src[x + 1];
      dst[x + 2] = src[x];
      dst[x + 3] = src[x + 3];
    }
  }
  return out;
}

}  // namespace gifread
