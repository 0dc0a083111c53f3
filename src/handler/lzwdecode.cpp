// The LZW decoder: whole strings a step, 8 pixels a word store.
//
// A decode alternates between a tight loop without calls (DecodeRun), which
// takes literals and table codes while their strings fit the output with room
// to spare and the bit buffer can be filled by a word load from the bytes fed,
// and a step for everything else (Step): the last bytes fed, clear and end
// codes, codes beyond the table and strings at the end of the output.
//
// Copies from the output kept: the entry the next code makes is the string
// just written and the next pixel, which the output holds side by side, so
// where a long string goes out is the source of that entry. Within a call the
// output is written in one run; a call that does not go on where the last
// string ended takes its first code in Step, which gives the entry it makes a
// source only where that entry lies whole.
#include "handler/lzwdecode.h"

#include <ruvgif.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/qkmem.h"

namespace {

constexpr int32_t kMaxCodeBits = 12;
constexpr size_t kOverrun = 8;    // room the word stores need behind a string
constexpr size_t kFewCodes = 16;  // fewer codes in a run tell too little of the data
// The shortest string copied from its source: a shorter one takes at most
// two word stores and one step along a link. Only the entries this long are
// given a source.
constexpr size_t kCopyMin = 16;

static_assert(sizeof(LZWENTRY) == 16);

// The fields of LZWENTRY::ullInfo. The link is kept as the byte offset of
// its entry (4095 * 16 still fits 16 bits), so a step along the links is one
// load with no scaling.
inline uint32_t Link(uint64_t ullInfo) noexcept { return ullInfo & 0xFFFF; }
inline uint32_t LinkOf(int32_t code) noexcept {
  return static_cast<uint32_t>(code) * sizeof(LZWENTRY);
}
inline const LZWENTRY &Linked(const LZWENTRY *pTable, uint32_t ulLink) noexcept {
  return *reinterpret_cast<const LZWENTRY *>(reinterpret_cast<const uint8_t *>(pTable) + ulLink);
}
inline size_t Length(uint64_t ullInfo) noexcept { return (ullInfo >> 16) & 0xFFFF; }
inline uint8_t First(uint64_t ullInfo) noexcept { return static_cast<uint8_t>(ullInfo >> 32); }
inline uint64_t Info(uint32_t iLink, uint32_t cLength, uint8_t bFirst) noexcept {
  return iLink | uint64_t{cLength} << 16 | uint64_t{bFirst} << 32;
}
constexpr uint64_t kOneLonger = uint64_t{1} << 16;

inline uint64_t Load64(const uint8_t *pb) noexcept {
  uint64_t v;
  std::memcpy(&v, pb, sizeof v);
  return v;
}

inline void Store64(uint8_t *pb, uint64_t v) noexcept { std::memcpy(pb, &v, sizeof v); }

// The state a call works on, copied out of the record and back.
struct Run {
  uint64_t ullBits;  // the next code starts at bit 0
  int32_t cBits;     // valid bits in ullBits
  int32_t cCodeBits;
  uint64_t ullMask;  // 2^cCodeBits - 1
  int32_t ulNext;
  int32_t ulOld;
  uint8_t bFirst;  // first pixel of the last string
  uint8_t *pb;     // next output pixel
};

// Moves fed bytes into the bit buffer byte by byte until it holds more than
// 56 bits or the bytes are used up. The word loads of the tight loop leave
// look-ahead bits above cBits; they are dropped first.
void Refill(GIFDECODER *pDec, Run &run) noexcept {
  run.ullBits &= run.cBits == 0 ? 0 : ~uint64_t{0} >> (64 - run.cBits);
  const uint8_t *pbIn = pDec->pbIn;
  while (run.cBits <= 56 && pbIn != pDec->pbInEnd) {
    run.ullBits |= static_cast<uint64_t>(*pbIn++) << run.cBits;
    run.cBits += 8;
  }
  pDec->pbIn = pbIn;
}

// The next code, or -1 when the bytes fed are used up first.
int32_t TakeCode(GIFDECODER *pDec, Run &run) noexcept {
  if (run.cBits < run.cCodeBits) {
    Refill(pDec, run);
    if (run.cBits < run.cCodeBits) return -1;
  }
  auto code = static_cast<int32_t>(run.ullBits & run.ullMask);
  run.ullBits >>= run.cCodeBits;
  run.cBits -= run.cCodeBits;
  return code;
}

// The sources sit in the table's block just before the entries, the source
// of entry i in slot i counted down from them: at a fixed offset from the
// entries whatever the size of the table, so that the tight loop keeps no
// pointer of its own for them.
inline const uint8_t *&Source(LZWENTRY *pTable, int32_t i) noexcept {
  return reinterpret_cast<const uint8_t **>(pTable)[-1 - static_cast<ptrdiff_t>(i)];
}

// Writes the cb pixels of a string to pb: its tail first, then the full
// 8-pixel tails along the links. The first store may write up to 7 bytes
// past the string; they are zero.
inline void WriteString(const LZWENTRY *pTable, uint64_t ullTail, uint64_t ullInfo, size_t cb,
                        uint8_t *pb) noexcept {
  uint8_t *pbChunk = pb + ((cb - 1) & ~size_t{7});
  Store64(pbChunk, ullTail);
  uint32_t ulLink = Link(ullInfo);
  while (pbChunk != pb) {
    pbChunk -= 8;
    const LZWENTRY &link = Linked(pTable, ulLink);
    Store64(pbChunk, link.ullTail);
    ulLink = Link(link.ullInfo);
  }
}

// Copies the cb pixels (kCopyMin or more) of a string from pbFrom, written
// earlier and apart from pb, to pb in 16-byte pieces, the last one ending
// where the string ends: nothing beyond it is read or written.
inline void CopyString(uint8_t *pb, const uint8_t *pbFrom, size_t cb) noexcept {
  static_assert(kCopyMin >= 16);
  uint8_t *const pbLast = pb + cb - 16;
  const uint8_t *const pbFromLast = pbFrom + cb - 16;
  while (pb < pbLast) {
    std::memcpy(pb, pbFrom, 16);
    pb += 16;
    pbFrom += 16;
  }
  std::memcpy(pbLast, pbFromLast, 16);
}

// Whether the rest of a string waits to go out.
inline bool RestWaits(const GIFDECODER *pDec) noexcept {
  return pDec->pbRest != pDec->pbRestEnd || pDec->lRestPixel >= 0;
}

// As much of the waiting rest as fits before pbEnd.
void TakeRest(GIFDECODER *pDec, Run &run, const uint8_t *pbEnd) noexcept {
  const size_t cb = std::min(static_cast<size_t>(pbEnd - run.pb),
                             static_cast<size_t>(pDec->pbRestEnd - pDec->pbRest));
  std::memcpy(run.pb, pDec->pbRest, cb);
  pDec->pbRest += cb;
  run.pb += cb;
  if (pDec->lRestPixel >= 0 && pDec->pbRest == pDec->pbRestEnd && run.pb != pbEnd) {
    *run.pb++ = static_cast<uint8_t>(pDec->lRestPixel);
    pDec->lRestPixel = -1;
  }
}

// Makes entry ulNext: the string of the previous code followed by bNext.
inline void MakeEntry(LZWENTRY *pTable, uint16_t *pusLength, const Run &run,
                      uint8_t bNext) noexcept {
  pusLength[run.ulNext] = static_cast<uint16_t>(pusLength[run.ulOld] + 1);
  uint64_t ullTail = pTable[run.ulOld].ullTail;
  uint64_t ullInfo = pTable[run.ulOld].ullInfo;
  uint32_t cbTail = Length(ullInfo) & 7u;  // 0: the old tail is full
  if (cbTail != 0) {
    ullTail |= static_cast<uint64_t>(bNext) << (8 * cbTail);
  } else {
    ullTail = bNext;
    ullInfo = (ullInfo & ~uint64_t{0xFFFF}) | LinkOf(run.ulOld);
  }
  pTable[run.ulNext].ullTail = ullTail;
  pTable[run.ulNext].ullInfo = ullInfo + kOneLonger;
}

// Enters the string of the previous code followed by bNext, unless the table
// is full; the width grows when the next entry reaches 2^width, up to 12 bits.
// ulNext stays at or below 2^width, reaching it only when the table is full,
// so one test below 2^width - 1 rules out both.
inline void AddEntry(LZWENTRY *pTable, uint16_t *pusLength, Run &run, uint8_t bNext) noexcept {
  if (static_cast<uint64_t>(run.ulNext) < run.ullMask) [[likely]] {
    MakeEntry(pTable, pusLength, run, bNext);
    ++run.ulNext;
    return;
  }
  if (run.ulNext >= kLzwMaxCodes) return;
  MakeEntry(pTable, pusLength, run, bNext);
  ++run.ulNext;
  if (run.cCodeBits < kMaxCodeBits) {
    ++run.cCodeBits;
    run.ullMask = run.ullMask << 1 | 1;
  }
}

// Literals after a literal, the common case of noise: each new entry is the
// two pixels, made from registers without loading the old entry. Codes come
// four to a word load (after one, 56 bits or more hold four codes of 12 bits
// or fewer), with no other check in the groups counted at the start: while
// the entries of this width last, the output has room and the bytes fed allow
// the loads. The lengths of a group's entries are one store; those past the
// last literal are made again later. It stops before the first code that is
// not a literal, the code in run.ulOld being a literal; the width grows when
// its entries are used up. kCodeBits is the width when the clear code is 256
// or more (pixels of 8 bits: shifts and masks are constants), else 0.
template <int32_t kCodeBits>
[[gnu::always_inline]] inline void LiteralRunOf(LZWENTRY *pTable, uint16_t *pusLength,
                                                const uint8_t *&pbIn, const uint8_t *pbInEnd,
                                                int32_t ulClear, Run &run,
                                                uint8_t *pbEnd) noexcept {
  constexpr int kGroup = 4;
  constexpr uint64_t kTwos = 0x0002000200020002;  // four lengths of 2
  const int32_t cCodeBits = kCodeBits != 0 ? kCodeBits : run.cCodeBits;
  const uint64_t ullMask = (uint64_t{1} << cCodeBits) - 1;
  uint8_t *pb = run.pb;
  const size_t cEntries = static_cast<size_t>(ullMask + 1) - static_cast<size_t>(run.ulNext);
  size_t cGroups = std::min(cEntries, static_cast<size_t>(pbEnd - pb)) / kGroup;
  // Before the load of group k at most (k * 48 + 63) / 8 bytes have been
  // taken since the start; 8 must remain.
  const ptrdiff_t cbIn = pbInEnd - pbIn;
  cGroups = cbIn * 8 < 127 ? 0 : std::min(cGroups, static_cast<size_t>(cbIn * 8 - 127) / 48 + 1);
  LZWENTRY *pEntry = pTable + run.ulNext;
  uint16_t *pusLen = pusLength + run.ulNext;
  uint64_t ullBits = run.ullBits;
  int32_t cBits = run.cBits;
  // A code is a literal when its bits from the clear code's up are 0 (the
  // clear code is a power of 2); its pixel is then its low 8 bits, and its
  // entry is that of its pixel.
  const uint64_t ullNotLiteral = ullMask & ~static_cast<uint64_t>(ulClear - 1);
  const uint64_t ullPixel = kCodeBits != 0 ? 0xFF : std::min<uint64_t>(ulClear - 1, 0xFF);
  auto bOld = static_cast<uint8_t>(run.ulOld);
  for (; cGroups != 0; --cGroups) {
    ullBits |= Load64(pbIn) << cBits;
    pbIn += (63 - cBits) >> 3;
    cBits |= 56;
    Store64(reinterpret_cast<uint8_t *>(pusLen), kTwos);
    int i = 0;
    for (; i < kGroup; ++i) {
      if ((ullBits & ullNotLiteral) != 0) break;
      const auto bPixel = static_cast<uint8_t>(ullBits & ullPixel);
      ullBits >>= cCodeBits;
      cBits -= cCodeBits;
      pb[i] = bPixel;
      pEntry[i].ullTail = bOld | uint64_t{bPixel} << 8;
      pEntry[i].ullInfo = Info(0, 2, bOld);
      bOld = bPixel;
    }
    pb += i;
    pEntry += i;
    pusLen += i;
    if (i != kGroup) break;
  }
  run.ulNext += static_cast<int32_t>(pb - run.pb);
  run.pb = pb;
  run.ullBits = ullBits;
  run.cBits = cBits;
  run.ulOld = bOld;
  run.bFirst = bOld;
  if (run.ulNext == static_cast<int32_t>(ullMask + 1) && cCodeBits < kMaxCodeBits) {
    ++run.cCodeBits;
    run.ullMask = run.ullMask << 1 | 1;
  }
}

// LiteralRunOf for the width and clear code of run.
inline void LiteralRun(LZWENTRY *pTable, uint16_t *pusLength, const uint8_t *&pbIn,
                       const uint8_t *pbInEnd, int32_t ulClear, Run &run,
                       uint8_t *pbEnd) noexcept {
  switch (ulClear < 256 ? 0 : run.cCodeBits) {
    case 9:
      return LiteralRunOf<9>(pTable, pusLength, pbIn, pbInEnd, ulClear, run, pbEnd);
    case 10:
      return LiteralRunOf<10>(pTable, pusLength, pbIn, pbInEnd, ulClear, run, pbEnd);
    case 11:
      return LiteralRunOf<11>(pTable, pusLength, pbIn, pbInEnd, ulClear, run, pbEnd);
    case 12:
      return LiteralRunOf<12>(pTable, pusLength, pbIn, pbInEnd, ulClear, run, pbEnd);
    default:
      return LiteralRunOf<0>(pTable, pusLength, pbIn, pbInEnd, ulClear, run, pbEnd);
  }
}

// Literals and table codes, also the entry about to be made, while the string
// fits before pbEnd with room to spare and the bit buffer can be filled by a
// word load from the bytes fed. Returns false when it stopped for bits (fewer
// than 8 bytes are left), true when it stopped at a code it left for Step (the
// code stays in the bit buffer).
// When the last call gave hardly more pixels than codes (noise: nearly all
// literals), a literal takes a path of its own: its string is its pixel,
// nothing is looked up. The test is made only then, where it is nearly always
// true. With the output kept (kKept) a long string is copied from its source
// when it has one, and gives the next entry its own.
template <bool kLiterals, bool kKept>
[[gnu::noinline]] bool DecodeRun(GIFDECODER *pDec, Run &state, uint8_t *const pbEnd) noexcept {
  LZWENTRY *const pTable = pDec->pTable;
  uint16_t *const pusLength = pDec->pusLength;
  const uint8_t *pbIn = pDec->pbIn;
  const uint8_t *const pbInEnd = pDec->pbInEnd;
  const int32_t ulClear = pDec->ulClearCode;
  Run run = state;  // in registers: nothing here can alias it
  bool fAtCode;
  for (;;) {
    if (run.cBits < run.cCodeBits) {
      if (pbInEnd - pbIn < 8) {
        fAtCode = false;
        break;
      }
      run.ullBits |= Load64(pbIn) << run.cBits;
      pbIn += (63 - run.cBits) >> 3;
      run.cBits |= 56;
    }
    auto code = static_cast<int32_t>(run.ullBits & run.ullMask);
    if (kLiterals && code < ulClear && run.pb != pbEnd) {
      run.ullBits >>= run.cCodeBits;
      run.cBits -= run.cCodeBits;
      const auto bPixel = static_cast<uint8_t>(code);
      *run.pb++ = bPixel;
      AddEntry(pTable, pusLength, run, bPixel);
      run.ulOld = code;
      run.bFirst = bPixel;
      LiteralRun(pTable, pusLength, pbIn, pbInEnd, ulClear, run, pbEnd);
      continue;
    }
    // The string of iString, then the first pixel of the last string when
    // the code is the entry about to be made. False when it does not fit or
    // is the clear or the end code (length 0).
    auto emit = [&](int32_t iString, bool fAhead) noexcept {
      // The length from the small table: the output position depends on it.
      const size_t cb = pusLength[iString];
      if (cb == 0 || static_cast<size_t>(pbEnd - run.pb) < cb + kOverrun) return false;
      const uint64_t ullInfo = pTable[iString].ullInfo;
      const uint8_t bStringFirst = First(ullInfo);
      run.ullBits >>= run.cCodeBits;
      run.cBits -= run.cCodeBits;
      if (cb <= 8) {
        // The tail is the whole string.
        Store64(run.pb, pTable[iString].ullTail);
      } else if (kKept && cb + fAhead >= kCopyMin - 1) {
        // The entry the next code makes, one pixel longer, is long enough
        // for a source: this place (its slot is ulNext + 1, as AddEntry below
        // takes ulNext; past a full table it is never read).
        const uint8_t *pbFrom = cb >= kCopyMin ? Source(pTable, iString) : nullptr;
        if (pbFrom != nullptr) {
          CopyString(run.pb, pbFrom, cb);
        } else {
          WriteString(pTable, pTable[iString].ullTail, ullInfo, cb, run.pb);
        }
        Source(pTable, run.ulNext + 1) = run.pb;
      } else {
        WriteString(pTable, pTable[iString].ullTail, ullInfo, cb, run.pb);
      }
      if (fAhead) run.pb[cb] = run.bFirst;
      AddEntry(pTable, pusLength, run, bStringFirst);
      run.pb += cb + fAhead;
      run.ulOld = code;
      run.bFirst = bStringFirst;
      return true;
    };
    if (code < run.ulNext) [[likely]] {
      if (!emit(code, false)) {
        fAtCode = true;
        break;
      }
    } else if (code > run.ulNext || !emit(run.ulOld, true)) {
      fAtCode = true;
      break;
    }
  }
  // No clear is taken here, so the entries made count the codes (none when
  // the table is full). A run of a few codes (the end of a row, the rest of
  // the bit buffer at the end of the bytes fed) tells too little and leaves
  // the choice as it was.
  const auto cCodes = static_cast<size_t>(run.ulNext - state.ulNext);
  if (cCodes >= kFewCodes || run.ulNext == kLzwMaxCodes) {
    pDec->fLiterals = cCodes > 0 && static_cast<size_t>(run.pb - state.pb) * 8 < cCodes * 9;
  }
  state = run;
  pDec->pbIn = pbIn;
  return fAtCode;
}

// After a clear code (or at the start): the first code that is not a clear
// code is a pixel of its own; one above the clear code counts as pixel 0.
// False when the bytes fed are used up first; it is then begun again (fFresh)
// once more are fed, which repeats nothing but the settings below.
bool Restart(GIFDECODER *pDec, Run &run) noexcept {
  const int32_t ulClear = pDec->ulClearCode;
  run.cCodeBits = pDec->cMinCodeBits + 1;
  run.ullMask = (uint64_t{1} << run.cCodeBits) - 1;
  run.ulNext = ulClear + 2;
  int32_t code;
  do {
    code = TakeCode(pDec, run);
  } while (code == ulClear);
  if (code < 0) {
    pDec->fFresh = 1;
    return false;
  }
  pDec->fFresh = 0;
  if (code > ulClear) {
    code = 0;
    pDec->fShort = 1;
  }
  run.ulOld = code;
  run.bFirst = static_cast<uint8_t>(code);
  *run.pb++ = run.bFirst;
  return true;
}

// One code of any kind, with room for at least one pixel before pbEnd. What
// fits of its string goes out now, the rest opens the next call: from the
// string's source when it has one, otherwise from pbStack. fOldHere: the
// previous code's string ends at run.pb. False when the bytes fed are used up
// or the end code has been taken (fDone).
bool Step(GIFDECODER *pDec, Run &run, uint8_t *pbEnd, bool fOldHere) noexcept {
  int32_t code = TakeCode(pDec, run);
  if (code < 0) return false;
  if (code == pDec->ulClearCode) return Restart(pDec, run);
  if (code == pDec->ulEndCode) {
    pDec->fDone = 1;
    pDec->fEndCode = 1;
    return false;
  }
  int32_t ulIn = code;
  const bool fAhead = code >= run.ulNext;
  const bool fBeyond = code > run.ulNext;
  if (fAhead) {
    // The string of the previous code and the first pixel of the last
    // string; a code beyond the next entry leaves 0 as previous code.
    if (fBeyond) {
      ulIn = 0;
      pDec->fShort = 1;
    }
    code = run.ulOld;
  }
  LZWENTRY *const pTable = pDec->pTable;
  const LZWENTRY e = pTable[code];
  size_t cb = Length(e.ullInfo);
  // The string goes out as a rest, at once as far as it fits: from its
  // source (the first pixel of the last string behind it for the next
  // entry), or from pbStack.
  const uint8_t *pbFrom = pDec->fKept && cb >= kCopyMin ? Source(pTable, code) : nullptr;
  pDec->lRestPixel = fAhead && pbFrom != nullptr ? run.bFirst : -1;
  if (pbFrom == nullptr) {
    uint8_t *pbStack = pDec->pbStack;
    WriteString(pTable, e.ullTail, e.ullInfo, cb, pbStack);
    if (fAhead) pbStack[cb++] = run.bFirst;
    pbFrom = pbStack;
  }
  pDec->pbRest = pbFrom;
  pDec->pbRestEnd = pbFrom + cb;
  uint8_t *const pbString = run.pb;
  TakeRest(pDec, run, pbEnd);
  const uint8_t bStringFirst = First(e.ullInfo);
  if (pDec->fKept) {
    // When the previous string does not end here the entry made now has no
    // source, unless it is the string of this code (the next entry) and went
    // out whole. The next entry has this string's place, unless that is not
    // the string of ulIn (a code beyond the table).
    if (!fOldHere) {
      const bool fWhole = fAhead && !fBeyond && !RestWaits(pDec);
      Source(pTable, run.ulNext) = fWhole ? pbString : nullptr;
    }
    AddEntry(pTable, pDec->pusLength, run, bStringFirst);
    Source(pTable, run.ulNext) = fBeyond ? nullptr : pbString;
  } else {
    AddEntry(pTable, pDec->pusLength, run, bStringFirst);
  }
  run.ulOld = ulIn;
  run.bFirst = bStringFirst;
  return true;
}

}  // namespace

