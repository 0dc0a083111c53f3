// Frame selection, the canvas and the frame attributes of a read handler, on
// small hand-built animations whose every pixel is known.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "handler/gifhandler.h"
#include "platform/qkmem.h"
#include "ruvgif.h"
#include "support/gifbuilder.h"
#include "support/guardbuffer.h"
#include "support/memstream.h"
#include "support/readimage.h"
#include "trace/trace.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ruvtest::GifBuilder;
using ruvtest::LzwEncode;
using ruvtest::MemStream;
using ruvtest::Rgb;

// Four entries make 0 to 3 the valid indices; the animation below uses 5 to go past them.
const std::vector<Rgb> kColors = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};

// BGRA of a table colour, opaque.
uint32_t Bgra(const Rgb &c) {
  // The value is laid out as 0xAARRGGBB, which a little-endian machine stores as B, G, R, A. Entry
  // 1, {40, 50, 60}, gives 0xFF28323C.
  return 0xFF000000u | static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
}
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kClear = 0;

// Packs the flag byte of a graphic control: disposal from bit 2 up, transparency in bit 0.
// Control(3, true) is 3 << 2 | 1 = 13.
uint8_t Control(int disposal, bool transparent) {
  return static_cast<uint8_t>(disposal << 2 | (transparent ? 1 : 0));
}

