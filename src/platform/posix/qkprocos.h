// Process services over POSIX: the executable's path, clocks, sleep, local
// time, the kernel release and the last error number. Results in OS/2 error
// numbers where a call can fail; no policy lives here.
#pragma once

#include <cstddef>
#include <cstdint>

// Full path of the running executable (a trailing " (deleted)" removed) into
// a buffer of cb bytes, terminated; *pcch receives its length.
uint32_t OsQueryExePath(char *pszBuffer, size_t cb, size_t *pcch) noexcept;

// Milliseconds since the process started, on a monotonic clock.
uint64_t OsProcessMs() noexcept;

// Sleeps that many milliseconds, resuming after signals; 0 yields.
void OsSleep(uint32_t ulMs) noexcept;

struct OSLOCALTIME {
  int32_t lYear;   // full year
  int32_t lMonth;  // 1..12
  int32_t lDay;
  int32_t lHour;
  int32_t lMinute;
  int32_t lSecond;
};
// The current local time; false when the runtime cannot convert it.
bool OsLocalTime(OSLOCALTIME *pTime) noexcept;

// The kernel release text ("6.1.0-18-amd64") into a buffer of cb bytes.
uint32_t OsQueryRelease(char *pszBuffer, size_t cb) noexcept;

// The calling thread's error number as it stands.
int OsLastErrno() noexcept;

// OS/2 error number of a runtime error number (never 0 for a failure).
uint32_t OsErrorOfErrno(int iErrno) noexcept;
