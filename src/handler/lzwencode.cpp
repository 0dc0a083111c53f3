// The LZW encoder. Its string table is exact, so the codes are fixed by the
// pixels alone; the search is built for speed:
//   - for alphabets of up to 64 values a child table indexed directly by pixel
//     and string code (0: no entry), cleared at a clear through the list of
//     the slots it filled;
//   - for 1-bit sources a second exact table, indexed by string code and the
//     next four pixels, so a long match advances four pixels a step;
//   - for larger alphabets, and small images of 32 values or more, whose child
//     table would cost more memory or more clearing than it saves, a 64 KiB
//     hash table in its place;
//   - for wider sources a step cache: for each string, the latest entered
//     string that extends it by eight pixels. A hit is exact, because the table
//     holds every prefix of every string in it; a miss falls back to the child
//     table. The cache is only consulted while it pays.
// Two loops walk the pixels, chosen for each run of pixels by the string
// length just seen: one follows a match with branches (long strings), the
// other (short strings: dithering, noise), where whether a string goes on is
// a coin toss, does the work of both outcomes for every pixel and keeps one,
// so it never mispredicts a branch.
// Codes go out through a 64-bit accumulator, stored a word a code; the bytes
// gather in a buffer of sixteen sub-blocks that is written in one call, so a
// stream that writes straight through to a file sees one system call per 4 KiB.
#include "handler/lzwencode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/qkmem.h"
#include "xio/xiobase.h"

static_assert(std::endian::native == std::endian::little, "codes are stored as words");

namespace {

constexpr uint32_t kMaxCodes = 4096;
constexpr uint32_t kMaxBits = 12;
constexpr size_t kStep = 8;  // pixels taken by one step-cache hit
constexpr uint32_t kChild4Dummy = kMaxCodes * 16;
constexpr int32_t kBlockData = 255;              // data bytes of a full sub-block
constexpr int32_t kBatchBlocks = 16;             // full sub-blocks written in one call
constexpr int32_t kBatchData = kBatchBlocks * kBlockData;

// How strings are looked up (see above).
enum class Search { kDirect, kDirectQuad, kHashed };

// Images below this many pixels get the small tables.
constexpr size_t kSmallImage = size_t{1} << 16;
// Alphabets of more bits get the hash table.
constexpr int32_t kMaxDirectBits = 6;

// The hash table: entries (pixel << 12 | prefix code) << 12 | code, 0 empty;
// at most 4096 - 6 of its slots are ever used, so every probe ends.
constexpr uint32_t kHashSlots = 16384;
constexpr std::array<uint16_t, 256> kHashMix = [] {
  std::array<uint16_t, 256> a{};
  for (uint32_t p = 0; p < 256; ++p) a[p] = static_cast<uint16_t>((p * 2654435761u) >> 18);
  return a;
}();

// Step-cache policy: judged over this many tries, kept while at least one try
// in kStepMinRatio hits, and once off, tried again after kStepPause pixels.
constexpr uint32_t kStepJudge = 1024;
constexpr uint32_t kStepMinRatio = 16;
constexpr int64_t kStepPause = 65536;

// Loop choice: judged every kRun pixels; strings shorter than kShortString
// pixels on average take the loop without branches.
constexpr size_t kRun = 2048;
constexpr size_t kShortString = 8;

// Choice input: strings followed side by side, and how far ahead the start
// of a string is judged (farther costs time and, on the sets measured, gains
// nothing).
constexpr int kMaxMatches = 4;
constexpr size_t kLookAhead = 8;

}  // namespace

