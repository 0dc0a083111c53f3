// Semaphore tier over POSIX threads. It keeps the mutex and event semantics
// the library relies on and answers in OS/2 error numbers (0 is success), so
// the layer above maps them with QkOsErrorToRc. No policy lives here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruvgif/qkbase.h"

// OS/2 error numbers produced by the tiers under platform/posix.
inline constexpr uint32_t OSERR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t OSERR_PATH_NOT_FOUND = 3;
inline constexpr uint32_t OSERR_TOO_MANY_OPEN_FILES = 4;
inline constexpr uint32_t OSERR_ACCESS_DENIED = 5;
inline constexpr uint32_t OSERR_INVALID_HANDLE = 6;
inline constexpr uint32_t OSERR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t OSERR_GEN_FAILURE = 31;
inline constexpr uint32_t OSERR_INVALID_PARAMETER = 87;
inline constexpr uint32_t OSERR_INTERRUPT = 95;
inline constexpr uint32_t OSERR_SEM_OWNER_DIED = 105;
inline constexpr uint32_t OSERR_SEM_NOT_FOUND = 187;
inline constexpr uint32_t OSERR_FILENAME_EXCED_RANGE = 206;
inline constexpr uint32_t OSERR_DUPLICATE_NAME = 285;
inline constexpr uint32_t OSERR_NOT_OWNER = 288;
inline constexpr uint32_t OSERR_TOO_MANY_SEMAPHORES = 290;
inline constexpr uint32_t OSERR_TOO_MANY_OPENS = 291;
inline constexpr uint32_t OSERR_TOO_MANY_POSTS = 298;
inline constexpr uint32_t OSERR_ALREADY_POSTED = 299;
inline constexpr uint32_t OSERR_ALREADY_RESET = 300;
inline constexpr uint32_t OSERR_SEM_BUSY = 301;
inline constexpr uint32_t OSERR_TIMEOUT = 640;

// System names: "\sem32\" followed by at most 252 characters of the caller's
// name; with the terminating zero they fit this many bytes.
inline constexpr size_t OS_SEM_NAME_SIZE = 260;
inline constexpr size_t OS_SEM_NAME_USER_MAX = 252;
inline constexpr char OS_SEM_PREFIX[] = "\\sem32\\";

// Builds the system name of pszName into szSysName and returns it; null for a
// null name. With fKeepPrefixed, a name that already begins with the prefix
// (in any letter case) is taken unchanged (cut to the system name's limit).
const char *OsSemBuildName(char (&szSysName)[OS_SEM_NAME_SIZE], const char *pszName,
                           bool fKeepPrefixed) noexcept;

// Mutex semaphores. A time-out of 0 tries once, a negative one waits without
// limit, a positive one is measured on the monotonic clock. flAttr
// (DC_SEM_SHARED) is accepted; every semaphore lives within this process.
uint32_t OsCreateMutexSem(const char *pszSysName, HMTX *phmtx, uint32_t flAttr,
                          bool fOwned) noexcept;
uint32_t OsOpenMutexSem(const char *pszSysName, HMTX *phmtx) noexcept;
uint32_t OsRequestMutexSem(HMTX hmtx, int32_t lTimeoutMs) noexcept;
uint32_t OsReleaseMutexSem(HMTX hmtx) noexcept;
uint32_t OsCloseMutexSem(HMTX hmtx) noexcept;

// Event semaphores.
uint32_t OsCreateEventSem(const char *pszSysName, HEV *phev, uint32_t flAttr,
                          bool fPosted) noexcept;
uint32_t OsOpenEventSem(const char *pszSysName, HEV *phev) noexcept;
uint32_t OsPostEventSem(HEV hev) noexcept;
uint32_t OsWaitEventSem(HEV hev, int32_t lTimeoutMs) noexcept;
uint32_t OsResetEventSem(HEV hev, uint32_t *pcPosts) noexcept;
uint32_t OsCloseEventSem(HEV hev) noexcept;
