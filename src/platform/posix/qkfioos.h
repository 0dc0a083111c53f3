// File descriptors and file status over POSIX. Each call answers the
// runtime's error number (0 on success, -1 for a failure that set none) and leaves every policy to
// the platform modules above it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads up to cb bytes; a read interrupted by a signal is repeated.
int OsFileRead(int hFile, void *pBuffer, size_t cb, size_t *pcbRead) noexcept;
// One write of up to cb bytes; a write interrupted before any byte moved is repeated.
int OsFileWrite(int hFile, const void *pData, size_t cb, size_t *pcbWritten) noexcept;
// lWhence: 0 from the start, 1 from the current offset, 2 from the end.
int OsFileSeek(int hFile, int64_t llOffset, int lWhence, int64_t *pllPosition) noexcept;
int OsFileClose(int hFile) noexcept;
// Binary read, or write that appends or creates and truncates; close-on-exec.
int OsFileOpen(const char *pszName, bool fWrite, bool fAppend, int *phFile) noexcept;

// Opens for appending without following a symbolic link as the last part of
// the name and without waiting on a special file (a FIFO without a reader
// fails at once); fCreate creates a missing file.
int OsFileOpenNoFollow(const char *pszName, bool fCreate, int *phFile) noexcept;
// Empties an open file.
int OsFileTruncate(int hFile) noexcept;
// A stream that appends through an open descriptor (which it then owns);
// null on failure, the descriptor still the caller's.
std::FILE *OsFileStream(int hFile) noexcept;
// The descriptor beneath a stream.
int OsStreamFile(std::FILE *pFile) noexcept;

struct OSFILESTATUS {
  bool fRegular;
  bool fDirectory;
  uint64_t cLinks;  // names of the file
  int64_t llSize;
};
// Status of an open file.
int OsFileQueryStatus(int hFile, OSFILESTATUS *pStatus) noexcept;
// Status of a name; a symbolic link answers for itself, never for its target.
int OsFileQueryNameStatus(const char *pszName, OSFILESTATUS *pStatus) noexcept;

// File status and permissions.
int OsFileExists(const char *pszName, bool *pfExists) noexcept;
int OsFileSetOwnerWrite(const char *pszName, bool fWritable) noexcept;
int OsFileRemove(const char *pszName) noexcept;
