// Canvas rows drawn through the palette's table and, where the processor has
// them, through its planes, against a pixel-by-pixel reference: row widths
// around the blocks of 8, 16 and 64 pixels, transparent and changed pixels
// at block edges, the copy row, and nothing written past the row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "handler/gifrows.h"

namespace {

constexpr uint32_t kScribble = 0xA5A5A5A5u;  // no colour a palette draws: alpha is 0xA5
constexpr size_t kPastRow = 70;              // pixels behind a row that stay untouched
constexpr uint8_t kTransparent = 5;

struct Palette {
  GIFPALETTE palette;
  GIFPLANES planes;
};

// 200 random colours (the entries past them draw black), optionally with a
// transparent index.
Palette MakePalette(bool transparent) {
  std::mt19937 rng(7);
  uint32_t table[256];
  for (uint32_t &c : table) c = static_cast<uint32_t>(rng());
  Palette p{};
  GifCanvasPalette(table, 200, transparent ? kTransparent : -1, &p.palette);
  if (GifCanvasPlanesOn()) GifCanvasPlanes(p.palette, &p.planes);
  return p;
}

// The ways a row is drawn: through the table, and through the planes.
std::vector<const GIFPLANES *> Ways(const Palette &p) {
  std::vector<const GIFPLANES *> ways{nullptr};
  if (GifCanvasPlanesOn()) ways.push_back(&p.planes);
  return ways;
}

uint32_t Colour(const GIFPALETTE &palette, uint8_t index) {
  return static_cast<uint32_t>(palette.aullDraw[index]);
}

// Random indices with transparent ones at the block edges and in a run.
std::vector<uint8_t> Indices(size_t width, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(width + kGifRowSlack);
  for (uint8_t &b : px) b = static_cast<uint8_t>(rng());
  for (size_t i = 0; i < width; ++i) {
    const size_t at = i % 64;
    if (at == 0 || at == 7 || at == 8 || at == 15 || at == 16 || at == 63 || (i >= 20 && i < 50)) {
      px[i] = kTransparent;
    }
  }
  return px;
}

// A screen row of width pixels plus kPastRow, one byte off word alignment.
struct Row {
  std::vector<uint8_t> bytes;
  explicit Row(size_t width, uint32_t fill) : bytes(1 + 4 * (width + kPastRow)) {
    for (size_t i = 0; i < width + kPastRow; ++i) Set(i, fill);
  }
  uint8_t *data() { return bytes.data() + 1; }
  uint32_t At(size_t i) const {
    uint32_t v;
    std::memcpy(&v, bytes.data() + 1 + 4 * i, 4);
    return v;
  }
  void Set(size_t i, uint32_t v) { std::memcpy(bytes.data() + 1 + 4 * i, &v, 4); }
};

constexpr size_t kWidths[] = {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 100, 127, 128, 129, 640};

TEST(CanvasRows, DrawnRowsShowEachPixelsColourOrTheScreenUnderATransparentOne) {
  for (const bool transparent : {false, true}) {
    const Palette p = MakePalette(transparent);
    for (const GIFPLANES *planes : Ways(p)) {
      for (const size_t width : kWidths) {
        SCOPED_TRACE("width " + std::to_string(width) + (transparent ? " transparent" : "") +
                     (planes != nullptr ? " planes" : " table"));
        const std::vector<uint8_t> px = Indices(width, static_cast<uint32_t>(width));
        for (const bool copy : {false, true}) {
          Row dest(width, kScribble), other(width, kScribble);
          for (size_t i = 0; i < width; ++i) dest.Set(i, 0x01020300u + static_cast<uint32_t>(i));
          other = dest;
          GifCanvasDrawRow(dest.data(), copy ? other.data() : nullptr, px.data(),
                           static_cast<uint32_t>(width), p.palette, planes);
          for (size_t i = 0; i < width + kPastRow; ++i) {
            uint32_t want = 0x01020300u + static_cast<uint32_t>(i);
            if (i >= width) {
              want = kScribble;
            } else if (!transparent || px[i] != kTransparent) {
              want = Colour(p.palette, px[i]);
            }
            ASSERT_EQ(dest.At(i), want) << "pixel " << i;
            if (copy) {
              ASSERT_EQ(other.At(i), want) << "copy, pixel " << i;
            }
          }
        }
      }
    }
  }
}

TEST(CanvasRows, ChangesDrawTheChangedPixelsAndLeaveUnchangedGroups) {
  const Palette p = MakePalette(false);
  for (const size_t width : kWidths) {
    SCOPED_TRACE("width " + std::to_string(width));
    const std::vector<uint8_t> before = Indices(width, 99);
    std::vector<uint8_t> after = before;
    // Changed: the edges of the 64-pixel blocks and a pixel in their second group of 16.
    for (size_t i = 0; i < width; ++i) {
      if (i % 64 == 0 || i % 64 == 63 || i % 64 == 17) after[i] ^= 0x41;
    }
    // A whole group of 16 without a change is not written: it keeps the
    // scribble. The rest of the row after the last whole group may be.
    Row dest(width, kScribble);
    std::vector<bool> changed(width);
    for (size_t g = 0; g < width; g += 16) {
      bool any = g + 16 > width;
      for (size_t i = g; i < std::min(width, g + 16); ++i) any |= before[i] != after[i];
      for (size_t i = g; i < std::min(width, g + 16); ++i) {
        changed[i] = any;
        if (any) dest.Set(i, Colour(p.palette, before[i]));
      }
    }
    GifCanvasDrawChanges(dest.data(), after.data(), before.data(), static_cast<uint32_t>(width),
                         p.palette);
    for (size_t i = 0; i < width + kPastRow; ++i) {
      const uint32_t want = i < width && changed[i] ? Colour(p.palette, after[i]) : kScribble;
      ASSERT_EQ(dest.At(i), want) << "pixel " << i;
    }
  }
}

}  // namespace
