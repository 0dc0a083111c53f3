// The LZW encoder against the plain reference encoder and a plain decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "handler/lzwencode.h"
#include "platform/qkmem.h"
#include "support/memstream.h"
#include "support/refencode.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The pixel counts announced to Start: the true one, and counts that choose
// the tables of small and of large images whatever the pixels are.
constexpr size_t kTrueCount = 1;
constexpr size_t kSmallTables = 0;
constexpr size_t kLargeTables = SIZE_MAX;

// Encodes with the library's encoder into a host-made stream, feeding the
// pixels in pieces of the given sizes (the rest in one piece).
Bytes LibEncode(int minCodeSize, int pixelBits, const Bytes &pixels,
                const std::vector<size_t> &pieces = {}, size_t announced = kTrueCount) {
  ruvtest::MemStream stream({}, true);
  GIFENCODER enc{};
  enc.hXio = stream.handle();
  EXPECT_EQ(GifEncoderStart(&enc, minCodeSize + 1, pixelBits,
                            announced == kTrueCount ? pixels.size() : announced),
            QK_OK);
  size_t at = 0;
  for (size_t piece : pieces) {
    piece = std::min(piece, pixels.size() - at);
    GifEncoderAddPixels(&enc, pixels.data() + at, piece);
    at += piece;
  }
  GifEncoderAddPixels(&enc, pixels.data() + at, pixels.size() - at);
  EXPECT_EQ(GifEncoderFinish(&enc), QK_OK);
  EXPECT_EQ(enc.pTables, nullptr);
  return stream.bytes();
}

struct ExampleCase {
  const char *name;
  int minCodeSize;
  Bytes pixels;
  Bytes expected;
};

TEST(LzwEncode, DesignedExamplesComeOutByteForByte) {
  const ExampleCase cases[] = {
      {"no pixel: clear and end code", 2, {}, {0x01, 0x2C}},
      {"one pixel", 2, {0}, {0x02, 0x44, 0x01}},
      {"runs at 9 bits",
       8,
       {2, 2, 2, 2, 1, 1, 1, 1},
       {0x09, 0x00, 0x05, 0x08, 0x14, 0x10, 0xA0, 0x60, 0x80, 0x80}},
      // Codes 4 0 1 2 at 3 bits, then 3 0 5 at 4 bits: the width grows after
      // the put made while the next code is 8.
      {"width change at code 9", 2, {0, 1, 2, 3, 0}, {0x03, 0x44, 0x34, 0x50}},
  };
  for (const ExampleCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ruvtest::RefEncode(c.minCodeSize, c.pixels), c.expected);
    EXPECT_EQ(LibEncode(c.minCodeSize, c.minCodeSize, c.pixels), c.expected);
  }
}

TEST(LzwEncode, WidthGrowsRightAfterThePutWhileTheNextCodeIsEight) {
  std::vector<ruvtest::RefCode> codes = ruvtest::RefEncodeCodes(2, {0, 1, 2, 3, 0});
  std::vector<int> bits;
  for (const ruvtest::RefCode &c : codes) bits.push_back(c.bits);
  EXPECT_EQ(bits, (std::vector<int>{3, 3, 3, 3, 4, 4, 4}));
}

// Random bytes make a new string every pixel or two, so the table fills fast.
TEST(LzwEncode, FullTablePutsTheClearAtTwelveBitsAndStartsAgain) {
  std::mt19937 rng(7);
  for (int minCodeSize : {2, 8}) {
    SCOPED_TRACE(minCodeSize);
    const int clear = 1 << minCodeSize;
    Bytes pixels(40000);
    for (uint8_t &p : pixels) p = static_cast<uint8_t>(rng() & (clear - 1));
    std::vector<ruvtest::RefCode> codes = ruvtest::RefEncodeCodes(minCodeSize, pixels);
    // The start's clear, one put for each entry clear + 2 .. 4095, then the
    // put of the string that finds the table full, then the clear.
    const size_t second = 1 + (4096 - (clear + 2)) + 1;
    ASSERT_GT(codes.size(), second + 1);
    for (size_t i = 1; i < second; ++i) ASSERT_NE(codes[i].code, clear) << i;
    EXPECT_EQ(codes[second - 1].bits, 12);
    EXPECT_EQ(codes[second].code, clear);
    EXPECT_EQ(codes[second].bits, 12);
    EXPECT_EQ(codes[second + 1].bits, minCodeSize + 1);
    for (size_t announced : {kSmallTables, kLargeTables}) {
      Bytes lib = LibEncode(minCodeSize, minCodeSize, pixels, {}, announced);
      EXPECT_EQ(lib, ruvtest::RefEncode(minCodeSize, pixels));
      EXPECT_EQ(ruvtest::RefDecode(minCodeSize, lib), pixels);
    }
  }
}

