/* The XIO stream object and its layer record: a binary interface shared with
 * hosts that build streams with their own implementation and hand them to
 * RuvOpenXio. The layout is fixed; the operations stored in the object and in
 * each layer are always called through these pointers.
 *
 * XIOLAYER                 ILP32  LP64
 *   aulBackend[6]             0      0   backend data, six pointer-sized words
 *   pszName                  24     48
 *   pfnFreeName              28     56
 *   fOwned                   32     64
 *   fBomPending              36     68
 *   lLine                    40     72
 *   lColumn                  44     76
 *   pCodePage                48     80
 *   lEncoding                52     88
 *   pOriginStack             56     96
 *   lOrigin                  60    104
 *   fDeleteOnClose           64    108
 *   pfnRead                  68    112
 *   pfnWrite                 72    120
 *   pfnSeek                  76    128
 *   pfnTell                  80    136
 *   pfnClose                 84    144
 *   size                     88    152
 *
 * XIOSTREAM                ILP32  LP64
 *   ulTag                     0      0   "XIO\0"
 *   pfnDestroy                4      8
 *   pfnReset                  8     16
 *   pfnSaveLocation          12     24
 *   flMode                   16     32
 *   pDefCodePage             20     40
 *   lDefEncoding             24     48
 *   aLocation[16]            28     56
 *   aHistory[10]            220    312
 *   iHistCur                420    512
 *   iHistNew                424    516
 *   aPushBack[10]           428    520
 *   nPushBack               468    560
 *   aLayer[10]              472    568
 *   iLayer                 1352   2088
 *   cUsers                 1356   2092
 *   hmtxUsers              1360   2096
 *   pfnFilter              1364   2104
 *   pFilterData            1368   2112
 *   size                   1372   2120
 */
#ifndef RUVGIF_XIO_H
#define RUVGIF_XIO_H

#include <stdint.h>

#include "qkbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mode bits (flMode). Exactly one of XIO_READ and XIO_WRITE is set. */
#define XIO_READ    0x01u
#define XIO_WRITE   0x02u
#define XIO_AUTOPOP 0x04u
#define XIO_NOCR    0x08u
#define XIO_APPEND  0x10u
#define XIO_NOLF    0x20u

#define XIO_MAX_LAYERS     10
#define XIO_MAX_PUSHBACK   10
#define XIO_HISTORY_SIZE   10
#define XIO_LOCATION_SLOTS 16

typedef struct XIOSTREAM XIOSTREAM;
typedef XIOSTREAM *HXIO;
typedef struct XIOLAYER XIOLAYER;

/* Layer operations; each receives the address of its layer record inside the
 * stream object. Counts and offsets are signed 32-bit. */
typedef QKRC (*PFNXIOREAD)(XIOLAYER *pLayer, void *pBuffer, int32_t cb, int32_t *pcbRead);
typedef QKRC (*PFNXIOWRITE)(XIOLAYER *pLayer, const void *pData, int32_t cb, int32_t *pcbWritten);
typedef QKRC (*PFNXIOSEEK)(XIOLAYER *pLayer, int32_t lOffset, int32_t lWhence);
typedef int32_t (*PFNXIOTELL)(XIOLAYER *pLayer);
typedef QKRC (*PFNXIOCLOSE)(XIOLAYER *pLayer);

/* Stream operations stored in the object by the module that created it. */
typedef QKRC (*PFNXIODESTROY)(HXIO hXio);
typedef QKRC (*PFNXIORESET)(HXIO hXio);
typedef QKRC (*PFNXIOSAVELOCATION)(HXIO hXio, int32_t iSlot);

/* Read filter: may change the byte in place and set *pfDrop to remove it. */
typedef QKRC (*PFNXIOFILTER)(uint8_t *pbByte, uint32_t ulByte, int32_t *pfDrop, void *pData);

typedef struct XIOLOCATION {
  char *pszName;
  int32_t lLine;
  int32_t lColumn;
} XIOLOCATION;

typedef struct XIOHISTENTRY {
  uint16_t usChar;
  uint16_t usReserved;
  int32_t iLayerOfChar;
  int32_t lLine;
  int32_t lColumn;
  int32_t cbChar;
} XIOHISTENTRY;

struct XIOLAYER {
  uintptr_t aulBackend[6];
  char *pszName;
  PFNQKFREE pfnFreeName;
  int32_t fOwned;
  int32_t fBomPending;
  int32_t lLine;
  int32_t lColumn;
  const uint16_t *pCodePage;
  int32_t lEncoding;
  HQKSTACK pOriginStack;
  int32_t lOrigin;
  int32_t fDeleteOnClose;
  PFNXIOREAD pfnRead;
  PFNXIOWRITE pfnWrite;
  PFNXIOSEEK pfnSeek;
  PFNXIOTELL pfnTell;
  PFNXIOCLOSE pfnClose;
};

struct XIOSTREAM {
  uint32_t ulTag;
  PFNXIODESTROY pfnDestroy;
  PFNXIORESET pfnReset;
  PFNXIOSAVELOCATION pfnSaveLocation;
  uint32_t flMode;
  const uint16_t *pDefCodePage;
  int32_t lDefEncoding;
  XIOLOCATION aLocation[XIO_LOCATION_SLOTS];
  XIOHISTENTRY aHistory[XIO_HISTORY_SIZE];
  int32_t iHistCur;
  int32_t iHistNew;
  int32_t aPushBack[XIO_MAX_PUSHBACK];
  int32_t nPushBack;
  XIOLAYER aLayer[XIO_MAX_LAYERS];
  int32_t iLayer;
  int32_t cUsers;
  HMTX hmtxUsers;
  PFNXIOFILTER pfnFilter;
  void *pFilterData;
};

#ifdef __cplusplus
}
#endif

#endif
