// The pixels of a frame: unpacking the host's rows, the indices in use, the
// rectangle that changes the canvas, and the rows as written.
#include "handler/gifdiff.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

// The eight pixels of a 1-bit byte, one a byte, most significant bit first.
constexpr std::array<uint64_t, 256> kExpand1 = [] {
  std::array<uint64_t, 256> a{};
  for (uint32_t v = 0; v < 256; ++v) {
    // Pixel x is bit 7 - x of v and lands in byte x of the word, which a little-endian processor
    // stores at address x. So v = 0x80 gives the word 1, and the copied bytes are 1 followed by
    // seven zeros.
    for (uint32_t x = 0; x < 8; ++x) a[v] |= static_cast<uint64_t>((v >> (7 - x)) & 1) << (8 * x);
  }
  return a;
}();

// Spreads the first cPixels b-bit pixels of a row (most significant bits
// first) to one byte each. Reads only the bytes that hold them; pbOut has
// room for 8 bytes beyond cPixels.
void UnpackRow(const uint8_t *pbRow, uint32_t b, size_t cPixels, uint8_t *pbOut) noexcept {
  if (b == 1) {
    // Whole groups of 8 are written, so 9 pixels read two bytes and write 16. This is why the
    // output needs room beyond cPixels.
    for (size_t x = 0; x < cPixels; x += 8) std::memcpy(pbOut + x, &kExpand1[*pbRow++], 8);
  } else if (b == 4) {
    for (size_t x = 0; x < cPixels; x += 2) {
      pbOut[x] = static_cast<uint8_t>(*pbRow >> 4);
      pbOut[x + 1] = static_cast<uint8_t>(*pbRow++ & 15);
    }
  } else {
    // ulBits keeps the latest bytes and cBits counts its low bits not yet used, so a pixel may
    // straddle two bytes. With b = 3 and a first byte 0xB4, the pixels are 5 and 5, and the third
    // joins the two bits left over to the top bit of the next byte.
    const uint32_t ulMask = (1u << b) - 1;
    uint32_t ulBits = 0;
    uint32_t cBits = 0;
    for (size_t x = 0; x < cPixels; ++x) {
      if (cBits < b) {
        ulBits = (ulBits << 8 | *pbRow++) & 0xFFFF;
        cBits += 8;
      }
      cBits -= b;
      pbOut[x] = static_cast<uint8_t>(ulBits >> cBits & ulMask);
    }
  }
}

// Without a transparent index lTransparent is -1, which no index of 0 to 255 equals, so callers
// need no separate test.
bool IsTransparent(const GIFFRAMESRC &src, uint8_t bIndex) noexcept {
  return static_cast<int32_t>(bIndex) == src.lTransparent;
}

}  // namespace

const uint8_t *GifSourceRow(const GIFFRAMESRC &src, uint32_t y, uint8_t *pbScratch) noexcept {
  // Rows are stored bottom-up: with a height of 3, y = 0 is stored row 2. y must be below ulHeight
  // or the unsigned subtraction wraps.
  const uint8_t *pbRow = src.pbImage + static_cast<size_t>(src.ulHeight - 1 - y) * src.cbStride;
  if (src.ulBpp == 8) return pbRow;
  UnpackRow(pbRow, src.ulBpp, src.ulWidth, pbScratch);
  // The next call with the same scratch buffer overwrites this row, so a caller must finish with
  // it first.
  return pbScratch;
}

uint32_t GIFINDEXSET::Highest() const noexcept {
  for (uint32_t w = 4; w-- > 0;) {
    // A word of binary 10010 has 59 leading zeros, and 63 - 59 gives bit 4. A result of 0 can mean
    // an empty set or a set holding just index 0.
    if (aull[w] != 0) return w * 64 + 63 - static_cast<uint32_t>(std::countl_zero(aull[w]));
  }
  return 0;
}

uint32_t GIFINDEXSET::LowestFree() const noexcept {
  for (uint32_t w = 0; w < 4; ++w) {
    // With word 0 full and word 1 ending in binary 0111, the answer is 64 + 3 = 67.
    if (aull[w] != ~uint64_t{0}) return w * 64 + static_cast<uint32_t>(std::countr_one(aull[w]));
  }
  return 256;
}