struct GIFLZWTABLES {
  // The last min(depth, 8) pixels of each string, oldest lowest.
  uint64_t aullLast8[kMaxCodes];
  uint64_t aullStepPix[kMaxCodes];  // the eight pixels of the cached extension
  uint16_t *pusChild;               // kDirect*: [clear code << kMaxBits]
  uint16_t *pusChild4;              // kDirectQuad: [kMaxCodes * 16 + 1], the last a dummy
  uint32_t *pulHash;                // kHashed: [kHashSlots]
  Search search;
  int32_t fStepOn;                  // the step cache is consulted
  uint32_t cStepTries, cStepHits;   // since the last judgement
  int64_t cStepPause;               // pixels until the cache is tried again
  int32_t fShort;                   // the loop for short strings runs
  uint32_t aulSlot[kMaxCodes];      // kDirect*: child-table slot that holds each code
  uint32_t aulSlot4[kMaxCodes];     // kDirectQuad: 4-pixel table slot (kChild4Dummy if none)
  uint16_t ausParent[kMaxCodes];    // the string without its last pixel
  // String length in pixels as far as known: the loop for short strings
  // enters 0, so no step-cache entry ever rests on pixels it did not keep.
  uint16_t ausDepth[kMaxCodes];
  uint16_t ausStepCode[kMaxCodes];  // cached extension by eight pixels, 0 for none
  uint8_t abLast4[kMaxCodes];       // 1-bit: last four pixels, oldest in bit 0
  uint16_t ausPut[kMaxCodes];       // short runs: the code put when each code was entered
  uint8_t abData[kBatchData + 8];   // code bytes not yet written; room for a word store
  uint8_t abBatch[kBatchBlocks * 256];
};

namespace {

// Writes the first cbData bytes of abData as sub-blocks of 255 data bytes and
// a last shorter one, in one call. The first failure (a short write is one)
// is kept and ends all writing.
void WriteBlocks(GIFENCODER *pEnc, int32_t cbData) noexcept {
  GIFLZWTABLES *t = pEnc->pTables;
  uint8_t *pb = t->abBatch;
  for (int32_t ib = 0; ib < cbData; ib += kBlockData) {
    const int32_t cb = cbData - ib < kBlockData ? cbData - ib : kBlockData;
    *pb = static_cast<uint8_t>(cb);
    std::memcpy(pb + 1, t->abData + ib, static_cast<size_t>(cb));
    pb += cb + 1;
  }
  const auto cbBatch = static_cast<int32_t>(pb - t->abBatch);
  if (pEnc->rcWrite == QK_OK && cbBatch > 0) {
    pEnc->rcWrite = XioWrite(pEnc->hXio, t->abBatch, cbBatch, nullptr);
  }
}

// Writes the full batch and moves the bytes behind it to the front.
[[gnu::noinline]] int32_t FlushData(GIFENCODER *pEnc, int32_t cbData) noexcept {
  WriteBlocks(pEnc, kBatchData);
  const int32_t cbOver = cbData - kBatchData;
  std::memmove(pEnc->pTables->abData, pEnc->pTables->abData + kBatchData,
               static_cast<size_t>(cbOver));
  return cbOver;
}

// The bit accumulator, held in locals while pixels are added.
struct BitSink {
  GIFENCODER *pEnc;
  uint8_t *pbData;
  uint64_t ullBits;
  uint32_t cBits;
  int32_t cbData;

