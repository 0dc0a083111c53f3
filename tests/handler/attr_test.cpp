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

constexpr uint8_t kFill = 0xAB;  // what a query buffer holds before the call
constexpr uint32_t kPtr = sizeof(void *);

Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes Text(const std::string &s, size_t cb) {
  Bytes b(cb, 0);
  std::memcpy(b.data(), s.data(), std::min(s.size(), cb));
  return b;
}
Bytes Untouched(size_t cb) { return Bytes(cb, kFill); }

// A palette that differs from every grey ramp: entry i is 0x00RRGGBB with
// red i, green 255 - i, blue 7.
std::vector<uint32_t> Palette() {
  std::vector<uint32_t> map(256);
  for (uint32_t i = 0; i < 256; ++i) map[i] = i << 16 | (255 - i) << 8 | 7;
  return map;
}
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
  ref.bpp = bpp;
  ref.colorMap = Palette();
  ref.pixels = {0, 1, 1, 0};
  return ruvtest::RefGifStream(ref);
}

enum class Op { kQuery, kSet };

struct AttrCase {
  const char *name;
  uint32_t readBpp;  // 0: a write handler; else a read handler of that file
  std::vector<std::pair<uint32_t, uint32_t>> sets;  // made first, each must succeed
  std::function<void(GIFHANDLER *)> prepare;        // record fields set by hand
  Op op;
  uint32_t attr;
  uint32_t cb;  // cbBuffer or cbValue
  Bytes value;  // set: the bytes at pValue
  QKRC rc;
  Bytes expected;  // query: the first bytes of the buffer afterwards
  const char *trace = nullptr;
  std::function<void(const GIFHANDLER *)> check = nullptr;
};

const char kTypeLine[] =
    "Image type has to be specified to query RUVATTR_SUPPORTED_COMPRESSIONS / "
    "RUVATTR_DEFAULT_COMPRESSION / RUVATTR_COLOR_MAP";
const char kBppLine[] =
    "Bpp have to be specified to query RUVATTR_SUPPORTED_COMPRESSIONS / "
    "RUVATTR_DEFAULT_COMPRESSION / RUVATTR_COLOR_MAP";

uint32_t SomeCallback(RUVPROGRESS *) { return 0; }

Bytes PointerBytes(const void *p) {
  Bytes b(kPtr);
  std::memcpy(b.data(), &p, kPtr);
  return b;
}

