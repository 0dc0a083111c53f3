// The LZW encoder. Its string table is exact, so the codes are fixed by the
// pixels alone; the search is built for speed:
//   - a child table indexed directly by pixel and string code (0: no entry),
//     cleared at a clear through the list of the slots it filled;
//   - for 1-bit sources a second exact table, indexed by string code and the
//     next four pixels, so a long match advances four pixels a step;
//   - for small images of 5 to 8 bits, whose child table would cost more to
//     clear than to use, a 32 KiB hash table in its place;
//   - for wider sources a step cache: for each string, the latest entered
//     string that extends it by eight pixels. A hit is exact, because the table
//     holds every prefix of every string in it; a miss falls back to the child
//     table. The cache is only consulted while it pays.
// Codes go out through a 64-bit accumulator, 32 bits a store; finished
// sub-blocks are collected and written sixteen at a time, so a stream that
// writes straight through to a file sees one system call per 4 KiB.
#include "handler/lzwencode.h"

#include <array>
#include <bit>
#include <cstring>

#include "platform/qkmem.h"
#include "xio/xiobase.h"

static_assert(std::endian::native == std::endian::little, "codes are stored as words");

namespace {

constexpr int32_t kMaxCodes = 4096;
constexpr int32_t kMaxBits = 12;
constexpr size_t kStep = 8;  // pixels taken by one step-cache hit
constexpr uint32_t kChild4Dummy = kMaxCodes * 16;
constexpr int32_t kBatchBytes = 16 * 256;  // sixteen full sub-blocks

// How strings are looked up (see above).
enum class Search { kDirect, kDirectQuad, kHashed };

// Images below this many pixels get the small tables.
constexpr size_t kSmallImage = size_t{1} << 16;

// The hash table: entries (pixel << 12 | prefix code) << 12 | code, 0 empty;
// at most 4096 - 34 of its slots are ever used, so every probe ends.
constexpr uint32_t kHashSlots = 8192;
constexpr std::array<uint16_t, 256> kHashMix = [] {
  std::array<uint16_t, 256> a{};
  for (uint32_t p = 0; p < 256; ++p) a[p] = static_cast<uint16_t>((p * 2654435761u) >> 19);
  return a;
}();

// Step-cache policy: judged over this many tries, kept while at least one try
// in kStepMinRatio hits, and once off, tried again after kStepPause pixels.
constexpr uint32_t kStepJudge = 1024;
constexpr uint32_t kStepMinRatio = 16;
constexpr int64_t kStepPause = 65536;

}  // namespace

struct GIFLZWTABLES {
  uint64_t aullLast8[kMaxCodes];    // last eight pixels of each string, oldest lowest
  uint64_t aullStepPix[kMaxCodes];  // the eight pixels of the cached extension
  uint16_t *pusChild;               // kDirect*: [clear code << kMaxBits]
  uint16_t *pusChild4;              // kDirectQuad: [kMaxCodes * 16 + 1], the last a dummy
  uint32_t *pulHash;                // kHashed: [kHashSlots]
  Search search;
  int32_t fStepOn;                  // the step cache is consulted
  uint32_t cStepTries, cStepHits;   // since the last judgement
  int64_t cStepPause;               // pixels until the cache is tried again
  uint32_t aulSlot[kMaxCodes];      // kDirect*: child-table slot that holds each code
  uint32_t aulSlot4[kMaxCodes];     // kDirectQuad: 4-pixel table slot (kChild4Dummy if none)
  uint16_t ausParent[kMaxCodes];    // the string without its last pixel
  uint16_t ausDepth[kMaxCodes];     // string length in pixels
  uint16_t ausStepCode[kMaxCodes];  // cached extension by eight pixels, 0 for none
  uint8_t abLast4[kMaxCodes];       // 1-bit: last four pixels, oldest in bit 0
  int32_t cbBatch;                  // bytes of finished sub-blocks in abBatch
  uint8_t abBatch[kBatchBytes];
};

