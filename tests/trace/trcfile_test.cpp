// The trace file: what may stand in its place, no working-directory
// fallback, the old file removed once per process, the size cap, and a
// set-up that costs no system call once its directory is known.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <ostream>
#include <thread>

#include "ruvgif.h"
#include "support/gifbuilder.h"
#include "support/memstream.h"
#include "trace/trctest.h"
#include "xio/xiobase.h"

namespace {

namespace fs = std::filesystem;

using trctest::EnvVar;
using trctest::ReadLines;
using trctest::TraceTest;

using TraceFileTest = TraceTest;

// Changes the working directory for the life of the object.
class WorkingDir {
 public:
  explicit WorkingDir(const std::string &dir) {
    EXPECT_NE(getcwd(old_, sizeof old_), nullptr);
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~WorkingDir() { EXPECT_EQ(chdir(old_), 0); }
  WorkingDir(const WorkingDir &) = delete;
  WorkingDir &operator=(const WorkingDir &) = delete;

 private:
  char old_[PATH_MAX] = {};
};

// Runs fn; should it still run after a few seconds (blocked opening a FIFO
// for writing), a reader opens the FIFO to let it go, and rescued() is true.
class FifoWatchdog {
 public:
  explicit FifoWatchdog(std::string fifo) : fifo_(std::move(fifo)) {}
  template <typename Fn>
  void Run(Fn fn) {
    std::thread guard([this] {
      std::unique_lock<std::mutex> lock(mtx_);
      if (cv_.wait_for(lock, std::chrono::seconds(5), [this] { return fDone_; })) return;
      fRescued_ = true;
      hReader_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    });
    fn();
    {
      std::lock_guard<std::mutex> lock(mtx_);
      fDone_ = true;
    }
    cv_.notify_all();
    guard.join();
    if (hReader_ >= 0) close(hReader_);
  }
  bool rescued() const { return fRescued_; }

