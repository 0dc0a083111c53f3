// The LZW decoder against hand-made code streams and against the per-pixel
// reference decoder, over spans of every size and sub-blocks of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "handler/gifframing.h"
#include "handler/gifrows.h"
#include "handler/lzwdecode.h"
#include "platform/qkmem.h"
#include "support/gifbuilder.h"
#include "support/memstream.h"
#include "support/refdecode.h"

namespace {

using ruvtest::CodeStream;
using ruvtest::MemStream;
using ruvtest::RefDecodePixels;
using ruvtest::SubBlocks;

// The library's decoder fed by the image data reader from the sub-blocks in
// data for an image of count pixels, the stream delivering chunk bytes a
// read; with kept, the decoder may copy strings from the pixels it wrote.
class FedDecoder {
 public:
  FedDecoder(const std::vector<uint8_t> &data, int minCodeSize, size_t count, int32_t chunk,
             bool kept)
      : stream_(data) {
    stream_.SetReadChunk(chunk);
    GifDataStart(&reader_, stream_.handle());
    dec_.cMinCodeBits = minCodeSize;
    EXPECT_EQ(GifDecoderInitialise(&dec_, count), QK_OK);
    if (kept) GifDecoderKeepOutput(&dec_);
  }
  ~FedDecoder() { GifDecoderRelease(&dec_); }
  FedDecoder(const FedDecoder &) = delete;
  FedDecoder &operator=(const FedDecoder &) = delete;
  void Pull(uint8_t *pb, size_t count) { GifPullPixels(&dec_, &reader_, pb, count); }
  void Forget() { GifDecoderForgetOutput(&dec_); }

 private:
  MemStream stream_;
  GIFDECODER dec_{};
  GIFDATA reader_{};
};

// Decodes count pixels asking for span pixels a call.
std::vector<uint8_t> Decode(const std::vector<uint8_t> &data, int minCodeSize, size_t count,
                            size_t span = SIZE_MAX, int32_t chunk = 0, bool kept = false) {
  FedDecoder dec(data, minCodeSize, count, chunk, kept);
  std::vector<uint8_t> pixels(count, 0xEE);
  for (size_t x = 0; x < count;) {
    size_t n = std::min(span, count - x);
    dec.Pull(pixels.data() + x, n);
    x += n;
  }
  return pixels;
}

// Decodes width x height pixels the way an 8-bit read does: a row a call
// into one buffer kept for the whole decode, rows bottom-up, each padded to a
// multiple of 4 bytes (the padding is left 0xEE). Gives the pixels top row
// first.
std::vector<uint8_t> DecodeRows(const std::vector<uint8_t> &data, int minCodeSize, size_t width,
                                size_t height, int32_t chunk = 0) {
  const size_t stride = (width + 3) / 4 * 4;
  std::vector<uint8_t> image(stride * height, 0xEE);
  {
    FedDecoder dec(data, minCodeSize, width * height, chunk, true);
    for (size_t r = 0; r < height; ++r) dec.Pull(image.data() + stride * (height - 1 - r), width);
  }
  std::vector<uint8_t> pixels;
  for (size_t r = 0; r < height; ++r) {
    const auto row = image.begin() + static_cast<ptrdiff_t>(stride * (height - 1 - r));
    pixels.insert(pixels.end(), row, row + static_cast<ptrdiff_t>(width));
  }
  return pixels;
}

// Decodes count pixels the way a read through a batch of rows does: batch
// pixels a call into one buffer used again for every batch, the decoder told
// to forget what it wrote before each, the buffer scribbled over first, so a
// string copied from an earlier batch shows.
std::vector<uint8_t> DecodeBatches(const std::vector<uint8_t> &data, int minCodeSize,
                                   size_t count, size_t batch, int32_t chunk = 0) {
  FedDecoder dec(data, minCodeSize, count, chunk, true);
  std::vector<uint8_t> buffer(batch);
  std::vector<uint8_t> pixels;
  for (size_t x = 0; x < count; x += batch) {
    if (x > 0) dec.Forget();
    std::fill(buffer.begin(), buffer.end(), uint8_t{0xEE});
    const size_t n = std::min(batch, count - x);
    dec.Pull(buffer.data(), n);
    pixels.insert(pixels.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(n));
  }
  return pixels;
}

// Every span and read chunk, with the output kept or not, rows of a few
// widths and batches of a few sizes give the reference's pixels.
void ExpectReference(const std::vector<uint8_t> &data, int minCodeSize, size_t count,
                     const std::string &what) {
  const std::vector<uint8_t> want = RefDecodePixels(data, minCodeSize, count);
  for (size_t span : {SIZE_MAX, size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}}) {
    for (int32_t chunk : {0, 1, 5}) {
      for (bool kept : {false, true}) {
        ASSERT_EQ(Decode(data, minCodeSize, count, span, chunk, kept), want)
            << what << " span " << span << " chunk " << chunk << " kept " << kept;
      }
    }
  }
  for (size_t width : {size_t{1}, size_t{6}, size_t{61}}) {
    const size_t height = (count + width - 1) / width;
    const std::vector<uint8_t> wantRows = RefDecodePixels(data, minCodeSize, width * height);
    for (int32_t chunk : {0, 1}) {
      ASSERT_EQ(DecodeRows(data, minCodeSize, width, height, chunk), wantRows)
          << what << " rows of " << width << " chunk " << chunk;
    }
  }
  for (size_t batch : {size_t{1}, size_t{7}, size_t{64}, size_t{1000}}) {
    ASSERT_EQ(DecodeBatches(data, minCodeSize, count, batch), want)
        << what << " batches of " << batch;
  }
}

