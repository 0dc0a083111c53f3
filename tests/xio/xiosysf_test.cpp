// The system-file layer: its 4096-byte read buffer and logical position,
// write-through, close with and without ownership and deletion, opening by
// name, detaching and resynchronising the descriptor, offsets past 2^31 and
// writes that signals interrupt.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <ostream>
#include <thread>

#include "platform/qkmem.h"
#include "support/gifbuilder.h"
#include "support/memstream.h"
#include "support/readimage.h"
#include "xio/xiosysf.h"
#include "xio/xiotest.h"

namespace {

using xiotest::Stream;
using xiotest::TraceCapture;

constexpr int32_t kFileSize = 10000;

uint8_t ByteAt(int64_t i) { return static_cast<uint8_t>(i % 251); }

std::vector<uint8_t> Pattern() {
  std::vector<uint8_t> v(kFileSize);
  for (int32_t i = 0; i < kFileSize; ++i) v[i] = ByteAt(i);
  return v;
}

off_t FdPos(int fd) { return lseek(fd, 0, SEEK_CUR); }

bool FdOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

int CountOpenFds() {
  int n = 0;
  DIR *d = opendir("/proc/self/fd");
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

// A scratch file with a known pattern and a descriptor that the test owns.
class SysFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("pattern.bin");
    ruvtest::WriteWholeFile(path_, Pattern());
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }
  // A read stream over fd_ that does not own it.
  void Attach(Stream &s) { ASSERT_EQ(XioAttachSysFile(s.h, "", 0, fd_), QK_OK); }
  void ExpectALayerFromHereCountsFromTheAttach(bool fInStore);

  ruvtest::ScratchDir dir_;
  std::string path_;
  int fd_ = -1;
};

TEST_F(SysFile, TellBeforeTheFirstReadAsksTheDescriptorAndAfterItDoesNot) {
  Stream s(XIO_READ);
  Attach(s);
  ASSERT_EQ(lseek(fd_, 100, SEEK_SET), 100);
  EXPECT_EQ(XioTell(s.h), 100);
  EXPECT_EQ(s.Read(10), std::string("\x64\x65\x66\x67\x68\x69\x6a\x6b\x6c\x6d"));
  EXPECT_EQ(FdPos(fd_), 100 + 4096);  // one buffer's worth was read
  ASSERT_EQ(lseek(fd_, 0, SEEK_SET), 0);
  EXPECT_EQ(XioTell(s.h), 110);  // answered from the buffer, not from the descriptor
}

TEST_F(SysFile, ReadsAcrossBufferBoundariesDeliverTheWholeFile) {
  Stream s(XIO_READ);
  Attach(s);
  std::vector<uint8_t> all;
  for (int32_t cb : {4090, 20, 4096, 777, 1, 4096}) {
    std::string part = s.Read(cb, all.size() + cb <= kFileSize ? QK_OK : QKERR_NO_MORE_DATA);
    all.insert(all.end(), part.begin(), part.end());
    EXPECT_EQ(XioTell(s.h), static_cast<int32_t>(all.size()));
  }
  EXPECT_EQ(all, Pattern());
}

TEST_F(SysFile, ReadAtTheEndGivesWhatIsLeftThenNothing) {
  Stream s(XIO_READ);
  Attach(s);
  EXPECT_EQ(XioSeek(s.h, kFileSize - 3, 0), QK_OK);
  int32_t cbRead = -1;
  uint8_t buf[5];
  EXPECT_EQ(XioRead(s.h, buf, 5, &cbRead), QKERR_NO_MORE_DATA);
  EXPECT_EQ(cbRead, 3);
  EXPECT_EQ(buf[2], ByteAt(kFileSize - 1));
  EXPECT_EQ(XioRead(s.h, buf, 5, &cbRead), QKERR_NO_MORE_DATA);
  EXPECT_EQ(cbRead, 0);
  EXPECT_EQ(s.h->iLayer, 0);
  EXPECT_EQ(XioTell(s.h), kFileSize);
}

// After 10 bytes from offset 0 the buffer holds bytes 0..4095. The test moves
// the descriptor to a probe offset first: a seek answered from the buffer
// leaves it there, a seek that asks the system moves it.
struct SeekCase {
  int32_t lWhence;
  int32_t lOffset;
  QKRC rc;
  bool fSystemCall;
  int32_t lTell;  // where the stream stands afterwards
};

