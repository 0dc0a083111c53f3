// Rows of a read: the interlace order, pixels pulled from the decoder (fed from
// the image data), packing to 1, 4 and 8 bits, and the composited 32-bit canvas.
#pragma once

#include <cstddef>
#include <cstdint>

#include "handler/gifframing.h"
#include "handler/lzwdecode.h"
#include "ruvgif/qkrc.h"

inline constexpr size_t kGifRowSlack =
    8;  // zero bytes behind a row of pixels for word-wise packers

// The row after r in file order: the next row, or for an interlaced image the
// next row of the four passes (first row and step per pass), *piPass the pass.
inline uint32_t GifNextRow(uint32_t r, uint32_t *piPass, uint32_t ulHeight,
                           bool fInterlaced) noexcept {
  constexpr uint32_t kPassFirst[4] = {0, 4, 2, 1};
  constexpr uint32_t kPassStep[4] = {8, 8, 4, 2};
  if (!fInterlaced) return r + 1;
  r += kPassStep[*piPass];
  while (r >= ulHeight && *piPass < 3) r = kPassFirst[++*piPass];
  return r;
}

// The next cPixels pixels of the image into pb, feeding the decoder from the
// data as it asks; once the data have ended the rest is 0.
void GifPullPixelsFed(GIFDECODER *pDec, GIFDATA *pData, uint8_t *pb, size_t cPixels) noexcept;
inline void GifPullPixels(GIFDECODER *pDec, GIFDATA *pData, uint8_t *pb, size_t cPixels) noexcept {
  const size_t cDone = GifDecoderPixels(pDec, pb, cPixels);
  if (cDone != cPixels) GifPullPixelsFed(pDec, pData, pb + cDone, cPixels - cDone);
}

// Packs a row of pixels (kGifRowSlack readable bytes behind it, of any
// value: they pack as 0) into a row of cbStride bytes at 1 bit (any value but
// 0 is a 1 bit, leftmost pixel in bit 7) or 4 bits (the even column in the
// high nibble, both nibbles masked).
void GifPackRow(const uint8_t *pbPixels, uint32_t ulWidth, uint32_t ulBpp, uint8_t *pbRow,
                size_t cbStride) noexcept;

// How a frame draws each index: in the low word its opaque colour (entries at
// or past cEntries are black), in the high word the bits of the screen pixel
// it keeps (all of them for the transparent index lTransparent, or -1: none).
struct GIFPALETTE {
  uint64_t aullDraw[256];
  bool fTransparent;
  uint8_t bTransparent;
};
void GifCanvasPalette(const uint32_t *aTable, uint32_t cEntries, int32_t lTransparent,
                      GIFPALETTE *pPalette) noexcept;

// The composited screen: blue, green, red, alpha per pixel, the bottom row
// first as in the host's buffer, so that rows that go out together are one
// block in both (GifCanvasPixelRow). After a frame that covered the whole
// screen without transparency the pixels hold that frame's colour indices
// instead (one byte each, its palette beside them): nothing under it shows,
// so its colours are only made when a later frame needs them.
struct GIFCANVAS {
  uint32_t *pPixels;  // ulWidth x ulHeight of the screen and a row's slack, or null
  int32_t iDrawn;     // the frame drawn last, its disposal not applied yet; -1: none
  bool fIndexed;      // pPixels holds indices drawn through indexed
  uint32_t iPlane;    // with fIndexed: which of two planes of indices holds them
  GIFPALETTE indexed;
  uint32_t *pSaved;  // the rectangle a restoring disposal puts back
  uint32_t cSavedAlloc;
  uint32_t ulSavedLeft, ulSavedTop, ulSavedWidth, ulSavedHeight;
  uint8_t *pbRow;  // a row of a frame's pixels, or all its rows
  uint32_t cbRowAlloc;
};

// A frame's rectangle clipped to the screen.
struct GIFRECT {
  uint32_t ulLeft, ulTop, ulWidth, ulHeight;
};
GIFRECT GifClipRect(uint32_t ulLeft, uint32_t ulTop, uint32_t ulWidth, uint32_t ulHeight,
                    uint32_t ulScreenWidth, uint32_t ulScreenHeight) noexcept;

