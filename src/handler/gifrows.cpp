// Rows: pixels pulled from the decoder, packing, and the canvas.
#include "handler/gifrows.h"

#include <algorithm>
#include <cstring>

#include <ruvgif.h>
#include "platform/qkmem.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

inline uint64_t Load64(const uint8_t *pb) noexcept {
  uint64_t v;
  std::memcpy(&v, pb, sizeof v);
  return v;
}

// Bit 7 of each byte set where the byte is not 0.
inline uint64_t NonZeroBytes(uint64_t v) noexcept {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  return (((v & kLow7) + kLow7) | v) & ~kLow7;
}

inline void Store32(uint8_t *pb, uint32_t v) noexcept { std::memcpy(pb, &v, sizeof v); }
inline uint32_t Load32(const uint8_t *pb) noexcept {
  uint32_t v;
  std::memcpy(&v, pb, sizeof v);
  return v;
}

// Where drawn pixels go: a row, and with kCopy a second row that showed the
// same pixels (the host's, of a buffer that keeps the last frame).
template <bool kCopy>
struct Dest {
  uint8_t *pb;
  uint8_t *pbCopy;
  void Advance(size_t cb) noexcept {
    pb += cb;
    if constexpr (kCopy) pbCopy += cb;
  }
  void Put32(size_t ib, uint32_t v) const noexcept {
    Store32(pb + ib, v);
    if constexpr (kCopy) Store32(pbCopy + ib, v);
  }
#if defined(__SSE2__)
  void Put128(size_t ib, __m128i v) const noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pb + ib), v);
    if constexpr (kCopy) _mm_storeu_si128(reinterpret_cast<__m128i *>(pbCopy + ib), v);
  }
#endif
};
// The first cPixels (1 to 8) pixels of the eight at pb; the others read as 0.
inline uint64_t LoadPixels(const uint8_t *pb, size_t cPixels) noexcept {
  return Load64(pb) & (~uint64_t{0} >> (64 - 8 * cPixels));
}

// Eight pixels as one byte of 1 bits, the first pixel in bit 7.
inline uint8_t Bits8(uint64_t ullPixels) noexcept {
  const uint64_t ullBits = NonZeroBytes(ullPixels) >> 7;
  // Gathers the low bit of byte j into bit 7 - j of the top byte.
  return static_cast<uint8_t>((ullBits * 0x8040201008040201ull) >> 56);
}

// Eight pixels as four bytes of two nibbles, the first pixel high.
inline uint32_t Nibbles8(uint64_t ullPixels) noexcept {
  uint64_t v = ullPixels & 0x0F0F0F0F0F0F0F0Full;
  v = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
  return static_cast<uint32_t>(v | (v >> 16));
}

#if defined(__SSE2__)
inline __m128i Load128(const uint8_t *pb) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(pb));
}

// 16 pixels as the bytes of 1 bits of each eight, in the low words of the
// halves: every pixel but 0 keeps the weight of its bit (0x80 the first), and
// a sum of differences from 0 adds up each eight.
inline __m128i Bits16(const uint8_t *pb) noexcept {
  const __m128i vWeights = _mm_set1_epi64x(0x0102040810204080ll);
  const __m128i vZero = _mm_setzero_si128();
  const __m128i vIsZero = _mm_cmpeq_epi8(Load128(pb), vZero);
  return _mm_sad_epu8(_mm_andnot_si128(vIsZero, vWeights), vZero);
}

// 32 pixels as four bytes of 1 bits in the low bytes of the 32-bit words.
inline __m128i Bits32(const uint8_t *pb) noexcept {
  return _mm_packs_epi32(Bits16(pb), Bits16(pb + 16));
}

// 128 pixels as 16 bytes of 1 bits; the packs keep the order of the bytes.
inline __m128i Bits128(const uint8_t *pb) noexcept {
  const __m128i v0 = _mm_packus_epi16(Bits32(pb), Bits32(pb + 32));
  const __m128i v1 = _mm_packus_epi16(Bits32(pb + 64), Bits32(pb + 96));
  return _mm_packus_epi16(v0, v1);
}

