// The LZW encoder of GIF image data: variable-width codes packed least
// significant bit first into data sub-blocks of up to 255 bytes.
//
// The string table is exact: a string is found if and only if it was entered
// since the last clear, so the codes (and therefore the bytes) are those of the
// GIF variant of LZW with a clear when the 4096-code table is full. How it is
// searched is free: a directly indexed child table for small alphabets, a
// hash table for large ones, step caches and a loop without branches for short
// strings (lzwencode.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruvgif/qkrc.h"
#include "ruvgif/xio.h"

struct GIFLZWTABLES;  // the string table; exists from Start to Finish

struct GIFENCODER {
  int32_t cCodeBits;     // current code width
  int32_t cInitBits;     // width after a start or a clear: minimum code size + 1
  int32_t fFresh;        // set by Start, cleared by the first pixel
  int32_t ulMaxCode;     // largest code of the current width; 4096 at 12 bits
  int32_t ulClearCode;   // 2^(cInitBits - 1)
  int32_t ulEndCode;     // ulClearCode + 1
  int32_t ulNextCode;    // code of the next table entry, at most 4096
  int32_t ulStringCode;  // code of the string matched so far
  GIFLZWTABLES *pTables;
  int32_t cbData;     // code bytes gathered in the tables, not yet written
  int32_t cBits;      // bits waiting in ulBitBuf, 0 to 7 between operations
  uint32_t ulBitBuf;  // the waiting bits are the lowest cBits bits
  QKRC rcWrite;       // first failed or short write; nothing is written after it
  HXIO hXio;          // the stream written, set by the write open
  int32_t ulTableLimit;  // the table is full at this many codes: 4096 (set by Start) or 4095
  // GifEncoderAddChoice: strings as long as ulStringCode that match the
  // pixels so far as well (the choices made differently).
  int32_t cOther;
  uint16_t ausOther[3];
};

// Allocates the tables and puts the clear code. cInitBits is 3 to 9;
// cPixelBits (1 to cInitBits - 1) is the width of the values the source
// delivers (1-bit sources get a table that takes four pixels a step), and
// cPixels how many it will deliver, which sizes the tables (any count gives
// the same codes). RUVERR_NO_MEMORY when the tables cannot be had (nothing is
// put then). The table is full at 4096 codes; a caller may lower ulTableLimit
// to 4095 after Start, which clears one code earlier, as giflib does.
QKRC GifEncoderStart(GIFENCODER *pEnc, int32_t cInitBits, int32_t cPixelBits,
                     size_t cPixels) noexcept;

// Adds cPixels values (one a byte, each below 2^cPixelBits) in stream order.
void GifEncoderAddPixels(GIFENCODER *pEnc, const uint8_t *pbPixels, size_t cPixels) noexcept;

// The same where pixel i may be coded as pbPixels[i] or as pbOr[i] (equal
// when it has no choice): each string is the longest the table holds for
// some choice (of equally long ones, the one that follows pbOr where it
// can), and where a string ends, the next starts with the value that lets
// it run longer over the next pixels (on a tie, pbOr[i] when the string put
// ends with it, else pbPixels[i]). The codes are exact for the values
// chosen. An encoder takes pixels through one of the two calls only.
void GifEncoderAddChoice(GIFENCODER *pEnc, const uint8_t *pbPixels, const uint8_t *pbOr,
                         size_t cPixels) noexcept;

// Puts the pending string and the end code, writes the sub-blocks not yet written (no
// block terminator) and releases the tables. Returns rcWrite.
QKRC GifEncoderFinish(GIFENCODER *pEnc) noexcept;
