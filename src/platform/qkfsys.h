// File-name and file operations (POSIX paths; "/" and "\" both count as a
// separator wherever one is looked for). Every operation that builds a path
// takes its output size and gives QKERR_BUFFER_TOO_SMALL rather than overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ruvgif/qkrc.h"

// Option bits of QkFsEraseFile.
inline constexpr uint32_t QKFS_ERASE_FORCE = 0x01;
inline constexpr uint32_t QKFS_ERASE_KEEP = 0x02;
inline constexpr uint32_t QKFS_ERASE_RETRY = 0x04;
inline constexpr uint32_t QKFS_ERASE_QUIET = 0x08;

QKRC QkFsEraseFile(const char *pszName, uint32_t flOptions) noexcept;
QKRC QkFsDeleteFile(const char *pszName) noexcept;
QKRC QkFsSetReadOnly(const char *pszName, int32_t fReadOnly) noexcept;
int32_t QkFsExists(const char *pszName) noexcept;
QKRC QkFsQueryExists(int32_t *pfExists, const char *pszName) noexcept;
// pszOut may be the same buffer as pszPath.
QKRC QkFsChangeExt(char *pszOut, size_t cbOut, const char *pszPath, const char *pszExt) noexcept;
QKRC QkFsJoinPath(char *pszOut, size_t cbOut, const char *pszDir, const char *pszName) noexcept;
// Either output may be null (its size is then ignored).
QKRC QkFsSplitPath(char *pszDir, size_t cbDir, char *pszName, size_t cbName,
                   const char *pszPath) noexcept;
int32_t QkFsStripSlash(char *psz) noexcept;
int32_t QkFsStripQuote(char *psz) noexcept;
int32_t QkFsStripParen(char *psz) noexcept;

// A log file (the trace's) for appending, created when missing: never
// reached through a symbolic link as the last part of its name, never waited
// for (a FIFO), and taken only when it is a regular file with no other name.
// Null when the name gives no such file.
std::FILE *QkFsOpenLog(const char *pszName) noexcept;
// Size of an open log file; -1 when unknown.
int64_t QkFsQueryLogSize(std::FILE *pFile) noexcept;
// Empties an open log file.
QKRC QkFsEmptyLog(std::FILE *pFile) noexcept;
// Removes a log file. Only a regular file is removed; a symbolic link, a
// FIFO or a directory of that name stays. A missing file is no error.
QKRC QkFsRemoveLog(const char *pszName) noexcept;

// "/" and "\" are both separators.
inline bool QkFsIsSeparator(char c) noexcept { return c == '/' || c == '\\'; }
// The file name of a path: what follows its last separator.
const char *QkFsFindName(const char *pszPath) noexcept;
// The extension of a file name: its last period and what follows, or its
// end when it has none. A leading period belongs to the name (".profile").
const char *QkFsFindExt(const char *pszName) noexcept;