std::vector<AttrCase> Cases() {
  using P = std::vector<std::pair<uint32_t, uint32_t>>;
  const auto none = [](GIFHANDLER *) {};
  const auto widthIsOne = [](const GIFHANDLER *g) {
    EXPECT_EQ(g->hdr.ulWidth, 1u);
    EXPECT_EQ(g->hdr.ulHeight, 1u);
  };
  Bytes ramp16;
  for (uint32_t i = 0; i < 16; ++i) {
    const uint8_t v = static_cast<uint8_t>(i * 17);
    ramp16.insert(ramp16.end(), {v, v, v, kFill});
  }
  const Bytes callback = PointerBytes(reinterpret_cast<const void *>(&SomeCallback));
  return {
      // Buffer checks.
      {"35 with 3 bytes",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_BPP,
       3,
       {},
       RUVERR_BUFFER_TOO_SMALL,
       Untouched(4)},
      {"35 with 4 bytes on a new write handler",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_BPP,
       4,
       {},
       QK_OK,
       U32(0),
       nullptr,
       widthIsOne},
      {"text with 0 bytes",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_EXTENSION,
       0,
       {},
       RUVERR_BUFFER_TOO_SMALL,
       Untouched(1)},
      {"93 with 3 bytes",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_OS_HANDLE,
       3,
       {},
       RUVERR_BUFFER_TOO_SMALL,
       Untouched(4)},
      {"92 with a byte less than a pointer",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_PROGRESS_CALLBACK,
       kPtr - 1,
       {},
       RUVERR_BUFFER_TOO_SMALL,
       Untouched(kPtr)},
      {"refused id still zeroes 4 bytes",
       0,
       {},
       none,
       Op::kQuery,
       7777,
       8,
       {},
       RUVERR_BAD_ATTRIBUTE,
       Bytes{0, 0, 0, 0, kFill}},
      // Texts.
      {"2 with 2 bytes",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_EXTENSION,
       2,
       {},
       QK_OK,
       Bytes{'G', 0, kFill}},
      {"2 with 10 bytes",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_EXTENSION,
       10,
       {},
       QK_OK,
       Text("GIF", 10)},
      {"3 with 8 bytes",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_DESCRIPTION,
       8,
       {},
       QK_OK,
       Text("Graphic", 8)},
      {"3 with 64 bytes",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_DESCRIPTION,
       64,
       {},
       QK_OK,
       Text("Graphics Interchange Format", 64)},
      {"26",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_COMPRESSION_NAME,
       32,
       {},
       QK_OK,
       Text("Lempel-Ziv & Welch", 32)},
      {"27", 0, {}, none, Op::kQuery, RUVATTR_COMPRESSION_SHORT_NAME, 8, {}, QK_OK, Text("LZW", 8)},
      {"26 of an unknown compression",
       0,
       {},
       [](GIFHANDLER *g) { g->hdr.ulCompression = 2; },
       Op::kQuery,
       RUVATTR_COMPRESSION_NAME,
       16,
       {},
       RUVERR_BAD_COMPRESSION,
       Text("- unknown -", 16)},
      {"27 of an unknown compression",
       0,
       {},
       [](GIFHANDLER *g) { g->hdr.ulCompression = 2; },
       Op::kQuery,
       RUVATTR_COMPRESSION_SHORT_NAME,
       4,
       {},
       RUVERR_BAD_COMPRESSION,
       Text("", 4)},
      {"26 of JPEG 65536",
       0,
       {},
       [](GIFHANDLER *g) { g->hdr.ulCompression = 65536; },
       Op::kQuery,
       RUVATTR_COMPRESSION_NAME,
       8,
       {},
       QK_OK,
       Text("JPEG", 8)},
      {"24", 0, {}, none, Op::kQuery, 24, 4, {}, RUVERR_BAD_ATTRIBUTE, Bytes{0, kFill}},
      {"25", 0, {}, none, Op::kQuery, 25, 4, {}, RUVERR_BAD_ATTRIBUTE, Bytes{0, kFill}},
      // Constant and header answers.
      {"1", 0, {}, none, Op::kQuery, RUVATTR_HANDLER_TYPE, 4, {}, QK_OK, U32(200)},
      {"4", 0, {}, none, Op::kQuery, 4, 4, {}, QK_OK, U32(3)},
      {"5", 0, {}, none, Op::kQuery, 5, 4, {}, QK_OK, U32(3)},
      {"41", 0, {}, none, Op::kQuery, 41, 4, {}, QK_OK, U32(0)},
      {"20 of the target width",
       0,
       P{{RUVATTR_WIDTH, 10}, {RUVATTR_BPP, 4}},
       [](GIFHANDLER *g) { g->hdr.ulTargetWidth = 9; },
       Op::kQuery,
       RUVATTR_BYTES_PER_LINE,
       4,
       {},
       QK_OK,
       U32(8)},
      {"50 of the width",
       0,
       P{{RUVATTR_WIDTH, 10}, {RUVATTR_BPP, 4}},
       [](GIFHANDLER *g) { g->hdr.ulTargetWidth = 9; },
       Op::kQuery,
       RUVATTR_FILE_BYTES_PER_LINE,
       4,
       {},
       QK_OK,
       U32(8)},
      {"50 with 1 bit",
       0,
       P{{RUVATTR_WIDTH, 33}, {RUVATTR_BPP, 1}},
       none,
       Op::kQuery,
       RUVATTR_FILE_BYTES_PER_LINE,
       4,
       {},
       QK_OK,
       U32(8)},
      {"31 reports the target width",
       0,
       P{{RUVATTR_WIDTH, 10}},
       [](GIFHANDLER *g) { g->hdr.ulTargetWidth = 9; },
       Op::kQuery,
       RUVATTR_WIDTH,
       4,
       {},
       QK_OK,
       U32(9)},
      {"51 reports the width",
       0,
       P{{RUVATTR_WIDTH, 10}},
       [](GIFHANDLER *g) { g->hdr.ulTargetWidth = 9; },
       Op::kQuery,
       RUVATTR_FILE_WIDTH,
       4,
       {},
       QK_OK,
       U32(10)},
      {"32 reports the target height",
       0,
       P{{RUVATTR_HEIGHT, 10}},
       [](GIFHANDLER *g) { g->hdr.ulTargetHeight = 4; },
       Op::kQuery,
       RUVATTR_HEIGHT,
       4,
       {},
       QK_OK,
       U32(4)},
      {"34",
       0,
       {},
       [](GIFHANDLER *g) { g->hdr.ulTargetHeight = 4; },
       Op::kQuery,
       RUVATTR_TARGET_HEIGHT,
       4,
       {},
       QK_OK,
       U32(4)},
      // The resolutions and the depth answer their own fields, by both ids.
      {"38",
       0,
       {},
       [](GIFHANDLER *g) { g->hdr.ulXResolution = 72; },
       Op::kQuery,
       RUVATTR_XRESOLUTION,
       4,
       {},
       QK_OK,
       U32(72)},
      {"54",
       0,
       {},
       [](GIFHANDLER *g) { g->hdr.ulXResolution = 72; },
       Op::kQuery,
       RUVATTR_FILE_XRESOLUTION,
       4,
       {},
       QK_OK,
       U32(72)},
      {"39",
       0,
       {},
       [](GIFHANDLER *g) { g->hdr.ulYResolution = 96; },
       Op::kQuery,
       RUVATTR_YRESOLUTION,
       4,
       {},
       QK_OK,
       U32(96)},
      {"55",
       0,
       {},
       [](GIFHANDLER *g) { g->hdr.ulYResolution = 96; },
       Op::kQuery,
       RUVATTR_FILE_YRESOLUTION,
       4,
       {},
       QK_OK,
       U32(96)},
      {"53 on a read handler", 4, {}, none, Op::kQuery, RUVATTR_FILE_BPP, 4, {}, QK_OK, U32(4)},
      {"52 after a query made the height 1",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_FILE_HEIGHT,
       4,
       {},
       QK_OK,
       U32(1)},
      {"23 of a read handler",
       8,
       {},
       none,
       Op::kQuery,
       RUVATTR_IMAGE_COMPLETE,
       4,
       {},
       QK_OK,
       U32(1)},
      {"30",
       0,
       {},
       [](GIFHANDLER *g) { g->hdr.progress.ulDone = 6; },
       Op::kQuery,
       RUVATTR_ROWS_DONE,
       4,
       {},
       QK_OK,
       U32(6)},
      {"36", 0, {}, none, Op::kQuery, RUVATTR_COMPRESSION, 4, {}, QK_OK, U32(8)},
      {"37", 0, {}, none, Op::kQuery, RUVATTR_PLANES, 4, {}, QK_OK, U32(1)},
      {"40 of 16 is 8",
       0,
       P{{RUVATTR_IMAGE_TYPE, 16}},
       none,
       Op::kQuery,
       RUVATTR_IMAGE_TYPE,
       4,
       {},
       QK_OK,
       U32(8)},
      {"56 of 32 is 8",
       0,
       P{{RUVATTR_IMAGE_TYPE, 32}},
       none,
       Op::kQuery,
       RUVATTR_FILE_IMAGE_TYPE,
       4,
       {},
       QK_OK,
       U32(8)},
      {"40 of 4",
       0,
       P{{RUVATTR_IMAGE_TYPE, 4}},
       none,
       Op::kQuery,
       RUVATTR_IMAGE_TYPE,
       4,
       {},
       QK_OK,
       U32(4)},
      {"90",
       0,
       P{{RUVATTR_PROGRESS_USER, 0xCAFE}},
       none,
       Op::kQuery,
       RUVATTR_PROGRESS_USER,
       4,
       {},
       QK_OK,
       U32(0xCAFE)},
      {"92 is pointer-sized",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_PROGRESS_CALLBACK,
       kPtr + 2,
       {},
       QK_OK,
       Bytes(kPtr, 0)},
      {"93 after RuvOpenXio", 0, {}, none, Op::kQuery, RUVATTR_OS_HANDLE, 4, {}, QK_OK, U32(0)},
      {"1000 has no query",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_GIF_VERSION,
       4,
       {},
       RUVERR_BAD_ATTRIBUTE,
       U32(0)},
      {"91 has no query",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_PROGRESS_STOP,
       4,
       {},
       RUVERR_BAD_ATTRIBUTE,
       U32(0)},
      {"1001 after 5 and -1",
       0,
       P{{RUVATTR_GIF_TRANSPARENT, 5}, {RUVATTR_GIF_TRANSPARENT, ~0u}},
       none,
       Op::kQuery,
       RUVATTR_GIF_TRANSPARENT,
       4,
       {},
       QK_OK,
       U32(~0u),
       nullptr,
       [](const GIFHANDLER *g) {
         EXPECT_EQ(g->lTransparent, -1);
         EXPECT_EQ(g->fGif89a, 1u);
       }},
      {"1002",
       0,
       P{{RUVATTR_GIF_INTERLACE, 1}},
       none,
       Op::kQuery,
       RUVATTR_GIF_INTERLACE,
       4,
       {},
       QK_OK,
       U32(1)},
      // Compressions and the valid combinations.
      {"21 without image type",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_SUPPORTED_COMPRESSIONS,
       4,
       {},
       RUVERR_NOT_SPECIFIED,
       U32(0),
       kTypeLine,
       [](const GIFHANDLER *g) { EXPECT_EQ(g->hdr.ulWidth, 0u); }},
      {"21 without bits per pixel",
       0,
       P{{RUVATTR_IMAGE_TYPE, 4}},
       none,
       Op::kQuery,
       RUVATTR_SUPPORTED_COMPRESSIONS,
       4,
       {},
       RUVERR_NOT_SPECIFIED,
       U32(0),
       kBppLine},
      {"21 of 8 bits palette",
       0,
       P{{RUVATTR_IMAGE_TYPE, 4}, {RUVATTR_BPP, 8}},
       none,
       Op::kQuery,
       RUVATTR_SUPPORTED_COMPRESSIONS,
       4,
       {},
       QK_OK,
       U32(8),
       nullptr,
       widthIsOne},
      {"22 of 1 bit black and white",
       0,
       P{{RUVATTR_IMAGE_TYPE, 1}, {RUVATTR_BPP, 1}},
       none,
       Op::kQuery,
       RUVATTR_DEFAULT_COMPRESSION,
       4,
       {},
       QK_OK,
       U32(8)},
      {"21 of 24 bits palette",
       0,
       P{{RUVATTR_IMAGE_TYPE, 4}, {RUVATTR_BPP, 24}},
       none,
       Op::kQuery,
       RUVATTR_SUPPORTED_COMPRESSIONS,
       4,
       {},
       RUVERR_BAD_COMBINATION,
       U32(0)},
      {"21 of 24 bits colour",
       0,
       P{{RUVATTR_IMAGE_TYPE, 8}, {RUVATTR_BPP, 24}},
       none,
       Op::kQuery,
       RUVATTR_SUPPORTED_COMPRESSIONS,
       4,
       {},
       QK_OK,
       U32(0)},
      {"22 of 4 bits black and white",
       0,
       P{{RUVATTR_IMAGE_TYPE, 1}, {RUVATTR_BPP, 4}},
       none,
       Op::kQuery,
       RUVATTR_DEFAULT_COMPRESSION,
       4,
       {},
       RUVERR_BAD_COMBINATION,
       U32(0)},
      {"22 of 2 bits grey",
       0,
       P{{RUVATTR_IMAGE_TYPE, 2}, {RUVATTR_BPP, 2}},
       none,
       Op::kQuery,
       RUVATTR_DEFAULT_COMPRESSION,
       4,
       {},
       RUVERR_BAD_COMBINATION,
       U32(0)},
      // Colour maps.
      {"42 of a 1-bit read handler is black and white",
       1,
       {},
       none,
       Op::kQuery,
       RUVATTR_COLOR_MAP,
       8,
       {},
       QK_OK,
       Bytes{0, 0, 0, kFill, 255, 255, 255, kFill}},
      {"42 of an 8-bit read handler is its palette",
       8,
       {},
       none,
       Op::kQuery,
       RUVATTR_COLOR_MAP,
       1024,
       {},
       QK_OK,
       PaletteBytes(256)},
      {"42 with 1020 bytes",
       8,
       {},
       none,
       Op::kQuery,
       RUVATTR_COLOR_MAP,
       1020,
       {},
       RUVERR_BUFFER_TOO_SMALL,
       Untouched(1024)},
      {"42 of a grey 4-bit write handler",
       0,
       P{{RUVATTR_IMAGE_TYPE, 2}, {RUVATTR_BPP, 4}},
       none,
       Op::kQuery,
       RUVATTR_COLOR_MAP,
       64,
       {},
       QK_OK,
       ramp16},
      {"42 of a set map",
       0,
       P{{RUVATTR_IMAGE_TYPE, 4}, {RUVATTR_BPP, 4}},
       [](GIFHANDLER *g) { std::memcpy(g->aColorTable, Palette().data(), 64); },
       Op::kQuery,
       RUVATTR_COLOR_MAP,
       64,
       {},
       QK_OK,
       PaletteBytes(16)},
      {"42 of 24-bit colour",
       0,
       P{{RUVATTR_IMAGE_TYPE, 16}, {RUVATTR_BPP, 24}},
       none,
       Op::kQuery,
       RUVATTR_COLOR_MAP,
       1024,
       {},
       RUVERR_NO_PALETTE,
       Untouched(4)},
      {"42 without image type",
       0,
       {},
       none,
       Op::kQuery,
       RUVATTR_COLOR_MAP,
       1024,
       {},
       RUVERR_NOT_SPECIFIED,
       Untouched(4),
       kTypeLine},
      // Sets.
      {"set 31",
       0,
       {},
       none,
       Op::kSet,
       RUVATTR_WIDTH,
       4,
       U32(70000),
       QK_OK,
       {},
       nullptr,
       [](const GIFHANDLER *g) { EXPECT_EQ(g->hdr.ulWidth, 70000u); }},
      {"set 35 stores anything",
       0,
       {},
       none,
       Op::kSet,
       RUVATTR_BPP,
       4,
       U32(77),
       QK_OK,
       {},
       nullptr,
       [](const GIFHANDLER *g) { EXPECT_EQ(g->hdr.ulBpp, 77u); }},
      {"set 36 to 5",
       0,
       {},
       none,
       Op::kSet,
       RUVATTR_COMPRESSION,
       4,
       U32(5),
       RUVERR_BAD_COMPRESSION,
       {},
       nullptr,
       [](const GIFHANDLER *g) { EXPECT_EQ(g->hdr.ulCompression, 8u); }},
      {"set 36 to 8", 0, {}, none, Op::kSet, RUVATTR_COMPRESSION, 4, U32(8), QK_OK, {}},
      {"set 37 to 2", 0, {}, none, Op::kSet, RUVATTR_PLANES, 4, U32(2), RUVERR_BAD_ATTRIBUTE, {}},
      {"set 38 to 300 stores 0",
       0,
       {},
       none,
       Op::kSet,
       RUVATTR_XRESOLUTION,
       4,
       U32(300),
       QK_OK,
       {},
       nullptr,
       [](const GIFHANDLER *g) { EXPECT_EQ(g->hdr.ulXResolution, 0u); }},
      {"set 33", 0, {}, none, Op::kSet, RUVATTR_TARGET_WIDTH, 4, U32(3), RUVERR_BAD_ATTRIBUTE, {}},
      {"set 34", 0, {}, none, Op::kSet, RUVATTR_TARGET_HEIGHT, 4, U32(3), RUVERR_BAD_ATTRIBUTE, {}},
      {"set 41", 0, {}, none, Op::kSet, 41, 4, U32(3), RUVERR_BAD_ATTRIBUTE, {}},
      {"set 91",
       0,
       {},
       none,
       Op::kSet,
       RUVATTR_PROGRESS_STOP,
       4,
       U32(4),
       QK_OK,
       {},
       nullptr,
       [](const GIFHANDLER *g) { EXPECT_EQ(g->hdr.progress.ulStop, 4u); }},
      {"set 92 takes a pointer",
       0,
       {},
       none,
       Op::kSet,
       RUVATTR_PROGRESS_CALLBACK,
       0,
       callback,
       QK_OK,
       {},
       nullptr,
       [](const GIFHANDLER *g) { EXPECT_EQ(g->hdr.progress.pfnProgress, &SomeCallback); }},
      {"set 42 with 1028 bytes",
       0,
       {},
       none,
       Op::kSet,
       RUVATTR_COLOR_MAP,
       1028,
       Bytes(1028, 1),
       RUVERR_BAD_ATTRIBUTE,
       {},
       nullptr,
       [](const GIFHANDLER *g) { EXPECT_EQ(g->fColorMapSet, 0u); }},
      {"set 42 with 6 bytes",
       0,
       {},
       none,
       Op::kSet,
       RUVATTR_COLOR_MAP,
       6,
       Bytes(6, 1),
       RUVERR_BAD_ATTRIBUTE,
       {}},
      {"set 42 with 0 bytes",
       0,
       {},
       [](GIFHANDLER *g) { g->aColorTable[0] = 0x123456; },
       Op::kSet,
       RUVATTR_COLOR_MAP,
       0,
       Bytes(4, 9),
       QK_OK,
       {},
       nullptr,
       [](const GIFHANDLER *g) {
         EXPECT_EQ(g->fColorMapSet, 1u);
         EXPECT_EQ(g->aColorTable[0], 0x123456u);
       }},
      {"set 42 with 8 bytes",
       0,
       {},
       none,
       Op::kSet,
       RUVATTR_COLOR_MAP,
       8,
       PaletteBytes(2),
       QK_OK,
       {},
       nullptr,
       [](const GIFHANDLER *g) {
         EXPECT_EQ(g->aColorTable[1], Palette()[1]);
         EXPECT_EQ(g->aColorTable[2], 0u);
       }},
      {"set 1000 to 89",
       0,
       {},
       none,
       Op::kSet,
       RUVATTR_GIF_VERSION,
       4,
       U32(89),
       QK_OK,
       {},
       nullptr,
       [](const GIFHANDLER *g) { EXPECT_EQ(g->fGif89a, 1u); }},
      {"set 1001 to 0",
       0,
       P{{RUVATTR_GIF_VERSION, 87}},
       none,
       Op::kSet,
       RUVATTR_GIF_TRANSPARENT,
       4,
       U32(0),
       QK_OK,
       {},
       nullptr,
       [](const GIFHANDLER *g) {
         EXPECT_EQ(g->lTransparent, 0);
         EXPECT_EQ(g->fGif89a, 1u);
       }},
      {"set of an unknown id", 0, {}, none, Op::kSet, 4242, 4, U32(1), RUVERR_BAD_ATTRIBUTE, {}},
  };
}

