#include "support/animwrite.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/memstream.h"

namespace ruvtest {

std::vector<uint8_t> FrameBuffer(const AnimFrame &f) {
  const size_t stride = (size_t{f.width} * f.bpp + 31) / 32 * 4;
  std::vector<uint8_t> buffer(stride * f.height + 4, 0);  // never empty
  for (uint32_t y = 0; y < f.height; ++y) {
    uint8_t *row = buffer.data() + (f.height - 1 - y) * stride;
    for (uint32_t x = 0; x < f.width; ++x) {
      const uint8_t v = f.pixels[size_t{y} * f.width + x];
      if (f.bpp == 8) {
        row[x] = v;
      } else if (f.bpp == 4) {
        row[x / 2] |= static_cast<uint8_t>(v << (x % 2 ? 0 : 4));
      } else if (v != 0) {
        row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return buffer;
}

void SetFrame(RUVHANDLER *h, const AnimFrame &f) {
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
  for (const auto &a : attrs) ASSERT_EQ(GifSetAttr(h, a[0], 4, &a[1]), QK_OK) << a[0];
  std::vector<uint32_t> map = f.colors;
  if (map.empty()) {  // the grey ramp, set explicitly so frames can switch back to it
    const uint32_t n = 1u << f.bpp;
    for (uint32_t i = 0; i < n; ++i) map.push_back((i * 255 / (n - 1)) * 0x010101u);
  }
  ASSERT_EQ(GifSetAttr(h, RUVATTR_COLOR_MAP, static_cast<uint32_t>(4 * map.size()), map.data()),
            QK_OK);
}

AnimResult WriteAnim(const Anim &anim, size_t failAt, PFNRUVPROGRESS progress) {
  AnimResult result;
  MemStream stream({}, true);
  stream.FailWritesAt(failAt);
  RUVHANDLER *h = nullptr;
  EXPECT_EQ(RuvOpenXio(stream.handle(), &h, RUVOPEN_WRITE), QK_OK);
  if (h == nullptr) return result;
  const uint32_t one = 1;
  EXPECT_EQ(GifSetAttr(h, RUVATTR_GIF_ANIMATION, 4, &one), QK_OK);
  const uint32_t settings[][2] = {{RUVATTR_GIF_LOOP_COUNT, static_cast<uint32_t>(anim.loop)},
                                  {RUVATTR_GIF_SCREEN_WIDTH, anim.screenWidth},
                                  {RUVATTR_GIF_SCREEN_HEIGHT, anim.screenHeight},
                                  {RUVATTR_GIF_MINIMIZE, anim.minimize}};
  for (const auto &a : settings) EXPECT_EQ(GifSetAttr(h, a[0], 4, &a[1]), QK_OK) << a[0];
  EXPECT_EQ(GifSetAttr(h, RUVATTR_PROGRESS_CALLBACK, sizeof progress, &progress), QK_OK);
  for (const AnimFrame &f : anim.frames) {
    SetFrame(h, f);
    result.writes.push_back(GifWrite(h, FrameBuffer(f).data()));
    result.sizes.push_back(stream.bytes().size());
  }
  EXPECT_EQ(GifQueryAttr(h, RUVATTR_GIF_FRAME_COUNT, 4, &result.frameCount), QK_OK);
  result.close = GifClose(h);
  result.bytes = stream.bytes();
  return result;
}

namespace {

std::vector<uint32_t> RandomColors(std::mt19937 &rng, uint32_t bpp) {
  std::vector<uint32_t> colors(size_t{1} << bpp);
  for (uint32_t &c : colors) c = rng() & 0xFFFFFF;
  return colors;
}

}  // namespace

Anim RandomAnim(std::mt19937 &rng, uint32_t maxSide) {
  Anim anim;
  anim.loop = static_cast<int32_t>(rng() % 3) - 1;
  const uint32_t sw = 1 + rng() % maxSide, sh = 1 + rng() % maxSide;
  anim.screenWidth = sw;
  anim.screenHeight = sh;
  constexpr uint32_t kDepths[] = {1, 4, 8};
  const uint32_t bpp = kDepths[rng() % 3];
  const std::vector<uint32_t> shared = RandomColors(rng, bpp);
  const uint32_t count = 1 + rng() % 5;
  for (uint32_t i = 0; i < count; ++i) {
    AnimFrame f;
    f.bpp = bpp;
    const bool whole = i == 0 || rng() % 3 == 0;
    f.width = whole ? sw : 1 + rng() % sw;
    f.height = whole ? sh : 1 + rng() % sh;
    f.left = rng() % (sw - f.width + 1);
    f.top = rng() % (sh - f.height + 1);
    f.delay = rng() % 4 == 0 ? rng() % 300 : 0;
    f.disposal = rng() % 4;
    // Pillow keeps the previous frame's disposal for a frame of disposal 0, so
    // that case is written as 1 (the same meaning) for the Pillow checks.
    if (f.disposal == 0 && i > 0 && anim.frames.back().disposal >= 2) f.disposal = 1;
    f.interlaced = rng() % 5 == 0;
    f.colors = rng() % 4 == 0 ? RandomColors(rng, bpp) : shared;
    f.localTable = rng() % 6 == 0;
    const uint32_t mask = (1u << bpp) - 1;
    // Few colours, so that pixels often repeat what lies below.
    const uint32_t used = 1 + rng() % std::min<uint32_t>(mask + 1, 6);
    if (rng() % 2 == 0) f.transparent = static_cast<int32_t>(rng() % used);
    f.pixels.resize(size_t{f.width} * f.height);
    const uint32_t style = rng() % 3;
    for (uint32_t y = 0; y < f.height; ++y) {
      for (uint32_t x = 0; x < f.width; ++x) {
        uint32_t v = style == 0 ? rng() % used : style == 1 ? (x / 3 + y / 2) % used : (y / 4) % used;
        if (style == 2 && rng() % 17 == 0) v = rng() & mask;
        f.pixels[size_t{y} * f.width + x] = static_cast<uint8_t>(v & mask);
      }
    }
    anim.frames.push_back(std::move(f));
  }
  return anim;
}

}  // namespace ruvtest