// 16 pixels as eight bytes of two nibbles in the low bytes of the words.
inline __m128i Nibbles16(const uint8_t *pb) noexcept {
  const __m128i v = _mm_and_si128(Load128(pb), _mm_set1_epi8(0x0F));
  return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 4), _mm_set1_epi16(0xF0)),
                      _mm_srli_epi16(v, 8));
}
#endif

// Whole blocks of 128 pixels (with vectors) or 8, then the last 1 to 7.
void Pack1(const uint8_t *pbPixels, uint32_t ulWidth, uint8_t *pbRow, size_t cbStride) noexcept {
  const uint8_t *pb = pbPixels;
  const uint8_t *const pbEnd = pbPixels + ulWidth;
  uint8_t *pbOut = pbRow;
#if defined(__SSE2__)
  for (; pbEnd - pb >= 128; pb += 128, pbOut += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pbOut), Bits128(pb));
  }
#endif
  for (; pbEnd - pb >= 8; pb += 8) *pbOut++ = Bits8(Load64(pb));
  if (pb != pbEnd) *pbOut++ = Bits8(LoadPixels(pb, static_cast<size_t>(pbEnd - pb)));
  std::memset(pbOut, 0, cbStride - static_cast<size_t>(pbOut - pbRow));
}

// Whole blocks of 32 pixels (with vectors) or 8, then the last 1 to 7; a
// stride holds whole groups of eight.
void Pack4(const uint8_t *pbPixels, uint32_t ulWidth, uint8_t *pbRow) noexcept {
  const uint8_t *pb = pbPixels;
  const uint8_t *const pbEnd = pbPixels + ulWidth;
  uint8_t *pbOut = pbRow;
#if defined(__SSE2__)
  for (; pbEnd - pb >= 32; pb += 32, pbOut += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pbOut),
                     _mm_packus_epi16(Nibbles16(pb), Nibbles16(pb + 16)));
  }
#endif
  for (; pbEnd - pb >= 8; pb += 8, pbOut += 4) Store32(pbOut, Nibbles8(Load64(pb)));
  if (pb != pbEnd) Store32(pbOut, Nibbles8(LoadPixels(pb, static_cast<size_t>(pbEnd - pb))));
}

// Eight pixels, loaded as one word, drawn through the low words of the table.
#if defined(__SSE2__)
// Four colours gathered into one vector: a quarter of the stores, which is
// what a row going to memory outside the cache waits on.
inline __m128i Colours4(uint32_t ulPixels, const uint64_t *aullDraw) noexcept {
  const auto Colour = [aullDraw](uint32_t b) {
    return _mm_cvtsi32_si128(static_cast<int>(static_cast<uint32_t>(aullDraw[b])));
  };
  const __m128i v01 = _mm_unpacklo_epi32(Colour(ulPixels & 0xFF), Colour(ulPixels >> 8 & 0xFF));
  const __m128i v23 = _mm_unpacklo_epi32(Colour(ulPixels >> 16 & 0xFF), Colour(ulPixels >> 24));
  return _mm_unpacklo_epi64(v01, v23);
}
template <bool kCopy>
inline void DrawEight(const Dest<kCopy> &dest, uint64_t ullPixels,
                      const uint64_t *aullDraw) noexcept {
  dest.Put128(0, Colours4(static_cast<uint32_t>(ullPixels), aullDraw));
  dest.Put128(16, Colours4(static_cast<uint32_t>(ullPixels >> 32), aullDraw));
}
// Eight pixels, some of them transparent (vKeep16 0xFFFF in their 16-bit
// lanes): those keep the screen, whose colour word in the table is 0.
template <bool kCopy>
inline void DrawMixedEight(const Dest<kCopy> &dest, uint64_t ullPixels, __m128i vKeep16,
                           const uint64_t *aullDraw) noexcept {
  const auto Under = [&dest](size_t ib) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(dest.pb + ib));
  };
  dest.Put128(0, _mm_or_si128(_mm_and_si128(Under(0), _mm_unpacklo_epi16(vKeep16, vKeep16)),
                              Colours4(static_cast<uint32_t>(ullPixels), aullDraw)));
  dest.Put128(16, _mm_or_si128(_mm_and_si128(Under(16), _mm_unpackhi_epi16(vKeep16, vKeep16)),
                               Colours4(static_cast<uint32_t>(ullPixels >> 32), aullDraw)));
}
#else
template <bool kCopy>
inline void DrawEight(const Dest<kCopy> &dest, uint64_t ullPixels,
                      const uint64_t *aullDraw) noexcept {
  for (size_t i = 0; i < 8; ++i) {
    dest.Put32(4 * i, static_cast<uint32_t>(aullDraw[ullPixels & 0xFF]));
    ullPixels >>= 8;
  }
}
#endif