void PrintTo(const SeekCase &c, std::ostream *os) {
  *os << "whence " << c.lWhence << " offset " << c.lOffset;
}

constexpr off_t kProbe = 7000;

class SysFileSeek : public SysFile, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(SysFileSeek, InsideTheBufferNoSystemCall) {
  const SeekCase &c = GetParam();
  Stream s(XIO_READ);
  Attach(s);
  ASSERT_EQ(s.Read(10).size(), 10u);
  ASSERT_EQ(lseek(fd_, kProbe, SEEK_SET), kProbe);
  EXPECT_EQ(XioSeek(s.h, c.lOffset, c.lWhence), c.rc);
  if (c.fSystemCall) {
    EXPECT_EQ(FdPos(fd_), c.lTell);
  } else {
    EXPECT_EQ(FdPos(fd_), kProbe);
  }
  EXPECT_EQ(XioTell(s.h), c.lTell);
  if (c.lTell < kFileSize) {
    uint8_t b = 0;
    ASSERT_EQ(XioReadByte(s.h, &b), QK_OK);
    EXPECT_EQ(b, ByteAt(c.lTell));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SysFileSeek,
    ::testing::Values(SeekCase{0, 0, QK_OK, false, 0}, SeekCase{0, 4095, QK_OK, false, 4095},
                      SeekCase{0, 4096, QK_OK, true, 4096}, SeekCase{1, -10, QK_OK, false, 0},
                      SeekCase{1, 4085, QK_OK, false, 4095}, SeekCase{1, 4086, QK_OK, true, 4096},
                      SeekCase{0, 9000, QK_OK, true, 9000}, SeekCase{2, -10, QK_OK, true, 9990},
                      // From the end always asks the system, even when the
                      // target lies in the buffer.
                      SeekCase{2, -(kFileSize - 10), QK_OK, true, 10}));

// After 4 bytes the buffer holds the next 4092. A seek that fails changes
// nothing: not the position, not the buffered bytes, not the descriptor.
TEST_F(SysFile, AFailedSeekKeepsThePositionAndTheBufferedBytes) {
  struct Case {
    int32_t lWhence;
    int32_t lOffset;
  };
  for (Case c : {Case{0, -1}, Case{1, -20}, Case{1, INT32_MIN}, Case{2, INT32_MIN}}) {
    Stream s(XIO_READ);
    Attach(s);
    ASSERT_EQ(lseek(fd_, 0, SEEK_SET), 0);
    ASSERT_EQ(s.Read(4), std::string("\0\1\2\3", 4));
    EXPECT_EQ(XioSeek(s.h, c.lOffset, c.lWhence), QKERR_OUT_OF_RANGE) << c.lWhence << " " << c.lOffset;
    EXPECT_EQ(XioTell(s.h), 4);
    EXPECT_EQ(FdPos(fd_), 4096);
    EXPECT_EQ(s.Read(4), std::string("\4\5\6\7", 4));
  }
}

// A stream over a pipe holding "hello world", its first four bytes read: a
// seek the buffer cannot serve fails and keeps the position.
void ExpectPipeSeeksStayInTheBuffer(Stream &s, QKRC (*attach)(HXIO, const char *, int32_t, int32_t)) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "hello world", 11), 11);
  close(fds[1]);
  ASSERT_EQ(attach(s.h, "pipe", 1, fds[0]), QK_OK);
  EXPECT_EQ(s.Read(4), "hell");
  EXPECT_EQ(XioSeek(s.h, 100, 0), QKERR_OUT_OF_RANGE);
  EXPECT_EQ(XioSeek(s.h, 0, 2), QKERR_OUT_OF_RANGE);
  EXPECT_EQ(XioTell(s.h), 4);
}

TEST_F(SysFile, AFailedSeekOnAPipeLosesNoByte) {
  Stream s(XIO_READ);
  ExpectPipeSeeksStayInTheBuffer(s, XioAttachSysFile);
  EXPECT_EQ(XioSeek(s.h, 5000, 1), QKERR_OUT_OF_RANGE);
  EXPECT_EQ(XioTell(s.h), 4);
  EXPECT_EQ(s.Read(20, QKERR_NO_MORE_DATA), "o world");
}