// The screen's pixels (cPixels of them), cleared to transparent; RUVERR_NO_MEMORY.
QKRC GifCanvasPrepare(GIFCANVAS *pCanvas, uint32_t cPixels) noexcept;
// A row buffer of at least cb + kGifRowSlack bytes; RUVERR_NO_MEMORY.
QKRC GifCanvasRow(GIFCANVAS *pCanvas, uint32_t cb) noexcept;
// Row y of the screen's colours.
inline uint32_t *GifCanvasPixelRow(const GIFCANVAS &canvas, uint32_t ulWidth, uint32_t ulHeight,
                                   uint32_t y) noexcept {
  return canvas.pPixels + size_t{ulWidth} * (ulHeight - 1 - y);
}
// Keeps the rectangle for a restoring disposal; RUVERR_NO_MEMORY.
QKRC GifCanvasSave(GIFCANVAS *pCanvas, uint32_t ulScreenWidth, uint32_t ulScreenHeight,
                   const GIFRECT &rect) noexcept;
// Disposal before the next frame: 2 clears the rectangle to transparent, 3
// restores the saved one; every other value keeps the frame.
void GifCanvasDispose(GIFCANVAS *pCanvas, uint32_t ulScreenWidth, uint32_t ulScreenHeight,
                      const GIFRECT &rect, uint32_t ulDisposal) noexcept;
inline bool GifDisposalRestores(uint32_t ulDisposal) noexcept { return ulDisposal == 3; }
// Whether the disposal changes the screen: it clears or restores.
inline bool GifDisposalChanges(uint32_t ulDisposal) noexcept {
  return ulDisposal == 2 || GifDisposalRestores(ulDisposal);
}

// Whether a frame's image paints every pixel of the screen opaquely, one
// image row per screen row: it can be kept as indices.
bool GifCanvasCovers(const GIFIMAGE &img, const GIFPALETTE &palette, uint32_t ulScreenWidth,
                     uint32_t ulScreenHeight) noexcept;
// Row y of plane iPlane (0 or 1) of indices, one byte a pixel each
// (kGifRowSlack readable bytes behind it), the top row first: rows in file
// order are one block for the decoder. Two planes let a frame's indices be
// set beside the frame's before.
inline uint8_t *GifCanvasIndexRow(const GIFCANVAS &canvas, uint32_t iPlane, uint32_t ulWidth,
                                  uint32_t ulHeight, uint32_t y) noexcept {
  return reinterpret_cast<uint8_t *>(canvas.pPixels) + (size_t{iPlane} * ulHeight + y) * ulWidth;
}
// Whether two palettes draw every index alike.
bool GifSamePalette(const GIFPALETTE &a, const GIFPALETTE &b) noexcept;
// Turns the indices of the screen back into colours; colours stay as they are.
void GifCanvasColours(GIFCANVAS *pCanvas, uint32_t ulWidth, uint32_t ulHeight) noexcept;

// A palette's blue, green and red bytes (of the low words), a plane of 256
// each: where the processor looks up 64 bytes in one step (GifCanvasPlanesOn),
// rows are drawn through these instead of the table.
struct GIFPLANES {
  uint8_t ab[3][256];
};
bool GifCanvasPlanesOn() noexcept;
// With GifCanvasPlanesOn only.
void GifCanvasPlanes(const GIFPALETTE &palette, GIFPLANES *pPlanes) noexcept;

// Draws cPixels pixels of a frame's row (kGifRowSlack readable bytes behind
// it) onto the screen row at pbDest (any alignment); pbCopy (or null), a row
// that shows what pbDest does, gets the same pixels drawn. pPlanes: the
// palette's planes, or null.
void GifCanvasDrawRow(uint8_t *pbDest, uint8_t *pbCopy, const uint8_t *pbPixels, uint32_t cPixels,
                      const GIFPALETTE &palette, const GIFPLANES *pPlanes) noexcept;
// Draws, as GifCanvasDrawRow does with an opaque palette, the pixels of a
// row that differ from pbBefore (the row drawn there before through the same
// palette), in groups: what did not change is not written. Through the
// table only: through planes a whole row costs less than the comparing.
void GifCanvasDrawChanges(uint8_t *pbDest, const uint8_t *pbPixels, const uint8_t *pbBefore,
                          uint32_t cPixels, const GIFPALETTE &palette) noexcept;
// Row y of the host's buffer of the whole screen, rows bottom-up.
inline uint8_t *GifCanvasHostRow(uint8_t *pbImage, uint32_t ulWidth, uint32_t ulHeight,
                                 uint32_t y) noexcept {
  return pbImage + size_t{ulWidth} * 4 * (ulHeight - 1 - y);
}
// The rectangle rect (on the screen) of the colours to the host's buffer.
void GifCanvasOut(const GIFCANVAS &canvas, uint32_t ulWidth, uint32_t ulHeight, const GIFRECT &rect,
                  uint8_t *pbImage) noexcept;

// Frees the buffers: the canvas is empty (nothing drawn, no buffer) after it.
void GifCanvasRelease(GIFCANVAS *pCanvas) noexcept;