// Images of many kinds: the step caches and the tables, small or large, must
// never change a byte, wherever the pieces end.
Bytes MakePixels(int kind, size_t n, int pixelBits, std::mt19937 &rng) {
  const uint32_t mask = (1u << pixelBits) - 1;
  Bytes px(n);
  const size_t width = 1 + rng() % 700;
  switch (kind) {
    case 0:  // noise
      for (uint8_t &p : px) p = static_cast<uint8_t>(rng() & mask);
      break;
    case 1:  // one value
      std::fill(px.begin(), px.end(), static_cast<uint8_t>(rng() & mask));
      break;
    case 2: {  // runs of random length
      size_t i = 0;
      while (i < n) {
        size_t len = 1 + rng() % 300;
        uint8_t v = static_cast<uint8_t>(rng() & mask);
        for (size_t k = 0; k < len && i < n; ++k) px[i++] = v;
      }
      break;
    }
    case 3:  // horizontal gradient in rows
      for (size_t i = 0; i < n; ++i) px[i] = static_cast<uint8_t>(((i % width) * 7 / 5) & mask);
      break;
    case 4:  // sparse noise on a flat ground
      for (uint8_t &p : px) p = rng() % 23 == 0 ? static_cast<uint8_t>(rng() & mask) : 0;
      break;
    case 5: {  // rows repeating a short random pattern
      Bytes pattern(1 + rng() % 17);
      for (uint8_t &p : pattern) p = static_cast<uint8_t>(rng() & mask);
      for (size_t i = 0; i < n; ++i) px[i] = pattern[(i % width) % pattern.size()];
      break;
    }
    case 6: {  // line art: flat rows with a few thin strokes
      for (size_t i = 0; i < n; ++i) px[i] = static_cast<uint8_t>(mask);
      for (int s = 0; s < 200; ++s) {
        size_t at = rng() % n, len = 1 + rng() % 40;
        for (size_t k = at; k < std::min(n, at + len); ++k) px[k] = 0;
      }
      break;
    }
    default: {  // flat, then noise, then flat again: the step cache goes off and on
      for (size_t i = 0; i < n; ++i) {
        bool noisy = i >= n / 3 && i < 2 * n / 3;
        px[i] = static_cast<uint8_t>((noisy ? rng() : (i / 5000) * 3) & mask);
      }
      break;
    }
  }
  return px;
}

TEST(LzwEncode, MatchesTheReferenceOnRandomAndStructuredImages) {
  std::mt19937 rng(2024);
  for (int minCodeSize = 2; minCodeSize <= 8; ++minCodeSize) {
    for (int pixelBits : {1, minCodeSize > 2 ? minCodeSize - 1 : 2, minCodeSize}) {
      for (int kind = 0; kind <= 7; ++kind) {
        SCOPED_TRACE(testing::Message() << "min code size " << minCodeSize << ", pixel bits "
                                        << pixelBits << ", kind " << kind);
        const size_t n = kind == 7 ? 300000 : rng() % 60000;
        Bytes pixels = MakePixels(kind, n, pixelBits, rng);
        std::vector<size_t> pieces;
        for (size_t total = 0; total < n;) {
          pieces.push_back(rng() % 3 == 0 ? rng() % 9 : rng() % 2000);
          total += pieces.back();
        }
        Bytes ref = ruvtest::RefEncode(minCodeSize, pixels);
        Bytes lib = LibEncode(minCodeSize, pixelBits, pixels, pieces);
        ASSERT_EQ(lib, ref);
        ASSERT_EQ(ruvtest::RefDecode(minCodeSize, lib), pixels);
        for (size_t announced : {kSmallTables, kLargeTables}) {
          ASSERT_EQ(LibEncode(minCodeSize, pixelBits, pixels, pieces, announced), ref) << announced;
        }
        std::vector<int> counts = ruvtest::SubBlockCounts(lib);
        ASSERT_FALSE(counts.empty());
        for (size_t i = 0; i + 1 < counts.size(); ++i) ASSERT_EQ(counts[i], 255);
        ASSERT_GE(counts.back(), 1);
      }
    }
  }
}

