// Animations and smaller files on a write handler: the bytes of a small
// animation, the attributes and their refusals, sticky failures, cancel, and
// what minimizing does to tables, code sizes and rectangles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/qkmem.h"
#include "ruvgif.h"
#include "support/animwrite.h"
#include "support/gifwalk.h"
#include "support/memstream.h"
#include "support/refdecode.h"
#include "support/refencode.h"
#include "support/testfiles.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ruvtest::HostAnim;
using ruvtest::HostFrame;
using ruvtest::HostAnimResult;
using ruvtest::FileSeen;
using ruvtest::FrameSeen;
using ruvtest::Walk;

// Traces of every handler go to a scratch directory.
class AnimWriteTest : public testing::Test {
 protected:
  // scratch_ is a member, so its directory exists before SetUp runs and outlives TearDown. The
  // variable therefore points at an existing directory for as long as a test's handlers are open.
  void SetUp() override { setenv("QKTRACEPATH", scratch_.path().c_str(), 1); }
  void TearDown() override { unsetenv("QKTRACEPATH"); }
  ruvtest::ScratchDir scratch_;
};

// The pixels are given one index a byte, top row first, whatever the bpp. ruvtest::FrameBuffer
// later turns them into the buffer GifWrite takes. Fields not named here keep HostFrame's
// defaults, and the tests set them afterwards.
HostFrame Frame(uint32_t w, uint32_t h, uint32_t bpp, std::vector<uint8_t> pixels,
                std::vector<uint32_t> colors = {}) {
  HostFrame f;
  f.width = w;
  f.height = h;
  f.bpp = bpp;
  f.pixels = std::move(pixels);
  f.colors = std::move(colors);
  return f;
}