// A 4 x 2 screen with a 4-entry global table and four frames:
//   0: the whole screen of index 1, disposal 0, delay 10
//   1: 3 x 2 at (2, 0), half outside the screen, code size 3 so that index 5
//      (past the table) appears, transparent 2, disposal 3, delay 20
//   2: 1 x 1 at (0, 1) of index 3 with a local table of 2 entries, disposal 2
//   3: 1 x 1 at (3, 1) of index 0, interlaced, no graphic control
Bytes Animation() {
  GifBuilder g;
  // In 0x81 the top bit announces a global table and the low bits hold 1, for 2 << 1 = 4 entries.
  // The last argument is the background index.
  g.Signature().Screen(4, 2, 0x81, 3).Table(kColors);
  // The second sub-block is its id 1 followed by the loop count 7, low byte first.
  g.Extension(0xFF, {{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, {1, 7, 0}});
  g.GraphicControl(Control(0, false), 10, 0).Descriptor(0, 0, 4, 2, 0x00);
  g.ImageData(2, LzwEncode({1, 1, 1, 1, 1, 1, 1, 1}, 2));
  g.GraphicControl(Control(3, true), 20, 2).Descriptor(2, 0, 3, 2, 0x00);
  // The rows are 5 2 0 and 0 3 1. Columns 2 and 3 of the screen get 5 2 and 0 3; the third pixel
  // of each row falls on column 4 and is clipped.
  g.ImageData(3, LzwEncode({5, 2, 0, 0, 3, 1}, 3));
  g.GraphicControl(Control(2, false), 30, 0).Descriptor(0, 1, 1, 1, 0x80);
  // The global table does have an entry 3, so a decoder that fell back to it would draw a colour
  // where black is expected.
  g.Table({{1, 2, 3}, {4, 5, 6}}).ImageData(2, LzwEncode({3}, 2));
  g.Descriptor(3, 1, 1, 1, 0x40).ImageData(2, LzwEncode({0}, 2)).Trailer();
  return g.bytes();
}

// Owns one open read handler and the stream under it. The destructor body closes the handler
// before the members go, so the stream is still there during the close. Copying is deleted because
// two owners would close the same handler twice.
class Handler {
 public:
  explicit Handler(const Bytes &bytes) : stream_(bytes) {
    // ASSERT_EQ returns from its function, which a constructor does not allow. After a failed open
    // h_ may still be null, hence the test in the destructor.
    EXPECT_EQ(RuvOpenXio(stream_.handle(), &h_, RUVOPEN_READ), QK_OK);
  }
  ~Handler() {
    if (h_ != nullptr) {
      EXPECT_EQ(GifClose(h_), QK_OK);
    }
  }
  Handler(const Handler &) = delete;
  Handler &operator=(const Handler &) = delete;
  RUVHANDLER *get() const { return h_; }
  MemStream &stream() { return stream_; }

  uint32_t Query(uint32_t attr, QKRC *pRc = nullptr) const {
    // The odd start value makes a query that stores nothing stand out from a real answer. The
    // return code is dropped unless the caller passes pRc.
    uint32_t v = 0xDEADBEEF;
    QKRC rc = GifQueryAttr(h_, attr, 4, &v);
    if (pRc != nullptr) *pRc = rc;
    return v;
  }
  QKRC Set(uint32_t attr, uint32_t value) const { return GifSetAttr(h_, attr, 4, &value); }

  // A read into a buffer of exactly stride x height bytes between guard pages.
  QKRC Read(Bytes *pOut) const {
    // Stride and height are asked for at each read because both change with the selected frame and
    // with canvas mode.
    const size_t cb = size_t{Query(RUVATTR_BYTES_PER_LINE)} * h_->ulHeight;
    // The fill lets a test see which bytes a refused read left alone; the buffer is handed back
    // whatever the result.
    ruvtest::GuardedBuffer buffer(cb, 0xA5);
    QKRC rc = GifRead(h_, buffer.data());
    *pOut = buffer.bytes();
    return rc;
  }
  // The canvas as pixels, top row first.
  std::vector<uint32_t> Canvas() const {
    // Needs canvas mode: the copy below takes 4 bytes a pixel, and a raw read of fewer bits
    // returns a shorter buffer.
    Bytes b;
    EXPECT_EQ(Read(&b), QK_OK);
    const uint32_t w = h_->ulWidth, hgt = h_->ulHeight;
    std::vector<uint32_t> px(size_t{w} * hgt);
    for (uint32_t y = 0; y < hgt; ++y) {
      // Rows come bottom first, so row y is taken from hgt - 1 - y. On the 4 x 2 screen the top
      // row starts at byte 16. Rows of 32-bit pixels have no padding, so w * 4 is the stride.
      std::memcpy(px.data() + size_t{y} * w, b.data() + size_t{hgt - 1 - y} * w * 4, size_t{w} * 4);
    }
    return px;
  }

 private:
  MemStream stream_;
  RUVHANDLER *h_ = nullptr;
};

TEST(FrameCanvas, DisposalsClippingTransparencyAndIndicesPastTheTable) {
  const uint32_t c0 = Bgra(kColors[0]), c1 = Bgra(kColors[1]), c3 = Bgra(kColors[3]);
  const std::vector<std::vector<uint32_t>> want = {
      {c1, c1, c1, c1, c1, c1, c1, c1},
      // past the table: black; transparent: frame 0 shows; column 4 clipped
      {c1, c1, kBlack, c1, c1, c1, c0, c3},
      // frame 1 restored away; the local table's entry 3 is past its 2 entries
      {c1, c1, c1, c1, kBlack, c1, c1, c1},
      // frame 2 cleared to transparent
      {c1, c1, c1, c1, kClear, c1, c1, c0},
  };
  ruvtest::TraceScratch trace;
  Handler h(Animation());
  ASSERT_EQ(h.Set(RUVATTR_GIF_CANVAS, 1), QK_OK);
  EXPECT_EQ(h.get()->ulWidth, 4u);
  EXPECT_EQ(h.get()->ulHeight, 2u);
  EXPECT_EQ(h.get()->ulBpp, 32u);
  EXPECT_EQ(h.Query(RUVATTR_IMAGE_TYPE), RUVTYPE_RGB);
  EXPECT_EQ(h.Query(RUVATTR_BYTES_PER_LINE), 16u);
  // In order, again the same, backwards, and a jump forwards.
  for (uint32_t k : {0u, 1u, 2u, 3u, 3u, 1u, 0u, 2u, 3u}) {
    SCOPED_TRACE(k);
    ASSERT_EQ(h.Set(RUVATTR_GIF_FRAME, k), QK_OK);
    EXPECT_EQ(h.Canvas(), want[k]);
    EXPECT_EQ(h.Query(RUVATTR_GIF_TRUNCATED), 0u);
  }
}

TEST(FrameCanvas, ReadingOnCostsOneFrameAndAJumpBackReplays) {
  ruvtest::TraceScratch trace;
  Handler h(Animation());
  ASSERT_EQ(h.Set(RUVATTR_GIF_CANVAS, 1), QK_OK);
  // Selects a frame, reads the canvas and returns the rows the progress record counted, which
  // shows how much was drawn for that read.
  const auto rowsOf = [&h](uint32_t k) {
    EXPECT_EQ(h.Set(RUVATTR_GIF_FRAME, k), QK_OK);
    h.Canvas();
    return h.get()->progress.ulDone;
  };
  EXPECT_EQ(rowsOf(0), 2u);
  EXPECT_EQ(rowsOf(1), 2u);
  // Only frame 2's single row is drawn. Undoing frame 1, whose disposal is 3, adds no rows to the
  // count.
  EXPECT_EQ(rowsOf(2), 1u);
  EXPECT_EQ(rowsOf(2), 0u);  // the canvas is kept
  // Frame 1 cannot be recovered from the canvas of frame 2, so the replay draws 2 rows of frame 0
  // and 2 of frame 1.
  EXPECT_EQ(rowsOf(1), 4u);  // frames 0 and 1 again
}

// The expected answers for one frame. transparent is signed because -1 stands for a frame without
// a transparent index.
struct FrameWant {
  uint32_t width, height, bpp, left, top, delay, disposal, interlace;
  int32_t transparent;
};

TEST(FrameAttributes, EachFrameAnswersItsOwnAndTheScreenStays) {
  // A table of 4 entries is reported as 4 bits and frame 2's table of 2 entries as 1 bit, whatever
  // the code size of the data. Frame 3 has no graphic control and must not inherit frame 2's delay
  // of 30 or its disposal.
  const FrameWant want[] = {{4, 2, 4, 0, 0, 10, 0, 0, -1},
                            {3, 2, 4, 2, 0, 20, 3, 0, 2},
                            {1, 1, 1, 0, 1, 30, 2, 0, -1},
                            {1, 1, 4, 3, 1, 0, 0, 1, -1}};
  ruvtest::TraceScratch trace;
  Handler h(Animation());
  EXPECT_EQ(h.Query(RUVATTR_GIF_FRAME), 0u);
  EXPECT_EQ(h.Query(RUVATTR_GIF_FRAME_COUNT), 4u);
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(h.Set(RUVATTR_GIF_FRAME, k), QK_OK);
    const FrameWant &w = want[k];
    EXPECT_EQ(h.get()->ulWidth, w.width);
    EXPECT_EQ(h.get()->ulHeight, w.height);
    EXPECT_EQ(h.get()->ulBpp, w.bpp);
    EXPECT_EQ(h.Query(RUVATTR_GIF_FRAME), k);
    EXPECT_EQ(h.Query(RUVATTR_GIF_FRAME_LEFT), w.left);
    EXPECT_EQ(h.Query(RUVATTR_GIF_FRAME_TOP), w.top);
    EXPECT_EQ(h.Query(RUVATTR_GIF_DELAY), w.delay);
    EXPECT_EQ(h.Query(RUVATTR_GIF_DISPOSAL), w.disposal);
    EXPECT_EQ(h.Query(RUVATTR_GIF_INTERLACE), w.interlace);
    EXPECT_EQ(static_cast<int32_t>(h.Query(RUVATTR_GIF_TRANSPARENT)), w.transparent);
    EXPECT_EQ(h.Query(RUVATTR_GIF_SCREEN_WIDTH), 4u);
    EXPECT_EQ(h.Query(RUVATTR_GIF_SCREEN_HEIGHT), 2u);
    EXPECT_EQ(h.Query(RUVATTR_GIF_BACKGROUND), 3u);
    EXPECT_EQ(h.Query(RUVATTR_GIF_LOOP_COUNT), 7u);
    EXPECT_EQ(h.Query(RUVATTR_GIF_MAX_PIXELS), 1u << 28);
    Bytes raw;
    // Reading each frame makes the next selection start from a stream position left by a decode,
    // not only by a scan of the file.
    EXPECT_EQ(h.Read(&raw), QK_OK);
  }
  // Frame 2's local table, then frame 3 back on the global one.
  uint32_t map[16] = {};
  ASSERT_EQ(h.Set(RUVATTR_GIF_FRAME, 2), QK_OK);
  ASSERT_EQ(h.Set(RUVATTR_IMAGE_TYPE, RUVTYPE_PALETTE), QK_OK);
  ASSERT_EQ(GifQueryAttr(h.get(), RUVATTR_COLOR_MAP, sizeof map, map), QK_OK);
  // Map entries are 0xRRGGBB without alpha: {4, 5, 6} gives 0x040506, and the global {40, 50, 60}
  // below gives 0x28323C.
  EXPECT_EQ(map[1], 0x040506u);
  ASSERT_EQ(h.Set(RUVATTR_GIF_FRAME, 3), QK_OK);
  ASSERT_EQ(GifQueryAttr(h.get(), RUVATTR_COLOR_MAP, sizeof map, map), QK_OK);
  EXPECT_EQ(map[1], 0x28323Cu);
}

