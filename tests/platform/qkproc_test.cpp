// The operating-system layer: file-handle I/O, error translation, the
// program's path and directory, local time, clocks and version.
#include "platform/qkproc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/testfiles.h"
#include "support/tracecapture.h"
#include "trace/trace.h"

namespace {

namespace fs = std::filesystem;

using ruvtest::TraceCapture;

TEST(FileIo, InvalidHandleMakesNoCall) {
  char ab[4];
  // 77 is a marker: a rejected handle must leave the count alone, while a read that fails on an
  // open handle sets it to 0, as SystemFailuresGiveTheirDefaults shows.
  uint32_t cb = 77;
  EXPECT_EQ(QkFileRead(-1, ab, sizeof ab, &cb), QKERR_ILLEGAL_HANDLE);
  EXPECT_EQ(cb, 77u);
  EXPECT_EQ(QkFileWrite(-1, ab, sizeof ab, &cb), QKERR_ILLEGAL_HANDLE);
  EXPECT_EQ(cb, 77u);
  EXPECT_EQ(QkFileClose(-1), QKERR_ILLEGAL_HANDLE);
  // Seek and tell return a position instead of a return code, so -1 is their failure value.
  EXPECT_EQ(QkFileSeek(-1, 0, 0), -1);
  EXPECT_EQ(QkFileTell(-1), -1);
}

class FileIoTest : public ::testing::Test {
 protected:
  // The checks are EXPECT because GoogleTest's ASSERT macros cannot be used in a function that
  // returns a value; after a failed open the test goes on with the bad handle. The caller has to
  // close the handle.
  int32_t Open(const std::string &name, bool fWrite, bool fAppend = false) {
    QKRC rc = 99;
    int32_t h = QkFileOpen(scratch_.file(name).c_str(), fWrite, fAppend, &rc);
    EXPECT_EQ(rc, QK_OK);
    EXPECT_GE(h, 0);
    return h;
  }
  ruvtest::ScratchDir scratch_;
};

TEST_F(FileIoTest, WriteSeekTellReadAndTheEnd) {
  int32_t h = Open("data", true);
  uint32_t cb = 0;
  EXPECT_EQ(QkFileWrite(h, "abcdef", 6, &cb), QK_OK);
  EXPECT_EQ(cb, 6u);
  EXPECT_EQ(QkFileTell(h), 6);
  EXPECT_EQ(QkFileClose(h), QK_OK);

  h = Open("data", false);
  char ab[8] = {};
  // The last argument counts like lseek's whence: 0 from the start, 1 from the current position, 2
  // from the end.
  EXPECT_EQ(QkFileSeek(h, 2, 0), 2);
  EXPECT_EQ(QkFileRead(h, ab, sizeof ab, &cb), QK_OK);
  // Eight bytes are asked for, but only four remain after offset 2; a short read is a success. The
  // zero-filled buffer terminates the text for the comparison.
  EXPECT_EQ(cb, 4u);
  EXPECT_STREQ(ab, "cdef");
  cb = 77;
  EXPECT_EQ(QkFileRead(h, ab, sizeof ab, &cb), QK_OK);  // the end: nothing, no error
  EXPECT_EQ(cb, 0u);
  // The position is 6 after the reads, so one back is 5; six back from the end is 0.
  EXPECT_EQ(QkFileSeek(h, -1, 1), 5);
  EXPECT_EQ(QkFileSeek(h, -6, 2), 0);
  // An unknown whence is refused and does not move the position, which the tell below still finds
  // at 0.
  for (int32_t lWhence : {3, -1}) EXPECT_EQ(QkFileSeek(h, 1, lWhence), -1);
  EXPECT_EQ(QkFileTell(h), 0);
  EXPECT_EQ(QkFileSeek(h, -1, 0), -1);
  EXPECT_EQ(QkFileClose(h), QK_OK);
}

TEST_F(FileIoTest, AppendAndTruncate) {
  ruvtest::WriteWholeFile(scratch_.file("log"), {'a', 'b'});
  int32_t h = Open("log", true, true);
  uint32_t cb = 0;
  EXPECT_EQ(QkFileWrite(h, "cd", 2, &cb), QK_OK);
  EXPECT_EQ(QkFileClose(h), QK_OK);
  EXPECT_EQ(ruvtest::ReadText(scratch_.file("log")), "abcd");
  // Opening for writing without append empties the file at once, even though nothing is written
  // before the close.
  h = Open("log", true, false);
  EXPECT_EQ(QkFileClose(h), QK_OK);
  EXPECT_EQ(ruvtest::ReadText(scratch_.file("log")), "");
}

TEST_F(FileIoTest, SystemFailuresGiveTheirDefaults) {
  QKRC rc = 0;
  EXPECT_EQ(QkFileOpen(scratch_.file("missing").c_str(), false, false, &rc), -1);
  EXPECT_EQ(rc, QKERR_FILE_OPEN);
  // The parent directory "no" does not exist, so the file cannot be created.
  EXPECT_EQ(QkFileOpen(scratch_.file("no/dir").c_str(), true, false, &rc), -1);
  EXPECT_EQ(rc, QKERR_FILE_OPEN);

  int32_t hWrite = Open("w", true);
  char ab[4];
  uint32_t cb = 77;
  EXPECT_EQ(QkFileRead(hWrite, ab, sizeof ab, &cb), QKERR_FILE_READ);
  // A failed read reports 0 bytes, but the failed write below leaves its count at 77.
  EXPECT_EQ(cb, 0u);
  EXPECT_EQ(QkFileClose(hWrite), QK_OK);
  int32_t hRead = Open("w", false);
  cb = 77;
  EXPECT_EQ(QkFileWrite(hRead, "x", 1, &cb), QKERR_FILE_WRITE);
  EXPECT_EQ(cb, 77u);
  EXPECT_EQ(QkFileClose(hRead), QK_OK);
  // The handle is closed but not negative, so the system refuses it and the code is
  // QKERR_FILE_CLOSE, not QKERR_ILLEGAL_HANDLE. Nothing may open a file between the two closes, or
  // the number could be in use again.
  EXPECT_EQ(QkFileClose(hRead), QKERR_FILE_CLOSE);
}

TEST_F(FileIoTest, PositionsBeyondSigned32BitsAreFailures) {
  std::string path = scratch_.file("sparse");
  ruvtest::WriteWholeFile(path, {});
  std::error_code ec;
  // The file is 2^31 + 16 bytes long, which puts its end beyond INT32_MAX. Growing it by resize
  // writes no data where sparse files are supported; elsewhere it may fail, and the test is
  // skipped.
  fs::resize_file(path, (uint64_t{1} << 31) + 16, ec);
  if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
  int32_t h = Open("sparse", false);
  EXPECT_EQ(QkFileSeek(h, INT32_MAX, 0), INT32_MAX);
  EXPECT_EQ(QkFileTell(h), INT32_MAX);
  // The system does move to 2^31, but that does not fit the signed 32-bit result. The tell that
  // follows therefore fails too.
  EXPECT_EQ(QkFileSeek(h, 1, 1), -1);
  EXPECT_EQ(QkFileTell(h), -1);
  EXPECT_EQ(QkFileSeek(h, 0, 2), -1);
  // 2^31 + 16 - 17 is 2^31 - 1, exactly INT32_MAX and the last position that can be reported.
  EXPECT_EQ(QkFileSeek(h, -17, 2), INT32_MAX);
  EXPECT_EQ(QkFileClose(h), QK_OK);
}

// The handler runs on the reader thread while the test thread polls the count, hence the atomic.
std::atomic<int> g_cSignals{0};
void CountSignal(int) { ++g_cSignals; }

// The reader blocks on an empty pipe, is hit by signals, and gets its data only afterwards. A read
// that gave up on EINTR would come back with an error or without the three bytes.
TEST(FileIoThreaded, ReadInterruptedBySignalsIsResumed) {
  struct sigaction sa = {};
  struct sigaction saOld = {};
  sa.sa_handler = CountSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no automatic restart: the read sees EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &saOld), 0);
  int aFd[2];
  ASSERT_EQ(pipe(aFd), 0);
  char ab[8] = {};
  uint32_t cb = 0;
  QKRC rc = 99;
  // The lambda fills rc, cb and ab by reference, so they may be looked at only after the join.
  std::thread reader([&] { rc = QkFileRead(aFd[0], ab, sizeof ab, &cb); });
  g_cSignals = 0;
  for (int i = 0; i < 5; ++i) {
    // The pauses give the reader time to block inside the read before each signal arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pthread_kill(reader.native_handle(), SIGUSR1);
  }
  while (g_cSignals == 0) std::this_thread::yield();
  // Written only once the handler has run at least once; data sent earlier could end the read
  // before any signal.
  ASSERT_EQ(write(aFd[1], "abc", 3), 3);
  reader.join();
  EXPECT_EQ(rc, QK_OK);
  EXPECT_EQ(cb, 3u);
  EXPECT_STREQ(ab, "abc");
  close(aFd[0]);
  close(aFd[1]);
  // The signal action belongs to the whole process, so the previous one is put back for later
  // tests.
  sigaction(SIGUSR1, &saOld, nullptr);
}

