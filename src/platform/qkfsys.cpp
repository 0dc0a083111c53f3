// Placeholder: returns "not implemented" until this module is built.
#include "platform/qkfsys.h"

QKRC QkFsEraseFile(const char *, uint32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkFsDeleteFile(const char *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkFsSetReadOnly(const char *, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
int32_t QkFsExists(const char *) noexcept { return -1; }
QKRC QkFsQueryExists(int32_t *, const char *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkFsChangeExt(char *, size_t, const char *, const char *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkFsJoinPath(char *, size_t, const char *, const char *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkFsSplitPath(char *, size_t, char *, size_t, const char *) noexcept { return QKERR_NOT_IMPLEMENTED; }
int32_t QkFsStripSlash(char *) noexcept { return -1; }
int32_t QkFsStripQuote(char *) noexcept { return -1; }
int32_t QkFsStripParen(char *) noexcept { return -1; }
