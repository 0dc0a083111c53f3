// The operating-system layer: file-handle I/O with QKRC results, error
// translation, sleep, program path and directory, local time, thread tag.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruvgif/qkbase.h"

// File handles are POSIX descriptors; -1 is never valid.
QKRC QkFileRead(int32_t hFile, void *pBuffer, uint32_t cb, uint32_t *pcbRead) noexcept;
QKRC QkFileWrite(int32_t hFile, const void *pData, uint32_t cb, uint32_t *pcbWritten) noexcept;
// Positions beyond 2^31 - 1 answer -1, never a truncated value.
int32_t QkFileSeek(int32_t hFile, int32_t lOffset, int32_t lWhence) noexcept;
int32_t QkFileTell(int32_t hFile) noexcept;
// The same with the system's 64-bit offsets: the new offset, or -1.
int64_t QkFileSeek64(int32_t hFile, int64_t llOffset, int32_t lWhence) noexcept;
int64_t QkFileTell64(int32_t hFile) noexcept;
QKRC QkFileClose(int32_t hFile) noexcept;
// Opens a file for binary reading (never a directory), or for writing
// (appending, or creating and truncating); -1 on failure with *prc set to
// the result.
int32_t QkFileOpen(const char *pszName, bool fWrite, bool fAppend, QKRC *prc) noexcept;

QKRC QkErrnoToRc(int iErrno, QKRC rcDefault) noexcept;
QKRC QkOsErrorToRc(uint32_t ulOsError) noexcept;

QKRC QkSleep(uint32_t ulMs) noexcept;
QKRC QkQueryModulePath(char *pszBuffer, uint32_t cbBuffer) noexcept;
QKRC QkQueryProgramDir(char *pszBuffer, int32_t cbBuffer) noexcept;
// Base name of the program without its last extension ("" when unknown).
QKRC QkQueryProgramName(char *pszBuffer, size_t cbBuffer) noexcept;
QKRC QkQueryLocalTime(QKDATETIME *pDateTime) noexcept;
int32_t QkQueryThreadTag() noexcept;
// Milliseconds since the process started (monotonic).
uint32_t QkQueryProcessMs() noexcept;

// Operating-system version for the trace's version line.
struct QKOSVERSION {
  uint8_t bSystem;  // 8: Linux
  int32_t lMajor;
  int32_t lMinor;
  int32_t lBuild;
  char szServiceLevel[64];
};
QKRC QkQueryOsVersion(QKOSVERSION *pVersion) noexcept;
// The last error of the platform (errno on entry), for the last-error line.
int32_t QkQueryLastError() noexcept;
