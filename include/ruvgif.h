/* RUVGIF: GIF87a/GIF89a reader and writer for host imaging applications.
 * Everything a host needs: the handler record, progress block, open flags,
 * attribute ids, return codes, the XIO stream layout and the entries. */
#ifndef RUVGIF_H
#define RUVGIF_H

#include <stdint.h>

#include "ruvgif/handler.h"
#include "ruvgif/qkbase.h"
#include "ruvgif/qkrc.h"
#include "ruvgif/xio.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RUVGIF_VERSION_MAJOR  1
#define RUVGIF_VERSION_MINOR  0
#define RUVGIF_VERSION_PATCH  0
#define RUVGIF_VERSION_STRING "1.0.0"

/* The entries never throw; C++ sees them declared as they are defined. */
#ifdef __cplusplus
#define RUV_NOEXCEPT noexcept
#else
#define RUV_NOEXCEPT
#endif

/* Signature test: 1 when cbData >= 6 and the data begin with "GIF87a" or
 * "GIF89a", else 0. RuvCheck is the same function. */
uint32_t GifCheck(const void *pbData, uint32_t cbData) RUV_NOEXCEPT;
uint32_t RuvCheck(const void *pbData, uint32_t cbData) RUV_NOEXCEPT;

/* Open on an operating-system file handle (a POSIX descriptor; -1 for none).
 * The handle stays the host's. RuvOpen is the same function. */
QKRC GifOpen(int32_t hFile, RUVHANDLER **ppHandler, uint32_t flOpen,
             uint32_t ulReserved) RUV_NOEXCEPT;
QKRC RuvOpen(int32_t hFile, RUVHANDLER **ppHandler, uint32_t flOpen,
             uint32_t ulReserved) RUV_NOEXCEPT;

/* Open on a stream the host holds, positioned at the start of the GIF data.
 * The stream stays the host's; the handler never closes it. */
QKRC RuvOpenXio(HXIO hXio, RUVHANDLER **ppHandler, uint32_t flOpen) RUV_NOEXCEPT;

/* The functions of the record's table, also exported under these names. */
QKRC GifRead(RUVHANDLER *pHandler, uint8_t *pbImage) RUV_NOEXCEPT;
QKRC GifWrite(RUVHANDLER *pHandler, const uint8_t *pbImage) RUV_NOEXCEPT;
QKRC GifQueryAttr(RUVHANDLER *pHandler, uint32_t ulAttr, uint32_t cbBuffer,
                  void *pBuffer) RUV_NOEXCEPT;
QKRC GifSetAttr(RUVHANDLER *pHandler, uint32_t ulAttr, uint32_t cbValue,
                const void *pValue) RUV_NOEXCEPT;
QKRC GifClose(RUVHANDLER *pHandler) RUV_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