#if defined(__SSE2__)
// Processors with byte permutes across two 64-byte registers look up 64
// pixels' colours in a few steps from the palette's planes, and store through
// masks only the pixels drawn: a transparent pixel is left without reading
// the screen.
#define RUVGIF_PLANES_TARGET [[gnu::target("avx512f,avx512bw,avx512vbmi")]]

struct Planes {
  __m512i av[3][4];  // blue, green, red: 64 entries a register
};

// Every lane: the compiler's headers leave the others of the unmasked forms
// undefined in a way its warnings take for uninitialised.
constexpr __mmask8 kAll8 = 0xFF;
constexpr __mmask16 kAll16 = 0xFFFF;

RUVGIF_PLANES_TARGET inline Planes LoadPlanes(const GIFPLANES &planes) noexcept {
  Planes p;
  for (size_t c = 0; c < 3; ++c) {
    for (size_t q = 0; q < 4; ++q) p.av[c][q] = _mm512_loadu_si512(planes.ab[c] + 64 * q);
  }
  return p;
}

// The colours of 64 pixels, 16 a register in their order.
RUVGIF_PLANES_TARGET inline void Colours64(const Planes &p, __m512i vPixels,
                                           __m512i *pvOut) noexcept {
  // The unpacks below interleave within 128-bit lanes: lane k of register m
  // takes pixels 16m + 4k to 16m + 4k + 3, so the fours are transposed first.
  const __m512i vOrder = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m512i v = _mm512_maskz_permutexvar_epi32(kAll16, vOrder, vPixels);
  const __mmask64 kUpper = _mm512_movepi8_mask(v);  // entries 128 and up
  __m512i av[3];
  for (size_t c = 0; c < 3; ++c) {
    av[c] = _mm512_mask_blend_epi8(kUpper, _mm512_permutex2var_epi8(p.av[c][0], v, p.av[c][1]),
                                   _mm512_permutex2var_epi8(p.av[c][2], v, p.av[c][3]));
  }
  // Every colour drawn is opaque.
  const __m512i vAlpha = _mm512_set1_epi8(-1);
  const __m512i vBgLow = _mm512_unpacklo_epi8(av[0], av[1]);
  const __m512i vBgHigh = _mm512_unpackhi_epi8(av[0], av[1]);
  const __m512i vRaLow = _mm512_unpacklo_epi8(av[2], vAlpha);
  const __m512i vRaHigh = _mm512_unpackhi_epi8(av[2], vAlpha);
  pvOut[0] = _mm512_unpacklo_epi16(vBgLow, vRaLow);
  pvOut[1] = _mm512_unpackhi_epi16(vBgLow, vRaLow);
  pvOut[2] = _mm512_unpacklo_epi16(vBgHigh, vRaHigh);
  pvOut[3] = _mm512_unpackhi_epi16(vBgHigh, vRaHigh);
}

// Stores the colours of the pixels whose bits kDraw holds.
template <bool kCopy>
RUVGIF_PLANES_TARGET inline void Put64(const Dest<kCopy> &dest, const __m512i *pv,
                                       __mmask64 kDraw) noexcept {
  for (size_t m = 0; m < 4; ++m) {
    const auto k = static_cast<__mmask16>(kDraw >> (16 * m));
    _mm512_mask_storeu_epi32(dest.pb + 64 * m, k, pv[m]);
    if constexpr (kCopy) _mm512_mask_storeu_epi32(dest.pbCopy + 64 * m, k, pv[m]);
  }
}

