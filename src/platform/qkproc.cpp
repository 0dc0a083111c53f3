// Placeholder: returns "not implemented" until this module is built.
#include "platform/qkproc.h"

QKRC QkFileRead(int32_t, void *, uint32_t, uint32_t *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkFileWrite(int32_t, const void *, uint32_t, uint32_t *) noexcept { return QKERR_NOT_IMPLEMENTED; }
int32_t QkFileSeek(int32_t, int32_t, int32_t) noexcept { return -1; }
int32_t QkFileTell(int32_t) noexcept { return -1; }
QKRC QkFileClose(int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
int32_t QkFileOpen(const char *, bool, bool, QKRC *) noexcept { return -1; }
QKRC QkErrnoToRc(int, QKRC) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkOsErrorToRc(uint32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkSleep(uint32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkQueryModulePath(char *, uint32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkQueryProgramDir(char *, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkQueryProgramName(char *, size_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkQueryLocalTime(QKDATETIME *) noexcept { return QKERR_NOT_IMPLEMENTED; }
int32_t QkQueryThreadTag() noexcept { return -1; }
uint32_t QkQueryProcessMs() noexcept { return 0; }
QKRC QkQueryOsVersion(QKOSVERSION *) noexcept { return QKERR_NOT_IMPLEMENTED; }
int32_t QkQueryLastError() noexcept { return -1; }
