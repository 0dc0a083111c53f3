// The trace facility: instances, configuration, the line writer, the error
// reports and the call forms that every module uses.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "ruvgif/qkbase.h"

struct TRCINSTANCE;
typedef TRCINSTANCE *HTRC;  // null: the default instance

#define TRC_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Levels.
inline constexpr uint8_t TRCL_LOW = 0;
inline constexpr uint8_t TRCL_TIME = 1;
inline constexpr uint8_t TRCL_HIGH = 2;
inline constexpr uint8_t TRCL_INFO = 5;
inline constexpr uint8_t TRCL_WARN = 7;
inline constexpr uint8_t TRCL_ERROR = 9;
inline constexpr uint8_t TRCL_FATAL = 10;

// Mask bits.
inline constexpr uint32_t TRCF_FILTER = 1;
inline constexpr uint32_t TRCF_SOURCE = 2;
inline constexpr uint32_t TRCF_DATE = 4;
inline constexpr uint32_t TRCF_TIME = 8;
inline constexpr uint32_t TRCF_MS = 16;
inline constexpr uint32_t TRCF_RAW = 32;

// Kinds.
inline constexpr uint32_t TRCK_LINE = 0;
inline constexpr uint32_t TRCK_ENTRY = 1;
inline constexpr uint32_t TRCK_EXIT = 2;

// Option bits of TrcInitExtended.
inline constexpr uint32_t TRCOPT_KEEPOPEN = 1;
inline constexpr uint32_t TRCOPT_APPEND = 2;
inline constexpr uint32_t TRCOPT_NOCHECK = 4;
inline constexpr uint32_t TRCOPT_HISTORY = 8;

// Instances and configuration.
QKRC TrcInitExtended(const char *pszName, HTRC *phTrc, uint32_t flOptions,
                     const char *pszFile) noexcept;
QKRC TrcInit(const char *pszName, HTRC *phTrc) noexcept;
// What every handler open does: TrcInitExtended(pszName, nullptr, 0, pszFile),
// TrcSetLevelFromEnv(nullptr), TrcSetDate(nullptr, 1) and TrcSetTime(nullptr, 1)
// one after another, with one look at the environment. Results are dropped.
void TrcInitForOpen(const char *pszName, const char *pszFile) noexcept;
void TrcInitFromEnv(HTRC *phTrc, const char *pszName) noexcept;
void TrcInitFromVars(HTRC *phTrc, const char *pszName, const char *pszFileVar,
                     const char *pszLevelVar) noexcept;
int32_t TrcTerminate(HTRC hTrc) noexcept;
uint8_t TrcSetLevel(HTRC hTrc, uint32_t ulLevel) noexcept;
int32_t TrcSetLevelEx(HTRC hTrc, uint32_t ulLevel, uint8_t *pbOldLevel) noexcept;
uint8_t TrcQueryLevel(HTRC hTrc) noexcept;
uint8_t TrcSetLevelFromEnv(HTRC hTrc) noexcept;
int32_t TrcSetDate(HTRC hTrc, int32_t fDate) noexcept;
int32_t TrcSetTime(HTRC hTrc, int32_t fTime) noexcept;
int32_t TrcSetIndent(HTRC hTrc, int32_t cIndent) noexcept;
void TrcSetKeepOpen(HTRC hTrc, int32_t fOff) noexcept;
void TrcSetPath(HTRC hTrc, const char *pszPath) noexcept;
void TrcSetPathFromEnv(HTRC hTrc) noexcept;
int32_t TrcIsInitialized() noexcept;
void TrcSuppress() noexcept;
void TrcResume() noexcept;

// The line writer and its calls; all return 0.
int32_t TrcWriteLine(HTRC hTrc, uint32_t flMask, const char *pszFile, int32_t lLine, uint8_t bLevel,
                     const char *pszFormat, va_list args, uint32_t ulKind) noexcept
    TRC_PRINTF(6, 0);
int32_t TrcLow(HTRC hTrc, const char *pszFile, int32_t lLine, const char *pszFormat, ...) noexcept
    TRC_PRINTF(4, 5);
