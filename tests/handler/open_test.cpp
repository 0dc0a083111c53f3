// Opening a handler: the read, write and reserved paths on a host's stream and
// on a file descriptor, the header of the record, every failure of the open
// with its result, the pointer left behind and the trace written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "handler/gifhandler.h"
#include "platform/qkmem.h"
#include "ruvgif.h"
#include "support/gifbuilder.h"
#include "support/memstream.h"
#include "support/readimage.h"
#include "trace/trace.h"

namespace {

using ruvtest::GifBuilder;
using ruvtest::MemStream;

// A sentinel that is compared and never dereferenced. It lets a test tell a pointer that the open
// left alone from one it set to null, and the failures below differ in exactly that.
RUVHANDLER *const kUntouched = reinterpret_cast<RUVHANDLER *>(0x10);

// A 2x2 image on a 9x9 screen.
std::vector<uint8_t> SmallGif() {
  GifBuilder g;
  // The packed byte 0x81 announces a table (0x80) and holds size code 1, which gives 2 << 1 = 4
  // entries. The descriptor then gives the image its own place and a size of 2 by 3, so it can't
  // be mistaken for the 9 by 9 screen; six pixels are encoded for it.
  g.Signature("GIF87a").Screen(9, 9, 0x81).Table(ruvtest::TestColors(4));
  g.Descriptor(1, 1, 2, 3, 0).ImageData(2, ruvtest::LzwEncode({1, 2, 3, 0, 1, 2}, 2));
  return g.Trailer().bytes();
}

// The destructor's body runs before the members are destroyed, so the descriptors are closed while
// the scratch directory object still exists. Tests pass descriptors to GifOpen but leave closing
// them to the fixture.
class OpenTest : public ::testing::Test {
 protected:
  // A missing file counts as text not found. A test that must show that nothing at all was written
  // asks TraceExists instead.
  bool TraceHas(const std::string &text) const {
    if (!std::filesystem::exists(trace_.TraceFile())) return false;
    return ruvtest::ReadText(trace_.TraceFile()).find(text) != std::string::npos;
  }
  bool TraceExists() const { return std::filesystem::exists(trace_.TraceFile()); }

  // A file holding bytes, opened read-only (closed by the fixture).
  int OpenFile(const std::vector<uint8_t> &bytes) {
    // The name comes from the number of descriptors opened so far, 0.gif, then 1.gif, so several
    // files can be open in one test without overwriting each other.
    std::string name = std::to_string(fds_.size());
    name += ".gif";
    std::string path = files_.file(name);
    ruvtest::WriteWholeFile(path, bytes);
    // The descriptor allows both directions because GifOpenForWritingBuildsAWriteStream opens
    // handlers for writing on it.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    fds_.push_back(fd);
    return fd;
  }
  ~OpenTest() override {
    for (int fd : fds_) close(fd);
  }

