// The _ruvgif extension: the decoding and encoding entries of the ruvgif
// package (python/ruvgif/__init__.py adds writing to files and animations).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "animation.h"
#include "decode.h"
#include "encode.h"
#include "errors.h"
#include "frames.h"
#include "info.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace ruvgif_python {
namespace {

// Binds the C++ decoders and encoders to Python. The docstrings come first, then the repr helpers
// and class bindings, and last the module body that ties them together when the extension is
// imported. A call from Python has its arguments converted by pybind11, goes to ReadImage,
// ReadRgba, FrameIterator, Info or one of the encoders, and comes back as a bound class or a plain
// Python object. A Failure thrown on the way becomes a Python exception through the translator
// RegisterErrors installs.
constexpr const char *kReadDoc = R"(read(source, frame=0, *, max_pixels=DEFAULT_MAX_PIXELS) -> Image

Decode one frame's own image (its rectangle, not the whole screen).

source is a path (str or os.PathLike), a bytes-like object (bytes,
bytearray, memoryview, ...) or a binary file object, which is read to its end.
The result's ``indices`` is a (height, width) uint8 array, top row first,
and ``palette`` the frame's (n, 3) uint8 colour table. ``max_pixels`` refuses
a frame larger than that before anything is allocated (None: no limit).
Raises ruvgif.Error (an OSError) with ``.code`` and ``.name`` when the data
are not a GIF or cannot be read, ruvgif.ArgumentError (also a ValueError)
for a frame the file does not have.)";

// The signature is plain text, so a change to the argument list in the m.def call has to be
// repeated here by hand. DEFAULT_MAX_PIXELS names the module attribute set below.
constexpr const char *kReadRgbaDoc =
    R"(read_rgba(source, frame=0, *, max_pixels=DEFAULT_MAX_PIXELS) -> numpy.ndarray

The logical screen after the frame was drawn over the frames before it, as a
(height, width, 4) uint8 RGBA array, top row first. Pixels no frame painted
are (0, 0, 0, 0). The limit applies to the screen's size.)";

// The cost described here follows from FrameIterator, which keeps one handler per form and moves
// each forward frame by frame.
constexpr const char *kFramesDoc =
    R"(frames(source, *, rgba=True, indices=True, max_pixels=DEFAULT_MAX_PIXELS) -> Iterator[Frame]

Every frame in order: ``rgba`` the composited screen after it (None with
rgba=False), ``indices`` its own pixels (None with indices=False), its
palette, transparent index, delay in milliseconds, disposal method and
rectangle. Each form asked for costs one decode of each frame, never a
replay; ask for one form only to halve the work.)";

// The key names are written out by hand and have to match those Info and FrameDict put into their
// dicts.
constexpr const char *kInfoDoc = R"(info(source, *, max_pixels=DEFAULT_MAX_PIXELS) -> dict

What ``ruvgif info --json`` tells: version, the first image's width, height,
bpp, interlaced, colours and transparent, then frames (the count), loop
(None when the file sets none, 0 for forever), screen ([width, height]),
background, truncated (any frame's data end early) and frame_list: per frame
index, left, top, width, height, bpp, delay (milliseconds, as Frame.delay),
disposal, interlaced, colours (2^bpp), transparent and truncated. Every frame
is decoded once to find out about truncation.)";

// The colour count is the number of palette rows, giving for example "<ruvgif.Image 640x480
// GIF89a, 256 colours>".
std::string Describe(const Image &image) {
  return "<ruvgif.Image " + std::to_string(image.width) + "x" + std::to_string(image.height) +
         " " + image.version + ", " + std::to_string(image.palette.shape(0)) + " colours>";
}

// Gives for example "<ruvgif.Frame 2: 100x50 at 10,20, 70 ms>"; the position is relative to the
// logical screen.
std::string DescribeFrame(const Frame &f) {
  return "<ruvgif.Frame " + std::to_string(f.index) + ": " + std::to_string(f.width) + "x" +
         std::to_string(f.height) + " at " + std::to_string(f.left) + "," +
         std::to_string(f.top) + ", " + std::to_string(f.delay) + " ms>";
}

// The package re-exports the classes: they are shown as its own.
template <typename Class>
void ShowInPackage(Class &cls) {
  // pybind11 fills this in with the name of the extension module, which would otherwise show up in
  // the class's repr.
  cls.attr("__module__") = "ruvgif";
}

// No constructor is bound, so Python code gets an Image only from a call that returns one.
// def_readonly stops an attribute from being replaced; whether the array behind it can be written
// to is up to the array's own flags.
void BindImage(py::module_ &m) {
  py::class_<Image> image(m, "Image", "One frame's own image, as ruvgif.read gives it.");
  ShowInPackage(image);
  image
      .def_readonly("indices", &Image::indices, "(height, width) uint8 colour indices")
      .def_readonly("palette", &Image::palette, "(n, 3) uint8 colour table")
      .def_readonly("transparent", &Image::transparent, "transparent index, or None")
      .def_readonly("interlaced", &Image::interlaced, "the file stores the rows interlaced")
      .def_readonly("truncated", &Image::truncated,
                    "the image's data ended early; the missing pixels are index 0")
      .def_readonly("version", &Image::version, "'GIF87a' or 'GIF89a'")
      .def_readonly("width", &Image::width)
      .def_readonly("height", &Image::height)
      .def("__repr__", &Describe);
}