// Positions from where the descriptor stood at the attach; the descriptor is
// moved to the same places as by a layer that knows them. A layer whose name
// and buffer lie in its creator's storage allocates nothing for them.
TEST_F(SysFile, ALayerFromHereCountsFromTheAttach) {
  for (bool fInStore : {false, true}) {
    ExpectALayerFromHereCountsFromTheAttach(fInStore);
    if (HasFatalFailure()) return;
  }
}

void SysFile::ExpectALayerFromHereCountsFromTheAttach(bool fInStore) {
  constexpr int32_t kAt = 1000;
  auto bytes = [](int32_t i, int32_t n) {
    std::string v;
    for (int32_t k = i; k < i + n; ++k) v += static_cast<char>(ByteAt(k));
    return v;
  };
  ASSERT_EQ(lseek(fd_, kAt, SEEK_SET), kAt);
  XIOSYSFILESTORE store;
  Stream s(XIO_READ);
  const int64_t before = QkMemOutstanding();
  if (fInStore) {
    ASSERT_EQ(XioAttachSysFileFromHereIn(s.h, &store, fd_), QK_OK);
  } else {
    ASSERT_EQ(XioAttachSysFileFromHere(s.h, "", 0, fd_), QK_OK);
  }
  EXPECT_EQ(XioTell(s.h), 0);
  EXPECT_EQ(s.Read(2), bytes(kAt, 2));
  EXPECT_EQ(XioTell(s.h), 2);
  EXPECT_EQ(FdPos(fd_), kAt + 4096);
  EXPECT_EQ(XioSeek(s.h, 20, 0), QK_OK);  // in the buffer: the descriptor stays
  EXPECT_EQ(FdPos(fd_), kAt + 4096);
  EXPECT_EQ(s.Read(1), bytes(kAt + 20, 1));
  EXPECT_EQ(XioSeek(s.h, 6000, 0), QK_OK);
  EXPECT_EQ(FdPos(fd_), kAt + 6000);
  EXPECT_EQ(s.Read(1), bytes(kAt + 6000, 1));
  EXPECT_EQ(XioSeek(s.h, -5000, 1), QK_OK);
  EXPECT_EQ(XioTell(s.h), 1001);
  EXPECT_EQ(s.Read(1), bytes(kAt + 1001, 1));
  EXPECT_EQ(XioSeek(s.h, -3, 2), QK_OK);
  EXPECT_EQ(XioTell(s.h), kFileSize - kAt - 3);
  EXPECT_EQ(s.Read(3), bytes(kFileSize - 3, 3));
  EXPECT_EQ(XioSeek(s.h, -kAt - 1, 0), QKERR_OUT_OF_RANGE);
  EXPECT_EQ(XioSeek(s.h, 7, 0), QK_OK);
  EXPECT_EQ(s.Read(1), bytes(kAt + 7, 1));
  // The name and the buffer, or neither.
  EXPECT_EQ(QkMemOutstanding(), before + (fInStore ? 0 : 2));
  int32_t hFile = -1;
  EXPECT_EQ(XioDetachFileHandle(s.h, &hFile), QK_OK);
  EXPECT_EQ(FdPos(fd_), kAt + 8);
  EXPECT_EQ(XioResyncFile(s.h), QKERR_NOT_SUPPORTED);
  EXPECT_EQ(s.Close(), QK_OK);
  EXPECT_EQ(QkMemOutstanding(), before - 1);
}

TEST_F(SysFile, ALayerFromHereOnAPipeSeeksOnlyInItsBuffer) {
  Stream s(XIO_READ);
  ExpectPipeSeeksStayInTheBuffer(s, XioAttachSysFileFromHere);
  EXPECT_EQ(XioSeek(s.h, 1, 0), QK_OK);
  EXPECT_EQ(s.Read(20, QKERR_NO_MORE_DATA), "ello world");
}

TEST_F(SysFile, SeekWithoutBufferGoesToTheDescriptor) {
  Stream s(XIO_READ);
  Attach(s);
  EXPECT_EQ(XioSeek(s.h, 123, 0), QK_OK);
  EXPECT_EQ(FdPos(fd_), 123);
  EXPECT_EQ(XioSeek(s.h, -1, 0), QKERR_OUT_OF_RANGE);
  EXPECT_EQ(XioTell(s.h), 123);
}