void Append(Bytes &to, const Bytes &bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// The second frame has other colours than the first. The first frame's colours go out as the
// global table, so the second needs a table of its own.
TEST_F(AnimWriteTest, TwoFramesWithLoopDelaysDisposalsAndALocalTable) {
  HostAnim anim;
  anim.loop = 0;
  anim.frames.push_back(Frame(2, 2, 1, {0, 1, 1, 0}, {0x000000, 0xFFFFFF}));
  anim.frames[0].delay = 10;
  anim.frames[0].disposal = 1;
  anim.frames.push_back(Frame(1, 2, 1, {1, 0}, {0xFF0000, 0x0000FF}));
  anim.frames[1].left = 1;
  anim.frames[1].delay = 20;
  anim.frames[1].disposal = 2;
  anim.frames[1].transparent = 0;
  const HostAnimResult r = ruvtest::WriteAnim(anim);
  ASSERT_EQ(r.writes, (std::vector<QKRC>{QK_OK, QK_OK}));
  EXPECT_EQ(r.close, QK_OK);
  EXPECT_EQ(r.frameCount, 2u);

  // The flag byte 0x80 announces a global table of two entries. In the control extension 0x04 is
  // disposal 1 shifted left by two, with the transparency bit clear, and 0x0A is the delay of 10.
  // The closing 0x02 is the LZW minimum code size, which GIF keeps at 2 even for one-bit pixels.
  Bytes want = {'G', 'I', 'F', '8', '9', 'a', 0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00,
                0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,                                // global table
                0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                0x03, 0x01, 0x00, 0x00, 0x00,                                      // loop forever
                0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 0x00, 0x00,                    // keep, 10
                0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02};
  Append(want, ruvtest::RefEncode(2, {0, 1, 1, 0}));
  // The leading 0x00 ends the first frame's data blocks. 0x09 is disposal 2 shifted left by two
  // (8) plus the transparency bit (1), and 0x14 is the delay of 20. The image sits at left 1, and
  // its 0x80 flag announces two local entries, red and blue.
  Append(want, {0x00,
                0x21, 0xF9, 0x04, 0x09, 0x14, 0x00, 0x00, 0x00,                    // background, 20, t 0
                0x2C, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x80,        // local table
                0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x02});
  Append(want, ruvtest::RefEncode(2, {1, 0}));
  Append(want, {0x00, 0x3B});
  EXPECT_EQ(r.bytes, want);
}

// With no animation, a still with the new frame attributes is still one
// complete file per write; without them it is the designed file.
TEST_F(AnimWriteTest, StillWithFrameAttributesIsOneFilePerWrite) {
  ruvtest::MemStream stream({}, true);
  RUVHANDLER *h = nullptr;
  ASSERT_EQ(RuvOpenXio(stream.handle(), &h, RUVOPEN_WRITE), QK_OK);
  HostFrame f = Frame(2, 1, 8, {3, 4});
  f.left = 3;
  // No loop count and no animation attribute is set, so the handler stays in still mode even
  // though the frame has an offset and a delay.
  f.delay = 7;
  ASSERT_EQ(ruvtest::SetFrame(h, f), QK_OK);
  const Bytes buffer = ruvtest::FrameBuffer(f);
  ASSERT_EQ(GifWrite(h, buffer.data()), QK_OK);
  // Copied before the second write and before the close: the walk below passes only if the write
  // itself already put out the trailer.
  const Bytes first = stream.bytes();
  ASSERT_EQ(GifWrite(h, buffer.data()), QK_OK);
  // In still mode the count goes up by one with each complete file, so two writes give 2.
  uint32_t count = 0;
  ASSERT_EQ(GifQueryAttr(h, RUVATTR_GIF_FRAME_COUNT, 4, &count), QK_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(GifClose(h), QK_OK);
  const FileSeen seen = Walk(first);
  ASSERT_TRUE(seen.ok);
  EXPECT_EQ(seen.version, "GIF89a");  // the delay needs it
  EXPECT_EQ(seen.width, 5u);          // the screen holds the frame where it is
  ASSERT_EQ(seen.frames.size(), 1u);
  EXPECT_EQ(seen.frames[0].left, 3u);
  EXPECT_EQ(seen.frames[0].delay, 7u);
  // The second write repeats signature, tables and trailer behind the first file, so the stream is
  // the same file twice.
  Bytes twice = first;
  Append(twice, first);
  EXPECT_EQ(stream.bytes(), twice);
}

// One attempt to set an attribute on an animation writer, and the code it must give.
struct SetCase {
  const char *name;
  uint32_t attr;
  uint32_t value;
  // True tries the setting after a frame has gone out, when the screen, the loop count and the
  // minimize choice are already fixed for the file. False tries it before the first write.
  bool afterFirstFrame;
  QKRC rc;
};

// A refused setting changes nothing; the animation goes on.
TEST_F(AnimWriteTest, RefusedSettings) {
  // The limits are probed from both sides where it matters: 65535 is the largest delay a 16-bit
  // field holds and 65536 is refused. A loop count of -1 means no loop extension, so -2 is the
  // first negative value out of range.
  const SetCase cases[] = {
      {"disposal 4", RUVATTR_GIF_DISPOSAL, 4, false, RUVERR_BAD_ATTRIBUTE},
      {"disposal 3", RUVATTR_GIF_DISPOSAL, 3, true, QK_OK},
      {"delay 65536", RUVATTR_GIF_DELAY, 65536, false, RUVERR_BAD_ATTRIBUTE},
      {"delay 65535", RUVATTR_GIF_DELAY, 65535, true, QK_OK},
      {"loop -2", RUVATTR_GIF_LOOP_COUNT, static_cast<uint32_t>(-2), false, RUVERR_BAD_ATTRIBUTE},
      {"loop 65536", RUVATTR_GIF_LOOP_COUNT, 65536, false, RUVERR_BAD_ATTRIBUTE},
      {"loop after a frame", RUVATTR_GIF_LOOP_COUNT, 3, true, RUVERR_BAD_ATTRIBUTE},
      {"screen width after a frame", RUVATTR_GIF_SCREEN_WIDTH, 9, true, RUVERR_BAD_ATTRIBUTE},
      {"screen height after a frame", RUVATTR_GIF_SCREEN_HEIGHT, 9, true, RUVERR_BAD_ATTRIBUTE},
      {"screen 65536", RUVATTR_GIF_SCREEN_WIDTH, 65536, false, RUVERR_BAD_ATTRIBUTE},
      {"animation off mid-file", RUVATTR_GIF_ANIMATION, 0, true, RUVERR_BAD_ATTRIBUTE},
      {"animation 2", RUVATTR_GIF_ANIMATION, 2, false, RUVERR_BAD_ATTRIBUTE},
      {"minimize after a frame", RUVATTR_GIF_MINIMIZE, 1, true, RUVERR_BAD_ATTRIBUTE},
      {"minimize 2", RUVATTR_GIF_MINIMIZE, 2, false, RUVERR_BAD_ATTRIBUTE},
      {"local table 2", RUVATTR_GIF_LOCAL_TABLE, 2, false, RUVERR_BAD_ATTRIBUTE},
      {"left 65536", RUVATTR_GIF_FRAME_LEFT, 65536, false, RUVERR_BAD_ATTRIBUTE},
      {"frame count", RUVATTR_GIF_FRAME_COUNT, 0, false, RUVERR_BAD_ATTRIBUTE},
  };
  const HostFrame f = Frame(2, 2, 8, {1, 2, 3, 4});
  const Bytes buffer = ruvtest::FrameBuffer(f);
  for (const SetCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own stream and handler, so an accepted setting or a written frame cannot
    // carry over into the next case.
    ruvtest::MemStream stream({}, true);
    RUVHANDLER *h = ruvtest::OpenWriter(stream, {{RUVATTR_GIF_ANIMATION, 1}});
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ruvtest::SetFrame(h, f), QK_OK);
    if (c.afterFirstFrame) { ASSERT_EQ(GifWrite(h, buffer.data()), QK_OK); }
    // The two start values differ, so a query that returned QK_OK without filling in its result
    // would not pass as "unchanged".
    uint32_t before = 0xDEAD, after = 0xBEEF;
    const bool readable = c.attr != RUVATTR_GIF_FRAME_COUNT;
    if (readable) { ASSERT_EQ(GifQueryAttr(h, c.attr, 4, &before), QK_OK); }
    EXPECT_EQ(GifSetAttr(h, c.attr, 4, &c.value), c.rc);
    if (readable) { ASSERT_EQ(GifQueryAttr(h, c.attr, 4, &after), QK_OK); }
    if (readable && c.rc != QK_OK) { EXPECT_EQ(after, before); }
    // This write is the second frame or the first, depending on the case. Either way it must
    // succeed, because a refused setting, unlike a failed stream, does not stick.
    EXPECT_EQ(GifWrite(h, buffer.data()), QK_OK);
    EXPECT_EQ(GifClose(h), QK_OK);
    EXPECT_TRUE(Walk(stream.bytes()).ok);
  }
}

// A frame that leaves the screen is refused with nothing written; the
// animation goes on with the next frame that fits.
TEST_F(AnimWriteTest, FramesOutsideTheScreenAreRefused) {
  // A screen size, a first frame and a second frame, with the code the second must give. Where the
  // first frame itself does not fit, the second is never written.
  struct FitCase {
    const char *name;
    uint32_t screenWidth, screenHeight;  // 0: from the first frame
    uint32_t firstWidth;                 // the first frame is firstWidth x 2 at 0, 0
    uint32_t left, top, width, height;   // the second frame
    QKRC rc;
  };
  // A frame fits when offset plus size stays within the screen: 3 + 2 = 5 is beyond 4, while 2 + 2
  // = 4 just touches the corner. In the last row 65535 + 2 = 65537, which in 16 bits would wrap to
  // 1 and seem to fit, so the sum has to be taken in a wider type.
  const FitCase cases[] = {
      {"beyond the right edge", 4, 4, 2, 3, 0, 2, 2, RUVERR_BAD_ATTRIBUTE},
      {"beyond the bottom", 4, 4, 2, 0, 3, 2, 2, RUVERR_BAD_ATTRIBUTE},
      {"at the corner", 4, 4, 2, 2, 2, 2, 2, QK_OK},
      {"wider than the first frame", 0, 0, 2, 0, 0, 3, 2, RUVERR_BAD_ATTRIBUTE},
      {"first frame wider than the screen", 1, 4, 2, 0, 0, 1, 1, RUVERR_BAD_ATTRIBUTE},
      {"beyond 65535", 4, 4, 2, 65535, 0, 2, 2, RUVERR_BAD_ATTRIBUTE},
  };
  for (const FitCase &c : cases) {
    SCOPED_TRACE(c.name);
    ruvtest::MemStream stream({}, true);
    RUVHANDLER *h = ruvtest::OpenWriter(stream, {{RUVATTR_GIF_ANIMATION, 1},
                                                 {RUVATTR_GIF_SCREEN_WIDTH, c.screenWidth},
                                                 {RUVATTR_GIF_SCREEN_HEIGHT, c.screenHeight}});
    ASSERT_NE(h, nullptr);
    const HostFrame first = Frame(c.firstWidth, 2, 8, Bytes(c.firstWidth * 2, 1));
    ASSERT_EQ(ruvtest::SetFrame(h, first), QK_OK);
    // Width alone decides here: the first frame is two rows high, and the screen heights in the
    // table are 4 or 0.
    const bool firstFits = c.screenWidth == 0 || c.firstWidth <= c.screenWidth;
    EXPECT_EQ(GifWrite(h, ruvtest::FrameBuffer(first).data()),
              firstFits ? QK_OK : RUVERR_BAD_ATTRIBUTE);
    if (!firstFits) {
      // The header waits for a first frame that fits. A refused one leaves the stream empty, and
      // the close then has nothing to finish.
      EXPECT_TRUE(stream.bytes().empty());
      EXPECT_EQ(GifClose(h), RUVERR_NOTHING_WRITTEN);
      continue;
    }
    const size_t before = stream.bytes().size();
    HostFrame second = Frame(c.width, c.height, 8, Bytes(c.width * c.height, 2));
    second.left = c.left;
    second.top = c.top;
    ASSERT_EQ(ruvtest::SetFrame(h, second), QK_OK);
    EXPECT_EQ(GifWrite(h, ruvtest::FrameBuffer(second).data()), c.rc);
    if (c.rc != QK_OK) { EXPECT_EQ(stream.bytes().size(), before); }
    // The refused frame is not counted either, and the close still succeeds, so the file ends as a
    // valid animation of one frame.
    uint32_t count = 0;
    ASSERT_EQ(GifQueryAttr(h, RUVATTR_GIF_FRAME_COUNT, 4, &count), QK_OK);
    EXPECT_EQ(count, c.rc == QK_OK ? 2u : 1u);
    EXPECT_EQ(GifClose(h), QK_OK);
    EXPECT_TRUE(Walk(stream.bytes()).ok);
  }
}

TEST_F(AnimWriteTest, AnimationWithoutAFrameWritesNothing) {
  const HostAnimResult r = ruvtest::WriteAnim(HostAnim{});
  EXPECT_EQ(r.close, RUVERR_NOTHING_WRITTEN);
  EXPECT_TRUE(r.bytes.empty());
  EXPECT_EQ(r.frameCount, 0u);
}

// Three frames that take different paths through the writer: plain, 4-bit interlaced, and
// transparent. The fixed seed makes each call give the same pixels, so files from separate runs
// can be compared byte for byte.
HostAnim ThreeFrames(bool minimize) {
  std::mt19937 rng(77);
  HostAnim anim;
  anim.loop = 2;
  anim.minimize = minimize;
  for (uint32_t i = 0; i < 3; ++i) {
    HostFrame f = Frame(24, 9, i == 1 ? 4 : 8, Bytes(24 * 9));
    // About four pixels in five are index 3 and the rest are drawn from 0 to 15, so the indices
    // also fit the 4-bit frame. Index 3 is the one the last frame makes transparent, which leaves
    // that frame mostly see-through.
    for (uint8_t &p : f.pixels) p = static_cast<uint8_t>(rng() % 5 == 0 ? rng() % 16 : 3);
    f.delay = 5 * i;
    f.transparent = i == 2 ? 3 : -1;
    f.interlaced = i == 1;
    anim.frames.push_back(std::move(f));
  }
  return anim;
}

// A stream that fails at byte k: the frame that meets it reports the
// stream's code, so do every later write and the close, and nothing follows.
TEST_F(AnimWriteTest, FailureAtEveryByteOfAThreeFrameFileIsSticky) {
  for (bool minimize : {false, true}) {
    SCOPED_TRACE(minimize ? "minimized" : "plain");
    const HostAnim anim = ThreeFrames(minimize);
    // The run without a failure supplies the reference bytes and, in sizes, the stream's length
    // after each frame.
    const HostAnimResult full = ruvtest::WriteAnim(anim);
    ASSERT_EQ(full.close, QK_OK);
    ASSERT_TRUE(Walk(full.bytes).ok);
    for (size_t k = 0; k < full.bytes.size(); ++k) {
      SCOPED_TRACE(k);
      const HostAnimResult r = ruvtest::WriteAnim(anim, k);
      // Finds the first frame that cannot be completed in k bytes. Were the frames to end at 100,
      // 150 and 200, k = 150 would give 2: frames 0 and 1 fit exactly and frame 2 fails on its
      // first byte. With k at or past the last end the result is 3, each write succeeds and the
      // close alone reports the failure.
      size_t failing = 0;
      while (failing < full.sizes.size() && full.sizes[failing] <= k) ++failing;
      for (size_t i = 0; i < r.writes.size(); ++i) {
        EXPECT_EQ(r.writes[i], i < failing ? QK_OK : QKERR_DISK_FULL) << "frame " << i;
      }
      EXPECT_EQ(r.frameCount, failing);
      EXPECT_EQ(r.close, QKERR_DISK_FULL);
      // The bytes before the failing one do arrive, and no later write or close adds to them.
      ASSERT_EQ(r.bytes, Bytes(full.bytes.begin(), full.bytes.begin() + static_cast<long>(k)));
    }
  }
}

// Memory that runs out in a frame: a frame that wrote nothing reports
// RUVERR_NO_MEMORY and may be written again; one that had begun ends the
// animation. Nothing is leaked either way.
TEST_F(AnimWriteTest, NoMemoryInAFrameLeavesTheFileWhole) {
  for (bool minimize : {false, true}) {
    const HostAnim anim = ThreeFrames(minimize);
    const HostAnimResult full = ruvtest::WriteAnim(anim);
    // Each round lets the failure strike at a later allocation, so it meets the frame both before
    // and after its first bytes have gone out.
    for (int32_t failAfter = 0; failAfter < 12; ++failAfter) {
      SCOPED_TRACE(testing::Message() << (minimize ? "minimized" : "plain") << ", fail after "
                                      << failAfter);
      // Taken before the handler is opened and compared after it is closed, so whatever the
      // handler holds must be released on both the successful and the failed path.
      const int64_t before = QkMemOutstanding();
      ruvtest::MemStream stream({}, true);
      // Setting a loop count is enough to make this an animation. The 2 has to match the loop in
      // ThreeFrames, or the comparison with the full file below would fail.
      RUVHANDLER *h = ruvtest::OpenWriter(
          stream, {{RUVATTR_GIF_LOOP_COUNT, 2}, {RUVATTR_GIF_MINIMIZE, minimize}});
      ASSERT_NE(h, nullptr);
      for (size_t i = 0; i < anim.frames.size(); ++i) {
        ASSERT_EQ(ruvtest::SetFrame(h, anim.frames[i]), QK_OK);
        const Bytes buffer = ruvtest::FrameBuffer(anim.frames[i]);
        // The length before the write tells the two outcomes apart: unchanged means the frame may
        // be repeated, longer means the file is already broken off inside it.
        const size_t written = stream.bytes().size();
        // The failure is armed for the second frame's write and switched off right after it, so
        // the header, the first frame and a repeated write get their memory.
        if (i == 1) QkMemFailAfter(failAfter);
        QKRC rc = GifWrite(h, buffer.data());
        QkMemFailAfter(-1);
        if (rc == RUVERR_NO_MEMORY && stream.bytes().size() == written) {
          // The frame's attributes are not set again: a frame refused for lack of memory leaves
          // them as they were.
          rc = GifWrite(h, buffer.data());  // nothing went out: the frame again
        }
        if (rc != QK_OK) {
          EXPECT_EQ(rc, RUVERR_NO_MEMORY);
          // Memory is available again by now, so this code comes from the handler remembering the
          // failure, and the close repeats it.
          EXPECT_EQ(GifWrite(h, buffer.data()), RUVERR_NO_MEMORY);
          EXPECT_EQ(GifClose(h), RUVERR_NO_MEMORY);
          // GifClose has ended the handler even though it returned an error; clearing the pointer
          // keeps the code below from closing it a second time.
          h = nullptr;
          break;
        }
      }
      if (h != nullptr) {
        EXPECT_EQ(GifClose(h), QK_OK);
        // A frame that had to be repeated leaves no trace: the stream equals that of a run without
        // a failure.
        EXPECT_EQ(stream.bytes(), full.bytes);
      }
      EXPECT_EQ(QkMemOutstanding(), before);
    }
  }
}

uint32_t g_rowsBeforeCancel = 0;
// Lets g_rowsBeforeCancel calls through and cancels at the next one: with 11, calls 1 to 11 return
// 0 and call 12 returns 1. The counter is unsigned and wraps after that, so further calls would
// return 0.
uint32_t CancelLater(RUVPROGRESS *p) {
  EXPECT_LE(p->ulDone, p->ulTotal);
  return g_rowsBeforeCancel-- == 0 ? 1 : 0;
}

// A cancelled frame ends the file: no trailer, and the close says so.
TEST_F(AnimWriteTest, CancelInTheSecondFrameEndsTheFile) {
  for (bool minimize : {false, true}) {
    SCOPED_TRACE(minimize ? "minimized" : "plain");
    const HostAnim anim = ThreeFrames(minimize);
    const HostAnimResult full = ruvtest::WriteAnim(anim);
    // Set anew for each run, since the previous one used the counter up. The callback runs once a
    // row, so the cancel falls on the third row of the second frame.
    g_rowsBeforeCancel = 9 + 2;  // every row of the first frame, two of the second
    const HostAnimResult r = ruvtest::WriteAnim(anim, SIZE_MAX, CancelLater);
    // The third write reports the cancel although the callback would no longer ask for one: the
    // handler keeps the code itself.
    EXPECT_EQ(r.writes, (std::vector<QKRC>{QK_OK, RUVERR_CANCELED, RUVERR_CANCELED}));
    EXPECT_EQ(r.close, RUVERR_CANCELED);
    EXPECT_EQ(r.frameCount, 1u);
    // The size is asserted first because the next comparison takes that many bytes from the front
    // of the stream.
    ASSERT_GE(r.bytes.size(), full.sizes[0]);
    EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + static_cast<long>(full.sizes[0])),
              Bytes(full.bytes.begin(), full.bytes.begin() + static_cast<long>(full.sizes[0])));
    EXPECT_NE(r.bytes.back(), 0x3B);
    EXPECT_LT(r.bytes.size(), full.sizes[1]);
  }
}

