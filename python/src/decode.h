// ruvgif.read and ruvgif.read_rgba: one frame as indices or as the canvas.
#ifndef RUVGIF_PYTHON_DECODE_H
#define RUVGIF_PYTHON_DECODE_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reader.h"

namespace ruvgif_python {

// One frame's own image: what ruvgif.read returns.
struct Image {
  pybind11::array indices;
  pybind11::array palette;
  pybind11::object transparent;
  bool interlaced = false;
  bool truncated = false;
  std::string version;
  uint32_t width = 0;
  uint32_t height = 0;
};

Image ReadImage(const pybind11::handle &source, uint32_t frame, Limit limit);
pybind11::array ReadRgba(const pybind11::handle &source, uint32_t frame, Limit limit);

// A colour index as an int, or None.
pybind11::object OptionalIndex(const std::optional<uint8_t> &index);

// A frame's colour table, transparent index and interlace flag, asked of
// the reader after its read (no GIL needed).
struct Description {
  std::vector<ruvgif::Rgb> palette;
  std::optional<uint8_t> transparent;
  bool interlaced = false;
  bool truncated = false;  // the read's data ended early (the rest is filled)

  static Description Of(const Reader &reader);
};

}  // namespace ruvgif_python

#endif