TEST(FrameAttributes, RefusedRequestsChangeNothing) {
  ruvtest::TraceScratch trace;
  Handler h(Animation());
  // Starting from frame 1 rather than 0 makes a refused call that resets the selection visible in
  // the checks at the end.
  ASSERT_EQ(h.Set(RUVATTR_GIF_FRAME, 1), QK_OK);
  // The file has frames 0 to 3, so 4 is the first index past the end. UINT32_MAX would wrap to 0
  // if one were added to it before the comparison.
  EXPECT_EQ(h.Set(RUVATTR_GIF_FRAME, 4), RUVERR_NO_IMAGE);
  EXPECT_EQ(h.Set(RUVATTR_GIF_FRAME, UINT32_MAX), RUVERR_NO_IMAGE);
  EXPECT_EQ(h.Set(RUVATTR_GIF_CANVAS, 2), RUVERR_BAD_ATTRIBUTE);
  EXPECT_EQ(h.Set(RUVATTR_GIF_CANVAS_KEPT, 2), RUVERR_BAD_ATTRIBUTE);
  for (uint32_t id : {RUVATTR_GIF_FRAME_COUNT, RUVATTR_GIF_FRAME_LEFT, RUVATTR_GIF_DELAY,
                      RUVATTR_GIF_LOOP_COUNT, RUVATTR_GIF_TRUNCATED, RUVATTR_GIF_ANIMATION}) {
    EXPECT_EQ(h.Set(id, 0), RUVERR_BAD_ATTRIBUTE) << id;
  }
  EXPECT_EQ(h.Query(RUVATTR_GIF_FRAME), 1u);
  EXPECT_EQ(h.Query(RUVATTR_GIF_CANVAS), 0u);
  EXPECT_EQ(h.Query(RUVATTR_GIF_CANVAS_KEPT), 0u);
  EXPECT_EQ(h.get()->ulWidth, 3u);
  EXPECT_EQ(h.Query(RUVATTR_GIF_FRAME_LEFT), 2u);

  // A write handler knows none of the read-side ones (its own frame and
  // animation ids are the write tests').
  MemStream out({}, true);
  RUVHANDLER *w = nullptr;
  ASSERT_EQ(RuvOpenXio(out.handle(), &w, RUVOPEN_WRITE), QK_OK);
  for (uint32_t id : {RUVATTR_GIF_FRAME, RUVATTR_GIF_BACKGROUND, RUVATTR_GIF_CANVAS,
                      RUVATTR_GIF_TRUNCATED, RUVATTR_GIF_MAX_PIXELS, RUVATTR_GIF_CANVAS_KEPT}) {
    uint32_t v = 0;
    EXPECT_EQ(GifQueryAttr(w, id, 4, &v), RUVERR_BAD_ATTRIBUTE) << id;
    EXPECT_EQ(GifSetAttr(w, id, 4, &v), RUVERR_BAD_ATTRIBUTE) << id;
  }
  // The result is not checked: nothing was written, so this close answers RUVERR_NOTHING_WRITTEN.
  GifClose(w);
}

