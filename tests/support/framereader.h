// Test helpers for the frames of an animation through a read handler: frame
// selection and the frame attributes, reads into guarded host buffers, and
// the canvas turned into top-down RGBA for comparisons.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ruvgif.h"
#include "support/memstream.h"

namespace ruvtest {

struct FrameRead {
  QKRC rc = QK_OK;
  uint32_t width = 0, height = 0, bpp = 0;
  uint32_t stride = 0;          // what the width and depth give
  uint32_t strideAttr = 0;      // what attribute 20 answered before the read
  std::vector<uint8_t> pixels;  // stride x height bytes as GifRead left them
  bool truncated = false;
};

// A read handler on GIF bytes (a host-made memory stream delivering at most
// chunk bytes a read, 0: no limit).
class FrameReader {
 public:
  explicit FrameReader(const std::vector<uint8_t> &bytes, int32_t chunk = 0);
  // On a handler opened elsewhere (closed by this object).
  explicit FrameReader(RUVHANDLER *handler, QKRC rcOpen);
  ~FrameReader() { Close(); }
  FrameReader(const FrameReader &) = delete;
  FrameReader &operator=(const FrameReader &) = delete;

  QKRC rcOpen() const { return rcOpen_; }
  // Closes the handler (the destructor does it too): its close result.
  QKRC Close();
  RUVHANDLER *handler() { return h_; }
  // A 32-bit attribute; rc (if given) gets the query's result.
  uint32_t Query(uint32_t attr, QKRC *rc = nullptr);
  int32_t QuerySigned(uint32_t attr) { return static_cast<int32_t>(Query(attr)); }
  QKRC Set(uint32_t attr, uint32_t value);
  QKRC Select(uint32_t frame) { return Set(RUVATTR_GIF_FRAME, frame); }
  QKRC SetCanvas(bool on) { return Set(RUVATTR_GIF_CANVAS, on ? 1 : 0); }
  // The 256 entries of the colour map (0x00RRGGBB).
  std::vector<uint32_t> Colors();
  // GifRead into a buffer of exactly the announced stride x height bytes
  // between guard pages.
  FrameRead Read();

 private:
  std::unique_ptr<MemStream> stream_;
  RUVHANDLER *h_ = nullptr;
  QKRC rcOpen_ = QK_OK;
};

// A canvas as GifRead gives it (BGRA, bottom row first) as RGBA top row
// first, with every pixel of alpha 0 made all zeros, so that canvases are
// compared by what shows.
std::vector<uint8_t> CanvasRgba(const std::vector<uint8_t> &bgraBottomUp, uint32_t width,
                                uint32_t height);
// RGBA with every pixel of alpha 0 made all zeros.
std::vector<uint8_t> ShownRgba(std::vector<uint8_t> rgba);

// The colour indices of a raw read (rows bottom-up at 1, 4 or 8 bits) as
// width x height bytes, top row first.
std::vector<uint8_t> UnpackIndices(const FrameRead &read);

}  // namespace ruvtest
