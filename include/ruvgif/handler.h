/* The handler record, its progress block, open flags and attribute ids.
 *
 * RUVHANDLER public header   ILP32  LP64
 *   szName[12]                   0      0   "RUV GIF"
 *   szExtension[4]              12     12   "GIF"
 *   szDescription[64]           16     16   "Graphics Interchange Format"
 *   hFile                       80     80
 *   ulHandlerType               84     84   200
 *   flOpen                      88     88
 *   fImageComplete              92     92
 *   ulPlanes                    96     96
 *   ulWidth                    100    100
 *   ulHeight                   104    104
 *   ulBpp                      108    108
 *   ulCompression              112    112   8 (LZW)
 *   ulImageType                116    116
 *   ulXResolution              120    120
 *   ulYResolution              124    124
 *   ulTargetWidth              128    128
 *   ulTargetHeight             132    132
 *   aulReserved[2]             136    136
 *   progress                   144    144   RUVPROGRESS:
 *     pHandler                 144    144
 *     ulUser                   148    152
 *     ulTotal                  152    156
 *     ulDone                   156    160
 *     ulStop                   160    164
 *     pfnProgress              164    168
 *   pfnClose                   168    176
 *   pfnRead                    172    184
 *   pfnWrite                   176    192
 *   pfnQueryAttr               180    200
 *   pfnSetAttr                 184    208
 *   pfnReserved                188    216
 *   size of the public header  192    224
 * The handler's private state follows the public header in the same block. */
#ifndef RUVGIF_HANDLER_H
#define RUVGIF_HANDLER_H

#include <stdint.h>

#include "qkrc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Open flags (flOpen). RUVOPEN_READ wins over the others. */
#define RUVOPEN_READ     1u
#define RUVOPEN_WRITE    2u
#define RUVOPEN_RESERVED 4u

/* Attribute ids. */
#define RUVATTR_HANDLER_TYPE           1u
#define RUVATTR_EXTENSION              2u
#define RUVATTR_DESCRIPTION            3u
#define RUVATTR_BYTES_PER_LINE         20u
#define RUVATTR_SUPPORTED_COMPRESSIONS 21u
#define RUVATTR_DEFAULT_COMPRESSION    22u
#define RUVATTR_IMAGE_COMPLETE         23u
#define RUVATTR_COMPRESSION_NAME       26u
#define RUVATTR_COMPRESSION_SHORT_NAME 27u
#define RUVATTR_ROWS_DONE              30u
#define RUVATTR_WIDTH                  31u
#define RUVATTR_HEIGHT                 32u
#define RUVATTR_TARGET_WIDTH           33u
#define RUVATTR_TARGET_HEIGHT          34u
#define RUVATTR_BPP                    35u
#define RUVATTR_COMPRESSION            36u
#define RUVATTR_PLANES                 37u
#define RUVATTR_XRESOLUTION            38u
#define RUVATTR_YRESOLUTION            39u
#define RUVATTR_IMAGE_TYPE             40u
#define RUVATTR_COLOR_MAP              42u
#define RUVATTR_FILE_BYTES_PER_LINE    50u
#define RUVATTR_FILE_WIDTH             51u
#define RUVATTR_FILE_HEIGHT            52u
#define RUVATTR_FILE_BPP               53u
#define RUVATTR_FILE_XRESOLUTION       54u
#define RUVATTR_FILE_YRESOLUTION       55u
#define RUVATTR_FILE_IMAGE_TYPE        56u
#define RUVATTR_PROGRESS_USER          90u
#define RUVATTR_PROGRESS_STOP          91u
#define RUVATTR_PROGRESS_CALLBACK      92u /* pointer-sized value */
#define RUVATTR_OS_HANDLE              93u
#define RUVATTR_GIF_VERSION            1000u
#define RUVATTR_GIF_TRANSPARENT        1001u
#define RUVATTR_GIF_INTERLACE          1002u

/* Frames, animation and file size. A read handler answers these for the
 * selected frame; on a write handler they describe the next frame written. */
#define RUVATTR_GIF_FRAME_COUNT   1003u /* images in the file (read), written so far (write) */
#define RUVATTR_GIF_FRAME         1004u /* the selected frame, 0-based */
#define RUVATTR_GIF_FRAME_LEFT    1005u /* the frame's position on the logical screen */
#define RUVATTR_GIF_FRAME_TOP     1006u
#define RUVATTR_GIF_DELAY         1007u /* hundredths of a second */
#define RUVATTR_GIF_DISPOSAL      1008u /* 0 to 7 as stored */
#define RUVATTR_GIF_LOOP_COUNT    1009u /* 0 forever, n loops, -1 none */
#define RUVATTR_GIF_SCREEN_WIDTH  1010u /* the logical screen */
#define RUVATTR_GIF_SCREEN_HEIGHT 1011u
#define RUVATTR_GIF_BACKGROUND    1012u /* background colour index */
#define RUVATTR_GIF_CANVAS        1013u /* 1: GifRead delivers the composited BGRA canvas */
#define RUVATTR_GIF_TRUNCATED     1014u /* 1: the last read's image data ended early */
#define RUVATTR_GIF_MAX_PIXELS    1015u /* largest logical screen canvas mode allocates */
#define RUVATTR_GIF_ANIMATION     1016u /* write: 1 = every GifWrite adds a frame */
#define RUVATTR_GIF_LOCAL_TABLE   1017u /* write: 1 = the next frame carries a local table */
#define RUVATTR_GIF_MINIMIZE      1018u /* write: 1 = smallest table, code size, rectangles */
/* Read, canvas mode: 1 = the host's buffer still holds what the last read put
 * there. A read of the frame after the last one read, into the same buffer as
 * that read, then writes only the pixels that may have changed: the last
 * frame's rectangle when its disposal clears or restores it, and this frame's
 * rectangle. Any other read (another buffer, another frame, the first read,
 * a read after one that failed or was cancelled) writes the whole screen.
 * 0 (the default): every read writes the whole screen. */
