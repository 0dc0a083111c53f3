// Rows: pixels pulled from the decoder, packing, and the canvas.
#include "handler/gifrows.h"

#include <algorithm>
#include <cstring>

#include <ruvgif.h>
#include "platform/qkmem.h"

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

// Eight pixels, loaded as one word, drawn through the low words of the table.
inline void DrawEight(uint32_t *pulDest, uint64_t ullPixels, const uint64_t *aullDraw) noexcept {
  for (int i = 0; i < 8; ++i) {
    pulDest[i] = static_cast<uint32_t>(aullDraw[ullPixels & 0xFF]);
    ullPixels >>= 8;
  }
}

// Pixels up to pbEnd drawn through the low words of the table.
inline void DrawOpaque(uint32_t *pulDest, const uint8_t *pb, const uint8_t *pbEnd,
                       const uint64_t *aullDraw) noexcept {
  for (; pbEnd - pb >= 8; pb += 8, pulDest += 8) DrawEight(pulDest, Load64(pb), aullDraw);
  while (pb != pbEnd) *pulDest++ = static_cast<uint32_t>(aullDraw[*pb++]);
}

// Pixels up to pbEnd drawn through a table whose high words keep screen bits.
inline void DrawKeeping(uint32_t *pulDest, const uint8_t *pb, const uint8_t *pbEnd,
                        const uint64_t *aullDraw) noexcept {
  for (; pb != pbEnd; ++pb, ++pulDest) {
    const uint64_t ull = aullDraw[*pb];
    *pulDest = (*pulDest & static_cast<uint32_t>(ull >> 32)) | static_cast<uint32_t>(ull);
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
    if (!Grow(&pCanvas->pPixels, &cAlloc, std::max(cPixels, 1u))) return RUVERR_NO_MEMORY;
  }
  std::memset(pCanvas->pPixels, 0, size_t{cPixels} * 4);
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

void GifCanvasDispose(GIFCANVAS *pCanvas, uint32_t ulScreenWidth, const GIFRECT &rect,
                      uint32_t ulDisposal) noexcept {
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

void GifCanvasDrawRow(uint32_t *pulDest, const uint8_t *pbPixels, uint32_t cPixels,
                      const GIFPALETTE &palette) noexcept {
  const uint64_t *aullDraw = palette.aullDraw;
  const uint8_t *const pbEnd = pbPixels + cPixels;
  if (!palette.fTransparent) {
    DrawOpaque(pulDest, pbPixels, pbEnd, aullDraw);
    return;
  }
  // Eight pixels at a time: none transparent, all transparent (runs of them
  // are what optimised animations are made of), or mixed, drawn without a
  // branch per pixel.
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t ullTransparent = 0x0101010101010101ull * palette.bTransparent;
  while (pbEnd - pbPixels >= 8) {
    const uint64_t ullPixels = Load64(pbPixels);
    const uint64_t ullOther = NonZeroBytes(ullPixels ^ ullTransparent);
    if (ullOther == kHigh) {
      DrawEight(pulDest, ullPixels, aullDraw);
    } else if (ullOther != 0) {
      DrawKeeping(pulDest, pbPixels, pbPixels + 8, aullDraw);
    }
    pbPixels += 8;
    pulDest += 8;
  }
  DrawKeeping(pulDest, pbPixels, pbEnd, aullDraw);
}

void GifCanvasOut(const GIFCANVAS &canvas, uint32_t ulWidth, uint32_t ulHeight, uint32_t yFirst,
                  uint32_t yEnd, uint8_t *pbImage) noexcept {
  const size_t cbRow = size_t{ulWidth} * 4;
  for (uint32_t y = yFirst; y < yEnd; ++y) {
    std::memcpy(pbImage + cbRow * (ulHeight - 1 - y), canvas.pPixels + size_t{y} * ulWidth, cbRow);
  }
}

void GifCanvasRelease(GIFCANVAS *pCanvas) noexcept {
  const QKMEMHOOKS *pHooks = QkMemQueryHooks();
  pHooks->pfnFree(pCanvas->pPixels);
  pHooks->pfnFree(pCanvas->pSaved);
  pHooks->pfnFree(pCanvas->pbRow);
  *pCanvas = GIFCANVAS{};
  pCanvas->iDrawn = -1;
}