void BindFrames(py::module_ &m) {
  py::class_<Frame> frame(m, "Frame", "One frame, as ruvgif.frames gives it.");
  ShowInPackage(frame);
  frame
      .def_readonly("index", &Frame::index, "0-based position in the file")
      .def_readonly("rgba", &Frame::rgba, "(height, width, 4) uint8 canvas, or None")
      .def_readonly("indices", &Frame::indices, "(height, width) uint8 own pixels, or None")
      .def_readonly("palette", &Frame::palette, "(n, 3) uint8 colour table")
      .def_readonly("transparent", &Frame::transparent, "transparent index, or None")
      .def_readonly("interlaced", &Frame::interlaced)
      .def_readonly("delay", &Frame::delay, "milliseconds")
      .def_readonly("disposal", &Frame::disposal, "disposal method as stored, 0 to 7")
      .def_readonly("truncated", &Frame::truncated, "the frame's data ended early")
      .def_property_readonly(
          "rect", [](const Frame &f) { return py::make_tuple(f.left, f.top, f.width, f.height); },
          "(left, top, width, height) on the logical screen")
      .def("__repr__", &DescribeFrame);
  // The iterator returns itself from __iter__, so a second loop over it goes on where the first
  // stopped. Next ends the loop by throwing py::stop_iteration, which pybind11 turns into
  // StopIteration. The length hint is the number of frames left and reads 0 while a frame is being
  // decoded, because Next moves next_ to the end for that time.
  py::class_<FrameIterator> iterator(m, "FrameIterator", "The iterator ruvgif.frames returns.");
  ShowInPackage(iterator);
  iterator
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &FrameIterator::Next)
      .def("__length_hint__", &FrameIterator::remaining);
}

}  // namespace
}  // namespace ruvgif_python

PYBIND11_MODULE(_ruvgif, m) {
  using namespace ruvgif_python;
  m.doc() = "The GIF codec under the ruvgif package.";
  // The docstrings carry their own signatures, in the package's terms.
  py::options options;
  // Lasts as long as the options object, here to the end of the module body, so it covers the
  // classes and functions bound below.
  options.disable_function_signatures();
  RegisterErrors(m);
  BindImage(m);
  BindFrames(m);
  m.attr("DEFAULT_MAX_PIXELS") = kDefaultMaxPixels;
  m.attr("LIBRARY_VERSION") = RUVGIF_VERSION_STRING;
  // Held as a Limit so that the default has the parameter's own type; passing None gives nullopt,
  // no limit. Defaults are converted to Python objects while the module loads, which for an
  // optional needs the casters of pybind11/stl.h.
  const Limit limit = kDefaultMaxPixels;
  // Arguments after kw_only go by name only: read(src, 1) picks frame 1, while read(src, 1, 100)
  // is a TypeError.
  m.def("read", &ReadImage, kReadDoc, "source"_a, "frame"_a = 0, py::kw_only(),
        "max_pixels"_a = limit);
  m.def("read_rgba", &ReadRgba, kReadRgbaDoc, "source"_a, "frame"_a = 0, py::kw_only(),
        "max_pixels"_a = limit);
  // The constructor opens the source and counts the frames, so bad data raise at the frames() call
  // and not at the first next(). The iterator is returned by value and moved into its Python
  // object; Source's move keeps the byte span valid for the handlers.
  m.def(
      "frames",
      [](const py::handle &source, bool rgba, bool indices, Limit max_pixels) {
        return FrameIterator(source, rgba, indices, max_pixels);
      },
      kFramesDoc, "source"_a, py::kw_only(), "rgba"_a = true, "indices"_a = true,
      "max_pixels"_a = limit);
  m.def("info", &Info, kInfoDoc, "source"_a, py::kw_only(), "max_pixels"_a = limit);
  // The three options fill an aggregate by position, so their order in the braces has to follow
  // its fields. None for transparent arrives as nullopt.
  m.def(
      "encode_still",
      [](const py::array &indices, const py::array &palette, std::optional<uint8_t> transparent,
         bool interlace, bool gif89a) {
        return EncodeStill(indices, palette, {transparent, interlace, gif89a});
      },
      "encode_still(indices, palette, transparent, interlace, gif89a) -> bytes\n\n"
      "The GIF bytes of one image; ruvgif.encode checks and converts the arguments.",
      "indices"_a, "palette"_a, "transparent"_a, "interlace"_a, "gif89a"_a);
  // The frames are converted into a C++ vector before the lambda runs, so an element of the wrong
  // type is a TypeError and nothing is encoded. As above, loop and optimize are matched by
  // position, and None for loop arrives as nullopt.
  m.def(
      "encode_frames",
      [](const std::vector<AnimationFrame> &frames, std::optional<uint32_t> loop, bool optimize) {
        return EncodeAnimation(frames, {loop, optimize});
      },
      "encode_frames(frames, loop, optimize) -> bytes\n\n"
      "The GIF bytes of an animation; ruvgif.encode_animation checks and converts the "
      "arguments.",
      "frames"_a, "loop"_a, "optimize"_a);
}
