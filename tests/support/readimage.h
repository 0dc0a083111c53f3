// Test helpers of the read path: the trace kept in a scratch directory, and a
// whole read (open, read, close) of GIF bytes through a host-made stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ruvgif.h"
#include "support/testfiles.h"

namespace ruvtest {

// QKTRACEPATH names a scratch directory for the life of the object, so no
// trace file lands beside the test program; QKTRACE is unset. The default
// trace instance is ended before and after (a failed open keeps its use).
class TraceScratch {
 public:
  TraceScratch();
  ~TraceScratch();
  TraceScratch(const TraceScratch &) = delete;
  TraceScratch &operator=(const TraceScratch &) = delete;
  std::string TraceFile() const { return dir_.file("ruvgif.trc"); }
  const ScratchDir &dir() const { return dir_; }

 private:
  static void EndTrace();
  ScratchDir dir_;
  std::optional<std::string> oldPath_, oldLevel_;
};

struct ReadResult {
  QKRC rcOpen = QK_OK;
  QKRC rcRead = QK_OK;
  QKRC rcClose = QK_OK;
  uint32_t width = 0, height = 0, bpp = 0;
  bool interlaced = false;
  uint32_t dataPos = 0;
  int32_t transparent = -1;
  std::vector<uint32_t> colors;  // the 256 entries of the handler's table
  std::vector<uint8_t> buffer;   // stride x height bytes, as GifRead left them
};

// Opens the bytes through a host-made stream that delivers at most chunk bytes
// a read (0: no limit), reads the first image into a buffer of the reported
// size (filled with fill first) and closes the handler. An image above 64
// Mpixel is not read: rcRead is then QKERR_OBJECT_TOOLARGE.
ReadResult ReadGif(const std::vector<uint8_t> &bytes, int32_t chunk = 0, uint8_t fill = 0xA5);

}  // namespace ruvtest