TEST_F(SysFile, BufferThatCannotBeAllocatedGivesOutOfMemoryAndNothingRead) {
  TraceCapture trace;
  int64_t before = QkMemOutstanding();
  {
    Stream s(XIO_READ);
    Attach(s);
    int32_t cbRead = -1;
    uint8_t buf[4];
    QkMemFailAfter(0);
    EXPECT_EQ(XioRead(s.h, buf, 4, &cbRead), QKERR_OUT_OF_MEMORY);
    QkMemFailAfter(-1);
    EXPECT_EQ(cbRead, 0);
    EXPECT_EQ(FdPos(fd_), 0);
    EXPECT_EQ(s.Read(2), std::string("\x00\x01", 2));
  }
  EXPECT_EQ(QkMemOutstanding(), before);
  EXPECT_TRUE(trace.Contains("rc=(0x2c,44,"));
}

TEST_F(SysFile, FailedOsReadIsReportedAndPassedUp) {
  TraceCapture trace;
  int wfd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(wfd, 0);
  Stream s(XIO_READ);
  ASSERT_EQ(XioAttachSysFile(s.h, "w", 1, wfd), QK_OK);
  int32_t cbRead = -1;
  uint8_t buf[4];
  EXPECT_EQ(XioRead(s.h, buf, 4, &cbRead), QKERR_FILE_READ);
  EXPECT_EQ(cbRead, 0);
  EXPECT_TRUE(trace.Contains("rc=(0xc,12,"));
}

TEST_F(SysFile, PipeWithoutPositionCountsFromWhereItStands) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "hello", 5), 5);
  close(fds[1]);
  Stream s(XIO_READ);
  ASSERT_EQ(XioAttachSysFile(s.h, "pipe", 1, fds[0]), QK_OK);
  EXPECT_EQ(s.Read(2), "he");
  EXPECT_EQ(XioTell(s.h), 2);
  EXPECT_EQ(XioSeek(s.h, 0, 0), QK_OK);  // inside the buffer
  EXPECT_EQ(s.Read(9, QKERR_NO_MORE_DATA), "hello");
}

TEST_F(SysFile, DetachLeavesTheDescriptorWhereTheReaderStands) {
  int64_t before = QkMemOutstanding();
  {
    Stream s(XIO_READ);
    Attach(s);
    ASSERT_EQ(s.Read(10).size(), 10u);
    int32_t hFile = -1;
    ASSERT_EQ(XioDetachFileHandle(s.h, &hFile), QK_OK);
    EXPECT_EQ(hFile, fd_);
    EXPECT_EQ(FdPos(fd_), 10);
    EXPECT_EQ(XioQueryFileHandle(s.h), fd_);
    // The layer stays; the next read starts a new buffer at the descriptor.
    uint8_t b = 0;
    ASSERT_EQ(XioReadByte(s.h, &b), QK_OK);
    EXPECT_EQ(b, ByteAt(10));
    EXPECT_EQ(XioDetachFileHandle(s.h, nullptr), QKERR_ILLEGAL_PARAMETER);
  }
  EXPECT_EQ(QkMemOutstanding(), before);
  Stream empty(XIO_READ);
  int32_t hFile = 5;
  EXPECT_EQ(XioDetachFileHandle(empty.h, &hFile), QKERR_NOT_INITIALIZED);
  EXPECT_EQ(XioQueryFileHandle(empty.h), -1);
  EXPECT_EQ(XioQueryFileHandle(nullptr), -1);
  // A layer of another backend has no descriptor to give.
  ruvtest::MemStream mem({1, 2});
  EXPECT_EQ(XioDetachFileHandle(mem.handle(), &hFile), QKERR_NOT_SUPPORTED);
  EXPECT_EQ(XioResyncFile(mem.handle()), QKERR_NOT_SUPPORTED);
}

TEST_F(SysFile, ResyncTakesThePositionFromTheDescriptor) {
  Stream s(XIO_READ);
  Attach(s);
  ASSERT_EQ(s.Read(10).size(), 10u);
  ASSERT_EQ(lseek(fd_, 500, SEEK_SET), 500);
  EXPECT_EQ(XioResyncFile(s.h), QK_OK);
  EXPECT_EQ(XioTell(s.h), 500);
  uint8_t b = 0;
  ASSERT_EQ(XioReadByte(s.h, &b), QK_OK);
  EXPECT_EQ(b, ByteAt(500));
  Stream empty(XIO_READ);
  EXPECT_EQ(XioResyncFile(empty.h), QKERR_NO_MORE_DATA);
  EXPECT_EQ(XioResyncFile(nullptr), QKERR_ILLEGAL_HANDLE);
}