void GifScanFrame(const GIFFRAMESRC &src, uint8_t *pbScratch, GIFFRAMEUSE *pUse) noexcept {
  *pUse = GIFFRAMEUSE{};
  for (uint32_t y = 0; y < src.ulHeight; ++y) {
    const uint8_t *pbRow = GifSourceRow(src, y, pbScratch);
    for (uint32_t x = 0; x < src.ulWidth; ++x) pUse->drawn.Add(pbRow[x]);
  }
  if (src.lTransparent >= 0 && pUse->drawn.Has(static_cast<uint32_t>(src.lTransparent))) {
    pUse->fTransparent = true;
    // The scan adds every index alike, so the transparent one is taken out afterwards. Index 70 is
    // bit 6 of word 1.
    pUse->drawn.aull[src.lTransparent >> 6] &= ~(uint64_t{1} << (src.lTransparent & 63));
  }
}

namespace {

// The indices marked in a table of 256 flags.
GIFINDEXSET SetOf(const uint8_t *pfMarked) noexcept {
  GIFINDEXSET set{};
  for (uint32_t i = 0; i < 256; ++i) {
    if (pfMarked[i] != 0) set.Add(i);
  }
  return set;
}

}  // namespace

void GifDiffFrame(const GIFFRAMESRC &src, const uint32_t *pulCanvas, size_t cCanvasStride,
                  uint8_t *pbScratch, GIFFRAMEDIFF *pDiff) noexcept {
  *pDiff = GIFFRAMEDIFF{};
  // A transparent pixel never changes the canvas: its colour is one no
  // canvas pixel has (opaque colours have alpha 0xFF, nothing drawn is 0).
  uint32_t aulCompare[256];
  std::memcpy(aulCompare, src.pulOpaque, sizeof aulCompare);
  const bool fTransparent = src.lTransparent >= 0;
  if (fTransparent) aulCompare[src.lTransparent] = 0x01000000u;
  uint8_t afDrawn[256] = {}, afChanged[256] = {}, afSeen[256] = {};
  // The bounds start inverted, so the first row that counts replaces them through min and max. x1
  // and y1 are exclusive.
  uint32_t x0 = src.ulWidth, x1 = 0, y0 = src.ulHeight, y1 = 0;
  for (uint32_t y = 0; y < src.ulHeight; ++y) {
    const uint8_t *pbRow = GifSourceRow(src, y, pbScratch);
    const uint32_t *pulBelow = pulCanvas + y * cCanvasStride;
    uint32_t xFirst = src.ulWidth, xLast = 0;
    for (uint32_t x = 0; x < src.ulWidth; ++x) {
      const uint8_t b = pbRow[x];
      afSeen[b] = 1;
      if (aulCompare[b] != pulBelow[x]) {
        afChanged[b] = 1;
        xFirst = std::min(xFirst, x);
        xLast = x;
      }
    }
    if (xFirst <= xLast) {
      x0 = std::min(x0, xFirst);
      x1 = std::max(x1, xLast + 1);
      y0 = std::min(y0, y);
      y1 = y + 1;
    }
  }
  std::memcpy(afDrawn, afSeen, sizeof afDrawn);
  if (fTransparent) {
    pDiff->whole.fTransparent = afSeen[src.lTransparent] != 0;
    afDrawn[src.lTransparent] = 0;
    afChanged[src.lTransparent] = 0;
  }
  pDiff->whole.drawn = SetOf(afDrawn);
  pDiff->changedIndices = SetOf(afChanged);
  // Still inverted bounds mean that no row counted. The rectangle and the fields about its inside
  // then keep their zeros from the reset above.
  if (x0 >= x1) return;
  pDiff->changed = GIFRECT{x0, y0, x1 - x0, y1 - y0};
  uint8_t afInRect[256] = {};
  // A second pass is needed because the rectangle is final only after the last row. Packed rows
  // are unpacked again, as the scratch buffer holds one row at a time.
  for (uint32_t y = y0; y < y1; ++y) {
    const uint8_t *pbRow = GifSourceRow(src, y, pbScratch);
    const uint32_t *pulBelow = pulCanvas + y * cCanvasStride;
    for (uint32_t x = x0; x < x1; ++x) {
      const uint8_t b = pbRow[x];
      afInRect[b] = 1;
      if (aulCompare[b] == pulBelow[x]) pDiff->fSameDrawnInRect = true;
    }
  }
  if (fTransparent) {
    // The flag must be taken before the next line clears the entry it reads.
    pDiff->fTransparentInRect = afInRect[src.lTransparent] != 0;
    afInRect[src.lTransparent] = 0;
  }
  pDiff->drawnInRect = SetOf(afInRect);
}