// One image of each depth: a read handler's header, stride and read agree
// whatever a host sets, and no read writes past stride x height.
TEST(FrameGeometry, SetsThatWouldChangeWhatTheReadWritesAreRefused) {
  ruvtest::TraceScratch trace;
  for (int depth : {1, 4, 8}) {
    SCOPED_TRACE(depth);
    ruvtest::TestImage image;
    image.width = 13;
    image.height = 5;
    image.depth = depth;
    image.pixels = ruvtest::MakePixels(13, 5, depth, ruvtest::Pattern::kNoise);
    Handler h(ruvtest::MakeGif(image));
    // Kept from before any canvas switch, as the depth the handler must report whenever canvas
    // mode is off.
    const uint32_t bpp = h.get()->ulBpp;
    for (bool canvas : {false, true}) {
      ASSERT_EQ(h.Set(RUVATTR_GIF_CANVAS, canvas ? 1 : 0), QK_OK);
      const uint32_t now = h.get()->ulBpp;
      EXPECT_EQ(now, canvas ? 32u : bpp);
      for (uint32_t other : {1u, 4u, 8u, 24u, 32u}) {
        if (other != now) {
          EXPECT_EQ(h.Set(RUVATTR_BPP, other), RUVERR_BAD_ATTRIBUTE) << other;
        }
      }
      // Setting the value already in force is accepted, so a host may write back what it queried.
      EXPECT_EQ(h.Set(RUVATTR_BPP, now), QK_OK);
      EXPECT_EQ(h.Set(RUVATTR_WIDTH, 14), RUVERR_BAD_ATTRIBUTE);
      EXPECT_EQ(h.Set(RUVATTR_HEIGHT, 1), RUVERR_BAD_ATTRIBUTE);
      EXPECT_EQ(h.Set(RUVATTR_WIDTH, 13), QK_OK);
      // Canvas pixels are colours, so only RGB fits them; raw pixels are indices, so RGB is
      // refused there. RUVTYPE_BW also needs a depth of 1 bit.
      EXPECT_EQ(h.Set(RUVATTR_IMAGE_TYPE, RUVTYPE_RGB), canvas ? QK_OK : RUVERR_BAD_ATTRIBUTE);
      EXPECT_EQ(h.Set(RUVATTR_IMAGE_TYPE, RUVTYPE_GREY), canvas ? RUVERR_BAD_ATTRIBUTE : QK_OK);
      EXPECT_EQ(h.Set(RUVATTR_IMAGE_TYPE, RUVTYPE_BW), now == 1 ? QK_OK : RUVERR_BAD_ATTRIBUTE);
      EXPECT_EQ(h.get()->ulBpp, now);
      // Rows are padded to 32 bits. For 13 pixels this gives 4 bytes at 1 bit, 8 at 4 bits, 16 at
      // 8 bits and 52 at 32 bits.
      EXPECT_EQ(h.Query(RUVATTR_BYTES_PER_LINE), (13 * now + 31) / 32 * 4);
      EXPECT_EQ(h.Query(RUVATTR_FILE_BYTES_PER_LINE), (13 * now + 31) / 32 * 4);
      Bytes out;
      EXPECT_EQ(h.Read(&out), QK_OK);
    }
  }
}

