// Array allocation and the row transforms between NumPy and the library.
#include "arrays.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "errors.h"

namespace py = pybind11;

namespace ruvgif_python {
namespace {

// The eight 1-bit pixels of each byte, from the high bit.
constexpr auto kBits = [] {
  // Entry 0xA0 holds 1, 0, 1, 0, 0, 0, 0, 0: shift 7 - k puts the high bit first, as the leftmost
  // pixel. The table is built at compile time.
  std::array<std::array<uint8_t, 8>, 256> bits{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned k = 0; k < 8; ++k) bits[byte][k] = static_cast<uint8_t>((byte >> (7 - k)) & 1);
  }
  return bits;
}();

// Copies eight pixels per input byte, then the rest. With width 10, byte 0 gives pixels 0 to 7 and
// byte 1 gives two more; its six padding bits are not written, so out needs exactly width bytes.
void UnpackRow1(const uint8_t *in, uint8_t *out, uint32_t width) noexcept {
  uint32_t x = 0;
  for (; x + 8 <= width; x += 8) std::memcpy(out + x, kBits[in[x / 8]].data(), 8);
  if (x < width) std::memcpy(out + x, kBits[in[x / 8]].data(), width - x);
}

// Four packed bytes give eight pixels at once: each byte is spread into its
// own 16-bit lane, then its high nibble goes to the lane's first byte and
// its low nibble to the second (memory order, little-endian).
inline uint64_t SpreadNibbles(uint32_t four) noexcept {
  // Bytes 12 34 56 78 (hex) load as 0x78563412. The two steps spread them to 0x0078005600340012,
  // and joining the nibbles gives 0x0807060504030201, which lies in memory as 01 02 up to 08.
  uint64_t v = four;
  v = (v | v << 16) & 0x0000FFFF0000FFFFull;
  v = (v | v << 8) & 0x00FF00FF00FF00FFull;
  return (v >> 4 & 0x000F000F000F000Full) | (v & 0x000F000F000F000Full) << 8;
}

void UnpackRow4(const uint8_t *in, uint8_t *out, uint32_t width) noexcept {
  static_assert(std::endian::native == std::endian::little);
  uint32_t x = 0;
  // Each round reads four bytes and writes eight, and runs only while eight whole pixels remain,
  // so neither buffer is overrun.
  for (; x + 8 <= width; x += 8) {
    uint32_t four;
    std::memcpy(&four, in + x / 2, 4);
    const uint64_t eight = SpreadNibbles(four);
    std::memcpy(out + x, &eight, 8);
  }
  // Up to seven pixels are left. An even x takes the high nibble: at width 9, pixel 8 is the high
  // half of byte 4.
  for (; x < width; ++x) out[x] = x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 0x0F;
}

// Returns the largest index as the caller gave it, before masking to bpp bits. Pack relies on
// this: a 5 packed at 1 bit is stored as 1, but the returned 5 still exposes it.
uint8_t PackRow(const IndexRows &rows, const uint8_t *in, uint8_t *out, uint32_t bpp) noexcept {
  uint8_t top = 0;
  const auto at = [&](uint32_t x) { return in[x * rows.column_step]; };
  // Adjacent input bytes can be copied whole; the maximum is then taken from the copy. Other
  // strides and depths go pixel by pixel.
  if (bpp == 8 && rows.column_step == 1) {
    std::memcpy(out, in, rows.width);
    for (uint32_t x = 0; x < rows.width; ++x) top = std::max(top, out[x]);
    return top;
  }
  for (uint32_t x = 0; x < rows.width; ++x) {
    const uint8_t v = at(x);
    top = std::max(top, v);
    switch (bpp) {
      case 1:
        // ORs into the byte, so the output row must start zeroed. Pixel 10 goes to byte 1, shifted
        // left by 5.
        out[x / 8] = static_cast<uint8_t>(out[x / 8] | (v & 1) << (7 - x % 8));
        break;
      case 4:
        out[x / 2] = static_cast<uint8_t>(out[x / 2] | (v & 0x0F) << (x % 2 == 0 ? 4 : 0));
        break;
      default:
        out[x] = v;
    }
  }
  return top;
}

// The canvas read writes 32-bit rows; anything else would not fit.
const Geometry &CanvasGeometry(const Geometry &g) {
  if (g.bpp != 32) Fail(QKERR_ERROR, "ruvgif", "the library gave no canvas");
  return g;
}

}  // namespace

Geometry Geometry::Of(const ruvgif::Handler &h) noexcept {
  const RUVHANDLER *record = h.get();
  return {record->ulWidth, record->ulHeight, record->ulBpp};
}

namespace {

// A uint8 array over a pool buffer, which goes back when the array is gone.
py::array PooledArray(PixelBuffer buffer, std::initializer_list<py::ssize_t> shape,
                      std::initializer_list<py::ssize_t> strides) {
  // The pointer is taken before the buffer is moved from. The object from Share becomes the
  // array's base, so NumPy uses the memory in place instead of copying it.
  uint8_t *data = buffer.data();
  return py::array(py::dtype::of<uint8_t>(), shape, strides, data, std::move(buffer).Share());
}

}  // namespace

