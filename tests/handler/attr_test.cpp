// GifQueryAttr and GifSetAttr: every case in one table.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "handler/gifhandler.h"
#include "ruvgif.h"
#include "support/memstream.h"
#include "support/refencode.h"
#include "support/testfiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Expected bytes that still hold this value show that the call left them alone, while a zero shows
// that it wrote there.
constexpr uint8_t kFill = 0xAB;  // what a query buffer holds before the call
// The size differs between 32-bit and 64-bit builds, so the callback cases derive their buffer
// sizes from it: kPtr - 1 has to be refused, and kPtr + 2 has to change just kPtr bytes.
constexpr uint32_t kPtr = sizeof(void *);

// Low byte first, so U32(0xCAFE) gives FE CA 00 00. The result is compared with a uint32_t as it
// lies in memory, which matches on a little-endian machine.
Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// The text is cut at cb and the rest of the cb bytes are zero. Text("GIF", 10) therefore expects
// seven zero bytes after the letters, so a query that only wrote a terminator would fail. A text
// of cb or more characters would leave no room for the terminator, which is why the 8-byte
// description case spells out "Graphic", seven letters and a zero.
Bytes Text(const std::string &s, size_t cb) {
  Bytes b(cb, 0);
  std::memcpy(b.data(), s.data(), std::min(s.size(), cb));
  return b;
}
// For calls that must not write into the buffer. The count may exceed the cb of the case, which
// extends the comparison to bytes behind the buffer's stated end.
Bytes Untouched(size_t cb) { return Bytes(cb, kFill); }

// A palette that differs from every grey ramp: entry i is 0x00RRGGBB with
// red i, green 255 - i, blue 7.
std::vector<uint32_t> Palette() {
  std::vector<uint32_t> map(256);
  // Entry 1 becomes 0x0001FE07. The top byte stays 0, which tells a copied table entry apart from
  // a computed grey, whose fourth byte the colour map query leaves unwritten.
  for (uint32_t i = 0; i < 256; ++i) map[i] = i << 16 | (255 - i) << 8 | 7;
  return map;
}
// The first entries of Palette() as they lie in memory, four bytes each: entry 1 gives 07 FE 01
// 00. The count must not exceed 256, because Palette() is indexed without a check.
Bytes PaletteBytes(size_t entries) {
  Bytes b;
  for (size_t i = 0; i < entries; ++i) {
    Bytes e = U32(Palette()[i]);
    b.insert(b.end(), e.begin(), e.end());
  }
  return b;
}

// The files the read-handler cases open: 1 and 8 bits with the palette.
Bytes ReadFile(uint32_t bpp) {
  ruvtest::RefGif ref;
  ref.width = 2;
  ref.height = 2;
  // The depth comes straight from readBpp of the case, and the table uses 1, 4 and 8.
  ref.bpp = bpp;
  ref.colorMap = Palette();
  // Indices 0 and 1 fit even a 1-bit image, so the same four pixels serve whichever depth is asked
  // for.
  ref.pixels = {0, 1, 1, 0};
  return ruvtest::RefGifStream(ref);
}

enum class Op { kQuery, kSet };

// One row of the table. The rows use designated initializers, which must follow the declaration
// order of the members, so moving a member here means reordering the rows that name it. attr, cb
// and rc have no default; a row that left one out would still compile and get zero.
struct AttrCase {
  const char *name;
  uint32_t readBpp = 0;  // 0: a write handler; else a read handler of that file
  // Applied through GifSetAttr with a size of 4, so only attributes with a 4-byte value fit here.
  // A callback or a colour map has to go through prepare or be the tested call itself.
  std::vector<std::pair<uint32_t, uint32_t>> sets = {};  // made first, each must succeed
  // Runs after the sets, so a field written here has the last word over what a set stored.
  std::function<void(GIFHANDLER *)> prepare = nullptr;   // record fields set by hand
  Op op = Op::kQuery;
  uint32_t attr;
  uint32_t cb;       // cbBuffer or cbValue
  // Padded with zeros to at least 4 bytes before the call. cb is passed on separately and need not
  // match this length: the callback case passes cb 0 with a whole pointer.
  Bytes value = {};  // set: the bytes at pValue
  QKRC rc;
  // Only this many bytes are compared, so a row decides how far the check reaches. Set rows leave
  // it empty, as it is not looked at for them.
  Bytes expected = {};  // query: the first bytes of the buffer afterwards
  // Text that the call must add to the trace file. Null does not mean "not checked": the call must
  // then add nothing at all.
  const char *trace = nullptr;
  // Runs after the tested call and before the handler is closed, so it sees the state that the
  // call left behind.
  std::function<void(const GIFHANDLER *)> check = nullptr;
};