// A progress callback that turns on its own handler at the first row of each
// frame: another write, a read, a close and every set of the image or the
// frame are refused and change nothing.
uint32_t NestedCalls(RUVPROGRESS *p) {
  // Acts once a frame, when the first row is done. The handler is then in the middle of a write,
  // with part of the work behind it.
  if (p->ulDone != 1) return 0;
  RUVHANDLER *h = p->pHandler;
  // Larger than a frame of ThreeFrames needs: 24 x 9 pixels at 8 bits take 216 bytes.
  std::vector<uint8_t> buffer(4096);
  EXPECT_EQ(GifWrite(h, buffer.data()), RUVERR_BAD_MODE);
  EXPECT_EQ(GifRead(h, buffer.data()), RUVERR_BAD_MODE);
  for (uint32_t attr : {RUVATTR_WIDTH, RUVATTR_HEIGHT, RUVATTR_BPP, RUVATTR_GIF_INTERLACE,
                        RUVATTR_GIF_TRANSPARENT, RUVATTR_GIF_FRAME_LEFT, RUVATTR_GIF_DELAY,
                        RUVATTR_GIF_DISPOSAL, RUVATTR_GIF_LOCAL_TABLE}) {
    SCOPED_TRACE(attr);
    uint32_t before = 0, after = 0;
    EXPECT_EQ(GifQueryAttr(h, attr, 4, &before), QK_OK);
    // Picks a value that differs from the current one, 0 for 1 and 1 for anything else. Setting
    // the same value again could not show whether the refusal left it alone.
    const uint32_t other = before == 1 ? 0 : 1;
    EXPECT_EQ(GifSetAttr(h, attr, 4, &other), RUVERR_BAD_MODE);
    EXPECT_EQ(GifQueryAttr(h, attr, 4, &after), QK_OK);
    EXPECT_EQ(after, before);
  }
  // The colour map has no query before and after it here; the caller compares the finished file
  // with one written without a callback.
  const uint32_t white = 0xFFFFFF;
  EXPECT_EQ(GifSetAttr(h, RUVATTR_COLOR_MAP, 4, &white), RUVERR_BAD_MODE);
  EXPECT_EQ(GifClose(h), RUVERR_BAD_MODE);
  return 0;
}