// Zero means success whatever the default; the other values give the caller's default unchanged.
// ENOENT is not turned into QKERR_NOT_FOUND: with default 53 the answer is 53.
TEST(ErrorTranslation, ErrnoGivesTheDefaultOrSuccess) {
  EXPECT_EQ(QkErrnoToRc(0, QKERR_FILE_READ), QK_OK);
  EXPECT_EQ(QkErrnoToRc(EIO, QKERR_FILE_READ), QKERR_FILE_READ);
  EXPECT_EQ(QkErrnoToRc(ENOENT, 53), 53u);
  EXPECT_EQ(QkErrnoToRc(-1, QKERR_FILE_ERASE), QKERR_FILE_ERASE);
}

// Many system codes share one return code. The last row holds codes without a mapping of their
// own, among them 65078 and 65080, the neighbours of the mapped 65079.
TEST(ErrorTranslation, OsErrorTable) {
  struct Row {
    QKRC rc;
    std::initializer_list<uint32_t> codes;
  };
  const Row kRows[] = {
      {QK_OK, {0}},
      {QKERR_ILLEGAL_PARAMETER,
       {6, 11, 12, 26, 87, 115, 123, 180, 182, 190, 191, 192, 206, 309, 487, 65079}},
      {QKERR_OUT_OF_RESOURCES, {4, 8, 36, 103, 164, 194, 199, 201, 290, 291, 298}},
      {QKERR_NOT_FOUND, {2, 3, 127, 187}},
      {QKERR_BUSY, {301}},
      {QKERR_EXISTS, {285}},
      {QKERR_ILLEGAL_USAGE, {90, 195, 196, 198, 288, 295, 299, 300}},
      {QKERR_INTERRUPTED, {95, 322}},
      {QKERR_TIMEOUT, {294, 640}},
      {QKERR_OWNER_DIED, {105}},
      {QKERR_ACCESS, {5}},
      {QKERR_FILE_LOCKED, {33}},
      {QKERR_DRIVE_LOCKED, {108}},
      {QKERR_FILE_SHARING, {32}},
      {QKERR_ERROR, {1, 7, 31, 100, 289, 641, 65078, 65080, 0x7FFFFFFF, 0xFFFFFFFF}},
  };
  for (const Row &row : kRows) {
    for (uint32_t ul : row.codes) EXPECT_EQ(QkOsErrorToRc(ul), row.rc) << ul;
  }
}

