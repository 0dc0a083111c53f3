/*
 * Checks the BMP reader and writer on byte buffers held in memory. A test either serializes a
 * patterned image, patches header fields with Put16 and Put32 and parses the result, or has Bitmap
 * lay out a file from its parts. Parse lifts the pixel limit, and Indexed fetches the palette
 * picture from a result. The fixed offsets count from the file's start: the info header begins at
 * 14, so width is at 18, height at 22, depth at 28, compression at 30 and the colour count at 46.
 */
#include "bmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t Get32(const std::vector<uint8_t> &b, size_t at) {
  // The top byte is widened to unsigned first: a value of 128 or more shifted by 24 would not fit
  // the int that a byte is promoted to.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Only the low 16 bits of v are stored, low byte first.
void Put16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

constexpr uint64_t kNoLimit = UINT64_MAX;

// A bitmap whose pixel bytes and palette differ everywhere.
ruvgif::Image Pattern(uint32_t width, uint32_t height, uint32_t bpp) {
  ruvgif::Image b = ruvgif::Image::create(width, height, bpp);
  for (uint32_t i = 0; i < (1u << bpp); ++i) {
    b.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                    static_cast<uint8_t>(i * 7)};
  }
  // The step 31 is odd, so the bytes repeat only after 256 of them. Row padding gets the pattern
  // too, so a comparison of whole pixel vectors also covers the padding.
  for (size_t i = 0; i < b.pixels.size(); ++i) b.pixels[i] = static_cast<uint8_t>(i * 31 + 7);
  return b;
}

bmp::ParseResult Parse(std::span<const uint8_t> file) { return bmp::Parse(file, kNoLimit); }

// Falls back to an empty image when the result has no palette picture, so a check on it fails by
// value instead of reading through an empty optional. Otherwise the reference points into r, which
// must outlive it.
const ruvgif::Image &Indexed(const bmp::ParseResult &r) {
  static const ruvgif::Image none;
  return r.picture.indexed ? *r.picture.indexed : none;
}

TEST(Bmp, SerializeThenParseGivesTheSameBitmap) {
  for (uint32_t bpp : {1u, 4u, 8u}) {
    // None of these widths fills a multiple of four bytes at any of the depths (33 pixels take 5,
    // 17 or 33 bytes), so the rows need padding throughout.
    for (uint32_t width : {1u, 3u, 9u, 33u}) {
      SCOPED_TRACE("bpp " + std::to_string(bpp) + " width " + std::to_string(width));
      const ruvgif::Image original = Pattern(width, 5, bpp);
      const std::vector<uint8_t> file = bmp::Serialize(original);
      const bmp::ParseResult parsed = Parse(file);
      ASSERT_TRUE(parsed.ok) << parsed.error;
      EXPECT_EQ(Indexed(parsed).width, width);
      EXPECT_EQ(Indexed(parsed).height, 5u);
      EXPECT_EQ(Indexed(parsed).bpp, bpp);
      EXPECT_EQ(Indexed(parsed).palette, original.palette);
      EXPECT_EQ(Indexed(parsed).pixels, original.pixels);
    }
  }
}

TEST(Bmp, SerializeWritesAnInfoHeaderAndAFullColourTable) {
  ruvgif::Image b = Pattern(10, 3, 4);
  b.palette.erase(b.palette.begin() + 3, b.palette.end());  // the other 13 are written black
  const std::vector<uint8_t> file = bmp::Serialize(b);
  // The table is written with 16 entries although the image keeps 3, so the pixels start at 14 +
  // 40 + 64 = 118. Ten 4-bit pixels take 5 bytes, padded to 8, for each of the 3 rows.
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
  EXPECT_EQ(file[54 + 4], b.palette[1].b);
  EXPECT_EQ(file[54 + 5], b.palette[1].g);
  EXPECT_EQ(file[54 + 6], b.palette[1].r);
  EXPECT_EQ(file[54 + 7], 0);
  EXPECT_EQ(Get32(file, 54 + 12), 0u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + offBits, file.end()), b.pixels);
}

