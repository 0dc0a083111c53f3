// Process services over POSIX.
#include "platform/posix/qkprocos.h"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/qksemos.h"

namespace {

// Answers questions about the running process, its clock and its kernel directly from system
// calls, turning errno values into OS/2 numbers through OsErrorOfErrno where a failure needs one.
// The only state kept between calls is the start time in g_llStartMs: the first OsProcessMs call
// fills it from KernelStartMs or, failing that, from the current clock. No call has to come before
// another.
constexpr char kDeleted[] = " (deleted)";

// Process start on the boot-time clock, in milliseconds; -1 until known.
constinit std::atomic<int64_t> g_llStartMs{-1};

int64_t ClockMs(clockid_t clock) noexcept {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The start time the kernel keeps (field 22 of /proc/self/stat, in clock
// ticks since boot); -1 when it cannot be read.
int64_t KernelStartMs() noexcept {
  int hFile = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (hFile < 0) return -1;
  char sz[1024];
  ssize_t cb = read(hFile, sz, sizeof sz - 1);
  close(hFile);
  if (cb <= 0) return -1;
  // The read left one byte of sz free, so the terminator fits even after a full 1023 bytes.
  sz[cb] = '\0';
  // The command name in field 2 may hold blanks and parentheses: skip to its end.
  const char *psz = std::strrchr(sz, ')');
  if (psz == nullptr) return -1;
  ++psz;
  // Each pass steps over one field, so 19 passes (3 to 21) leave psz just before field 22. On a
  // text that ends early psz stays on the terminator, strtoull converts nothing and the result is
  // -1.
  for (int iField = 3; iField < 22; ++iField) {
    while (*psz == ' ') ++psz;
    while (*psz != ' ' && *psz != '\0') ++psz;
  }
  char *pszEnd = nullptr;
  unsigned long long ullTicks = std::strtoull(psz, &pszEnd, 10);
  long lTicksPerSecond = sysconf(_SC_CLK_TCK);
  if (pszEnd == psz || lTicksPerSecond <= 0) return -1;
  // Multiplying before dividing keeps the fraction of a second: 12345 ticks at 100 per second give
  // 123450 ms.
  return static_cast<int64_t>(ullTicks * 1000 / static_cast<unsigned long long>(lTicksPerSecond));
}

}  // namespace

uint32_t OsErrorOfErrno(int iErrno) noexcept {
  switch (iErrno) {
    case ENOENT:
      return OSERR_FILE_NOT_FOUND;
    case ENOTDIR:
      return OSERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return OSERR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
      return OSERR_ACCESS_DENIED;
    case EBADF:
      return OSERR_INVALID_HANDLE;
    case ENOMEM:
    // Thread calls such as pthread_mutex_init report a lack of resources as EAGAIN, hence the same
    // answer as ENOMEM.
    case EAGAIN:
      return OSERR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return OSERR_INVALID_PARAMETER;
    case EINTR:
      return OSERR_INTERRUPT;
    case ENAMETOOLONG:
      return OSERR_FILENAME_EXCED_RANGE;
    case ETIMEDOUT:
      return OSERR_TIMEOUT;
    default:
      return OSERR_GEN_FAILURE;
  }
}

uint32_t OsQueryExePath(char *pszBuffer, size_t cb, size_t *pcch) noexcept {
  if (pszBuffer == nullptr || cb == 0) return OSERR_INVALID_PARAMETER;
  ssize_t cch = readlink("/proc/self/exe", pszBuffer, cb);
  if (cch < 0) return OsErrorOfErrno(errno);
  // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
  // is refused. This also guarantees room for the zero below.
  if (static_cast<size_t>(cch) >= cb) return OSERR_FILENAME_EXCED_RANGE;
  size_t cchPath = static_cast<size_t>(cch);
  constexpr size_t cchDeleted = sizeof kDeleted - 1;
  if (cchPath > cchDeleted &&
      std::memcmp(pszBuffer + cchPath - cchDeleted, kDeleted, cchDeleted) == 0) {
    cchPath -= cchDeleted;
  }
  pszBuffer[cchPath] = '\0';
  *pcch = cchPath;
  return 0;
}

uint64_t OsProcessMs() noexcept {
  int64_t llStart = g_llStartMs.load(std::memory_order_acquire);
  int64_t llNow = ClockMs(CLOCK_BOOTTIME);
  if (llStart < 0) {
    int64_t llKernel = KernelStartMs();
    int64_t llCandidate = llKernel >= 0 && llKernel <= llNow ? llKernel : llNow;
    // When threads race through the first call, one exchange wins and the losers receive its value
    // in llStart, so every caller measures from the same start.
    if (!g_llStartMs.compare_exchange_strong(llStart, llCandidate, std::memory_order_acq_rel)) {
      llCandidate = llStart;
    }
    llStart = llCandidate;
  }
  // Another thread may have stored a start later than this thread's llNow; the result is then 0
  // instead of a wrapped huge number.
  return llNow > llStart ? static_cast<uint64_t>(llNow - llStart) : 0;
}

void OsSleep(uint32_t ulMs) noexcept {
  if (ulMs == 0) {
    sched_yield();
    return;
  }
  timespec ts{static_cast<time_t>(ulMs / 1000), static_cast<long>(ulMs % 1000) * 1000000L};
  // nanosleep writes the unslept rest back into ts, so an interrupted sleep goes on with what is
  // left and not with the full time.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

bool OsLocalTime(OSLOCALTIME *pTime) noexcept {
  time_t t = time(nullptr);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return false;
  pTime->lYear = local.tm_year + 1900;
  pTime->lMonth = local.tm_mon + 1;
  pTime->lDay = local.tm_mday;
  pTime->lHour = local.tm_hour;
  pTime->lMinute = local.tm_min;
  pTime->lSecond = local.tm_sec;
  return true;
}

uint32_t OsQueryRelease(char *pszBuffer, size_t cb) noexcept {
  if (pszBuffer == nullptr || cb == 0) return OSERR_INVALID_PARAMETER;
  utsname name{};
  if (uname(&name) != 0) return OsErrorOfErrno(errno);
  size_t cch = strnlen(name.release, sizeof name.release);
  // A long release text is cut and still counts as success: "6.1.0" in a buffer of 4 bytes becomes
  // "6.1".
  if (cch >= cb) cch = cb - 1;
  std::memcpy(pszBuffer, name.release, cch);
  pszBuffer[cch] = '\0';
  return 0;
}

int OsLastErrno() noexcept { return errno; }
