// GifWrite: the stream it produces, row order and unpacking, progress and
// cancel, refusals, and what happens when the stream stops taking bytes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "handler/gifhandler.h"
#include "platform/qkmem.h"
#include "ruvgif.h"
#include "support/memstream.h"
#include "support/refencode.h"
#include "support/testfiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Rounds the row's bits up to whole 32-bit words. Ten 1-bit pixels give (10 + 31) / 32 = 1 word,
// so 4 bytes; 33 of them give 2 words, so 8 bytes. Widening the width first keeps the product out
// of 32-bit overflow.
size_t StrideOf(uint32_t width, uint32_t bpp) { return (size_t{width} * bpp + 31) / 32 * 4; }

// The host's buffer: rows bottom-up, each padded to 4 bytes, b-bit pixels most
// significant bits first. Padding is filled with pad, which must never matter.
Bytes PackImage(const std::vector<Bytes> &rowsTopDown, uint32_t width, uint32_t bpp,
                uint8_t pad = 0) {
  const size_t stride = StrideOf(width, bpp);
  const size_t height = rowsTopDown.size();
  Bytes buffer(stride * height, pad);
  for (size_t r = 0; r < height; ++r) {
    // Row r from the top lands at height - 1 - r, so the first row given ends up last in the
    // buffer.
    uint8_t *row = buffer.data() + (height - 1 - r) * stride;
    const size_t used = (size_t{width} * bpp + 7) / 8;
    // Pixel bits are only ORed in below, so the bytes that hold them must start at zero. The
    // stride bytes behind them keep pad.
    std::memset(row, 0, used);
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t b = 0; b < bpp; ++b) {
        size_t bit = size_t{x} * bpp + b;
        // Pixels may straddle bytes. At 3 bits, pixel 2 covers bits 6 to 8: the value 3 (011) sets
        // the lowest bit of byte 0 and the highest bit of byte 1.
        if ((rowsTopDown[r][x] >> (bpp - 1 - b)) & 1) row[bit / 8] |= 0x80 >> (bit % 8);
      }
    }
    if (used * 8 > size_t{width} * bpp) {  // bits behind the last pixel
      // Ten 1-bit pixels use 2 bytes and leave 16 - 10 = 6 spare bits, so the mask is 0x3F and the
      // two pixels in that byte stay as they are.
      row[used - 1] |= static_cast<uint8_t>(pad & ((1u << (used * 8 - size_t{width} * bpp)) - 1));
    }
  }
  return buffer;
}

// The pixels of the rows in the order the stream carries them.
Bytes StreamPixels(const std::vector<Bytes> &rowsTopDown, bool interlaced) {
  Bytes px;
  // GifRowOrder gives row numbers counted from the top, which index rowsTopDown directly; the
  // bottom-up order exists only in the packed buffer.
  for (uint32_t r : ruvtest::GifRowOrder(static_cast<uint32_t>(rowsTopDown.size()), interlaced)) {
    px.insert(px.end(), rowsTopDown[r].begin(), rowsTopDown[r].end());
  }
  return px;
}

std::vector<Bytes> RandomRows(uint32_t width, uint32_t height, uint32_t bpp, std::mt19937 &rng) {
  std::vector<Bytes> rows(height, Bytes(width));
  for (Bytes &row : rows) {
    // The mask keeps each value within the depth: 0 or 1 at 1 bit, 0 to 255 at 8 bits. PackImage
    // would drop higher bits, and the reference pixels would then differ from the packed ones.
    for (uint8_t &p : row) p = static_cast<uint8_t>(rng() & ((1u << bpp) - 1));
  }
  return rows;
}

// A handler that is closed when it goes out of scope.
struct CloseHandler {
  // The result of the close is dropped here, so a test that cares about it has to use CloseNow.
  // unique_ptr does not call this for a null pointer.
  void operator()(RUVHANDLER *h) const { GifClose(h); }
};
using Handler = std::unique_ptr<RUVHANDLER, CloseHandler>;

// A failed open is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. Callers therefore test the handler themselves. The stream must outlive the handler, which
// holds when it is declared first.
Handler Open(ruvtest::MemStream &stream, uint32_t flags = RUVOPEN_WRITE) {
  RUVHANDLER *h = nullptr;
  EXPECT_EQ(RuvOpenXio(stream.handle(), &h, flags), QK_OK);
  return Handler(h);
}
// The descriptor stays the caller's: the tests close it themselves after the handler.
Handler OpenFile(int fd, uint32_t flags) {
  RUVHANDLER *h = nullptr;
  EXPECT_EQ(GifOpen(fd, &h, flags, 0), QK_OK);
  return Handler(h);
}
// release() gives up ownership before the close, so the deleter does not close the same handler
// again. The Handler is empty afterwards and can be assigned anew.
QKRC CloseNow(Handler &h) { return GifClose(h.release()); }

// The order of the pairs is the order of the calls. A failing ASSERT leaves only this helper; the
// test that called it goes on.
void SetAll(RUVHANDLER *h, std::initializer_list<std::pair<uint32_t, uint32_t>> attrs) {
  for (const auto &[attr, value] : attrs) ASSERT_EQ(GifSetAttr(h, attr, 4, &value), QK_OK);
}