IndexArray::IndexArray(const Geometry &g) : g_(g) {
  if (g.bpp != 1 && g.bpp != 4 && g.bpp != 8) {
    Fail(QKERR_ERROR, "ruvgif", "the library gave " + std::to_string(g.bpp) + "-bit indices");
  }
  const py::ssize_t height = g.height;
  const py::ssize_t width = g.width;
  if (g.bpp != 8) {
    // At 1 and 4 bits two buffers are needed: this one is the result, one byte per pixel without
    // padding, and packed_ receives the decoder's rows until Finish unpacks them.
    PixelBuffer pixels(size_t{g.width} * g.height);
    data_ = pixels.data();
    view_ = PooledArray(std::move(pixels), {height, width}, {width, 1});
    packed_ = PixelBuffer(g.bytes());
    return;
  }
  const py::ssize_t stride = static_cast<py::ssize_t>(g.stride());
  PixelBuffer buffer(g.bytes());
  data_ = buffer.data();
  // Covers the whole buffer, padding included, and serves as the base that keeps the memory alive
  // for the flipped view.
  py::array rows = PooledArray(std::move(buffer), {height, stride}, {stride, 1});
  // The top row is the last one the decoder writes.
  uint8_t *top = height > 0 ? data_ + (height - 1) * stride : data_;
  // With height 3, width 5 and stride 8 the view starts at data_ + 16 and steps by -8, so its last
  // row is the start of the buffer. The height test above keeps an empty image from pointing
  // before it.
  view_ = py::array(py::dtype::of<uint8_t>(), {height, width}, {-stride, py::ssize_t{1}}, top,
                    rows);
}

void IndexArray::Finish() noexcept {
  // At 8 bits there is nothing to do, since the view already flips the rows.
  if (!packed_) return;
  const size_t stride = g_.stride();
  const auto unpack = g_.bpp == 1 ? &UnpackRow1 : &UnpackRow4;
  for (uint32_t y = 0; y < g_.height; ++y) {
    // Output row y comes from packed row height - 1 - y. Widening y to size_t keeps the products
    // from wrapping at 32 bits on large images.
    unpack(packed_.data() + (g_.height - 1 - size_t{y}) * stride, data_ + size_t{y} * g_.width,
           g_.width);
  }
  packed_.reset();
}

// CanvasGeometry throws on a depth other than 32 while width_ is being initialised, so no buffer
// is taken for a bad geometry.
RgbaArray::RgbaArray(const Geometry &g) : width_(CanvasGeometry(g).width), height_(g.height) {
  PixelBuffer pixels(g.bytes());
  data_ = pixels.data();
  const py::ssize_t row = py::ssize_t{4} * width_;
  array_ = PooledArray(std::move(pixels), {py::ssize_t{height_}, py::ssize_t{width_}, 4},
                       {row, 4, 1});
}

void RgbaArray::Finish() noexcept {
  const size_t stride = 4 * size_t{width_};
  // Exchanges rows from both ends inwards while turning BGRA into RGBA. At height 5 it pairs rows
  // 0 and 4, then 1 and 3; row 2 is left for the step below, as its bytes need reordering too.
  for (uint32_t y = 0; y < height_ / 2; ++y) {
    ruvgif::detail::swap_rows(data_ + y * stride, data_ + (height_ - 1 - size_t{y}) * stride,
                              width_, true);
  }
  // The middle row swaps with itself: both loads come before both stores.
  if (height_ % 2 != 0) {
    uint8_t *middle = data_ + (height_ / 2) * stride;
    ruvgif::detail::swap_rows(middle, middle, width_, true);
  }
}

// Takes pointer and strides without copying, so the array must stay alive while the rows are in
// use. Strides are signed: a flipped or transposed NumPy view works as it is.
IndexRows IndexRows::Of(const py::array &indices) {
  if (indices.ndim() != 2 || !indices.dtype().is(py::dtype::of<uint8_t>())) {
    FailArgument("ruvgif", "indices must be a 2-D uint8 array");
  }
  // Checked before the casts to 32 bits below, which would otherwise cut a large dimension short.
  if (static_cast<uint64_t>(indices.shape(0)) > UINT32_MAX ||
      static_cast<uint64_t>(indices.shape(1)) > UINT32_MAX) {
    FailArgument("ruvgif", "indices are too large for a GIF");
  }
  IndexRows rows;
  rows.data = static_cast<const uint8_t *>(indices.data());
  rows.row_step = indices.strides(0);
  rows.column_step = indices.strides(1);
  rows.height = static_cast<uint32_t>(indices.shape(0));
  rows.width = static_cast<uint32_t>(indices.shape(1));
  return rows;
}

std::vector<uint8_t> PackRows(const IndexRows &rows, uint32_t bpp, uint8_t &max_index) {
  const size_t stride = ruvgif::row_stride(rows.width, bpp);
  // Zero filling is required: PackRow ORs bits in at 1 and 4 bits, and padding bytes are not
  // written at any depth.
  std::vector<uint8_t> packed(stride * rows.height, 0);
  max_index = 0;
  for (uint32_t y = 0; y < rows.height; ++y) {
    const uint8_t *in = rows.data + static_cast<ptrdiff_t>(y) * rows.row_step;
    uint8_t *out = packed.data() + (rows.height - 1 - size_t{y}) * stride;
    max_index = std::max(max_index, PackRow(rows, in, out, bpp));
  }
  return packed;
}

// There is no 2-bit step: 3 to 16 colours give 4 bits, and 17 or more give 8. A count of 0 gives
// 1.
uint32_t DepthFor(uint32_t colours) noexcept {
  if (colours <= 2) return 1;
  return colours <= 16 ? 4 : 8;
}

py::array_t<uint8_t> PaletteArray(const std::vector<ruvgif::Rgb> &palette) {
  // A new array is contiguous in row order, so one running pointer can fill it.
  py::array_t<uint8_t> array({static_cast<py::ssize_t>(palette.size()), py::ssize_t{3}});
  uint8_t *out = array.mutable_data();
  for (const ruvgif::Rgb &c : palette) {
    *out++ = c.r;
    *out++ = c.g;
    *out++ = c.b;
  }
  return array;
}

}  // namespace ruvgif_python