TEST(Bmp, TopDownBitmapsAreFlipped) {
  const ruvgif::Image original = Pattern(7, 4, 8);
  std::vector<uint8_t> file = bmp::Serialize(original);
  // A negative height marks rows stored top down. The loop below also reverses the stored rows, so
  // the picture stays the same and the parser has to hand back the original bottom-up order.
  Put32(file, 22, static_cast<uint32_t>(-4));
  const size_t offBits = Get32(file, 10);
  const size_t stride = original.stride;
  for (size_t r = 0; r < 4; ++r) {
    std::memcpy(file.data() + offBits + r * stride, original.pixels.data() + (3 - r) * stride,
                stride);
  }
  const bmp::ParseResult parsed = Parse(file);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(Indexed(parsed).height, 4u);
  EXPECT_EQ(Indexed(parsed).pixels, original.pixels);
}

TEST(Bmp, ShortColourTablesEndWhereThePixelsBegin) {
  // An 8-bit file with 3 colours, saying so in biClrUsed.
  const ruvgif::Image original = Pattern(4, 2, 8);
  std::vector<uint8_t> full = bmp::Serialize(original);
  // Keeps the 54 header bytes and the first three 4-byte entries. The pixels then follow at 66
  // instead of 1078, which the offset field at 10 has to say.
  std::vector<uint8_t> file(full.begin(), full.begin() + 54 + 3 * 4);
  file.insert(file.end(), original.pixels.begin(), original.pixels.end());
  Put32(file, 10, 54 + 3 * 4);
  Put32(file, 46, 3);
  bmp::ParseResult parsed = Parse(file);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  // The parsed palette still has one entry for each possible 8-bit index; those the file leaves
  // out come back as a default Rgb.
  ASSERT_EQ(Indexed(parsed).palette.size(), 256u);
  EXPECT_EQ(Indexed(parsed).palette[2], original.palette[2]);
  EXPECT_EQ(Indexed(parsed).palette[3], ruvgif::Rgb{});
  EXPECT_EQ(Indexed(parsed).pixels, original.pixels);

  // The same without biClrUsed: the pixel offset limits the table.
  Put32(file, 46, 0);
  parsed = Parse(file);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(Indexed(parsed).palette[3], ruvgif::Rgb{});
}

TEST(Bmp, ReadsTheOldCoreHeaderWithThreeByteColours) {
  // 12-byte header, 16-bit sizes, 2 colours of 3 bytes, a 3x2 1-bit image.
  std::vector<uint8_t> file(14 + 12 + 2 * 3 + 2 * 4, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, static_cast<uint32_t>(file.size()));
  Put32(file, 10, 14 + 12 + 6);
  Put32(file, 14, 12);
  // Width and height take two bytes each in this header, so planes and depth sit at 22 and 24
  // instead of 26 and 28.
  Put16(file, 18, 3);
  Put16(file, 20, 2);
  Put16(file, 22, 1);
  Put16(file, 24, 1);
  const uint8_t colours[] = {0x10, 0x20, 0x30, 0xFF, 0xEE, 0xDD};  // blue, green, red
  std::memcpy(file.data() + 26, colours, sizeof colours);
  file[32] = 0xA0;  // bottom row: 1 0 1
  file[36] = 0x40;  // top row: 0 1 0
  const bmp::ParseResult parsed = Parse(file);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(Indexed(parsed).width, 3u);
  EXPECT_EQ(Indexed(parsed).bpp, 1u);
  ASSERT_EQ(Indexed(parsed).palette.size(), 2u);
  // The table stores blue first, so the bytes 10 20 30 come back as red 0x30, green 0x20, blue
  // 0x10.
  EXPECT_EQ(Indexed(parsed).palette[0], (ruvgif::Rgb{0x30, 0x20, 0x10}));
  EXPECT_EQ(Indexed(parsed).palette[1], (ruvgif::Rgb{0xDD, 0xEE, 0xFF}));
  EXPECT_EQ(Indexed(parsed).pixels, (std::vector<uint8_t>{0xA0, 0, 0, 0, 0x40, 0, 0, 0}));
}

