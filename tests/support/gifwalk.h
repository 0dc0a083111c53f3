// The blocks of a GIF file as a decoder meets them: the screen, the loop
// extension and each frame's place, tables, code size and control fields.
// Test-only, without the library and without GoogleTest (the fuzz targets
// use it too).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ruvtest {

struct FrameSeen {
  uint32_t left, top, width, height;
  uint32_t localBits;  // 0: none
  uint32_t codeSize;
  bool control;        // a graphic control extension before it
  uint32_t disposal, delay;
  int32_t transparent;
};
struct FileSeen {
  bool ok = false;
  std::string version;
  uint32_t width = 0, height = 0, globalBits = 0;
  int32_t loop = -1;
  std::vector<FrameSeen> frames;
};

// ok is set when the walk ends at a trailer that is the file's last byte.
FileSeen Walk(const std::vector<uint8_t> &bytes);

}  // namespace ruvtest