TEST_F(AnimWriteTest, ACallbackCannotWriteSetOrCloseItsOwnHandler) {
  for (bool minimize : {false, true}) {
    SCOPED_TRACE(minimize ? "minimized" : "plain");
    const HostAnim anim = ThreeFrames(minimize);
    const HostAnimResult full = ruvtest::WriteAnim(anim);
    const HostAnimResult r = ruvtest::WriteAnim(anim, SIZE_MAX, NestedCalls);
    EXPECT_EQ(r.writes, (std::vector<QKRC>{QK_OK, QK_OK, QK_OK}));
    EXPECT_EQ(r.close, QK_OK);
    EXPECT_EQ(r.frameCount, 3u);
    // The refused calls leave no mark on the output, not even on frames written after them.
    EXPECT_EQ(r.bytes, full.bytes);
  }
}

// 16 colours handed over as 8 bits a pixel: a 16-entry table and 4-bit codes,
// and the read path gives the same indices back. A transparent index moves to
// the lowest index not drawn.
TEST_F(AnimWriteTest, MinimizedStillHasTheSmallestTableAndCodeSize) {
  std::mt19937 rng(5);
  HostFrame f = Frame(61, 37, 8, Bytes(61 * 37));
  f.colors.resize(256);
  for (uint32_t &c : f.colors) c = rng() & 0xFFFFFF;
  for (bool transparent : {false, true}) {
    SCOPED_TRACE(transparent ? "transparent 200" : "opaque");
    for (size_t i = 0; i < f.pixels.size(); ++i) {
      // Indices 0 to 15 in runs of about seven pixels with some noise, so the image uses 16
      // colours of the 256 in its table.
      f.pixels[i] = static_cast<uint8_t>((i / 7 + rng() % 2) % 16);
      if (transparent && i % 11 == 0) f.pixels[i] = 200;
    }
    f.transparent = transparent ? 200 : -1;
    // The same frame written plainly and minimized, so the sizes can be compared below.
    const Bytes files[2] = {ruvtest::WriteStill(f, false), ruvtest::WriteStill(f, true)};
    const FileSeen seen = Walk(files[1]);
    ASSERT_TRUE(seen.ok);
    // Sixteen drawn colours need 4 bits. The transparent index makes a seventeenth entry, so the
    // table grows to 32 entries, or 5 bits. With 0 to 15 drawn, the lowest free index is 16, which
    // is where 200 moves.
    EXPECT_EQ(seen.globalBits, transparent ? 5u : 4u);
    ASSERT_EQ(seen.frames.size(), 1u);
    EXPECT_EQ(seen.frames[0].codeSize, seen.globalBits);
    EXPECT_EQ(seen.frames[0].transparent, transparent ? 16 : -1);
    EXPECT_LT(files[1].size(), files[0].size());

    ruvtest::MemStream in(files[1]);
    RUVHANDLER *h = nullptr;
    ASSERT_EQ(RuvOpenXio(in.handle(), &h, RUVOPEN_READ), QK_OK);
    // The stride comes from the depth the reader reports, which need not be the 8 bits the frame
    // was written with.
    Bytes back(ruvtest::Stride(61, h->ulBpp) * 37);
    ASSERT_EQ(GifRead(h, back.data()), QK_OK);
    Bytes want = f.pixels;
    // The file holds 16 where the host passed 200, so the expected pixels are renumbered too. In
    // the opaque round no pixel is 200 and nothing changes.
    for (uint8_t &p : want) p = p == 200 ? 16 : p;
    EXPECT_EQ(back, ruvtest::RefImageBuffer(want, 61, 37, h->ulBpp, false));
    std::vector<uint32_t> map(256);
    // The query size is four bytes an entry for 2^ulBpp entries; at 8 bits that is 1024 bytes, the
    // whole of map.
    ASSERT_EQ(GifQueryAttr(h, RUVATTR_COLOR_MAP, 4u << h->ulBpp, map.data()), QK_OK);
    // The drawn indices keep their places, so entry i still has colour i. The mask drops the
    // fourth byte, which is not part of the colour.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(map[i] & 0xFFFFFF, f.colors[i]);
    EXPECT_EQ(GifClose(h), QK_OK);
  }
}

