// Files written by GifWrite, read by three decoders: our own read path,
// giflib and Pillow. Every one must give the pixels and colours written.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "peers/giflibanim/giflibanim.h"
#include "peers/pillowcheck.h"
#include "ruvgif.h"
#include "support/memstream.h"
#include "support/testfiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pixel values must be below 2^bpp, and bpp is 1, 4 or 8; HostBuffer treats every depth but 8 and
// 4 as one bit.
struct Picture {
  std::string name;
  uint32_t width = 0, height = 0, bpp = 1;
  bool interlaced = false;
  std::vector<uint32_t> colors;  // 2^bpp entries 0x00RRGGBB; empty: the grey ramp
  Bytes pixels;                  // top row first, one a byte
};

// Bytes in a row, rounded up to a multiple of four: width 9 at 4 bits is 36 bits, hence 8 bytes.
// Widening to size_t first keeps the product from wrapping at 32 bits.
size_t Stride(uint32_t width, uint32_t bpp) { return (size_t{width} * bpp + 31) / 32 * 4; }

// The host's buffer for a picture: bottom-up rows, padding 0.
Bytes HostBuffer(const Picture &p) {
  const size_t stride = Stride(p.width, p.bpp);
  Bytes buffer(stride * p.height, 0);
  for (uint32_t y = 0; y < p.height; ++y) {
    uint8_t *row = buffer.data() + (p.height - 1 - y) * stride;
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint8_t v = p.pixels[size_t{y} * p.width + x];
      if (p.bpp == 8) {
        row[x] = v;
      } else if (p.bpp == 4) {
        // The even pixel takes the high half of the byte, so 3 followed by 10 gives 0x3A. The OR
        // relies on the buffer starting at zero.
        row[x / 2] |= static_cast<uint8_t>(v << (x % 2 ? 0 : 4));
      } else if (v != 0) {
        // The leftmost pixel is the top bit: x 10 sets 0x20 in byte 1.
        row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return buffer;
}

// The colours the file is to carry, as red, green, blue triples.
Bytes ExpectedRgb(const Picture &p) {
  Bytes rgb;
  const uint32_t n = 1u << p.bpp;
  for (uint32_t i = 0; i < n; ++i) {
    if (p.colors.empty()) {
      // Spreads the entries evenly from 0 to 255: with 16 entries, entry 1 is 17 and entry 15 is
      // 255; with two, they are 0 and 255.
      rgb.insert(rgb.end(), 3, static_cast<uint8_t>(i * 255 / (n - 1)));
    } else {
      rgb.insert(rgb.end(),
                 {static_cast<uint8_t>(p.colors[i] >> 16), static_cast<uint8_t>(p.colors[i] >> 8),
                  static_cast<uint8_t>(p.colors[i])});
    }
  }
  return rgb;
}

// Writes the picture to a memory stream and returns the file. Size, depth, interlacing and any
// colours are set before GifWrite, and the bytes are taken only after GifClose.
Bytes Write(const Picture &p) {
  ruvtest::MemStream stream({}, true);
  RUVHANDLER *h = nullptr;
  EXPECT_EQ(RuvOpenXio(stream.handle(), &h, RUVOPEN_WRITE), QK_OK);
  const uint32_t attrs[4][2] = {{RUVATTR_WIDTH, p.width},
                                {RUVATTR_HEIGHT, p.height},
                                {RUVATTR_BPP, p.bpp},
                                {RUVATTR_GIF_INTERLACE, p.interlaced}};
  for (const auto &a : attrs) EXPECT_EQ(GifSetAttr(h, a[0], 4, &a[1]), QK_OK);
  // A picture without colours sets no map, which tests that the file then carries the grey ramp of
  // ExpectedRgb.
  if (!p.colors.empty()) {
    EXPECT_EQ(GifSetAttr(h, RUVATTR_COLOR_MAP, static_cast<uint32_t>(4 * p.colors.size()),
                         p.colors.data()),
              QK_OK);
  }
  Bytes buffer = HostBuffer(p);
  // With height 0 the vector would have no elements and data() could be null.
  buffer.resize(buffer.size() + 4);  // never empty
  EXPECT_EQ(GifWrite(h, buffer.data()), QK_OK);
  EXPECT_EQ(GifClose(h), QK_OK);
  return stream.bytes();
}

// Our read path: the host's buffer back, and the colour table as a palette.
void CheckOwnRead(const Picture &p, const Bytes &file) {
  ruvtest::MemStream stream(file);
  RUVHANDLER *h = nullptr;
  ASSERT_EQ(RuvOpenXio(stream.handle(), &h, RUVOPEN_READ), QK_OK);
  EXPECT_EQ(h->ulWidth, p.width);
  EXPECT_EQ(h->ulHeight, p.height);
  EXPECT_EQ(h->ulBpp, p.bpp);
  // The fill value makes bytes the read leaves untouched show up as differences, row padding
  // included, since HostBuffer has zeros there. The extra byte goes before the comparison.
  Bytes buffer(Stride(p.width, p.bpp) * p.height + 1, 0xA5);  // never empty
  EXPECT_EQ(GifRead(h, buffer.data()), QK_OK);
  buffer.pop_back();
  EXPECT_TRUE(buffer == HostBuffer(p)) << "pixels differ";
  const uint32_t palette = RUVTYPE_PALETTE;  // a 1-bit handler answers black and white
  ASSERT_EQ(GifSetAttr(h, RUVATTR_IMAGE_TYPE, 4, &palette), QK_OK);
  std::vector<uint32_t> map(1u << p.bpp);
  ASSERT_EQ(GifQueryAttr(h, RUVATTR_COLOR_MAP, static_cast<uint32_t>(4 * map.size()), map.data()),
            QK_OK);
  Bytes rgb;
  for (uint32_t e : map) {
    rgb.insert(rgb.end(), {static_cast<uint8_t>(e >> 16), static_cast<uint8_t>(e >> 8),
                           static_cast<uint8_t>(e)});
  }
  EXPECT_EQ(rgb, ExpectedRgb(p));
  EXPECT_EQ(GifClose(h), QK_OK);
}

// Decodes the file with giflib and compares size, interlace flag, indices and global colour table.
// A failed ASSERT leaves only this function; the caller goes on with the next steps for the
// picture.
void CheckGiflib(const Picture &p, const Bytes &file) {
  ruvpeer::MemoryInput reader{file.data(), file.size()};
  int err = 0;
  GifFileType *gif = ruvpeer::GiflibOpen(&reader, &err);
  ASSERT_NE(gif, nullptr) << GifErrorString(err);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  ASSERT_EQ(gif->ImageCount, 1);
  const SavedImage &image = gif->SavedImages[0];
  EXPECT_EQ(static_cast<uint32_t>(image.ImageDesc.Width), p.width);
  EXPECT_EQ(static_cast<uint32_t>(image.ImageDesc.Height), p.height);
  EXPECT_EQ(image.ImageDesc.Interlace, p.interlaced);
  // DGifSlurp puts interlaced rows back in display order, so one comparison with the top-down
  // pixels serves both row orders.
  const Bytes pixels(image.RasterBits, image.RasterBits + p.pixels.size());
  EXPECT_TRUE(pixels == p.pixels) << "pixels differ";
  ASSERT_NE(gif->SColorMap, nullptr);
  ASSERT_EQ(gif->SColorMap->ColorCount, 1 << p.bpp);
  Bytes rgb;
  for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
    const GifColorType &c = gif->SColorMap->Colors[i];
    rgb.insert(rgb.end(), {c.Red, c.Green, c.Blue});
  }
  EXPECT_EQ(rgb, ExpectedRgb(p));
  DGifCloseFile(gif, &err);
}

// Builds the same list on every run, because the seed is fixed. All pictures draw from one
// generator, so a change to one that alters how many numbers it takes also changes the random
// content of those after it.
std::vector<Picture> Pictures() {
  std::mt19937 rng(20240611);
  std::vector<Picture> pictures;
  auto add = [&](uint32_t w, uint32_t h, uint32_t bpp, bool interlaced, int kind) {
    Picture p;
    p.width = w;
    p.height = h;
    p.bpp = bpp;
    p.interlaced = interlaced;
    const uint32_t mask = (1u << bpp) - 1;
    p.pixels.resize(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t v = 0;
        switch (kind) {
          case 0:  // noise
            v = rng();
            break;
          case 1:  // bands and stripes
            // At 4 bits, x 7 and y 10 give (2 + 2) ^ 15 = 11; every seventh column is inverted to
            // make the stripes.
            v = (x / 3 + y / 5) ^ (x % 7 == 0 ? mask : 0);
            break;
          default:  // flat with rare specks
            // Nine rows at a time share a value, giving long runs, and about one pixel in 31
            // breaks them.
            v = rng() % 31 == 0 ? rng() : (y / 9) * 5;
            break;
        }
        p.pixels[size_t{y} * w + x] = static_cast<uint8_t>(v & mask);
      }
    }
    // About half the pictures get random colours; the others stay without a table and so cover the
    // default ramp.
    if (rng() % 2 != 0) {
      p.colors.resize(size_t{1} << bpp);
      for (uint32_t &c : p.colors) c = rng() & 0xFFFFFF;
    }
    std::ostringstream name;
    name << "w" << w << "h" << h << "b" << bpp << (interlaced ? "i" : "s") << "k" << kind;
    p.name = name.str();
    pictures.push_back(std::move(p));
  };
  for (uint32_t bpp : {1u, 4u, 8u}) {
    for (bool interlaced : {false, true}) {
      // Widths 1 to 67 cover every remainder of a 32-bit row unit at each depth, and so every
      // amount of padding. The derived height can be 0, as for width 35 at 1 bit: 246 % 41.
      for (uint32_t w = 1; w <= 67; ++w) add(w, (w * 7 + bpp) % 41, bpp, interlaced, w % 3);
      // Takes every height from 0 to 40, so that short interlaced images with empty passes occur,
      // while the width stays between 1 and 67.
      for (uint32_t h = 0; h <= 40; ++h) add((h * 13 + bpp) % 67 + 1, h, bpp, interlaced, h % 3);
    }
  }
  add(1500, 1100, 8, false, 2);
  // Noise hardly compresses, so these 786432 pixels fill the 4096-entry LZW table many times over.
  add(1024, 768, 8, true, 0);
  add(3001, 2000, 1, false, 1);
  add(1999, 1333, 4, true, 2);
  add(4096, 300, 4, false, 0);
  return pictures;
}