// Both texts are searched for as substrings, so a trace line may have more around them, but the
// wording itself has to match to the letter.
const char kTypeLine[] =
    "Image type has to be specified to query RUVATTR_SUPPORTED_COMPRESSIONS / "
    "RUVATTR_DEFAULT_COMPRESSION / RUVATTR_COLOR_MAP";
const char kBppLine[] =
    "Bpp have to be specified to query RUVATTR_SUPPORTED_COMPRESSIONS / "
    "RUVATTR_DEFAULT_COMPRESSION / RUVATTR_COLOR_MAP";

// Only its address matters: the tests store it and compare it.
uint32_t SomeCallback(RUVPROGRESS *) { return 0; }

// The bytes of the pointer itself, not of what it points to, in the machine's own order. They
// stand in for the variable whose address a caller would pass to GifSetAttr.
Bytes PointerBytes(const void *p) {
  Bytes b(kPtr);
  std::memcpy(b.data(), &p, kPtr);
  return b;
}

// Builds the table at run time, since its rows hold vectors and std::function objects. Rows do not
// depend on one another, because the loop opens a new handler for each; what a row needs
// beforehand belongs in its own sets or prepare.
std::vector<AttrCase> Cases() {
  using P = std::vector<std::pair<uint32_t, uint32_t>>;
  // A query can change the handler: on a new write handler it turns the unset width and height
  // into 1. The row "21 without image type" pins down the opposite, a refused query after which
  // the width is still 0.
  const auto widthIsOne = [](const GIFHANDLER *g) {
    EXPECT_EQ(g->hdr.ulWidth, 1u);
    EXPECT_EQ(g->hdr.ulHeight, 1u);
  };
  Bytes ramp16;
  for (uint32_t i = 0; i < 16; ++i) {
    // Spreads 16 steps evenly over the byte range: 0, 17, 34 and so on up to 15 * 17 = 255, so the
    // last entry is full white and nothing overflows.
    const uint8_t v = static_cast<uint8_t>(i * 17);
    // The fourth byte stays kFill because the query writes three bytes per computed entry and
    // skips the fourth. Maps copied from a stored table expect a 0 there instead.
    ramp16.insert(ramp16.end(), {v, v, v, kFill});
  }
  const Bytes callback = PointerBytes(reinterpret_cast<const void *>(&SomeCallback));
  // Many row names begin with the numeric attribute id. Line sizes are rounded up to 4 bytes: 33
  // pixels of 1 bit need 5 bytes and give 8, and 10 pixels of 4 bits also need 5 and give 8.
  // Several refused queries expect U32(0) or a leading zero, since the buffer is cleared before
  // the id is judged, whereas a buffer that is too small, or a refused colour map query, leaves
  // the fill bytes in place.
  return {
      // Buffer checks.
      {.name = "35 with 3 bytes",
       .attr = RUVATTR_BPP,
       .cb = 3,
       .rc = RUVERR_BUFFER_TOO_SMALL,
       .expected = Untouched(4)},
      {.name = "35 with 4 bytes on a new write handler",
       .attr = RUVATTR_BPP,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(0),
       .check = widthIsOne},
      {.name = "text with 0 bytes",
       .attr = RUVATTR_EXTENSION,
       .cb = 0,
       .rc = RUVERR_BUFFER_TOO_SMALL,
       .expected = Untouched(1)},
      {.name = "93 with 3 bytes",
       .attr = RUVATTR_OS_HANDLE,
       .cb = 3,
       .rc = RUVERR_BUFFER_TOO_SMALL,
       .expected = Untouched(4)},
      {.name = "92 with a byte less than a pointer",
       .attr = RUVATTR_PROGRESS_CALLBACK,
       .cb = kPtr - 1,
       .rc = RUVERR_BUFFER_TOO_SMALL,
       .expected = Untouched(kPtr)},
      {.name = "refused id still zeroes 4 bytes",
       .attr = 7777,
       .cb = 8,
       .rc = RUVERR_BAD_ATTRIBUTE,
       .expected = Bytes{0, 0, 0, 0, kFill}},
      // Texts.
      {.name = "2 with 2 bytes",
       .attr = RUVATTR_EXTENSION,
       .cb = 2,
       .rc = QK_OK,
       .expected = Bytes{'G', 0, kFill}},
      {.name = "2 with 10 bytes",
       .attr = RUVATTR_EXTENSION,
       .cb = 10,
       .rc = QK_OK,
       .expected = Text("GIF", 10)},
      {.name = "3 with 8 bytes",
       .attr = RUVATTR_DESCRIPTION,
       .cb = 8,
       .rc = QK_OK,
       .expected = Text("Graphic", 8)},
      {.name = "3 with 64 bytes",
       .attr = RUVATTR_DESCRIPTION,
       .cb = 64,
       .rc = QK_OK,
       .expected = Text("Graphics Interchange Format", 64)},
      {.name = "26",
       .attr = RUVATTR_COMPRESSION_NAME,
       .cb = 32,
       .rc = QK_OK,
       .expected = Text("Lempel-Ziv & Welch", 32)},
      {.name = "27",
       .attr = RUVATTR_COMPRESSION_SHORT_NAME,
       .cb = 8,
       .rc = QK_OK,
       .expected = Text("LZW", 8)},
      {.name = "26 of an unknown compression",
       .prepare = [](GIFHANDLER *g) { g->hdr.ulCompression = 2; },
       .attr = RUVATTR_COMPRESSION_NAME,
       .cb = 16,
       .rc = RUVERR_BAD_COMPRESSION,
       .expected = Text("- unknown -", 16)},
      {.name = "27 of an unknown compression",
       .prepare = [](GIFHANDLER *g) { g->hdr.ulCompression = 2; },
       .attr = RUVATTR_COMPRESSION_SHORT_NAME,
       .cb = 4,
       .rc = RUVERR_BAD_COMPRESSION,
       .expected = Text("", 4)},
      {.name = "26 of JPEG 65536",
       .prepare = [](GIFHANDLER *g) { g->hdr.ulCompression = 65536; },
       .attr = RUVATTR_COMPRESSION_NAME,
       .cb = 8,
       .rc = QK_OK,
       .expected = Text("JPEG", 8)},
      {.name = "24", .attr = 24, .cb = 4, .rc = RUVERR_BAD_ATTRIBUTE, .expected = Bytes{0, kFill}},
      {.name = "25", .attr = 25, .cb = 4, .rc = RUVERR_BAD_ATTRIBUTE, .expected = Bytes{0, kFill}},
      // Constant and header answers.
      {.name = "1", .attr = RUVATTR_HANDLER_TYPE, .cb = 4, .rc = QK_OK, .expected = U32(200)},
      {.name = "4", .attr = 4, .cb = 4, .rc = QK_OK, .expected = U32(3)},
      {.name = "5", .attr = 5, .cb = 4, .rc = QK_OK, .expected = U32(3)},
      {.name = "41", .attr = 41, .cb = 4, .rc = QK_OK, .expected = U32(0)},
      {.name = "20 of the target width",
       .sets = P{{RUVATTR_WIDTH, 10}, {RUVATTR_BPP, 4}},
       .prepare = [](GIFHANDLER *g) { g->hdr.ulTargetWidth = 9; },
       .attr = RUVATTR_BYTES_PER_LINE,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(8)},
      {.name = "50 of the width",
       .sets = P{{RUVATTR_WIDTH, 10}, {RUVATTR_BPP, 4}},
       .prepare = [](GIFHANDLER *g) { g->hdr.ulTargetWidth = 9; },
       .attr = RUVATTR_FILE_BYTES_PER_LINE,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(8)},
      {.name = "50 with 1 bit",
       .sets = P{{RUVATTR_WIDTH, 33}, {RUVATTR_BPP, 1}},
       .attr = RUVATTR_FILE_BYTES_PER_LINE,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(8)},
      {.name = "31 reports the target width",
       .sets = P{{RUVATTR_WIDTH, 10}},
       .prepare = [](GIFHANDLER *g) { g->hdr.ulTargetWidth = 9; },
       .attr = RUVATTR_WIDTH,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(9)},
      {.name = "51 reports the width",
       .sets = P{{RUVATTR_WIDTH, 10}},
       .prepare = [](GIFHANDLER *g) { g->hdr.ulTargetWidth = 9; },
       .attr = RUVATTR_FILE_WIDTH,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(10)},
      {.name = "32 reports the target height",
       .sets = P{{RUVATTR_HEIGHT, 10}},
       .prepare = [](GIFHANDLER *g) { g->hdr.ulTargetHeight = 4; },
       .attr = RUVATTR_HEIGHT,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(4)},
      {.name = "34",
       .prepare = [](GIFHANDLER *g) { g->hdr.ulTargetHeight = 4; },
       .attr = RUVATTR_TARGET_HEIGHT,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(4)},
      // The resolutions and the depth answer their own fields, by both ids.
      {.name = "38",
       .prepare = [](GIFHANDLER *g) { g->hdr.ulXResolution = 72; },
       .attr = RUVATTR_XRESOLUTION,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(72)},
      {.name = "54",
       .prepare = [](GIFHANDLER *g) { g->hdr.ulXResolution = 72; },
       .attr = RUVATTR_FILE_XRESOLUTION,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(72)},
      {.name = "39",
       .prepare = [](GIFHANDLER *g) { g->hdr.ulYResolution = 96; },
       .attr = RUVATTR_YRESOLUTION,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(96)},
      {.name = "55",
       .prepare = [](GIFHANDLER *g) { g->hdr.ulYResolution = 96; },
       .attr = RUVATTR_FILE_YRESOLUTION,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(96)},
      {.name = "53 on a read handler",
       .readBpp = 4,
       .attr = RUVATTR_FILE_BPP,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(4)},
      {.name = "52 after a query made the height 1",
       .attr = RUVATTR_FILE_HEIGHT,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(1)},
      {.name = "23 of a read handler",
       .readBpp = 8,
       .attr = RUVATTR_IMAGE_COMPLETE,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(1)},
      {.name = "30",
       .prepare = [](GIFHANDLER *g) { g->hdr.progress.ulDone = 6; },
       .attr = RUVATTR_ROWS_DONE,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(6)},
      {.name = "36", .attr = RUVATTR_COMPRESSION, .cb = 4, .rc = QK_OK, .expected = U32(8)},
      {.name = "37", .attr = RUVATTR_PLANES, .cb = 4, .rc = QK_OK, .expected = U32(1)},
      {.name = "40 of 16 is 8",
       .sets = P{{RUVATTR_IMAGE_TYPE, 16}},
       .attr = RUVATTR_IMAGE_TYPE,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(8)},
      {.name = "56 of 32 is 8",
       .sets = P{{RUVATTR_IMAGE_TYPE, 32}},
       .attr = RUVATTR_FILE_IMAGE_TYPE,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(8)},
      {.name = "40 of 4",
       .sets = P{{RUVATTR_IMAGE_TYPE, 4}},
       .attr = RUVATTR_IMAGE_TYPE,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(4)},
      {.name = "90",
       .sets = P{{RUVATTR_PROGRESS_USER, 0xCAFE}},
       .attr = RUVATTR_PROGRESS_USER,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(0xCAFE)},
      {.name = "92 is pointer-sized",
       .attr = RUVATTR_PROGRESS_CALLBACK,
       .cb = kPtr + 2,
       .rc = QK_OK,
       .expected = Bytes(kPtr, 0)},
      {.name = "93 after RuvOpenXio",
       .attr = RUVATTR_OS_HANDLE,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(0)},
      {.name = "1000 has no query",
       .attr = RUVATTR_GIF_VERSION,
       .cb = 4,
       .rc = RUVERR_BAD_ATTRIBUTE,
       .expected = U32(0)},
      {.name = "91 has no query",
       .attr = RUVATTR_PROGRESS_STOP,
       .cb = 4,
       .rc = RUVERR_BAD_ATTRIBUTE,
       .expected = U32(0)},
      {.name = "1001 after 5 and -1",
       .sets = P{{RUVATTR_GIF_TRANSPARENT, 5}, {RUVATTR_GIF_TRANSPARENT, ~0u}},
       .attr = RUVATTR_GIF_TRANSPARENT,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(~0u),
       .check =
           [](const GIFHANDLER *g) {
             // ~0u was passed as an unsigned value and reads back as -1 in the signed field, which
             // replaces the 5 set before it.
             EXPECT_EQ(g->lTransparent, -1);
             // Withdrawing the transparent index does not take the version flag back to 0.
             EXPECT_EQ(g->fGif89a, 1u);
           }},
      {.name = "1002",
       .sets = P{{RUVATTR_GIF_INTERLACE, 1}},
       .attr = RUVATTR_GIF_INTERLACE,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(1)},
      // Compressions and the valid combinations.
      {.name = "21 without image type",
       .attr = RUVATTR_SUPPORTED_COMPRESSIONS,
       .cb = 4,
       .rc = RUVERR_NOT_SPECIFIED,
       .expected = U32(0),
       .trace = kTypeLine,
       .check = [](const GIFHANDLER *g) { EXPECT_EQ(g->hdr.ulWidth, 0u); }},
      {.name = "21 without bits per pixel",
       .sets = P{{RUVATTR_IMAGE_TYPE, 4}},
       .attr = RUVATTR_SUPPORTED_COMPRESSIONS,
       .cb = 4,
       .rc = RUVERR_NOT_SPECIFIED,
       .expected = U32(0),
       .trace = kBppLine},
      {.name = "21 of 8 bits palette",
       .sets = P{{RUVATTR_IMAGE_TYPE, 4}, {RUVATTR_BPP, 8}},
       .attr = RUVATTR_SUPPORTED_COMPRESSIONS,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(8),
       .check = widthIsOne},
      {.name = "22 of 1 bit black and white",
       .sets = P{{RUVATTR_IMAGE_TYPE, 1}, {RUVATTR_BPP, 1}},
       .attr = RUVATTR_DEFAULT_COMPRESSION,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(8)},
      {.name = "21 of 24 bits palette",
       .sets = P{{RUVATTR_IMAGE_TYPE, 4}, {RUVATTR_BPP, 24}},
       .attr = RUVATTR_SUPPORTED_COMPRESSIONS,
       .cb = 4,
       .rc = RUVERR_BAD_COMBINATION,
       .expected = U32(0)},
      {.name = "21 of 24 bits colour",
       .sets = P{{RUVATTR_IMAGE_TYPE, 8}, {RUVATTR_BPP, 24}},
       .attr = RUVATTR_SUPPORTED_COMPRESSIONS,
       .cb = 4,
       .rc = QK_OK,
       .expected = U32(0)},
      {.name = "22 of 4 bits black and white",
       .sets = P{{RUVATTR_IMAGE_TYPE, 1}, {RUVATTR_BPP, 4}},
       .attr = RUVATTR_DEFAULT_COMPRESSION,
       .cb = 4,
       .rc = RUVERR_BAD_COMBINATION,
       .expected = U32(0)},
      {.name = "22 of 2 bits grey",
       .sets = P{{RUVATTR_IMAGE_TYPE, 2}, {RUVATTR_BPP, 2}},
       .attr = RUVATTR_DEFAULT_COMPRESSION,
       .cb = 4,
       .rc = RUVERR_BAD_COMBINATION,
       .expected = U32(0)},
      // Colour maps.
      {.name = "42 of a 1-bit read handler is black and white",
       .readBpp = 1,
       .attr = RUVATTR_COLOR_MAP,
       .cb = 8,
       .rc = QK_OK,
       .expected = Bytes{0, 0, 0, kFill, 255, 255, 255, kFill}},
      {.name = "42 of an 8-bit read handler is its palette",
       .readBpp = 8,
       .attr = RUVATTR_COLOR_MAP,
       .cb = 1024,
       .rc = QK_OK,
       .expected = PaletteBytes(256)},
      {.name = "42 with 1020 bytes",
       .readBpp = 8,
       .attr = RUVATTR_COLOR_MAP,
       .cb = 1020,
       .rc = RUVERR_BUFFER_TOO_SMALL,
       .expected = Untouched(1024)},
      {.name = "42 of a grey 4-bit write handler",
       .sets = P{{RUVATTR_IMAGE_TYPE, 2}, {RUVATTR_BPP, 4}},
       .attr = RUVATTR_COLOR_MAP,
       .cb = 64,
       .rc = QK_OK,
       .expected = ramp16},
      {.name = "42 of a set map",
       .sets = P{{RUVATTR_IMAGE_TYPE, 4}, {RUVATTR_BPP, 4}},
       .prepare = [](GIFHANDLER *g) { std::memcpy(g->aColorTable, Palette().data(), 64); },
       .attr = RUVATTR_COLOR_MAP,
       .cb = 64,
       .rc = QK_OK,
       .expected = PaletteBytes(16)},
      {.name = "42 of 24-bit colour",
       .sets = P{{RUVATTR_IMAGE_TYPE, 16}, {RUVATTR_BPP, 24}},
       .attr = RUVATTR_COLOR_MAP,
       .cb = 1024,
       .rc = RUVERR_NO_PALETTE,
       .expected = Untouched(4)},
      {.name = "42 without image type",
       .attr = RUVATTR_COLOR_MAP,
       .cb = 1024,
       .rc = RUVERR_NOT_SPECIFIED,
       .expected = Untouched(4),
       .trace = kTypeLine},
      // Sets.
      {.name = "set 31",
       .op = Op::kSet,
       .attr = RUVATTR_WIDTH,
       .cb = 4,
       .value = U32(70000),
       .rc = QK_OK,
       .check = [](const GIFHANDLER *g) { EXPECT_EQ(g->hdr.ulWidth, 70000u); }},
      {.name = "set 35 stores anything",
       .op = Op::kSet,
       .attr = RUVATTR_BPP,
       .cb = 4,
       .value = U32(77),
       .rc = QK_OK,
       .check = [](const GIFHANDLER *g) { EXPECT_EQ(g->hdr.ulBpp, 77u); }},
      {.name = "set 36 to 5",
       .op = Op::kSet,
       .attr = RUVATTR_COMPRESSION,
       .cb = 4,
       .value = U32(5),
       .rc = RUVERR_BAD_COMPRESSION,
       .check = [](const GIFHANDLER *g) { EXPECT_EQ(g->hdr.ulCompression, 8u); }},
      {.name = "set 36 to 8",
       .op = Op::kSet,
       .attr = RUVATTR_COMPRESSION,
       .cb = 4,
       .value = U32(8),
       .rc = QK_OK},
      {.name = "set 37 to 2",
       .op = Op::kSet,
       .attr = RUVATTR_PLANES,
       .cb = 4,
       .value = U32(2),
       .rc = RUVERR_BAD_ATTRIBUTE},
      {.name = "set 38 to 300 stores 0",
       .op = Op::kSet,
       .attr = RUVATTR_XRESOLUTION,
       .cb = 4,
       .value = U32(300),
       .rc = QK_OK,
       .check = [](const GIFHANDLER *g) { EXPECT_EQ(g->hdr.ulXResolution, 0u); }},
      {.name = "set 33",
       .op = Op::kSet,
       .attr = RUVATTR_TARGET_WIDTH,
       .cb = 4,
       .value = U32(3),
       .rc = RUVERR_BAD_ATTRIBUTE},
      {.name = "set 34",
       .op = Op::kSet,
       .attr = RUVATTR_TARGET_HEIGHT,
       .cb = 4,
       .value = U32(3),
       .rc = RUVERR_BAD_ATTRIBUTE},
      {.name = "set 41",
       .op = Op::kSet,
       .attr = 41,
       .cb = 4,
       .value = U32(3),
       .rc = RUVERR_BAD_ATTRIBUTE},
      {.name = "set 91",
       .op = Op::kSet,
       .attr = RUVATTR_PROGRESS_STOP,
       .cb = 4,
       .value = U32(4),
       .rc = QK_OK,
       .check = [](const GIFHANDLER *g) { EXPECT_EQ(g->hdr.progress.ulStop, 4u); }},
      {.name = "set 92 takes a pointer",
       .op = Op::kSet,
       .attr = RUVATTR_PROGRESS_CALLBACK,
       .cb = 0,
       .value = callback,
       .rc = QK_OK,
       .check = [](const GIFHANDLER *g) { EXPECT_EQ(g->hdr.progress.pfnProgress, &SomeCallback); }},
      {.name = "set 42 with 1028 bytes",
       .op = Op::kSet,
       .attr = RUVATTR_COLOR_MAP,
       .cb = 1028,
       .value = Bytes(1028, 1),
       .rc = RUVERR_BAD_ATTRIBUTE,
       .check = [](const GIFHANDLER *g) { EXPECT_EQ(g->fColorMapSet, 0u); }},
      {.name = "set 42 with 6 bytes",
       .op = Op::kSet,
       .attr = RUVATTR_COLOR_MAP,
       .cb = 6,
       .value = Bytes(6, 1),
       .rc = RUVERR_BAD_ATTRIBUTE},
      {.name = "set 42 with 0 bytes",
       .prepare = [](GIFHANDLER *g) { g->aColorTable[0] = 0x123456; },
       .op = Op::kSet,
       .attr = RUVATTR_COLOR_MAP,
       .cb = 0,
       .value = Bytes(4, 9),
       .rc = QK_OK,
       .check =
           [](const GIFHANDLER *g) {
             // A set of zero bytes still marks the map as set. The entry written by prepare must
             // survive: had the four bytes of 9 been copied, it would read 0x09090909.
             EXPECT_EQ(g->fColorMapSet, 1u);
             EXPECT_EQ(g->aColorTable[0], 0x123456u);
           }},
      {.name = "set 42 with 8 bytes",
       .op = Op::kSet,
       .attr = RUVATTR_COLOR_MAP,
       .cb = 8,
       .value = PaletteBytes(2),
       .rc = QK_OK,
       .check =
           [](const GIFHANDLER *g) {
             EXPECT_EQ(g->aColorTable[1], Palette()[1]);
             // Eight bytes are two entries, so the copy ends after entry 1 and entry 2 keeps the 0
             // of a new handler.
             EXPECT_EQ(g->aColorTable[2], 0u);
           }},
      {.name = "set 1000 to 89",
       .op = Op::kSet,
       .attr = RUVATTR_GIF_VERSION,
       .cb = 4,
       .value = U32(89),
       .rc = QK_OK,
       .check = [](const GIFHANDLER *g) { EXPECT_EQ(g->fGif89a, 1u); }},
      {.name = "set 1001 to 0",
       .sets = P{{RUVATTR_GIF_VERSION, 87}},
       .op = Op::kSet,
       .attr = RUVATTR_GIF_TRANSPARENT,
       .cb = 4,
       .value = U32(0),
       .rc = QK_OK,
       .check =
           [](const GIFHANDLER *g) {
             // 0 is a real palette index here, distinct from the -1 that stands for no
             // transparency.
             EXPECT_EQ(g->lTransparent, 0);
             // The row chose version 87 first, so this shows that setting a transparent index
             // overrides an earlier choice of version.
             EXPECT_EQ(g->fGif89a, 1u);
           }},
      {.name = "set of an unknown id",
       .op = Op::kSet,
       .attr = 4242,
       .cb = 4,
       .value = U32(1),
       .rc = RUVERR_BAD_ATTRIBUTE},
  };
}

