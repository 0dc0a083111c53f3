// The LZW decoder of GIF image data: variable-width codes, least significant
// bit first, turned into pixel values. It is fed the data bytes with the
// sub-block framing already removed and knows nothing of streams: when the
// bytes it was fed are used up it says so, and its caller feeds the next ones
// or declares the data ended.
//
// A decode writes whole strings at a time. Each table entry keeps the last 1 to
// 8 pixels of its string in one word (its tail) and the code of the string
// without them (its link), so a string of n pixels is written in (n + 7) / 8
// word stores. Codes come from a 64-bit bit buffer that is filled a word at a
// time. When the host keeps the pixels written (GifDecoderKeepOutput), each
// entry also knows where its string already lies in the output, in one piece,
// and a long string is copied from there instead. The rest of a string that
// does not fit the output waits (in pbStack, or where it lies in the output)
// and opens the next output.
//
// Corrupt data give wrong pixels, never an error: a code above the next free
// entry is decoded as if it were equal to it (the previous code then becomes
// 0); a code above the clear code right after a clear is the pixel 0; once the
// end code has been taken or the data have ended every further pixel is 0. A
// literal code above 255 (minimum code sizes 9 to 11) is the pixel of its low
// 8 bits. A clear code is never required.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "ruvgif/qkrc.h"

inline constexpr int32_t kLzwMaxCodes = 4096;

// One string of the table (16 bytes): the last 1 to 8 pixels of the string
// (its tail, first pixel in the low byte, zero above), and a word holding in
// bits 0 to 15 where in the table the string without its tail is, in bytes
// (its link; unused when the tail is all of it), in bits 16 to 31 the length (1 to 4093; 0 for the
// clear and the end code) and in bits 32 to 39 the first pixel.
struct LZWENTRY {
  uint64_t ullTail;
  uint64_t ullInfo;
};

struct GIFDECODER {
  const uint8_t *pbIn;     // next byte fed and not yet in the bit buffer
  const uint8_t *pbInEnd;  // end of the bytes fed
  int32_t fDone;           // every further pixel is 0: end code taken or data ended
  int32_t fEndCode;        // the end code has been taken
  int32_t fShort;          // a pixel was filled or a code was beyond the table
  int32_t fLiterals;       // the last run gave hardly more pixels than codes
  int32_t cMinCodeBits;    // LZW minimum code size n, set by the image read before Initialise
  int32_t ulClearCode;     // 2^n
  int32_t ulEndCode;       // 2^n + 1
  int32_t cCodeBits;       // current code width; it grows when ulNextCode reaches 2^cCodeBits
  int32_t ulNextCode;      // next free table entry
  int32_t fFresh;          // a first code (at the start or after a clear) is still to come
  int32_t ulFirst;         // first pixel of the most recently decoded string
  int32_t ulOldCode;       // the previous code: the prefix of the next entry
  uint64_t ullBits;        // bit buffer: the next code starts at bit 0
  int32_t cBits;           // valid bits in ullBits
  LZWENTRY *pTable;        // cEntries entries, in a block kept for the handler's decodes; before
                           // them in the block the sources: per entry where its string lies
                           // in the output in one piece (or null), made and read only while
                           // fKept
  uint16_t *pusLength;     // the string lengths again, small enough for the first-level cache;
                           // in the same block, behind pTable
  uint8_t *pbStack;        // a string that did not fit the output (cEntries + 8 bytes)
  int32_t cEntries;        // entries the block holds: as many as a decode so far could reach
  uint64_t ullPixelsLeft;  // pixels of this decode not delivered yet

  // The rest of a string that did not fit the output, and the copies from it.
  const uint8_t *pbRest;     // next pixel to deliver: in pbStack or in the output written
  const uint8_t *pbRestEnd;  // end of that string; equal to pbRest when none waits
  int32_t lRestPixel;        // a pixel to deliver behind it, or -1
  int32_t fKept;             // the pixels written stay in place: strings are copied from them
  const uint8_t *pbOldEnd;   // where what was written of the previous code's string ends, in
                             // one piece with it; null when it is not in one piece