TEST(FrameCanvas, AScreenPastTheLimitIsRefusedBeforeTheBufferIsTouched) {
  ruvtest::TraceScratch trace;
  Handler h(Animation());
  ASSERT_EQ(h.Set(RUVATTR_GIF_CANVAS, 1), QK_OK);
  // The screen has 4 * 2 = 8 pixels, so 7 is one too few, and the limit of 8 set below shows that
  // the bound is inclusive.
  ASSERT_EQ(h.Set(RUVATTR_GIF_MAX_PIXELS, 7), QK_OK);
  const int64_t before = QkMemOutstanding();
  Bytes out;
  EXPECT_EQ(h.Read(&out), RUVERR_NO_MEMORY);
  // Every byte still has the fill that Handler::Read put there.
  EXPECT_EQ(out, Bytes(out.size(), 0xA5));
  EXPECT_EQ(QkMemOutstanding(), before);
  ASSERT_EQ(h.Set(RUVATTR_GIF_MAX_PIXELS, 8), QK_OK);
  EXPECT_EQ(h.Read(&out), QK_OK);
}

// The codes are written out one by one because a regular encoder would not produce the broken
// sequences.
struct TruncationCase {
  const char *name;
  int codeSize;
  std::vector<uint32_t> codes;  // of a 2 x 2 image
  bool truncated;
};

TEST(FrameTruncation, DataThatEndOrGoPastTheTableBeforeTheLastPixel) {
  // With code size 2 the clear code is 4, the end code is 5 and the first new entry is 6. In the
  // first case 1 and 2 give two pixels and define 6 as the pair 1 2, so 6 completes the four. Only
  // a missing pixel counts as truncated, not a missing end code.
  const TruncationCase cases[] = {
      {"whole", 2, {4, 1, 2, 6, 5}, false},
      {"whole without end code", 2, {4, 1, 2, 6}, false},
      {"end code early", 2, {4, 1, 5}, true},
      {"data end early", 2, {4, 1}, true},
      {"code past the table", 2, {4, 1, 7, 5}, true},
      {"code past the clear after a clear", 2, {4, 7, 1, 2, 3, 5}, true},
      {"code past the table after the last pixel", 2, {4, 1, 2, 6, 7}, false},
  };
  ruvtest::TraceScratch trace;
  // Each file is read raw and then as a canvas on the same handler. Truncation is reported by the
  // attribute alone; the read itself answers QK_OK.
  for (const TruncationCase &c : cases) {
    SCOPED_TRACE(c.name);
    ruvtest::CodeStream codes(c.codeSize);
    for (uint32_t code : c.codes) codes.Code(code);
    GifBuilder g;
    g.Signature().Screen(2, 2, 0x80).Table(ruvtest::TestColors(2)).Descriptor(0, 0, 2, 2, 0);
    g.ImageData(static_cast<uint8_t>(c.codeSize), codes.Bytes()).Trailer();
    Handler h(g.bytes());
    for (uint32_t canvas : {0u, 1u}) {
      ASSERT_EQ(h.Set(RUVATTR_GIF_CANVAS, canvas), QK_OK);
      Bytes out;
      EXPECT_EQ(h.Read(&out), QK_OK);
      EXPECT_EQ(h.Query(RUVATTR_GIF_TRUNCATED), c.truncated ? 1u : 0u) << canvas;
    }
  }
}