QKRC GifDecoderInitialise(GIFDECODER *pDec, uint64_t ullPixels) noexcept {
  const int32_t ulClear = 1 << pDec->cMinCodeBits;
  const int32_t cNeed = GifDecoderEntriesFor(ulClear, ullPixels);
  if (pDec->pTable == nullptr || pDec->cEntries < cNeed) {
    // Grown at least twofold, so that frames of growing sizes take few blocks.
    const int32_t cEntries = std::max(cNeed, std::min(2 * pDec->cEntries, kLzwMaxCodes));
    GifDecoderRelease(pDec);
    const size_t cbBlock = GifDecoderBlockBytes(cEntries);
    void *pv = cbBlock <= pDec->cbRoom
                   ? pDec->pvRoom
                   : QkMemQueryHooks()->pfnAlloc(static_cast<uint32_t>(cbBlock));
    if (pv == nullptr) return RUVERR_NO_MEMORY;
    pDec->pTable = reinterpret_cast<LZWENTRY *>(static_cast<uint8_t *>(pv) +
                                                GifDecoderSourceBytes(cEntries));
    pDec->pusLength = reinterpret_cast<uint16_t *>(pDec->pTable + cEntries);
    pDec->pbStack = reinterpret_cast<uint8_t *>(pDec->pusLength + cEntries);
    pDec->cEntries = cEntries;
  }
  pDec->ullPixelsLeft = ullPixels;

  pDec->ulClearCode = ulClear;
  pDec->ulEndCode = ulClear + 1;
  LZWENTRY *const pTable = pDec->pTable;
  uint16_t *const pusLength = pDec->pusLength;
  // The literals: strings of one pixel, that of the code's low 8 bits, so
  // the entries of codes 256 and up repeat those of 0 to 255. They are made
  // once and copied, which takes a fraction of making them for every decode.
  static const auto kLiterals = [] {
    std::array<LZWENTRY, 256> a{};
    for (uint32_t c = 0; c < a.size(); ++c) {
      const auto b = static_cast<uint8_t>(c);
      a[c] = LZWENTRY{b, Info(0, 1, b)};
    }
    return a;
  }();
  for (int32_t c = 0; c < pDec->ulClearCode; c += static_cast<int32_t>(kLiterals.size())) {
    const size_t cEntries = std::min<size_t>(kLiterals.size(), pDec->ulClearCode);
    std::memcpy(pTable + c, kLiterals.data(), cEntries * sizeof(LZWENTRY));
  }
  std::fill_n(pusLength, pDec->ulClearCode, uint16_t{1});
  // A length of 0 marks the clear and the end code.
  for (int32_t c = pDec->ulClearCode; c <= pDec->ulEndCode; ++c) {
    const auto b = static_cast<uint8_t>(c);
    pTable[c] = LZWENTRY{b, Info(0, 0, b)};
    pusLength[c] = 0;
  }
  pDec->pbIn = pDec->pbInEnd = nullptr;
  pDec->fDone = 0;
  pDec->fLiterals = 0;
  pDec->fEndCode = 0;
  pDec->fShort = 0;
  pDec->fFresh = 1;
  pDec->ulFirst = 0;
  pDec->ulOldCode = 0;
  pDec->ullBits = 0;
  pDec->cBits = 0;
  pDec->pbRest = pDec->pbRestEnd = pDec->pbStack;
  pDec->lRestPixel = -1;
  pDec->fKept = 0;
  pDec->pbOldEnd = nullptr;
  pDec->cCodeBits = pDec->cMinCodeBits + 1;
  pDec->ulNextCode = pDec->ulClearCode + 2;
  return QK_OK;
}