// Which pixels of a block are drawn: all, or the opaque ones.
struct PickAll {
  RUVGIF_PLANES_TARGET __mmask64 operator()(__m512i, __mmask64 kValid) const noexcept {
    return kValid;
  }
};
struct PickOpaque {
  uint8_t bTransparent;
  RUVGIF_PLANES_TARGET __mmask64 operator()(__m512i v, __mmask64 kValid) const noexcept {
    return _mm512_mask_cmpneq_epi8_mask(kValid, v,
                                        _mm512_set1_epi8(static_cast<char>(bTransparent)));
  }
};

// cPixels pixels drawn in blocks of 64 through the planes, those pick picks.
template <bool kCopy, typename Pick>
RUVGIF_PLANES_TARGET void DrawPlanes(Dest<kCopy> dest, const uint8_t *pb, size_t cPixels,
                                     const GIFPLANES &planes, const Pick &pick) noexcept {
  const Planes p = LoadPlanes(planes);
  for (size_t i = 0; i < cPixels; i += 64, dest.Advance(256)) {
    const size_t c = std::min<size_t>(cPixels - i, 64);
    const __mmask64 kValid = c == 64 ? ~__mmask64{0} : (__mmask64{1} << c) - 1;
    const __m512i v = _mm512_maskz_loadu_epi8(kValid, pb + i);
    const __mmask64 kDraw = pick(v, kValid);
    if (kDraw == 0) continue;
    __m512i av[4];
    Colours64(p, v, av);
    Put64(dest, av, kDraw);
  }
}

RUVGIF_PLANES_TARGET void MakePlanes(const GIFPALETTE &palette, GIFPLANES *pPlanes) noexcept {
  for (size_t i = 0; i < 256; i += 8) {
    const __m512i v = _mm512_loadu_si512(palette.aullDraw + i);
    for (size_t c = 0; c < 3; ++c) {
      const __m512i vShifted = _mm512_maskz_srli_epi64(kAll8, v, static_cast<unsigned>(8 * c));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(pPlanes->ab[c] + i),
                       _mm512_maskz_cvtepi64_epi8(kAll8, vShifted));
    }
  }
}
#endif

// Pixels up to pbEnd drawn through the low words of the table.
template <bool kCopy>
inline void DrawOpaque(Dest<kCopy> dest, const uint8_t *pb, const uint8_t *pbEnd,
                       const uint64_t *aullDraw) noexcept {
  for (; pbEnd - pb >= 8; pb += 8, dest.Advance(32)) DrawEight(dest, Load64(pb), aullDraw);
  for (; pb != pbEnd; ++pb, dest.Advance(4)) dest.Put32(0, static_cast<uint32_t>(aullDraw[*pb]));
}

// Pixels up to pbEnd drawn through a table whose high words keep screen bits.
template <bool kCopy>
inline void DrawKeeping(Dest<kCopy> dest, const uint8_t *pb, const uint8_t *pbEnd,
                        const uint64_t *aullDraw) noexcept {
  for (; pb != pbEnd; ++pb, dest.Advance(4)) {
    const uint64_t ull = aullDraw[*pb];
    dest.Put32(0,
               (Load32(dest.pb) & static_cast<uint32_t>(ull >> 32)) | static_cast<uint32_t>(ull));
  }
}

// A block of at least cNeed elements of T through the hooks, kept while big enough.
template <typename T>
bool Grow(T **pp, uint32_t *pcAlloc, uint32_t cNeed) noexcept {
  if (*pp != nullptr && *pcAlloc >= cNeed) return true;
  if (cNeed > UINT32_MAX / sizeof(T)) return false;
  const QKMEMHOOKS *pHooks = QkMemQueryHooks();
  pHooks->pfnFree(*pp);
  *pp = static_cast<T *>(pHooks->pfnAlloc(static_cast<uint32_t>(cNeed * sizeof(T))));
  *pcAlloc = *pp != nullptr ? cNeed : 0;
  return *pp != nullptr;
}

}  // namespace

