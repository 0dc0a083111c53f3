// A frame as a host hands it over, and setting it on a write handler.
// Without GoogleTest, so that the fuzz targets use it too.
#pragma once

#include <cstdint>
#include <vector>

#include "ruvgif.h"

namespace ruvtest {

struct HostFrame {
  uint32_t width = 1, height = 1, bpp = 8;
  uint32_t left = 0, top = 0, delay = 0, disposal = 0;
  bool localTable = false;
  bool interlaced = false;
  int32_t transparent = -1;
  std::vector<uint32_t> colors;  // 0x00RRGGBB; empty: the grey ramp
  std::vector<uint8_t> pixels;   // top row first, one a byte
};

// The host's buffer of a frame: bottom-up rows padded to 4 bytes.
std::vector<uint8_t> FrameBuffer(const HostFrame &frame);

// Sets the frame's geometry, colour map (the grey ramp when it has none),
// transparency and frame attributes; the first failed set's code, or QK_OK.
QKRC SetFrame(RUVHANDLER *h, const HostFrame &frame);

}  // namespace ruvtest
