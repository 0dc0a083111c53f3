// GIF files out through the library's write handler: one image, or an
// animation of frames (delay, disposal, position, loop count), optionally
// with the smallest tables, code sizes and changed rectangles.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "progress.h"
#include "ruvgif.hpp"

namespace gifwrite {

struct Frame {
  ruvgif::Image image;
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t delay = 0;     // hundredths of a second
  uint32_t disposal = 0;  // 0 to 3
};

struct Settings {
  bool gif89a = false;
  bool interlace = false;
  bool minimize = false;
  int32_t loop = -1;  // -1: no loop extension
  uint32_t screenWidth = 0;
  uint32_t screenHeight = 0;
};

// The bytes of a one-image GIF, or empty with ec set.
std::vector<uint8_t> Still(const ruvgif::Image &image, const Settings &settings, progress::Bar *bar,
                           std::error_code &ec);

// An animation written a frame at a time, so that only one frame is held:
// Begin, Add for every frame, Finish for the bytes. A library that cannot
// write animations gives RUVERR_BAD_ATTRIBUTE at Begin; a frame outside the
// screen gives it at its Add.
class Animation {
 public:
  Animation();
  ~Animation();
  Animation(const Animation &) = delete;
  Animation &operator=(const Animation &) = delete;

  bool Begin(const Settings &settings, std::error_code &ec);
  bool Add(const Frame &frame, progress::Bar *bar, std::error_code &ec);
  std::vector<uint8_t> Finish(std::error_code &ec);

 private:
  class MemoryFile;
  MemoryFile *file_;
  RUVHANDLER *handler_ = nullptr;
  bool interlace_ = false;
};

}  // namespace gifwrite