// One header change to a good 9 x 4 8-bit file and the message it must cause. Offset 0 is patched
// like any other: the signature case writes its X there.
struct Refusal {
  const char *name;
  size_t at;       // byte offset to change (0: none)
  uint32_t value;  // 32-bit value written there (16-bit for the two 16-bit fields)
  // True writes value with Put32, false with Put16.
  bool wide;
  const char *message;
};

TEST(Bmp, RefusesWhatItCannotCarryAndSaysWhy) {
  // The numbers of the "tall" case: rows of 9 bytes are padded to 12 and the pixels start at 14 +
  // 40 + 1024 = 1078. The file holds 1078 + 4 * 12 = 1126 bytes, while 1000 rows would need 1078 +
  // 12000 = 13078.
  const Refusal cases[] = {
      {"12-bit", 28, 12, false, "12-bit BMP is not supported"},
      {"RLE8 at 4 bits", 30, 1, true, "RLE8 BMP of 4 bits per pixel"},
      {"bit fields at 8 bits", 30, 3, true, "BMP with bit-field masks at 8 bits per pixel"},
      {"JPEG", 30, 4, true, "JPEG-compressed BMP is not supported"},
      {"planes", 26, 2, false, "BMP with 2 planes"},
      {"width 0", 18, 0, true, "BMP width 0 is not positive"},
      {"negative width", 18, static_cast<uint32_t>(-3), true, "BMP width -3 is not positive"},
      {"height 0", 22, 0, true, "BMP has no rows"},
      {"tall", 22, 1000, true,
       "BMP pixel data cut short: the headers promise 13078 bytes, the file holds 1126"},
      {"header size", 14, 20, true, "unknown BMP header of 20 bytes"},
      {"pixel offset", 10, 100000, true, "BMP pixel data cut short"},
      {"pixel offset inside", 10, 20, true, "BMP pixel offset 20 is inside its headers"},
      {"signature", 0, 'X', false, "not a BMP file"},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = bmp::Serialize(Pattern(9, 4, 8));
    // RLE8 is valid at the 8 bits the file starts with, so this case must lower the depth to 4 as
    // well before it is an error.
    if (c.at == 30 && c.value == 1) Put16(file, 28, 4);
    if (c.wide) {
      Put32(file, c.at, c.value);
    } else {
      Put16(file, c.at, c.value);
    }
    const bmp::ParseResult parsed = Parse(file);
    EXPECT_FALSE(parsed.ok);
    EXPECT_NE(parsed.error.find(c.message), std::string::npos) << parsed.error;
  }
}

TEST(Bmp, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
  const std::vector<uint8_t> file = bmp::Serialize(Pattern(13, 6, 4));
  for (size_t n = 0; n < file.size(); ++n) {
    // A copy of exactly n bytes, so a read past it is caught by the sanitizers.
    const std::vector<uint8_t> cut(file.begin(), file.begin() + n);
    EXPECT_FALSE(Parse(cut).ok) << n << " bytes";
  }
  // The uncut file parses, so the refusals above come from the length alone. Its last byte is mere
  // padding (13 pixels take 7 of 8 bytes), and losing even that one is refused.
  EXPECT_TRUE(Parse(file).ok);
}

TEST(Bmp, FitsFileKnowsTheThirtyTwoBitLimit) {
  // Rows of 65535 bytes are padded to 65536; 65535 of them make 4294901760 bytes, which leaves
  // 65536 below 2^32, enough for headers and colour table. With 65600 rows the pixels alone pass
  // the limit.
  EXPECT_TRUE(bmp::FitsFile(65535, 65535, 8));  // 4 GiB less a little
  EXPECT_FALSE(bmp::FitsFile(65535, 65600, 8));
  EXPECT_FALSE(bmp::FitsFile(40000, 40000, 32));
}

TEST(Bmp, ThePixelLimitComesBeforeAnyAllocation) {
  std::vector<uint8_t> file = bmp::Serialize(Pattern(9, 4, 8));
  // The limit is inclusive: 36 pixels are refused at 35 and accepted at 36.
  const bmp::ParseResult parsed = bmp::Parse(file, 35);
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.error, "9 x 4 is 36 pixels, more than --max-pixels 35");
  EXPECT_TRUE(bmp::Parse(file, 36).ok);
}