namespace {

const uint8_t *ReplaceIndices(const GIFFRAMESRC &src, const GIFROWMAP &map, const uint8_t *pbRow,
                              const uint32_t *pulCanvasRow, uint8_t *pbOut) noexcept {
  if (map.lUnchanged >= 0) {
    const uint8_t bUnchanged = static_cast<uint8_t>(map.lUnchanged);
    // pbRow already starts at the rectangle's left edge, while the canvas row starts at the
    // frame's, so just the latter is moved here.
    const uint32_t *pulBelow = pulCanvasRow + map.rect.ulLeft;
    for (uint32_t x = 0; x < map.rect.ulWidth; ++x) {
      const uint8_t b = pbRow[x];
      const bool fKeep = IsTransparent(src, b) || src.pulOpaque[b] == pulBelow[x];
      pbOut[x] = fKeep ? bUnchanged : b;
    }
    return pbOut;
  }
  // Nothing to replace: the frame's own row is handed back and pbOut stays unwritten.
  if (src.lTransparent < 0 || map.lTo == src.lTransparent) return pbRow;
  const uint8_t bTo = static_cast<uint8_t>(map.lTo);
  for (uint32_t x = 0; x < map.rect.ulWidth; ++x) pbOut[x] = IsTransparent(src, pbRow[x]) ? bTo : pbRow[x];
  return pbOut;
}

}  // namespace

const uint8_t *GifMapRow(const GIFFRAMESRC &src, const GIFROWMAP &map, const uint8_t *pbFrameRow,
                         const uint32_t *pulCanvasRow, uint8_t *pbOut) noexcept {
  const uint8_t *pbRow = ReplaceIndices(src, map, pbFrameRow + map.rect.ulLeft, pulCanvasRow, pbOut);
  if (map.pbRemap == nullptr) return pbRow;
  // pbRow may be pbOut itself, which works because each value is read before its own place is
  // written. The remap sees replaced values: with lUnchanged = 5 and pbRemap[5] = 2, an unchanged
  // pixel is written as 2.
  for (uint32_t x = 0; x < map.rect.ulWidth; ++x) pbOut[x] = map.pbRemap[pbRow[x]];
  return pbOut;
}

void GifMapChoiceRow(const GIFFRAMESRC &src, const GIFROWMAP &map, const uint8_t *pbFrameRow,
                     const uint32_t *pulCanvasRow, uint8_t *pbOut, uint8_t *pbOr) noexcept {
  // The result may point into the frame's row when the map has no pbRemap and replaces nothing, so
  // pbOut is filled for certain only with a pbRemap.
  const uint8_t *pbWritten = GifMapRow(src, map, pbFrameRow, pulCanvasRow, pbOut);
  const uint8_t *pbRow = pbFrameRow + map.rect.ulLeft;
  const uint32_t *pulBelow = pulCanvasRow + map.rect.ulLeft;
  for (uint32_t x = 0; x < map.rect.ulWidth; ++x) {
    const uint8_t b = pbRow[x];
    // The canvas is read here even when lUnchanged is negative, so pulCanvasRow must be valid in
    // this method.
    const bool fKeep = IsTransparent(src, b) || src.pulOpaque[b] == pulBelow[x];
    // pbOwn holds values as written and is not remapped again. If an unchanged pixel of index 7
    // went to pbOut as 2 and pbOwn[7] is 9, pbOr gets 9.
    pbOr[x] = fKeep ? map.pbOwn[b] : pbWritten[x];
  }
}

// Both rows start at the frame's first pixel and x counts from there. Map a row before drawing it
// on the same canvas: once drawn, its pixels equal the canvas and would all pass for unchanged.
void GifDrawRow(const GIFFRAMESRC &src, const uint8_t *pbRow, uint32_t x, uint32_t w,
                uint32_t *pulCanvasRow) noexcept {
  for (uint32_t i = x; i < x + w; ++i) {
    if (!IsTransparent(src, pbRow[i])) pulCanvasRow[i] = src.pulOpaque[pbRow[i]];
  }
}
