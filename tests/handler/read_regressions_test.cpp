// Every input that once made the read fuzz target fail is decoded again: the
// open, the read and the close give results the read path can give, and a
// decoded image equals the reference decoder's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/readimage.h"
#include "support/refdecode.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

TEST(ReadRegressions, EveryFileOfTheFuzzRegressionsDecodes) {
  ruvtest::TraceScratch trace;
  const fs::path dir = fs::path(RUVGIF_SOURCE_DIR) / "fuzz" / "regressions" / "read_fuzz";
  ASSERT_TRUE(fs::is_directory(dir));
  for (const auto &entry : fs::directory_iterator(dir)) {
    if (entry.path().filename() == "README.md") continue;
    const std::string name = entry.path().string();
    const std::vector<uint8_t> bytes = ruvtest::ReadWholeFile(name);
    for (int32_t chunk : {0, 1, 3}) {
      ruvtest::ReadResult r = ruvtest::ReadGif(bytes, chunk);
      if (r.rcOpen != QK_OK) {
        EXPECT_TRUE(r.rcOpen == RUVERR_NOT_GIF || r.rcOpen == RUVERR_NO_IMAGE) << name;
        continue;
      }
      EXPECT_EQ(r.rcClose, QK_OK) << name;
      EXPECT_TRUE(r.rcRead == QK_OK || r.rcRead == RUVERR_READ ||
                  r.rcRead == RUVERR_BAD_CODE_SIZE || r.rcRead == QKERR_OBJECT_TOOLARGE)
          << name;
      if (r.rcRead != QK_OK) continue;
      std::vector<uint8_t> data(bytes.begin() + r.dataPos + 1, bytes.end());
      std::vector<uint8_t> pixels =
          ruvtest::RefDecodePixels(data, bytes[r.dataPos], static_cast<size_t>(r.width) * r.height);
      EXPECT_TRUE(r.buffer ==
                  ruvtest::RefImageBuffer(pixels, r.width, r.height, r.bpp, r.interlaced))
          << name << " chunk " << chunk;
    }
  }
}

}  // namespace