  explicit BitSink(GIFENCODER *p) noexcept
      : pEnc(p),
        pbData(p->pTables->abData),
        ullBits(p->ulBitBuf),
        cBits(static_cast<uint32_t>(p->cBits)),
        cbData(p->cbData) {}
  void Save() noexcept {
    pEnc->ulBitBuf = static_cast<uint32_t>(ullBits);
    pEnc->cBits = static_cast<int32_t>(cBits);
    pEnc->cbData = cbData;
  }
  // Puts up to 48 bits; the waiting bits are stored as a whole word each
  // time, so no branch depends on how many there are.
  void Put(uint64_t ullCode, uint32_t cCodeBits) noexcept {
    ullBits |= ullCode << cBits;
    cBits += cCodeBits;
    std::memcpy(pbData + cbData, &ullBits, 8);
    cbData += static_cast<int32_t>(cBits >> 3);
    ullBits >>= cBits & ~7u;
    cBits &= 7;
    if (cbData >= kBatchData) [[unlikely]] cbData = FlushData(pEnc, cbData);
  }
};

// The width rule: a put made while the next code is above the largest code
// of the width widens the codes after it (12 bits at most).
inline void GrowWidth(uint32_t *pcCodeBits, uint32_t *pulMaxCode) noexcept {
  ++*pcCodeBits;
  *pulMaxCode = *pcCodeBits == kMaxBits ? kMaxCodes : (1u << *pcCodeBits) - 1;
}

// The four 0/1 pixels of a little-endian word as bits 0 to 3, first pixel lowest.
inline uint32_t Pack4(uint32_t ulPixels) noexcept {
  return (ulPixels | ulPixels >> 7 | ulPixels >> 14 | ulPixels >> 21) & 15;
}

// The child table is indexed pixel first: a run of one pixel value stays in
// one row of the table, and the strings entered lately sit close together.
inline uint32_t ChildSlot(uint32_t ulCode, uint32_t p) noexcept { return p << kMaxBits | ulCode; }

// c is below 4096 and the mix below kHashSlots, so no mask is needed; codes
// entered one after the other land four slots apart.
inline uint32_t HashSlot(uint32_t c, uint32_t p) noexcept { return c << 2 ^ kHashMix[p]; }

inline uint32_t Ancestor(const GIFLZWTABLES *t, uint32_t ulCode, int cUp) noexcept {
  for (int i = 0; i < cUp; ++i) ulCode = t->ausParent[ulCode];
  return ulCode;
}

// The code of string c + p, or 0; *pulSlot receives where it is (or goes).
// For the hash table *pulEntry receives the entry found (0 for none).
template <Search kSearch>
inline uint32_t FindString(const GIFLZWTABLES *t, uint32_t c, uint32_t p, uint32_t *pulSlot,
                           uint32_t *pulEntry = nullptr) noexcept {
  if constexpr (kSearch == Search::kHashed) {
    const uint32_t ulKey = p << kMaxBits | c;
    uint32_t h = HashSlot(c, p);
    uint32_t ulEntry = t->pulHash[h];
    while (ulEntry != 0 && ulEntry >> kMaxBits != ulKey) {
      h = (h + 1) & (kHashSlots - 1);
      ulEntry = t->pulHash[h];
    }
    *pulSlot = h;
    if (pulEntry != nullptr) *pulEntry = ulEntry;
    return ulEntry & (kMaxCodes - 1);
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

// The state of one AddPixels call, held in locals (registers) while it runs.
template <Search kSearch>
class Coder {
 public:
  explicit Coder(GIFENCODER *pEnc) noexcept
      : pEnc_(pEnc),
        t_(pEnc->pTables),
        sink_(pEnc),
        ulClear_(static_cast<uint32_t>(pEnc->ulClearCode)),
        cInitBits_(static_cast<uint32_t>(pEnc->cInitBits)),
        c_(static_cast<uint32_t>(pEnc->ulStringCode)),
        ulNext_(static_cast<uint32_t>(pEnc->ulNextCode)),
        cCodeBits_(static_cast<uint32_t>(pEnc->cCodeBits)),
        ulMaxCode_(static_cast<uint32_t>(pEnc->ulMaxCode)),
        ulLimit_(static_cast<uint32_t>(pEnc->ulTableLimit)) {}

  void Save() noexcept {
    sink_.Save();
    pEnc_->ulStringCode = static_cast<int32_t>(c_);
    pEnc_->ulNextCode = static_cast<int32_t>(ulNext_);
    pEnc_->cCodeBits = static_cast<int32_t>(cCodeBits_);
    pEnc_->ulMaxCode = static_cast<int32_t>(ulMaxCode_);
  }

  // Codes put by the loops so far.
  size_t codes() const noexcept { return cCodes_; }
  bool full() const noexcept { return ulNext_ == ulLimit_; }

  // The string c + p is new: put c, enter the new string (or clear a full
  // table) and start again from p.
  void NewString(uint32_t p, uint32_t ulSlot) noexcept {
    sink_.Put(c_, cCodeBits_);
    if (ulNext_ > ulMaxCode_) Grow();
    if (ulNext_ < ulLimit_) {
      AddString<kSearch>(t_, ulNext_, c_, p, ulSlot);
      ++ulNext_;
    } else {
      ClearTable<kSearch>(t_, ulClear_ + 2, ulNext_);
      ulNext_ = ulClear_ + 2;
      sink_.Put(ulClear_, cCodeBits_);
      cCodeBits_ = cInitBits_;
      ulMaxCode_ = (1u << cInitBits_) - 1;
    }
    c_ = p;
    ++cCodes_;
  }

  // Pixels i to iEnd with branches that follow the match; steps of several
  // pixels may read up to n. Returns where it stopped (iEnd or a little past).
  size_t LongRun(const uint8_t *pb, size_t i, size_t iEnd, size_t n) noexcept {
    constexpr bool kOneBit = kSearch == Search::kDirectQuad;
    const uint16_t *const pusChild = t_->pusChild;
    const uint16_t *const pusChild4 = t_->pusChild4;
    const bool fStep = !kOneBit && t_->fStepOn;
    const size_t iStart = i;
    uint32_t cTries = 0, cHits = 0;
    uint32_t c = c_;
    while (i < iEnd) {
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
          k = t_->ausStepCode[c];
          if (k != 0 && t_->aullStepPix[c] == ullPix) {
            ++cHits;
            c = k;
            i += kStep;
            continue;
          }
        }
        k = FindString<kSearch>(t_, c, pb[i], &ulSlot);
        if (k != 0) {
          c = k;
          ++i;
          continue;
        }
      }
      c_ = c;
      NewString(pb[i], ulSlot);
      c = c_;
      ++i;
    }
    c_ = c;
    if constexpr (!kOneBit) JudgeStepCache(t_, cTries, cHits, i - iStart);
    return i;
  }

  // Pixels i to iEnd without a branch on whether the string goes on: every
  // pixel appends c to the run's codes under a mask and stores the new
  // entry, which on a match rewrites what is there (or, for the per-code
  // fields, a code not yet given out). Stops early when the table would
  // fill; the codes are put at the end. The loop's state is held in locals
  // and reached from the table base.
  size_t ShortRun(const uint8_t *pb, size_t i, size_t iEnd, size_t n) noexcept {
    GIFLZWTABLES *const t = t_;
    const uint8_t *pbIn = pb + i;
    // A pixel enters at most one code, so this many cannot fill the table.
    const size_t cRoom = ulLimit_ - ulNext_;
    const uint8_t *const pbEnd = pb + (iEnd - i > cRoom ? i + cRoom : iEnd);
    uint32_t c = c_;
    const uint32_t ulFirst = ulNext_;
    uint32_t ulNext = ulFirst;
    const uint8_t *const pbLast = pb + n - 1;
    for (; pbIn < pbEnd; ++pbIn) {
      const uint32_t p = *pbIn;
      // Should c + p be new, the next lookup is that of p and the next
      // pixel, known now: its slot is fetched while this one is waited for.
      const uint32_t pNext = pbIn[pbIn < pbLast ? 1 : 0];
      uint32_t k;
      uint32_t ulMiss;  // all ones when c + p is new, else 0
      if constexpr (kSearch == Search::kHashed) {
        uint32_t *const pulHash = reinterpret_cast<uint32_t *>(t + 1);
        __builtin_prefetch(pulHash + HashSlot(p, pNext));
        const uint32_t ulKeyHigh = (p << kMaxBits | c) << kMaxBits;
        uint32_t h = HashSlot(c, p);
        uint32_t ulEntry = pulHash[h];
        // One branch, taken only when a probe has to go on (neither empty
        // nor the key): the product keeps the compiler from splitting it.
        while (static_cast<uint64_t>(ulEntry) * ((ulEntry ^ ulKeyHigh) >> kMaxBits) != 0) {
          h = (h + 1) & (kHashSlots - 1);
          ulEntry = pulHash[h];
        }
        k = ulEntry & (kMaxCodes - 1);
        ulMiss = static_cast<uint32_t>((static_cast<uint64_t>(ulEntry) - 1) >> 32);
        pulHash[h] = ulEntry | ((ulKeyHigh | ulNext) & ulMiss);
      } else {
        uint16_t *const pusChild = reinterpret_cast<uint16_t *>(t + 1);
        __builtin_prefetch(pusChild + ChildSlot(p, pNext));
        const uint32_t ulSlot = ChildSlot(c, p);
        k = pusChild[ulSlot];
        ulMiss = static_cast<uint32_t>((static_cast<uint64_t>(k) - 1) >> 32);
        pusChild[ulSlot] = static_cast<uint16_t>(k | (ulNext & ulMiss));
        t->aulSlot[ulNext] = ulSlot;
      }
      t->ausPut[ulNext] = static_cast<uint16_t>(c);
      ulNext -= ulMiss;
      c = k | (p & ulMiss);
    }
    c_ = c;
    // The codes entered here: length unknown, no cached extension.
    const size_t cCodes = ulNext - ulFirst;
    std::memset(t->ausDepth + ulFirst, 0, cCodes * sizeof(uint16_t));
    std::memset(t->ausStepCode + ulFirst, 0, cCodes * sizeof(uint16_t));
    PutRunCodes(t->ausPut + ulFirst, cCodes);
    return static_cast<size_t>(pbIn - pb);
  }

  // Choice input (GifEncoderAddChoice): pulMatch holds the *pcMatch strings
  // (c_ first) that match the pixels so far, one way of choosing each.
  void ChoiceRun(const uint8_t *pa, const uint8_t *pb, size_t n, uint32_t *pulMatch,
                 int *pcMatch) noexcept {
    for (size_t i = 0; i < n; ++i) {
      uint32_t aulNext[kMaxMatches];
      const int cNext = Extend(pulMatch, *pcMatch, pa[i], pb[i], aulNext);
      if (cNext > 0) {
        std::memcpy(pulMatch, aulNext, sizeof(uint32_t) * static_cast<size_t>(cNext));
        *pcMatch = cNext;
        continue;
      }
      c_ = pulMatch[0];
      const uint32_t p = StartValue(pa, pb, i, n);
      uint32_t ulSlot;
      FindString<kSearch>(t_, c_, p, &ulSlot);
      NewString(p, ulSlot);
      pulMatch[0] = p;
      *pcMatch = 1;
    }
    c_ = pulMatch[0];
  }

  // Pixels from i on with branches, up to the first new string (which with a
  // full table clears it) or iEnd.
  size_t ToNewString(const uint8_t *pb, size_t i, size_t iEnd) noexcept {
    while (i < iEnd) {
      uint32_t ulSlot;
      const uint32_t p = pb[i++];
      const uint32_t k = FindString<kSearch>(t_, c_, p, &ulSlot);
      if (k == 0) {
        NewString(p, ulSlot);
        break;
      }
      c_ = k;
    }
    return i;
  }

 private:
  void Grow() noexcept { GrowWidth(&cCodeBits_, &ulMaxCode_); }

  // The strings of the table that extend one of pulMatch by a or b, at most
  // kMaxMatches of them, into pulOut; returns how many.
  int Extend(const uint32_t *pulMatch, int cMatch, uint32_t a, uint32_t b,
             uint32_t *pulOut) const noexcept {
    // The other value first: the strings that follow the pixels as they are
    // are kept ahead, and a string that ends puts the first of them.
    const uint32_t aulValue[2] = {b, a};
    const int cValues = a == b ? 1 : 2;
    int cOut = 0;
    for (int j = 0; j < cMatch; ++j) {
      for (int v = 0; v < cValues && cOut < kMaxMatches; ++v) {
        uint32_t ulSlot;
        const uint32_t k = FindString<kSearch>(t_, pulMatch[j], aulValue[v], &ulSlot);
        if (k != 0 && std::find(pulOut, pulOut + cOut, k) == pulOut + cOut) pulOut[cOut++] = k;
      }
    }
    return cOut;
  }

  // The value string c_ ends with.
  uint32_t LastPixel() const noexcept {
    if constexpr (kSearch == Search::kDirectQuad) {
      return t_->abLast4[c_] >> 3;
    } else {
      return static_cast<uint32_t>(t_->aullLast8[c_] >> 56);
    }
  }

  // The value the string from pixel i starts with, after c_: the one whose
  // string runs longer, else the one that goes on as c_ ends, else pa[i].
  uint32_t StartValue(const uint8_t *pa, const uint8_t *pb, size_t i, size_t n) const noexcept {
    if (pa[i] == pb[i]) return pa[i];
    const size_t cA = RunFrom(pa[i], pa, pb, i + 1, n), cB = RunFrom(pb[i], pa, pb, i + 1, n);
    if (cA != cB) return cA > cB ? pa[i] : pb[i];
    return pb[i] == LastPixel() ? pb[i] : pa[i];
  }

  // How many of the pixels from i on (kLookAhead at most) a string that
  // starts with p would match.
  size_t RunFrom(uint32_t p, const uint8_t *pa, const uint8_t *pb, size_t i, size_t n) const noexcept {
    uint32_t aulMatch[kMaxMatches] = {p};
    int cMatch = 1;
    const size_t iStart = i;
    const size_t iEnd = n - i > kLookAhead ? i + kLookAhead : n;
    for (; i < iEnd; ++i) {
      uint32_t aulNext[kMaxMatches];
      cMatch = Extend(aulMatch, cMatch, pa[i], pb[i], aulNext);
      if (cMatch == 0) break;
      std::memcpy(aulMatch, aulNext, sizeof(uint32_t) * static_cast<size_t>(cMatch));
    }
    return i - iStart;
  }

  // Puts the codes of a short run, each with the width of its time: the
  // table grew by one entry after each. Four codes of one width go in one
  // store.
  void PutRunCodes(const uint16_t *pusCodes, size_t cCodes) noexcept {
    BitSink sink = sink_;
    size_t j = 0;
    while (j < cCodes) {
      // Codes left at this width: up to the put made while the next code
      // is one above the largest code of the width.
      const size_t cWidth = ulMaxCode_ + 2 - ulNext_;
      const size_t jEnd = cCodes - j > cWidth ? j + cWidth : cCodes;
      const uint32_t w = cCodeBits_;
      const size_t jStart = j;
      for (; j + 4 <= jEnd; j += 4) {
        sink.Put(pusCodes[j] | static_cast<uint64_t>(pusCodes[j + 1]) << w |
                     static_cast<uint64_t>(pusCodes[j + 2]) << 2 * w |
                     static_cast<uint64_t>(pusCodes[j + 3]) << 3 * w,
                 4 * w);
      }
      for (; j < jEnd; ++j) sink.Put(pusCodes[j], w);
      ulNext_ += static_cast<uint32_t>(jEnd - jStart);
      if (ulNext_ > ulMaxCode_ + 1) Grow();
    }
    sink_ = sink;
    cCodes_ += cCodes;
  }

  GIFENCODER *pEnc_;
  GIFLZWTABLES *t_;
  BitSink sink_;
  const uint32_t ulClear_;
  const uint32_t cInitBits_;
  uint32_t c_;
  uint32_t ulNext_;
  uint32_t cCodeBits_;
  uint32_t ulMaxCode_;
  const uint32_t ulLimit_;  // the table is full at this code
  size_t cCodes_ = 0;
};

template <Search kSearch>
void Encode(GIFENCODER *pEnc, const uint8_t *pb, size_t n) noexcept {
  GIFLZWTABLES *t = pEnc->pTables;
  size_t i = 0;
  if (pEnc->fFresh) {
    pEnc->ulStringCode = pb[0];
    pEnc->fFresh = 0;
    i = 1;
  }
  Coder<kSearch> coder(pEnc);
  while (i < n) {
    const size_t iEnd = n - i > kRun ? i + kRun : n;
    const size_t iStart = i;
    const size_t cCodes = coder.codes();
    if (kSearch != Search::kDirectQuad && t->fShort) {
      i = coder.ShortRun(pb, i, iEnd, n);
      if (coder.full()) i = coder.ToNewString(pb, i, iEnd);
    } else {
      i = coder.LongRun(pb, i, iEnd, n);
    }
    t->fShort = i - iStart < (coder.codes() - cCodes) * kShortString;
  }
  coder.Save();
}

template <Search kSearch>
void EncodeChoice(GIFENCODER *pEnc, const uint8_t *pa, const uint8_t *pb, size_t n) noexcept {
  uint32_t aulMatch[kMaxMatches];
  int cMatch = 0;
  size_t i = 0;
  if (pEnc->fFresh) {
    aulMatch[cMatch++] = pa[0];
    if (pb[0] != pa[0]) aulMatch[cMatch++] = pb[0];
    pEnc->fFresh = 0;
    i = 1;
  } else {
    aulMatch[cMatch++] = static_cast<uint32_t>(pEnc->ulStringCode);
    for (int j = 0; j < pEnc->cOther; ++j) aulMatch[cMatch++] = pEnc->ausOther[j];
  }
  Coder<kSearch> coder(pEnc);
  coder.ChoiceRun(pa + i, pb + i, n - i, aulMatch, &cMatch);
  coder.Save();
  pEnc->ulStringCode = static_cast<int32_t>(aulMatch[0]);
  pEnc->cOther = cMatch - 1;
  for (int j = 1; j < cMatch; ++j) pEnc->ausOther[j - 1] = static_cast<uint16_t>(aulMatch[j]);
}

// Puts a code outside the pixel loop, with the width rule of every put.
void PutCode(GIFENCODER *pEnc, BitSink *pSink, uint32_t ulCode) noexcept {
  pSink->Put(ulCode, static_cast<uint32_t>(pEnc->cCodeBits));
  if (pEnc->ulNextCode > pEnc->ulMaxCode) {
    auto cCodeBits = static_cast<uint32_t>(pEnc->cCodeBits);
    auto ulMaxCode = static_cast<uint32_t>(pEnc->ulMaxCode);
    GrowWidth(&cCodeBits, &ulMaxCode);
    pEnc->cCodeBits = static_cast<int32_t>(cCodeBits);
    pEnc->ulMaxCode = static_cast<int32_t>(ulMaxCode);
  }
}

}  // namespace

