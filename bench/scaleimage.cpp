#include "scaleimage.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace ruvbench {

namespace {

// Features are sized in pixels, not in parts of the image: a larger image
// holds more of them, each as long in LZW strings as in a smaller one.
constexpr uint32_t kCell = 64;  // at most one disc in each cell
constexpr double kWaveX = 181, kWaveY = 149, kWaveDiag = 233, kWaveSteep = 71;

uint32_t Mix(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

std::vector<double> Wave(size_t n, double amplitude, double wavelength, double phase = 0) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = amplitude * std::sin(2 * std::numbers::pi * static_cast<double>(i) / wavelength + phase);
  }
  return v;
}

// Smooth shading (waves across and along the image, and two diagonals),
// flat discs of one index a cell, and dither of plus or minus one index
// everywhere: long strings inside the discs and where the shading is flat,
// short ones and literals where it is steep.
class Picture {
 public:
  explicit Picture(uint32_t side)
      : across_(Wave(side, 24, kWaveX)),
        along_(Wave(side, 1, kWaveY, std::numbers::pi / 2)),
        diag_(Wave(3 * size_t{side}, 20, kWaveDiag)),
        steep_(Wave(4 * size_t{side}, 10, kWaveSteep)),
        side_(side) {}

  uint8_t At(uint32_t x, uint32_t y) const {
    const uint32_t cx = x / kCell, cy = y / kCell, cell = Mix(cx, cy);
    const int32_t dx = static_cast<int32_t>(x % kCell) - static_cast<int32_t>(kCell / 2);
    const int32_t dy = static_cast<int32_t>(y % kCell) - static_cast<int32_t>(kCell / 2);
    const int32_t radius = 10 + static_cast<int32_t>(cell % 20);
    const uint32_t noise = Mix(x, y ^ 0x5bd1e995u);
    if (cell % 3 != 0 && dx * dx + dy * dy < radius * radius) {
      // A flat object, one index in 64 off by one.
      const int32_t flat = static_cast<int32_t>(cell >> 8 & 0xff);
      return Clamp(flat + ((noise & 63) == 0 ? static_cast<int32_t>(noise >> 6 & 2) - 1 : 0));
    }
    const double shade = 128 + across_[x] * along_[y] + diag_[x + 2 * size_t{y}] +
                         steep_[3 * size_t{x} + (side_ - 1 - y)];
    const double dither = static_cast<double>(noise & 0xff) / 256.0 - 0.5;
    return Clamp(static_cast<int32_t>(std::floor(shade + 1.5 * dither)));
  }

 private:
  static uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

  std::vector<double> across_, along_, diag_, steep_;
  uint32_t side_;
};

}  // namespace

Image ScaleImage(uint32_t side) {
  Image im;
  im.name = std::to_string(side) + "x" + std::to_string(side);
  im.width = im.height = side;
  im.bpp = 8;
  const size_t stride = Stride(side, 8);
  im.buffer.resize(stride * side);
  const Picture picture(side);
  for (uint32_t y = 0; y < side; ++y) {
    uint8_t *row = im.buffer.data() + (side - 1 - y) * stride;
    for (uint32_t x = 0; x < side; ++x) row[x] = picture.At(x, y);
  }
  im.colors.resize(256);
  for (int i = 0; i < 256; ++i) {
    im.colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i * 3 / 4),
                    static_cast<GifByteType>(255 - i / 2)};
  }
  return im;
}

}  // namespace ruvbench
