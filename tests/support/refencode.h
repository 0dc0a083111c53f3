// Plain reference coders for the tests: an LZW encoder written as directly as
// possible from the encoder's description (5003-slot hash table with double
// hashing, a clear when the table is full), which the library's encoder must
// match byte for byte; a plain GIF LZW decoder; and the whole stream that a
// write is to produce.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ruvtest {

// The data sub-blocks (each with its count byte, no block terminator) for the
// pixels, coded with initial code width minCodeSize + 1 (minCodeSize 2..8).
std::vector<uint8_t> RefEncode(int minCodeSize, const std::vector<uint8_t> &pixels);

// The codes RefEncode puts, in order, with the width of each.
struct RefCode {
  int code;
  int bits;
};
std::vector<RefCode> RefEncodeCodes(int minCodeSize, const std::vector<uint8_t> &pixels);

// Decodes sub-blocks (count bytes included, up to a terminator or the end of
// the data) as the GIF format describes. Stops at the end code; pixels after
// a broken code are not produced.
std::vector<uint8_t> RefDecode(int minCodeSize, const std::vector<uint8_t> &subBlocks);

// The sub-block counts of data that starts with a count byte: every count up
// to the terminator (not included) or the end of the data.
std::vector<int> SubBlockCounts(const std::vector<uint8_t> &subBlocks);

// What a write is to produce for an image given in GIF row order (rows top
// down, one pixel a byte, interlaced order already applied when interlaced).
struct RefGif {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bpp = 1;
  bool gif89a = false;
  int32_t transparent = -1;
  bool interlaced = false;
  std::optional<std::vector<uint32_t>> colorMap;  // entries as set (blue, green, red, 0)
  std::vector<uint8_t> pixels;                    // in stream order
};
std::vector<uint8_t> RefGifStream(const RefGif &gif);

// The rows of an image of the height in the order a GIF stream carries them.
std::vector<uint32_t> GifRowOrder(uint32_t height, bool interlaced);

}  // namespace ruvtest