int32_t TrcTime(HTRC hTrc, const char *pszFile, int32_t lLine, const char *pszFormat, ...) noexcept
    TRC_PRINTF(4, 5);
int32_t TrcHigh(HTRC hTrc, const char *pszFile, int32_t lLine, const char *pszFormat, ...) noexcept
    TRC_PRINTF(4, 5);
int32_t TrcInfo(HTRC hTrc, const char *pszFile, int32_t lLine, const char *pszFormat, ...) noexcept
    TRC_PRINTF(4, 5);
int32_t TrcWarn(HTRC hTrc, const char *pszFile, int32_t lLine, const char *pszFormat, ...) noexcept
    TRC_PRINTF(4, 5);
int32_t TrcErr(HTRC hTrc, const char *pszFile, int32_t lLine, const char *pszFormat, ...) noexcept
    TRC_PRINTF(4, 5);
int32_t TrcFatal(HTRC hTrc, const char *pszFile, int32_t lLine, const char *pszFormat, ...) noexcept
    TRC_PRINTF(4, 5);
int32_t TrcLine(HTRC hTrc, const char *pszFile, int32_t lLine, uint8_t bLevel,
                const char *pszFormat, ...) noexcept TRC_PRINTF(5, 6);
int32_t TrcLineEx(HTRC hTrc, const char *pszFile, int32_t lLine, uint8_t bLevel, uint32_t flMask,
                  const char *pszFormat, ...) noexcept TRC_PRINTF(6, 7);
int32_t TrcEntry(HTRC hTrc, const char *pszFile, int32_t lLine, const char *pszFormat, ...) noexcept
    TRC_PRINTF(4, 5);
int32_t TrcExit(HTRC hTrc, const char *pszFile, int32_t lLine, const char *pszFormat, ...) noexcept
    TRC_PRINTF(4, 5);
int32_t TrcDumpHex(HTRC hTrc, const char *pszFile, int32_t lLine, const void *pData,
                   uint32_t cb) noexcept;
int32_t TrcDumpText(HTRC hTrc, const char *pszFile, int32_t lLine, const void *pData,
                    uint32_t cb) noexcept;
int32_t TrcLastError(HTRC hTrc, const char *pszFile, int32_t lLine) noexcept;
int32_t TrcLastErrorFatal(HTRC hTrc, const char *pszFile, int32_t lLine) noexcept;
int32_t TrcOsVersion(HTRC hTrc, const char *pszFile, int32_t lLine) noexcept;

// Prefix formatter: writes level name, file name part, line, reserved (0) and
// thread value into pszDst (cbDst bytes, bounded); returns the characters written.
typedef int32_t (*PFNTRCPREFIX)(char *pszDst, size_t cbDst, const char *pszLevelName,
                                const char *pszFileName, int32_t lLine, int32_t lReserved,
                                uint32_t ulThread);
PFNTRCPREFIX TrcSetPrefixFormatter(PFNTRCPREFIX pfnFormatter) noexcept;
// Name of a level, or its number padded to 5 columns in pszBuffer (>= 6 bytes).
const char *TrcLevelName(uint8_t bLevel, char *pszBuffer) noexcept;

// Error reports.
int32_t TrcError(HTRC hTrc, const char *pszFile, int32_t lLine, const char *pszFormat, ...) noexcept
    TRC_PRINTF(4, 5);
int32_t TrcDumpHistory(HTRC hTrc) noexcept;

// Call forms. The error idiom: TrcError "rc=(0x%0x,%d,%s)" with the code and
// its row, then TrcDumpHistory; returns rc so a site reads
// `return QkReport(kSource, __LINE__, rc);`.
QKRC QkReport(const char *pszSource, int32_t lLine, QKRC rc) noexcept;
// The labelled form "%s : rc=(0x%x,%d,%s)", no history dump; returns rc.
QKRC QkReportLabel(const char *pszSource, int32_t lLine, const char *pszText, QKRC rc) noexcept;