struct CodeCase {
  const char *name;
  int minCodeSize;
  std::vector<uint32_t> codes;  // written at the decoder's widths
  size_t cbBlock;
  std::vector<uint8_t> pixels;  // the first pixels of the decode
};

class DecoderCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(DecoderCodes, GivesThePixels) {
  const CodeCase &c = GetParam();
  CodeStream codes(c.minCodeSize);
  for (uint32_t code : c.codes) codes.Code(code);
  std::vector<uint8_t> data = SubBlocks(codes.Bytes(), c.cbBlock);
  std::vector<uint8_t> want = c.pixels;
  want.resize(want.size() + 5, 0);  // after the data: pixel 0
  EXPECT_EQ(RefDecodePixels(data, c.minCodeSize, want.size()), want);
  ExpectReference(data, c.minCodeSize, want.size(), c.name);
  EXPECT_EQ(Decode(data, c.minCodeSize, want.size()), want);
}

// Minimum code size 2: clear 4, end 5, first free entry 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderCodes,
    ::testing::Values(CodeCase{"leading_clear", 2, {4, 1, 2, 6, 5}, 255, {1, 2, 1, 2}},
                      CodeCase{"no_leading_clear", 2, {1, 2, 6, 5}, 255, {1, 2, 1, 2}},
                      CodeCase{"many_clears", 2, {4, 4, 4, 3, 4, 4, 2, 5}, 255, {3, 2}},
                      // 1, then 6 = next: the string 1 followed by its own first pixel.
                      CodeCase{"code_is_next", 2, {4, 1, 6, 7, 5}, 255, {1, 1, 1, 1, 1, 1}},
                      // 7 > next (6): decoded as 6, and the previous code becomes 0, so the
                      // next 7 (now equal to next) is 0 and the first pixel of the last
                      // string, and enters 0 0.
                      CodeCase{
                          "code_above_next", 2, {4, 2, 7, 7, 7, 5}, 255, {2, 2, 2, 0, 2, 0, 0}},
                      // Right after a clear, a code above the clear code is the pixel 0.
                      CodeCase{"above_clear_after_clear", 2, {4, 7, 1, 5}, 255, {0, 1}},
                      CodeCase{"end_after_clear_is_pixel_0", 2, {4, 5, 3, 6, 5}, 255, {0, 3, 0, 3}},
                      CodeCase{"end_code_ends", 2, {4, 1, 5, 2, 2, 2}, 255, {1}},
                      // Entries 6 and 7 are added at 3 bits; the entry 7 makes the next
                      // entry 8 = 2^3, so the code after it is read at 4 bits.
                      CodeCase{"width_grows_at_code_size_2",
                               2,
                               {4, 1, 2, 3, 0, 8, 9, 5},
                               255,
                               {1, 2, 3, 0, 3, 0, 0, 3}},
                      CodeCase{"one_byte_sub_blocks",
                               8,
                               {256, 65, 66, 258, 259, 260, 257},
                               1,
                               {65, 66, 65, 66, 66, 65, 65, 66, 66}},
                      CodeCase{"two_byte_sub_blocks",
                               8,
                               {256, 65, 66, 258, 259, 260, 257},
                               2,
                               {65, 66, 65, 66, 66, 65, 65, 66, 66}},
                      CodeCase{"literal_above_255_is_its_low_byte",
                               9,
                               {512, 300, 300, 514, 513},
                               255,
                               {44, 44, 44, 44}}),
    [](const auto &tc) { return std::string(tc.param.name); });