  ruvtest::TraceScratch trace_;
  ruvtest::ScratchDir files_;
  std::vector<int> fds_;
};

// Checks the part of the record that is the same after every successful open, whatever the mode or
// the file; only flOpen varies. The sizes, depth and image type are left to the callers, as they
// depend on whether a file was parsed.
void ExpectConstantHeader(const RUVHANDLER *pHandler, uint32_t flOpen) {
  EXPECT_STREQ(pHandler->szName, "RUV GIF");
  EXPECT_STREQ(pHandler->szExtension, "GIF");
  // The initializer fills the array with zeros behind the 27 characters. Comparing all 64 bytes
  // therefore also demands a zeroed tail in the record, which a string comparison would not
  // notice.
  char description[64] = "Graphics Interchange Format";
  EXPECT_EQ(std::memcmp(pHandler->szDescription, description, sizeof description), 0);
  EXPECT_EQ(pHandler->ulHandlerType, 200u);
  EXPECT_EQ(pHandler->flOpen, flOpen);
  EXPECT_EQ(pHandler->ulPlanes, 1u);
  EXPECT_EQ(pHandler->ulCompression, 8u);
  EXPECT_EQ(pHandler->ulXResolution, 0u);
  EXPECT_EQ(pHandler->ulTargetWidth, 0u);
  EXPECT_EQ(pHandler->progress.pHandler, pHandler);
  EXPECT_EQ(pHandler->pfnClose, &GifClose);
  EXPECT_EQ(pHandler->pfnRead, &GifRead);
  EXPECT_EQ(pHandler->pfnWrite, &GifWrite);
  EXPECT_EQ(pHandler->pfnQueryAttr, &GifQueryAttr);
  EXPECT_EQ(pHandler->pfnSetAttr, &GifSetAttr);
  EXPECT_EQ(pHandler->pfnReserved, nullptr);
}

// Each of these modes makes the open parse the stream, and the mode comes back in the record
// unchanged.
TEST_F(OpenTest, AReadOpenTakesTheImageNotTheScreen) {
  for (uint32_t flOpen : {RUVOPEN_READ, RUVOPEN_READ | RUVOPEN_WRITE, 7u}) {
    MemStream stream(SmallGif());
    RUVHANDLER *pHandler = nullptr;
    ASSERT_EQ(RuvOpenXio(stream.handle(), &pHandler, flOpen), QK_OK);
    ExpectConstantHeader(pHandler, flOpen);
    EXPECT_EQ(pHandler->ulWidth, 2u);
    EXPECT_EQ(pHandler->ulHeight, 3u);
    // Four colours need 2 bits, which is stored as 4 bits per pixel. The depth cases of the parse
    // test show the other steps: 1 stays 1, 3 gives 4 and 5 gives 8.
    EXPECT_EQ(pHandler->ulBpp, 4u);
    EXPECT_EQ(pHandler->ulImageType, 4u);
    EXPECT_EQ(pHandler->fImageComplete, 1u);
    EXPECT_EQ(pHandler->hFile, 0);
    auto *pGif = reinterpret_cast<GIFHANDLER *>(pHandler);
    EXPECT_EQ(pGif->hXio, stream.handle());
    EXPECT_EQ(pGif->framing.data.hXio, stream.handle());
    // The stream belongs to the host, so GifClose must release the record without destroying the
    // stream, as the last check of the loop confirms.
    EXPECT_EQ(pGif->fOwnStream, 0u);
    EXPECT_EQ(pGif->lTransparent, -1);
    EXPECT_EQ(GifClose(pHandler), QK_OK);
    EXPECT_FALSE(stream.destroyed());
  }
}

TEST_F(OpenTest, WriteAndReservedOpensReadNothing) {
  for (uint32_t flOpen : {RUVOPEN_WRITE, RUVOPEN_RESERVED, RUVOPEN_WRITE | RUVOPEN_RESERVED}) {
    // The stream is empty, and a read open on an empty stream fails with RUVERR_NOT_GIF. Success
    // here, together with the count of zero reads, shows that these modes skip the parse.
    MemStream stream({}, true);
    RUVHANDLER *pHandler = nullptr;
    ASSERT_EQ(RuvOpenXio(stream.handle(), &pHandler, flOpen), QK_OK);
    ExpectConstantHeader(pHandler, flOpen);
    EXPECT_EQ(pHandler->ulWidth, 0u);
    EXPECT_EQ(pHandler->ulHeight, 0u);
    EXPECT_EQ(pHandler->ulBpp, 0u);
    EXPECT_EQ(pHandler->ulImageType, 0u);
    EXPECT_EQ(pHandler->fImageComplete, 0u);
    auto *pGif = reinterpret_cast<GIFHANDLER *>(pHandler);
    EXPECT_EQ(pGif->lTransparent, -1);
    EXPECT_EQ(pGif->fInterlaced, 0u);
    // The encoder is given the stream only when the write bit is set; a purely reserved open
    // leaves it null. The reading side stays unconnected in all three modes.
    EXPECT_EQ(pGif->encoder.hXio, (flOpen & RUVOPEN_WRITE) != 0 ? stream.handle() : nullptr);
    EXPECT_EQ(pGif->framing.data.hXio, nullptr);
    EXPECT_EQ(stream.reads(), 0);
    GifClose(pHandler);
  }
}

// One open that must fail: the stream's content, the mode and the expected result. The name
// becomes part of the test's name, so it must be unique and limited to letters, digits and
// underscores.
struct StreamFailure {
  const char *name;
  std::vector<uint8_t> bytes;
  uint32_t flOpen;
  QKRC rc;
};

class OpenStreamFailures : public OpenTest, public ::testing::WithParamInterface<StreamFailure> {};

// RuvOpenXio stores null, writes no trace line and leaves the host's stream
// open where reading stopped.
TEST_P(OpenStreamFailures, StoreNullAndTraceNothing) {
  const StreamFailure &c = GetParam();
  // The result must not depend on how the stream portions out its bytes, so each case runs under
  // two chunk settings.
  for (int32_t chunk : {0, 1}) {
    MemStream stream(c.bytes);
    stream.SetReadChunk(chunk);
    RUVHANDLER *pHandler = kUntouched;
    // Taken after the stream is set up, so that the comparison at the end covers only the open and
    // the trace.
    int64_t before = QkMemOutstanding();
    EXPECT_EQ(RuvOpenXio(stream.handle(), &pHandler, c.flOpen), c.rc);
    EXPECT_EQ(pHandler, nullptr);
    EXPECT_FALSE(stream.destroyed());
    EXPECT_EQ(stream.closes(), 0);
    EXPECT_FALSE(TraceExists());
    // The trace preparation stays (a use of the default instance); the record is gone.
    EXPECT_NE(TrcIsInitialized(), 0);
    // Gives back the use of the trace that the open took. This has to come before the count is
    // compared, so that only a block left behind by the open itself would show.
    TrcTerminate(nullptr);
    EXPECT_EQ(QkMemOutstanding(), before);
  }
}

// The last two cases fix the order of the checks: an unacceptable mode is reported even where the
// bytes would fail as well. The empty stream gives RUVERR_NOT_GIF with a read mode but
// RUVERR_BAD_MODE with mode 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenStreamFailures,
    ::testing::Values(
        StreamFailure{"four_signature_bytes", {'G', 'I', 'F', '8'}, RUVOPEN_READ, RUVERR_NOT_GIF},
        StreamFailure{"empty_stream", {}, RUVOPEN_READ, RUVERR_NOT_GIF},
        StreamFailure{"other_version",
                      {'G', 'I', 'F', '8', '8', 'a', 0, 0, 0, 0, 0, 0, 0, 0x3B},
                      RUVOPEN_READ,
                      RUVERR_NOT_GIF},
        StreamFailure{"lower_case",
                      {'g', 'i', 'f', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0x3B},
                      RUVOPEN_READ,
                      RUVERR_NOT_GIF},
        StreamFailure{"trailer_first",
                      {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B},
                      RUVOPEN_READ,
                      RUVERR_NO_IMAGE},
        StreamFailure{"no_mode", {'G', 'I', 'F', '8', '9', 'a'}, 0, RUVERR_BAD_MODE},
        StreamFailure{"unknown_mode_bit", {}, 8, RUVERR_BAD_MODE}),
    [](const auto &tc) { return std::string(tc.param.name); });