namespace {

// Writes the collected sub-blocks. The first failure (a short write is one)
// is kept and ends all writing.
void WriteBatch(GIFENCODER *pEnc) noexcept {
  GIFLZWTABLES *t = pEnc->pTables;
  if (pEnc->rcWrite == QK_OK && t->cbBatch > 0) {
    pEnc->rcWrite = XioWrite(pEnc->hXio, t->abBatch, t->cbBatch, nullptr);
  }
  t->cbBatch = 0;
}

// Adds the sub-block in abBlock (count byte included) to the batch.
void QueueBlock(GIFENCODER *pEnc, int32_t cb) noexcept {
  GIFLZWTABLES *t = pEnc->pTables;
  std::memcpy(t->abBatch + t->cbBatch, pEnc->abBlock, static_cast<size_t>(cb));
  t->cbBatch += cb;
  if (t->cbBatch > kBatchBytes - 256) WriteBatch(pEnc);
}

// Queues the full sub-block and moves the bytes behind it to the next one.
[[gnu::noinline]] int32_t FlushFull(GIFENCODER *pEnc, int32_t cbBlock) noexcept {
  pEnc->abBlock[0] = 255;
  QueueBlock(pEnc, 256);
  int32_t cbOver = cbBlock - 255;
  std::memmove(pEnc->abBlock + 1, pEnc->abBlock + 256, static_cast<size_t>(cbOver));
  return cbOver;
}

// The bit accumulator, held in locals while pixels are added.
struct BitSink {
  GIFENCODER *pEnc;
  uint64_t ullBits;
  int32_t cBits;
  int32_t cbBlock;

