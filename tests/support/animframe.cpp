/*
 * Turns a HostFrame into what a write handler takes: SetFrame makes the attribute calls that
 * describe it, and FrameBuffer packs its indices into bottom-up rows. Both go by the same width,
 * height and bpp, so the buffer fits the attributes only when the frame is unchanged between the
 * two calls.
 */
#include "support/animframe.h"

#include <cstddef>

namespace ruvtest {

std::vector<uint8_t> FrameBuffer(const HostFrame &f) {
  // Rounds up to whole 32-bit units: 5 pixels of 4 bits are 20 bits and give 4 bytes.
  const size_t stride = (size_t{f.width} * f.bpp + 31) / 32 * 4;
  std::vector<uint8_t> buffer(stride * f.height + 4, 0);  // never empty
  for (uint32_t y = 0; y < f.height; ++y) {
    uint8_t *row = buffer.data() + (f.height - 1 - y) * stride;
    for (uint32_t x = 0; x < f.width; ++x) {
      const uint8_t v = f.pixels[size_t{y} * f.width + x];
      if (f.bpp == 8) {
        row[x] = v;
      } else if (f.bpp == 4) {
        // The left pixel takes the high half. Or-ing needs the zeroed buffer and values below 16,
        // or an odd pixel would spill into its neighbour.
        row[x / 2] |= static_cast<uint8_t>(v << (x % 2 ? 0 : 4));
      } else if (v != 0) {
        row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return buffer;
}

QKRC SetFrame(RUVHANDLER *h, const HostFrame &f) {
  const uint32_t attrs[][2] = {{RUVATTR_WIDTH, f.width},
                               {RUVATTR_HEIGHT, f.height},
                               {RUVATTR_BPP, f.bpp},
                               {RUVATTR_GIF_INTERLACE, f.interlaced},
                               {RUVATTR_GIF_FRAME_LEFT, f.left},
                               {RUVATTR_GIF_FRAME_TOP, f.top},
                               {RUVATTR_GIF_DELAY, f.delay},
                               {RUVATTR_GIF_DISPOSAL, f.disposal},
                               {RUVATTR_GIF_LOCAL_TABLE, f.localTable},
                               {RUVATTR_GIF_TRANSPARENT, static_cast<uint32_t>(f.transparent)}};
  for (const auto &a : attrs) {
    const QKRC rc = GifSetAttr(h, a[0], 4, &a[1]);
    if (rc != QK_OK) return rc;
  }
  std::vector<uint32_t> map = f.colors;
  if (map.empty()) {  // the grey ramp, set explicitly so frames can switch back to it
    const uint32_t n = 1u << f.bpp;
    // At 4 bits, index 1 becomes 17, or 0x111111; a bpp of 0 would divide by zero.
    for (uint32_t i = 0; i < n; ++i) map.push_back((i * 255 / (n - 1)) * 0x010101u);
  }
  return GifSetAttr(h, RUVATTR_COLOR_MAP, static_cast<uint32_t>(4 * map.size()), map.data());
}

}  // namespace ruvtest