void GifDecoderRelease(GIFDECODER *pDec) noexcept {
  if (pDec->pTable != nullptr) {
    // The block starts with the sources; the stack goes with it. A lent
    // room stays its holder's.
    void *pv = reinterpret_cast<uint8_t *>(pDec->pTable) - GifDecoderSourceBytes(pDec->cEntries);
    if (pv != pDec->pvRoom) QkMemQueryHooks()->pfnFree(pv);
  }
  pDec->pTable = nullptr;
  pDec->pusLength = nullptr;
  pDec->pbStack = nullptr;
  pDec->cEntries = 0;
  pDec->pbRest = pDec->pbRestEnd = nullptr;
}

void GifDecoderForgetOutput(GIFDECODER *pDec) noexcept {
  if (!pDec->fKept) return;
  const auto cbRest = static_cast<size_t>(pDec->pbRestEnd - pDec->pbRest);
  std::memmove(pDec->pbStack, pDec->pbRest, cbRest);
  pDec->pbRest = pDec->pbStack;
  pDec->pbRestEnd = pDec->pbStack + cbRest;
  std::fill_n(&Source(pDec->pTable, pDec->cEntries + 1), pDec->cEntries + 2, nullptr);
  // The next pixels do not follow the last ones.
  pDec->pbOldEnd = nullptr;
}