// The missing pointer is noticed before anything else happens: the stream is not read and the
// trace is not set up. This holds for a host's stream as well as for GifOpen without a handle.
TEST_F(OpenTest, ANullHandlerPointerIsRefused) {
  MemStream stream(SmallGif());
  EXPECT_EQ(RuvOpenXio(stream.handle(), nullptr, RUVOPEN_READ), QKERR_ILLEGAL_PARAMETER);
  EXPECT_EQ(GifOpen(-1, nullptr, RUVOPEN_WRITE, 0), QKERR_ILLEGAL_PARAMETER);
  EXPECT_EQ(stream.reads(), 0);
  EXPECT_EQ(TrcIsInitialized(), 0);
}

TEST_F(OpenTest, GifOpenReadsAFileDescriptorAndLeavesItOpen) {
  int fd = OpenFile(SmallGif());
  RUVHANDLER *pHandler = nullptr;
  ASSERT_EQ(GifOpen(fd, &pHandler, RUVOPEN_READ | RUVOPEN_WRITE, 99), QK_OK);
  ExpectConstantHeader(pHandler, RUVOPEN_READ | RUVOPEN_WRITE);
  EXPECT_EQ(pHandler->hFile, fd);
  EXPECT_EQ(pHandler->ulWidth, 2u);
  auto *pGif = reinterpret_cast<GIFHANDLER *>(pHandler);
  // Here GifOpen built the stream itself, so the record owns it. Ownership stops at the stream:
  // the descriptor remains the caller's and must survive GifClose.
  EXPECT_EQ(pGif->fOwnStream, 1u);
  ASSERT_NE(pGif->hXio, nullptr);
  EXPECT_NE(pGif->hXio->flMode & XIO_READ, 0u);
  EXPECT_EQ(GifClose(pHandler), QK_OK);
  // F_GETFD returns -1 for a closed descriptor, so any other value shows it is still open.
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
}

