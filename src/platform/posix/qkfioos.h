// File descriptors and file status over POSIX. Each call answers the
// runtime's error number (0 on success, -1 for a failure that set none) and leaves every policy to
// the platform modules above it.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads up to cb bytes; a read interrupted by a signal is repeated.
int OsFileRead(int hFile, void *pBuffer, size_t cb, size_t *pcbRead) noexcept;
// One write of up to cb bytes; a write interrupted before any byte moved is repeated.
int OsFileWrite(int hFile, const void *pData, size_t cb, size_t *pcbWritten) noexcept;
// lWhence: 0 from the start, 1 from the current offset, 2 from the end.
int OsFileSeek(int hFile, int64_t llOffset, int lWhence, int64_t *pllPosition) noexcept;
int OsFileClose(int hFile) noexcept;
// Binary read, or write that appends or creates and truncates; close-on-exec.
int OsFileOpen(const char *pszName, bool fWrite, bool fAppend, int *phFile) noexcept;

// File status and permissions.
int OsFileExists(const char *pszName, bool *pfExists) noexcept;
int OsFileSetOwnerWrite(const char *pszName, bool fWritable) noexcept;
int OsFileRemove(const char *pszName) noexcept;
