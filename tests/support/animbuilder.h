// Animated GIF bytes for tests, built from a description of each frame with
// the test-only GIF writer: every disposal, local and missing tables,
// transparency, offsets past the screen, interlacing and a cut last frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/gifbuilder.h"

namespace ruvtest {

struct AnimFrame {
  uint16_t left = 0, top = 0, width = 1, height = 1;
  bool gce = true;     // a graphic control extension before the image
  int disposal = 0;    // 0 to 7
  uint16_t delay = 0;  // hundredths of a second
  int transparent = -1;
  int localDepth = 0;  // a local table of 2^localDepth entries (0: none)
  int codeSize = 0;    // minimum code size (0: the depth in force, at least 2)
  bool interlaced = false;
  std::vector<uint8_t> pixels;  // width x height indices, top row first
  size_t cutAfter = SIZE_MAX;   // keep this many LZW bytes; the file ends inside the frame
};

struct AnimSpec {
  std::string name;
  uint16_t width = 1, height = 1;
  int globalDepth = 8;  // 0: no global table
  int loop = -1;        // NETSCAPE2.0 loop count (-1: no extension)
  uint8_t background = 0;
  std::vector<AnimFrame> frames;
};

std::vector<uint8_t> MakeAnimation(const AnimSpec &plan);

// A frame's image data as written: the sub-blocks after the minimum code
// size byte (*codeSize), cut where the frame is cut.
std::vector<uint8_t> FrameData(const AnimFrame &frame, int globalDepth, int *codeSize);

// The colour table a frame decodes with: its local table, else the global
// one; empty when there is neither.
std::vector<Rgb> FrameTable(const AnimSpec &plan, const AnimFrame &frame);

// A set that covers the cases above, each named, and seeded random ones.
std::vector<AnimSpec> CoverageAnimations();

}  // namespace ruvtest
