// A small test-only GIF byte writer (not the library's encoder): it writes
// blocks, colour tables, extensions and raw LZW code streams at chosen widths
// and sub-block sizes, so that tests can build well-formed and broken files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace ruvtest {

struct Rgb {
  uint8_t r, g, b;
};

// A colour table of n entries with distinct, seed-dependent colours.
std::vector<Rgb> TestColors(int n, uint8_t seed = 0);

// LZW codes of a decode, each written at the width the decoder reads it with:
// the writer follows the decoder's table growth (a clear code resets it, every
// code but the first after a clear adds an entry, the width grows when the
// next entry reaches 2^width, up to 12 bits).
class CodeStream {
 public:
  explicit CodeStream(int minCodeSize);
  CodeStream &Code(uint32_t code);
  CodeStream &Codes(std::initializer_list<uint32_t> codes);
  // A code at an explicit width; the simulated table still advances.
  CodeStream &CodeAt(uint32_t code, int width);
  uint32_t clear() const { return clear_; }
  uint32_t end() const { return clear_ + 1; }
  // The width the next code is read with, and the decoder's next free entry.
  int width() const;
  uint32_t next() const { return next_; }
  // The packed bytes, the last one padded with zero bits.
  std::vector<uint8_t> Bytes() const;

 private:
  void Advance(uint32_t code);
  uint32_t clear_;
  int minCodeSize_;
  uint32_t next_;
  bool afterClear_ = true;
  std::vector<uint8_t> bytes_;
  uint64_t bits_ = 0;
  int cBits_ = 0;
};

// How LzwEncode writes its codes.
struct LzwOptions {
  bool leadingClear = true;
  bool endCode = true;
  bool clearWhenFull = true;  // else the full table is kept until the end
  int clearEvery = 0;         // a clear code after every n codes as well (0: never)
};

// A plain LZW encoding of pixels (each below 2^minCodeSize) as GIF image data,
// without the sub-block framing.
std::vector<uint8_t> LzwEncode(const std::vector<uint8_t> &pixels, int minCodeSize,
                               const LzwOptions &options = {});

// Frames data as sub-blocks of at most cbBlock (1 to 255) bytes, with the
// terminator when asked.
std::vector<uint8_t> SubBlocks(const std::vector<uint8_t> &data, size_t cbBlock = 255,
                               bool terminator = true);

class GifBuilder {
 public:
  GifBuilder &Signature(std::string_view sig = "GIF89a");
  GifBuilder &Screen(uint16_t width, uint16_t height, uint8_t packed, uint8_t background = 0,
                     uint8_t aspect = 0);
  GifBuilder &Table(const std::vector<Rgb> &colors);
  GifBuilder &Extension(uint8_t label, const std::vector<std::vector<uint8_t>> &blocks,
                        bool terminator = true);
  GifBuilder &GraphicControl(uint8_t packed, uint16_t delay, uint8_t transparent);
  GifBuilder &Descriptor(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                         uint8_t packed);
  // The minimum code size byte and the data framed as sub-blocks.
  GifBuilder &ImageData(uint8_t codeSize, const std::vector<uint8_t> &lzw, size_t cbBlock = 255,
                        bool terminator = true);
  GifBuilder &Byte(uint8_t b);
  GifBuilder &Bytes(const std::vector<uint8_t> &bytes);
  GifBuilder &Trailer();
  const std::vector<uint8_t> &bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  GifBuilder &Word(uint16_t w);
  std::vector<uint8_t> bytes_;
};

// One image in a whole file: a table of 2^depth entries (global or local), the
// pixels given top row first and written in interlace order when asked.
struct TestImage {
  uint16_t width = 1;
  uint16_t height = 1;
  int depth = 8;  // 1 to 8
  bool interlaced = false;
  bool localTable = false;
  int minCodeSize = 0;  // 0: max(2, depth)
  std::vector<uint8_t> pixels;
  LzwOptions lzw;
  size_t cbBlock = 255;
};
std::vector<uint8_t> MakeGif(const TestImage &image);

// Row order of an image's rows in the file: 0, 1, 2, ... or the four passes.
std::vector<uint32_t> FileRowOrder(uint32_t height, bool interlaced);

// Pixels of width x height in a few patterns, each below 2^depth.
enum class Pattern { kNoise, kGradient, kStripes, kFlat };
std::vector<uint8_t> MakePixels(uint32_t width, uint32_t height, int depth, Pattern pattern,
                                uint32_t seed = 1);

}  // namespace ruvtest
