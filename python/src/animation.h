// ruvgif.encode_animation: frames of colour indices to the bytes of an
// animated GIF, written by the C++ interface's AnimationWriter.
#ifndef RUVGIF_PYTHON_ANIMATION_H
#define RUVGIF_PYTHON_ANIMATION_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace ruvgif_python {

// indices, palette, transparent index, left, top, delay (hundredths of a
// second), disposal: as ruvgif/__init__.py checked and converted them.
using AnimationFrame = std::tuple<pybind11::array, pybind11::array, std::optional<uint8_t>,
                                  uint32_t, uint32_t, uint32_t, uint32_t>;

struct AnimationOptions {
  std::optional<uint32_t> loop;  // none: no loop extension
  bool optimize = true;          // smallest tables, changed rectangles only
};

pybind11::bytes EncodeAnimation(const std::vector<AnimationFrame> &frames,
                                const AnimationOptions &options);

}  // namespace ruvgif_python

#endif
