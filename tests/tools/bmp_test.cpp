#include "bmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t Get32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Put16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A bitmap whose pixel bytes and palette differ everywhere.
bmp::Bitmap Pattern(uint32_t width, uint32_t height, uint32_t bpp) {
  bmp::Bitmap b;
  b.width = width;
  b.height = height;
  b.bpp = bpp;
  for (uint32_t i = 0; i < (1u << bpp); ++i) {
    b.palette.push_back(
        {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
  }
  b.pixels.resize(b.Stride() * height);
  for (size_t i = 0; i < b.pixels.size(); ++i) b.pixels[i] = static_cast<uint8_t>(i * 31 + 7);
  return b;
}

TEST(Bmp, SerializeThenParseGivesTheSameBitmap) {
  for (uint32_t bpp : {1u, 4u, 8u}) {
    for (uint32_t width : {1u, 3u, 9u, 33u}) {
      SCOPED_TRACE("bpp " + std::to_string(bpp) + " width " + std::to_string(width));
      const bmp::Bitmap original = Pattern(width, 5, bpp);
      const std::vector<uint8_t> file = bmp::Serialize(original);
      const bmp::ParseResult parsed = bmp::Parse(file);
      ASSERT_TRUE(parsed.ok) << parsed.error;
      EXPECT_EQ(parsed.bitmap.width, width);
      EXPECT_EQ(parsed.bitmap.height, 5u);
      EXPECT_EQ(parsed.bitmap.bpp, bpp);
      EXPECT_EQ(parsed.bitmap.palette, original.palette);
      EXPECT_EQ(parsed.bitmap.pixels, original.pixels);
    }
  }
}

TEST(Bmp, SerializeWritesAnInfoHeaderAndAFullColourTable) {
  bmp::Bitmap b = Pattern(10, 3, 4);
  b.palette.erase(b.palette.begin() + 3, b.palette.end());  // the other 13 are written black
  const std::vector<uint8_t> file = bmp::Serialize(b);
  const uint32_t offBits = 14 + 40 + 16 * 4;
  ASSERT_EQ(file.size(), offBits + 8u * 3);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(Get32(file, 2), file.size());
  EXPECT_EQ(Get32(file, 10), offBits);
  EXPECT_EQ(Get32(file, 14), 40u);
  EXPECT_EQ(Get32(file, 18), 10u);
  EXPECT_EQ(Get32(file, 22), 3u);  // positive: bottom-up
  EXPECT_EQ(file[28], 4);
  EXPECT_EQ(Get32(file, 30), 0u);  // uncompressed
  EXPECT_EQ(Get32(file, 34), 24u);
  EXPECT_EQ(Get32(file, 46), 16u);
  // Entry 1 as blue, green, red, 0; entry 3 black.
  EXPECT_EQ(file[54 + 4], b.palette[1].blue);
  EXPECT_EQ(file[54 + 5], b.palette[1].green);
  EXPECT_EQ(file[54 + 6], b.palette[1].red);
  EXPECT_EQ(file[54 + 7], 0);
  EXPECT_EQ(Get32(file, 54 + 12), 0u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + offBits, file.end()), b.pixels);
}

TEST(Bmp, TopDownBitmapsAreFlipped) {
  const bmp::Bitmap original = Pattern(7, 4, 8);
  std::vector<uint8_t> file = bmp::Serialize(original);
  Put32(file, 22, static_cast<uint32_t>(-4));
  const size_t offBits = Get32(file, 10);
  const size_t stride = original.Stride();
  for (size_t r = 0; r < 4; ++r) {
    std::memcpy(file.data() + offBits + r * stride, original.pixels.data() + (3 - r) * stride,
                stride);
  }
  const bmp::ParseResult parsed = bmp::Parse(file);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.bitmap.height, 4u);
  EXPECT_EQ(parsed.bitmap.pixels, original.pixels);
}

TEST(Bmp, ShortColourTablesEndWhereThePixelsBegin) {
  // An 8-bit file with 3 colours, saying so in biClrUsed.
  const bmp::Bitmap original = Pattern(4, 2, 8);
  std::vector<uint8_t> full = bmp::Serialize(original);
  std::vector<uint8_t> file(full.begin(), full.begin() + 54 + 3 * 4);
  file.insert(file.end(), original.pixels.begin(), original.pixels.end());
  Put32(file, 10, 54 + 3 * 4);
  Put32(file, 46, 3);
  bmp::ParseResult parsed = bmp::Parse(file);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  ASSERT_EQ(parsed.bitmap.palette.size(), 3u);
  EXPECT_EQ(parsed.bitmap.palette[2], original.palette[2]);
  EXPECT_EQ(parsed.bitmap.pixels, original.pixels);

  // The same without biClrUsed: the pixel offset limits the table.
  Put32(file, 46, 0);
  parsed = bmp::Parse(file);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.bitmap.palette.size(), 3u);
}

