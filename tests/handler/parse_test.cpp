// The parse of a read open, from the signature to the first image: the
// fields it leaves in the handler record, for fixtures built byte by byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "handler/gifhandler.h"
#include "ruvgif.h"
#include "support/gifbuilder.h"
#include "support/memstream.h"
#include "support/readimage.h"

namespace {

using ruvtest::GifBuilder;
using ruvtest::Rgb;
using ruvtest::TestColors;

// The table entry as the handler keeps it: 0x00RRGGBB.
uint32_t Entry(const Rgb &c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

// A small valid image: code size 2, one pixel 1.
std::vector<uint8_t> TinyData() { return ruvtest::LzwEncode({1}, 2); }

// One file and the record expected from it. A transparent value of -1 means no transparent index.
// When rc is a failure there is no record to look at, so the remaining expectations are
// placeholders that are not compared.
struct ParseCase {
  const char *name;
  std::function<GifBuilder()> build;
  QKRC rc;
  uint32_t width, height, bpp;
  bool interlaced;
  int32_t transparent;
  // The table the handler must hold (the rest is zero).
  std::function<std::vector<uint32_t>()> colors;
  // Where the minimum code size byte is, counted from the file start (0: at
  // the end of what build() wrote before ImageData, see kDataAtMark).
  size_t dataPos;
};

// No file offset can reach this value, so it can mark the rows whose data position is not
// compared.
constexpr size_t kNoCheck = SIZE_MAX;

// Pads the colours with zeros up to n entries and drops those beyond n. Four colours give four
// entries and 252 zeros, so comparing the result with the whole table also shows that nothing was
// written behind the colours.
std::vector<uint32_t> Entries(const std::vector<Rgb> &colors, size_t n = 256) {
  std::vector<uint32_t> out(n, 0);
  for (size_t i = 0; i < colors.size() && i < n; ++i) out[i] = Entry(colors[i]);
  return out;
}

std::vector<uint32_t> Zeros() { return std::vector<uint32_t>(256, 0); }

// The table is a static inside the function because the suite is registered during static
// initialization; it is built on the first call, whatever the order. Data positions are written as
// sums of the parts before them: 6 for the signature, 7 for the screen, 3 per colour and 10 for a
// descriptor with its introducer.
const std::vector<ParseCase> &Cases() {
  static const std::vector<ParseCase> cases = {
      {"two_images_first_counts",
       [] {
         // Only the first image may count. The second has another size, no interlacing and 256
         // colours of its own, so reading on into it would change nearly every expected field.
         // Flag 0x40 marks the first as interlaced, and its data starts at 6 + 7 + 12 + 10 = 35.
         GifBuilder g;
         g.Signature().Screen(50, 50, 0x81).Table(TestColors(4));
         g.Descriptor(1, 2, 7, 5, 0x40).ImageData(2, TinyData());
         g.Descriptor(0, 0, 30, 30, 0x87).Table(TestColors(256, 5)).ImageData(8, TinyData());
         return g.Trailer();
       },
       QK_OK, 7, 5, 4, true, -1, [] { return Entries(TestColors(4)); }, 6 + 7 + 12 + 10},
      {"local_table_over_global",
       [] {
         // The local table is laid over the global one: entries 0 to 3 are replaced and 4 to 255
         // stay. The depth follows the local table, 2 bits stored as 4, and not the 8 bits of the
         // global one.
         GifBuilder g;
         g.Signature().Screen(8, 8, 0x87).Table(TestColors(256));
         g.Descriptor(0, 0, 8, 8, 0x81).Table(TestColors(4, 40)).ImageData(2, TinyData());
         return g.Trailer();
       },
       QK_OK, 8, 8, 4, false, -1,
       [] {
         std::vector<uint32_t> want = Entries(TestColors(256));
         auto local = TestColors(4, 40);
         for (size_t i = 0; i < 4; ++i) want[i] = Entry(local[i]);
         return want;
       },
       6 + 7 + 768 + 10 + 12},
      {"no_tables_size_code_7",
       [] {
         // Without flag 0x80 no table follows, yet size code 7 still counts and gives 8 bits. All
         // colours remain zero.
         GifBuilder g;
         g.Signature().Screen(3, 3, 0x07).Descriptor(0, 0, 3, 3, 0).ImageData(8, TinyData());
         return g.Trailer();
       },
       QK_OK, 3, 3, 8, false, -1, Zeros, 6 + 7 + 10},
      {"depth_1_stays_1",
       [] {
         // GIF data uses a minimum code size of at least 2, even for two colours. The expected
         // depth of 1 shows that it is taken from the table's size and not from the code size
         // byte.
         GifBuilder g;
         g.Signature().Screen(9, 1, 0x80).Table(TestColors(2)).Descriptor(0, 0, 9, 1, 0);
         return g.ImageData(2, TinyData()).Trailer();
       },
       QK_OK, 9, 1, 1, false, -1, [] { return Entries(TestColors(2)); }, 6 + 7 + 6 + 10},
      {"depth_3_gives_4",
       [] {
         // Size code 2 means 3 bits and 8 colours, 24 bytes in the file. The record has no depth
         // of 3, so the next larger one, 4, is used.
         GifBuilder g;
         g.Signature().Screen(1, 1, 0x82).Table(TestColors(8)).Descriptor(0, 0, 1, 1, 0);
         return g.ImageData(3, TinyData()).Trailer();
       },
       QK_OK, 1, 1, 4, false, -1, [] { return Entries(TestColors(8)); }, 6 + 7 + 24 + 10},
      {"depth_5_gives_8_from_local",
       [] {
         // The screen's size code 0 alone would give a depth of 1. The local size code 4 means 5
         // bits and 32 colours, and that is raised to 8.
         GifBuilder g;
         g.Signature().Screen(1, 1, 0x00).Descriptor(0, 0, 1, 1, 0x84).Table(TestColors(32));
         return g.ImageData(5, TinyData()).Trailer();
       },
       QK_OK, 1, 1, 8, false, -1, [] { return Entries(TestColors(32)); }, 6 + 7 + 10 + 96},
      {"stray_bytes_between_blocks",
       [] {
         GifBuilder g;
         g.Signature().Screen(2, 2, 0x80).Table(TestColors(2));
         // None of these loose bytes introduces a block, so the parse steps over them one at a
         // time. The comment takes 6 bytes: introducer, label, length, two characters and
         // terminator. The data position is 19 + 4 + 6 + 1 + 10 = 40.
         g.Byte(0).Byte(0).Byte(0x55).Byte(0xFF).Extension(0xFE, {{'h', 'i'}}).Byte(0);
         return g.Descriptor(0, 0, 2, 2, 0).ImageData(2, TinyData()).Trailer();
       },
       QK_OK, 2, 2, 1, false, -1, [] { return Entries(TestColors(2)); },
       6 + 7 + 6 + 4 + 6 + 1 + 10},
      {"extensions_of_every_kind_are_skipped",
       [] {
         GifBuilder g;
         g.Signature().Screen(2, 2, 0x80).Table(TestColors(2));
         g.Extension(0xFF, {{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, {1, 0, 0}});
         // The payload is made of the bytes that introduce an image, a trailer and an extension.
         // Skipping must go by the sub-block lengths; a search for the next introducer would stop
         // in here. The comment after it uses 255, the largest length a sub-block can have.
         g.Extension(0x01, {std::vector<uint8_t>(12, 0x2C), {0x3B, 0x21}});
         g.Extension(0xFE, {std::vector<uint8_t>(255, 'c'), {'d'}});
         return g.Descriptor(0, 0, 2, 2, 0).ImageData(2, TinyData()).Trailer();
       },
       QK_OK, 2, 2, 1, false, -1, [] { return Entries(TestColors(2)); }, kNoCheck},
      {"transparency_of_a_graphic_control",
       [] {
         GifBuilder g;
         // Bit 0 of the flags says whether the index is valid. It is set in 0x09, so index 3 is
         // taken; the next case has 0x08 and must ignore the same index.
         g.Signature().Screen(2, 2, 0x81).Table(TestColors(4)).GraphicControl(0x09, 10, 3);
         return g.Descriptor(0, 0, 2, 2, 0).ImageData(2, TinyData()).Trailer();
       },
       QK_OK, 2, 2, 4, false, 3, [] { return Entries(TestColors(4)); }, kNoCheck},
      {"graphic_control_without_transparency",
       [] {
         GifBuilder g;
         g.Signature().Screen(2, 2, 0x81).Table(TestColors(4)).GraphicControl(0x08, 10, 3);
         return g.Descriptor(0, 0, 2, 2, 0).ImageData(2, TinyData()).Trailer();
       },
       QK_OK, 2, 2, 4, false, -1, [] { return Entries(TestColors(4)); }, kNoCheck},
      {"last_graphic_control_decides",
       [] {
         GifBuilder g;
         // The first control sets index 2, and the second has the bit clear. The expected -1 means
         // that a later control resets the index rather than leaving the earlier one standing.
         g.Signature().Screen(2, 2, 0x81).Table(TestColors(4)).GraphicControl(0x01, 0, 2);
         g.GraphicControl(0x00, 0, 1);
         return g.Descriptor(0, 0, 2, 2, 0).ImageData(2, TinyData()).Trailer();
       },
       QK_OK, 2, 2, 4, false, -1, [] { return Entries(TestColors(4)); }, kNoCheck},
      {"short_graphic_control_carries_no_index",
       [] {
         GifBuilder g;
         // The flag is set, but the sub-block has only three bytes and the index would be the
         // fourth. No index may be taken from what follows.
         g.Signature().Screen(2, 2, 0x81).Table(TestColors(4)).Extension(0xF9, {{0x01, 0, 0}});
         return g.Descriptor(0, 0, 2, 2, 0).ImageData(2, TinyData()).Trailer();
       },
       QK_OK, 2, 2, 4, false, -1, [] { return Entries(TestColors(4)); }, kNoCheck},
      {"empty_graphic_control_ends_at_its_terminator",
       [] {
         GifBuilder g;
         // The block is just introducer, label and a zero length. A parse that read a fixed number
         // of bytes here would swallow the start of the descriptor; the position 6 + 7 + 12 + 3 +
         // 10 = 38 shows that it does not.
         g.Signature().Screen(2, 2, 0x81).Table(TestColors(4)).Extension(0xF9, {});
         return g.Descriptor(0, 0, 2, 2, 0).ImageData(2, TinyData()).Trailer();
       },
       QK_OK, 2, 2, 4, false, -1, [] { return Entries(TestColors(4)); }, 6 + 7 + 12 + 3 + 10},
      {"trailer_first",
       [] { return GifBuilder().Signature().Screen(2, 2, 0x80).Table(TestColors(2)).Trailer(); },
       RUVERR_NO_IMAGE, 0, 0, 0, false, -1, Zeros, kNoCheck},
      {"end_after_the_screen", [] { return GifBuilder().Signature().Screen(2, 2, 0x00); },
       RUVERR_NO_IMAGE, 0, 0, 0, false, -1, Zeros, kNoCheck},
      {"comment_without_terminator_at_the_end",
       [] {
         GifBuilder g;
         // The last argument leaves out the terminator, so the file ends where the next length
         // byte is due. Running out inside an extension is reported as a missing image, not as a
         // read error.
         g.Signature().Screen(2, 2, 0x00).Extension(0xFE, {{'a', 'b'}, {'c'}}, false);
         return g;
       },
       RUVERR_NO_IMAGE, 0, 0, 0, false, -1, Zeros, kNoCheck},
      {"comment_cut_inside_a_sub_block",
       [] {
         GifBuilder g;
         // The length promises 40 bytes and only one arrives.
         return g.Signature().Screen(2, 2, 0x00).Byte(0x21).Byte(0xFE).Byte(40).Byte('x');
       },
       RUVERR_NO_IMAGE, 0, 0, 0, false, -1, Zeros, kNoCheck},
      {"graphic_control_then_the_end",
       [] { return GifBuilder().Signature().Screen(2, 2, 0x00).Byte(0x21).Byte(0xF9); },
       RUVERR_NO_IMAGE, 0, 0, 0, false, -1, Zeros, kNoCheck},
      {"graphic_control_cut_short",
       [] {
         // The length announces 4 bytes and two follow, so the control is incomplete and no image
         // comes after it.
         return GifBuilder().Signature().Screen(2, 2, 0x00).Bytes({0x21, 0xF9, 4, 1, 0});
       },
       RUVERR_NO_IMAGE, 0, 0, 0, false, -1, Zeros, kNoCheck},
      {"descriptor_cut_short_still_counts",
       [] {
         // Left, top and width arrive whole, but only the low byte of the height does. The width 9
         // counts, while the half-read height is 0 and not 4. The data position 6 + 7 + 8 = 21 is
         // the end of the file.
         return GifBuilder().Signature().Screen(2, 2, 0x00).Bytes({0x2C, 0, 0, 0, 0, 9, 0, 4});
       },
       QK_OK, 9, 0, 1, false, -1, Zeros, 6 + 7 + 8},
      {"colour_table_cut_short_keeps_what_arrived",
       [] {
         GifBuilder g;
         // The table needs 12 bytes and gets 5. The open fails for lack of an image, so no record
         // is left to inspect; the ParseTables tests check the kept entries by letting the cut
         // fall in a local table.
         g.Signature().Screen(2, 2, 0x81).Bytes({10, 20, 30, 40, 50});
         return g;
       },
       RUVERR_NO_IMAGE, 0, 0, 0, false, -1, Zeros, kNoCheck},
  };
  return cases;
}

class Parse : public ::testing::TestWithParam<ParseCase> {
 protected:
  ruvtest::TraceScratch trace_;
};

TEST_P(Parse, FillsTheRecord) {
  const ParseCase &c = GetParam();
  const std::vector<uint8_t> bytes = c.build().bytes();
  for (int32_t chunk : {0, 1, 3}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    ruvtest::MemStream stream(bytes);
    stream.SetReadChunk(chunk);
    // A non-null start value, so that null after a failure can only have been stored by the open.
    RUVHANDLER *pHandler = reinterpret_cast<RUVHANDLER *>(1);
    ASSERT_EQ(RuvOpenXio(stream.handle(), &pHandler, RUVOPEN_READ), c.rc);
    if (c.rc != QK_OK) {
      EXPECT_EQ(pHandler, nullptr);
      // A failed open leaves no record, so there is nothing to compare or close.
      continue;
    }
    ASSERT_NE(pHandler, nullptr);
    auto *pGif = reinterpret_cast<GIFHANDLER *>(pHandler);
    EXPECT_EQ(pGif->ulImageWidth, c.width);
    EXPECT_EQ(pGif->ulImageHeight, c.height);
    EXPECT_EQ(pGif->ulImageBpp, c.bpp);
    // The parse's own fields and the header that the host reads must agree.
    EXPECT_EQ(pHandler->ulWidth, c.width);
    EXPECT_EQ(pHandler->ulHeight, c.height);
    EXPECT_EQ(pHandler->ulBpp, c.bpp);
    // One bit per pixel has image type 1; both 4 and 8 bits have type 4.
    EXPECT_EQ(pHandler->ulImageType, c.bpp == 1 ? 1u : 4u);
    EXPECT_EQ(pGif->fInterlaced, c.interlaced ? 1u : 0u);
    EXPECT_EQ(pGif->lTransparent, c.transparent);
    EXPECT_EQ(std::vector<uint32_t>(pGif->aColorTable, pGif->aColorTable + 256), c.colors());
    if (c.dataPos != kNoCheck) {
      EXPECT_EQ(pGif->ulDataPos, c.dataPos);
    }
    // The stream must rest on the minimum code size byte, ready for GifRead. The check is limited
    // to files that have a byte there: in the descriptor cut short the data position equals the
    // file's size and the height is 0.
    if (pGif->ulDataPos < bytes.size() && c.height > 0) {
      EXPECT_EQ(stream.position(), pGif->ulDataPos);  // the parse stops at the data
    }
    EXPECT_EQ(GifClose(pHandler), QK_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Parse, ::testing::ValuesIn(Cases()),
                         [](const auto &tc) { return std::string(tc.param.name); });

// A colour table cut short: the bytes that arrived are taken, the rest of the
// entries keep what they had.
TEST(ParseTables, ACutTableKeepsTheEntriesItHas) {
  ruvtest::TraceScratch trace;
  // Global table of 4 entries complete, then an image with a local table of 4
  // entries of which only 4 bytes arrive (entry 0 and red of entry 1).
  GifBuilder g;
  g.Signature().Screen(2, 2, 0x81).Table(TestColors(4)).Descriptor(0, 0, 2, 2, 0x81);
  // The local table should have 12 bytes. After these four the file ends, yet the open succeeds
  // because the descriptor was complete.
  g.Bytes({1, 2, 3, 4});
  ruvtest::MemStream stream(g.bytes());
  RUVHANDLER *pHandler = nullptr;
  ASSERT_EQ(RuvOpenXio(stream.handle(), &pHandler, RUVOPEN_READ), QK_OK);
  auto *pGif = reinterpret_cast<GIFHANDLER *>(pHandler);
  auto global = TestColors(4);
  EXPECT_EQ(pGif->aColorTable[0], 0x010203u);
  // Red lies in bits 16 to 23. The mask keeps green and blue of the global entry, and the 4 that
  // arrived becomes 0x040000.
  EXPECT_EQ(pGif->aColorTable[1], (Entry(global[1]) & 0x00FFFFu) | 0x040000u);
  EXPECT_EQ(pGif->aColorTable[2], Entry(global[2]));
  EXPECT_EQ(pGif->aColorTable[3], Entry(global[3]));
  // The image read then finds no minimum code size byte.
  std::vector<uint8_t> buffer(8, 0x11);
  // The failed read must leave the caller's buffer as it was, and the handler still has to be
  // closed.
  EXPECT_EQ(GifRead(pHandler, buffer.data()), RUVERR_READ);
  EXPECT_EQ(buffer, std::vector<uint8_t>(8, 0x11));
  EXPECT_EQ(GifClose(pHandler), QK_OK);
}

// A local table of 256 entries cut at every kind of place: within the first
// four entries, just behind a group of four, within an entry, one byte short
// of the whole table. The entries that arrived whole are the file's, the cut
// one takes the bytes it has, the rest keep the global table's.
TEST(ParseTables, ALongTableCutAnywhereKeepsTheEntriesItHas) {
  ruvtest::TraceScratch trace;
  const auto global = TestColors(256);
  const auto local = TestColors(256, 9);
  std::vector<uint8_t> file;
  // Lays the colours out as in the file, red, green, blue, for 768 bytes in all.
  for (const Rgb &c : local) file.insert(file.end(), {c.r, c.g, c.b});
  // In whole entries and bytes left over, the cuts are: 5 is 1 and 2, 12 is 4 and 0, 113 is 37 and
  // 2, 760 is 253 and 1, and 767 is 255 and 2.
  for (size_t cb :
       {size_t{5}, size_t{12}, size_t{3 * 37 + 2}, size_t{3 * 253 + 1}, file.size() - 1}) {
    SCOPED_TRACE("bytes " + std::to_string(cb));
    GifBuilder g;
    g.Signature().Screen(2, 2, 0x87).Table(global).Descriptor(0, 0, 2, 2, 0x87);
    g.Bytes(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<ptrdiff_t>(cb)));
    ruvtest::MemStream stream(g.bytes());
    RUVHANDLER *pHandler = nullptr;
    ASSERT_EQ(RuvOpenXio(stream.handle(), &pHandler, RUVOPEN_READ), QK_OK);
    auto *pGif = reinterpret_cast<GIFHANDLER *>(pHandler);
    const size_t cWhole = cb / 3;
    for (size_t i = 0; i < 256; ++i) {
      uint32_t expected = Entry(i < cWhole ? local[i] : global[i]);
      // A remainder of 1 or 2 means that red of the cut entry arrived. With remainder 0 the entry
      // at cWhole is untouched and stays the global one.
      if (i == cWhole && cb % 3 >= 1) {
        expected = (expected & 0x00FFFFu) | uint32_t{local[i].r} << 16;
      }
      // With two bytes left over, green is replaced too and only blue remains global. For 113
      // bytes this is entry 37: local red and green, global blue.
      if (i == cWhole && cb % 3 == 2) {
        expected = (expected & 0xFF00FFu) | uint32_t{local[i].g} << 8;
      }
      EXPECT_EQ(pGif->aColorTable[i], expected) << i;
    }
    EXPECT_EQ(GifClose(pHandler), QK_OK);
  }
}

}  // namespace
