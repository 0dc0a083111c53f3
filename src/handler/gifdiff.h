// What a frame is made of, for smaller files: the colour indices it uses, the
// rectangle in which it changes what a decoder shows, and its rows as they
// are written (a part of the frame, some indices replaced).
#pragma once

#include <cstddef>
#include <cstdint>

#include "handler/gifrows.h"  // GIFRECT

// The host's frame as the write sees it.
struct GIFFRAMESRC {
  const uint8_t *pbImage;  // bottom-up rows of cbStride bytes, ulBpp bits a pixel
  uint32_t ulWidth;
  uint32_t ulHeight;
  uint32_t ulBpp;
  size_t cbStride;
  int32_t lTransparent;  // the index that shows what lies below, -1 none
  const uint32_t *pulOpaque;  // 256 entries: 0xFF000000 | the index's colour
};

// Its row y (0 at the top) as one byte a pixel: a pointer into the image, or
// pbScratch (room for ulWidth + 8 bytes) when the rows are packed.
const uint8_t *GifSourceRow(const GIFFRAMESRC &src, uint32_t y, uint8_t *pbScratch) noexcept;

// A set of colour indices.
struct GIFINDEXSET {
  uint64_t aull[4];
  void Add(uint32_t i) noexcept { aull[i >> 6] |= uint64_t{1} << (i & 63); }
  bool Has(uint32_t i) const noexcept { return (aull[i >> 6] >> (i & 63) & 1) != 0; }
  // The highest index in the set, 0 when it is empty.
  uint32_t Highest() const noexcept;
  // The lowest index not in the set; 256 when all are.
  uint32_t LowestFree() const noexcept;
};


// The whole frame: the indices of pixels that are drawn, and whether any
// pixel is transparent.
struct GIFFRAMEUSE {
  GIFINDEXSET drawn;
  bool fTransparent;
};
void GifScanFrame(const GIFFRAMESRC &src, uint8_t *pbScratch, GIFFRAMEUSE *pUse) noexcept;

// The frame against what lies below it: pulCanvas is the canvas pixel under
// the frame's top left pixel, cCanvasStride the canvas pixels a row. A pixel
// changes when it is drawn in another colour than the canvas shows there.
struct GIFFRAMEDIFF {
  GIFFRAMEUSE whole;     // as GifScanFrame
  GIFRECT changed;       // smallest rectangle holding every change (within the frame); width 0 when none
  GIFINDEXSET changedIndices;
  GIFINDEXSET drawnInRect;   // indices drawn inside the rectangle
  bool fTransparentInRect;   // a transparent pixel inside it
  bool fSameDrawnInRect;     // a pixel inside it drawn in the colour below
};
void GifDiffFrame(const GIFFRAMESRC &src, const uint32_t *pulCanvas, size_t cCanvasStride,
                  uint8_t *pbScratch, GIFFRAMEDIFF *pDiff) noexcept;

// How the rows written come from the frame: a rectangle of it, the frame's
// transparent index written as lTo, and, with lUnchanged 0 or more, every
// pixel that does not change the canvas written as that index; then, with
// pbRemap, every value v written as pbRemap[v]. With pbOwn too, an unchanged
// pixel of index v may be written as pbOwn[v] instead (a value as written).
struct GIFROWMAP {
  GIFRECT rect;  // within the frame
  int32_t lTo;
  int32_t lUnchanged;
  const uint8_t *pbRemap;
  const uint8_t *pbOwn;
};
// A row of the rectangle from the frame's row (as GifSourceRow gives it):
// into pbOut (rect.ulWidth bytes), or a pointer into the frame's row when nothing
// needs replacing. pulCanvasRow is the canvas pixel under the frame row's
// first pixel (only read with lUnchanged).
const uint8_t *GifMapRow(const GIFFRAMESRC &src, const GIFROWMAP &map, const uint8_t *pbFrameRow,
                         const uint32_t *pulCanvasRow, uint8_t *pbOut) noexcept;

// The same row for a map with pbOwn into pbOut, and into pbOr each pixel's
// other value (the same where it has no choice).
void GifMapChoiceRow(const GIFFRAMESRC &src, const GIFROWMAP &map, const uint8_t *pbFrameRow,
                     const uint32_t *pulCanvasRow, uint8_t *pbOut, uint8_t *pbOr) noexcept;

// The canvas after a frame that is kept (disposal 0 or 1): the drawn pixels
// of the frame's row y inside [x, x + w) take their colour.
void GifDrawRow(const GIFFRAMESRC &src, const uint8_t *pbRow, uint32_t x, uint32_t w,
                uint32_t *pulCanvasRow) noexcept;
