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

#define RUVGIF_VERSION_MAJOR 1
#define RUVGIF_VERSION_MINOR 0
#define RUVGIF_VERSION_PATCH 0
#define RUVGIF_VERSION_STRING "1.0.0"

/* Signature test: 1 when cbData >= 6 and the data begin with "GIF87a" or
 * "GIF89a", else 0. RuvCheck is the same function. */
uint32_t GifCheck(const void *pbData, uint32_t cbData);
uint32_t RuvCheck(const void *pbData, uint32_t cbData);

/* Open on an operating-system file handle (a POSIX descriptor; -1 for none).
 * The handle stays the host's. RuvOpen is the same function. */
QKRC GifOpen(int32_t hFile, RUVHANDLER **ppHandler, uint32_t flOpen, uint32_t ulReserved);
QKRC RuvOpen(int32_t hFile, RUVHANDLER **ppHandler, uint32_t flOpen, uint32_t ulReserved);

/* Open on a stream the host holds, positioned at the start of the GIF data.
 * The stream stays the host's; the handler never closes it. */
QKRC RuvOpenXio(HXIO hXio, RUVHANDLER **ppHandler, uint32_t flOpen);

/* The functions of the record's table, also exported under these names. */
QKRC GifRead(RUVHANDLER *pHandler, uint8_t *pbImage);
QKRC GifWrite(RUVHANDLER *pHandler, const uint8_t *pbImage);
QKRC GifQueryAttr(RUVHANDLER *pHandler, uint32_t ulAttr, uint32_t cbBuffer, void *pBuffer);
QKRC GifSetAttr(RUVHANDLER *pHandler, uint32_t ulAttr, uint32_t cbValue, const void *pValue);
QKRC GifClose(RUVHANDLER *pHandler);

#ifdef __cplusplus
}
#endif

#endif
