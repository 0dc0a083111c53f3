// The LZW decoder of GIF image data.
#pragma once

#include <cstdint>

#include "ruvgif/xio.h"

struct GIFDECODER {
  uint8_t abBlock[260];  // two carried bytes, then the current sub-block
  int32_t cbBlock;
  int32_t cBitsValid;
  int32_t iBit;
  int32_t fDone;
  int32_t cMinCodeBits;
  int32_t ulClearCode;
  int32_t ulEndCode;
  int32_t cCodeBits;
  int32_t ulCodeMask;
  int32_t ulCodeLimit;
  int32_t ulNextCode;
  int32_t fFresh;
  uint16_t *pusPrefix;  // 4096 entries
  uint8_t *pbSuffix;    // 4096 entries
  uint8_t *pbStack;     // 4096 entries
  uint8_t *pbStackTop;
  int32_t ulFirst;
  int32_t ulOldCode;
  HXIO hXio;
};