TEST(WritePeers, OwnReadPathGiflibAndPillowGiveWhatWasWritten) {
  ruvtest::ScratchDir scratch;
  setenv("QKTRACEPATH", scratch.path().c_str(), 1);
  const std::vector<Picture> pictures = Pictures();
  std::ofstream manifest(scratch.file("manifest.txt"));
  size_t forPillow = 0;
  for (const Picture &p : pictures) {
    SCOPED_TRACE(p.name);
    const Bytes file = Write(p);
    // Comes before the height test, so that pictures without rows are still read back by our own
    // reader.
    CheckOwnRead(p, file);
    if (p.height == 0) continue;  // giflib and Pillow refuse images without rows
    CheckGiflib(p, file);
    const std::string base = scratch.file(p.name);
    ruvtest::WriteWholeFile(base + ".gif", file);
    ruvtest::WriteWholeFile(base + ".raw", p.pixels);
    ruvtest::WriteWholeFile(base + ".pal", ExpectedRgb(p));
    // The script splits the manifest at white space, so picture names must contain none.
    manifest << base << "\n";
    ++forPillow;
  }
  // Closing flushes the list before the Python process opens it.
  manifest.close();
  unsetenv("QKTRACEPATH");

  // Tested only after the loop, so that without Pillow the other two readers have still checked
  // every picture.
  if (!ruvtest::HavePillow()) {
    GTEST_SKIP() << ruvtest::kPillowPython << " with python3-pil is needed for the Pillow half";
  }
  // One interpreter for every file; it prints one line per file.
  const std::string script = R"(
import sys
from PIL import Image
for base in open(sys.argv[1]).read().split():
    try:
        im = Image.open(base + '.gif')
        im.load()
        want = open(base + '.raw', 'rb').read()
        pal = open(base + '.pal', 'rb').read()
        if im.mode == 'L':
            got_pal = bytes(v for i in range(256) for v in (i, i, i))[:len(pal)]
        else:
            got_pal = bytes(im.getpalette()[:len(pal)])
        got = im.tobytes()
        if im.mode not in ('P', 'L'):
            print('FAIL', base, 'mode', im.mode)
        elif got != want:
            print('FAIL', base, 'pixels')
        elif got_pal != pal:
            print('FAIL', base, 'palette')
        else:
            print('OK', base)
    except Exception as e:
        print('FAIL', base, repr(e))
)";
  // The script catches errors file by file, so one bad file neither stops the rest nor changes the
  // exit status. Pillow's mode L has no palette, so there the script compares against the plain
  // grey table i, i, i.
  const ruvtest::PillowLines pillow =
      ruvtest::RunPillow(scratch.path(), script, scratch.file("manifest.txt"));
  ASSERT_TRUE(pillow.ran);
  for (const std::string &line : pillow.failures) ADD_FAILURE() << "Pillow: " << line;
  // Catches files that got no line at all, which the list of failures alone would not show.
  EXPECT_EQ(pillow.ok, forPillow);
}

}  // namespace
