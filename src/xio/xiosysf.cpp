// Placeholder: returns "not implemented" until this module is built.
#include "xio/xiosysf.h"

QKRC XioAttachSysFile(HXIO, const char *, int32_t, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioOpenFile(HXIO, const char *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioDetachFileHandle(HXIO, int32_t *) noexcept { return QKERR_NOT_IMPLEMENTED; }
int32_t XioQueryFileHandle(HXIO) noexcept { return -1; }
QKRC XioResyncFile(HXIO) noexcept { return QKERR_NOT_IMPLEMENTED; }