size_t GifDecoderPixels(GIFDECODER *pDec, uint8_t *pbOut, size_t cPixels) noexcept {
  // Pixels past the decode's own are 0 and take no code: the table was made
  // for no more.
  size_t cBeyond = 0;
  if (cPixels > pDec->ullPixelsLeft) [[unlikely]] {
    cBeyond = cPixels - static_cast<size_t>(pDec->ullPixelsLeft);
    cPixels -= cBeyond;
  }
  uint8_t *const pbEnd = pbOut + cPixels;
  Run run{pDec->ullBits,
          pDec->cBits,
          pDec->cCodeBits,
          (uint64_t{1} << pDec->cCodeBits) - 1,
          pDec->ulNextCode,
          pDec->ulOldCode,
          static_cast<uint8_t>(pDec->ulFirst),
          pbOut};
  // Whether what was written of the previous code's string stops short of
  // pbOut: then the string and the next pixel are not side by side.
  bool fApart = pbOut != pDec->pbOldEnd;
  if (RestWaits(pDec)) TakeRest(pDec, run, pbEnd);
  bool fInput = pDec->fDone == 0;
  if (fInput && run.pb != pbEnd && pDec->fFresh) {
    fInput = Restart(pDec, run);
    fApart = false;
  }
  if (fInput && run.pb != pbEnd && fApart && pDec->fKept) {
    fInput = Step(pDec, run, pbEnd, false);
    fApart = !fInput;
  }
  while (fInput && run.pb != pbEnd) {
    bool fAtCode;
    if (pDec->fKept) {
      fAtCode = pDec->fLiterals ? DecodeRun<true, true>(pDec, run, pbEnd)
                                : DecodeRun<false, true>(pDec, run, pbEnd);
    } else {
      fAtCode = pDec->fLiterals ? DecodeRun<true, false>(pDec, run, pbEnd)
                                : DecodeRun<false, false>(pDec, run, pbEnd);
    }
    if (fAtCode) {
      if (run.pb != pbEnd) fInput = Step(pDec, run, pbEnd, true);
    } else {
      Refill(pDec, run);
      fInput = run.cBits >= run.cCodeBits;
    }
  }
  pDec->ullBits = run.ullBits;
  pDec->cBits = run.cBits;
  pDec->cCodeBits = run.cCodeBits;
  pDec->ulNextCode = run.ulNext;
  pDec->ulOldCode = run.ulOld;
  pDec->ulFirst = run.bFirst;
  pDec->pbOldEnd = fApart ? nullptr : run.pb;
  if (pDec->fDone && run.pb != pbEnd) {
    pDec->fShort = 1;
    std::memset(run.pb, 0, static_cast<size_t>(pbEnd - run.pb));
    run.pb = pbEnd;
  }
  pDec->ullPixelsLeft -= static_cast<size_t>(run.pb - pbOut);
  if (run.pb == pbEnd && cBeyond != 0) {
    std::memset(run.pb, 0, cBeyond);
    run.pb += cBeyond;
  }
  return static_cast<size_t>(run.pb - pbOut);
}