// A write handler on a host-made memory stream, traces in a scratch directory.
class GifWriteTest : public testing::Test {
 protected:
  // The trace path is set before the open so that whatever the handler traces from then on lands
  // in the scratch directory. The old value is kept because the environment belongs to the whole
  // process.
  void SetUp() override {
    const char *old = std::getenv("QKTRACEPATH");
    if (old != nullptr) oldTracePath_ = old;
    setenv("QKTRACEPATH", scratch_.path().c_str(), 1);
    ASSERT_EQ(RuvOpenXio(stream_.handle(), &h_, RUVOPEN_WRITE), QK_OK);
  }
  // A handler the test left open is closed before the environment is restored, so the close still
  // runs with the scratch path. An old value that was empty counts as not set.
  void TearDown() override {
    if (h_ != nullptr) GifClose(h_);
    if (oldTracePath_.empty()) {
      unsetenv("QKTRACEPATH");
    } else {
      setenv("QKTRACEPATH", oldTracePath_.c_str(), 1);
    }
  }
  void Set(uint32_t attr, uint32_t value) { ASSERT_EQ(GifSetAttr(h_, attr, 4, &value), QK_OK); }
  void Geometry(uint32_t width, uint32_t height, uint32_t bpp) {
    Set(RUVATTR_WIDTH, width);
    Set(RUVATTR_HEIGHT, height);
    Set(RUVATTR_BPP, bpp);
  }
  GIFHANDLER *gif() { return reinterpret_cast<GIFHANDLER *>(h_); }
  QKRC Close() {
    // h_ is cleared after the close, otherwise TearDown would close the handler a second time.
    QKRC rc = GifClose(h_);
    h_ = nullptr;
    return rc;
  }
  // The trace file so far (empty before its first line).
  std::string Trace() const {
    // The file is opened anew at each call, so lines added since the last look are seen. If it
    // does not exist, the iterators are at their end at once and the result is an empty string.
    std::ifstream in(scratch_.file("ruvgif.trc"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  ruvtest::ScratchDir scratch_;
  std::string oldTracePath_;
  // Starts empty and writable. TearDown closes h_ before the members are destroyed, so the stream
  // is still there for that close.
  ruvtest::MemStream stream_{{}, true};
  RUVHANDLER *h_ = nullptr;
};

TEST_F(GifWriteTest, OneBlackPixelIsThe35ByteFile) {
  Geometry(1, 1, 1);
  const uint8_t image[4] = {0, 0, 0, 0};
  ASSERT_EQ(GifWrite(h_, image), QK_OK);
  // The parts add up to the name's 35 bytes: 6 of signature, 7 of screen, 6 for two colours, 10 of
  // descriptor, 1 of code size, 4 of data with length and terminator, and 1 of trailer.
  const Bytes expected = {0x47, 0x49, 0x46, 0x38, 0x37, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00,
                          0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  EXPECT_EQ(stream_.bytes(), expected);
  EXPECT_EQ(h_->fImageComplete, 1u);
  EXPECT_EQ(Close(), QK_OK);
}

TEST_F(GifWriteTest, TransparentIndexGivesThe43ByteGif89aFile) {
  Geometry(1, 1, 1);
  // Index 0 is a real transparent index, not a way to say none. It adds an 8-byte extension in
  // front of the descriptor, 35 + 8 = 43, and changes the version digit.
  Set(RUVATTR_GIF_TRANSPARENT, 0);
  const uint8_t image[4] = {0, 0, 0, 0};
  ASSERT_EQ(GifWrite(h_, image), QK_OK);
  const Bytes expected = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04,
                          0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                          0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  EXPECT_EQ(stream_.bytes(), expected);
}

struct VersionCase {
  const char *name;
  std::vector<std::pair<uint32_t, uint32_t>> attrs;
  bool gif89a;
  int32_t transparent;  // written, -1 for no extension
};

TEST_F(GifWriteTest, VersionAndTransparencyFollowTheOrderOfTheSettings) {
  // The settings act in sequence. Version 87 after an index drops the index, while an index after
  // version 87 raises the file to 89a. Taking the index back with ~0u removes the extension but
  // leaves the version at 89a. Index 300 is written as 300 & 0xFF = 44.
  const VersionCase cases[] = {
      {"nothing set", {}, false, -1},
      {"transparent then 87", {{RUVATTR_GIF_TRANSPARENT, 3}, {RUVATTR_GIF_VERSION, 87}}, false, -1},
      {"89 without transparency", {{RUVATTR_GIF_VERSION, 89}}, true, -1},
      {"87 then transparent", {{RUVATTR_GIF_VERSION, 87}, {RUVATTR_GIF_TRANSPARENT, 5}}, true, 5},
      {"transparent then none",
       {{RUVATTR_GIF_TRANSPARENT, 5}, {RUVATTR_GIF_TRANSPARENT, ~0u}},
       true,
       -1},
      {"version 0", {{RUVATTR_GIF_VERSION, 89}, {RUVATTR_GIF_VERSION, 0}}, false, -1},
      {"any other version", {{RUVATTR_GIF_VERSION, 88}}, true, -1},
      {"index 300 keeps its low byte", {{RUVATTR_GIF_TRANSPARENT, 300}}, true, 300 & 0xFF},
  };
  std::mt19937 rng(3);
  for (const VersionCase &c : cases) {
    SCOPED_TRACE(c.name);
    ruvtest::MemStream stream({}, true);
    Handler h = Open(stream, RUVOPEN_WRITE);
    ASSERT_TRUE(h);
    // The pairs are plain arrays so that the address of the second element can serve directly as
    // the 4-byte attribute value.
    const uint32_t geometry[3][2] = {{RUVATTR_WIDTH, 7}, {RUVATTR_HEIGHT, 3}, {RUVATTR_BPP, 8}};
    for (const auto &g : geometry) ASSERT_EQ(GifSetAttr(h.get(), g[0], 4, &g[1]), QK_OK);
    for (const auto &[attr, value] : c.attrs)
      ASSERT_EQ(GifSetAttr(h.get(), attr, 4, &value), QK_OK);
    std::vector<Bytes> rows = RandomRows(7, 3, 8, rng);
    // The packed buffer is a temporary that lives only until this call returns; rows remains for
    // building the reference.
    ASSERT_EQ(GifWrite(h.get(), PackImage(rows, 7, 8).data()), QK_OK);
    ruvtest::RefGif ref;
    ref.width = 7;
    ref.height = 3;
    ref.bpp = 8;
    ref.gif89a = c.gif89a;
    ref.transparent = c.transparent;
    ref.pixels = StreamPixels(rows, false);
    EXPECT_EQ(stream.bytes(), ruvtest::RefGifStream(ref));
    EXPECT_EQ(CloseNow(h), QK_OK);
  }
}

TEST_F(GifWriteTest, HeightZeroWritesOnlyClearAndEndCode) {
  Geometry(5, 0, 1);
  int calls = 0;
  h_->progress.ulUser = 0;
  // The callback is a plain function pointer, so its lambda can capture nothing. It reaches the
  // counter through this static pointer, which is set again on each run of the test.
  static int *s_calls;
  s_calls = &calls;
  h_->progress.pfnProgress = [](RUVPROGRESS *) -> uint32_t {
    ++*s_calls;
    return 0;
  };
  // No row is read from this buffer, but the pointer still has to be valid, because a null image
  // is an error of its own.
  const uint8_t image[4] = {};
  ASSERT_EQ(GifWrite(h_, image), QK_OK);
  const Bytes &out = stream_.bytes();
  ASSERT_GE(out.size(), 5u);
  // Code size 2 means 3-bit codes, with clear = 4 and end = 5. Packed from the low bits up they
  // give 4 + (5 << 3) = 0x2C, a sub-block of one byte, followed by the terminator and the trailer.
  EXPECT_EQ(Bytes(out.end() - 5, out.end()), (Bytes{0x02, 0x01, 0x2C, 0x00, 0x3B}));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(h_->progress.ulDone, 0u);
  EXPECT_EQ(h_->progress.ulTotal, 0u);
}

struct UnpackCase {
  const char *name;
  uint32_t bpp;
  uint32_t width;
  Bytes rowBytes;  // one row as the host holds it (stride bytes)
  Bytes pixels;    // what the row means
};

// The rows carry padding behind their last pixel that must never be read.
TEST_F(GifWriteTest, RowsAreUnpackedMostSignificantBitsFirst) {
  // In the 5-bit case 0x08 0x87 is 00001 00010 00011 and a spare 1, so the pixels are 1, 2, 3. The
  // bits behind the pixels are mostly ones, so a reader that runs too far shows up as wrong data.
  const UnpackCase cases[] = {
      {"4 bits", 4, 4, {0x1F, 0x23, 0xEE, 0xEE}, {1, 15, 2, 3}},
      {"1 bit", 1, 10, {0xA0, 0x7F, 0xFF, 0xFF}, {1, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
      {"8 bits, stride 4 for width 3", 8, 3, {9, 200, 255, 0x77}, {9, 200, 255}},
      {"2 bits", 2, 5, {0x1B, 0xFF, 0xFF, 0xFF}, {0, 1, 2, 3, 3}},
      {"3 bits", 3, 3, {0x29, 0xDF, 0xFF, 0xFF}, {1, 2, 3}},
      {"5 bits", 5, 3, {0x08, 0x87, 0xFF, 0xFF}, {1, 2, 3}},
      {"6 bits", 6, 2, {0xFC, 0x1F, 0xFF, 0xFF}, {63, 1}},
      {"7 bits", 7, 2, {0x02, 0x07, 0xFF, 0xFF}, {1, 1}},
  };
  for (const UnpackCase &c : cases) {
    SCOPED_TRACE(c.name);
    ruvtest::MemStream stream({}, true);
    Handler h = Open(stream, RUVOPEN_WRITE);
    ASSERT_TRUE(h);
    SetAll(h.get(), {{RUVATTR_WIDTH, c.width}, {RUVATTR_HEIGHT, 1}, {RUVATTR_BPP, c.bpp}});
    ASSERT_EQ(GifWrite(h.get(), c.rowBytes.data()), QK_OK);
    ruvtest::RefGif ref;
    ref.width = c.width;
    ref.height = 1;
    ref.bpp = c.bpp;
    ref.pixels = c.pixels;
    EXPECT_EQ(stream.bytes(), ruvtest::RefGifStream(ref));
    CloseNow(h);
  }
}

TEST_F(GifWriteTest, InterlacedRowsGoInFourPasses) {
  // The passes take rows 0, 8, ..., then 4, 12, ..., then 2, 6, ..., then 1, 3, .... A pass whose
  // first row lies beyond the image is skipped: height 3 has no row 4 and gives 0, 2, 1.
  const std::vector<std::vector<uint32_t>> orders = {
      {0}, {0, 1}, {0, 2, 1}, {0, 2, 1, 3}, {0, 4, 2, 1, 3}, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}};
  for (const std::vector<uint32_t> &order : orders) {
    const uint32_t height = static_cast<uint32_t>(order.size());
    SCOPED_TRACE(height);
    ruvtest::MemStream stream({}, true);
    Handler h = Open(stream, RUVOPEN_WRITE);
    ASSERT_TRUE(h);
    SetAll(h.get(), {{RUVATTR_WIDTH, 1},
                     {RUVATTR_HEIGHT, height},
                     {RUVATTR_BPP, 8},
                     {RUVATTR_GIF_INTERLACE, 1}});
    std::vector<Bytes> rows;
    // Each row is one pixel that holds its own row number, so the decoded pixels are themselves
    // the order in which the rows were visited.
    for (uint32_t r = 0; r < height; ++r) rows.push_back({static_cast<uint8_t>(r)});
    ASSERT_EQ(GifWrite(h.get(), PackImage(rows, 1, 8).data()), QK_OK);
    const Bytes &out = stream.bytes();
    // Offset of the code size byte: signature 6, screen 7, 256 colours of 3 bytes and descriptor
    // 10 make 791. The byte before it is the last of the descriptor, and the sub-blocks begin one
    // byte after it.
    const size_t data = 6 + 7 + 768 + 10;
    ASSERT_GT(out.size(), data + 1);
    EXPECT_EQ(out[data - 1], 0x40);  // the descriptor's interlace flag
    Bytes visited = ruvtest::RefDecode(8, Bytes(out.begin() + data + 1, out.end()));
    // Comparing whole lists also catches a row that is left out or sent twice.
    EXPECT_EQ(std::vector<uint32_t>(visited.begin(), visited.end()), order);
    CloseNow(h);
  }
}

// Any geometry, depth, colour map and order: exactly the designed stream.
TEST_F(GifWriteTest, RandomImagesGiveTheDesignedStream) {
  std::mt19937 rng(11);
  for (int i = 0; i < 160; ++i) {
    // Depths 1 to 8 take turns, so the 160 rounds cover each of them 20 times. Height can be 0,
    // width cannot.
    const uint32_t bpp = 1 + i % 8;
    const uint32_t width = 1 + rng() % 90, height = rng() % 40;
    const bool interlaced = rng() % 2 != 0;
    const bool mapped = rng() % 2 != 0;
    SCOPED_TRACE(testing::Message()
                 << bpp << " bpp " << width << "x" << height << (interlaced ? " interlaced" : "")
                 << (mapped ? " mapped" : ""));
    ruvtest::MemStream stream({}, true);
    Handler h = Open(stream, RUVOPEN_WRITE);
    ASSERT_TRUE(h);
    SetAll(h.get(), {{RUVATTR_WIDTH, width},
                     {RUVATTR_HEIGHT, height},
                     {RUVATTR_BPP, bpp},
                     {RUVATTR_GIF_INTERLACE, interlaced}});
    ruvtest::RefGif ref;
    if (mapped) {
      // A full map for the depth, one 24-bit value for each of the 2^bpp entries. Without a map
      // the reference keeps its default colours, and the handler has to write the same ones.
      std::vector<uint32_t> map(1u << bpp);
      for (uint32_t &e : map) e = rng() & 0xFFFFFF;
      ASSERT_EQ(
          GifSetAttr(h.get(), RUVATTR_COLOR_MAP, static_cast<uint32_t>(4 * map.size()), map.data()),
          QK_OK);
      ref.colorMap = map;
    }
    std::vector<Bytes> rows = RandomRows(width, height, bpp, rng);
    // Random padding must leave the stream unchanged: the reference is built from rows alone and
    // knows nothing of pad.
    Bytes image = PackImage(rows, width, bpp, static_cast<uint8_t>(rng()));
    // An empty vector may return a null data(), which would not be a valid image pointer.
    image.resize(image.size() + 1);  // a buffer also for height 0
    ASSERT_EQ(GifWrite(h.get(), image.data()), QK_OK);
    ref.width = width;
    ref.height = height;
    ref.bpp = bpp;
    ref.interlaced = interlaced;
    ref.pixels = StreamPixels(rows, interlaced);
    ASSERT_EQ(stream.bytes(), ruvtest::RefGifStream(ref));
    EXPECT_EQ(CloseNow(h), QK_OK);
  }
}

TEST_F(GifWriteTest, ShortColourMapLeavesTheRestBlack) {
  Geometry(2, 1, 4);
  const uint32_t map[2] = {0x00102030, 0x00405060};
  ASSERT_EQ(GifSetAttr(h_, RUVATTR_COLOR_MAP, sizeof map, map), QK_OK);
  const uint8_t image[4] = {0x01, 0, 0, 0};
  ASSERT_EQ(GifWrite(h_, image), QK_OK);
  const Bytes &out = stream_.bytes();
  // The table follows 6 + 7 = 13 bytes and has 16 entries of 3 bytes at 4 bits, so 48 bytes. The
  // map supplies only the first 6 of them.
  const Bytes table(out.begin() + 13, out.begin() + 13 + 48);
  Bytes expected(48, 0);
  const uint8_t first[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};  // red, green, blue
  std::copy(first, first + 6, expected.begin());
  EXPECT_EQ(table, expected);
}

// The checks run at each call, so a second call after the stop would fail on ulDone. They also
// show that the user value and the total are in place before the first row is reported.
uint32_t StopAfterFirstRow(RUVPROGRESS *p) {
  EXPECT_EQ(p->ulDone, 1u);
  EXPECT_EQ(p->ulTotal, 6u);
  EXPECT_EQ(p->ulUser, 77u);
  return 1;
}

TEST_F(GifWriteTest, CancelAfterTheFirstRowEndsTheDataAndTheCloseSaysSo) {
  Geometry(9, 6, 8);
  Set(RUVATTR_PROGRESS_USER, 77);
  const PFNRUVPROGRESS callback = StopAfterFirstRow;
  // The attribute's value is the function pointer itself, so the size is that of a pointer and not
  // the 4 bytes of the numeric attributes.
  ASSERT_EQ(GifSetAttr(h_, RUVATTR_PROGRESS_CALLBACK, sizeof callback, &callback), QK_OK);
  std::mt19937 rng(1);
  std::vector<Bytes> rows = RandomRows(9, 6, 8, rng);
  EXPECT_EQ(GifWrite(h_, PackImage(rows, 9, 8).data()), RUVERR_CANCELED);
  EXPECT_EQ(h_->progress.ulDone, 1u);
  EXPECT_EQ(h_->progress.ulStop, 1u);
  EXPECT_EQ(h_->fImageComplete, 0u);
  // Everything up to the first row's data, closed by the end code; no
  // terminator, no trailer.
  ruvtest::RefGif ref;
  ref.width = 9;
  ref.height = 6;
  ref.bpp = 8;
  // Only the first row's pixels go in while the height stays 6: the header was written before the
  // cancel and still announces the full image.
  ref.pixels = rows[0];
  Bytes expected = ruvtest::RefGifStream(ref);
  // The two bytes cut off are the empty block that ends the data and the trailer.
  expected.erase(expected.end() - 2, expected.end());
  EXPECT_EQ(stream_.bytes(), expected);
  // Bytes did reach the stream, but the close goes by whether an image was completed.
  EXPECT_EQ(Close(), RUVERR_NOTHING_WRITTEN);
}

TEST_F(GifWriteTest, ProgressCountsEveryRowWithoutACallback) {
  Geometry(3, 17, 4);
  // Three 4-bit pixels take 12 bits, so the stride is 4 and the buffer has 68 zero bytes.
  Bytes image(StrideOf(3, 4) * 17);
  ASSERT_EQ(GifWrite(h_, image.data()), QK_OK);
  EXPECT_EQ(h_->progress.ulDone, 17u);
  EXPECT_EQ(h_->progress.ulTotal, 17u);
  EXPECT_EQ(h_->progress.ulStop, 0u);
}

TEST_F(GifWriteTest, SecondWriteAppendsASecondStream) {
  Geometry(1, 1, 1);
  const uint8_t image[4] = {0x80, 0, 0, 0};
  ASSERT_EQ(GifWrite(h_, image), QK_OK);
  // A copy, because stream_.bytes() grows with the second write. That write must start again from
  // the signature and carry no encoder state over from the first.
  const Bytes first = stream_.bytes();
  ASSERT_EQ(GifWrite(h_, image), QK_OK);
  Bytes twice = first;
  twice.insert(twice.end(), first.begin(), first.end());
  EXPECT_EQ(stream_.bytes(), twice);
}

struct RefusalCase {
  const char *name;
  uint32_t width, height, bpp;
  bool nullImage;
  QKRC rc;
  const char *traceLine;  // nullptr: none expected
};

// A refused write touches neither the stream nor the handler's image fields.
TEST_F(GifWriteTest, RefusalsWriteNothingAndChangeNothing) {
  // The two huge depths appear in the trace as negative numbers. They must still be refused as too
  // large; a signed comparison with 8 would let them through. 65536 is the first size that does
  // not fit the 16-bit fields of a GIF.
  const RefusalCase cases[] = {
      {"no bits per pixel", 4, 4, 0, false, RUVERR_NOT_SPECIFIED, nullptr},
      {"9 bits", 4, 4, 9, false, RUVERR_NO_PALETTE, "code size is > 8 (9)"},
      {"24 bits", 4, 4, 24, false, RUVERR_NO_PALETTE, "code size is > 8 (24)"},
      {"2^31 bits", 4, 4, 0x80000000u, false, RUVERR_NO_PALETTE, "code size is > 8 (-2147483648)"},
      {"all bits", 4, 4, 0xFFFFFFFFu, false, RUVERR_NO_PALETTE, "code size is > 8 (-1)"},
      {"width 65536", 65536, 1, 8, false, RUVERR_BAD_ATTRIBUTE, nullptr},
      {"height 65536", 1, 65536, 8, false, RUVERR_BAD_ATTRIBUTE, nullptr},
      {"no image", 4, 4, 8, true, QKERR_ILLEGAL_PARAMETER, nullptr},
  };
  const Bytes image(64);
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.name);
    ruvtest::MemStream stream({}, true);
    Handler h = Open(stream, RUVOPEN_WRITE);
    ASSERT_TRUE(h);
    SetAll(h.get(), {{RUVATTR_WIDTH, c.width}, {RUVATTR_HEIGHT, c.height}, {RUVATTR_BPP, c.bpp}});
    // A marker value: a refusal has to come before the progress record is reset, so the 5 must
    // survive the call.
    h->progress.ulDone = 5;
    EXPECT_EQ(GifWrite(h.get(), c.nullImage ? nullptr : image.data()), c.rc);
    EXPECT_TRUE(stream.bytes().empty());
    const GIFHANDLER *g = reinterpret_cast<GIFHANDLER *>(h.get());
    EXPECT_EQ(g->ulImageWidth, 0u);
    EXPECT_EQ(g->ulImageHeight, 0u);
    EXPECT_EQ(g->ulImageBpp, 0u);
    EXPECT_EQ(h->progress.ulDone, 5u);
    // The cases share one trace file, so each expected line includes its own number in brackets
    // and cannot be satisfied by an earlier case.
    if (c.traceLine != nullptr) {
      EXPECT_NE(Trace().find(c.traceLine), std::string::npos);
    }
    EXPECT_EQ(CloseNow(h), RUVERR_NOTHING_WRITTEN);
  }
}

TEST_F(GifWriteTest, NoHandlerIsRefused) {
  const uint8_t image[4] = {};
  EXPECT_EQ(GifWrite(nullptr, image), RUVERR_BAD_HANDLER);
  // The name is spoiled in a copy, so h_ stays valid for TearDown to close. The 9 bytes include
  // the terminating zero, and only the last letter differs from what a genuine record could hold.
  GIFHANDLER copy = *gif();
  std::memcpy(copy.hdr.szName, "RUV GIFX", 9);
  EXPECT_EQ(GifWrite(&copy.hdr, image), RUVERR_BAD_HANDLER);
  EXPECT_TRUE(stream_.bytes().empty());
}

TEST(GifWriteModes, OnlyAWriteHandlerWrites) {
  ruvtest::ScratchDir scratch;
  setenv("QKTRACEPATH", scratch.path().c_str(), 1);
  ruvtest::RefGif ref;
  ref.width = 3;
  ref.height = 2;
  ref.bpp = 8;
  ref.pixels = {1, 2, 3, 4, 5, 6};
  const Bytes file = ruvtest::RefGifStream(ref);
  for (uint32_t flags : {RUVOPEN_RESERVED, RUVOPEN_READ, RUVOPEN_READ | RUVOPEN_WRITE,
                         RUVOPEN_READ | RUVOPEN_WRITE | RUVOPEN_RESERVED}) {
    SCOPED_TRACE(flags);
    // The read flag decides alone: combined with the write or the reserved flag, the handler still
    // behaves as a reader and needs a file to open.
    const bool reading = (flags & RUVOPEN_READ) != 0;
    ruvtest::MemStream stream(reading ? file : Bytes{}, !reading);
    Handler h = Open(stream, flags);
    ASSERT_TRUE(h);
    const uint32_t width = 9, bpp = 1;
    // A read handler's geometry is the file's: it refuses a set that changes it.
    const QKRC rcGeometry = reading ? RUVERR_BAD_ATTRIBUTE : QK_OK;
    ASSERT_EQ(GifSetAttr(h.get(), RUVATTR_WIDTH, 4, &width), rcGeometry);
    ASSERT_EQ(GifSetAttr(h.get(), RUVATTR_BPP, 4, &bpp), rcGeometry);
    // Taken after the attribute calls and just before the write, so any difference found below
    // comes from the refused write.
    const GIFHANDLER before = *reinterpret_cast<GIFHANDLER *>(h.get());
    const Bytes image(64);
    EXPECT_EQ(GifWrite(h.get(), image.data()), RUVERR_BAD_MODE);
    const GIFHANDLER *g = reinterpret_cast<GIFHANDLER *>(h.get());
    EXPECT_EQ(g->ulImageWidth, before.ulImageWidth);
    EXPECT_EQ(g->ulImageBpp, before.ulImageBpp);
    EXPECT_EQ(h->progress.ulTotal, before.hdr.progress.ulTotal);
    if (reading) {
      EXPECT_EQ(stream.bytes(), file);
      Bytes buffer(4 * 2, 0xEE);
      EXPECT_EQ(GifRead(h.get(), buffer.data()), QK_OK);
      // The lower row of the file comes first, and each 3-byte row is padded to 4. The 0xEE fill
      // shows that the padding was written as 0. The refused write did not disturb the reader.
      EXPECT_EQ(buffer, (Bytes{4, 5, 6, 0, 1, 2, 3, 0}));
    } else {
      EXPECT_TRUE(stream.bytes().empty());
    }
    EXPECT_EQ(CloseNow(h), QK_OK);
  }
  unsetenv("QKTRACEPATH");
}

TEST_F(GifWriteTest, NoMemoryForTheEncoderEndsTheStreamAtTheCodeSize) {
  for (uint32_t bpp : {1u, 8u}) {
    // The number is how many allocations may still succeed, so 0 fails the first and 1 the second.
    for (int32_t failAfter : {0, 1}) {
      SCOPED_TRACE(testing::Message() << bpp << " bpp, fail after " << failAfter);
      ruvtest::MemStream stream({}, true);
      Handler h = Open(stream, RUVOPEN_WRITE);
      ASSERT_TRUE(h);
      SetAll(h.get(), {{RUVATTR_WIDTH, 5}, {RUVATTR_HEIGHT, 3}, {RUVATTR_BPP, bpp}});
      const Bytes image(64);
      // Counted after the open, so the comparison covers only what the write itself allocates.
      const int64_t before = QkMemOutstanding();
      QkMemFailAfter(failAfter);
      const QKRC rc = GifWrite(h.get(), image.data());
      QkMemFailAfter(-1);
      EXPECT_EQ(QkMemOutstanding(), before);
      // At 1 bit the write makes a second allocation, so there the value 1 still leads to a
      // failure.
      if (bpp == 8 && failAfter == 1) {  // a single allocation: it succeeded
        EXPECT_EQ(rc, QK_OK);
        continue;
      }
      EXPECT_EQ(rc, RUVERR_NO_MEMORY);
      ruvtest::RefGif ref;
      ref.width = 5;
      ref.height = 3;
      ref.bpp = bpp;
      ref.pixels.assign(15, 0);
      const Bytes full = ruvtest::RefGifStream(ref);
      // The code size byte goes out before the encoder is allocated, so it is the last byte
      // present: 13 + 6 + 10 + 1 = 30 bytes at 1 bit, 13 + 768 + 10 + 1 = 792 at 8 bits.
      const size_t header = 13 + 3 * (size_t{1} << bpp) + 10 + 1;
      EXPECT_EQ(stream.bytes(), Bytes(full.begin(), full.begin() + static_cast<long>(header)));
      EXPECT_EQ(h->fImageComplete, 0u);
      EXPECT_EQ(CloseNow(h), RUVERR_NOTHING_WRITTEN);
    }
  }
}

// A stream that stops taking bytes at byte k, in the header, the data or the
// trailer: the write ends there with the stream's code, and nothing follows.
TEST_F(GifWriteTest, FailedWriteAtAnyByteEndsTheWrite) {
  std::mt19937 rng(9);
  struct Shape {
    uint32_t width, height, bpp;
  };
  for (const Shape &shape : {Shape{13, 7, 4}, Shape{400, 200, 8}}) {
    std::vector<Bytes> rows = RandomRows(shape.width, shape.height, shape.bpp, rng);
    const Bytes image = PackImage(rows, shape.width, shape.bpp);
    ruvtest::RefGif ref;
    ref.width = shape.width;
    ref.height = shape.height;
    ref.bpp = shape.bpp;
    ref.pixels = StreamPixels(rows, false);
    const Bytes full = ruvtest::RefGifStream(ref);
    std::vector<size_t> failures;
    // The small file is cut at each of its bytes. For the large one that would take too many
    // writes, so chosen positions stand for the rest.
    if (full.size() < 1000) {
      for (size_t k = 0; k < full.size(); ++k) failures.push_back(k);
    } else {
      // At 8 bits, 791 is the code size byte, 792 the first sub-block's length and 793 its first
      // data byte. The last three positions are the final data byte, the terminator and the
      // trailer.
      failures = {0,
                  5,
                  13,
                  700,
                  790,
                  791,
                  792,
                  793,
                  2000,
                  4888,
                  4889,
                  30000,
                  full.size() - 3,
                  full.size() - 2,
                  full.size() - 1};
    }
    for (size_t k : failures) {
      SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << " fails at " << k);
      ruvtest::MemStream stream({}, true);
      stream.FailWritesAt(k);
      Handler h = Open(stream, RUVOPEN_WRITE);
      ASSERT_TRUE(h);
      SetAll(
          h.get(),
          {{RUVATTR_WIDTH, shape.width}, {RUVATTR_HEIGHT, shape.height}, {RUVATTR_BPP, shape.bpp}});
      const int64_t before = QkMemOutstanding();
      // The stream's own code has to come back unchanged, not a general write error.
      ASSERT_EQ(GifWrite(h.get(), image.data()), QKERR_DISK_FULL);
      EXPECT_EQ(QkMemOutstanding(), before);
      // Exactly the k bytes before the failure are there: no end code, terminator or trailer is
      // attempted afterwards.
      EXPECT_EQ(stream.bytes(), Bytes(full.begin(), full.begin() + static_cast<long>(k)));
      EXPECT_EQ(h->fImageComplete, 0u);
      EXPECT_EQ(CloseNow(h), RUVERR_NOTHING_WRITTEN);
    }
  }
}

uint32_t StopAtOnce(RUVPROGRESS *) { return 1; }

TEST_F(GifWriteTest, FailedWriteWinsOverCancel) {
  Geometry(4, 4, 8);
  const PFNRUVPROGRESS callback = StopAtOnce;
  ASSERT_EQ(GifSetAttr(h_, RUVATTR_PROGRESS_CALLBACK, sizeof callback, &callback), QK_OK);
  // Offset 793 is the first data byte behind the code size and the block length. Sixteen pixels
  // are too few to fill a sub-block, so these bytes go out only after the callback has stopped the
  // write, and the later error replaces the cancel code.
  stream_.FailWritesAt(6 + 7 + 768 + 10 + 1 + 1);  // inside the data the finish writes
  const Bytes image(16);
  EXPECT_EQ(GifWrite(h_, image.data()), QKERR_DISK_FULL);
  EXPECT_EQ(Close(), RUVERR_NOTHING_WRITTEN);
}

TEST_F(GifWriteTest, FullDeviceFailsTheWrite) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  // The device is a Linux feature that accepts an open and fails writes for lack of space. Where
  // it is absent the test is skipped, not failed.
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  Handler h = OpenFile(fd, RUVOPEN_WRITE);
  ASSERT_TRUE(h);
  SetAll(h.get(), {{RUVATTR_WIDTH, 64}, {RUVATTR_HEIGHT, 64}, {RUVATTR_BPP, 8}});
  const Bytes image(64 * 64, 7);
  const QKRC rc = GifWrite(h.get(), image.data());
  // Either code is accepted, as the test does not fix how the handler's own stream reports a full
  // device.
  EXPECT_TRUE(rc == QKERR_FILE_WRITE || rc == QKERR_DISK_FULL) << rc;
  EXPECT_EQ(h->fImageComplete, 0u);
  EXPECT_EQ(CloseNow(h), RUVERR_NOTHING_WRITTEN);
  close(fd);
}

// A write open without a file (handle -1) has no stream: the write fails at
// its first byte instead of reporting an image that went nowhere.
TEST_F(GifWriteTest, NoStreamFailsTheWrite) {
  Handler h = OpenFile(-1, RUVOPEN_WRITE);
  ASSERT_TRUE(h);
  SetAll(h.get(), {{RUVATTR_WIDTH, 2}, {RUVATTR_HEIGHT, 2}, {RUVATTR_BPP, 1}});
  // Two rows of 2 pixels at 1 bit still take 4 bytes each, so 8 bytes in all.
  const uint8_t image[8] = {};
  EXPECT_EQ(GifWrite(h.get(), image), QKERR_ILLEGAL_HANDLE);
  EXPECT_EQ(h->fImageComplete, 0u);
  EXPECT_EQ(CloseNow(h), RUVERR_NOTHING_WRITTEN);
}

// A file written through a file handle reads back with the pixels written.
TEST_F(GifWriteTest, FileWrittenThroughAHandleReadsBack) {
  std::mt19937 rng(4);
  // A read delivers only 1, 4 or 8 bits per pixel, and a depth such as 2 comes back as 4. Just
  // these three depths can therefore be compared buffer to buffer.
  for (uint32_t bpp : {1u, 4u, 8u}) {
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(testing::Message() << bpp << " bpp" << (interlaced ? " interlaced" : ""));
      const std::string path = scratch_.file("out.gif");
      // All rounds use the same path, so the file is truncated on open; otherwise the tail of a
      // longer earlier image could remain.
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      Handler h = OpenFile(fd, RUVOPEN_WRITE);
      ASSERT_TRUE(h);
      const uint32_t width = 37, height = 29;
      SetAll(h.get(), {{RUVATTR_WIDTH, width},
                       {RUVATTR_HEIGHT, height},
                       {RUVATTR_BPP, bpp},
                       {RUVATTR_GIF_INTERLACE, interlaced}});
      // Padding stays at the default 0, which is also what the reader writes there, so the buffers
      // can be compared whole.
      const Bytes image = PackImage(RandomRows(width, height, bpp, rng), width, bpp);
      ASSERT_EQ(GifWrite(h.get(), image.data()), QK_OK);
      EXPECT_EQ(CloseNow(h), QK_OK);
      close(fd);

      const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(in, 0);
      // h is empty after CloseNow, so this assignment closes nothing.
      h = OpenFile(in, RUVOPEN_READ);
      ASSERT_TRUE(h);
      EXPECT_EQ(h->ulWidth, width);
      EXPECT_EQ(h->ulHeight, height);
      EXPECT_EQ(h->ulBpp, bpp);
      // The fill differs from the zero padding, so a byte the read leaves out makes the comparison
      // fail.
      Bytes back(image.size(), 0xEE);
      EXPECT_EQ(GifRead(h.get(), back.data()), QK_OK);
      EXPECT_EQ(back, image);
      EXPECT_EQ(CloseNow(h), QK_OK);
      close(in);
    }
  }
}

}  // namespace