TEST_F(OpenTest, GifOpenForWritingBuildsAWriteStream) {
  int fd = OpenFile({});
  // Both passes use the same descriptor, so the second also depends on the first GifClose having
  // left it open.
  for (uint32_t flOpen : {RUVOPEN_WRITE, RUVOPEN_RESERVED}) {
    RUVHANDLER *pHandler = nullptr;
    ASSERT_EQ(RuvOpen(fd, &pHandler, flOpen, 0), QK_OK);
    auto *pGif = reinterpret_cast<GIFHANDLER *>(pHandler);
    ASSERT_NE(pGif->hXio, nullptr);
    EXPECT_NE(pGif->hXio->flMode & XIO_WRITE, 0u);
    EXPECT_EQ(pGif->fOwnStream, 1u);
    GifClose(pHandler);
  }
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
}

// With a real descriptor, mode 0 is turned down before the pointer is stored, the trace is set up
// or a byte is read; the file offset is still 0. Without a handle, or on a host's stream, the same
// mode does store null.
TEST_F(OpenTest, NoModeWithARealHandleIsRefusedAtOnce) {
  int fd = OpenFile(SmallGif());
  RUVHANDLER *pHandler = kUntouched;
  EXPECT_EQ(GifOpen(fd, &pHandler, 0, 0), RUVERR_BAD_MODE);
  EXPECT_EQ(pHandler, kUntouched);
  EXPECT_EQ(TrcIsInitialized(), 0);
  EXPECT_FALSE(TraceExists());
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
}

// A failing case must supply a line, because the failure branch passes it to TraceHas, which needs
// a real string. Null is only for cases that succeed.
struct NoHandleCase {
  uint32_t flOpen;
  QKRC rc;
  const char *line;  // in the trace; null: no line
};

// hFile -1: no stream; the open runs on a null stream.
TEST_F(OpenTest, NoHandleOpensOnANullStream) {
  // The trace shows a result in hexadecimal and then in decimal: 0x1009 is 4105 and 0x1008 is
  // 4104. Reading from a null stream ends like reading an empty one, as not a GIF.
  const NoHandleCase cases[] = {
      {0, RUVERR_BAD_MODE, "rc=(0x1009,4105,QKERR...UNKNOWN...)"},
      {RUVOPEN_READ, RUVERR_NOT_GIF, "rc=(0x1008,4104,QKERR...UNKNOWN...)"},
      {RUVOPEN_WRITE, QK_OK, nullptr},
      {RUVOPEN_RESERVED, QK_OK, nullptr},
  };
  for (const NoHandleCase &c : cases) {
    RUVHANDLER *pHandler = kUntouched;
    EXPECT_EQ(GifOpen(-1, &pHandler, c.flOpen, 0), c.rc) << c.flOpen;
    if (c.rc == QK_OK) {
      ASSERT_NE(pHandler, nullptr);
      auto *pGif = reinterpret_cast<GIFHANDLER *>(pHandler);
      EXPECT_EQ(pGif->hXio, nullptr);
      EXPECT_EQ(pGif->fOwnStream, 0u);
      EXPECT_EQ(pHandler->hFile, -1);
      GifClose(pHandler);
    } else {
      EXPECT_EQ(pHandler, nullptr);
      EXPECT_TRUE(TraceHas(std::string("ruvgif.c")));
      // The loop does not remove the trace file between cases, so it is the result code in the
      // line that ties the entry to this case.
      EXPECT_TRUE(TraceHas(c.line)) << c.line;
      TrcTerminate(nullptr);
    }
  }
}