class AttrTest : public testing::Test {
 protected:
  void SetUp() override {
    const char *old = std::getenv("QKTRACEPATH");
    if (old != nullptr) oldTracePath_ = old;
    setenv("QKTRACEPATH", scratch_.path().c_str(), 1);
  }
  void TearDown() override {
    if (oldTracePath_.empty()) {
      unsetenv("QKTRACEPATH");
    } else {
      setenv("QKTRACEPATH", oldTracePath_.c_str(), 1);
    }
  }
  // The trace file so far (empty before its first line).
  std::string Trace() const {
    std::ifstream in(scratch_.file("ruvgif.trc"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  ruvtest::ScratchDir scratch_;
  std::string oldTracePath_;
};

TEST_F(AttrTest, EveryCase) {
  for (const AttrCase &c : Cases()) {
    SCOPED_TRACE(c.name);
    const bool reading = c.readBpp != 0;
    ruvtest::MemStream stream(reading ? ReadFile(c.readBpp) : Bytes{}, !reading);
    RUVHANDLER *h = nullptr;
    ASSERT_EQ(RuvOpenXio(stream.handle(), &h, reading ? RUVOPEN_READ : RUVOPEN_WRITE), QK_OK);
    GIFHANDLER *g = reinterpret_cast<GIFHANDLER *>(h);
    for (const auto &[attr, value] : c.sets) ASSERT_EQ(GifSetAttr(h, attr, 4, &value), QK_OK);
    c.prepare(g);
    const size_t traceBefore = Trace().size();
    if (c.op == Op::kQuery) {
      Bytes buffer(std::max<size_t>({c.cb, c.expected.size(), 4}) + 4, kFill);
      EXPECT_EQ(GifQueryAttr(h, c.attr, c.cb, buffer.data()), c.rc);
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(c.expected.size())),
                c.expected);
      EXPECT_EQ(buffer.back(), kFill);  // nothing beyond cbBuffer
    } else {
      Bytes value = c.value;
      value.resize(std::max<size_t>(value.size(), 4));
      EXPECT_EQ(GifSetAttr(h, c.attr, c.cb, value.data()), c.rc);
    }
    const std::string trace = Trace().substr(traceBefore);
    if (c.trace != nullptr) {
      EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
    } else {
      EXPECT_EQ(trace, "");
    }
    if (c.check) c.check(g);
    GifClose(h);
  }
}

TEST_F(AttrTest, BadHandlerAndNullBuffersAreRefused) {
  uint32_t value = 1;
  EXPECT_EQ(GifQueryAttr(nullptr, RUVATTR_BPP, 4, &value), RUVERR_BAD_HANDLER);
  EXPECT_EQ(GifSetAttr(nullptr, RUVATTR_BPP, 4, &value), RUVERR_BAD_HANDLER);
  ruvtest::MemStream stream({}, true);
  RUVHANDLER *h = nullptr;
  ASSERT_EQ(RuvOpenXio(stream.handle(), &h, RUVOPEN_WRITE), QK_OK);
  EXPECT_EQ(GifQueryAttr(h, RUVATTR_BPP, 4, nullptr), QKERR_ILLEGAL_PARAMETER);
  EXPECT_EQ(GifSetAttr(h, RUVATTR_BPP, 4, nullptr), QKERR_ILLEGAL_PARAMETER);
  EXPECT_EQ(GifSetAttr(h, RUVATTR_COLOR_MAP, 0, nullptr), QKERR_ILLEGAL_PARAMETER);
  GIFHANDLER copy = *reinterpret_cast<GIFHANDLER *>(h);
  std::memcpy(copy.hdr.szName, "RUV GIF!", 9);
  EXPECT_EQ(GifQueryAttr(&copy.hdr, RUVATTR_BPP, 4, &value), RUVERR_BAD_HANDLER);
  EXPECT_EQ(GifSetAttr(&copy.hdr, RUVATTR_BPP, 4, &value), RUVERR_BAD_HANDLER);
  GifClose(h);
}

TEST_F(AttrTest, CallbackSetIsTheCallbackQueried) {
  ruvtest::MemStream stream({}, true);
  RUVHANDLER *h = nullptr;
  ASSERT_EQ(RuvOpenXio(stream.handle(), &h, RUVOPEN_WRITE), QK_OK);
  const PFNRUVPROGRESS set = SomeCallback;
  ASSERT_EQ(GifSetAttr(h, RUVATTR_PROGRESS_CALLBACK, sizeof set, &set), QK_OK);
  PFNRUVPROGRESS got = nullptr;
  ASSERT_EQ(GifQueryAttr(h, RUVATTR_PROGRESS_CALLBACK, sizeof got, &got), QK_OK);
  EXPECT_EQ(got, &SomeCallback);
  GifClose(h);
}

TEST_F(AttrTest, OsHandleIsTheHandleOfTheOpen) {
  const int fd = open(scratch_.file("handle.gif").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  RUVHANDLER *h = nullptr;
  ASSERT_EQ(GifOpen(fd, &h, RUVOPEN_WRITE, 0), QK_OK);
  int32_t value = -1;
  EXPECT_EQ(GifQueryAttr(h, RUVATTR_OS_HANDLE, 4, &value), QK_OK);
  EXPECT_EQ(value, fd);
  GifClose(h);
  close(fd);
}

TEST_F(AttrTest, QueryBeforeTheGeometryMakesTheImageOnePixelWide) {
  ruvtest::MemStream stream({}, true);
  RUVHANDLER *h = nullptr;
  ASSERT_EQ(RuvOpenXio(stream.handle(), &h, RUVOPEN_WRITE), QK_OK);
  uint32_t value = 0;
  ASSERT_EQ(GifQueryAttr(h, RUVATTR_HANDLER_TYPE, 4, &value), QK_OK);
  value = 1;
  ASSERT_EQ(GifSetAttr(h, RUVATTR_BPP, 4, &value), QK_OK);
  ASSERT_EQ(GifSetAttr(h, RUVATTR_HEIGHT, 4, &value), QK_OK);
  const uint8_t image[4] = {};
  ASSERT_EQ(GifWrite(h, image), QK_OK);
  const Bytes &out = stream.bytes();
  EXPECT_EQ(out[6], 1);  // screen width 1
  EXPECT_EQ(out[7], 0);
  GifClose(h);
}

}  // namespace