#define RUVATTR_GIF_CANVAS_KEPT   1019u

/* Compression ids (single bits). */
#define RUVCOMP_NONE     1u
#define RUVCOMP_RLE      4u
#define RUVCOMP_LZW      8u
#define RUVCOMP_PACKBITS 16u
#define RUVCOMP_CCITT    32u
#define RUVCOMP_FAXG3    64u
#define RUVCOMP_FAXG4    128u
#define RUVCOMP_MMR      4096u
#define RUVCOMP_IPFIX    8192u
#define RUVCOMP_JPEG     16384u
#define RUVCOMP_PCD      32768u
#define RUVCOMP_JPEG2    65536u

/* Image types (ulImageType). */
#define RUVTYPE_BW      1u
#define RUVTYPE_GREY    2u
#define RUVTYPE_PALETTE 4u
#define RUVTYPE_RGB     8u
#define RUVTYPE_RGB16   16u
#define RUVTYPE_RGB32   32u

#define RUV_HANDLER_TYPE 200u

typedef struct RUVHANDLER RUVHANDLER;
typedef struct RUVPROGRESS RUVPROGRESS;

/* Progress callback: called after every row with the progress block; a
 * non-zero result stops the transfer with RUVERR_CANCELED. */
typedef uint32_t (*PFNRUVPROGRESS)(RUVPROGRESS *pProgress);

typedef QKRC (*PFNRUVCLOSE)(RUVHANDLER *pHandler);
typedef QKRC (*PFNRUVREAD)(RUVHANDLER *pHandler, uint8_t *pbImage);
typedef QKRC (*PFNRUVWRITE)(RUVHANDLER *pHandler, const uint8_t *pbImage);
typedef QKRC (*PFNRUVQUERYATTR)(RUVHANDLER *pHandler, uint32_t ulAttr, uint32_t cbBuffer,
                                void *pBuffer);
typedef QKRC (*PFNRUVSETATTR)(RUVHANDLER *pHandler, uint32_t ulAttr, uint32_t cbValue,
                              const void *pValue);

struct RUVPROGRESS {
  RUVHANDLER *pHandler;
  uint32_t ulUser;
  uint32_t ulTotal;
  uint32_t ulDone;
  uint32_t ulStop;
  PFNRUVPROGRESS pfnProgress;
};

struct RUVHANDLER {
  char szName[12];
  char szExtension[4];
  char szDescription[64];
  int32_t hFile;
  uint32_t ulHandlerType;
  uint32_t flOpen;
  uint32_t fImageComplete;
  uint32_t ulPlanes;
  uint32_t ulWidth;
  uint32_t ulHeight;
  uint32_t ulBpp;
  uint32_t ulCompression;
  uint32_t ulImageType;
  uint32_t ulXResolution;
  uint32_t ulYResolution;
  uint32_t ulTargetWidth;
  uint32_t ulTargetHeight;
  uint32_t aulReserved[2];
  RUVPROGRESS progress;
  PFNRUVCLOSE pfnClose;
  PFNRUVREAD pfnRead;
  PFNRUVWRITE pfnWrite;
  PFNRUVQUERYATTR pfnQueryAttr;
  PFNRUVSETATTR pfnSetAttr;
  void (*pfnReserved)(void);
};

/* The twelve exported entries and their ordinals. ELF exports by name; the
 * ordinals are kept for hosts of the family that index an export table.
 *   1 GifQueryAttr   2 GifRead     3 RuvCheck   4 GifCheck
 *   5 RuvOpen        6 GifOpen     7 _RuvOpen   8 GifClose
 *   9 GifWrite      10 _RuvCheck  11 GifSetAttr 12 RuvOpenXio
 * _RuvOpen and _RuvCheck are the same functions as GifOpen and GifCheck; they
 * are exported under those names but not declared here, because names that
 * begin with an underscore and a capital are reserved in C and C++. */
#define RUV_EXPORT_COUNT 12
#define RUV_EXPORT_NAMES                                                                 \
  {                                                                                      \
    "GifQueryAttr", "GifRead", "RuvCheck", "GifCheck", "RuvOpen", "GifOpen", "_RuvOpen", \
        "GifClose", "GifWrite", "_RuvCheck", "GifSetAttr", "RuvOpenXio"                  \
  }

#ifdef __cplusplus
}
#endif

#endif