// Failures of GifOpen are reported with the error idiom; the same failures
// with the trace switched off give the same results and write nothing.
TEST_F(OpenTest, FailuresOfGifOpenWithAndWithoutATrace) {
  // Five bytes are one short of a signature. The second file is complete in form, with 6 bytes of
  // signature, 7 of screen and a trailer, but holds no image.
  std::vector<uint8_t> notGif = {'G', 'I', 'F', '8', '9'};
  std::vector<uint8_t> noImage = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0x3B};
  for (bool traced : {true, false}) {
    // The first pass ends with the trace taken down completely, so the opens of the second pass
    // set it up afresh with this variable in place.
    if (!traced) setenv("QKTRACE", "11", 1);
    int fdNotGif = OpenFile(notGif);
    int fdNoImage = OpenFile(noImage);
    RUVHANDLER *pHandler = kUntouched;
    EXPECT_EQ(GifOpen(fdNotGif, &pHandler, RUVOPEN_READ, 0), RUVERR_NOT_GIF);
    EXPECT_EQ(pHandler, nullptr);
    pHandler = kUntouched;
    EXPECT_EQ(GifOpen(fdNoImage, &pHandler, RUVOPEN_READ, 0), RUVERR_NO_IMAGE);
    EXPECT_EQ(pHandler, nullptr);
    // The text must be present exactly when tracing is on. 0x1008 is 4104 and 0x100f is 4111, so
    // each failure is recognised by its own code.
    EXPECT_EQ(TraceHas("rc=(0x1008,4104,"), traced);
    EXPECT_EQ(TraceHas("rc=(0x100f,4111,"), traced);
    // The descriptors stay open and usable.
    EXPECT_NE(fcntl(fdNotGif, F_GETFD), -1);
    EXPECT_EQ(lseek(fdNoImage, 0, SEEK_SET), 0);
    TrcSetLevel(nullptr, TRCL_FATAL);
    while (TrcIsInitialized() != 0) TrcTerminate(nullptr);
    // The environment belongs to the whole process; left set, the variable would carry over into
    // later tests.
    unsetenv("QKTRACE");
    // The trace removes an old file only at the first set-up of the process.
    std::filesystem::remove(trace_.TraceFile());
  }
}

// Allocation failures in each step of GifOpen. A read takes one block: the
// record with the stream and its file layer's name and buffer. Nothing the
// open acquired survives.
TEST_F(OpenTest, AllocationFailuresOfTheOpenLeakNothing) {
  int fd = OpenFile(SmallGif());
  TrcInitExtended("ruvgif", nullptr, 0, "ruvgif.trc");  // holds the trace: no allocation in it
  bool opened = false;
  int failures = 0;
  // n is the number of allocations that succeed before one fails. With a single block, n = 0 fails
  // and n = 1 opens, which is why exactly one failure is expected below. The bound of 20 ends the
  // loop should the open never succeed.
  for (int32_t n = 0; !opened && n < 20; ++n) {
    int64_t before = QkMemOutstanding();
    RUVHANDLER *pHandler = kUntouched;
    QkMemFailAfter(n);
    QKRC rc = GifOpen(fd, &pHandler, RUVOPEN_READ, 0);
    // Switched off straight after the call, so that GifClose and the checks run with normal
    // allocation.
    QkMemFailAfter(-1);
    if (rc == QK_OK) {
      opened = true;
      EXPECT_EQ(GifClose(pHandler), QK_OK);
    } else {
      // The block fails as the stream's creation would: the host's pointer
      // stays as it was.
      ++failures;
      EXPECT_EQ(rc, QKERR_OUT_OF_MEMORY);
      EXPECT_EQ(pHandler, kUntouched);
    }
    EXPECT_EQ(QkMemOutstanding(), before) << "failing " << n;
    // Puts the offset back to the start for the next pass and shows at the same time that the
    // descriptor is still usable.
    EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
  }
  EXPECT_TRUE(opened);
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(TraceHas("rc=(0x2c,44,"));
  // The record's allocation on a stream of the host.
  MemStream stream(SmallGif());
  RUVHANDLER *pHandler = kUntouched;
  QkMemFailAfter(0);
  // Here the result differs from GifOpen's: RUVERR_NO_MEMORY instead of QKERR_OUT_OF_MEMORY, and
  // null is stored instead of the pointer being left alone. The record is allocated before the
  // first read, so the host's stream has not moved.
  EXPECT_EQ(RuvOpenXio(stream.handle(), &pHandler, RUVOPEN_READ), RUVERR_NO_MEMORY);
  QkMemFailAfter(-1);
  EXPECT_EQ(pHandler, nullptr);
  EXPECT_EQ(stream.reads(), 0);
}

}  // namespace