TEST(FrameTruncation, AFrameWithoutItsDataCountsAndDrawsNothing) {
  ruvtest::TraceScratch trace;
  GifBuilder g;
  g.Signature().Screen(2, 1, 0x80).Table(ruvtest::TestColors(2));
  g.Descriptor(0, 0, 2, 1, 0).ImageData(2, LzwEncode({1, 1}, 2));
  g.Descriptor(1, 0, 1, 1, 0);  // the file ends behind the descriptor
  Handler h(g.bytes());
  EXPECT_EQ(h.Query(RUVATTR_GIF_FRAME_COUNT), 2u);
  ASSERT_EQ(h.Set(RUVATTR_GIF_FRAME, 1), QK_OK);
  Bytes raw;
  // Without any image data the raw read has nothing to return and fails, while the canvas read
  // below succeeds with what frame 0 drew.
  EXPECT_EQ(h.Read(&raw), RUVERR_READ);
  ASSERT_EQ(h.Set(RUVATTR_GIF_CANVAS, 1), QK_OK);
  const std::vector<uint32_t> canvas = h.Canvas();
  EXPECT_EQ(h.Query(RUVATTR_GIF_TRUNCATED), 1u);
  // Frame 1 would have covered the second pixel. Both pixels still have frame 0's opaque colour.
  EXPECT_EQ(canvas[0], canvas[1]);
  EXPECT_EQ(canvas[0] >> 24, 0xFFu);
}

// A frame whose local table the file cuts is still placed by its descriptor,
// and a huge frame off the screen whose data end costs nothing to draw.
TEST(FrameTruncation, ACutTableAndAFrameOffTheScreenReadAgainAfterACount) {
  ruvtest::TraceScratch trace;
  GifBuilder g;
  g.Signature().Screen(2, 2, 0x81).Table(kColors);
  // The flags 0xB5 announce a local table of 2 << 5 = 64 entries, 192 bytes, of which 6 are there.
  // The top edge at 46336 lies far below the 2-row screen, so the canvas stays clear.
  g.Descriptor(1, 46336, 46517, 46517, 0xB5).Bytes({1, 2, 3, 4, 5, 6});
  Handler h(g.bytes());
  EXPECT_EQ(h.Query(RUVATTR_GIF_FRAME_COUNT), 1u);
  EXPECT_EQ(h.Set(RUVATTR_GIF_FRAME, 0), QK_OK);
  EXPECT_EQ(h.get()->ulWidth, 46517u);
  ASSERT_EQ(h.Set(RUVATTR_GIF_CANVAS, 1), QK_OK);
  EXPECT_EQ(h.Canvas(), std::vector<uint32_t>(4, kClear));
  EXPECT_EQ(h.Query(RUVATTR_GIF_TRUNCATED), 1u);

  GifBuilder huge;
  huge.Signature().Screen(2, 2, 0x81).Table(kColors);
  // 46517 * 46517 is 2163831289 pixels, past both 2^31 and the default limit of 1 << 28. The
  // canvas read still succeeds, as its limit is applied to the screen of 4 pixels. The only two
  // decoded pixels land on screen row 1.
  huge.Descriptor(0, 1, 46517, 46517, 0).ImageData(2, LzwEncode({3, 3}, 2)).Trailer();
  Handler h2(huge.bytes());
  ASSERT_EQ(h2.Set(RUVATTR_GIF_CANVAS, 1), QK_OK);
  const uint32_t c3 = Bgra(kColors[3]);
  EXPECT_EQ(h2.Canvas(), (std::vector<uint32_t>{kClear, kClear, c3, c3}));
  EXPECT_EQ(h2.Query(RUVATTR_GIF_TRUNCATED), 1u);
}

