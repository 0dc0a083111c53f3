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

// Fills the bit buffer byte by byte across sub-block ends. The word loads of
// the fast refill leave look-ahead bits above cBits; they are dropped first.
void RefillSlow(GIFDECODER *pDec, uint64_t &ullBits, int32_t &cBits) noexcept {
  ullBits &= cBits == 0 ? 0 : ~uint64_t{0} >> (64 - cBits);
  for (;;) {
    while (cBits <= 56 && pDec->ibBlock < pDec->cbBlock) {
      ullBits |= static_cast<uint64_t>(pDec->abBlock[pDec->ibBlock++]) << cBits;
      cBits += 8;
    }
    if (cBits > 56 || !NextBlock(pDec)) return;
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

void ResetTable(GIFDECODER *pDec) noexcept {
  pDec->cCodeBits = pDec->cMinCodeBits + 1;
  pDec->ulCodeMask = (1 << pDec->cCodeBits) - 1;
  pDec->ulCodeLimit = 2 * pDec->ulClearCode;
  pDec->ulNextCode = pDec->ulClearCode + 2;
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
  for (int32_t c = 0; c < pDec->ulClearCode; ++c) {
    LZWENTRY &e = pDec->pTable[c];
    e.ullTail = static_cast<uint8_t>(c);
    e.usLink = 0;
    e.usLength = 1;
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
  ResetTable(pDec);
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
  size_t x = 0;
  if (pDec->pbStackTop != pDec->pbStackEnd) {
    x = std::min(cPixels, static_cast<size_t>(pDec->pbStackEnd - pDec->pbStackTop));
    std::memcpy(pbOut, pDec->pbStackTop, x);
    pDec->pbStackTop += x;
  }
  if (x == cPixels) return;
  if (pDec->fDone) {
    std::memset(pbOut + x, 0, cPixels - x);
    return;
  }

  // The hot state lives in locals: stores through pbOut may alias the record.
  LZWENTRY *const pTable = pDec->pTable;
  const int32_t ulClear = pDec->ulClearCode;
  const int32_t ulEnd = pDec->ulEndCode;
  uint64_t ullBits = pDec->ullBits;
  int32_t cBits = pDec->cBits;
  int32_t cCodeBits = pDec->cCodeBits;
  uint64_t ullMask = static_cast<uint32_t>(pDec->ulCodeMask);
  int32_t ulLimit = pDec->ulCodeLimit;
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
        RefillSlow(pDec, ullBits, cBits);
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
    cCodeBits = pDec->cMinCodeBits + 1;
    ullMask = (uint64_t{1} << cCodeBits) - 1;
    ulLimit = 2 * ulClear;
    ulNext = ulClear + 2;
    int32_t code;
    do {
      code = getCode();
    } while (code == ulClear);
    if (code < 0) return false;
    if (code > ulClear) code = 0;
    ulOld = code;
    bFirst = static_cast<uint8_t>(code);
    pbOut[x++] = bFirst;
    return true;
  };

  if (pDec->fFresh) {
    pDec->fFresh = 0;
    fDataEnd = !restart();
  }
  while (!fDataEnd && x < cPixels) {
    int32_t code = getCode();
    if (code < 0) {
      fDataEnd = true;
      break;
    }
    int32_t ulIn = code;
    bool fAhead = false;  // the code is not in the table yet
    if (code >= ulClear) {
      if (code == ulClear) {
        fDataEnd = !restart();
        continue;
      }
      if (code == ulEnd) {
        while (NextBlock(pDec)) {
        }
        fDataEnd = true;
        break;
      }
      if (code >= ulNext) {
        // The string of the previous code and the first pixel of the last
        // string; a code beyond the next entry leaves 0 as previous code.
        fAhead = true;
        if (code > ulNext) ulIn = 0;
        code = ulOld;
      }
    }
    const LZWENTRY &e = pTable[code];
    size_t cb = e.usLength;
    uint8_t bStringFirst = e.bFirst;
    size_t cbLeft = cPixels - x;
    if (cbLeft >= cb + 8) {
      WriteString(pTable, e, pbOut + x);
      if (fAhead) pbOut[x + cb] = bFirst;
      x += cb + fAhead;
    } else {
      // Near the end of the output: the string waits in pbStack.
      uint8_t *pbStack = pDec->pbStack;
      WriteString(pTable, e, pbStack);
      if (fAhead) pbStack[cb] = bFirst;
      size_t cbString = cb + fAhead;
      size_t cbNow = std::min(cbString, cbLeft);
      std::memcpy(pbOut + x, pbStack, cbNow);
      x += cbNow;
      pDec->pbStackTop = pbStack + cbNow;
      pDec->pbStackEnd = pbStack + cbString;
    }
    if (ulNext < kLzwMaxCodes) {
      pTable[ulNext] = Extend(pTable, ulOld, bStringFirst);
      if (++ulNext >= ulLimit && cCodeBits < kMaxCodeBits) {
        ++cCodeBits;
        ulLimit <<= 1;
        ullMask = static_cast<uint64_t>(ulLimit) - 1;
      }
    }
    ulOld = ulIn;
    bFirst = bStringFirst;
  }

  pDec->ullBits = ullBits;
  pDec->cBits = cBits;
  pDec->cCodeBits = cCodeBits;
  pDec->ulCodeMask = static_cast<int32_t>(ullMask);
  pDec->ulCodeLimit = ulLimit;
  pDec->ulNextCode = ulNext;
  pDec->ulOldCode = ulOld;
  pDec->ulFirst = bFirst;
  if (fDataEnd) {
    pDec->fDone = 1;
    std::memset(pbOut + x, 0, cPixels - x);
  }
}