// Stretches of noise (short strings) between stretches of short runs (strings
// of about the length where the encoder changes its loop), so the loop is
// chosen anew many times, also while the table fills and clears; fed in
// pieces that end anywhere against the encoder's runs of pixels.
TEST(LzwEncode, SwitchingBetweenShortAndLongStringsNeverChangesAByte) {
  std::mt19937 rng(31);
  const std::vector<size_t> pieceSizes = {1, 3, 7, 31, 255, 2047, 2048, 2049, 4095, 4097, 65537};
  for (int minCodeSize = 2; minCodeSize <= 8; ++minCodeSize) {
    SCOPED_TRACE(minCodeSize);
    const uint32_t mask = (1u << minCodeSize) - 1;
    Bytes pixels;
    while (pixels.size() < 250000) {
      const size_t stretch = 500 + rng() % 6000;
      const bool noisy = rng() % 2 == 0;
      for (size_t k = 0; k < stretch;) {
        const size_t run = noisy ? 1 : 2 + rng() % 14;
        const auto v = static_cast<uint8_t>(rng() & mask);
        for (size_t r = 0; r < run && k < stretch; ++r, ++k) pixels.push_back(v);
      }
    }
    std::vector<size_t> pieces;
    for (size_t total = 0, i = 0; total < pixels.size(); ++i) {
      pieces.push_back(pieceSizes[i % pieceSizes.size()]);
      total += pieces.back();
    }
    const Bytes ref = ruvtest::RefEncode(minCodeSize, pixels);
    for (size_t announced : {kTrueCount, kSmallTables, kLargeTables}) {
      ASSERT_EQ(LibEncode(minCodeSize, minCodeSize, pixels, pieces, announced), ref) << announced;
    }
  }
}

TEST(LzwEncode, StartWithoutMemoryPutsNothingAndHoldsNothing) {
  ruvtest::MemStream stream({}, true);
  GIFENCODER enc{};
  enc.hXio = stream.handle();
  const int64_t before = QkMemOutstanding();
  QkMemFailAfter(0);
  EXPECT_EQ(GifEncoderStart(&enc, 9, 8, 1000), RUVERR_NO_MEMORY);
  QkMemFailAfter(-1);
  EXPECT_EQ(enc.pTables, nullptr);
  EXPECT_EQ(QkMemOutstanding(), before);
  EXPECT_TRUE(stream.bytes().empty());
}

TEST(LzwEncode, FirstFailedWriteEndsAllWriting) {
  std::mt19937 rng(5);
  Bytes pixels(200000);
  for (uint8_t &p : pixels) p = static_cast<uint8_t>(rng());
  const Bytes full = ruvtest::RefEncode(8, pixels);
  for (size_t k : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{4095}, size_t{4096},
                   size_t{70000}, full.size() - 1}) {
    SCOPED_TRACE(k);
    ruvtest::MemStream stream({}, true);
    stream.FailWritesAt(k);
    GIFENCODER enc{};
    enc.hXio = stream.handle();
    const int64_t before = QkMemOutstanding();
    ASSERT_EQ(GifEncoderStart(&enc, 9, 8, pixels.size()), QK_OK);
    GifEncoderAddPixels(&enc, pixels.data(), pixels.size());
    EXPECT_EQ(GifEncoderFinish(&enc), QKERR_DISK_FULL);
    EXPECT_EQ(QkMemOutstanding(), before);
    EXPECT_EQ(stream.bytes(), Bytes(full.begin(), full.begin() + static_cast<long>(k)));
  }
}

