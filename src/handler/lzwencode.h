// The LZW encoder of GIF image data.
#pragma once

#include <cstdint>

#include "ruvgif/xio.h"

struct GIFENCODER {
  uint8_t abBlock[256];  // count byte, then up to 255 data bytes
  int32_t cCodeBits;
  int32_t cInitBits;
  int32_t fFresh;
  int32_t ulMaxCode;
  int32_t ulClearCode;
  int32_t ulEndCode;
  int32_t ulNextCode;
  int32_t ulStringCode;
  int32_t *pulHashCode;    // 5003 entries
  int32_t *pulHashPrefix;  // 5003 entries
  uint8_t *pbHashSuffix;   // 5003 entries
  int32_t cbBlock;
  int32_t cBits;
  int32_t ulBitBuf;
  HXIO hXio;
};