TEST(DecoderWidths, CodeSize11StartsAt12BitsAndFillsAfter2046Entries) {
  CodeStream codes(11);
  EXPECT_EQ(codes.width(), 12);
  codes.Code(2048);
  std::vector<uint8_t> want;
  for (int i = 0; i < 2100; ++i) {
    codes.Code(static_cast<uint32_t>(i % 7));
    want.push_back(static_cast<uint8_t>(i % 7));
  }
  EXPECT_EQ(codes.next(), 4096u);
  // With the table full, codes still decode through it: entry 4095 is the
  // 2046th entry, the pixels (2045 % 7, 2046 % 7).
  codes.Code(4095).Code(2049);
  want.push_back(2045 % 7);
  want.push_back(2046 % 7);
  want.push_back(0);
  std::vector<uint8_t> data = SubBlocks(codes.Bytes());
  EXPECT_EQ(Decode(data, 11, want.size()), want);
  ExpectReference(data, 11, want.size(), "code size 11");
}

TEST(DecoderWidths, FullTableGoesOnUntilAClear) {
  // Ten thousand pixels of noise at code size 8 without clears when full.
  std::vector<uint8_t> pixels = ruvtest::MakePixels(100, 100, 8, ruvtest::Pattern::kNoise);
  ruvtest::LzwOptions keepFull;
  keepFull.clearWhenFull = false;
  for (const auto &options : {keepFull, ruvtest::LzwOptions{}}) {
    std::vector<uint8_t> data = SubBlocks(ruvtest::LzwEncode(pixels, 8, options));
    EXPECT_EQ(Decode(data, 8, pixels.size()), pixels);
    ExpectReference(data, 8, pixels.size() + 3, "full table");
  }
}

TEST(DecoderEnd, NothingIsDecodedAfterTheEndCodeInTheSameSubBlock) {
  CodeStream codes(2);
  codes.Codes({4, 1, 2, 5, 3, 3, 3, 3, 3, 3});
  std::vector<uint8_t> data = SubBlocks(codes.Bytes());
  EXPECT_EQ(Decode(data, 2, 8), (std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 0, 0}));
}

TEST(DecoderEnd, CutOffDataGiveTheDecodedPixelsThenZeros) {
  std::vector<uint8_t> pixels = ruvtest::MakePixels(64, 32, 8, ruvtest::Pattern::kGradient);
  std::vector<uint8_t> lzw = ruvtest::LzwEncode(pixels, 8);
  for (bool terminator : {true, false}) {
    // The sub-blocks stop halfway; a last sub-block is cut inside its data.
    std::vector<uint8_t> half(lzw.begin(), lzw.begin() + static_cast<ptrdiff_t>(lzw.size() / 2));
    std::vector<uint8_t> data = SubBlocks(half, 10, terminator);
    if (!terminator) data.erase(data.end() - 4, data.end());
    std::vector<uint8_t> got = Decode(data, 8, pixels.size());
    ExpectReference(data, 8, pixels.size(), "cut off");
    size_t same = 0;
    while (same < got.size() && got[same] == pixels[same]) ++same;
    EXPECT_GT(same, pixels.size() / 4);
    EXPECT_TRUE(std::all_of(got.begin() + static_cast<ptrdiff_t>(same) + 1, got.end(),
                            [](uint8_t p) { return p == 0; }));
  }
}

