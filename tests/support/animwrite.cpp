/*
 * Writes host frames through a write handler into memory and makes random animations to feed it.
 * OpenWriter creates and configures the handler, SetFrame and GifWrite follow for a frame, and
 * GifClose ends the file. WriteAnim records the result of each step, while WriteStill reduces them
 * to the bytes or nothing. The stream must outlive the handler, so both writers declare it first.
 */
#include "support/animwrite.h"

#include <algorithm>

namespace ruvtest {

HostAnimResult WriteAnim(const HostAnim &anim, size_t failAt, PFNRUVPROGRESS progress) {
  HostAnimResult result;
  MemStream stream({}, true);
  stream.FailWritesAt(failAt);
  RUVHANDLER *h = OpenWriter(stream, {{RUVATTR_GIF_ANIMATION, 1},
                                      {RUVATTR_GIF_LOOP_COUNT, static_cast<uint32_t>(anim.loop)},
                                      {RUVATTR_GIF_SCREEN_WIDTH, anim.screenWidth},
                                      {RUVATTR_GIF_SCREEN_HEIGHT, anim.screenHeight},
                                      {RUVATTR_GIF_MINIMIZE, anim.minimize}});
  if (h == nullptr || GifSetAttr(h, RUVATTR_PROGRESS_CALLBACK, sizeof progress, &progress) != QK_OK) {
    if (h != nullptr) GifClose(h);
    result.close = QKERR_ERROR;
    return result;
  }
  for (const HostFrame &f : anim.frames) {
    const QKRC rc = SetFrame(h, f);
    // A refused attribute skips the write but not the later frames: writes and sizes keep one
    // entry per frame.
    result.writes.push_back(rc != QK_OK ? rc : GifWrite(h, FrameBuffer(f).data()));
    result.sizes.push_back(stream.bytes().size());
  }
  if (GifQueryAttr(h, RUVATTR_GIF_FRAME_COUNT, 4, &result.frameCount) != QK_OK) {
    result.frameCount = UINT32_MAX;
  }
  // The count has to be asked before this, and the bytes taken after it, so that they hold
  // whatever the close writes.
  result.close = GifClose(h);
  result.bytes = stream.bytes();
  return result;
}

RUVHANDLER *OpenWriter(MemStream &stream,
                       std::initializer_list<std::pair<uint32_t, uint32_t>> settings) {
  RUVHANDLER *h = nullptr;
  if (RuvOpenXio(stream.handle(), &h, RUVOPEN_WRITE) != QK_OK) return nullptr;
  for (const auto &[attr, value] : settings) {
    if (GifSetAttr(h, attr, 4, &value) != QK_OK) {
      // Closed here, so a null return leaves the caller nothing to release.
      GifClose(h);
      return nullptr;
    }
  }
  return h;
}

std::vector<uint8_t> WriteStill(const HostFrame &frame, bool minimize) {
  MemStream stream({}, true);
  RUVHANDLER *h = OpenWriter(stream, {{RUVATTR_GIF_MINIMIZE, minimize}});
  if (h == nullptr) return {};
  bool fOk = SetFrame(h, frame) == QK_OK && GifWrite(h, FrameBuffer(frame).data()) == QK_OK;
  // GifClose stands first in the condition so that it runs even when a step before it failed.
  fOk = GifClose(h) == QK_OK && fOk;
  return fOk ? stream.bytes() : std::vector<uint8_t>{};
}

namespace {

std::vector<uint32_t> RandomColors(std::mt19937 &rng, uint32_t bpp) {
  std::vector<uint32_t> colors(size_t{1} << bpp);
  for (uint32_t &c : colors) c = rng() & 0xFFFFFF;
  return colors;
}

}  // namespace

// maxSide must be at least 1, as it is a divisor. The caller's rng is advanced, so successive
// calls go on through its sequence.
HostAnim RandomAnim(std::mt19937 &rng, uint32_t maxSide) {
  HostAnim anim;
  anim.loop = static_cast<int32_t>(rng() % 3) - 1;
  const uint32_t sw = 1 + rng() % maxSide, sh = 1 + rng() % maxSide;
  anim.screenWidth = sw;
  anim.screenHeight = sh;
  constexpr uint32_t kDepths[] = {1, 4, 8};
  const uint32_t bpp = kDepths[rng() % 3];
  const std::vector<uint32_t> shared = RandomColors(rng, bpp);
  const uint32_t count = 1 + rng() % 5;
  for (uint32_t i = 0; i < count; ++i) {
    HostFrame f;
    f.bpp = bpp;
    const bool whole = i == 0 || rng() % 3 == 0;
    f.width = whole ? sw : 1 + rng() % sw;
    f.height = whole ? sh : 1 + rng() % sh;
    // Keeps the frame inside the screen: with sw 10 and width 4, left is 0 to 6; a covering frame
    // gets 0.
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
    // Taken from the indices in use, so that it can turn up among the pixels.
    if (rng() % 2 == 0) f.transparent = static_cast<int32_t>(rng() % used);
    f.pixels.resize(size_t{f.width} * f.height);
    const uint32_t style = rng() % 3;
    for (uint32_t y = 0; y < f.height; ++y) {
      for (uint32_t x = 0; x < f.width; ++x) {
        // Noise, steps 3 wide and 2 high, or bands of 4 rows; the next line scatters indices from
        // the whole map over the bands.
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