  explicit BitSink(GIFENCODER *p) noexcept
      : pEnc(p), ullBits(p->ulBitBuf), cBits(p->cBits), cbBlock(p->cbBlock) {}
  void Save() noexcept {
    pEnc->ulBitBuf = static_cast<uint32_t>(ullBits);
    pEnc->cBits = cBits;
    pEnc->cbBlock = cbBlock;
  }
  void Put(uint32_t ulCode, int32_t cCodeBits) noexcept {
    ullBits |= static_cast<uint64_t>(ulCode) << cBits;
    cBits += cCodeBits;
    if (cBits >= 32) {
      uint32_t ulWord = static_cast<uint32_t>(ullBits);
      std::memcpy(pEnc->abBlock + 1 + cbBlock, &ulWord, 4);
      cbBlock += 4;
      ullBits >>= 32;
      cBits -= 32;
      if (cbBlock >= 255) cbBlock = FlushFull(pEnc, cbBlock);
    }
  }
};

// The four 0/1 pixels of a little-endian word as bits 0 to 3, first pixel lowest.
inline uint32_t Pack4(uint32_t ulPixels) noexcept {
  return (ulPixels | ulPixels >> 7 | ulPixels >> 14 | ulPixels >> 21) & 15;
}

// The child table is indexed pixel first: a run of one pixel value stays in
// one row of the table, and the strings entered lately sit close together.
inline uint32_t ChildSlot(uint32_t ulCode, uint32_t p) noexcept { return p << kMaxBits | ulCode; }

inline uint32_t Ancestor(const GIFLZWTABLES *t, uint32_t ulCode, int cUp) noexcept {
  for (int i = 0; i < cUp; ++i) ulCode = t->ausParent[ulCode];
  return ulCode;
}

// The code of string c + p, or 0; *pulSlot receives where it is (or goes).
template <Search kSearch>
inline uint32_t FindString(const GIFLZWTABLES *t, uint32_t c, uint32_t p,
                           uint32_t *pulSlot) noexcept {
  if constexpr (kSearch == Search::kHashed) {
    const uint32_t ulKey = p << kMaxBits | c;
    uint32_t h = (c ^ kHashMix[p]) & (kHashSlots - 1);
    for (;;) {
      const uint32_t ulEntry = t->pulHash[h];
      if (ulEntry == 0 || ulEntry >> kMaxBits == ulKey) {
        *pulSlot = h;
        return ulEntry & (kMaxCodes - 1);
      }
      h = (h + 1) & (kHashSlots - 1);
    }
  } else {
    *pulSlot = ChildSlot(c, p);
    return t->pusChild[*pulSlot];
  }
}

// Enters code ulNew for string ulPrefix + p at slot ulSlot of the search table.
template <Search kSearch>
inline void AddString(GIFLZWTABLES *t, uint32_t ulNew, uint32_t ulPrefix, uint32_t p,
                      uint32_t ulSlot) noexcept {
  constexpr bool kOneBit = kSearch == Search::kDirectQuad;
  if constexpr (kSearch == Search::kHashed) {
    t->pulHash[ulSlot] = (p << kMaxBits | ulPrefix) << kMaxBits | ulNew;
  } else {
    t->pusChild[ulSlot] = static_cast<uint16_t>(ulNew);
    t->aulSlot[ulNew] = ulSlot;
  }
  uint32_t cDepth = t->ausDepth[ulPrefix] + 1u;
  t->ausDepth[ulNew] = static_cast<uint16_t>(cDepth);
  t->ausParent[ulNew] = static_cast<uint16_t>(ulPrefix);
  if constexpr (kOneBit) {
    uint32_t ulLast4 = (t->abLast4[ulPrefix] >> 1) | (p << 3);
    t->abLast4[ulNew] = static_cast<uint8_t>(ulLast4);
    uint32_t ulSlot4 = kChild4Dummy;
    if (cDepth > 4) {
      ulSlot4 = Ancestor(t, ulPrefix, 3) * 16 + ulLast4;
      t->pusChild4[ulSlot4] = static_cast<uint16_t>(ulNew);
    }
    t->aulSlot4[ulNew] = ulSlot4;
  } else {
    uint64_t ullLast8 = (t->aullLast8[ulPrefix] >> 8) | (static_cast<uint64_t>(p) << 56);
    t->aullLast8[ulNew] = ullLast8;
    t->ausStepCode[ulNew] = 0;
    if (cDepth > kStep) {
      uint32_t ulBase = Ancestor(t, ulPrefix, static_cast<int>(kStep) - 1);
      t->aullStepPix[ulBase] = ullLast8;
      t->ausStepCode[ulBase] = static_cast<uint16_t>(ulNew);
    }
  }
}

// Empties the table: every entry made since the last clear is taken out again.
template <Search kSearch>
void ClearTable(GIFLZWTABLES *t, uint32_t ulFirst, uint32_t ulEnd) noexcept {
  if constexpr (kSearch == Search::kHashed) {
    std::memset(t->pulHash, 0, kHashSlots * sizeof(uint32_t));
  } else {
    for (uint32_t c = ulFirst; c < ulEnd; ++c) t->pusChild[t->aulSlot[c]] = 0;
  }
  if constexpr (kSearch == Search::kDirectQuad) {
    for (uint32_t c = ulFirst; c < ulEnd; ++c) t->pusChild4[t->aulSlot4[c]] = 0;
  } else {
    std::memset(t->ausStepCode, 0, sizeof(uint16_t) * (ulFirst - 2));
  }
}

void JudgeStepCache(GIFLZWTABLES *t, uint32_t cTries, uint32_t cHits, size_t cPixels) noexcept {
  if (t->fStepOn) {
    t->cStepTries += cTries;
    t->cStepHits += cHits;
    if (t->cStepTries < kStepJudge) return;
    if (t->cStepHits * kStepMinRatio < t->cStepTries) {
      t->fStepOn = 0;
      t->cStepPause = kStepPause;
    }
    t->cStepTries = 0;
    t->cStepHits = 0;
  } else {
    t->cStepPause -= static_cast<int64_t>(cPixels);
    if (t->cStepPause <= 0) t->fStepOn = 1;
  }
}

template <Search kSearch>
void Encode(GIFENCODER *pEnc, const uint8_t *pb, size_t n) noexcept {
  constexpr bool kOneBit = kSearch == Search::kDirectQuad;
  GIFLZWTABLES *t = pEnc->pTables;
  size_t i = 0;
  if (pEnc->fFresh) {
    pEnc->ulStringCode = pb[0];
    pEnc->fFresh = 0;
    i = 1;
  }
  uint16_t *const pusChild = t->pusChild;
  uint16_t *const pusChild4 = t->pusChild4;
  const uint32_t ulClear = static_cast<uint32_t>(pEnc->ulClearCode);
  const int32_t cInitBits = pEnc->cInitBits;
  uint32_t c = static_cast<uint32_t>(pEnc->ulStringCode);
  uint32_t ulNext = static_cast<uint32_t>(pEnc->ulNextCode);
  int32_t cCodeBits = pEnc->cCodeBits;
  int32_t ulMaxCode = pEnc->ulMaxCode;
  const uint32_t ulLimit = static_cast<uint32_t>(pEnc->ulTableLimit);
  const bool fStep = !kOneBit && t->fStepOn;
  uint32_t cTries = 0, cHits = 0;
  BitSink sink(pEnc);

  while (i < n) {
    uint32_t k;
    uint32_t ulSlot;
    if constexpr (kOneBit) {
      while (i + 4 <= n) {
        uint32_t ulQuad;
        std::memcpy(&ulQuad, pb + i, 4);
        k = pusChild4[c * 16 + Pack4(ulQuad)];
        if (k == 0) break;
        c = k;
        i += 4;
      }
      // The match now ends within four pixels, or the pixels do.
      while (i < n && (k = pusChild[ChildSlot(c, pb[i])]) != 0) {
        c = k;
        ++i;
      }
      if (i == n) break;
      ulSlot = ChildSlot(c, pb[i]);
    } else {
      if (fStep && i + kStep <= n) {
        ++cTries;
        uint64_t ullPix;
        std::memcpy(&ullPix, pb + i, kStep);
        k = t->ausStepCode[c];
        if (k != 0 && t->aullStepPix[c] == ullPix) {
          ++cHits;
          c = k;
          i += kStep;
          continue;
        }
      }
      k = FindString<kSearch>(t, c, pb[i], &ulSlot);
      if (k != 0) {
        c = k;
        ++i;
        continue;
      }
    }
    // The string c + p is new: put c, enter the new string (or clear a full
    // table) and start again from p. The width follows the count before the
    // new entry.
    uint32_t p = pb[i];
    sink.Put(c, cCodeBits);
    if (static_cast<int32_t>(ulNext) > ulMaxCode) {
      ++cCodeBits;
      ulMaxCode = cCodeBits == kMaxBits ? kMaxCodes : (1 << cCodeBits) - 1;
    }
    if (ulNext < ulLimit) {
      AddString<kSearch>(t, ulNext, c, p, ulSlot);
      ++ulNext;
    } else {
      ClearTable<kSearch>(t, ulClear + 2, ulNext);
      ulNext = ulClear + 2;
      sink.Put(ulClear, cCodeBits);
      cCodeBits = cInitBits;
      ulMaxCode = (1 << cInitBits) - 1;
    }
    c = p;
    ++i;
  }

  sink.Save();
  pEnc->ulStringCode = static_cast<int32_t>(c);
  pEnc->ulNextCode = static_cast<int32_t>(ulNext);
  pEnc->cCodeBits = cCodeBits;
  pEnc->ulMaxCode = ulMaxCode;
  if constexpr (!kOneBit) JudgeStepCache(t, cTries, cHits, n);
}

// Puts a code outside the pixel loop, with the width rule of every put.
void PutCode(GIFENCODER *pEnc, BitSink *pSink, uint32_t ulCode) noexcept {
  pSink->Put(ulCode, pEnc->cCodeBits);
  if (pEnc->ulNextCode > pEnc->ulMaxCode) {
    ++pEnc->cCodeBits;
    pEnc->ulMaxCode = pEnc->cCodeBits == kMaxBits ? kMaxCodes : (1 << pEnc->cCodeBits) - 1;
  }
}

}  // namespace

