/*
 * Converts between one-byte colour indices, the library's packed indexed image and plain RGBA.
 * FromIndices packs rows top first and asks DepthFor for the depth when given none; ToRgba goes
 * the other way, through the palette.
 */
#include "picture.h"

namespace picture {

uint32_t DepthFor(size_t colours) {
  if (colours <= 2) return 1;
  return colours <= 16 ? 4 : 8;
}

Rgba ToRgba(const ruvgif::Image &image) {
  Rgba out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
  uint8_t *p = out.pixels.data();
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x, p += 4) {
      const uint8_t i = image.index(x, y);
      // An index past the table yields a value-initialised colour instead of a read beyond the
      // palette.
      const ruvgif::Rgb c = i < image.palette.size() ? image.palette[i] : ruvgif::Rgb{};
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = image.transparent && *image.transparent == i ? 0 : 255;
    }
  }
  return out;
}

ruvgif::Image FromIndices(uint32_t width, uint32_t height, const std::vector<uint8_t> &indices,
                          std::vector<ruvgif::Rgb> palette, uint32_t bpp) {
  ruvgif::Image image =
      ruvgif::Image::create(width, height, bpp != 0 ? bpp : DepthFor(palette.size()));
  palette.resize(image.palette.size());
  image.palette = std::move(palette);
  const uint8_t *src = indices.data();
  for (uint32_t y = 0; y < height; ++y) {
    std::span<uint8_t> row = image.row(y);
    if (image.bpp == 8) {
      std::copy_n(src, width, row.begin());
      src += width;
      continue;
    }
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t v = *src++;
      uint8_t &byte = row[static_cast<size_t>(x) * image.bpp / 8];
      // The leftmost pixel takes the high bits: x = 5 goes to byte 0 with shift 2 at 1 bit, and to
      // byte 2 with shift 0 at 4 bits. The OR needs rows that start zeroed and values that fit the
      // depth, or neighbouring pixels mix.
      const uint32_t shift = image.bpp == 1 ? 7 - x % 8 : (x % 2 == 0 ? 4 : 0);
      byte = static_cast<uint8_t>(byte | v << shift);
    }
  }
  return image;
}

}  // namespace picture
