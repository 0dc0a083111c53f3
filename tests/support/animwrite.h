// Animations for the write tests: frames as a host hands them over, written
// through the handler's attributes, and random animations that exercise
// positions, disposals, transparency and colour maps.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "ruvgif.h"

namespace ruvtest {

struct AnimFrame {
  uint32_t width = 1, height = 1, bpp = 8;
  uint32_t left = 0, top = 0, delay = 0, disposal = 0;
  bool localTable = false;
  bool interlaced = false;
  int32_t transparent = -1;
  std::vector<uint32_t> colors;  // 0x00RRGGBB; empty: the grey ramp
  std::vector<uint8_t> pixels;   // top row first, one a byte
};

struct Anim {
  int32_t loop = -1;            // -1: no loop extension
  uint32_t screenWidth = 0;     // 0: from the first frame
  uint32_t screenHeight = 0;
  bool minimize = false;
  std::vector<AnimFrame> frames;
};

// The host's buffer of a frame: bottom-up rows padded to 4 bytes.
std::vector<uint8_t> FrameBuffer(const AnimFrame &frame);

// What writing an animation gave: each GifWrite's result, the close result,
// the stream's size after each, the bytes and the frame count the handler answered before the close.
struct AnimResult {
  std::vector<QKRC> writes;
  std::vector<size_t> sizes;  // stream bytes after each GifWrite
  QKRC close = QK_OK;
  uint32_t frameCount = 0;
  std::vector<uint8_t> bytes;
};

// Writes the animation (animation 1) through a host-made memory stream that
// fails at byte failAt; progress (if set) is the callback of every frame.
AnimResult WriteAnim(const Anim &anim, size_t failAt = SIZE_MAX,
                     PFNRUVPROGRESS progress = nullptr);

// Sets the frame's geometry, colour map, transparency and frame attributes.
void SetFrame(RUVHANDLER *h, const AnimFrame &frame);

// A random animation: frames of 1, 4 or 8 bits inside the screen, some
// covering it, some transparent, some with their own colour map; a few
// frames repeat the previous one in part, so that differencing has work.
Anim RandomAnim(std::mt19937 &rng, uint32_t maxSide);

}  // namespace ruvtest