QKRC GifEncoderStart(GIFENCODER *pEnc, int32_t cInitBits, int32_t cPixelBits,
                     size_t cPixels) noexcept {
  const int32_t cAlphaBits = cInitBits - 1;
  const bool fSmall = cPixels < kSmallImage;
  const Search search = cPixelBits == 1 && !fSmall  ? Search::kDirectQuad
                        : cAlphaBits >= 5 && fSmall ? Search::kHashed
                                                    : Search::kDirect;
  size_t cbSearch = 0;
  if (search == Search::kHashed) {
    cbSearch = kHashSlots * sizeof(uint32_t);
  } else {
    cbSearch = (static_cast<size_t>(kMaxCodes) << cAlphaBits) * sizeof(uint16_t);
    if (search == Search::kDirectQuad) cbSearch += (kChild4Dummy + 1) * sizeof(uint16_t);
  }
  // Only the search tables need zeros; every other entry is written before it is read.
  auto *t = static_cast<GIFLZWTABLES *>(
      QkMemQueryHooks()->pfnAlloc(static_cast<uint32_t>(sizeof(GIFLZWTABLES) + cbSearch)));
  pEnc->pTables = t;
  if (t == nullptr) return RUVERR_NO_MEMORY;
  std::memset(t + 1, 0, cbSearch);
  t->search = search;
  t->pusChild = nullptr;
  t->pusChild4 = nullptr;
  t->pulHash = nullptr;
  if (search == Search::kHashed) {
    t->pulHash = reinterpret_cast<uint32_t *>(t + 1);
  } else {
    t->pusChild = reinterpret_cast<uint16_t *>(t + 1);
    if (search == Search::kDirectQuad) t->pusChild4 = t->pusChild + (kMaxCodes << cAlphaBits);
  }
  t->fStepOn = 1;
  t->cStepTries = 0;
  t->cStepHits = 0;
  t->cStepPause = 0;
  t->cbBatch = 0;
  const uint32_t ulClear = 1u << cAlphaBits;
  for (uint32_t r = 0; r < ulClear; ++r) {
    t->ausDepth[r] = 1;
    t->aullLast8[r] = static_cast<uint64_t>(r) << 56;
    t->abLast4[r] = static_cast<uint8_t>(r << 3);
    t->ausStepCode[r] = 0;
  }

  pEnc->cInitBits = cInitBits;
  pEnc->cCodeBits = cInitBits;
  pEnc->ulMaxCode = (1 << cInitBits) - 1;
  pEnc->ulClearCode = static_cast<int32_t>(ulClear);
  pEnc->ulEndCode = pEnc->ulClearCode + 1;
  pEnc->ulNextCode = pEnc->ulClearCode + 2;
  pEnc->fFresh = 1;
  pEnc->cbBlock = 0;
  pEnc->ulBitBuf = 0;
  pEnc->cBits = 0;
  pEnc->rcWrite = QK_OK;
  pEnc->ulTableLimit = kMaxCodes;
  BitSink sink(pEnc);
  PutCode(pEnc, &sink, ulClear);
  sink.Save();
  return QK_OK;
}

