// The LZW decoder: whole strings a step, 8 pixels a word store.
#include "handler/lzwdecode.h"

#include <algorithm>
#include <cstring>

#include <ruvgif.h>
#include "handler/gifparse.h"
#include "platform/qkmem.h"
#include "xio/xiobase.h"

namespace {

constexpr int32_t kMaxCodeBits = 12;
constexpr size_t kStackBytes = kLzwMaxCodes + 8;  // the longest string, its extra pixel, overrun

static_assert(sizeof(LZWENTRY) == 16);

inline uint64_t Load64(const uint8_t *pb) noexcept {
  uint64_t v;
  std::memcpy(&v, pb, sizeof v);
  return v;
}

inline void Store64(uint8_t *pb, uint64_t v) noexcept { std::memcpy(pb, &v, sizeof v); }

// Reads the next sub-block into abBlock together with the size byte of the one
// after it. False at the terminator or when the sub-block cannot be read
// completely; from then on there is no further input.
bool NextBlock(GIFDECODER *pDec) noexcept {
  if (pDec->fInputEnd) return false;
  uint8_t bSize = 0;
  if (pDec->fNextSize) {
    bSize = pDec->abBlock[pDec->cbBlock];
  } else if (XioReadByte(pDec->hXio, &bSize) != QK_OK) {
    bSize = 0;
  }
  int32_t cbRead = bSize > 0 ? GifReadFully(pDec->hXio, pDec->abBlock, bSize + 1) : 0;
  if (cbRead < bSize || bSize == 0) {
    pDec->fInputEnd = 1;
    pDec->cbBlock = pDec->ibBlock = 0;
    pDec->fNextSize = 0;
    return false;
  }
  pDec->cbBlock = bSize;
  pDec->ibBlock = 0;
  pDec->fNextSize = cbRead > bSize;
  return true;
}

// The bit buffer: the next code starts at bit 0 of ullBits.
struct BitBuffer {
  uint64_t ullBits;
  int32_t cBits;
};

// Fills the bit buffer byte by byte across sub-block ends. The word loads of
// the fast refill leave look-ahead bits above cBits; they are dropped first.
BitBuffer RefillSlow(GIFDECODER *pDec, BitBuffer buf) noexcept {
  buf.ullBits &= buf.cBits == 0 ? 0 : ~uint64_t{0} >> (64 - buf.cBits);
  for (;;) {
    while (buf.cBits <= 56 && pDec->ibBlock < pDec->cbBlock) {
      buf.ullBits |= static_cast<uint64_t>(pDec->abBlock[pDec->ibBlock++]) << buf.cBits;
      buf.cBits += 8;
    }
    if (buf.cBits > 56 || !NextBlock(pDec)) return buf;
  }
}

// Writes the string of entry e to pb: its tail first, then the full 8-pixel
// tails along the links. The first store may write up to 7 bytes past the
// string; they are zero.
inline void WriteString(const LZWENTRY *pTable, const LZWENTRY &e, uint8_t *pb) noexcept {
  size_t cb = e.usLength;
  uint8_t *pbChunk = pb + cb - (((cb - 1) & 7) + 1);
  Store64(pbChunk, e.ullTail);
  uint32_t iLink = e.usLink;
  while (pbChunk != pb) {
    pbChunk -= 8;
    const LZWENTRY &link = pTable[iLink];
    Store64(pbChunk, link.ullTail);
    iLink = link.usLink;
  }
}

// The entry for the string of code iOld followed by the pixel bNext.
inline LZWENTRY Extend(const LZWENTRY *pTable, int32_t iOld, uint8_t bNext) noexcept {
  const LZWENTRY &old = pTable[iOld];
  uint32_t cbTail = old.usLength & 7u;  // 0: the old tail is full
  LZWENTRY e;
  if (cbTail != 0) {
    e.ullTail = old.ullTail | static_cast<uint64_t>(bNext) << (8 * cbTail);
    e.usLink = old.usLink;
  } else {
    e.ullTail = bNext;
    e.usLink = static_cast<uint16_t>(iOld);
  }
  e.usLength = static_cast<uint16_t>(old.usLength + 1);
  e.bFirst = old.bFirst;
  return e;
}

// A string that may not fit the rest of the output [pb, pbEnd): it is written
// to pbStack, as much as fits goes out now, the rest waits for the next call.
[[gnu::noinline]] uint8_t *EmitNearEnd(GIFDECODER *pDec, const LZWENTRY &e, bool fAhead,
                                       uint8_t bExtra, uint8_t *pb, uint8_t *pbEnd) noexcept {
  uint8_t *pbStack = pDec->pbStack;
  WriteString(pDec->pTable, e, pbStack);
  size_t cb = e.usLength;
  if (fAhead) pbStack[cb++] = bExtra;
  size_t cbNow = std::min(cb, static_cast<size_t>(pbEnd - pb));
  std::memcpy(pb, pbStack, cbNow);
  pDec->pbStackTop = pbStack + cbNow;
  pDec->pbStackEnd = pbStack + cb;
  return pb + cbNow;
}

}  // namespace

