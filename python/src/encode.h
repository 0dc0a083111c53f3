// ruvgif.encode for still images: indices and a colour table to GIF bytes.
#ifndef RUVGIF_PYTHON_ENCODE_H
#define RUVGIF_PYTHON_ENCODE_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "arrays.h"
#include "ruvgif.hpp"

namespace ruvgif_python {

struct StillOptions {
  std::optional<uint8_t> transparent;
  bool interlace = false;
  bool gif89a = false;
};

// indices: 2-D uint8 (top row first, any strides); palette: (n, 3) uint8,
// 1 <= n <= 256. The GIL is released while packing and encoding.
pybind11::bytes EncodeStill(const pybind11::array &indices, const pybind11::array &palette,
                            const StillOptions &options);

// The caller's rows and colour table as the library takes them: the
// smallest depth that holds the table and the transparent index; an index
// past both is the caller's error. No GIL needed.
ruvgif::Image Pack(const IndexRows &rows, std::vector<ruvgif::Rgb> palette,
                   const StillOptions &options);

// A caller's (n, 3) uint8 colour table, checked.
std::vector<ruvgif::Rgb> PaletteOf(const pybind11::array &palette);

}  // namespace ruvgif_python

#endif