// Differencing: a sprite that moves over a still background goes out as the
// rectangle it changes; a frame that changes nothing as one transparent pixel.
TEST_F(AnimWriteTest, MinimizedFramesAreTheRectanglesThatChange) {
  HostAnim anim;
  anim.minimize = true;
  // A 4 x 3 sprite of index 9 with its top left corner at (sx, sy), over a background of indices 0
  // to 3 that is the same in each scene.
  const auto scene = [](uint32_t sx, uint32_t sy) {
    HostFrame f = Frame(40, 30, 8, Bytes(40 * 30));
    for (uint32_t y = 0; y < 30; ++y) {
      for (uint32_t x = 0; x < 40; ++x) {
        const bool sprite = x >= sx && x < sx + 4 && y >= sy && y < sy + 3;
        f.pixels[y * 40 + x] = static_cast<uint8_t>(sprite ? 9 : (x / 5 + y / 3) % 4);
      }
    }
    f.colors.resize(256);
    for (uint32_t i = 0; i < 256; ++i) f.colors[i] = i * 0x030507u;
    return f;
  };
  // The sprite covers columns 2 to 5 and rows 2 to 4, then columns 5 to 8 and rows 3 to 5. What
  // changes lies within columns 2 to 8 and rows 2 to 5, hence the 7 x 4 rectangle at (2, 2)
  // expected below. The third scene repeats the second.
  anim.frames = {scene(2, 2), scene(5, 3), scene(5, 3)};
  anim.frames[1].disposal = 1;
  const HostAnimResult r = ruvtest::WriteAnim(anim);
  ASSERT_EQ(r.close, QK_OK);
  const FileSeen seen = Walk(r.bytes);
  ASSERT_TRUE(seen.ok);
  ASSERT_EQ(seen.frames.size(), 3u);
  // Five colours are drawn, but they keep their indices, and the highest, 9, needs 4 bits.
  EXPECT_EQ(seen.globalBits, 4u);
  const FrameSeen &moved = seen.frames[1];
  EXPECT_EQ(moved.left, 2u);
  EXPECT_EQ(moved.top, 2u);
  EXPECT_EQ(moved.width, 7u);
  EXPECT_EQ(moved.height, 4u);
  EXPECT_EQ(moved.disposal, 1u);
  // A frame cannot be left out, since it still counts and has a delay, so the smallest possible
  // image stands in for it. It draws no colour, which leaves index 0 free to be the transparent
  // one.
  const FrameSeen &same = seen.frames[2];
  EXPECT_EQ(same.width, 1u);
  EXPECT_EQ(same.height, 1u);
  EXPECT_EQ(same.transparent, 0);
}

