// XIO streams: the stream object (public layout in ruvgif/xio.h) and its
// operations. Every operation validates the handle first.
#pragma once

#include <cstdint>

#include "ruvgif/xio.h"

HXIO XioValidate(HXIO hXio) noexcept;
QKRC XioCreate(HXIO *phXio, uint32_t flMode) noexcept;
// XioCreate in the caller's storage, which the stream's last XioClose leaves
// to the caller: it closes the layers and frees nothing of the object.
QKRC XioCreateIn(XIOSTREAM *pStream, uint32_t flMode) noexcept;
QKRC XioPushLayer(HXIO hXio, XIOLAYER *pLayer, const char *pszName, int32_t fOwned) noexcept;
// XioPushLayer under a name the caller keeps as long as the layer: no copy.
QKRC XioPushLayerKeptName(HXIO hXio, XIOLAYER *pLayer, char *pszName, int32_t fOwned) noexcept;
QKRC XioPopLayer(HXIO hXio) noexcept;
QKRC XioClose(HXIO hXio) noexcept;
QKRC XioShare(HXIO *phXio, HXIO hXio) noexcept;
QKRC XioRead(HXIO hXio, void *pBuffer, int32_t cb, int32_t *pcbRead) noexcept;
QKRC XioReadByte(HXIO hXio, uint8_t *pbByte) noexcept;
QKRC XioWrite(HXIO hXio, const void *pData, int32_t cb, int32_t *pcbWritten) noexcept;
QKRC XioWriteByte(HXIO hXio, uint32_t ulByte) noexcept;
QKRC XioSeek(HXIO hXio, int32_t lOffset, int32_t lWhence) noexcept;
int32_t XioTell(HXIO hXio) noexcept;
QKRC XioSetReadFilter(HXIO hXio, PFNXIOFILTER *ppfnOld, void **ppOldData, PFNXIOFILTER pfnNew,
                      void *pNewData) noexcept;
int32_t XioGetChar(HXIO hXio) noexcept;
QKRC XioUngetChar(HXIO hXio, int32_t lValue) noexcept;
QKRC XioPushOrigin(HXIO hXio, int32_t lStep) noexcept;
QKRC XioPopOrigin(HXIO hXio, int32_t *plStep) noexcept;
QKRC XioSaveLocation(HXIO hXio, int32_t iSlot) noexcept;
QKRC XioQueryLocation(HXIO hXio, int32_t iSlot, int32_t *plLine, int32_t *plColumn, char *pszBuffer,
                      int32_t cbBuffer) noexcept;
QKRC XioQueryLayerName(HXIO hXio, char *pszBuffer, int32_t cbBuffer) noexcept;
QKRC XioSetDeleteOnClose(HXIO hXio, int32_t fDelete) noexcept;
QKRC XioReset(HXIO hXio) noexcept;
