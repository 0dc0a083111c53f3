// Single-frame reads. The GIL is released for everything but allocating
// the arrays and making the result.
#include "decode.h"

#include <optional>
#include <utility>
#include <vector>

#include "source.h"

namespace py = pybind11;

namespace ruvgif_python {
namespace {

// The source must outlive the returned reader, which is built over its bytes. Frame 0 needs no
// Select call.
std::optional<Reader> OpenAt(const Source &source, uint32_t frame, Limit limit, bool canvas) {
  py::gil_scoped_release unlocked;
  std::optional<Reader> reader;
  reader.emplace(source.bytes(), source.context(), limit, canvas);
  if (frame != 0) reader->Select(frame);
  return reader;
}

}  // namespace

// Tests for presence, not value, so transparent index 0 becomes the int 0 and not None.
py::object OptionalIndex(const std::optional<uint8_t> &index) {
  return index ? py::object(py::int_(*index)) : py::object(py::none());
}

Description Description::Of(const Reader &reader) {
  return {reader.Palette(), reader.Transparent(), reader.Interlaced(),
          reader.Query(RUVATTR_GIF_TRUNCATED) != 0};
}

Image ReadImage(const py::handle &source, uint32_t frame, Limit limit) {
  // Declared before the reader, and so destroyed after it.
  const Source bytes = Source::From(source, "ruvgif.read");
  std::optional<Reader> reader = OpenAt(bytes, frame, limit, false);
  // The arrays are sized from this geometry, so it is asked for after the frame is selected and
  // before the read.
  const Geometry g = reader->NextRead();
  IndexArray indices(g);
  Description d;
  {
    // Read, Finish and Description::Of run in this order: Finish needs the decoded rows, and the
    // description is that of the frame just read. It holds plain C++ values, so the GIL is needed
    // only for the Python objects made below.
    py::gil_scoped_release unlocked;
    reader->Read(indices.target());
    indices.Finish();
    d = Description::Of(*reader);
  }
  Image image;
  image.indices = indices.result();
  image.palette = PaletteArray(d.palette);
  image.transparent = OptionalIndex(d.transparent);
  image.interlaced = d.interlaced;
  image.truncated = d.truncated;
  image.width = g.width;
  image.height = g.height;
  image.version = Version(bytes.bytes());
  return image;
}

py::array ReadRgba(const py::handle &source, uint32_t frame, Limit limit) {
  const Source bytes = Source::From(source, "ruvgif.read_rgba");
  // The canvas flag makes the reader deliver 32-bit rows; RgbaArray refuses another depth.
  std::optional<Reader> reader = OpenAt(bytes, frame, limit, true);
  const Geometry g = reader->NextRead();
  RgbaArray canvas(g);
  {
    py::gil_scoped_release unlocked;
    reader->Read(canvas.target());
    canvas.Finish();
  }
  return canvas.result();
}

}  // namespace ruvgif_python