QKRC ShortWrite(XIOLAYER *, const void *, int32_t cb, int32_t *pcbWritten) {
  if (pcbWritten != nullptr) *pcbWritten = cb - 1;
  return QK_OK;
}

TEST(LzwEncode, ShortWriteReportedAsSuccessIsAFailure) {
  ruvtest::MemStream stream({}, true);
  stream.handle()->aLayer[0].pfnWrite = ShortWrite;
  GIFENCODER enc{};
  enc.hXio = stream.handle();
  ASSERT_EQ(GifEncoderStart(&enc, 3, 1, 0), QK_OK);
  EXPECT_EQ(GifEncoderFinish(&enc), QKERR_DISK_FULL);
}


// Pixels with a choice of two values, fed in pieces as rows come.
Bytes LibEncodeChoice(int minCodeSize, const Bytes &pixels, const Bytes &other, size_t piece) {
  ruvtest::MemStream stream({}, true);
  GIFENCODER enc{};
  enc.hXio = stream.handle();
  EXPECT_EQ(GifEncoderStart(&enc, minCodeSize + 1, minCodeSize, 4096), QK_OK);
  for (size_t at = 0; at < pixels.size(); at += piece) {
    const size_t n = std::min(piece, pixels.size() - at);
    GifEncoderAddChoice(&enc, pixels.data() + at, other.data() + at, n);
  }
  EXPECT_EQ(GifEncoderFinish(&enc), QK_OK);
  return stream.bytes();
}

// Without a choice the choice coder is plain LZW, byte for byte; with one,
// every pixel decodes to one of its two values, the table fills and clears
// as usual, and on runs of hidden pixels the data are no larger than with
// either value alone.
TEST(LzwEncode, PixelsWithAChoiceDecodeToOneOfTheirValuesAndCodeSmaller) {
  std::mt19937 rng(11);
  for (int kind = 0; kind < 8; ++kind) {
    SCOPED_TRACE(kind);
    const Bytes pixels = MakePixels(kind, 30000, 8, rng);
    EXPECT_EQ(LibEncodeChoice(8, pixels, pixels, 1 + rng() % 900), ruvtest::RefEncode(8, pixels));
  }
  // A striped picture with runs hidden (value 0, or the stripe's own
  // value), as the unchanged pixels of a frame are.
  for (int minCodeSize : {2, 8}) {
    SCOPED_TRACE(minCodeSize);
    const uint32_t colors = (1u << minCodeSize) - 1;
    Bytes own(120000), hidden(own.size());
    for (size_t i = 0; i < own.size();) {
      const bool fHidden = rng() % 2 == 0;
      for (size_t end = std::min(own.size(), i + 5 + rng() % 60); i < end; ++i) {
        own[i] = static_cast<uint8_t>(1 + (i % 640 / 7) % colors);
        hidden[i] = fHidden ? 0 : own[i];
      }
    }
    for (size_t i = 0; i < own.size(); ++i) {
      if (rng() % 50 == 0) own[i] = hidden[i] = static_cast<uint8_t>(1 + rng() % colors);
    }
    const Bytes coded = LibEncodeChoice(minCodeSize, hidden, own, 640);
    const Bytes decoded = ruvtest::RefDecode(minCodeSize, coded);
    ASSERT_EQ(decoded.size(), own.size());
    for (size_t i = 0; i < own.size(); ++i) {
      ASSERT_TRUE(decoded[i] == own[i] || decoded[i] == hidden[i]) << i;
    }
    EXPECT_LE(coded.size(), ruvtest::RefEncode(minCodeSize, own).size());
    EXPECT_LT(coded.size(), ruvtest::RefEncode(minCodeSize, hidden).size());
  }
}

}  // namespace
