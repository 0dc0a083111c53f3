// Rows: pixels pulled from the decoder, packing, and the canvas.
#include "handler/gifrows.h"

#include <algorithm>
#include <cstring>

#include <ruvgif.h>
#include "platform/qkmem.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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

void Pack1(const uint8_t *pbPixels, uint32_t ulWidth, uint8_t *pbRow, size_t cbStride) noexcept {
  size_t cbPixels = (static_cast<size_t>(ulWidth) + 7) / 8;
  for (size_t i = 0; i < cbPixels; ++i) {
    uint64_t ullBits = NonZeroBytes(Load64(pbPixels + 8 * i)) >> 7;
    // Gathers the low bit of byte j into bit 7 - j of the top byte.
    pbRow[i] = static_cast<uint8_t>((ullBits * 0x8040201008040201ull) >> 56);
  }
  std::memset(pbRow + cbPixels, 0, cbStride - cbPixels);
}

void Pack4(const uint8_t *pbPixels, uint32_t ulWidth, uint8_t *pbRow) noexcept {
  // Eight pixels give four bytes, and a stride holds whole groups of eight.
  size_t cGroups = (static_cast<size_t>(ulWidth) + 7) / 8;
  for (size_t i = 0; i < cGroups; ++i) {
    uint64_t v = Load64(pbPixels + 8 * i) & 0x0F0F0F0F0F0F0F0Full;
    v = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
    auto ul = static_cast<uint32_t>(v | (v >> 16));
    std::memcpy(pbRow + 4 * i, &ul, 4);
  }
}

inline void Store32(uint8_t *pb, uint32_t v) noexcept { std::memcpy(pb, &v, sizeof v); }
inline uint32_t Load32(const uint8_t *pb) noexcept {
  uint32_t v;
  std::memcpy(&v, pb, sizeof v);
  return v;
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
inline void DrawEight(uint8_t *pbDest, uint64_t ullPixels, const uint64_t *aullDraw) noexcept {
  const __m128i vLow = Colours4(static_cast<uint32_t>(ullPixels), aullDraw);
  const __m128i vHigh = Colours4(static_cast<uint32_t>(ullPixels >> 32), aullDraw);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(pbDest), vLow);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(pbDest + 16), vHigh);
}
// Eight pixels, some of them transparent (ullKeep 0xFF in their bytes):
// those keep the screen, whose colour word in the table is 0.
inline void DrawMixedEight(uint8_t *pbDest, uint64_t ullPixels, uint64_t ullKeep,
                           const uint64_t *aullDraw) noexcept {
  const __m128i vKeep8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&ullKeep));
  const __m128i vKeep16 = _mm_unpacklo_epi8(vKeep8, vKeep8);
  auto *pvLow = reinterpret_cast<__m128i *>(pbDest);
  auto *pvHigh = reinterpret_cast<__m128i *>(pbDest + 16);
  const __m128i vLow =
      _mm_or_si128(_mm_and_si128(_mm_loadu_si128(pvLow), _mm_unpacklo_epi16(vKeep16, vKeep16)),
                   Colours4(static_cast<uint32_t>(ullPixels), aullDraw));
  const __m128i vHigh =
      _mm_or_si128(_mm_and_si128(_mm_loadu_si128(pvHigh), _mm_unpackhi_epi16(vKeep16, vKeep16)),
                   Colours4(static_cast<uint32_t>(ullPixels >> 32), aullDraw));
  _mm_storeu_si128(pvLow, vLow);
  _mm_storeu_si128(pvHigh, vHigh);
}
#else
inline void DrawEight(uint8_t *pbDest, uint64_t ullPixels, const uint64_t *aullDraw) noexcept {
  for (int i = 0; i < 8; ++i) {
    Store32(pbDest + 4 * i, static_cast<uint32_t>(aullDraw[ullPixels & 0xFF]));
    ullPixels >>= 8;
  }
}
#endif

// Pixels up to pbEnd drawn through the low words of the table.
inline void DrawOpaque(uint8_t *pbDest, const uint8_t *pb, const uint8_t *pbEnd,
                       const uint64_t *aullDraw) noexcept {
  for (; pbEnd - pb >= 8; pb += 8, pbDest += 32) DrawEight(pbDest, Load64(pb), aullDraw);
  for (; pb != pbEnd; ++pb, pbDest += 4) Store32(pbDest, static_cast<uint32_t>(aullDraw[*pb]));
}