// Data that hold codes for more pixels than the decode has: the decode
// takes codes for its own pixels only (its table is made for no more), and
// pixels asked past them are 0.
TEST(DecoderEnd, PixelsPastTheDecodesOwnAreZero) {
  for (int depth : {2, 8}) {
    const std::vector<uint8_t> noise = ruvtest::MakePixels(5000, 1, depth, ruvtest::Pattern::kNoise);
    const std::vector<uint8_t> data = SubBlocks(ruvtest::LzwEncode(noise, depth));
    for (size_t count : {size_t{1}, size_t{4}, size_t{250}}) {
      std::vector<uint8_t> want(noise.begin(), noise.begin() + static_cast<ptrdiff_t>(count));
      want.resize(count + 600, 0);
      for (size_t span : {size_t{1}, size_t{7}, SIZE_MAX}) {
        for (bool kept : {false, true}) {
          FedDecoder dec(data, depth, count, 0, kept);
          std::vector<uint8_t> got(want.size(), 0xEE);
          for (size_t x = 0; x < got.size(); x += std::min(span, got.size() - x)) {
            dec.Pull(got.data() + x, std::min(span, got.size() - x));
          }
          ASSERT_EQ(got, want) << "depth " << depth << " count " << count << " span " << span
                               << " kept " << kept;
        }
      }
    }
  }
}

TEST(DecoderEnd, EmptyDataGiveZeros) {
  for (const std::vector<uint8_t> &data :
       {std::vector<uint8_t>{}, std::vector<uint8_t>{0}, std::vector<uint8_t>{7, 1, 2}}) {
    EXPECT_EQ(Decode(data, 4, 20), std::vector<uint8_t>(20, 0));
  }
}

TEST(DecoderLife, ASecondDecodeReusesTheTablesAndGivesTheSamePixels) {
  std::vector<uint8_t> pixels = ruvtest::MakePixels(50, 40, 5, ruvtest::Pattern::kStripes);
  std::vector<uint8_t> data = SubBlocks(ruvtest::LzwEncode(pixels, 5));
  GIFDECODER dec{};
  for (int round = 0; round < 2; ++round) {
    MemStream stream(data);
    GIFDATA reader{};
    GifDataStart(&reader, stream.handle());
    dec.cMinCodeBits = 5;
    ASSERT_EQ(GifDecoderInitialise(&dec, pixels.size()), QK_OK);
    const LZWENTRY *pTable = dec.pTable;
    std::vector<uint8_t> got(pixels.size());
    GifPullPixels(&dec, &reader, got.data(), got.size());
    EXPECT_EQ(got, pixels);
    EXPECT_EQ(dec.pTable, pTable);
  }
  GifDecoderRelease(&dec);
  EXPECT_EQ(dec.pTable, nullptr);
  EXPECT_EQ(dec.pbStack, nullptr);
}

// One decoder through decodes of noise (an entry for nearly every pixel)
// that reach more entries than the one before, then fewer, then a full
// table: each gives its pixels, the block growing where a decode needs more.
TEST(DecoderLife, DecodesOfGrowingAndShrinkingSizesGiveTheirPixels) {
  GIFDECODER dec{};
  int depth = 8;
  for (uint32_t count : {5u, 300u, 40u, 3000u, 9u, 20000u, 600u}) {
    depth = depth == 8 ? 3 : 8;
    const std::vector<uint8_t> pixels =
        ruvtest::MakePixels(count, 1, depth, ruvtest::Pattern::kNoise, count);
    const std::vector<uint8_t> data = SubBlocks(ruvtest::LzwEncode(pixels, depth));
    MemStream stream(data);
    GIFDATA reader{};
    GifDataStart(&reader, stream.handle());
    dec.cMinCodeBits = depth;
    ASSERT_EQ(GifDecoderInitialise(&dec, count), QK_OK);
    if (count % 2 == 0) GifDecoderKeepOutput(&dec);
    std::vector<uint8_t> got(count);
    GifPullPixels(&dec, &reader, got.data(), got.size());
    ASSERT_EQ(got, pixels) << "count " << count;
  }
  GifDecoderRelease(&dec);
}

