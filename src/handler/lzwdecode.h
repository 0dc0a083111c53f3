// The LZW decoder of GIF image data: variable-width codes, least significant
// bit first, in data sub-blocks, turned into pixel values.
//
// A decode writes whole strings at a time. Each table entry keeps the last 1 to
// 8 pixels of its string in one word (its tail) and the code of the string
// without them (its link), so a string of n pixels is written in (n + 7) / 8
// word stores. Codes come from a 64-bit bit buffer that is filled a word at a
// time. A string that does not fit the rest of the output waits in pbStack and
// opens the next output.
//
// Corrupt data give wrong pixels, never an error: a code above the next free
// entry is decoded as if it were equal to it (the previous code then becomes
// 0); a code above the clear code right after a clear is the pixel 0; once the
// end code has been taken or the sub-blocks are used up every further pixel is
// 0. A literal code above 255 (minimum code sizes 9 to 11) is the pixel of its
// low 8 bits. Only complete sub-blocks are decoded; a clear code is never
// required.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruvgif/qkrc.h"
#include "ruvgif/xio.h"

inline constexpr int32_t kLzwMaxCodes = 4096;

// One string of the table (16 bytes): the last 1 to 8 pixels of the string
// (its tail, first pixel in the low byte, zero above), and a word holding in
// bits 0 to 15 the code of the string without its tail (its link; unused when
// the tail is all of it), in bits 16 to 31 the length (1 to 4093; 0 for the
// clear and the end code) and in bits 32 to 39 the first pixel.
struct LZWENTRY {
  uint64_t ullTail;
  uint64_t ullInfo;
};

struct GIFDECODER {
  uint8_t abBlock[260];  // data of the current sub-block, then the size byte of the next
  int32_t cbBlock;       // data bytes in abBlock
  int32_t ibBlock;       // next byte of abBlock to enter the bit buffer
  int32_t fNextSize;     // abBlock[cbBlock] holds the size byte of the next sub-block
  int32_t fInputEnd;     // no further sub-block: terminator reached or a read failed
  int32_t fDone;         // every further pixel is 0: end code taken or data used up
  int32_t cMinCodeBits;  // LZW minimum code size n, set by the image read before Initialise
  int32_t ulClearCode;   // 2^n
  int32_t ulEndCode;     // 2^n + 1
  int32_t cCodeBits;     // current code width; it grows when ulNextCode reaches 2^cCodeBits
  int32_t ulNextCode;    // next free table entry
  int32_t fFresh;        // no code has been taken since Initialise
  int32_t ulFirst;       // first pixel of the most recently decoded string
  int32_t ulOldCode;     // the previous code: the prefix of the next entry
  uint64_t ullBits;      // bit buffer: the next code starts at bit 0
  int32_t cBits;         // valid bits in ullBits
  int32_t fAtData;       // the stream stands at the minimum code size byte (set by the open)
  LZWENTRY *pTable;      // kLzwMaxCodes entries, allocated once per handler
  uint16_t *pusLength;   // the string lengths again, small enough for the first-level cache;
                         // in the same block, behind pTable
  uint8_t *pbStack;      // a string that did not fit the output (kLzwMaxCodes + 8 bytes)
  uint8_t *pbStackTop;   // next pixel of that string to deliver
  uint8_t *pbStackEnd;   // end of that string; equal to pbStackTop when none waits
  HXIO hXio;             // the stream the sub-blocks are read from, set by the read open
};

// Prepares a new decode with cMinCodeBits (2 to 11) set; allocates the tables
// that are still null (they stay until GifDecoderRelease). RUVERR_NO_MEMORY
// when one cannot be had.
QKRC GifDecoderInitialise(GIFDECODER *pDec) noexcept;

// Writes the next cPixels pixels of the decode to pbOut, never beyond it.
void GifDecoderPixels(GIFDECODER *pDec, uint8_t *pbOut, size_t cPixels) noexcept;

// Releases the tables and sets their pointers to null.
void GifDecoderRelease(GIFDECODER *pDec) noexcept;