void GifPullPixelsFed(GIFDECODER *pDec, GIFDATA *pData, uint8_t *pb, size_t cPixels) noexcept {
  while (cPixels > 0) {
    if (!GifDataFeed(pData, pDec)) GifDecoderEndData(pDec);
    const size_t cDone = GifDecoderPixels(pDec, pb, cPixels);
    pb += cDone;
    cPixels -= cDone;
  }
}

void GifPackRow(const uint8_t *pbPixels, uint32_t ulWidth, uint32_t ulBpp, uint8_t *pbRow,
                size_t cbStride) noexcept {
  if (ulBpp == 1) {
    Pack1(pbPixels, ulWidth, pbRow, cbStride);
  } else {
    Pack4(pbPixels, ulWidth, pbRow);
  }
}

GIFRECT GifClipRect(uint32_t ulLeft, uint32_t ulTop, uint32_t ulWidth, uint32_t ulHeight,
                    uint32_t ulScreenWidth, uint32_t ulScreenHeight) noexcept {
  GIFRECT r{std::min(ulLeft, ulScreenWidth), std::min(ulTop, ulScreenHeight), 0, 0};
  r.ulWidth = std::min(ulLeft + ulWidth, ulScreenWidth) - r.ulLeft;
  r.ulHeight = std::min(ulTop + ulHeight, ulScreenHeight) - r.ulTop;
  return r;
}

QKRC GifCanvasPrepare(GIFCANVAS *pCanvas, uint32_t cPixels) noexcept {
  if (pCanvas->pPixels == nullptr) {
    uint32_t cAlloc = 0;
    // Slack behind the last row of indices.
    const uint32_t cSlack = static_cast<uint32_t>(kGifRowSlack / 4);
    if (!Grow(&pCanvas->pPixels, &cAlloc, cPixels + cSlack)) return RUVERR_NO_MEMORY;
  }
  std::memset(pCanvas->pPixels, 0, size_t{cPixels} * 4);
  pCanvas->fIndexed = false;
  return QK_OK;
}

QKRC GifCanvasRow(GIFCANVAS *pCanvas, uint32_t cb) noexcept {
  const uint32_t cNeed = cb + static_cast<uint32_t>(kGifRowSlack);
  if (!Grow(&pCanvas->pbRow, &pCanvas->cbRowAlloc, cNeed)) return RUVERR_NO_MEMORY;
  return QK_OK;
}

QKRC GifCanvasSave(GIFCANVAS *pCanvas, uint32_t ulScreenWidth, uint32_t ulScreenHeight,
                   const GIFRECT &rect) noexcept {
  if (!Grow(&pCanvas->pSaved, &pCanvas->cSavedAlloc, std::max(rect.ulWidth * rect.ulHeight, 1u))) {
    return RUVERR_NO_MEMORY;
  }
  for (uint32_t y = 0; y < rect.ulHeight; ++y) {
    std::memcpy(
        pCanvas->pSaved + size_t{y} * rect.ulWidth,
        GifCanvasPixelRow(*pCanvas, ulScreenWidth, ulScreenHeight, rect.ulTop + y) + rect.ulLeft,
        size_t{rect.ulWidth} * 4);
  }
  pCanvas->ulSavedLeft = rect.ulLeft;
  pCanvas->ulSavedTop = rect.ulTop;
  pCanvas->ulSavedWidth = rect.ulWidth;
  pCanvas->ulSavedHeight = rect.ulHeight;
  return QK_OK;
}