QKRC GifDecoderInitialise(GIFDECODER *pDec) noexcept {
  const QKMEMHOOKS *pHooks = QkMemQueryHooks();
  if (pDec->pTable == nullptr) {
    pDec->pTable = static_cast<LZWENTRY *>(pHooks->pfnAllocZero(kLzwMaxCodes * sizeof(LZWENTRY)));
  }
  if (pDec->pbStack == nullptr) {
    pDec->pbStack = static_cast<uint8_t *>(pHooks->pfnAllocZero(kStackBytes));
  }
  if (pDec->pTable == nullptr || pDec->pbStack == nullptr) return RUVERR_NO_MEMORY;

  pDec->ulClearCode = 1 << pDec->cMinCodeBits;
  pDec->ulEndCode = pDec->ulClearCode + 1;
  for (int32_t c = 0; c <= pDec->ulEndCode; ++c) {
    LZWENTRY &e = pDec->pTable[c];
    e.ullTail = static_cast<uint8_t>(c);
    e.usLink = 0;
    e.usLength = c < pDec->ulClearCode ? 1 : 0;  // 0 marks the clear and the end code
    e.bFirst = static_cast<uint8_t>(c);
  }
  pDec->cbBlock = 0;
  pDec->ibBlock = 0;
  pDec->fNextSize = 0;
  pDec->fInputEnd = 0;
  pDec->fDone = 0;
  pDec->fFresh = 1;
  pDec->ulFirst = 0;
  pDec->ulOldCode = 0;
  pDec->ullBits = 0;
  pDec->cBits = 0;
  pDec->pbStackTop = pDec->pbStackEnd = pDec->pbStack;
  pDec->cCodeBits = pDec->cMinCodeBits + 1;
  pDec->ulNextCode = pDec->ulClearCode + 2;
  return QK_OK;
}

void GifDecoderRelease(GIFDECODER *pDec) noexcept {
  const QKMEMHOOKS *pHooks = QkMemQueryHooks();
  pHooks->pfnFree(pDec->pTable);
  pHooks->pfnFree(pDec->pbStack);
  pDec->pTable = nullptr;
  pDec->pbStack = pDec->pbStackTop = pDec->pbStackEnd = nullptr;
}