// Pixels up to pbEnd drawn through a table whose high words keep screen bits.
inline void DrawKeeping(uint8_t *pbDest, const uint8_t *pb, const uint8_t *pbEnd,
                        const uint64_t *aullDraw) noexcept {
  for (; pb != pbEnd; ++pb, pbDest += 4) {
    const uint64_t ull = aullDraw[*pb];
    Store32(pbDest,
            (Load32(pbDest) & static_cast<uint32_t>(ull >> 32)) | static_cast<uint32_t>(ull));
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

QKRC GifCanvasSave(GIFCANVAS *pCanvas, uint32_t ulScreenWidth, const GIFRECT &rect) noexcept {
  if (!Grow(&pCanvas->pSaved, &pCanvas->cSavedAlloc, std::max(rect.ulWidth * rect.ulHeight, 1u))) {
    return RUVERR_NO_MEMORY;
  }
  for (uint32_t y = 0; y < rect.ulHeight; ++y) {
    std::memcpy(pCanvas->pSaved + size_t{y} * rect.ulWidth,
                pCanvas->pPixels + size_t{rect.ulTop + y} * ulScreenWidth + rect.ulLeft,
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
  if (ulDisposal == 2 || GifDisposalRestores(ulDisposal)) {
    GifCanvasColours(pCanvas, ulScreenWidth * ulScreenHeight);
  }
  if (ulDisposal == 2) {
    for (uint32_t y = 0; y < rect.ulHeight; ++y) {
      std::memset(pCanvas->pPixels + size_t{rect.ulTop + y} * ulScreenWidth + rect.ulLeft, 0,
                  size_t{rect.ulWidth} * 4);
    }
  } else if (GifDisposalRestores(ulDisposal)) {
    for (uint32_t y = 0; y < pCanvas->ulSavedHeight; ++y) {
      std::memcpy(
          pCanvas->pPixels + size_t{pCanvas->ulSavedTop + y} * ulScreenWidth + pCanvas->ulSavedLeft,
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

void GifCanvasColours(GIFCANVAS *pCanvas, uint32_t cPixels) noexcept {
  if (!pCanvas->fIndexed) return;
  pCanvas->fIndexed = false;
  // In place, back to front: pixel i's colour lands at 4i and up, past every
  // index still to be read.
  auto *pb = reinterpret_cast<uint8_t *>(pCanvas->pPixels);
  const uint64_t *aullDraw = pCanvas->indexed.aullDraw;
  size_t i = cPixels;
  while (i % 8 != 0) {
    --i;
    Store32(pb + 4 * i, static_cast<uint32_t>(aullDraw[pb[i]]));
  }
  while (i > 0) {
    i -= 8;
    DrawEight(pb + 4 * i, Load64(pb + i), aullDraw);
  }
}

void GifCanvasDrawRow(uint8_t *pbDest, const uint8_t *pbPixels, uint32_t cPixels,
                      const GIFPALETTE &palette) noexcept {
  const uint64_t *aullDraw = palette.aullDraw;
  const uint8_t *const pbEnd = pbPixels + cPixels;
  if (!palette.fTransparent) {
    DrawOpaque(pbDest, pbPixels, pbEnd, aullDraw);
    return;
  }
  // Eight pixels at a time. All transparent (runs of them are what optimised
  // animations are made of) is skipped; the rest is drawn without a branch
  // per pixel, and with vectors without one on what the eight are, which is
  // as likely to mispredict as the pixels are mixed.
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t ullTransparent = 0x0101010101010101ull * palette.bTransparent;
  while (pbEnd - pbPixels >= 8) {
    const uint64_t ullPixels = Load64(pbPixels);
    const uint64_t ullOther = NonZeroBytes(ullPixels ^ ullTransparent);
#if defined(__SSE2__)
    if (ullOther != 0) {
      DrawMixedEight(pbDest, ullPixels, ((ullOther ^ kHigh) >> 7) * 0xFF, aullDraw);
    }
#else
    if (ullOther == kHigh) {
      DrawEight(pbDest, ullPixels, aullDraw);
    } else if (ullOther != 0) {
      DrawKeeping(pbDest, pbPixels, pbPixels + 8, aullDraw);
    }
#endif
    pbPixels += 8;
    pbDest += 32;
  }
  DrawKeeping(pbDest, pbPixels, pbEnd, aullDraw);
}

void GifCanvasOut(const GIFCANVAS &canvas, uint32_t ulWidth, uint32_t ulHeight, uint32_t yFirst,
                  uint32_t yEnd, uint8_t *pbImage) noexcept {
  for (uint32_t y = yFirst; y < yEnd; ++y) {
    std::memcpy(GifCanvasHostRow(pbImage, ulWidth, ulHeight, y),
                canvas.pPixels + size_t{y} * ulWidth, size_t{ulWidth} * 4);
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
  pCanvas->pSaved = nullptr;
  pCanvas->cSavedAlloc = 0;
  pCanvas->ulSavedLeft = pCanvas->ulSavedTop = pCanvas->ulSavedWidth = pCanvas->ulSavedHeight = 0;
  pCanvas->pbRow = nullptr;
  pCanvas->cbRowAlloc = 0;
}
