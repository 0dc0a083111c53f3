// Placeholder: returns "not implemented" until this module is built.
#include "xio/xiobase.h"

HXIO XioValidate(HXIO) noexcept { return nullptr; }
QKRC XioCreate(HXIO *, uint32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioPushLayer(HXIO, XIOLAYER *, const char *, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioPopLayer(HXIO) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioClose(HXIO) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioShare(HXIO *, HXIO) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioRead(HXIO, void *, int32_t, int32_t *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioReadByte(HXIO, uint8_t *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioWrite(HXIO, const void *, int32_t, int32_t *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioWriteByte(HXIO, uint32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioSeek(HXIO, int32_t, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
int32_t XioTell(HXIO) noexcept { return -1; }
QKRC XioSetReadFilter(HXIO, PFNXIOFILTER *, void **, PFNXIOFILTER, void *) noexcept { return QKERR_NOT_IMPLEMENTED; }
int32_t XioGetChar(HXIO) noexcept { return -1; }
QKRC XioUngetChar(HXIO, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioPushOrigin(HXIO, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioPopOrigin(HXIO, int32_t *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioSaveLocation(HXIO, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioQueryLocation(HXIO, int32_t, int32_t *, int32_t *, char *, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioQueryLayerName(HXIO, char *, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioSetDeleteOnClose(HXIO, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC XioReset(HXIO) noexcept { return QKERR_NOT_IMPLEMENTED; }
