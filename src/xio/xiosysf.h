// The system-file backend: a buffered XIO layer over a POSIX descriptor.
#pragma once

#include <cstdint>

#include "ruvgif/xio.h"

QKRC XioAttachSysFile(HXIO hXio, const char *pszName, int32_t fOwned, int32_t hFile) noexcept;
// The same layer for reading, its positions counted from where the descriptor
// stands now (position 0): the descriptor's own position is asked only when
// it has to move. Writes do not move its positions; XioResyncFile refuses it
// (QKERR_NOT_SUPPORTED).
QKRC XioAttachSysFileFromHere(HXIO hXio, const char *pszName, int32_t fOwned,
                              int32_t hFile) noexcept;

// The bytes the layer reads ahead into its buffer.
inline constexpr int32_t kXioSysFileBuffer = 4096;

// What a layer from here can take from its creator instead of allocating it:
// its name (empty) and its buffer.
struct XIOSYSFILESTORE {
  char szName[1];
  uint8_t abBuffer[kXioSysFileBuffer];
};
// XioAttachSysFileFromHere(hXio, "", 0, hFile) with the name and the buffer
// in *pStore, which the caller keeps until the layer is closed.
QKRC XioAttachSysFileFromHereIn(HXIO hXio, XIOSYSFILESTORE *pStore, int32_t hFile) noexcept;
QKRC XioOpenFile(HXIO hXio, const char *pszName) noexcept;
QKRC XioDetachFileHandle(HXIO hXio, int32_t *phFile) noexcept;
// The second form: the handle itself, -1 when the stream is invalid or empty.
int32_t XioQueryFileHandle(HXIO hXio) noexcept;
QKRC XioResyncFile(HXIO hXio) noexcept;
