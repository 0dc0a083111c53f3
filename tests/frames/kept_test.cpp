// The kept canvas (RUVATTR_GIF_CANVAS_KEPT): frames read in order into one
// buffer that the host keeps show what whole-screen reads show, byte for
// byte, over the generated animations, the corpus's and the benchmark's;
// such a read writes only what changed; every other read writes the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/animbuilder.h"
#include "support/framereader.h"
#include "support/guardbuffer.h"
#include "support/readimage.h"
#include "support/testfiles.h"

namespace {

using ruvtest::FrameRead;
using ruvtest::FrameReader;
using ruvtest::GuardedBuffer;

constexpr size_t kMaxFileBytes = 4u << 20;
constexpr uint64_t kMaxCanvasPixels = uint64_t{1} << 22;
constexpr uint8_t kScribble = 0xA5;  // no canvas pixel: its alpha is neither 0 nor 255

struct Animation {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Whole-screen reads of every frame in order, each into a fresh buffer.
std::vector<FrameRead> WholeReads(const std::vector<uint8_t> &bytes, uint32_t count) {
  std::vector<FrameRead> reads;
  FrameReader reader(bytes);
  EXPECT_EQ(reader.SetCanvas(true), QK_OK);
  for (uint32_t k = 0; k < count; ++k) {
    if (reader.Select(k) != QK_OK) break;
    reads.push_back(reader.Read());
  }
  return reads;
}

// Frames read in order into one kept buffer match the whole reads.
void ExpectKeptMatchesWhole(const Animation &anim) {
  SCOPED_TRACE(anim.name);
  FrameReader reader(anim.bytes);
  if (reader.rcOpen() != QK_OK) return;
  const uint32_t count = reader.Query(RUVATTR_GIF_FRAME_COUNT);
  const uint64_t screen =
      uint64_t{reader.Query(RUVATTR_GIF_SCREEN_WIDTH)} * reader.Query(RUVATTR_GIF_SCREEN_HEIGHT);
  if (count < 2 || screen > kMaxCanvasPixels) return;
  const std::vector<FrameRead> want = WholeReads(anim.bytes, count);
  ASSERT_EQ(reader.SetCanvas(true), QK_OK);
  ASSERT_EQ(reader.Set(RUVATTR_GIF_CANVAS_KEPT, 1), QK_OK);
  RUVHANDLER *h = reader.handler();
  GuardedBuffer buffer(size_t{h->ulWidth} * 4 * h->ulHeight);
  for (uint32_t k = 0; k < want.size(); ++k) {
    ASSERT_EQ(reader.Select(k), QK_OK) << "frame " << k;
    const QKRC rc = GifRead(h, buffer.data());
    ASSERT_EQ(rc, want[k].rc) << "frame " << k;
    if (rc != QK_OK) continue;
    ASSERT_TRUE(buffer.bytes() == want[k].pixels) << "frame " << k;
    EXPECT_EQ(reader.Query(RUVATTR_GIF_TRUNCATED) != 0, want[k].truncated) << "frame " << k;
  }
}

std::vector<Animation> BenchAnimations() {
  const char *dir = std::getenv("RUVGIF_BENCH_DIR");
  const std::filesystem::path anim =
      std::filesystem::path(dir != nullptr ? dir : "/tmp/bench-gifs") / "anim";
  std::vector<Animation> anims;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(anim, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".gif") {
      anims.push_back({entry.path().string(), ruvtest::ReadWholeFile(entry.path().string())});
    }
  }
  return anims;
}

TEST(CanvasKept, GeneratedAnimationsReadInOrderShowWhatWholeReadsShow) {
  ruvtest::TraceScratch trace;
  for (const ruvtest::AnimSpec &plan : ruvtest::CoverageAnimations()) {
    ExpectKeptMatchesWhole({plan.name, ruvtest::MakeAnimation(plan)});
  }
}

// Frames that each cover a 20 x 6 screen opaquely, a few pixels changed
// from one to the next (in a group of sixteen and in the four after it):
// through the same palette, interlaced, after a small frame, through a local
// palette with the same indices and back, taller than the screen, and cut.
ruvtest::AnimSpec CoveringFrames() {
  ruvtest::AnimSpec plan;
  plan.name = "covering frames in a row";
  plan.width = 20;
  plan.height = 6;
  plan.globalDepth = 3;
  std::vector<uint8_t> pixels(20 * 8);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 % 8);
  const auto Covering = [&](uint16_t height, size_t changed) {
    pixels[changed] ^= 1;
    pixels[changed + 18] ^= 2;
    ruvtest::AnimFrame f;
    f.width = 20;
    f.height = height;
    f.pixels.assign(pixels.begin(), pixels.begin() + 20 * height);
    return f;
  };
  plan.frames.push_back(Covering(6, 0));
  plan.frames.push_back(Covering(6, 25));
  plan.frames.push_back(Covering(6, 67));
  plan.frames.back().interlaced = true;
  plan.frames.push_back(Covering(6, 90));
  ruvtest::AnimFrame small;
  small.left = 3;
  small.top = 2;
  small.width = small.height = 2;
  small.pixels = {5, 6, 7, 4};
  plan.frames.push_back(small);
  small.left = 12;
  plan.frames.push_back(small);
  plan.frames.push_back(Covering(6, 41));
  plan.frames.push_back(Covering(6, 41));
  plan.frames.back().localDepth = 3;
  plan.frames.push_back(Covering(6, 12));
  plan.frames.push_back(Covering(8, 33));
  plan.frames.push_back(Covering(6, 3));
  plan.frames.back().cutAfter = 20;
  return plan;
}

