// Every frame against giflib: raw frames against DGifSlurp's images on every
// corpus file (rectangle, interlace flag, colour table, transparent index,
// delay, disposal, pixels; frame and loop count), and canvases against a
// compositor over giflib's frames on every animated corpus file and on
// generated animations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/giflibanim/giflibanim.h"
#include "support/animbuilder.h"
#include "support/framereader.h"
#include "support/readimage.h"
#include "support/refdecode.h"
#include "support/testfiles.h"

namespace {

using ruvpeer::PeerAnimation;
using ruvpeer::PeerFrame;
using ruvtest::FrameRead;
using ruvtest::FrameReader;

constexpr size_t kMaxFileBytes = 4u << 20;  // larger corpus files only slow the run

uint32_t DepthOf(size_t colors) { return colors <= 2 ? 1 : colors <= 16 ? 4 : 8; }

// Our raw frame k against giflib's; failures name the file and frame. Gives
// false for a frame whose code size is refused (below 2, which giflib takes):
// canvas mode draws nothing of it.
bool CompareRawFrame(FrameReader &ours, const PeerFrame &peer, const std::string &where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(ours.handler()->ulWidth, static_cast<uint32_t>(peer.width));
  EXPECT_EQ(ours.handler()->ulHeight, static_cast<uint32_t>(peer.height));
  EXPECT_EQ(ours.Query(RUVATTR_GIF_FRAME_LEFT), static_cast<uint32_t>(peer.left));
  EXPECT_EQ(ours.Query(RUVATTR_GIF_FRAME_TOP), static_cast<uint32_t>(peer.top));
  EXPECT_EQ(ours.Query(RUVATTR_GIF_INTERLACE), peer.interlaced ? 1u : 0u);
  EXPECT_EQ(ours.QuerySigned(RUVATTR_GIF_TRANSPARENT), peer.transparent);
  EXPECT_EQ(ours.Query(RUVATTR_GIF_DELAY), static_cast<uint32_t>(peer.delay));
  EXPECT_EQ(ours.Query(RUVATTR_GIF_DISPOSAL), static_cast<uint32_t>(peer.disposal));
  if (!peer.colors.empty()) {
    EXPECT_EQ(ours.handler()->ulBpp, DepthOf(peer.colors.size()));
    const std::vector<uint32_t> colors = ours.Colors();
    EXPECT_TRUE(std::equal(peer.colors.begin(), peer.colors.end(), colors.begin()));
  }
  const FrameRead read = ours.Read();
  if (read.rc == RUVERR_BAD_CODE_SIZE) return false;
  EXPECT_EQ(read.rc, QK_OK);
  EXPECT_FALSE(read.truncated);
  const std::vector<uint8_t> want =
      ruvtest::RefImageBuffer(peer.pixels, read.width, read.height, read.bpp, false);
  EXPECT_TRUE(read.pixels == want) << "pixels differ";
  return true;
}

// The frame with nothing drawn, its rectangle and disposal kept.
PeerFrame Undrawn(PeerFrame frame) {
  frame.transparent = 0;
  std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
  return frame;
}

// The canvases of our reader (switched to canvas mode) for frames [0, count).
std::vector<std::vector<uint8_t>> OurCanvases(FrameReader &ours, uint32_t count) {
  std::vector<std::vector<uint8_t>> canvases;
  EXPECT_EQ(ours.SetCanvas(true), QK_OK);
  for (uint32_t k = 0; k < count; ++k) {
    EXPECT_EQ(ours.Select(k), QK_OK);
    const FrameRead read = ours.Read();
    EXPECT_EQ(read.rc, QK_OK) << "frame " << k;
    EXPECT_EQ(read.bpp, 32u);
    canvases.push_back(ruvtest::CanvasRgba(read.pixels, read.width, read.height));
  }
  return canvases;
}

void ExpectSameCanvases(const std::vector<std::vector<uint8_t>> &ours,
                        const std::vector<std::vector<uint8_t>> &peer, const std::string &name) {
  EXPECT_EQ(ours.size(), peer.size()) << name;
  for (size_t k = 0; k < std::min(ours.size(), peer.size()); ++k) {
    const std::vector<uint8_t> want = ruvtest::ShownRgba(peer[k]);
    if (ours[k] == want) continue;
    size_t i = 0;
    while (i < std::min(ours[k].size(), want.size()) && ours[k][i] == want[i]) ++i;
    ADD_FAILURE() << name << ": canvas of frame " << k << " differs from the compositor's at byte "
                  << i << " of " << want.size() << " (" << ours[k].size() << " bytes)";
    return;
  }
}

struct CorpusTally {
  int files = 0, frames = 0, animated = 0;
};

void CompareCorpusFile(const std::string &path, CorpusTally *tally) {
  const std::vector<uint8_t> bytes = ruvtest::ReadWholeFile(path);
  if (bytes.size() > kMaxFileBytes) return;
  PeerAnimation peer = ruvpeer::GiflibSlurp(bytes);
  if (!peer.opened || peer.frames.empty()) return;
  FrameReader ours(bytes);
  if (ours.rcOpen() != QK_OK) {
    ADD_FAILURE() << path << ": giflib reads it, the open gives " << ours.rcOpen();
    return;
  }
  ++tally->files;
  const uint32_t count = ours.Query(RUVATTR_GIF_FRAME_COUNT);
  if (peer.complete) {
    EXPECT_EQ(count, static_cast<uint32_t>(peer.imageCount)) << path;
    EXPECT_EQ(ours.QuerySigned(RUVATTR_GIF_LOOP_COUNT), peer.loopCount) << path;
  } else {
    EXPECT_GE(count, peer.frames.size()) << path;
  }
  EXPECT_EQ(ours.Query(RUVATTR_GIF_SCREEN_WIDTH), static_cast<uint32_t>(peer.screenWidth)) << path;
  EXPECT_EQ(ours.Query(RUVATTR_GIF_SCREEN_HEIGHT), static_cast<uint32_t>(peer.screenHeight))
      << path;
  EXPECT_EQ(ours.Query(RUVATTR_GIF_BACKGROUND), static_cast<uint32_t>(peer.background)) << path;
  const uint32_t compared = std::min<uint32_t>(count, static_cast<uint32_t>(peer.frames.size()));
  for (uint32_t k = 0; k < compared; ++k) {
    ASSERT_EQ(ours.Select(k), QK_OK) << path << " frame " << k;
    if (!CompareRawFrame(ours, peer.frames[k], path + " frame " + std::to_string(k))) {
      peer.frames[k] = Undrawn(peer.frames[k]);
    }
    ++tally->frames;
  }
  const uint64_t screen = static_cast<uint64_t>(peer.screenWidth) * peer.screenHeight;
  if (compared > 1 && screen <= (uint64_t{1} << 22)) {
    ++tally->animated;
    ExpectSameCanvases(OurCanvases(ours, compared), ruvpeer::CompositeAll(peer), path);
  }
}

TEST(FramesGiflib, EveryCorpusFileAgreesFrameByFrame) {
  if (!ruvtest::HaveCorpus()) GTEST_SKIP() << ruvtest::CorpusMissing();
  const std::vector<std::string> files = ruvtest::CorpusGifs();
  ruvtest::TraceScratch trace;
  CorpusTally tally;
  for (const std::string &file : files) CompareCorpusFile(file, &tally);
  std::cout << tally.files << " files, " << tally.frames << " frames, " << tally.animated
            << " animations composited\n";
  EXPECT_GT(tally.animated, 10);
}

// Frame k of a generated animation as the compositor takes it, from what
// was written and the reference decoder (for frames giflib refuses or
// cannot finish: cut ones, and codes past a table's size).
PeerFrame ReferenceFrame(const ruvtest::AnimSpec &plan, uint32_t k) {
  const ruvtest::AnimFrame &frame = plan.frames[k];
  PeerFrame f;
  f.left = frame.left;
  f.top = frame.top;
  f.width = frame.width;
  f.height = frame.height;
  f.transparent = frame.gce ? frame.transparent : -1;
  f.disposal = frame.gce ? frame.disposal : 0;
  for (const ruvtest::Rgb &c : ruvtest::FrameTable(plan, frame)) {
    f.colors.push_back(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
  }
  int codeSize = 0;
  const std::vector<uint8_t> data = ruvtest::FrameData(frame, plan.globalDepth, &codeSize);
  const size_t w = frame.width;
  const std::vector<uint8_t> stream = ruvtest::RefDecodePixels(data, codeSize, w * frame.height);
  const std::vector<uint32_t> order = ruvtest::FileRowOrder(frame.height, frame.interlaced);
  f.pixels.resize(stream.size());
  for (size_t i = 0; i < order.size(); ++i) {
    std::copy_n(stream.begin() + static_cast<ptrdiff_t>(i * w), w,
                f.pixels.begin() + static_cast<ptrdiff_t>(order[i] * w));
  }
  return f;
}

// Frame k of a generated animation read raw: its pixels are the reference
// decoder's of the data written (for frames giflib refuses or cannot finish:
// cut ones, and codes past a local table's size).
void CheckAgainstReference(const ruvtest::AnimSpec &plan, const std::vector<uint8_t> &bytes,
                           uint32_t k) {
  SCOPED_TRACE("frame " + std::to_string(k) + " against the reference decoder");
  const ruvtest::AnimFrame &frame = plan.frames[k];
  FrameReader reader(bytes);
  ASSERT_EQ(reader.Select(k), QK_OK);
  const FrameRead read = reader.Read();
  ASSERT_EQ(read.rc, QK_OK);
  const bool cut = frame.cutAfter != SIZE_MAX;
  EXPECT_EQ(read.truncated, cut && read.width * read.height > 0);
  int codeSize = 0;
  const std::vector<uint8_t> data = ruvtest::FrameData(frame, plan.globalDepth, &codeSize);
  const std::vector<uint8_t> pixels =
      ruvtest::RefDecodePixels(data, codeSize, size_t{read.width} * read.height);
  EXPECT_TRUE(read.pixels ==
              ruvtest::RefImageBuffer(pixels, read.width, read.height, read.bpp, frame.interlaced));
}

TEST(FramesGiflib, GeneratedAnimationsCompositeAsGiflibFramesDo) {
  ruvtest::TraceScratch trace;
  for (const ruvtest::AnimSpec &plan : ruvtest::CoverageAnimations()) {
    SCOPED_TRACE(plan.name);
    const std::vector<uint8_t> bytes = ruvtest::MakeAnimation(plan);
    PeerAnimation peer = ruvpeer::GiflibSlurp(bytes);
    ASSERT_TRUE(peer.opened);
    FrameReader ours(bytes);
    ASSERT_EQ(ours.rcOpen(), QK_OK);
    const uint32_t count = ours.Query(RUVATTR_GIF_FRAME_COUNT);
    ASSERT_EQ(count, plan.frames.size());
    EXPECT_EQ(ours.QuerySigned(RUVATTR_GIF_LOOP_COUNT), plan.loop);
    EXPECT_LE(peer.frames.size(), count);
    for (uint32_t k = 0; k < count; ++k) {
      if (k < peer.frames.size()) {
        ASSERT_EQ(ours.Select(k), QK_OK);
        EXPECT_TRUE(CompareRawFrame(ours, peer.frames[k], "frame " + std::to_string(k)));
      } else {
        CheckAgainstReference(plan, bytes, k);
        peer.frames.push_back(ReferenceFrame(plan, k));
      }
    }
    ExpectSameCanvases(OurCanvases(ours, count), ruvpeer::CompositeAll(peer), plan.name);
  }
}

}  // namespace