  // A block the holder lends for the tables (GifDecoderLendRoom), or null:
  // taken instead of an allocation while a decode's block fits it.
  void *pvRoom;
  size_t cbRoom;
};

// The block of a table of cEntries entries: the sources, two slots more than
// the entries (the ones a full table's next entries would take), the
// entries, their lengths and the stack (the longest string, its extra pixel,
// the overrun of its word stores). An even count keeps the entries as
// aligned as the block.
constexpr size_t GifDecoderSourceBytes(int32_t cEntries) noexcept {
  return static_cast<size_t>(cEntries + 2) * sizeof(const uint8_t *);
}
constexpr size_t GifDecoderBlockBytes(int32_t cEntries) noexcept {
  return GifDecoderSourceBytes(cEntries) +
         static_cast<size_t>(cEntries) * (sizeof(LZWENTRY) + sizeof(uint16_t) + 1) + 8;
}

// The entries a decode of ullPixels pixels can reach: after a clear (or at the
// start) the first code makes no entry and every further one makes at most
// one and gives at least one pixel, so ulNextCode stays at or below
// ulClear + 1 + ullPixels. The lengths a literal group writes ahead (up to 3
// past the next entry) stay below that too, as the group has room for as
// many pixels, and so does the source slot of the entry after the next.
// Made even.
constexpr int32_t GifDecoderEntriesFor(int32_t ulClear, uint64_t ullPixels) noexcept {
  const uint64_t cEntries = std::min<uint64_t>(ullPixels, kLzwMaxCodes) + ulClear + 2;
  return static_cast<int32_t>(std::min<uint64_t>((cEntries + 1) & ~uint64_t{1}, kLzwMaxCodes));
}

// Prepares a new decode of ullPixels pixels with cMinCodeBits (2 to 11) set.
// The tables and the stack, one block, hold the entries such a decode can
// reach, at most kLzwMaxCodes; a block from an earlier decode is kept when
// it is large enough (it stays until GifDecoderRelease), else it grows. Only
// the entries a first code can reach are initialised. RUVERR_NO_MEMORY when
// the block cannot be had.
QKRC GifDecoderInitialise(GIFDECODER *pDec, uint64_t ullPixels) noexcept;

// The next cb data bytes; the previous ones must have been used up. They are
// read in place and must stay until the decoder asks for more.
inline void GifDecoderFeed(GIFDECODER *pDec, const uint8_t *pb, size_t cb) noexcept {
  pDec->pbIn = pb;
  pDec->pbInEnd = pb + cb;
}

// The host keeps every pixel of this decode where it was written, unchanged,
// until the decode ends (the next GifDecoderInitialise or GifDecoderRelease):
// long strings are then copied from the pixels already written. Called after
// GifDecoderInitialise, before the first pixels.
inline void GifDecoderKeepOutput(GIFDECODER *pDec) noexcept { pDec->fKept = 1; }

// With the output kept: the pixels written so far are about to be written
// over (a buffer of rows used again), so no string is copied from them any
// more; what waits of a string moves to pbStack. Later pixels are kept again.
void GifDecoderForgetOutput(GIFDECODER *pDec) noexcept;

// No further bytes will be fed: every pixel not decoded yet is 0.
inline void GifDecoderEndData(GIFDECODER *pDec) noexcept { pDec->fDone = 1; }

// Writes up to cPixels further pixels of the decode to pbOut, never beyond,
// and returns how many: fewer only when the bytes fed are used up (feed more,
// or end the data, and call again). After the end, the rest is 0, and so are
// pixels asked past the decode's ullPixels.
size_t GifDecoderPixels(GIFDECODER *pDec, uint8_t *pbOut, size_t cPixels) noexcept;

// Lends cb bytes at pv (aligned as an allocation) for the tables, before the
// first GifDecoderInitialise: a decode whose block fits them takes them in
// place of an allocation. They stay the holder's, who keeps them until
// GifDecoderRelease.
inline void GifDecoderLendRoom(GIFDECODER *pDec, void *pv, size_t cb) noexcept {
  pDec->pvRoom = pv;
  pDec->cbRoom = cb;
}

// Releases the tables and sets their pointers to null.
void GifDecoderRelease(GIFDECODER *pDec) noexcept;
