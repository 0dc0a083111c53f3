// The LZW decoder fed its bytes in pieces of every size: a code, a clear and
// its first code may be split anywhere between two feeds, and the pixels stay
// the reference decoder's; the decoder says when a decode was cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "handler/lzwdecode.h"
#include "support/gifbuilder.h"
#include "support/refdecode.h"

namespace {

// Decodes count pixels of raw (the data without sub-block framing), fed
// pieces of `piece` bytes (0: random sizes), asking for spans of random size,
// the output kept or not. *pfShort gets the decoder's word on the decode.
std::vector<uint8_t> DecodeFed(const std::vector<uint8_t> &raw, int minCodeSize, size_t count,
                               size_t piece, std::mt19937 &rng, bool *pfShort, bool kept = false) {
  GIFDECODER dec{};
  dec.cMinCodeBits = minCodeSize;
  EXPECT_EQ(GifDecoderInitialise(&dec, count), QK_OK);
  if (kept) GifDecoderKeepOutput(&dec);
  std::vector<uint8_t> pixels(count, 0xEE);
  size_t fed = 0, x = 0;
  while (x < count) {
    const size_t span = std::min<size_t>(count - x, 1 + rng() % 300);
    size_t done = GifDecoderPixels(&dec, pixels.data() + x, span);
    while (done < span) {
      if (fed < raw.size()) {
        const size_t cb = std::min(raw.size() - fed, piece != 0 ? piece : 1 + rng() % 40);
        GifDecoderFeed(&dec, raw.data() + fed, cb);
        fed += cb;
      } else {
        GifDecoderEndData(&dec);
      }
      done += GifDecoderPixels(&dec, pixels.data() + x + done, span - done);
    }
    x += span;
  }
  *pfShort = dec.fShort != 0;
  GifDecoderRelease(&dec);
  return pixels;
}

TEST(DecoderFeed, EveryPieceSizeGivesTheReferencePixels) {
  std::mt19937 rng(4711);
  for (int round = 0; round < 200; ++round) {
    const int minCodeSize = 2 + static_cast<int>(rng() % 10);
    std::vector<uint8_t> raw(rng() % 2000);
    for (auto &b : raw) b = static_cast<uint8_t>(rng() & (round % 2 == 0 ? 0x77 : 0xFF));
    const size_t count = 4000 + rng() % 8000;
    const std::vector<uint8_t> want =
        ruvtest::RefDecodePixels(ruvtest::SubBlocks(raw), minCodeSize, count);
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{0}}) {
      for (bool kept : {false, true}) {
        bool fShort = false;
        ASSERT_EQ(DecodeFed(raw, minCodeSize, count, piece, rng, &fShort, kept), want)
            << "round " << round << " piece " << piece << " kept " << kept;
      }
    }
  }
}

TEST(DecoderFeed, AWholeDecodeIsNotShortAndACutOneIs) {
  std::mt19937 rng(5);
  const std::vector<uint8_t> pixels = ruvtest::MakePixels(40, 30, 8, ruvtest::Pattern::kGradient);
  const std::vector<uint8_t> lzw = ruvtest::LzwEncode(pixels, 8);
  bool fShort = true;
  EXPECT_EQ(DecodeFed(lzw, 8, pixels.size(), 1, rng, &fShort), pixels);
  EXPECT_FALSE(fShort);
  const std::vector<uint8_t> cut(lzw.begin(), lzw.begin() + static_cast<ptrdiff_t>(lzw.size() / 2));
  DecodeFed(cut, 8, pixels.size(), 0, rng, &fShort);
  EXPECT_TRUE(fShort);
}

}  // namespace