TEST(CanvasKept, CoveringFramesInARowShowWhatWholeReadsShow) {
  const ruvtest::AnimSpec plan = CoveringFrames();
  const std::vector<uint8_t> bytes = ruvtest::MakeAnimation(plan);
  ExpectKeptMatchesWhole({plan.name, bytes});
  // Frames 0 to 4 into the kept buffer, then frame 5 into another: the whole
  // screen of the canvas those reads left, as a whole read shows it.
  const std::vector<FrameRead> want = WholeReads(bytes, 6);
  ASSERT_EQ(want.size(), 6u);
  FrameReader reader(bytes);
  ASSERT_EQ(reader.SetCanvas(true), QK_OK);
  ASSERT_EQ(reader.Set(RUVATTR_GIF_CANVAS_KEPT, 1), QK_OK);
  GuardedBuffer kept(size_t{plan.width} * 4 * plan.height);
  for (uint32_t k = 0; k < 5; ++k) {
    ASSERT_EQ(reader.Select(k), QK_OK);
    ASSERT_EQ(GifRead(reader.handler(), kept.data()), QK_OK);
  }
  ASSERT_EQ(reader.Select(5), QK_OK);
  EXPECT_TRUE(reader.Read().pixels == want[5].pixels);
}

TEST(CanvasKept, CorpusAnimationsReadInOrderShowWhatWholeReadsShow) {
  RUVTEST_NEEDS_CORPUS();
  ruvtest::TraceScratch trace;
  for (const std::string &file : ruvtest::CorpusGifs()) {
    const std::vector<uint8_t> bytes = ruvtest::ReadWholeFile(file);
    if (bytes.size() <= kMaxFileBytes) ExpectKeptMatchesWhole({file, bytes});
  }
}

TEST(CanvasKept, BenchmarkAnimationsReadInOrderShowWhatWholeReadsShow) {
  const std::vector<Animation> anims = BenchAnimations();
  if (anims.empty()) GTEST_SKIP() << "no benchmark animations (make-bench-corpus.sh)";
  for (const Animation &anim : anims) ExpectKeptMatchesWhole(anim);
}

// A 16 x 16 screen: an opaque frame 0, then small frames that keep, clear
// and restore, each clear of the corner pixel (15, 15).
std::vector<uint8_t> SmallFrames() {
  ruvtest::AnimSpec plan;
  plan.name = "small frames";
  plan.width = plan.height = 16;
  plan.globalDepth = 2;
  ruvtest::AnimFrame full;
  full.width = full.height = 16;
  full.pixels.assign(256, 1);
  plan.frames.push_back(full);
  const int disposals[] = {2, 3, 0, 2, 3};
  for (int i = 0; i < 5; ++i) {
    ruvtest::AnimFrame f;
    f.left = static_cast<uint16_t>(2 * i);
    f.top = static_cast<uint16_t>(3 + i);
    f.width = f.height = 3;
    f.disposal = disposals[i];
    f.transparent = 0;
    f.pixels = {2, 0, 3, 3, 2, 0, 0, 3, 2};
    plan.frames.push_back(f);
  }
  return ruvtest::MakeAnimation(plan);
}

// The host's pixel at (x, y) of a 16 x 16 canvas, rows bottom-up.
uint8_t *Pixel(GuardedBuffer &buffer, uint32_t x, uint32_t y) {
  return buffer.data() + (15 - y) * 64 + x * 4;
}