// The tables and the stack are one allocation.
TEST(DecoderLife, AllocationFailureGivesNoMemory) {
  int64_t before = QkMemOutstanding();
  GIFDECODER dec{};
  dec.cMinCodeBits = 8;
  QkMemFailAfter(0);
  EXPECT_EQ(GifDecoderInitialise(&dec, 100), RUVERR_NO_MEMORY);
  QkMemFailAfter(-1);
  GifDecoderRelease(&dec);
  EXPECT_EQ(QkMemOutstanding(), before);
}

// A lent room holds the tables of every decode whose block fits it, with no
// allocation; a larger decode allocates its block, and the release frees
// that one and never the room (which the sanitizer would catch).
TEST(DecoderLife, ALentRoomServesTheDecodesItFits) {
  const int64_t before = QkMemOutstanding();
  alignas(std::max_align_t) static uint8_t abRoom[GifDecoderBlockBytes(
      GifDecoderEntriesFor(1 << 8, 300))];
  GIFDECODER dec{};
  GifDecoderLendRoom(&dec, abRoom, sizeof abRoom);
  for (uint32_t count : {300u, 40u, 301u, 3000u, 20u}) {
    const std::vector<uint8_t> pixels =
        ruvtest::MakePixels(count, 1, 8, ruvtest::Pattern::kNoise, count);
    const std::vector<uint8_t> data = SubBlocks(ruvtest::LzwEncode(pixels, 8));
    MemStream stream(data);
    GIFDATA reader{};
    GifDataStart(&reader, stream.handle());
    dec.cMinCodeBits = 8;
    const bool fFits = dec.pTable == nullptr && count <= 300;
    if (fFits) QkMemFailAfter(0);
    ASSERT_EQ(GifDecoderInitialise(&dec, count), QK_OK) << "count " << count;
    QkMemFailAfter(-1);
    const auto *pb = reinterpret_cast<const uint8_t *>(dec.pTable);
    EXPECT_EQ(pb > abRoom && pb < abRoom + sizeof abRoom, count <= 300) << "count " << count;
    GifDecoderKeepOutput(&dec);
    std::vector<uint8_t> got(count);
    GifPullPixels(&dec, &reader, got.data(), got.size());
    ASSERT_EQ(got, pixels) << "count " << count;
    // Each decode starts afresh, so the room serves again after a release.
    if (count == 3000u || count == 300u) GifDecoderRelease(&dec);
  }
  GifDecoderRelease(&dec);
  EXPECT_EQ(QkMemOutstanding(), before);
}