// Sends the library's trace output to a scratch directory through QKTRACEPATH, so that Trace() can
// read what a call logged. The environment belongs to the whole process, hence the old value is
// put back after each test.
class AttrTest : public testing::Test {
 protected:
  void SetUp() override {
    const char *old = std::getenv("QKTRACEPATH");
    // Copied before setenv, because the pointer from getenv may no longer be valid once the
    // variable changes. The null test is needed since a std::string cannot be built from a null
    // pointer.
    if (old != nullptr) oldTracePath_ = old;
    setenv("QKTRACEPATH", scratch_.path().c_str(), 1);
  }
  void TearDown() override {
    if (oldTracePath_.empty()) {
      unsetenv("QKTRACEPATH");
    } else {
      // The last argument asks for overwriting; with 0 the scratch path would stay in place.
      setenv("QKTRACEPATH", oldTracePath_.c_str(), 1);
    }
  }
  // The trace file so far (empty before its first line).
  std::string Trace() const {
    // If the file does not exist yet, the stream fails to open and the iterators meet at once,
    // which yields the empty string.
    std::ifstream in(scratch_.file("ruvgif.trc"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // TearDown runs before the members are destroyed, so the variable no longer names this directory
  // when the object goes away.
  ruvtest::ScratchDir scratch_;
  std::string oldTracePath_;
};

// Takes each row through the same steps: open, sets, prepare, the tested call, trace comparison,
// check, close. An ASSERT that fails during the setup ends the whole test and skips the remaining
// rows, while a failed EXPECT lets the loop go on.
TEST_F(AttrTest, EveryCase) {
  for (const AttrCase &c : Cases()) {
    // Adds the row name to failure messages, which otherwise would point at the same few lines
    // whichever row failed.
    SCOPED_TRACE(c.name);
    const bool reading = c.readBpp != 0;
    // A read handler gets a finished GIF of the wanted depth, a write handler an empty stream. The
    // stream is declared inside the loop and ahead of the handler, so it outlives the GifClose at
    // the end of the pass.
    ruvtest::MemStream stream(reading ? ReadFile(c.readBpp) : Bytes{}, !reading);
    RUVHANDLER *h = nullptr;
    ASSERT_EQ(RuvOpenXio(stream.handle(), &h, reading ? RUVOPEN_READ : RUVOPEN_WRITE), QK_OK);
    // Both pointers name the same record. The cast relies on the RUVHANDLER part being at the
    // start of GIFHANDLER.
    GIFHANDLER *g = reinterpret_cast<GIFHANDLER *>(h);
    for (const auto &[attr, value] : c.sets) ASSERT_EQ(GifSetAttr(h, attr, 4, &value), QK_OK);
    if (c.prepare) c.prepare(g);
    // Measured after the setup, so that only lines written by the tested call count. The file is
    // shared by the rows and must only grow, as substr throws when the start lies beyond the end.
    const size_t traceBefore = Trace().size();
    if (c.op == Op::kQuery) {
      // Room for whichever is largest of cb, the expected bytes and 4, plus 4 spare bytes. With cb
      // 3 and 4 expected bytes that makes 8, so a write slightly past cb still lands inside the
      // vector and can be detected.
      Bytes buffer(std::max<size_t>({c.cb, c.expected.size(), 4}) + 4, kFill);
      EXPECT_EQ(GifQueryAttr(h, c.attr, c.cb, buffer.data()), c.rc);
      // A row checks the bytes behind cb by listing them: "2 with 2 bytes" expects G, 0 and then
      // an untouched third byte.
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(c.expected.size())),
                c.expected);
      EXPECT_EQ(buffer.back(), kFill);  // nothing beyond cbBuffer
    } else {
      Bytes value = c.value;
      // Guarantees that four readable bytes lie behind the pointer, and that it is not null, even
      // for a row that gives no value.
      value.resize(std::max<size_t>(value.size(), 4));
      EXPECT_EQ(GifSetAttr(h, c.attr, c.cb, value.data()), c.rc);
    }
    const std::string trace = Trace().substr(traceBefore);
    if (c.trace != nullptr) {
      EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
    } else {
      // This also holds for failing calls: a bad combination, for example, is reported by its
      // return code alone and must not be logged.
      EXPECT_EQ(trace, "");
    }
    if (c.check) c.check(g);
    GifClose(h);
  }
}

// A handler counts as valid by more than being non-null, so the test covers both a null pointer
// and a record with the wrong name. Null buffers are tried on an open handler, so that the handler
// check cannot be what refuses them.
TEST_F(AttrTest, BadHandlerAndNullBuffersAreRefused) {
  uint32_t value = 1;
  EXPECT_EQ(GifQueryAttr(nullptr, RUVATTR_BPP, 4, &value), RUVERR_BAD_HANDLER);
  EXPECT_EQ(GifSetAttr(nullptr, RUVATTR_BPP, 4, &value), RUVERR_BAD_HANDLER);
  ruvtest::MemStream stream({}, true);
  RUVHANDLER *h = nullptr;
  ASSERT_EQ(RuvOpenXio(stream.handle(), &h, RUVOPEN_WRITE), QK_OK);
  EXPECT_EQ(GifQueryAttr(h, RUVATTR_BPP, 4, nullptr), QKERR_ILLEGAL_PARAMETER);
  EXPECT_EQ(GifSetAttr(h, RUVATTR_BPP, 4, nullptr), QKERR_ILLEGAL_PARAMETER);
  // Zero bytes with a real pointer are accepted for the colour map, as the table shows, but a null
  // pointer is refused even when there is nothing to copy.
  EXPECT_EQ(GifSetAttr(h, RUVATTR_COLOR_MAP, 0, nullptr), QKERR_ILLEGAL_PARAMETER);
  // A copy is altered instead of the handler itself, so that h remains valid for GifClose. The
  // copy must not be closed as well, since it shares whatever the original refers to.
  GIFHANDLER copy = *reinterpret_cast<GIFHANDLER *>(h);
  // The 9 bytes are the eight characters and the terminating zero. The other fields remain those
  // of an open handler.
  std::memcpy(copy.hdr.szName, "RUV GIF!", 9);
  EXPECT_EQ(GifQueryAttr(&copy.hdr, RUVATTR_BPP, 4, &value), RUVERR_BAD_HANDLER);
  EXPECT_EQ(GifSetAttr(&copy.hdr, RUVATTR_BPP, 4, &value), RUVERR_BAD_HANDLER);
  GifClose(h);
}

// The table checks the set and the empty query separately; this one sends a pointer through both
// and must get the same one back.
TEST_F(AttrTest, CallbackSetIsTheCallbackQueried) {
  ruvtest::MemStream stream({}, true);
  RUVHANDLER *h = nullptr;
  ASSERT_EQ(RuvOpenXio(stream.handle(), &h, RUVOPEN_WRITE), QK_OK);
  // GifSetAttr takes the address of the value, so the function pointer needs a variable of its
  // own; passing SomeCallback directly would hand over the code address as the buffer.
  const PFNRUVPROGRESS set = SomeCallback;
  ASSERT_EQ(GifSetAttr(h, RUVATTR_PROGRESS_CALLBACK, sizeof set, &set), QK_OK);
  PFNRUVPROGRESS got = nullptr;
  ASSERT_EQ(GifQueryAttr(h, RUVATTR_PROGRESS_CALLBACK, sizeof got, &got), QK_OK);
  EXPECT_EQ(got, &SomeCallback);
  GifClose(h);
}

TEST_F(AttrTest, OsHandleIsTheHandleOfTheOpen) {
  // O_CREAT makes the mode argument necessary; 0600 gives access to the owner only.
  const int fd = open(scratch_.file("handle.gif").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  RUVHANDLER *h = nullptr;
  ASSERT_EQ(GifOpen(fd, &h, RUVOPEN_WRITE, 0), QK_OK);
  // -1 can never equal the descriptor, which was just checked to be 0 or more, so a query that
  // wrote nothing would be noticed.
  int32_t value = -1;
  EXPECT_EQ(GifQueryAttr(h, RUVATTR_OS_HANDLE, 4, &value), QK_OK);
  EXPECT_EQ(value, fd);
  GifClose(h);
  // The test opened the descriptor and closes it itself, after GifClose, so the handler is never
  // left open on a closed descriptor.
  close(fd);
}

// Shows that the side effect of a query reaches the file: the width is never set here, yet the
// write succeeds with a width of 1.
TEST_F(AttrTest, QueryBeforeTheGeometryMakesTheImageOnePixelWide) {
  ruvtest::MemStream stream({}, true);
  RUVHANDLER *h = nullptr;
  ASSERT_EQ(RuvOpenXio(stream.handle(), &h, RUVOPEN_WRITE), QK_OK);
  uint32_t value = 0;
  // The answer is a constant, but the call is needed for its effect on the unset width and height.
  // It has to come before the write.
  ASSERT_EQ(GifQueryAttr(h, RUVATTR_HANDLER_TYPE, 4, &value), QK_OK);
  // The query has just stored the handler type, 200, in this variable, so it must be reset before
  // it serves as depth and height.
  value = 1;
  ASSERT_EQ(GifSetAttr(h, RUVATTR_BPP, 4, &value), QK_OK);
  ASSERT_EQ(GifSetAttr(h, RUVATTR_HEIGHT, 4, &value), QK_OK);
  // One row of one 1-bit pixel, padded to the 4-byte line size.
  const uint8_t image[4] = {};
  ASSERT_EQ(GifWrite(h, image), QK_OK);
  const Bytes &out = stream.bytes();
  // In a GIF the 6 bytes of signature and version come first, then the screen width in two bytes,
  // low byte first. Bytes 1 and 0 therefore mean 1 + 0 * 256 = 1.
  EXPECT_EQ(out[6], 1);  // screen width 1
  EXPECT_EQ(out[7], 0);
  GifClose(h);
}

}  // namespace