void GifCanvasDispose(GIFCANVAS *pCanvas, uint32_t ulScreenWidth, uint32_t ulScreenHeight,
                      const GIFRECT &rect, uint32_t ulDisposal) noexcept {
  if (GifDisposalChanges(ulDisposal)) {
    GifCanvasColours(pCanvas, ulScreenWidth, ulScreenHeight);
  }
  if (ulDisposal == 2) {
    for (uint32_t y = 0; y < rect.ulHeight; ++y) {
      std::memset(
          GifCanvasPixelRow(*pCanvas, ulScreenWidth, ulScreenHeight, rect.ulTop + y) + rect.ulLeft,
          0, size_t{rect.ulWidth} * 4);
    }
  } else if (GifDisposalRestores(ulDisposal)) {
    for (uint32_t y = 0; y < pCanvas->ulSavedHeight; ++y) {
      std::memcpy(
          GifCanvasPixelRow(*pCanvas, ulScreenWidth, ulScreenHeight, pCanvas->ulSavedTop + y) +
              pCanvas->ulSavedLeft,
          pCanvas->pSaved + size_t{y} * pCanvas->ulSavedWidth, size_t{pCanvas->ulSavedWidth} * 4);
    }
  }
}

void GifCanvasPalette(const uint32_t *aTable, uint32_t cEntries, int32_t lTransparent,
                      GIFPALETTE *pPalette) noexcept {
  constexpr uint32_t kOpaque = 0xFF000000u;
  const uint32_t c = std::min(cEntries, 256u);
  for (uint32_t i = 0; i < c; ++i) pPalette->aullDraw[i] = (aTable[i] & 0x00FFFFFFu) | kOpaque;
  for (uint32_t i = c; i < 256; ++i) pPalette->aullDraw[i] = kOpaque;
  pPalette->fTransparent = lTransparent >= 0 && lTransparent <= 255;
  pPalette->bTransparent = static_cast<uint8_t>(lTransparent);
  if (pPalette->fTransparent) pPalette->aullDraw[lTransparent] = uint64_t{0xFFFFFFFFu} << 32;
}

bool GifCanvasCovers(const GIFIMAGE &img, const GIFPALETTE &palette, uint32_t ulScreenWidth,
                     uint32_t ulScreenHeight) noexcept {
  return !palette.fTransparent && img.ulLeft == 0 && img.ulTop == 0 &&
         img.ulWidth == ulScreenWidth && img.ulHeight >= ulScreenHeight;
}

bool GifSamePalette(const GIFPALETTE &a, const GIFPALETTE &b) noexcept {
  return a.fTransparent == b.fTransparent && a.bTransparent == b.bTransparent &&
         std::memcmp(a.aullDraw, b.aullDraw, sizeof a.aullDraw) == 0;
}

void GifCanvasColours(GIFCANVAS *pCanvas, uint32_t ulWidth, uint32_t ulHeight) noexcept {
  if (!pCanvas->fIndexed) return;
  pCanvas->fIndexed = false;
  auto *pb = reinterpret_cast<uint8_t *>(pCanvas->pPixels);
  const uint32_t cPixels = ulWidth * ulHeight;
  if (pCanvas->iPlane != 0) std::memmove(pb, pb + cPixels, cPixels);
  pCanvas->iPlane = 0;
  // The indices' rows top first, the colours' bottom first.
  for (uint32_t y = 0; y < ulHeight / 2; ++y) {
    uint8_t *pbTop = pb + size_t{y} * ulWidth;
    std::swap_ranges(pbTop, pbTop + ulWidth, pb + size_t{ulHeight - 1 - y} * ulWidth);
  }
  // In place, back to front: pixel i's colour lands at 4i and up, past every
  // index still to be read.
  const uint64_t *aullDraw = pCanvas->indexed.aullDraw;
  size_t i = cPixels;
  while (i % 8 != 0) {
    --i;
    Store32(pb + 4 * i, static_cast<uint32_t>(aullDraw[pb[i]]));
  }
  while (i > 0) {
    i -= 8;
    DrawEight(Dest<false>{pb + 4 * i, nullptr}, Load64(pb + i), aullDraw);
  }
}

