// GifClose: what it releases, what it reports, the host's stream it leaves
// alone and the trace use it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "handler/gifhandler.h"
#include "platform/qkmem.h"
#include "ruvgif.h"
#include "support/gifbuilder.h"
#include "support/memstream.h"
#include "support/readimage.h"
#include "trace/trace.h"
#include "xio/xiobase.h"

namespace {

using ruvtest::MemStream;

std::vector<uint8_t> SmallGif() {
  ruvtest::TestImage image;
  image.width = 5;
  image.height = 3;
  image.depth = 3;
  image.pixels = ruvtest::MakePixels(5, 3, 3, ruvtest::Pattern::kNoise);
  return ruvtest::MakeGif(image);
}

class CloseTest : public ::testing::Test {
 protected:
  // As a fixture member this outlives every stream and handler that a test body declares.
  ruvtest::TraceScratch trace_;
};

TEST_F(CloseTest, AReadHandlerReleasesEverything) {
  for (bool read : {false, true}) {
    // The count is compared again while the stream still exists, so only what the open and the
    // read allocate can make a difference. The two passes cover a handler with and without a
    // decoder table.
    int64_t before = QkMemOutstanding();
    MemStream stream(SmallGif());
    RUVHANDLER *pHandler = nullptr;
    ASSERT_EQ(RuvOpenXio(stream.handle(), &pHandler, RUVOPEN_READ), QK_OK);
    auto *pGif = reinterpret_cast<GIFHANDLER *>(pHandler);
    if (read) {
      // Eight bytes a row hold 5 pixels at up to 8 bits with rows padded to 32 bits: (5 * 8 + 31)
      // / 32 * 4 = 8.
      std::vector<uint8_t> buffer(8 * 3);
      ASSERT_EQ(GifRead(pHandler, buffer.data()), QK_OK);
      EXPECT_NE(pGif->decoder.pTable, nullptr);
    } else {
      EXPECT_EQ(pGif->decoder.pTable, nullptr);
    }
    EXPECT_EQ(pHandler->pfnClose(pHandler), QK_OK);
    EXPECT_EQ(QkMemOutstanding(), before);
    // The host's stream is still open, and usable.
    EXPECT_FALSE(stream.destroyed());
    EXPECT_EQ(stream.closes(), 0);
    // The first pass leaves the position wherever the open stopped and the second wherever the
    // read did, so the signature can be compared only after going back to the start.
    EXPECT_EQ(XioSeek(stream.handle(), 0, 0), QK_OK);
    uint8_t ab[6];
    int32_t cb = 0;
    EXPECT_EQ(XioRead(stream.handle(), ab, 6, &cb), QK_OK);
    EXPECT_EQ(std::memcmp(ab, "GIF89a", 6), 0);
  }
}

TEST_F(CloseTest, AStreamOfGifOpenIsClosedAndTheDescriptorStays) {
  ruvtest::ScratchDir dir;
  ruvtest::WriteWholeFile(dir.file("a.gif"), SmallGif());
  int fd = open(dir.file("a.gif").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int64_t before = QkMemOutstanding();
  RUVHANDLER *pHandler = nullptr;
  // GifOpen makes its own stream over the descriptor. The count was taken before it, so that
  // stream must be gone too for the counts to match.
  ASSERT_EQ(GifOpen(fd, &pHandler, RUVOPEN_READ, 0), QK_OK);
  std::vector<uint8_t> buffer(8 * 3);
  ASSERT_EQ(GifRead(pHandler, buffer.data()), QK_OK);
  EXPECT_EQ(GifClose(pHandler), QK_OK);
  EXPECT_EQ(QkMemOutstanding(), before);
  // Both calls fail on a descriptor that is already closed, which is how a close that went too far
  // would show.
  EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
  EXPECT_EQ(close(fd), 0);
}

// One way to open and use a handler; rc is what GifClose must answer. The cancel field matters
// only when write is set.
struct ModeCase {
  const char *name;
  uint32_t flOpen;
  bool write;  // a GifWrite before the close
  bool cancel;
  QKRC rc;
};

uint32_t Cancel(RUVPROGRESS *) { return 1; }

// CloseTest already brings in testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CloseModes : public CloseTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CloseModes, ReportsWhatWasWritten) {
  const ModeCase &c = GetParam();
  MemStream stream({}, true);
  RUVHANDLER *pHandler = nullptr;
  ASSERT_EQ(RuvOpenXio(stream.handle(), &pHandler, c.flOpen), QK_OK);
  if (c.write) {
    uint32_t values[][2] = {{RUVATTR_WIDTH, 4},
                            {RUVATTR_HEIGHT, 2},
                            {RUVATTR_BPP, 8},
                            {RUVATTR_IMAGE_TYPE, RUVTYPE_PALETTE}};
    for (auto &[attr, value] : values) {
      ASSERT_EQ(GifSetAttr(pHandler, attr, 4, &value), QK_OK) << attr;
    }
    if (c.cancel) pHandler->progress.pfnProgress = Cancel;
    // Four pixels of 8 bits fill a 4-byte row without padding, so two rows take 8 bytes.
    std::vector<uint8_t> pixels(8, 3);
    EXPECT_EQ(GifWrite(pHandler, pixels.data()), c.cancel ? RUVERR_CANCELED : QK_OK);
  }
  size_t written = stream.bytes().size();
  EXPECT_EQ(GifClose(pHandler), c.rc);
  EXPECT_EQ(stream.bytes().size(), written);  // the close writes nothing
  if (c.write && !c.cancel) {
    // The size is unsigned, so written - 2 would wrap on a shorter stream. The two bytes are the
    // empty sub-block that ends the image data and the GIF trailer.
    ASSERT_GE(written, 2u);
    EXPECT_EQ(stream.bytes()[written - 2], 0x00);
    EXPECT_EQ(stream.bytes()[written - 1], 0x3B);
  }
  if (!c.write) {
    EXPECT_EQ(written, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseModes,
    ::testing::Values(
        ModeCase{"write_right_after_open", RUVOPEN_WRITE, false, false, RUVERR_NOTHING_WRITTEN},
        ModeCase{"write_cancelled", RUVOPEN_WRITE, true, true, RUVERR_NOTHING_WRITTEN},
        ModeCase{"write_complete", RUVOPEN_WRITE, true, false, QK_OK},
        ModeCase{"reserved", RUVOPEN_RESERVED, false, false, QK_OK},
        ModeCase{"write_and_reserved", RUVOPEN_WRITE | RUVOPEN_RESERVED, false, false,
                 RUVERR_NOTHING_WRITTEN}),
    [](const auto &tc) { return std::string(tc.param.name); });

TEST_F(CloseTest, AReadAndWriteHandlerIsAReadHandler) {
  MemStream stream(SmallGif());
  RUVHANDLER *pHandler = nullptr;
  // A write handler closed at this point would answer RUVERR_NOTHING_WRITTEN, so QK_OK shows that
  // the read flag wins.
  ASSERT_EQ(RuvOpenXio(stream.handle(), &pHandler, RUVOPEN_READ | RUVOPEN_WRITE), QK_OK);
  EXPECT_EQ(GifClose(pHandler), QK_OK);
}

TEST_F(CloseTest, ANullHandlerStillEndsItsTraceUse) {
  // No open has taken a trace use here, so the test takes the single one that the failing close
  // must end.
  TrcInitExtended("ruvgif", nullptr, 0, "ruvgif.trc");
  ASSERT_NE(TrcIsInitialized(), 0);
  EXPECT_EQ(GifClose(nullptr), RUVERR_BAD_HANDLER);
  EXPECT_EQ(TrcIsInitialized(), 0);
}

TEST_F(CloseTest, AForeignRecordIsNotReleased) {
  // Uses of the trace for the failing closes, so that the trace keeps its
  // memory while the test counts.
  for (int i = 0; i < 3; ++i) TrcInitExtended("ruvgif", nullptr, 0, "ruvgif.trc");
  MemStream stream(SmallGif());
  RUVHANDLER *pHandler = nullptr;
  ASSERT_EQ(RuvOpenXio(stream.handle(), &pHandler, RUVOPEN_READ), QK_OK);
  int64_t before = QkMemOutstanding();
  // Nine bytes include the terminator. The name still begins with the right text, so a check of
  // the prefix alone would let it pass.
  std::memcpy(pHandler->szName, "RUV GIFX", 9);
  EXPECT_EQ(GifClose(pHandler), RUVERR_BAD_HANDLER);
  EXPECT_EQ(QkMemOutstanding(), before);
  std::memcpy(pHandler->szName, "RUV TIF", 8);
  EXPECT_EQ(GifClose(pHandler), RUVERR_BAD_HANDLER);
  std::memcpy(pHandler->szName, "RUV GIF", 8);
  EXPECT_EQ(GifClose(pHandler), QK_OK);
  // Three uses plus the one of the open make four, and three closes end three of them, so the
  // trace keeps its memory. The one block released is the handler's: without a read there is no
  // decoder table.
  EXPECT_EQ(QkMemOutstanding(), before - 1);
}

// Handlers open at the same time share the trace: it ends with the last close.
TEST_F(CloseTest, TheLastCloseEndsTheTrace) {
  MemStream first(SmallGif()), second(SmallGif());
  RUVHANDLER *pFirst = nullptr, *pSecond = nullptr;
  ASSERT_EQ(RuvOpenXio(first.handle(), &pFirst, RUVOPEN_READ), QK_OK);
  ASSERT_EQ(RuvOpenXio(second.handle(), &pSecond, RUVOPEN_READ), QK_OK);
  EXPECT_EQ(GifClose(pFirst), QK_OK);
  EXPECT_NE(TrcIsInitialized(), 0);
  EXPECT_EQ(GifClose(pSecond), QK_OK);
  EXPECT_EQ(TrcIsInitialized(), 0);
}

}  // namespace