// Random bytes as data, every code size, sub-blocks of random sizes: corrupt
// codes of every kind (above next, clears, ends, full tables, cut data).
TEST(DecoderEquivalence, RandomDataGiveTheReferencePixels) {
  std::mt19937 rng(20240607);
  for (int round = 0; round < 300; ++round) {
    int minCodeSize = 2 + static_cast<int>(rng() % 10);
    size_t cbData = rng() % 3000;
    std::vector<uint8_t> raw(cbData);
    for (auto &b : raw) b = static_cast<uint8_t>(rng());
    // Bias some rounds towards few clear and end codes: low codes only.
    if (round % 3 == 0) {
      for (auto &b : raw) b &= 0x77;
    }
    std::vector<uint8_t> data = SubBlocks(raw, 1 + rng() % 255, rng() % 4 != 0);
    if (rng() % 4 == 0 && !data.empty()) data.resize(rng() % data.size());
    ExpectReference(data, minCodeSize, 8000 + rng() % 20000, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

// Rows of noise (nearly all literals) between rows of runs, so the decoder
// changes how it takes literals from one span to the next, at every code size
// and with the clears of a full table.
TEST(DecoderEquivalence, NoiseBetweenRunsGivesTheReferencePixels) {
  std::mt19937 rng(404);
  for (int minCodeSize = 2; minCodeSize <= 8; ++minCodeSize) {
    const uint32_t width = 97 + rng() % 300;
    std::vector<uint8_t> pixels;
    for (int row = 0; row < 400; ++row) {
      const bool fNoise = (row / 7) % 2 == 0;
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t v = fNoise ? rng() : x / 13;
        pixels.push_back(static_cast<uint8_t>(v & ((1u << minCodeSize) - 1)));
      }
    }
    ruvtest::LzwOptions options;
    options.clearWhenFull = minCodeSize % 2 == 0;
    const std::vector<uint8_t> data = SubBlocks(ruvtest::LzwEncode(pixels, minCodeSize, options));
    ASSERT_EQ(RefDecodePixels(data, minCodeSize, pixels.size()), pixels);
    for (size_t span : {size_t{width}, size_t{width} + 1, size_t{61}}) {
      for (bool kept : {false, true}) {
        ASSERT_EQ(Decode(data, minCodeSize, pixels.size(), span, 0, kept), pixels)
            << "min code size " << minCodeSize << " span " << span << " kept " << kept;
      }
    }
    ASSERT_EQ(DecodeRows(data, minCodeSize, width, 400), pixels);
  }
}

// Images of long strings (runs, gradients, one colour: runs of codes that are
// the next entry) read as rows of many widths, the odd ones padded: strings
// cross row ends in the output and where they are copied from, and a row of
// one pixel ends in every string.
TEST(DecoderEquivalence, LongStringsAcrossRowEndsGiveThePixels) {
  for (const auto pattern :
       {ruvtest::Pattern::kFlat, ruvtest::Pattern::kGradient, ruvtest::Pattern::kStripes}) {
    for (uint32_t width : {1u, 2u, 3u, 15u, 16u, 17u, 33u, 250u, 1027u}) {
      const uint32_t height = std::max(2u, 40000u / width);
      for (int depth : {2, 8}) {
        const std::vector<uint8_t> pixels =
            ruvtest::MakePixels(width, height, depth, pattern, width);
        const std::vector<uint8_t> data = SubBlocks(ruvtest::LzwEncode(pixels, depth));
        for (int32_t chunk : {0, 3}) {
          ASSERT_EQ(DecodeRows(data, depth, width, height, chunk), pixels)
              << "pattern " << static_cast<int>(pattern) << " width " << width << " depth " << depth
              << " chunk " << chunk;
          // Batches of a few rows, the last of them cut short.
          ASSERT_EQ(DecodeBatches(data, depth, pixels.size(), size_t{width} * 3, chunk), pixels)
              << "pattern " << static_cast<int>(pattern) << " width " << width << " depth " << depth
              << " chunk " << chunk << " in batches";
        }
      }
    }
  }
}

// Valid streams with bytes flipped, dropped or repeated.
TEST(DecoderEquivalence, MutatedStreamsGiveTheReferencePixels) {
  std::mt19937 rng(77);
  for (int round = 0; round < 200; ++round) {
    int depth = 1 + static_cast<int>(rng() % 8);
    int minCodeSize = std::max(2, depth);
    auto pattern = static_cast<ruvtest::Pattern>(rng() % 4);
    uint32_t width = 1 + rng() % 200, height = 1 + rng() % 60;
    std::vector<uint8_t> pixels = ruvtest::MakePixels(width, height, depth, pattern, rng());
    ruvtest::LzwOptions options;
    options.leadingClear = rng() % 2;
    options.clearWhenFull = rng() % 2;
    options.clearEvery = rng() % 3 == 0 ? 1 + static_cast<int>(rng() % 300) : 0;
    std::vector<uint8_t> lzw = ruvtest::LzwEncode(pixels, minCodeSize, options);
    ASSERT_EQ(RefDecodePixels(SubBlocks(lzw), minCodeSize, pixels.size()), pixels);
    for (int m = 0, cm = 1 + static_cast<int>(rng() % 4); m < cm && !lzw.empty(); ++m) {
      size_t at = rng() % lzw.size();
      switch (rng() % 3) {
        case 0:
          lzw[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
          break;
        case 1:
          lzw.erase(lzw.begin() + static_cast<ptrdiff_t>(at));
          break;
        default:
          lzw.insert(lzw.begin() + static_cast<ptrdiff_t>(at), lzw[at]);
          break;
      }
    }
    std::vector<uint8_t> data = SubBlocks(lzw, 1 + rng() % 255);
    ExpectReference(data, minCodeSize, pixels.size() + 10, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