void GifEncoderAddPixels(GIFENCODER *pEnc, const uint8_t *pbPixels, size_t cPixels) noexcept {
  if (cPixels == 0) return;
  switch (pEnc->pTables->search) {
    case Search::kDirectQuad:
      Encode<Search::kDirectQuad>(pEnc, pbPixels, cPixels);
      break;
    case Search::kHashed:
      Encode<Search::kHashed>(pEnc, pbPixels, cPixels);
      break;
    default:
      Encode<Search::kDirect>(pEnc, pbPixels, cPixels);
      break;
  }
}

QKRC GifEncoderFinish(GIFENCODER *pEnc) noexcept {
  BitSink sink(pEnc);
  if (!pEnc->fFresh) PutCode(pEnc, &sink, static_cast<uint32_t>(pEnc->ulStringCode));
  PutCode(pEnc, &sink, static_cast<uint32_t>(pEnc->ulEndCode));
  // The last partial byte; the bits above the end code are zero.
  for (; sink.cBits > 0; sink.cBits -= 8) {
    pEnc->abBlock[1 + sink.cbBlock++] = static_cast<uint8_t>(sink.ullBits);
    sink.ullBits >>= 8;
  }
  sink.cBits = 0;
  sink.ullBits = 0;
  while (sink.cbBlock >= 255) sink.cbBlock = FlushFull(pEnc, sink.cbBlock);
  if (sink.cbBlock > 0) {
    pEnc->abBlock[0] = static_cast<uint8_t>(sink.cbBlock);
    QueueBlock(pEnc, sink.cbBlock + 1);
    sink.cbBlock = 0;
  }
  sink.Save();
  WriteBatch(pEnc);
  QkMemQueryHooks()->pfnFree(pEnc->pTables);
  pEnc->pTables = nullptr;
  return pEnc->rcWrite;
}