namespace {

template <bool kCopy>
void DrawRow(Dest<kCopy> dest, const uint8_t *pbPixels, uint32_t cPixels,
             const GIFPALETTE &palette) noexcept {
  const uint64_t *aullDraw = palette.aullDraw;
  const uint8_t *const pbEnd = pbPixels + cPixels;
  if (!palette.fTransparent) {
    DrawOpaque(dest, pbPixels, pbEnd, aullDraw);
    return;
  }
  // Groups of eight pixels. All transparent (runs of them are what optimised
  // animations are made of) is skipped; the rest is drawn without a branch
  // per pixel, and with vectors without one on what the eight are, which is
  // as likely to mispredict as the pixels are mixed.
#if defined(__SSE2__)
  // Sixteen at a time: one compare finds the transparent ones; sixteen with
  // none (the inside of a moving figure) are drawn without reading the screen.
  const __m128i vTransparent = _mm_set1_epi8(static_cast<char>(palette.bTransparent));
  for (; pbEnd - pbPixels >= 16; pbPixels += 16, dest.Advance(64)) {
    const __m128i vKeep =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pbPixels)), vTransparent);
    const int fKeep = _mm_movemask_epi8(vKeep);
    if (fKeep == 0) {
      DrawEight(dest, Load64(pbPixels), aullDraw);
      Dest<kCopy> high = dest;
      high.Advance(32);
      DrawEight(high, Load64(pbPixels + 8), aullDraw);
      continue;
    }
    if ((fKeep & 0xFF) != 0xFF) {
      DrawMixedEight(dest, Load64(pbPixels), _mm_unpacklo_epi8(vKeep, vKeep), aullDraw);
    }
    if ((fKeep >> 8) != 0xFF) {
      Dest<kCopy> high = dest;
      high.Advance(32);
      DrawMixedEight(high, Load64(pbPixels + 8), _mm_unpackhi_epi8(vKeep, vKeep), aullDraw);
    }
  }
  if (pbEnd - pbPixels >= 8) {
    const __m128i vKeep =
        _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(pbPixels)), vTransparent);
    if ((_mm_movemask_epi8(vKeep) & 0xFF) != 0xFF) {
      DrawMixedEight(dest, Load64(pbPixels), _mm_unpacklo_epi8(vKeep, vKeep), aullDraw);
    }
    pbPixels += 8;
    dest.Advance(32);
  }
#else
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t ullTransparent = 0x0101010101010101ull * palette.bTransparent;
  for (; pbEnd - pbPixels >= 8; pbPixels += 8, dest.Advance(32)) {
    const uint64_t ullPixels = Load64(pbPixels);
    const uint64_t ullOther = NonZeroBytes(ullPixels ^ ullTransparent);
    if (ullOther == kHigh) {
      DrawEight(dest, ullPixels, aullDraw);
    } else if (ullOther != 0) {
      DrawKeeping(dest, pbPixels, pbPixels + 8, aullDraw);
    }
  }
#endif
  DrawKeeping(dest, pbPixels, pbEnd, aullDraw);
}

}  // namespace

bool GifCanvasPlanesOn() noexcept {
#if defined(__SSE2__)
  static const bool fOn = [] {
    __builtin_cpu_init();  // in case this runs before the constructors
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
  }();
  return fOn;
#else
  return false;
#endif
}

#if defined(__SSE2__)
void GifCanvasPlanes(const GIFPALETTE &palette, GIFPLANES *pPlanes) noexcept {
  MakePlanes(palette, pPlanes);
}
#else
void GifCanvasPlanes(const GIFPALETTE &, GIFPLANES *) noexcept {}
#endif

void GifCanvasDrawRow(uint8_t *pbDest, uint8_t *pbCopy, const uint8_t *pbPixels, uint32_t cPixels,
                      const GIFPALETTE &palette, const GIFPLANES *pPlanes) noexcept {
#if defined(__SSE2__)
  if (pPlanes != nullptr) {
    const PickOpaque opaque{palette.bTransparent};
    if (pbCopy != nullptr && palette.fTransparent) {
      DrawPlanes(Dest<true>{pbDest, pbCopy}, pbPixels, cPixels, *pPlanes, opaque);
    } else if (pbCopy != nullptr) {
      DrawPlanes(Dest<true>{pbDest, pbCopy}, pbPixels, cPixels, *pPlanes, PickAll{});
    } else if (palette.fTransparent) {
      DrawPlanes(Dest<false>{pbDest, nullptr}, pbPixels, cPixels, *pPlanes, opaque);
    } else {
      DrawPlanes(Dest<false>{pbDest, nullptr}, pbPixels, cPixels, *pPlanes, PickAll{});
    }
    return;
  }
#else
  static_cast<void>(pPlanes);
#endif
  if (pbCopy != nullptr) {
    DrawRow(Dest<true>{pbDest, pbCopy}, pbPixels, cPixels, palette);
  } else {
    DrawRow(Dest<false>{pbDest, nullptr}, pbPixels, cPixels, palette);
  }
}

