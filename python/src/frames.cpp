// The frame iterator.
#include "frames.h"

#include <optional>
#include <utility>

#include "decode.h"

namespace py = pybind11;

namespace ruvgif_python {
namespace {

// Marks the iterator busy for one call.
class Busy {
 public:
  explicit Busy(bool &flag) : flag_(flag) {
    // The test and the set both run with the GIL held, so no other thread gets in between; a
    // second caller can find the flag set because Decode releases the GIL midway. A throw here
    // skips the destructor, so the refused call does not clear the flag of the running one.
    if (flag_) throw py::value_error("ruvgif.frames: the iterator is already running");
    flag_ = true;
  }
  ~Busy() { flag_ = false; }
  Busy(const Busy &) = delete;
  Busy &operator=(const Busy &) = delete;

 private:
  bool &flag_;
};

}  // namespace

FrameIterator::FrameIterator(const py::handle &source, bool rgba, bool indices, Limit limit)
    : source_(Source::From(source, "ruvgif.frames")), indices_(indices) {
  py::gil_scoped_release unlocked;
  // Opened even with indices=False: the frame count, rectangle, delay and palette are taken from
  // this handler.
  raw_.emplace(source_.bytes(), source_.context(), limit, false);
  count_ = raw_->Query(RUVATTR_GIF_FRAME_COUNT);
  if (rgba) canvas_.emplace(source_.bytes(), source_.context(), limit, true);
}

Frame FrameIterator::Next() {
  Busy busy(busy_);
  if (next_ >= count_) throw py::stop_iteration();
  const uint32_t k = next_;
  // A failed frame ends the iteration, as an exception ends a generator.
  next_ = count_;
  Frame frame = Decode(k);
  // Reached only on success. With 3 frames and k = 1, next_ goes 1, 3, 2; if Decode throws it
  // stays 3 and the following call stops.
  next_ = k + 1;
  return frame;
}

Frame FrameIterator::Decode(uint32_t k) {
  Geometry own;
  Geometry screen;
  {
    py::gil_scoped_release unlocked;
    raw_->Select(k);
    // NextRead applies the pixel limit. Without indices nothing is read through raw_, so its size
    // is taken unchecked and only the canvas has to fit.
    own = indices_ ? raw_->NextRead() : raw_->geometry();
    if (canvas_) {
      canvas_->Select(k);
      screen = canvas_->NextRead();
    }
  }
  std::optional<IndexArray> indices;
  std::optional<RgbaArray> rgba;
  // Both limits have been checked by now, so a refused frame creates no array.
  if (indices_) indices.emplace(own);
  if (canvas_) rgba.emplace(screen);
  Frame frame;
  frame.index = k;
  frame.width = own.width;
  frame.height = own.height;
  Description d;
  {
    py::gil_scoped_release unlocked;
    if (indices) {
      raw_->Read(indices->target());
      indices->Finish();
    }
    if (rgba) {
      canvas_->Read(rgba->target());
      rgba->Finish();
      frame.truncated = frame.truncated || canvas_->Query(RUVATTR_GIF_TRUNCATED) != 0;
    }
    frame.left = raw_->Query(RUVATTR_GIF_FRAME_LEFT);
    frame.top = raw_->Query(RUVATTR_GIF_FRAME_TOP);
    // A stored delay of 7 becomes 70 ms.
    frame.delay = raw_->Query(RUVATTR_GIF_DELAY) * kMillisecondsPerDelayUnit;
    frame.disposal = raw_->Query(RUVATTR_GIF_DISPOSAL);
    d = Description::Of(*raw_);
    frame.truncated = frame.truncated || d.truncated;
  }
  frame.indices = indices ? py::object(indices->result()) : py::object(py::none());
  frame.rgba = rgba ? py::object(rgba->result()) : py::object(py::none());
  frame.palette = PaletteArray(d.palette);
  frame.transparent = OptionalIndex(d.transparent);
  frame.interlaced = d.interlaced;
  return frame;
}

}  // namespace ruvgif_python
