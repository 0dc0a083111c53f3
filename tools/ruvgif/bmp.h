// Windows bitmaps in: 1, 2, 4 and 8 bits per pixel with a colour table,
// uncompressed or RLE4/RLE8; 16, 24 and 32 bits, with bit-field masks or
// without; top-down or bottom-up; the 12-byte OS/2 header and the 40, 52,
// 56, 64, 108 and 124-byte Windows headers. Bitmaps out: the indexed image
// as an uncompressed bitmap of its own depth (its pixel array is exactly the
// library's image buffer), and true colour as 32 bits with alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture.h"

namespace bmp {

// Bytes the start of a file must hold for BytesNeeded to answer.
inline constexpr size_t kHeadBytes = 14 + 124 + 16;

// From the start of a file (as much of the first kHeadBytes as it has): the
// bytes the whole bitmap takes by its headers, or 0 with why set (also for
// more pixels than the limit).
uint64_t BytesNeeded(std::span<const uint8_t> head, uint64_t maxPixels, std::string &why);

// What Parse found: a picture, or a sentence saying why the file is refused.
struct ParseResult {
  bool ok = false;
  picture::Picture picture;
  std::string error;
};

// Reads a whole BMP file; refuses more pixels than the limit.
ParseResult Parse(std::span<const uint8_t> file, uint64_t maxPixels);

// Whether the image's sizes fit the 32-bit fields of a BMP file.
bool FitsFile(uint32_t width, uint32_t height, uint32_t bpp);

// A BMP file (BITMAPINFOHEADER, uncompressed, bottom-up) with a colour table of
// 2^bpp entries; entries missing from the image's palette are black.
std::vector<uint8_t> Serialize(const ruvgif::Image &image);

// A 32-bit BMP with an alpha mask (BITMAPV4HEADER, bit fields, bottom-up).
std::vector<uint8_t> SerializeRgba(const picture::Rgba &image);

}  // namespace bmp
