// Placeholder: returns "not implemented" until this module is built.
#include "trace/trace.h"

QKRC TrcInitExtended(const char *, HTRC *, uint32_t, const char *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC TrcInit(const char *, HTRC *) noexcept { return QKERR_NOT_IMPLEMENTED; }
void TrcInitFromEnv(HTRC *, const char *) noexcept { }
void TrcInitFromVars(HTRC *, const char *, const char *, const char *) noexcept { }
int32_t TrcTerminate(HTRC) noexcept { return -1; }
uint8_t TrcSetLevel(HTRC, uint32_t) noexcept { return 0; }
int32_t TrcSetLevelEx(HTRC, uint32_t, uint8_t *) noexcept { return -1; }
uint8_t TrcQueryLevel(HTRC) noexcept { return 0; }
uint8_t TrcSetLevelFromEnv(HTRC) noexcept { return 0; }
int32_t TrcSetDate(HTRC, int32_t) noexcept { return -1; }
int32_t TrcSetTime(HTRC, int32_t) noexcept { return -1; }
int32_t TrcSetIndent(HTRC, int32_t) noexcept { return -1; }
void TrcSetKeepOpen(HTRC, int32_t) noexcept { }
void TrcSetPath(HTRC, const char *) noexcept { }
void TrcSetPathFromEnv(HTRC) noexcept { }
int32_t TrcIsInitialized() noexcept { return -1; }
void TrcSuppress() noexcept { }
void TrcResume() noexcept { }
int32_t TrcWriteLine(HTRC, uint32_t, const char *, int32_t, uint8_t, const char *, va_list, uint32_t) noexcept { return -1; }
int32_t TrcLow(HTRC, const char *, int32_t, const char *, ...) noexcept { return -1; }
int32_t TrcTime(HTRC, const char *, int32_t, const char *, ...) noexcept { return -1; }
int32_t TrcHigh(HTRC, const char *, int32_t, const char *, ...) noexcept { return -1; }
int32_t TrcInfo(HTRC, const char *, int32_t, const char *, ...) noexcept { return -1; }
int32_t TrcWarn(HTRC, const char *, int32_t, const char *, ...) noexcept { return -1; }
int32_t TrcErr(HTRC, const char *, int32_t, const char *, ...) noexcept { return -1; }
int32_t TrcFatal(HTRC, const char *, int32_t, const char *, ...) noexcept { return -1; }
int32_t TrcLine(HTRC, const char *, int32_t, uint8_t, const char *, ...) noexcept { return -1; }
int32_t TrcLineEx(HTRC, const char *, int32_t, uint8_t, uint32_t, const char *, ...) noexcept { return -1; }
int32_t TrcEntry(HTRC, const char *, int32_t, const char *, ...) noexcept { return -1; }
int32_t TrcExit(HTRC, const char *, int32_t, const char *, ...) noexcept { return -1; }
int32_t TrcDumpHex(HTRC, const char *, int32_t, const void *, uint32_t) noexcept { return -1; }
int32_t TrcDumpText(HTRC, const char *, int32_t, const void *, uint32_t) noexcept { return -1; }
int32_t TrcLastError(HTRC, const char *, int32_t) noexcept { return -1; }
int32_t TrcLastErrorFatal(HTRC, const char *, int32_t) noexcept { return -1; }
int32_t TrcOsVersion(HTRC, const char *, int32_t) noexcept { return -1; }
PFNTRCPREFIX TrcSetPrefixFormatter(PFNTRCPREFIX) noexcept { return nullptr; }
const char * TrcLevelName(uint8_t, char *) noexcept { return nullptr; }