QKRC GifEncoderStart(GIFENCODER *pEnc, int32_t cInitBits, int32_t cPixelBits,
                     size_t cPixels) noexcept {
  const int32_t cAlphaBits = cInitBits - 1;
  const bool fSmall = cPixels < kSmallImage;
  const Search search = cPixelBits == 1 && !fSmall                                 ? Search::kDirectQuad
                        : cAlphaBits > kMaxDirectBits || (cAlphaBits >= 5 && fSmall) ? Search::kHashed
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
  t->fShort = 0;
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
  pEnc->cbData = 0;
  pEnc->ulBitBuf = 0;
  pEnc->cBits = 0;
  pEnc->rcWrite = QK_OK;
  pEnc->ulTableLimit = kMaxCodes;
  pEnc->cOther = 0;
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

void GifEncoderAddChoice(GIFENCODER *pEnc, const uint8_t *pbPixels, const uint8_t *pbOr,
                         size_t cPixels) noexcept {
  if (cPixels == 0) return;
  switch (pEnc->pTables->search) {
    case Search::kDirectQuad:
      EncodeChoice<Search::kDirectQuad>(pEnc, pbPixels, pbOr, cPixels);
      break;
    case Search::kHashed:
      EncodeChoice<Search::kHashed>(pEnc, pbPixels, pbOr, cPixels);
      break;
    default:
      EncodeChoice<Search::kDirect>(pEnc, pbPixels, pbOr, cPixels);
      break;
  }
}

QKRC GifEncoderFinish(GIFENCODER *pEnc) noexcept {
  BitSink sink(pEnc);
  if (!pEnc->fFresh) PutCode(pEnc, &sink, static_cast<uint32_t>(pEnc->ulStringCode));
  PutCode(pEnc, &sink, static_cast<uint32_t>(pEnc->ulEndCode));
  // The last partial byte, already stored with the waiting bits; the bits
  // above the end code are zero.
  WriteBlocks(pEnc, sink.cbData + static_cast<int32_t>((sink.cBits + 7) >> 3));
  sink.cbData = 0;
  sink.cBits = 0;
  sink.ullBits = 0;
  sink.Save();
  QkMemQueryHooks()->pfnFree(pEnc->pTables);
  pEnc->pTables = nullptr;
  return pEnc->rcWrite;
}