// On a stream that cannot seek, a frame whose code size is refused is passed
// over in order like any other.
TEST(FramePipe, AFrameWithARefusedCodeSizeIsPassedOver) {
  ruvtest::TraceScratch trace;
  GifBuilder g;
  g.Signature().Screen(2, 1, 0x81).Table(kColors);
  g.Descriptor(0, 0, 2, 1, 0).ImageData(2, LzwEncode({1, 1}, 2));
  // The codes are valid for size 2, but the size byte says 12. Index 2 appears in no other frame,
  // so its colour would reveal a frame drawn by mistake.
  g.Descriptor(0, 0, 2, 1, 0).ImageData(12, LzwEncode({2, 2}, 2));
  g.Descriptor(1, 0, 1, 1, 0).ImageData(2, LzwEncode({3}, 2)).Trailer();
  for (uint32_t canvas : {0u, 1u}) {
    SCOPED_TRACE(canvas);
    // Each mode needs a handler of its own, because a stream that cannot seek offers no way back
    // to frame 0.
    Handler h(g.bytes());
    XIOLAYER &layer = h.stream().handle()->aLayer[0];
    // Seeking is taken away after the open, so from here on the frames can only be reached by
    // reading forwards.
    layer.pfnSeek = nullptr;
    ASSERT_EQ(h.Set(RUVATTR_GIF_CANVAS, canvas), QK_OK);
    Bytes out;
    EXPECT_EQ(h.Read(&out), QK_OK);
    ASSERT_EQ(h.Set(RUVATTR_GIF_FRAME, 1), QK_OK);
    EXPECT_EQ(h.Read(&out), canvas ? QK_OK : RUVERR_BAD_CODE_SIZE);
    ASSERT_EQ(h.Set(RUVATTR_GIF_FRAME, 2), QK_OK);
    EXPECT_EQ(h.Read(&out), QK_OK);
    if (canvas) {
      // This reads frame 2 a second time without a seek, so the pixels have to come from the kept
      // canvas.
      EXPECT_EQ(h.Canvas(), (std::vector<uint32_t>{Bgra(kColors[1]), Bgra(kColors[3])}));
    }
    EXPECT_EQ(h.Set(RUVATTR_GIF_FRAME, 3), RUVERR_NO_IMAGE);
  }
}

// A progress callback that turns on its own handler.
struct Nested {
  // The results start as QK_OK, so a callback that never ran fails the checks for RUVERR_BAD_MODE.
  QKRC read = QK_OK, select = QK_OK, canvas = QK_OK, kept = QK_OK, count = QK_OK, close = QK_OK;
  int calls = 0;
};
Nested g_nested;

uint32_t CallBack(RUVPROGRESS *pProgress) {
  RUVHANDLER *h = pProgress->pHandler;
  // Only the first call makes the nested requests; later ones just let the read go on. The buffer
  // would hold even a whole canvas of 4 * 2 * 4 = 32 bytes.
  if (g_nested.calls++ == 0) {
    uint8_t buffer[64];
    // The value 1 differs from the frame, kept and raw-mode settings in force, so a request that
    // slipped through would show in the queries after the read.
    uint32_t v = 1;
    g_nested.read = GifRead(h, buffer);
    g_nested.select = GifSetAttr(h, RUVATTR_GIF_FRAME, 4, &v);
    g_nested.canvas = GifSetAttr(h, RUVATTR_GIF_CANVAS, 4, &v);
    g_nested.kept = GifSetAttr(h, RUVATTR_GIF_CANVAS_KEPT, 4, &v);
    g_nested.count = GifQueryAttr(h, RUVATTR_GIF_FRAME_COUNT, 4, &v);
    g_nested.close = GifClose(h);
  }
  return 0;
}

TEST(NestedCalls, ACallbackCannotReadSelectCountOrCloseItsOwnHandler) {
  ruvtest::TraceScratch trace;
  for (uint32_t canvas : {0u, 1u}) {
    SCOPED_TRACE(canvas);
    Bytes want;
    {
      // The expected bytes come from a second handler without a callback, so any trace the nested
      // calls leave in the pixels shows as a difference.
      Handler ref(Animation());
      ASSERT_EQ(ref.Set(RUVATTR_GIF_CANVAS, canvas), QK_OK);
      ASSERT_EQ(ref.Read(&want), QK_OK);
    }
    Handler h(Animation());
    ASSERT_EQ(h.Set(RUVATTR_GIF_CANVAS, canvas), QK_OK);
    g_nested = Nested{};
    h.get()->progress.pfnProgress = CallBack;
    Bytes got;
    EXPECT_EQ(h.Read(&got), QK_OK);
    EXPECT_EQ(got, want);
    EXPECT_EQ(g_nested.read, RUVERR_BAD_MODE);
    EXPECT_EQ(g_nested.select, RUVERR_BAD_MODE);
    EXPECT_EQ(g_nested.canvas, RUVERR_BAD_MODE);
    EXPECT_EQ(g_nested.kept, RUVERR_BAD_MODE);
    EXPECT_EQ(g_nested.count, RUVERR_BAD_MODE);
    EXPECT_EQ(g_nested.close, RUVERR_BAD_MODE);
    EXPECT_EQ(h.Query(RUVATTR_GIF_FRAME), 0u);
    EXPECT_EQ(h.Query(RUVATTR_GIF_CANVAS), canvas);
    EXPECT_EQ(h.Query(RUVATTR_GIF_CANVAS_KEPT), 0u);
    h.get()->progress.pfnProgress = nullptr;
  }
}