// A bitmap with a BITMAPINFOHEADER and what follows it, built field by field.
std::vector<uint8_t> Bitmap(int32_t width, int32_t height, uint32_t bpp, uint32_t compression,
                            const std::vector<uint8_t> &extra, const std::vector<uint8_t> &data,
                            uint32_t headerSize = 40) {
  // What extra holds goes between header and pixels: colour masks or a colour table. With a
  // headerSize above 40 the rest of the header stays zero for the caller to fill in.
  const size_t offBits = 14 + headerSize + extra.size();
  std::vector<uint8_t> file(offBits + data.size(), 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, static_cast<uint32_t>(file.size()));
  Put32(file, 10, static_cast<uint32_t>(offBits));
  Put32(file, 14, headerSize);
  Put32(file, 18, static_cast<uint32_t>(width));
  Put32(file, 22, static_cast<uint32_t>(height));
  Put16(file, 26, 1);
  Put16(file, 28, bpp);
  Put32(file, 30, compression);
  Put32(file, 34, static_cast<uint32_t>(data.size()));
  for (size_t i = 0; i < extra.size(); ++i) file[14 + headerSize + i] = extra[i];
  for (size_t i = 0; i < data.size(); ++i) file[offBits + i] = data[i];
  return file;
}

// Spells the words as little-endian bytes: 0xF800 becomes 00 F8 00 00.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return out;
}

struct TrueColourCase {
  const char *name;
  std::vector<uint8_t> file;
  std::vector<uint8_t> rgba;  // top row first
};