TEST(Bmp, ReadsTheOldCoreHeaderWithThreeByteColours) {
  // 12-byte header, 16-bit sizes, 2 colours of 3 bytes, a 3x2 1-bit image.
  std::vector<uint8_t> file(14 + 12 + 2 * 3 + 2 * 4, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, static_cast<uint32_t>(file.size()));
  Put32(file, 10, 14 + 12 + 6);
  Put32(file, 14, 12);
  Put16(file, 18, 3);
  Put16(file, 20, 2);
  Put16(file, 22, 1);
  Put16(file, 24, 1);
  const uint8_t colours[] = {0x10, 0x20, 0x30, 0xFF, 0xEE, 0xDD};  // blue, green, red
  std::memcpy(file.data() + 26, colours, sizeof colours);
  file[32] = 0xA0;  // bottom row: 1 0 1
  file[36] = 0x40;  // top row: 0 1 0
  const bmp::ParseResult parsed = bmp::Parse(file);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.bitmap.width, 3u);
  EXPECT_EQ(parsed.bitmap.bpp, 1u);
  ASSERT_EQ(parsed.bitmap.palette.size(), 2u);
  EXPECT_EQ(parsed.bitmap.palette[0], (bmp::Colour{0x30, 0x20, 0x10}));
  EXPECT_EQ(parsed.bitmap.palette[1], (bmp::Colour{0xDD, 0xEE, 0xFF}));
  EXPECT_EQ(parsed.bitmap.pixels, (std::vector<uint8_t>{0xA0, 0, 0, 0, 0x40, 0, 0, 0}));
}

struct Refusal {
  const char *name;
  size_t at;       // byte offset to change (0: none)
  uint32_t value;  // 32-bit value written there (16-bit for the two 16-bit fields)
  bool wide;
  const char *message;
};

TEST(Bmp, RefusesWhatItCannotCarryAndSaysWhy) {
  const std::string supported = std::string("is not supported; ") + bmp::kSupported;
  const Refusal cases[] = {
      {"24-bit", 28, 24, false, "24-bit BMP"},
      {"32-bit", 28, 32, false, "32-bit BMP"},
      {"16-bit", 28, 16, false, "16-bit BMP"},
      {"2-bit", 28, 2, false, "2-bit BMP"},
      {"RLE8", 30, 1, true, "RLE8-compressed BMP"},
      {"RLE4", 30, 2, true, "RLE4-compressed BMP"},
      {"bit fields", 30, 3, true, "BMP with bit-field masks"},
      {"JPEG", 30, 4, true, "JPEG-compressed BMP"},
      {"planes", 26, 2, false, "BMP with 2 planes"},
      {"width 0", 18, 0, true, "BMP width 0 is not positive"},
      {"negative width", 18, static_cast<uint32_t>(-3), true, "BMP width -3 is not positive"},
      {"height 0", 22, 0, true, "BMP has no rows"},
      {"tall", 22, 1000, true, "BMP pixel data cut short"},
      {"header size", 14, 20, true, "unknown BMP header of 20 bytes"},
      {"pixel offset", 10, 100000, true, "BMP pixel offset 100000 is outside the file"},
      {"signature", 0, 'X', false, "not a BMP file"},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = bmp::Serialize(Pattern(9, 4, 8));
    if (c.wide) {
      Put32(file, c.at, c.value);
    } else {
      Put16(file, c.at, c.value);
    }
    const bmp::ParseResult parsed = bmp::Parse(file);
    EXPECT_FALSE(parsed.ok);
    EXPECT_NE(parsed.error.find(c.message), std::string::npos) << parsed.error;
    const bool unsupportedKind =
        std::string(c.message).find("-bit BMP") != std::string::npos || c.at == 30;
    if (unsupportedKind) {
      EXPECT_NE(parsed.error.find(supported), std::string::npos);
    }
  }
}

TEST(Bmp, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
  const std::vector<uint8_t> file = bmp::Serialize(Pattern(13, 6, 4));
  for (size_t n = 0; n < file.size(); ++n) {
    // A copy of exactly n bytes, so a read past it is caught by the sanitizers.
    const std::vector<uint8_t> cut(file.begin(), file.begin() + n);
    EXPECT_FALSE(bmp::Parse(cut).ok) << n << " bytes";
  }
  EXPECT_TRUE(bmp::Parse(file).ok);
}

TEST(Bmp, FitsFileKnowsTheThirtyTwoBitLimit) {
  bmp::Bitmap b;
  b.bpp = 8;
  b.width = 65535;
  b.height = 65535;
  EXPECT_TRUE(bmp::FitsFile(b));  // 4 GiB less a little
  b.height = 65600;
  EXPECT_FALSE(bmp::FitsFile(b));
}

}  // namespace