// Every allocation of an open, a count, selections and reads in both modes
// fails once in turn: each step answers RUVERR_NO_MEMORY or succeeds, a later
// retry gives the right pixels, and the close leaves nothing allocated.
TEST(FrameMemory, EveryAllocationFailingInTurnLeaksNothing) {
  ruvtest::TraceScratch trace;
  // This extra use lasts until TrcTerminate below. Without it the last close of a pass would end
  // the trace and release its memory, upsetting the counts.
  TrcInitExtended("ruvgif", nullptr, 0, "ruvgif.trc");  // the trace's own allocations first
  const Bytes bytes = Animation();
  std::vector<Bytes> want;
  {
    Handler h(bytes);
    for (uint32_t canvas : {0u, 1u}) {
      EXPECT_EQ(h.Set(RUVATTR_GIF_CANVAS, canvas), QK_OK);
      // The order covers a jump forwards, a step back and a step on. The loop further down must
      // follow the same order, since it finds its expected bytes by a running index.
      for (uint32_t k : {3u, 1u, 2u}) {
        EXPECT_EQ(h.Set(RUVATTR_GIF_FRAME, k), QK_OK);
        want.emplace_back();
        EXPECT_EQ(h.Read(&want.back()), QK_OK);
      }
    }
  }
  int failures = 0;
  for (int32_t n = 0; n < 40; ++n) {
    SCOPED_TRACE(n);
    const int64_t before = QkMemOutstanding();
    MemStream stream(bytes);
    RUVHANDLER *p = nullptr;
    // Each pass lets the failure strike one allocation later than the pass before, so it moves
    // from the open through the selections and reads. A negative count switches it off.
    QkMemFailAfter(n);
    QKRC rc = RuvOpenXio(stream.handle(), &p, RUVOPEN_READ);
    if (rc != QK_OK) {
      EXPECT_EQ(rc, RUVERR_NO_MEMORY);
      ++failures;
      QkMemFailAfter(-1);
      // A failed open leaves no handler to close, so it must have released everything itself.
      EXPECT_EQ(QkMemOutstanding(), before);
      continue;
    }
    size_t i = 0;
    for (uint32_t canvas : {0u, 1u}) {
      // Switching the mode has to succeed even while a failure is still pending.
      EXPECT_EQ(GifSetAttr(p, RUVATTR_GIF_CANVAS, 4, &canvas), QK_OK);
      for (uint32_t k : {3u, 1u, 2u}) {
        rc = GifSetAttr(p, RUVATTR_GIF_FRAME, 4, &k);
        Bytes got(want[i].size(), 0xA5);
        // The selection and the read may each meet the failure; both are handled the same way
        // below.
        if (rc == QK_OK) rc = GifRead(p, got.data());
        if (rc != QK_OK) {
          EXPECT_EQ(rc, RUVERR_NO_MEMORY);
          ++failures;
          // The retry repeats selection and read on the same handler, so a failure must not leave
          // it unusable. With failures off for the rest of the pass, each pass adds at most one to
          // the count.
          QkMemFailAfter(-1);
          ASSERT_EQ(GifSetAttr(p, RUVATTR_GIF_FRAME, 4, &k), QK_OK);
          ASSERT_EQ(GifRead(p, got.data()), QK_OK);
        }
        EXPECT_EQ(got, want[i]) << "canvas " << canvas << " frame " << k;
        ++i;
      }
    }
    // In a pass with fewer than n allocations the failure is still pending here and has to be
    // switched off before the next pass.
    QkMemFailAfter(-1);
    EXPECT_EQ(GifClose(p), QK_OK);
    EXPECT_EQ(QkMemOutstanding(), before);
  }
  TrcTerminate(nullptr);
  // At least 6 of the 40 passes must have met a failure; otherwise the loop would pass without
  // testing much.
  EXPECT_GT(failures, 5);
}

}  // namespace
