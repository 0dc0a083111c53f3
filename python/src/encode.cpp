// Still-image encoding through the C++ interface's in-memory writer.
#include "encode.h"

#include <algorithm>
#include <string>

#include "arrays.h"
#include "errors.h"

namespace py = pybind11;

namespace ruvgif_python {
namespace {

// An 8-bit index can address no more entries than this.
constexpr size_t kMaxColours = 256;

}  // namespace

ruvgif::Image Pack(const IndexRows &rows, std::vector<ruvgif::Rgb> palette,
                   const StillOptions &options) {
  // The transparent index counts as a colour even beyond the table: 3 palette entries and
  // transparent index 7 give 8 colours, hence 4 bits.
  const uint32_t colours = std::max<uint32_t>(static_cast<uint32_t>(palette.size()),
                                              options.transparent ? *options.transparent + 1u : 0u);
  ruvgif::Image image;
  image.width = rows.width;
  image.height = rows.height;
  image.bpp = DepthFor(colours);
  image.stride = ruvgif::row_stride(image.width, image.bpp);
  uint8_t top = 0;
  image.pixels = PackRows(rows, image.bpp, top);
  // Works on the unmasked maximum from PackRows. With those 8 colours, index 7 passes and 8 is
  // refused. An image without pixels is exempt, as its maximum of 0 would fail against a count of
  // 0.
  if (rows.width != 0 && rows.height != 0 && top >= colours) {
    FailArgument("ruvgif.encode", "index " + std::to_string(top) + " is past the " +
                                      std::to_string(colours) + " colours of the palette");
  }
  // Pads the table to the full size for the depth, 16 entries at 4 bits; the added ones are
  // value-initialised Rgb entries. Done after the check, so padding doesn't make an index
  // acceptable.
  palette.resize(size_t{1} << image.bpp);
  image.palette = std::move(palette);
  image.transparent = options.transparent;
  return image;
}

std::vector<ruvgif::Rgb> PaletteOf(const py::array &palette) {
  if (palette.ndim() != 2 || palette.shape(1) != 3 ||
      !palette.dtype().is(py::dtype::of<uint8_t>())) {
    FailArgument("ruvgif.encode", "the palette must be an (n, 3) uint8 array");
  }
  const size_t n = static_cast<size_t>(palette.shape(0));
  if (n == 0 || n > kMaxColours) {
    FailArgument("ruvgif.encode", "the palette holds " + std::to_string(n) +
                                      " colours; a GIF table holds 1 to 256");
  }
  std::vector<ruvgif::Rgb> colours(n);
  // Element access goes through the array's own strides, so slices and reversed tables read
  // correctly.
  const auto at = [&](size_t i, size_t c) {
    return *static_cast<const uint8_t *>(palette.data(static_cast<py::ssize_t>(i),
                                                      static_cast<py::ssize_t>(c)));
  };
  for (size_t i = 0; i < n; ++i) colours[i] = ruvgif::Rgb{at(i, 0), at(i, 1), at(i, 2)};
  return colours;
}

py::bytes EncodeStill(const py::array &indices, const py::array &palette,
                      const StillOptions &options) {
  // Both arguments are checked while the GIL is held. The rows still point into indices, which the
  // caller's reference keeps alive during the unlocked part; the palette is a copy.
  const IndexRows rows = IndexRows::Of(indices);
  std::vector<ruvgif::Rgb> colours = PaletteOf(palette);
  // Declared outside the unlocked block so that the Python object can be made from it once the GIL
  // is back.
  std::vector<std::byte> bytes;
  {
    py::gil_scoped_release unlocked;
    const ruvgif::Image image = Pack(rows, std::move(colours), options);
    ruvgif::WriteOptions write;
    write.gif89a = options.gif89a;
    write.interlace = options.interlace;
    write.transparent = options.transparent;
    std::error_code ec;
    bytes = ruvgif::write_to_memory(image, write, ec);
    Check(ec, "ruvgif.encode");
  }
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

}  // namespace ruvgif_python