// The cases of a table below work on the fixture: its members are public.
class KeptReads : public ::testing::Test {
 public:
  void SetUp() override {
    want_ = WholeReads(bytes_, 6);
    ASSERT_EQ(want_.size(), 6u);
    ASSERT_EQ(reader_.SetCanvas(true), QK_OK);
    ASSERT_EQ(reader_.Set(RUVATTR_GIF_CANVAS_KEPT, 1), QK_OK);
  }
  QKRC ReadFrame(uint32_t k, GuardedBuffer &buffer) {
    const QKRC rc = reader_.Select(k);
    return rc != QK_OK ? rc : GifRead(reader_.handler(), buffer.data());
  }
  ruvtest::TraceScratch trace_;
  std::vector<uint8_t> bytes_ = SmallFrames();
  FrameReader reader_{bytes_};
  std::vector<FrameRead> want_;
  GuardedBuffer a_{16 * 16 * 4}, b_{16 * 16 * 4};
};

TEST_F(KeptReads, TheNextFrameIntoTheSameBufferWritesOnlyWhatChanged) {
  ASSERT_EQ(ReadFrame(0, a_), QK_OK);
  for (uint32_t k = 1; k < 6; ++k) {
    SCOPED_TRACE(k);
    std::memset(Pixel(a_, 15, 15), kScribble, 4);
    ASSERT_EQ(ReadFrame(k, a_), QK_OK);
    EXPECT_EQ(*Pixel(a_, 15, 15), kScribble) << "a pixel no frame touched is left alone";
    std::vector<uint8_t> got = a_.bytes();
    const size_t corner = static_cast<size_t>(Pixel(a_, 15, 15) - a_.data());
    std::memcpy(got.data() + corner, want_[k].pixels.data() + corner, 4);
    EXPECT_TRUE(got == want_[k].pixels) << "the rectangles and what was disposed are written";
  }
}

// Whatever breaks the chain of reads, the read after it writes the whole
// screen: every scribbled byte is overwritten.
TEST_F(KeptReads, EveryOtherReadWritesTheWholeScreen) {
  struct Case {
    const char *name;
    // Runs after frames 0 and 1 went into a_; gives the frame then read into a_.
    std::function<uint32_t(KeptReads &)> between;
  };
  static uint32_t (*const cancel)(RUVPROGRESS *) = [](RUVPROGRESS *) -> uint32_t { return 1; };
  const Case cases[] = {
      {"the attribute off",
       [](KeptReads &t) {
         EXPECT_EQ(t.reader_.Set(RUVATTR_GIF_CANVAS_KEPT, 0), QK_OK);
         return 2u;
       }},
      {"the same frame again", [](KeptReads &) { return 1u; }},
      {"a jump back", [](KeptReads &) { return 0u; }},
      {"a jump ahead", [](KeptReads &) { return 3u; }},
      {"the last read into another buffer",
       [](KeptReads &t) {
         EXPECT_EQ(t.ReadFrame(2, t.b_), QK_OK);
         return 3u;
       }},
      {"a cancelled read",
       [](KeptReads &t) {
         t.reader_.handler()->progress.pfnProgress = cancel;
         EXPECT_EQ(t.ReadFrame(2, t.a_), RUVERR_CANCELED);
         t.reader_.handler()->progress.pfnProgress = nullptr;
         return 2u;
       }},
      {"a refused read",
       [](KeptReads &t) {
         EXPECT_EQ(t.reader_.Set(RUVATTR_GIF_MAX_PIXELS, 1), QK_OK);
         EXPECT_EQ(t.ReadFrame(2, t.a_), RUVERR_NO_MEMORY);
         EXPECT_EQ(t.reader_.Set(RUVATTR_GIF_MAX_PIXELS, 256), QK_OK);
         return 2u;
       }},
      {"a read of the frame's own image",
       [](KeptReads &t) {
         EXPECT_EQ(t.reader_.SetCanvas(false), QK_OK);
         EXPECT_EQ(GifRead(t.reader_.handler(), t.a_.data()), QK_OK);
         EXPECT_EQ(t.reader_.SetCanvas(true), QK_OK);
         return 2u;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(reader_.Set(RUVATTR_GIF_CANVAS_KEPT, 1), QK_OK);
    ASSERT_EQ(ReadFrame(0, a_), QK_OK);
    ASSERT_EQ(ReadFrame(1, a_), QK_OK);
    const uint32_t k = c.between(*this);
    std::memset(a_.data(), kScribble, a_.size());
    ASSERT_EQ(ReadFrame(k, a_), QK_OK);
    EXPECT_TRUE(a_.bytes() == want_[k].pixels) << "frame " << k;
  }
}

}  // namespace