TEST_F(SysFile, UnownedDescriptorStaysOpenAfterCloseOwnedOneIsClosed) {
  {
    Stream s(XIO_READ);
    Attach(s);
    ASSERT_EQ(s.Read(3).size(), 3u);
    EXPECT_EQ(s.Close(), QK_OK);
  }
  ASSERT_TRUE(FdOpen(fd_));
  uint8_t b = 0;
  EXPECT_EQ(read(fd_, &b, 1), 1);  // still usable by its owner

  int owned = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(owned, 0);
  Stream s(XIO_READ);
  ASSERT_EQ(XioAttachSysFile(s.h, path_.c_str(), 1, owned), QK_OK);
  XIOLAYER &layer = s.h->aLayer[0];
  EXPECT_EQ(layer.pfnClose(&layer), QK_OK);
  EXPECT_FALSE(FdOpen(owned));
  EXPECT_EQ(static_cast<int32_t>(layer.aulBackend[0]), -1);  // hFile
  layer.fOwned = 0;
}

// ---------------------------------------------------------------- writing

TEST_F(SysFile, WritesGoStraightThrough) {
  std::string out = dir_.file("out.bin");
  int wfd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(wfd, 0);
  Stream s(XIO_WRITE);
  ASSERT_EQ(XioAttachSysFile(s.h, "", 0, wfd), QK_OK);
  int32_t cbWritten = -1;
  EXPECT_EQ(XioWrite(s.h, "GIF89a", 6, &cbWritten), QK_OK);
  EXPECT_EQ(cbWritten, 6);
  EXPECT_EQ(XioWriteByte(s.h, 0x13B), QK_OK);
  EXPECT_EQ(XioTell(s.h), 7);
  EXPECT_EQ(ruvtest::ReadText(out), "GIF89a\x3b");  // nothing waits in a buffer
  s.Close();
  close(wfd);
}

TEST_F(SysFile, DescriptorThatTakesFewerBytesGivesDiskFull) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  int cbPipe = fcntl(fds[1], F_GETPIPE_SZ);
  ASSERT_GT(cbPipe, 0);
  std::vector<uint8_t> data(static_cast<size_t>(cbPipe) + 1000, 'd');
  Stream s(XIO_WRITE);
  ASSERT_EQ(XioAttachSysFile(s.h, "pipe", 0, fds[1]), QK_OK);
  int32_t cbWritten = -1;
  EXPECT_EQ(XioWrite(s.h, data.data(), static_cast<int32_t>(data.size()), &cbWritten),
            QKERR_DISK_FULL);
  EXPECT_EQ(cbWritten, cbPipe);
  s.Close();
  close(fds[0]);
  close(fds[1]);
}

TEST_F(SysFile, FailedOsWriteGivesItsCodeAndCountZero) {
  Stream s(XIO_WRITE);
  ASSERT_EQ(XioAttachSysFile(s.h, "", 0, fd_), QK_OK);  // opened for reading only
  int32_t cbWritten = -1;
  EXPECT_EQ(XioWrite(s.h, "abc", 3, &cbWritten), QKERR_FILE_WRITE);
  EXPECT_EQ(cbWritten, 0);
}

// ---------------------------------------------------------------- close and delete