TEST_F(AnimWriteTest, WriteAttributesAnswerWhatIsSet) {
  ruvtest::MemStream stream({}, true);
  RUVHANDLER *h = nullptr;
  ASSERT_EQ(RuvOpenXio(stream.handle(), &h, RUVOPEN_WRITE), QK_OK);
  const auto query = [h](uint32_t attr) {
    uint32_t v = 0xDEAD;
    EXPECT_EQ(GifQueryAttr(h, attr, 4, &v), QK_OK) << attr;
    return v;
  };
  // UINT32_MAX is -1 read as unsigned: no loop extension will be written.
  EXPECT_EQ(query(RUVATTR_GIF_LOOP_COUNT), UINT32_MAX);
  EXPECT_EQ(query(RUVATTR_GIF_ANIMATION), 0u);
  const uint32_t loop = 4;
  ASSERT_EQ(GifSetAttr(h, RUVATTR_GIF_LOOP_COUNT, 4, &loop), QK_OK);
  EXPECT_EQ(query(RUVATTR_GIF_LOOP_COUNT), 4u);
  EXPECT_EQ(query(RUVATTR_GIF_ANIMATION), 1u);  // a loop count makes an animation
  HostFrame f = Frame(3, 2, 4, {1, 2, 3, 4, 5, 6});
  f.left = 2;
  f.top = 1;
  ASSERT_EQ(ruvtest::SetFrame(h, f), QK_OK);
  // Setting the frame does not settle the screen. The first write does, from offset plus size: 2 +
  // 3 = 5 wide and 1 + 2 = 3 high.
  EXPECT_EQ(query(RUVATTR_GIF_SCREEN_WIDTH), 0u);
  ASSERT_EQ(GifWrite(h, ruvtest::FrameBuffer(f).data()), QK_OK);
  EXPECT_EQ(query(RUVATTR_GIF_SCREEN_WIDTH), 5u);
  EXPECT_EQ(query(RUVATTR_GIF_SCREEN_HEIGHT), 3u);
  EXPECT_EQ(query(RUVATTR_GIF_FRAME_LEFT), 2u);
  EXPECT_EQ(query(RUVATTR_GIF_FRAME_COUNT), 1u);
  EXPECT_EQ(GifClose(h), QK_OK);
  const FileSeen seen = Walk(stream.bytes());
  ASSERT_TRUE(seen.ok);
  EXPECT_EQ(seen.loop, 4);
}

// The write-side ids belong to write handlers only.
TEST_F(AnimWriteTest, ReadHandlersLeaveTheWriteIdsAlone) {
  ruvtest::RefGif ref;
  ref.width = 1;
  ref.height = 1;
  ref.pixels = {0};
  ruvtest::MemStream stream(ruvtest::RefGifStream(ref));
  RUVHANDLER *h = nullptr;
  ASSERT_EQ(RuvOpenXio(stream.handle(), &h, RUVOPEN_READ), QK_OK);
  // A write handler accepts 1 for these switches, so the refusal is due to the handler's mode and
  // not to the value.
  const uint32_t one = 1;
  for (uint32_t attr : {RUVATTR_GIF_ANIMATION, RUVATTR_GIF_MINIMIZE, RUVATTR_GIF_LOCAL_TABLE}) {
    EXPECT_EQ(GifSetAttr(h, attr, 4, &one), RUVERR_BAD_ATTRIBUTE) << attr;
  }
  EXPECT_EQ(GifClose(h), QK_OK);
}

}  // namespace
