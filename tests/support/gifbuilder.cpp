/*
 * Builds GIF bytes for tests from the LZW codes up. CodeStream packs codes while tracking the
 * width a decoder expects, LzwEncode feeds it from pixel indices, SubBlocks cuts the result into
 * length-prefixed pieces, and GifBuilder appends these and the other file parts in the order it is
 * called. GifBuilder checks neither that order nor that flags match the tables, which is left to
 * the caller; MakeGif is the full sequence for one image.
 */
#include "support/gifbuilder.h"

#include <algorithm>
#include <bit>
#include <map>
#include <random>
#include <stdexcept>

namespace ruvtest {

std::vector<Rgb> TestColors(int n, uint8_t seed) {
  std::vector<Rgb> colors;
  for (int i = 0; i < n; ++i) {
    // Green falls by one per entry, so up to 256 colours all differ. Sums wrap at 256: entry 1
    // with seed 77 has blue 31 + 231 = 262, stored as 6.
    colors.push_back({static_cast<uint8_t>(i * 7 + seed), static_cast<uint8_t>(255 - i),
                      static_cast<uint8_t>(i * 31 + 3 * seed)});
  }
  return colors;
}

// The clear code is 2^minCodeSize, the end code one more, and entries start after both: 4, 5 and 6
// for size 2. next_ is computed from clear_, which therefore has to be declared before it.
CodeStream::CodeStream(int minCodeSize)
    : clear_(1u << minCodeSize), minCodeSize_(minCodeSize), next_(clear_ + 2) {}

int CodeStream::width() const {
  // Grows as soon as the next entry needs one more bit: with size 2, codes go from 3 to 4 bits
  // when next_ reaches 8. At 4096 the bit width is 13, and the cap holds it at 12.
  return std::min(12, std::max(minCodeSize_ + 1, static_cast<int>(std::bit_width(next_))));
}

void CodeStream::Advance(uint32_t code) {
  if (code == clear_) {
    next_ = clear_ + 2;
    afterClear_ = true;
  } else if (afterClear_) {
    // The first code after a clear has no string before it, so a decoder adds no entry for it;
    // counting one here would widen the codes too early.
    afterClear_ = false;
  } else if (code != clear_ + 1 && next_ < 4096) {
    ++next_;
  }
}

CodeStream &CodeStream::CodeAt(uint32_t code, int width) {
  // Codes fill bytes from the low bit up. Fewer than 8 bits are left over between calls, so the
  // 64-bit store has room.
  bits_ |= static_cast<uint64_t>(code & ((1u << width) - 1)) << cBits_;
  cBits_ += width;
  while (cBits_ >= 8) {
    bytes_.push_back(static_cast<uint8_t>(bits_));
    bits_ >>= 8;
    cBits_ -= 8;
  }
  Advance(code);
  return *this;
}

CodeStream &CodeStream::Code(uint32_t code) { return CodeAt(code, width()); }

CodeStream &CodeStream::Codes(std::initializer_list<uint32_t> codes) {
  for (uint32_t c : codes) Code(c);
  return *this;
}

std::vector<uint8_t> CodeStream::Bytes() const {
  std::vector<uint8_t> out = bytes_;
  if (cBits_ > 0) out.push_back(static_cast<uint8_t>(bits_));
  return out;
}

// Greedy LZW: string is the code of the longest known run, put out when the next pixel does not
// extend it. With size 2, pixels 1 1 1 become 4, 1, 6, 5: clear, the pixel, the pair just entered
// as 6, end. Pixels must be below 2^minCodeSize, or they would read as control codes or entries.
std::vector<uint8_t> LzwEncode(const std::vector<uint8_t> &pixels, int minCodeSize,
                               const LzwOptions &options) {
  CodeStream codes(minCodeSize);
  const uint32_t clear = codes.clear();
  if (options.leadingClear) codes.Code(clear);
  if (pixels.empty()) {
    if (options.endCode) codes.Code(codes.end());
    return codes.Bytes();
  }
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> dict;
  uint32_t next = clear + 2;
  uint32_t string = pixels[0];
  int emitted = 0;
  for (size_t i = 1; i < pixels.size(); ++i) {
    uint8_t k = pixels[i];
    auto found = dict.find({string, k});
    if (found != dict.end()) {
      string = found->second;
      continue;
    }
    codes.Code(string);
    ++emitted;
    bool due = options.clearEvery > 0 && emitted % options.clearEvery == 0;
    // Once the 4096 codes are used up and clearWhenFull is off, neither branch runs and the table
    // stays as it is. A clear drops the current pair instead of entering it, as CodeStream starts
    // again too.
    if (!due && next < 4096) {
      dict[{string, k}] = next++;
    } else if (due || options.clearWhenFull) {
      codes.Code(clear);
      dict.clear();
      next = clear + 2;
    }
    string = k;
  }
  codes.Code(string);
  if (options.endCode) codes.Code(codes.end());
  return codes.Bytes();
}

std::vector<uint8_t> SubBlocks(const std::vector<uint8_t> &data, size_t cbBlock, bool terminator) {
  if (cbBlock < 1 || cbBlock > 255) throw std::invalid_argument("sub-block size");
  std::vector<uint8_t> out;
  for (size_t i = 0; i < data.size(); i += cbBlock) {
    size_t n = std::min(cbBlock, data.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(i),
               data.begin() + static_cast<ptrdiff_t>(i + n));
  }
  if (terminator) out.push_back(0);
  return out;
}

GifBuilder &GifBuilder::Signature(std::string_view sig) {
  bytes_.insert(bytes_.end(), sig.begin(), sig.end());
  return *this;
}

GifBuilder &GifBuilder::Word(uint16_t w) {
  bytes_.push_back(static_cast<uint8_t>(w));
  bytes_.push_back(static_cast<uint8_t>(w >> 8));
  return *this;
}

GifBuilder &GifBuilder::Screen(uint16_t width, uint16_t height, uint8_t packed, uint8_t background,
                               uint8_t aspect) {
  Word(width).Word(height);
  bytes_.insert(bytes_.end(), {packed, background, aspect});
  return *this;
}

GifBuilder &GifBuilder::Table(const std::vector<Rgb> &colors) {
  for (const Rgb &c : colors) bytes_.insert(bytes_.end(), {c.r, c.g, c.b});
  return *this;
}

GifBuilder &GifBuilder::Extension(uint8_t label, const std::vector<std::vector<uint8_t>> &blocks,
                                  bool terminator) {
  bytes_.insert(bytes_.end(), {0x21, label});
  for (const auto &block : blocks) {
    // Blocks must hold 1 to 255 bytes: a longer one would lose the high bits of its length here,
    // and an empty one would read as the terminator.
    bytes_.push_back(static_cast<uint8_t>(block.size()));
    bytes_.insert(bytes_.end(), block.begin(), block.end());
  }
  if (terminator) bytes_.push_back(0);
  return *this;
}

GifBuilder &GifBuilder::GraphicControl(uint8_t packed, uint16_t delay, uint8_t transparent) {
  return Extension(
      0xF9, {{packed, static_cast<uint8_t>(delay), static_cast<uint8_t>(delay >> 8), transparent}});
}

GifBuilder &GifBuilder::Descriptor(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                                   uint8_t packed) {
  bytes_.push_back(0x2C);
  Word(left).Word(top).Word(width).Word(height);
  bytes_.push_back(packed);
  return *this;
}

GifBuilder &GifBuilder::ImageData(uint8_t codeSize, const std::vector<uint8_t> &lzw, size_t cbBlock,
                                  bool terminator) {
  bytes_.push_back(codeSize);
  return Bytes(SubBlocks(lzw, cbBlock, terminator));
}

GifBuilder &GifBuilder::Byte(uint8_t b) {
  bytes_.push_back(b);
  return *this;
}

GifBuilder &GifBuilder::Bytes(const std::vector<uint8_t> &bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

GifBuilder &GifBuilder::Trailer() { return Byte(0x3B); }

std::vector<uint32_t> FileRowOrder(uint32_t height, bool interlaced) {
  std::vector<uint32_t> order;
  if (!interlaced) {
    for (uint32_t r = 0; r < height; ++r) order.push_back(r);
    return order;
  }
  const uint32_t first[4] = {0, 4, 2, 1};
  const uint32_t step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    // With 10 rows the order is 0 8, then 4, then 2 6, then 1 3 5 7 9; a pass that starts at or
    // past the height adds nothing.
    for (uint32_t r = first[pass]; r < height; r += step[pass]) order.push_back(r);
  }
  return order;
}

std::vector<uint8_t> MakeGif(const TestImage &image) {
  const int depth = image.depth;
  const uint8_t sizeCode = static_cast<uint8_t>(depth - 1);
  const int codeSize = image.minCodeSize > 0 ? image.minCodeSize : std::max(2, depth);
  if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
    throw std::invalid_argument("pixel count");
  }
  GifBuilder gif;
  gif.Signature("GIF89a");
  gif.Screen(image.width, image.height,
             image.localTable ? sizeCode : static_cast<uint8_t>(0x80 | sizeCode));
  if (!image.localTable) gif.Table(TestColors(1 << depth));
  uint8_t packed = image.interlaced ? 0x40 : 0;
  if (image.localTable) packed |= static_cast<uint8_t>(0x80 | sizeCode);
  gif.Descriptor(0, 0, image.width, image.height, packed);
  if (image.localTable) gif.Table(TestColors(1 << depth, 99));
  std::vector<uint8_t> filePixels;
  filePixels.reserve(image.pixels.size());
  for (uint32_t r : FileRowOrder(image.height, image.interlaced)) {
    auto row = image.pixels.begin() + static_cast<ptrdiff_t>(r) * image.width;
    filePixels.insert(filePixels.end(), row, row + image.width);
  }
  gif.ImageData(static_cast<uint8_t>(codeSize), LzwEncode(filePixels, codeSize, image.lzw),
                image.cbBlock);
  gif.Trailer();
  return gif.bytes();
}

std::vector<uint8_t> MakePixels(uint32_t width, uint32_t height, int depth, Pattern pattern,
                                uint32_t seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  const uint32_t colors = 1u << depth;
  // mt19937 gives the same numbers on every platform, so noise with a fixed seed is reproducible.
  std::mt19937 rng(seed);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t v = 0;
      switch (pattern) {
        case Pattern::kNoise:
          v = rng();
          break;
        case Pattern::kGradient:
          v = (x + y) / 3;
          break;
        case Pattern::kStripes:
          v = (x / 5 + y / 7 + seed) ^ (y & 1);
          break;
        case Pattern::kFlat:
          // 37 is odd, so tiles of 64 pixels that share a side never have the same index.
          v = (x / 64 + y / 64 + seed) * 37;
          break;
      }
      pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v % colors);
    }
  }
  return pixels;
}

}  // namespace ruvtest