TEST_F(SysFile, DeleteOnCloseRemovesTheFile) {
  std::string out = dir_.file("gone.gif");
  Stream s(XIO_WRITE);
  ASSERT_EQ(XioOpenFile(s.h, out.c_str()), QK_OK);
  EXPECT_EQ(XioWrite(s.h, "abc", 3, nullptr), QK_OK);
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(XioSetDeleteOnClose(s.h, 1), QK_OK);
  EXPECT_EQ(s.Close(), QK_OK);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(SysFile, FailedDeletionIsReportedWithTheFileName) {
  TraceCapture trace;
  std::string missing = dir_.file("never-there.gif");
  Stream s(XIO_READ);
  ASSERT_EQ(XioAttachSysFile(s.h, missing.c_str(), 0, fd_), QK_OK);
  ASSERT_EQ(XioSetDeleteOnClose(s.h, 1), QK_OK);
  XIOLAYER &layer = s.h->aLayer[0];
  EXPECT_NE(layer.pfnClose(&layer), QK_OK);
  EXPECT_TRUE(trace.Contains("Error deleting file '" + missing + "' after close (Rc = '"))
      << trace.Text();
  EXPECT_TRUE(FdOpen(fd_));
  // Closed through the stream, the layer's failure is its own report.
  EXPECT_EQ(s.Close(), QK_OK);
}

TEST_F(SysFile, CloseRunsEveryStepAndReturnsTheFirstFailure) {
  std::string victim = dir_.file("victim.gif");
  ruvtest::WriteWholeFile(victim, {1, 2, 3});
  int owned = open(victim.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(owned, 0);
  Stream s(XIO_READ);
  ASSERT_EQ(XioAttachSysFile(s.h, victim.c_str(), 1, owned), QK_OK);
  ASSERT_EQ(XioSetDeleteOnClose(s.h, 1), QK_OK);
  ASSERT_EQ(s.Read(1), "\x01");
  close(owned);  // behind the layer's back: its own close fails
  XIOLAYER &layer = s.h->aLayer[0];
  EXPECT_EQ(layer.pfnClose(&layer), QKERR_FILE_CLOSE);
  EXPECT_FALSE(std::filesystem::exists(victim));  // the deletion ran all the same
  layer.pfnClose = nullptr;
}

// ---------------------------------------------------------------- opening by name

class SysFileOpen : public SysFile {
 protected:
  void SetUp() override {
    SysFile::SetUp();
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    for (const char *name : {"x", "Mvs:x", "MVS:", "mvs:"}) {
      ruvtest::WriteWholeFile(name, std::vector<uint8_t>(name, name + std::strlen(name)));
    }
  }
  void TearDown() override {
    ASSERT_EQ(chdir(cwd_), 0);
    SysFile::TearDown();
  }
  char cwd_[PATH_MAX] = {};
};

TEST_F(SysFileOpen, MvsPrefixIsDroppedOnlyInItsTwoSpellingsAndBeforeMoreText) {
  struct Case {
    const char *name;
    QKRC rc;
    const char *content;
  };
  const Case cases[] = {
      {"MVS:x", QK_OK, "x"},
      {"mvs:x", QK_OK, "x"},
      {"Mvs:x", QK_OK, "Mvs:x"},
      {"MVS:", QK_OK, "MVS:"},
      {"mvs:", QK_OK, "mvs:"},
      {"x", QK_OK, "x"},
      {"", QKERR_ILLEGAL_PARAMETER, ""},
      {nullptr, QKERR_ILLEGAL_PARAMETER, ""},
      {"MVS:missing", QKERR_FILE_OPEN, ""},
      {".", QKERR_FILE_OPEN, ""},  // a directory is refused at the open
  };
  for (const Case &c : cases) {
    Stream s(XIO_READ);
    EXPECT_EQ(XioOpenFile(s.h, c.name), c.rc) << (c.name ? c.name : "(null)");
    if (c.rc != QK_OK) {
      EXPECT_EQ(s.h->iLayer, -1);
      continue;
    }
    EXPECT_EQ(s.Read(16, QKERR_NO_MORE_DATA), c.content) << c.name;
    char layerName[16];
    ASSERT_EQ(XioQueryLayerName(s.h, layerName, sizeof layerName), QK_OK);
    EXPECT_STREQ(layerName, c.content);  // the name without the prefix
    EXPECT_EQ(s.h->aLayer[0].fOwned, 1);
  }
  EXPECT_EQ(XioOpenFile(nullptr, "x"), QKERR_ILLEGAL_HANDLE);
}

TEST_F(SysFileOpen, WriteStreamsCreateTruncateOrAppend) {
  {
    Stream s(XIO_WRITE);
    ASSERT_EQ(XioOpenFile(s.h, "new.gif"), QK_OK);
    EXPECT_EQ(XioWrite(s.h, "abc", 3, nullptr), QK_OK);
  }
  EXPECT_EQ(ruvtest::ReadText("new.gif"), "abc");
  struct stat st {};
  ASSERT_EQ(stat("new.gif", &st), 0);
  EXPECT_EQ(st.st_mode & 0600, 0600u);
  {
    Stream s(XIO_WRITE | XIO_APPEND);
    ASSERT_EQ(XioOpenFile(s.h, "MVS:new.gif"), QK_OK);
    EXPECT_EQ(XioWrite(s.h, "de", 2, nullptr), QK_OK);
  }
  EXPECT_EQ(ruvtest::ReadText("new.gif"), "abcde");
  {
    Stream s(XIO_WRITE);
    ASSERT_EQ(XioOpenFile(s.h, "new.gif"), QK_OK);
    EXPECT_EQ(XioWrite(s.h, "z", 1, nullptr), QK_OK);
  }
  EXPECT_EQ(ruvtest::ReadText("new.gif"), "z");
  Stream s(XIO_WRITE | XIO_APPEND);
  EXPECT_EQ(XioOpenFile(s.h, "absent.gif"), QKERR_FILE_OPEN);
  EXPECT_FALSE(std::filesystem::exists("absent.gif"));
}

TEST_F(SysFileOpen, FailedAttachClosesTheNewDescriptor) {
  int64_t before = QkMemOutstanding();
  int fdsBefore = CountOpenFds();
  {
    Stream s(XIO_READ);
    QkMemFailAfter(0);  // the layer name cannot be copied
    EXPECT_EQ(XioOpenFile(s.h, "x"), QKERR_OUT_OF_MEMORY);
    QkMemFailAfter(-1);
    EXPECT_EQ(s.h->iLayer, -1);
  }
  EXPECT_EQ(CountOpenFds(), fdsBefore);
  EXPECT_EQ(QkMemOutstanding(), before);
}

// ---------------------------------------------------------------- offsets past 2^31

constexpr int64_t kFar = int64_t{5} << 29;  // 2.5 GiB

// A sparse file with the pattern at kFar and another one at its start, so a
// seek that lands on the wrong side of 2^31 reads bytes that differ.
class FarFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("far.bin");
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd_, 0);
    if (ftruncate(fd_, kFar + kFileSize) != 0) GTEST_SKIP() << "no sparse file here";
    std::vector<uint8_t> decoy(kFileSize);
    for (int32_t i = 0; i < kFileSize; ++i) decoy[i] = static_cast<uint8_t>(ByteAt(i) ^ 0x5A);
    Put(decoy, 0);
    Put(Pattern(), kFar);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }
  void Put(const std::vector<uint8_t> &bytes, int64_t llAt) {
    ASSERT_EQ(pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(llAt)),
              static_cast<ssize_t>(bytes.size()));
  }
  uint8_t ReadOne(Stream &s) {
    uint8_t b = 0;
    EXPECT_EQ(XioReadByte(s.h, &b), QK_OK);
    return b;
  }

  ruvtest::ScratchDir dir_;
  std::string path_;
  int fd_ = -1;
};

