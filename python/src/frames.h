// ruvgif.frames: every frame in order, each decoded once.
#ifndef RUVGIF_PYTHON_FRAMES_H
#define RUVGIF_PYTHON_FRAMES_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

#include "reader.h"
#include "source.h"

namespace ruvgif_python {

// One frame as the iterator gives it.
struct Frame {
  uint32_t index = 0;
  pybind11::object rgba;     // the canvas after this frame, or None
  pybind11::object indices;  // the frame's own pixels, or None
  pybind11::array palette;
  pybind11::object transparent;
  bool interlaced = false;
  uint32_t delay = 0;  // milliseconds
  uint32_t disposal = 0;
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool truncated = false;
};

// Two handlers over the same bytes, one for the frames' own pixels and one
// for the canvas, so each frame is decoded once in each form asked for and
// never replayed. One thread at a time: a second caller gets ValueError, as
// a running generator does.
class FrameIterator {
 public:
  FrameIterator(const pybind11::handle &source, bool rgba, bool indices, Limit limit);
  Frame Next();
  uint32_t remaining() const noexcept { return count_ - next_; }

 private:
  Frame Decode(uint32_t k);

  Source source_;
  std::optional<Reader> raw_;
  std::optional<Reader> canvas_;
  bool indices_;
  uint32_t count_ = 0;
  uint32_t next_ = 0;
  bool busy_ = false;
};

}  // namespace ruvgif_python

#endif
