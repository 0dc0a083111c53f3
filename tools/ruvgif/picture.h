// The pictures the command carries between files: an indexed image in the
// library's layout (1, 4 or 8 bits per pixel, rows bottom-up, padded to 4
// bytes) or a true-colour one (RGBA, 8 bits a channel, rows top-down).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ruvgif.hpp"

namespace picture {

struct Rgba {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, top row first

  const uint8_t *At(uint32_t x, uint32_t y) const {
    return pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
  }
};

// What an input file holds: its colour indices when it has a colour table,
// else its colours.
struct Picture {
  std::optional<ruvgif::Image> indexed;
  Rgba rgba;

  uint32_t Width() const { return indexed ? indexed->width : rgba.width; }
  uint32_t Height() const { return indexed ? indexed->height : rgba.height; }
};

// The limits every decoder checks before it allocates.
struct Limits {
  uint64_t maxPixels = 0;
  uint64_t maxBytes = 0;
};

// The colours of an indexed image, transparent index as alpha 0.
Rgba ToRgba(const ruvgif::Image &image);

// An indexed image from colour indices (one byte each, top row first) at bpp
// bits, or (bpp 0) the smallest of 1, 4 and 8 that holds the palette.
ruvgif::Image FromIndices(uint32_t width, uint32_t height, const std::vector<uint8_t> &indices,
                          std::vector<ruvgif::Rgb> palette, uint32_t bpp = 0);

// The bits per pixel of the library's image for a table of that many colours.
uint32_t DepthFor(size_t colours);

}  // namespace picture