 private:
  std::string fifo_;
  std::mutex mtx_;
  std::condition_variable cv_;
  bool fDone_ = false;
  bool fRescued_ = false;
  int hReader_ = -1;
};

enum class Planted { kLinkToFile, kDanglingLink, kFifo, kFifoWithReader, kDirectory, kHardLink };

struct PlantedCase {
  const char *name;
  Planted planted;
  uint32_t flOptions;
};

void PrintTo(const PlantedCase &c, std::ostream *os) { *os << c.name; }

// What stands under the trace file's name afterwards: what was planted.
fs::file_type PlantedType(Planted planted) {
  switch (planted) {
    case Planted::kLinkToFile:
    case Planted::kDanglingLink:
      return fs::file_type::symlink;
    case Planted::kFifo:
    case Planted::kFifoWithReader:
      return fs::file_type::fifo;
    case Planted::kDirectory:
      return fs::file_type::directory;
    case Planted::kHardLink:
      break;
  }
  return fs::file_type::regular;
}

class TracePlantedTest : public TraceTest, public ::testing::WithParamInterface<PlantedCase> {};

// Another user plants something named like the trace file in the trace
// directory. The trace never writes through it, never waits on it, touches
// nothing outside the directory and falls back on no other place.
TEST_P(TracePlantedTest, NothingPlantedAsTheTraceFileIsFollowedOrWaitedOn) {
  const PlantedCase &c = GetParam();
  EnvVar noPath("QKTRACEPATH", std::nullopt);
  const std::string dir = scratch_.file("dir");
  const std::string cwd = scratch_.file("cwd");
  const std::string victim = scratch_.file("victim");
  const std::string planted = dir + "/ruvgif.trc";
  fs::create_directory(dir);
  fs::create_directory(cwd);
  ruvtest::WriteWholeFile(victim, {'s', 'e', 'c', 'r', 'e', 't', '\n'});
  int hFifoReader = -1;
  switch (c.planted) {
    case Planted::kLinkToFile:
      fs::create_symlink(victim, planted);
      break;
    case Planted::kDanglingLink:
      fs::create_symlink(scratch_.file("created"), planted);
      break;
    case Planted::kFifo:
    case Planted::kFifoWithReader:
      ASSERT_EQ(mkfifo(planted.c_str(), 0666), 0);
      if (c.planted == Planted::kFifoWithReader) {
        hFifoReader = open(planted.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(hFifoReader, 0);
      }
      break;
    case Planted::kDirectory:
      fs::create_directory(planted);
      break;
    case Planted::kHardLink:
      fs::create_hard_link(victim, planted);
      break;
  }
  FifoWatchdog watchdog(planted);
  {
    WorkingDir inCwd(cwd);
    watchdog.Run([&] {
      TrcInitExtended("ruvgif", nullptr, c.flOptions, planted.c_str());
      TrcSetDate(nullptr, 1);
      TrcSetTime(nullptr, 1);
      TrcError(nullptr, "ruvgif.c", 1, "report");
      TrcSetKeepOpen(nullptr, 0);  // on: the switch opens the file too
      TrcError(nullptr, "ruvgif.c", 2, "report");
      TrcTerminate(nullptr);
    });
  }
  EXPECT_FALSE(watchdog.rescued()) << "the set-up waited on the FIFO";
  EXPECT_EQ(ruvtest::ReadText(victim), "secret\n");
  EXPECT_FALSE(fs::exists(scratch_.file("created")));
  EXPECT_TRUE(fs::is_empty(cwd));
  EXPECT_EQ(fs::symlink_status(planted).type(), PlantedType(c.planted));
  if (hFifoReader >= 0) {
    char b = 0;
    EXPECT_LE(read(hFifoReader, &b, 1), 0) << "a line went into the FIFO";
    close(hFifoReader);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Planted, TracePlantedTest,
    ::testing::Values(PlantedCase{"LinkToAFile", Planted::kLinkToFile, 0},
                      PlantedCase{"LinkToAFileAppending", Planted::kLinkToFile, TRCOPT_APPEND},
                      PlantedCase{"LinkToAFileKeptOpen", Planted::kLinkToFile, TRCOPT_KEEPOPEN},
                      PlantedCase{"DanglingLink", Planted::kDanglingLink, 0},
                      PlantedCase{"DanglingLinkAppending", Planted::kDanglingLink, TRCOPT_APPEND},
                      PlantedCase{"Fifo", Planted::kFifo, 0},
                      PlantedCase{"FifoAppending", Planted::kFifo, TRCOPT_APPEND},
                      PlantedCase{"FifoWithAReader", Planted::kFifoWithReader, TRCOPT_APPEND},
                      PlantedCase{"Directory", Planted::kDirectory, 0},
                      PlantedCase{"HardLink", Planted::kHardLink, TRCOPT_APPEND}),
    [](const auto &tc) { return std::string(tc.param.name); });

// The empty directory names no place: a trace-path variable set to "" and a
// set path of "" leave the trace where it is and touch the working directory
// not at all.
TEST_F(TraceFileTest, AnEmptyDirectoryIsNoPlaceForTheFile) {
  const std::string cwd = scratch_.file("cwd");
  fs::create_directory(cwd);
  ruvtest::WriteWholeFile(cwd + "/ruvgif.trc", {'k', 'e', 'e', 'p', '\n'});
  {
    WorkingDir inCwd(cwd);
    EnvVar emptyPath("QKTRACEPATH", "");
    ASSERT_EQ(InitDefault(), QK_OK);
    TrcSetPath(nullptr, "");
    TrcError(nullptr, "ruvgif.c", 1, "report");
  }
  EXPECT_EQ(std::string(Default()->szPath), scratch_.path());
  EXPECT_EQ(Lines().size(), 1u);
  EXPECT_EQ(ruvtest::ReadText(cwd + "/ruvgif.trc"), "keep\n");
}

// One host opens and closes one handler at a time: each end of the last use
// and the next set-up keep what was written before.
TEST_F(TraceFileTest, TheOldFileIsRemovedOnlyByTheFirstSetUpOfTheProcess) {
  for (uint32_t flOptions : {0u, TRCOPT_KEEPOPEN}) {
    ruvtest::ScratchDir dir;
    EnvVar path("QKTRACEPATH", dir.path());
    ruvtest::WriteWholeFile(dir.file("ruvgif.trc"), {'o', 'l', 'd', '\n'});
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(InitDefault(flOptions), QK_OK);
      TrcError(nullptr, "ruvgif.c", i, "use %d", i);
      TrcTerminate(nullptr);
    }
    auto lines = ReadLines(dir.file("ruvgif.trc"));
    ASSERT_EQ(lines.size(), 3u) << flOptions;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NE(lines[i].find("use " + std::to_string(i)), std::string::npos) << lines[i];
    }
  }
}

// The file stops at the cap: the line that would cross it is cut there and
// the cap line ends the file; later lines are not written.
TEST_F(TraceFileTest, TheFileStopsAtItsCapWithOneLastLineSayingSo) {
  constexpr int64_t kCapLine = sizeof kTrcCapLine - 1;
  constexpr int64_t kLinesEnd = kTrcFileCap - kCapLine;
  constexpr int64_t kRoom = 300;  // two lines of 116 characters fit, a third does not
  for (uint32_t flOptions : {TRCOPT_APPEND, TRCOPT_APPEND | TRCOPT_KEEPOPEN}) {
    ASSERT_EQ(InitDefault(flOptions), QK_OK);
    // Whatever an earlier run left, almost up to the cap (sparse).
    ASSERT_EQ(truncate(TraceFile().c_str(), static_cast<off_t>(kLinesEnd - kRoom)), 0);
    for (int i = 0; i < 4; ++i) TrcError(nullptr, "ruvgif.c", i, "%060d", i);
    TrcTerminate(nullptr);

    ASSERT_EQ(static_cast<int64_t>(fs::file_size(TraceFile())), kTrcFileCap) << flOptions;
    std::ifstream in(TraceFile(), std::ios::binary);
    in.seekg(kLinesEnd - kRoom);
    std::string lines(kRoom, '\0');
    std::string last(kCapLine, '\0');
    ASSERT_TRUE(in.read(lines.data(), kRoom) && in.read(last.data(), kCapLine));
    EXPECT_EQ(last, kTrcCapLine);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
    EXPECT_NE(lines.find(std::string(59, '0') + "0\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find(std::string(59, '0') + "1\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.find(std::string(59, '0') + "2"), std::string::npos) << lines;
    EXPECT_EQ(lines.back(), '\n');
    std::filesystem::remove(TraceFile());
  }
}

// ---------------------------------------------------------------- system calls

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_I386;
#endif

// What reading a GIF from a descriptor and allocating memory need; any other
// system call traps.
constexpr long kAllowed[] = {
    SYS_read, SYS_lseek, SYS_brk, SYS_munmap, SYS_mremap, SYS_madvise, SYS_mprotect,
    SYS_rt_sigreturn, SYS_exit, SYS_exit_group,
#ifdef SYS_mmap
    SYS_mmap,
#endif
#ifdef SYS_mmap2
    SYS_mmap2,
#endif
#ifdef SYS__llseek
    SYS__llseek,
#endif
#ifdef SYS_sigreturn
    SYS_sigreturn,
#endif
};

struct TRAPPED {
  std::atomic<int> c;
  int anSyscall[8];
};
TRAPPED *g_pTrapped = nullptr;

void OnTrap(int, siginfo_t *pInfo, void *) {
  int i = g_pTrapped->c.fetch_add(1);
  if (i < 8) g_pTrapped->anSyscall[i] = pInfo->si_syscall;
}

bool TrapOtherSystemCalls() {
  std::vector<sock_filter> filter;
  filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
  filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  for (long nr : kAllowed) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Open, read and close a handler on a host's stream and on a descriptor.
bool OpenReadClose(ruvtest::MemStream &mem, int fd, std::vector<uint8_t> &buffer) {
  RUVHANDLER *pHandler = nullptr;
  if (XioSeek(mem.handle(), 0, 0) != QK_OK) return false;
  if (RuvOpenXio(mem.handle(), &pHandler, RUVOPEN_READ) != QK_OK) return false;
  bool fOk = pHandler->pfnRead(pHandler, buffer.data()) == QK_OK;
  fOk = pHandler->pfnClose(pHandler) == QK_OK && fOk;
  if (lseek(fd, 0, SEEK_SET) != 0 || GifOpen(fd, &pHandler, RUVOPEN_READ, 0) != QK_OK) return false;
  fOk = pHandler->pfnRead(pHandler, buffer.data()) == QK_OK && fOk;
  return pHandler->pfnClose(pHandler) == QK_OK && fOk;
}

// Once the first open has placed the trace, further opens and closes that
// write no line make no system call for the trace: no program path, no
// test of the directory, no removal.
TEST_F(TraceFileTest, OpensAndClosesThatWriteNoLineMakeNoSystemCallForTheTrace) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime makes system calls of its own";
  ruvtest::TestImage image;
  image.width = image.height = 16;
  image.pixels = ruvtest::MakePixels(16, 16, 8, ruvtest::Pattern::kNoise);
  std::vector<uint8_t> gif = ruvtest::MakeGif(image);
  ruvtest::WriteWholeFile(scratch_.file("small.gif"), gif);
  int fd = open(scratch_.file("small.gif").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ruvtest::MemStream mem(gif);
  std::vector<uint8_t> buffer(16 * 16);
  ASSERT_TRUE(OpenReadClose(mem, fd, buffer));

  void *pShared = mmap(nullptr, sizeof(TRAPPED), PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pShared, MAP_FAILED);
  g_pTrapped = new (pShared) TRAPPED{};
  struct sigaction sa = {};
  sa.sa_sigaction = OnTrap;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  constexpr int kSkip = 77;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (sigaction(SIGSYS, &sa, nullptr) != 0 || !TrapOtherSystemCalls()) _exit(kSkip);
    bool fOk = true;
    for (int i = 0; i < 1000 && fOk; ++i) fOk = OpenReadClose(mem, fd, buffer);
    _exit(fOk ? 0 : 1);
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the child did not finish";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(fd);
  int cTrapped = g_pTrapped->c.load();
  std::string calls;
  for (int i = 0; i < std::min(cTrapped, 8); ++i) {
    calls += std::to_string(g_pTrapped->anSyscall[i]) + " ";
  }
  munmap(pShared, sizeof(TRAPPED));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << "no system-call filter here";
  EXPECT_EQ(cTrapped, 0) << "system calls: " << calls;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
