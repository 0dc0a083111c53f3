// Every file of the shared corpus, whole and in small chunks, and mutated
// copies of them: GifRead gives exactly the reference decoder's pixels.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/readimage.h"
#include "support/refdecode.h"
#include "support/testfiles.h"

namespace {

using ruvtest::ReadGif;
using ruvtest::ReadResult;

// The buffer the reference decoder gives for a file the library opened.
std::vector<uint8_t> ReferenceBuffer(const std::vector<uint8_t> &bytes, const ReadResult &r) {
  // r.dataPos is the index of the minimum code size byte. That byte goes to the reference decoder
  // on its own, so the data start one byte behind it and run to the end of the file.
  std::vector<uint8_t> data(bytes.begin() + static_cast<ptrdiff_t>(r.dataPos) + 1, bytes.end());
  std::vector<uint8_t> pixels =
      ruvtest::RefDecodePixels(data, bytes[r.dataPos], static_cast<size_t>(r.width) * r.height);
  return ruvtest::RefImageBuffer(pixels, r.width, r.height, r.bpp, r.interlaced);
}

// Checks one file's bytes; returns whether an image was decoded.
bool CheckFile(const std::vector<uint8_t> &bytes, const std::string &name) {
  ReadResult whole = ReadGif(bytes);
  // A failed open ends the check, but only with one of two codes. Mutated bytes may be refused,
  // never with an unexpected error.
  if (whole.rcOpen != QK_OK) {
    EXPECT_TRUE(whole.rcOpen == RUVERR_NOT_GIF || whole.rcOpen == RUVERR_NO_IMAGE) << name;
    return false;
  }
  EXPECT_EQ(whole.rcClose, QK_OK) << name;
  // The chunked reads must match the whole read in code and buffer even when that read failed, so
  // they are compared before the failure branch returns.
  for (int32_t chunk : {1, 5}) {
    ReadResult chunked = ReadGif(bytes, chunk);
    EXPECT_EQ(chunked.rcRead, whole.rcRead) << name << " chunk " << chunk;
    EXPECT_EQ(chunked.buffer, whole.buffer) << name << " chunk " << chunk;
  }
  if (whole.rcRead != QK_OK) {
    EXPECT_TRUE(whole.rcRead == RUVERR_BAD_CODE_SIZE || whole.rcRead == RUVERR_READ ||
                whole.rcRead == QKERR_OBJECT_TOOLARGE)
        << name << " " << whole.rcRead;
    // 0xA5 is the fill a failed read has to leave in place, which shows that it delivered no pixel
    // before giving up.
    if (whole.rcRead != QKERR_OBJECT_TOOLARGE) {
      EXPECT_EQ(whole.buffer, std::vector<uint8_t>(whole.buffer.size(), 0xA5)) << name;
    }
    return false;
  }
  EXPECT_TRUE(whole.buffer == ReferenceBuffer(bytes, whole)) << name;
  return true;
}

class CorpusRead : public ::testing::Test {
 protected:
  ruvtest::TraceScratch trace_;
};

TEST_F(CorpusRead, EveryFileGivesTheReferencePixels) {
  RUVTEST_NEEDS_CORPUS();
  std::vector<std::string> files = ruvtest::CorpusGifs();
  // Without this floor an empty or incomplete corpus would let the loop pass with nothing checked.
  ASSERT_GT(files.size(), 200u);
  int decoded = 0;
  for (const std::string &file : files) decoded += CheckFile(ruvtest::ReadWholeFile(file), file);
  EXPECT_GT(decoded, 180);
}

// Bytes of the corpus files flipped, dropped, repeated or cut: header and
// data alike.
TEST_F(CorpusRead, MutatedFilesGiveTheReferencePixels) {
  RUVTEST_NEEDS_CORPUS();
  // The fixed seed repeats the same mutations on each run over the same files, so a failure can be
  // reproduced.
  std::mt19937 rng(4711);
  std::vector<std::string> files = ruvtest::CorpusGifs();
  for (const std::string &file : files) {
    const std::vector<uint8_t> original = ruvtest::ReadWholeFile(file);
    if (original.size() > 60000 || original.size() < 16) continue;
    for (int round = 0; round < 3; ++round) {
      std::vector<uint8_t> bytes = original;
      for (int m = 0, cm = 1 + static_cast<int>(rng() % 6); m < cm; ++m) {
        // The position runs from 6 to size - 1, so the six signature bytes stay intact.
        size_t at = 6 + rng() % (bytes.size() - 6);
        switch (rng() % 4) {
          case 0:
            bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
          case 1:
            bytes[at] = static_cast<uint8_t>(rng());
            break;
          case 2:
            bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(at));
            break;
          default:
            bytes.resize(at);
            break;
        }
        // A cut can leave just 6 bytes, and the next modulus would then be zero.
        if (bytes.size() < 8) break;
      }
      CheckFile(bytes, file + " mutation " + std::to_string(round));
      if (HasFailure()) return;
    }
  }
}

}  // namespace