void GifCanvasDrawChanges(uint8_t *pbDest, const uint8_t *pbPixels, const uint8_t *pbBefore,
                          uint32_t cPixels, const GIFPALETTE &palette) noexcept {
  const uint64_t *aullDraw = palette.aullDraw;
  const Dest<false> dest{pbDest, nullptr};
  size_t i = 0;
#if defined(__SSE2__)
  for (; cPixels - i >= 16; i += 16) {
    const __m128i v = Load128(pbPixels + i);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, Load128(pbBefore + i))) != 0xFFFF) {
      Dest<false> at = dest;
      at.Advance(4 * i);
      DrawEight(at, Load64(pbPixels + i), aullDraw);
      at.Advance(32);
      DrawEight(at, Load64(pbPixels + i + 8), aullDraw);
    }
  }
#else
  for (; cPixels - i >= 8; i += 8) {
    const uint64_t ullPixels = Load64(pbPixels + i);
    if (ullPixels != Load64(pbBefore + i)) {
      Dest<false> at = dest;
      at.Advance(4 * i);
      DrawEight(at, ullPixels, aullDraw);
    }
  }
#endif
  Dest<false> at = dest;
  at.Advance(4 * i);
  DrawOpaque(at, pbPixels + i, pbPixels + cPixels, aullDraw);
}

void GifCanvasOut(const GIFCANVAS &canvas, uint32_t ulWidth, uint32_t ulHeight, const GIFRECT &rect,
                  uint8_t *pbImage) noexcept {
  if (rect.ulHeight == 0) return;
  if (rect.ulWidth == ulWidth) {
    // Whole rows, in the same order in both: one block from the lowest.
    const uint32_t yLowest = rect.ulTop + rect.ulHeight - 1;
    std::memcpy(GifCanvasHostRow(pbImage, ulWidth, ulHeight, yLowest),
                GifCanvasPixelRow(canvas, ulWidth, ulHeight, yLowest),
                size_t{ulWidth} * 4 * rect.ulHeight);
    return;
  }
  for (uint32_t y = rect.ulTop; y < rect.ulTop + rect.ulHeight; ++y) {
    std::memcpy(GifCanvasHostRow(pbImage, ulWidth, ulHeight, y) + size_t{rect.ulLeft} * 4,
                GifCanvasPixelRow(canvas, ulWidth, ulHeight, y) + rect.ulLeft,
                size_t{rect.ulWidth} * 4);
  }
}

void GifCanvasRelease(GIFCANVAS *pCanvas) noexcept {
  const QKMEMHOOKS *pHooks = QkMemQueryHooks();
  pHooks->pfnFree(pCanvas->pPixels);
  pHooks->pfnFree(pCanvas->pSaved);
  pHooks->pfnFree(pCanvas->pbRow);
  // Everything but the indexed palette (2 KB, written whole before it is
  // read), which a close would clear for nothing.
  pCanvas->pPixels = nullptr;
  pCanvas->iDrawn = -1;
  pCanvas->fIndexed = false;
  pCanvas->iPlane = 0;
  pCanvas->pSaved = nullptr;
  pCanvas->cSavedAlloc = 0;
  pCanvas->ulSavedLeft = pCanvas->ulSavedTop = pCanvas->ulSavedWidth = pCanvas->ulSavedHeight = 0;
  pCanvas->pbRow = nullptr;
  pCanvas->cbRowAlloc = 0;
}
