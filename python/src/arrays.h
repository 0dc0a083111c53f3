// NumPy arrays the decoder writes into, and rows in the library's layout:
// bottom row first, each padded to a multiple of 4 bytes, 1, 4 or 8 bits per
// pixel (leftmost pixel in the high bits), or 32-bit BGRA on the canvas.
#ifndef RUVGIF_PYTHON_ARRAYS_H
#define RUVGIF_PYTHON_ARRAYS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pool.h"
#include "ruvgif.hpp"

namespace ruvgif_python {

// What one read writes, as the handler's public header says it.
struct Geometry {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bpp = 0;

  static Geometry Of(const ruvgif::Handler &h) noexcept;
  size_t stride() const noexcept { return ruvgif::row_stride(width, bpp); }
  size_t bytes() const noexcept { return stride() * height; }
  uint64_t pixels() const noexcept { return uint64_t{width} * height; }
};

// The (height, width) uint8 index array of one read. At 8 bits the decoder
// writes into the array's own memory and the result is a view of it with
// the rows flipped (a negative row stride) and the padding left out, so no
// byte is copied; at 1 and 4 bits the rows are unpacked into it. The memory
// comes from the buffer pool.
class IndexArray {
 public:
  explicit IndexArray(const Geometry &g);  // needs the GIL
  uint8_t *target() noexcept { return packed_ ? packed_.data() : data_; }
  void Finish() noexcept;  // after the read; no GIL needed
  pybind11::array result() const { return view_; }

 private:
  Geometry g_;
  pybind11::array view_;
  uint8_t *data_ = nullptr;
  PixelBuffer packed_;  // the decoder's rows at 1 and 4 bits
};

// The (height, width, 4) RGBA array of one canvas read: the decoder writes
// its BGRA rows into the array, which is then turned in place into RGBA with
// the top row first (C-contiguous).
class RgbaArray {
 public:
  explicit RgbaArray(const Geometry &g);  // needs the GIL
  uint8_t *target() noexcept { return data_; }
  void Finish() noexcept;
  pybind11::array result() const { return array_; }

 private:
  uint32_t width_;
  uint32_t height_;
  pybind11::array array_;
  uint8_t *data_ = nullptr;
};

// A caller's 2-D uint8 array as the encoder reads it: any strides.
struct IndexRows {
  const uint8_t *data = nullptr;
  ptrdiff_t row_step = 0;
  ptrdiff_t column_step = 0;
  uint32_t width = 0;
  uint32_t height = 0;

  static IndexRows Of(const pybind11::array &indices);  // needs the GIL
};

// The caller's rows in the library's layout at bpp bits; max_index is the
// largest index seen. No GIL needed.
std::vector<uint8_t> PackRows(const IndexRows &rows, uint32_t bpp, uint8_t &max_index);

// The smallest depth the library writes (1, 4 or 8) that holds colours
// entries.
uint32_t DepthFor(uint32_t colours) noexcept;

// A colour table as an (n, 3) uint8 array.
pybind11::array_t<uint8_t> PaletteArray(const std::vector<ruvgif::Rgb> &palette);

}  // namespace ruvgif_python

#endif