TEST_F(FarFile, PositionsPast32BitsAreKeptInFullAndOnlyTheTellRefusesThem) {
  ASSERT_EQ(lseek(fd_, static_cast<off_t>(kFar), SEEK_SET), static_cast<off_t>(kFar));
  Stream s(XIO_READ);
  ASSERT_EQ(XioAttachSysFile(s.h, "", 0, fd_), QK_OK);
  EXPECT_EQ(XioTell(s.h), -1);
  EXPECT_EQ(s.Read(3), std::string("\x00\x01\x02", 3));
  EXPECT_EQ(XioTell(s.h), -1);
  // Forward past the buffered bytes, back into them, back before them.
  EXPECT_EQ(XioSeek(s.h, 5000, 1), QK_OK);
  EXPECT_EQ(FdPos(fd_), static_cast<off_t>(kFar + 5003));
  EXPECT_EQ(ReadOne(s), ByteAt(5003));
  EXPECT_EQ(XioSeek(s.h, -2, 1), QK_OK);
  EXPECT_EQ(ReadOne(s), ByteAt(5002));
  EXPECT_EQ(XioSeek(s.h, -5003, 1), QK_OK);
  EXPECT_EQ(ReadOne(s), ByteAt(0));
  EXPECT_EQ(XioSeek(s.h, -10, 2), QK_OK);
  EXPECT_EQ(ReadOne(s), ByteAt(kFileSize - 10));
  // The descriptor is left where the reader stands.
  int32_t hFile = -1;
  ASSERT_EQ(XioDetachFileHandle(s.h, &hFile), QK_OK);
  EXPECT_EQ(FdPos(fd_), static_cast<off_t>(kFar + kFileSize - 9));
  // Below 2^31 the positions are told again.
  EXPECT_EQ(XioSeek(s.h, 100, 0), QK_OK);
  EXPECT_EQ(ReadOne(s), ByteAt(100) ^ 0x5A);
  EXPECT_EQ(XioTell(s.h), 101);
}

