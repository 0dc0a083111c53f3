// The frames of a GIF through the library's read handler: the file's
// screen, loop count and frame count, each frame's rectangle, timing and
// pixels, raw or composited. A library that answers only the first image
// (no frame attributes) is met as a file of one frame whose animation facts
// are unknown.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "picture.h"
#include "progress.h"
#include "ruvgif.hpp"

namespace gifread {

struct FileFacts {
  bool framesKnown = false;  // the library counts frames
  uint32_t frames = 1;
  uint32_t screenWidth = 0;
  uint32_t screenHeight = 0;
  std::optional<uint32_t> background;
  std::optional<int32_t> loop;  // -1: no loop extension
};

struct FrameFacts {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bpp = 0;
  std::optional<uint32_t> delay;
  std::optional<uint32_t> disposal;
  bool interlaced = false;
  std::optional<uint8_t> transparent;
};

class File {
 public:
  // Opens GIF bytes, which must outlive the file.
  bool Open(std::span<const uint8_t> bytes, std::error_code &ec);

  const FileFacts &Facts() const { return facts_; }

  // Selects frame n (0-based) for the next read, in raw or canvas mode.
  bool Select(uint32_t n, bool canvas, uint64_t maxPixels, std::error_code &ec);
  FrameFacts Frame() const;

  // Reads the selected frame; truncated tells whether its data ended early
  // (nullopt: the library cannot tell).
  ruvgif::Image ReadRaw(progress::Bar *bar, std::optional<bool> &truncated, std::error_code &ec);
  picture::Rgba ReadCanvas(progress::Bar *bar, std::optional<bool> &truncated, std::error_code &ec);

 private:
  template <typename T>
  std::optional<T> Ask(uint32_t attr) const;
  std::vector<ruvgif::Rgb> Palette(std::error_code &ec) const;
  bool Transfer(uint8_t *buffer, progress::Bar *bar, std::optional<bool> &truncated,
                std::error_code &ec);

  ruvgif::Handler handler_;
  FileFacts facts_;
};

}  // namespace gifread