// On Linux this link leads to the running executable, independent of the current directory and of
// argv[0].
std::string ExePath() { return fs::read_symlink("/proc/self/exe").string(); }

TEST(ProgramPath, ModulePathIsTheExecutable) {
  std::string exe = ExePath();
  char sz[PATH_MAX];
  EXPECT_EQ(QkQueryModulePath(sz, sizeof sz), QK_OK);
  EXPECT_EQ(std::string(sz), exe);
  EXPECT_EQ(QkQueryModulePath(sz, static_cast<uint32_t>(exe.size() + 1)), QK_OK);
  EXPECT_EQ(QkQueryModulePath(sz, static_cast<uint32_t>(exe.size())), QKERR_BUFFER_TOO_SMALL);
}

TEST(ProgramPath, ProgramDirAtTheExactFit) {
  std::string dir = fs::path(ExePath()).parent_path().string();
  auto cch = static_cast<int32_t>(dir.size());
  char sz[PATH_MAX] = "untouched";
  EXPECT_EQ(QkQueryProgramDir(sz, cch + 1), QK_OK);
  EXPECT_EQ(std::string(sz), dir);
  // The successful call above overwrote the buffer, so the marker is set again to show that a
  // failure writes nothing.
  std::strcpy(sz, "untouched");
  TraceCapture trace;
  EXPECT_EQ(QkQueryProgramDir(sz, cch), QKERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(sz, "untouched");
  // QKERR_BUFFER_TOO_SMALL appears in the trace in both hexadecimal and decimal: 0x31 is 49.
  EXPECT_TRUE(trace.Contains("qkproc.c") && trace.Contains("rc=(0x31,49,")) << trace.Text();
  // Sizes of zero or less are a wrong parameter rather than a buffer that is too small.
  EXPECT_EQ(QkQueryProgramDir(sz, 0), QKERR_ILLEGAL_PARAMETER);
  EXPECT_EQ(QkQueryProgramDir(sz, -1), QKERR_ILLEGAL_PARAMETER);
}

TEST(ProgramPath, ProgramNameIsTheBaseNameWithoutExtension) {
  std::string name = fs::path(ExePath()).stem().string();
  char sz[PATH_MAX];
  EXPECT_EQ(QkQueryProgramName(sz, sizeof sz), QK_OK);
  EXPECT_EQ(std::string(sz), name);
  // This ties the test to the name of its executable; renaming the build target means changing the
  // text here.
  EXPECT_EQ(std::string(sz), "ruvgif_platform_tests");
  EXPECT_EQ(QkQueryProgramName(sz, name.size()), QKERR_BUFFER_TOO_SMALL);
  // Unlike QkQueryProgramDir, this call empties the buffer when the name does not fit.
  EXPECT_STREQ(sz, "");
}

TEST(LocalTime, FieldsAndHundredths) {
  QKDATETIME dt;
  // 0xAA is 170, above each upper limit tested below, so a field left unwritten is noticed.
  std::memset(&dt, 0xAA, sizeof dt);
  EXPECT_EQ(QkQueryLocalTime(&dt), QK_OK);
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  EXPECT_EQ(dt.bHundredths, 0);
  EXPECT_EQ(dt.usYear, local.tm_year + 1900);
  EXPECT_GE(dt.bMonth, 1);
  EXPECT_LE(dt.bMonth, 12);
  EXPECT_GE(dt.bDay, 1);
  EXPECT_LE(dt.bDay, 31);
  EXPECT_LE(dt.bHour, 23);
  EXPECT_LE(dt.bMinute, 59);
  // 60 is allowed for a leap second.
  EXPECT_LE(dt.bSecond, 60);
}

TEST(ProcessServices, ThreadTagSleepClockVersionLastError) {
  EXPECT_EQ(QkQueryThreadTag(), -1);
  EXPECT_EQ(QkSleep(0), QK_OK);
  uint32_t ulFirst = QkQueryProcessMs();
  EXPECT_EQ(QkSleep(5), QK_OK);
  // The clock may be equal but not smaller; no minimum step is demanded after the sleep.
  EXPECT_GE(QkQueryProcessMs(), ulFirst);

  QKOSVERSION version;
  EXPECT_EQ(QkQueryOsVersion(&version), QK_OK);
  EXPECT_EQ(version.bSystem, 8);
  utsname name{};
  ASSERT_EQ(uname(&name), 0);
  // atoi stops at the first non-digit, so a release such as "6.1.0" gives 6.
  EXPECT_EQ(version.lMajor, std::atoi(name.release));
  std::string release = name.release;
  EXPECT_NE(release.find(version.szServiceLevel), std::string::npos);

  // errno is set directly before the query, since a library call in between could change it.
  errno = 42;
  EXPECT_EQ(QkQueryLastError(), 42);
}

}  // namespace