// The handler on a descriptor that stands at 2.5 GiB, with a GIF of the same
// shape but other pixels at the start of the file: the image read is right,
// and a read that can no longer position itself fails instead of decoding
// the other GIF.
TEST_F(FarFile, AGifPast2GiBReadsRight) {
  ruvtest::TraceScratch trace;
  ruvtest::TestImage image;
  image.width = image.height = 128;
  image.pixels = ruvtest::MakePixels(128, 128, 8, ruvtest::Pattern::kNoise, 1);
  std::vector<uint8_t> gif = ruvtest::MakeGif(image);
  image.pixels = ruvtest::MakePixels(128, 128, 8, ruvtest::Pattern::kNoise, 2);
  std::vector<uint8_t> decoy = ruvtest::MakeGif(image);
  ASSERT_GT(gif.size(), 4096u);  // the image data outlasts one buffer
  Put(decoy, 0);
  Put(gif, kFar);
  ruvtest::ReadResult expected = ruvtest::ReadGif(gif);
  ASSERT_EQ(expected.rcRead, QK_OK);
  ASSERT_NE(expected.buffer, ruvtest::ReadGif(decoy).buffer);

  ASSERT_EQ(lseek(fd_, static_cast<off_t>(kFar), SEEK_SET), static_cast<off_t>(kFar));
  RUVHANDLER *pHandler = nullptr;
  ASSERT_EQ(GifOpen(fd_, &pHandler, RUVOPEN_READ, 0), QK_OK);
  EXPECT_EQ(pHandler->ulWidth, 128u);
  for (int iRead = 0; iRead < 2; ++iRead) {
    std::vector<uint8_t> buffer(expected.buffer.size(), 0xA5);
    QKRC rc = pHandler->pfnRead(pHandler, buffer.data());
    if (iRead == 0 || rc == QK_OK) {
      EXPECT_EQ(rc, QK_OK) << iRead;
      EXPECT_EQ(buffer, expected.buffer) << iRead;
    } else {
      EXPECT_EQ(rc, RUVERR_READ);
    }
  }
  EXPECT_EQ(pHandler->pfnClose(pHandler), QK_OK);
}

// ---------------------------------------------------------------- signals

std::atomic<int> g_cAlarms{0};
void CountAlarm(int) { ++g_cAlarms; }

// A pipe with a slow reader and SIGALRM every 2 ms, installed without
// SA_RESTART: the big write is cut short by signals again and again.
TEST(SysFileThreaded, AWriteThatSignalsInterruptPartWayIsContinued) {
  struct sigaction sa = {};
  struct sigaction saOld = {};
  sa.sa_handler = CountAlarm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ASSERT_EQ(sigaction(SIGALRM, &sa, &saOld), 0);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::vector<uint8_t> data(size_t{4} << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = ByteAt(static_cast<int64_t>(i));
  std::vector<uint8_t> got;
  std::thread reader([&] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the writer takes the signals
    std::vector<uint8_t> chunk(65536);
    for (;;) {
      ssize_t cb = read(fds[0], chunk.data(), chunk.size());
      if (cb <= 0) break;
      got.insert(got.end(), chunk.begin(), chunk.begin() + cb);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  g_cAlarms = 0;
  itimerval timer{{0, 2000}, {0, 2000}};
  setitimer(ITIMER_REAL, &timer, nullptr);
  QKRC rc;
  int32_t cbWritten = -1;
  {
    Stream s(XIO_WRITE);
    EXPECT_EQ(XioAttachSysFile(s.h, "pipe", 0, fds[1]), QK_OK);
    rc = XioWrite(s.h, data.data(), static_cast<int32_t>(data.size()), &cbWritten);
  }
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  sigaction(SIGALRM, &saOld, nullptr);
  EXPECT_GT(g_cAlarms.load(), 0);
  EXPECT_EQ(rc, QK_OK);
  EXPECT_EQ(cbWritten, static_cast<int32_t>(data.size()));
  EXPECT_TRUE(got == data) << got.size() << " bytes arrived";
}

}  // namespace