// Samples of fewer bits are scaled to 0..255: in the 5-6-5 case blue 16 of 31 becomes 132. In
// plain 32-bit files the fourth byte counts as alpha only if some pixel has it non-zero: a lone 0
// gives opaque 255, but next to a 200 the 0 stays 0.
TEST(Bmp, TrueColourBitmapsGiveTheirColoursAndAlpha) {
  // 2 x 2 pictures; rows are stored bottom row first unless the height is negative.
  const TrueColourCase cases[] = {
      {"24-bit",
       Bitmap(2, 2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
       {9, 8, 7, 255, 12, 11, 10, 255, 3, 2, 1, 255, 6, 5, 4, 255}},
      {"24-bit top-down",
       Bitmap(2, -2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
       {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}},
      {"16-bit 5-5-5",
       Bitmap(2, 1, 16, 0, {}, {0x00, 0x7C, 0x1F, 0x00}),
       {255, 0, 0, 255, 0, 0, 255, 255}},
      {"16-bit 5-6-5 masks",
       Bitmap(2, 1, 16, 3, Words({0xF800, 0x07E0, 0x001F}), {0xE0, 0x07, 0x10, 0x00}),
       {0, 255, 0, 255, 0, 0, 132, 255}},
      {"32-bit, no alpha", Bitmap(1, 1, 32, 0, {}, {1, 2, 3, 0}), {3, 2, 1, 255}},
      {"32-bit, alpha in the fourth byte",
       Bitmap(2, 1, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 200}),
       {3, 2, 1, 0, 6, 5, 4, 200}},
      {"32-bit V4 masks with alpha", Bitmap(1, 1, 32, 3, {}, {1, 2, 3, 77}, 108), {3, 2, 1, 77}},
      {"32-bit V5 masks, red in the low byte",
       Bitmap(1, 1, 32, 3, {}, {1, 2, 3, 77}, 124),
       {1, 2, 3, 77}},
  };
  // The long headers carry their masks inside.
  std::vector<TrueColourCase> all(std::begin(cases), std::end(cases));
  for (TrueColourCase &c : all) {
    if (std::string(c.name).find("V4") != std::string::npos) {
      // Red, green, blue and alpha masks, in this order, come right after the first 40 header
      // bytes, at 14 + 40 = 54.
      const std::vector<uint8_t> m = Words({0xFF0000, 0xFF00, 0xFF, 0xFF000000});
      std::copy(m.begin(), m.end(), c.file.begin() + 54);
    } else if (std::string(c.name).find("V5") != std::string::npos) {
      // Red in the low byte means that 1 2 3 77 comes out in file order, where the V4 masks turn
      // it into 3 2 1 77.
      const std::vector<uint8_t> m = Words({0xFF, 0xFF00, 0xFF0000, 0xFF000000});
      std::copy(m.begin(), m.end(), c.file.begin() + 54);
    }
  }
  for (const TrueColourCase &c : all) {
    SCOPED_TRACE(c.name);
    const bmp::ParseResult parsed = Parse(c.file);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_FALSE(parsed.picture.indexed);
    EXPECT_EQ(parsed.picture.rgba.pixels, c.rgba);
  }
}

TEST(Bmp, RunLengthBitmapsDecodeEveryEscape) {
  // 5 x 3, 8 bits: a run, an absolute run, end of line, a delta, end of bitmap.
  const std::vector<uint8_t> rle8 = {3, 1, 0, 3, 7, 8, 9, 0,  // bottom row: 1 1 1 7 8
                                     0, 0,                    // next row
                                     0, 2, 2, 0,              // move right 2
                                     2, 4,                    // middle row: 0 0 4 4 0
                                     0, 0, 5, 6, 0, 1};       // top row: 6 6 6 6 6
  // The table's colours don't matter, as only indices are compared, but its 1024 bytes must be
  // there. In the bottom row the absolute run brings 7 8 9 and a pad byte; after 1 1 1 just two
  // places are left, so the 9 is dropped.
  std::vector<uint8_t> palette(256 * 4, 0);
  const bmp::ParseResult r8 = Parse(Bitmap(5, 3, 8, 1, palette, rle8));
  ASSERT_TRUE(r8.ok) << r8.error;
  const ruvgif::Image &i8 = Indexed(r8);
  EXPECT_EQ(i8.bpp, 8u);
  // Listed top row first, the reverse of the stream. Pixels that the delta or an early end of line
  // passes over read as 0.
  const uint8_t expected8[3][5] = {{6, 6, 6, 6, 6}, {0, 0, 4, 4, 0}, {1, 1, 1, 7, 8}};
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(i8.index(x, y), expected8[y][x]) << x << "," << y;
  }
  // 4 bits: a run alternates its two nibbles; a run past the row's end is cut.
  const std::vector<uint8_t> rle4 = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 9, 0xFF, 0, 1};
  std::vector<uint8_t> palette16(16 * 4, 0);
  // The run 5, 0x12 gives 1 2 1 2 and loses its fifth pixel. The next row takes 3 4 5 from the
  // absolute run, whose two bytes need no padding, and one 15 from the run of nine.
  const bmp::ParseResult r4 = Parse(Bitmap(4, 2, 4, 2, palette16, rle4));
  ASSERT_TRUE(r4.ok) << r4.error;
  const ruvgif::Image &i4 = Indexed(r4);
  EXPECT_EQ(i4.bpp, 4u);
  const uint8_t expected4[2][4] = {{3, 4, 5, 15}, {1, 2, 1, 2}};
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(i4.index(x, y), expected4[y][x]) << x << "," << y;
  }
  // An absolute run promising more bytes than there are is refused.
  EXPECT_FALSE(Parse(Bitmap(5, 3, 8, 1, palette, {0, 9, 1, 2})).ok);
}

TEST(Bmp, TrueColourOutCarriesAlphaBack) {
  picture::Rgba rgba;
  rgba.width = 3;
  rgba.height = 2;
  // 3 x 2 pixels of four bytes, valued 1 to 231 without wrapping. The alpha bytes are 31, 71 and
  // so on, so a writer or reader that dropped alpha would show.
  for (uint8_t i = 0; i < 24; ++i) rgba.pixels.push_back(static_cast<uint8_t>(i * 10 + 1));
  const std::vector<uint8_t> file = bmp::SerializeRgba(rgba);
  // The 108-byte header is the long form with room for an alpha mask.
  EXPECT_EQ(Get32(file, 14), 108u);
  const bmp::ParseResult parsed = Parse(file);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.picture.rgba.pixels, rgba.pixels);
}

}  // namespace
