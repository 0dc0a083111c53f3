// Windows bitmaps of 1, 4 and 8 bits per pixel with a colour table: the file
// the ruvgif command converts GIF images to and from. The pixel array of such
// a bitmap (rows bottom-up, each padded to 4 bytes, leftmost pixel in the high
// bits) is exactly the image buffer of the GIF handler, so pixels are carried
// unchanged in both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bmp {

struct Colour {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Colour &) const = default;
};

struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bpp = 0;             // 1, 4 or 8
  std::vector<Colour> palette;  // at most 2^bpp entries
  std::vector<uint8_t> pixels;  // height rows of Stride() bytes, bottom row first

  size_t Stride() const { return RowStride(width, bpp); }
  static size_t RowStride(uint32_t width, uint32_t bpp) {
    return (static_cast<size_t>(width) * bpp + 31) / 32 * 4;
  }
};

// What Parse found: a bitmap, or a sentence saying why the file is refused.
struct ParseResult {
  bool ok = false;
  Bitmap bitmap;
  std::string error;
};

// The text every refusal of an unsupported kind of bitmap ends with.
inline constexpr const char *kSupported =
    "ruvgif encodes uncompressed BMPs of 1, 4 or 8 bits per pixel with a colour table";

// Reads a whole BMP file. Top-down bitmaps are flipped to bottom-up; the
// colour table is cut to 2^bpp entries. Refuses 16/24/32-bit, RLE and bit-field
// bitmaps, and files whose pixel data are cut short.
ParseResult Parse(std::span<const uint8_t> file);

// Whether the bitmap's sizes fit the 32-bit fields of a BMP file.
bool FitsFile(const Bitmap &bitmap);

// A BMP file (BITMAPINFOHEADER, uncompressed, bottom-up) with a colour table of
// 2^bpp entries; entries missing from the bitmap's palette are black.
std::vector<uint8_t> Serialize(const Bitmap &bitmap);

}  // namespace bmp