void GifDecoderPixels(GIFDECODER *pDec, uint8_t *pbOut, size_t cPixels) noexcept {
  uint8_t *pb = pbOut;
  uint8_t *const pbEnd = pbOut + cPixels;
  if (pDec->pbStackTop != pDec->pbStackEnd) {
    size_t cb = std::min(cPixels, static_cast<size_t>(pDec->pbStackEnd - pDec->pbStackTop));
    std::memcpy(pb, pDec->pbStackTop, cb);
    pDec->pbStackTop += cb;
    pb += cb;
  }
  if (pb == pbEnd) return;
  if (pDec->fDone) {
    std::memset(pb, 0, static_cast<size_t>(pbEnd - pb));
    return;
  }

  // The hot state lives in locals: stores through pb may alias the record.
  LZWENTRY *const pTable = pDec->pTable;
  uint64_t ullBits = pDec->ullBits;
  int32_t cBits = pDec->cBits;
  int32_t cCodeBits = pDec->cCodeBits;
  uint64_t ullMask = (uint64_t{1} << cCodeBits) - 1;
  int32_t ulNext = pDec->ulNextCode;
  int32_t ulOld = pDec->ulOldCode;
  uint8_t bFirst = static_cast<uint8_t>(pDec->ulFirst);
  bool fDataEnd = false;

  // The next code, or -1 when the data are used up.
  auto getCode = [&]() noexcept -> int32_t {
    if (cBits < cCodeBits) {
      if (pDec->cbBlock - pDec->ibBlock >= 8) {
        ullBits |= Load64(pDec->abBlock + pDec->ibBlock) << cBits;
        pDec->ibBlock += (63 - cBits) >> 3;
        cBits |= 56;
      } else {
        BitBuffer buf = RefillSlow(pDec, {ullBits, cBits});
        ullBits = buf.ullBits;
        cBits = buf.cBits;
        if (cBits < cCodeBits) return -1;
      }
    }
    auto code = static_cast<int32_t>(ullBits & ullMask);
    ullBits >>= cCodeBits;
    cBits -= cCodeBits;
    return code;
  };

  // After a clear code (or at the start): the first code that is not a clear
  // code is a pixel of its own; one above the clear code counts as pixel 0.
  auto restart = [&]() noexcept -> bool {
    const int32_t ulClear = pDec->ulClearCode;
    cCodeBits = pDec->cMinCodeBits + 1;
    ullMask = (uint64_t{1} << cCodeBits) - 1;
    ulNext = ulClear + 2;
    int32_t code;
    do {
      code = getCode();
    } while (code == ulClear);
    if (code < 0) return false;
    if (code > ulClear) code = 0;
    ulOld = code;
    bFirst = static_cast<uint8_t>(code);
    *pb++ = bFirst;
    return true;
  };

  if (pDec->fFresh) {
    pDec->fFresh = 0;
    fDataEnd = !restart();
  }
  while (!fDataEnd && pb != pbEnd) {
    int32_t code = getCode();
    if (code < 0) [[unlikely]] {
      fDataEnd = true;
      break;
    }
    int32_t ulIn = code;
    bool fAhead = false;  // the code is not in the table yet
    uint8_t bExtra = 0;
    if (code >= ulNext) [[unlikely]] {
      // The string of the previous code and the first pixel of the last
      // string; a code beyond the next entry leaves 0 as previous code.
      fAhead = true;
      bExtra = bFirst;
      if (code > ulNext) ulIn = 0;
      code = ulOld;
    }
    const LZWENTRY &e = pTable[code];
    const size_t cb = e.usLength;
    const uint8_t bStringFirst = e.bFirst;
    if (cb == 0) [[unlikely]] {
      if (code == pDec->ulClearCode) {
        fDataEnd = !restart();
        continue;
      }
      while (NextBlock(pDec)) {  // the end code: the rest of the data is skipped
      }
      fDataEnd = true;
      break;
    }
    if (static_cast<size_t>(pbEnd - pb) >= cb + 8) [[likely]] {
      WriteString(pTable, e, pb);
      pb[cb] = bExtra;  // the extra pixel; without one it is overwritten later
      pb += cb + fAhead;
    } else {
      pb = EmitNearEnd(pDec, e, fAhead, bExtra, pb, pbEnd);
    }
    if (ulNext < kLzwMaxCodes) {
      pTable[ulNext] = Extend(pTable, ulOld, bStringFirst);
      // The width grows when the next entry reaches 2^width, up to 12 bits.
      if ((++ulNext & ullMask) == 0 && cCodeBits < kMaxCodeBits) {
        ++cCodeBits;
        ullMask = ullMask << 1 | 1;
      }
    }
    ulOld = ulIn;
    bFirst = bStringFirst;
  }

  pDec->ullBits = ullBits;
  pDec->cBits = cBits;
  pDec->cCodeBits = cCodeBits;
  pDec->ulNextCode = ulNext;
  pDec->ulOldCode = ulOld;
  pDec->ulFirst = bFirst;
  if (fDataEnd) {
    pDec->fDone = 1;
    std::memset(pb, 0, static_cast<size_t>(pbEnd - pb));
  }
}
