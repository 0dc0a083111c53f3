// Animations through the C++ interface: frames, their canvas in both channel
// orders, their own images, the pixel limit, errors, and the README's
// animation example.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ruvgif.hpp"
#include "sameimage.h"
#include "support/animbuilder.h"
#include "support/gifbuilder.h"

namespace {

namespace fs = std::filesystem;

// The test builders produce uint8_t while the C++ interface reads std::byte; C++ has no implicit
// conversion between the two, so each value is converted.
std::vector<std::byte> AsBytes(const std::vector<uint8_t> &v) {
  std::vector<std::byte> out(v.size());
  std::transform(v.begin(), v.end(), out.begin(), [](uint8_t b) { return std::byte{b}; });
  return out;
}

// The canvas of frame k as the library gives it (BGRA, bottom row first),
// through the handler alone.
std::vector<uint8_t> LibraryCanvas(std::span<const std::byte> bytes, uint32_t k) {
  ruvgif::Handler h = ruvgif::Handler::open_read(bytes);
  h.set(RUVATTR_GIF_CANVAS, 1u);
  h.set(RUVATTR_GIF_FRAME, k);
  // Asked after both attributes are set, so the buffer is sized for the picture they select.
  std::vector<uint8_t> pixels(h.stride() * h.height());
  h.read(pixels);
  return pixels;
}

ruvgif::Rgba LibraryPixel(const std::vector<uint8_t> &bgra, uint32_t width, uint32_t height,
                          uint32_t x, uint32_t y) {
  // The bottom row comes first, so y is turned round: in a 3 x 2 canvas, pixel (1, 0) is at ((2 -
  // 1 - 0) * 3 + 1) * 4 = 16. Rows need no padding at 4 bytes a pixel, and the cast keeps the
  // product from overflowing 32 bits.
  const uint8_t *p = bgra.data() + (static_cast<size_t>(height - 1 - y) * width + x) * 4;
  // Stored as blue, green, red, alpha; indexes 2 and 0 change places to give red first.
  return {p[2], p[1], p[0], p[3]};
}

// Also the properties a frame's own image carries.
void ExpectSameFrameImage(const ruvgif::Image &a, const ruvgif::Image &b) {
  ExpectSameImage(a, b);
  EXPECT_EQ(a.transparent, b.transparent);
  EXPECT_EQ(a.interlaced, b.interlaced);
}

// Each plan is opened twice, as RGBA with the frames' own images and as BGRA without them, and
// both are walked in step. The canvases are compared with what the handler gives for the same
// frame, so the C++ layer is checked against a second route through the library.
TEST(CppAnimation, FramesGiveTheCanvasTimingRectangleAndOwnImage) {
  for (const ruvtest::AnimSpec &plan : ruvtest::CoverageAnimations()) {
    SCOPED_TRACE(plan.name);
    const std::vector<std::byte> bytes = AsBytes(ruvtest::MakeAnimation(plan));
    ruvgif::Animation rgba = ruvgif::Animation::open(bytes, {.raw = true});
    ruvgif::Animation bgra = ruvgif::Animation::open(bytes, {.format = ruvgif::PixelFormat::bgra});
    ASSERT_EQ(rgba.frame_count(), plan.frames.size());
    EXPECT_EQ(rgba.width(), plan.width);
    EXPECT_EQ(rgba.height(), plan.height);
    EXPECT_EQ(rgba.background(), plan.background);
    // A negative loop in the plan means the file carries no loop count, which must come back as no
    // value and not as 0.
    EXPECT_EQ(rgba.loop_count(), plan.loop < 0 ? std::nullopt : std::optional<uint32_t>(plan.loop));
    uint32_t k = 0;
    auto other = bgra.begin();
    for (const ruvgif::Frame &frame : rgba) {
      SCOPED_TRACE("frame " + std::to_string(k));
      const ruvtest::AnimFrame &want = plan.frames[k];
      ASSERT_NE(other, bgra.end());
      EXPECT_EQ(frame.index, k);
      // Without a graphic control extension the file has no place for a delay or a disposal, so
      // both read as 0 whatever the plan holds.
      EXPECT_EQ(frame.delay, want.gce ? want.delay : 0u);
      EXPECT_EQ(frame.disposal, want.gce ? static_cast<uint32_t>(want.disposal) : 0u);
      EXPECT_EQ(frame.rect, (ruvgif::Rect{want.left, want.top, want.width, want.height}));
      // SIZE_MAX marks data that is not cut. A frame of zero width or height has no pixels to miss
      // and does not count as truncated.
      EXPECT_EQ(frame.truncated, want.cutAfter != SIZE_MAX && want.width * want.height > 0);
      ExpectSameFrameImage(frame.image, ruvgif::read(bytes, k));
      EXPECT_TRUE(other->image.pixels.empty()) << "own images only when asked";
      const std::vector<uint8_t> library = LibraryCanvas(bytes, k);
      ASSERT_EQ(frame.canvas.pixels.size(), library.size());
      EXPECT_EQ(frame.canvas.format, ruvgif::PixelFormat::rgba);
      EXPECT_EQ(other->canvas.format, ruvgif::PixelFormat::bgra);
      for (uint32_t y = 0; y < plan.height; ++y) {
        for (uint32_t x = 0; x < plan.width; ++x) {
          const ruvgif::Rgba p = LibraryPixel(library, plan.width, plan.height, x, y);
          // ASSERT, so that one wrong canvas stops at its first wrong pixel and does not report
          // thousands.
          ASSERT_EQ(frame.canvas.pixel(x, y), p) << x << "," << y;
          ASSERT_EQ(other->canvas.pixel(x, y), p) << x << "," << y;
        }
      }
      ++other;
      ++k;
    }
    EXPECT_EQ(k, plan.frames.size());
    // The second walk must end together with the first; the check inside the loop catches it
    // ending too early, this one too late.
    EXPECT_EQ(other, bgra.end());
  }
}

TEST(CppAnimation, RandomAccessAndASecondPassGiveTheSameFrames) {
  // Disposal 3 puts back what was there before the frame, so a canvas depends on the frames before
  // it and a wrong starting state shows.
  const ruvtest::AnimSpec plan = ruvtest::CoverageAnimations()[2];  // disposal 3
  const std::vector<std::byte> bytes = AsBytes(ruvtest::MakeAnimation(plan));
  ruvgif::Animation animation = ruvgif::Animation::open(bytes);
  // Holds copies of the pixels, so later calls on the animation cannot change what they are
  // compared with.
  std::vector<std::vector<uint8_t>> inOrder;
  for (const ruvgif::Frame &frame : animation) inOrder.push_back(frame.canvas.pixels);
  ASSERT_EQ(inOrder.size(), plan.frames.size());
  // Jumps both forward and backward, so a frame has to come out right whichever frame was drawn
  // last.
  for (uint32_t k : {3u, 1u, 4u, 0u, 2u}) {
    EXPECT_EQ(animation.frame(k).canvas.pixels, inOrder[k]) << "frame " << k;
  }
  size_t again = 0;
  for (const ruvgif::Frame &frame : animation) EXPECT_EQ(frame.canvas.pixels, inOrder[again++]);
  EXPECT_EQ(again, inOrder.size());
  // Moved, it still reads from its own copy of the bytes.
  ruvgif::Animation moved = std::move(animation);
  EXPECT_EQ(moved.frame(4).canvas.pixels, inOrder[4]);
  // Moves back into the object that was moved from, which must be usable again after the
  // assignment.
  animation = std::move(moved);
  EXPECT_EQ(animation.frame(1).canvas.pixels, inOrder[1]);
  EXPECT_EQ(animation.frame(2).canvas.pixels, inOrder[2]) << "the next frame after a move";
}

// A screen and an image of width x height pixels with no data behind: a
// handful of bytes that claim a large image.
std::vector<std::byte> Claim(uint16_t width, uint16_t height) {
  ruvtest::GifBuilder gif;
  // 0x80 says that a global colour table follows; with the size bits at 0 it has two entries.
  gif.Signature("GIF89a").Screen(width, height, 0x80).Table(ruvtest::TestColors(2));
  gif.Descriptor(0, 0, width, height, 0).ImageData(2, {}, 255, false);
  return AsBytes(gif.bytes());
}

TEST(CppLimits, LargeImagesAreRefusedBeforeAnythingIsAllocated) {
  // 65535 x 8192 = 536,862,720 pixels, claimed by fewer than 40 bytes: the size in the header says
  // nothing about how much data follows.
  const std::vector<std::byte> bomb = Claim(65535, 8192);  // 512 MiB of 8-bit pixels
  EXPECT_LT(bomb.size(), 40u);
  try {
    ruvgif::read(bomb);
    ADD_FAILURE() << "no exception";
  } catch (const ruvgif::Error &e) {
    EXPECT_EQ(e.code(), ruvgif::make_error_code(QKERR_OBJECT_TOOLARGE));
    // The message has to name the option, so that a caller with a large but wanted image knows
    // what to raise.
    EXPECT_NE(std::string(e.what()).find("max_pixels"), std::string::npos) << e.what();
  }
  std::error_code ec;
  ruvgif::Animation::open(bomb, {}, ec);
  EXPECT_EQ(ec, ruvgif::make_error_code(QKERR_OBJECT_TOOLARGE)) << "the canvas";
  // Without a canvas nothing of the screen's size is needed and the open succeeds. The limit then
  // applies when a frame's own image is asked for.
  ruvgif::Animation raw = ruvgif::Animation::open(bomb, {.canvas = false, .raw = true});
  ruvgif::Frame frame;
  raw.frame(0, frame, ec);
  EXPECT_EQ(ec, ruvgif::make_error_code(QKERR_OBJECT_TOOLARGE)) << "the frame's own image";
  // The form with an error code does not throw; it returns an image without pixels and leaves the
  // reason in ec.
  EXPECT_EQ(ruvgif::read(bomb, 0, {}, ec).pixels.size(), 0u);
  EXPECT_EQ(ec, ruvgif::make_error_code(QKERR_OBJECT_TOOLARGE));

  // The limit is inclusive and settable both ways.
  const std::vector<std::byte> small = Claim(30, 20);
  // 30 x 20 = 600 pixels: a limit of 600 lets the image through and 599 refuses it.
  EXPECT_EQ(ruvgif::read(small, {.max_pixels = 600}).height, 20u);
  ruvgif::read(small, {.max_pixels = 599}, ec);
  EXPECT_EQ(ec, ruvgif::make_error_code(QKERR_OBJECT_TOOLARGE));
  EXPECT_EQ(ruvgif::Animation::open(small, {.max_pixels = 600}).frame(0).canvas.pixels.size(),
            600u * 4);
  EXPECT_THROW(ruvgif::Animation::open(small, {.max_pixels = 599}), ruvgif::Error);
}

TEST(CppAnimation, FailuresSayWhatWentWrong) {
  std::error_code ec;
  const std::vector<std::byte> jpeg{std::byte{0xFF}, std::byte{0xD8}, std::byte{0xFF}};
  // On failure the returned animation tests false, and ec says why.
  EXPECT_FALSE(ruvgif::Animation::open(jpeg, {}, ec));
  EXPECT_EQ(ec, ruvgif::make_error_code(RUVERR_NOT_GIF));
  ruvgif::Animation::open(RUVGIF_BINARY_DIR "/no/such.gif", {}, ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  ruvgif::Animation::open(RUVGIF_BINARY_DIR, {}, ec);
  EXPECT_EQ(ec, std::errc::is_a_directory);
  // A device never ends, and a pipe without a writer would block the open.
  ruvgif::Animation::open("/dev/zero", {}, ec);
  EXPECT_EQ(ec, std::errc::invalid_argument);
  const std::string fifo = RUVGIF_BINARY_DIR "/scratch/cpp-animation.fifo";
  fs::create_directories(RUVGIF_BINARY_DIR "/scratch");
  // mkfifo fails when the path exists, as it would after a run that was broken off.
  fs::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Nobody writes to this pipe, so the refusal must come without waiting for a writer, or the test
  // would hang here.
  ruvgif::Animation::open(fifo, {}, ec);
  EXPECT_EQ(ec, std::errc::invalid_argument);
  fs::remove(fifo);

  const ruvtest::AnimSpec plan = ruvtest::CoverageAnimations()[0];
  const std::vector<std::byte> bytes = AsBytes(ruvtest::MakeAnimation(plan));
  ruvgif::Animation animation = ruvgif::Animation::open(bytes);
  try {
    // The count is one past the last index. The plan has four frames, so the message must speak of
    // frame 4.
    animation.frame(animation.frame_count());
    ADD_FAILURE() << "no exception";
  } catch (const ruvgif::Error &e) {
    EXPECT_EQ(e.rc(), RUVERR_NO_IMAGE);
    EXPECT_NE(std::string(e.what()).find("frame 4"), std::string::npos) << e.what();
  }
  ruvgif::read(bytes, 4, {}, ec);
  EXPECT_EQ(ec, ruvgif::make_error_code(RUVERR_NO_IMAGE));
  // An animation that was not opened is false and iterates over nothing, but asking it for a frame
  // throws.
  ruvgif::Animation empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_THROW(empty.frame(0), ruvgif::Error);
}

TEST(CppAnimation, FramesReadFromAFileAsFromMemory) {
  const ruvtest::AnimSpec plan = ruvtest::CoverageAnimations()[7];  // outside the screen
  const std::vector<uint8_t> raw = ruvtest::MakeAnimation(plan);
  const std::string path = RUVGIF_BINARY_DIR "/scratch/cpp-animation.gif";
  fs::create_directories(RUVGIF_BINARY_DIR "/scratch");
  // The stream is a temporary and closes at the end of this statement, so the whole file is on
  // disk before it is opened for reading.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(raw.data()), static_cast<std::streamsize>(raw.size()));
  ruvgif::Animation fromFile = ruvgif::Animation::open(path, {.raw = true});
  // The vector passed here is gone after this statement, so the frames below can come only from
  // the animation's own copy.
  ruvgif::Animation fromMemory = ruvgif::Animation::open(AsBytes(raw), {.raw = true});
  ASSERT_EQ(fromFile.frame_count(), fromMemory.frame_count());
  for (uint32_t k = 0; k < fromFile.frame_count(); ++k) {
    const ruvgif::Frame a = fromFile.frame(k), b = fromMemory.frame(k);
    EXPECT_EQ(a.canvas.pixels, b.canvas.pixels);
    ExpectSameFrameImage(a.image, b.image);
    // A third route: ruvgif::read opens the file anew for each frame and must give the same image.
    ExpectSameFrameImage(a.image, ruvgif::read(path, k));
  }
  fs::remove(path);
}

TEST(CppReadme, AnimationExampleIsInTheReadmeAndPrintsEveryFrame) {
  std::ifstream readme(RUVGIF_SOURCE_DIR "/README.md");
  std::ifstream example(RUVGIF_SOURCE_DIR "/examples/animation.cpp");
  const std::string text{std::istreambuf_iterator<char>(readme), {}};
  const std::string code{std::istreambuf_iterator<char>(example), {}};
  // The example's whole text must stand in the README between the code fences, so changing either
  // one alone fails here.
  EXPECT_NE(text.find("```cpp\n" + code + "```\n"), std::string::npos)
      << "README.md must show examples/animation.cpp exactly";

  ruvtest::AnimSpec plan;
  plan.width = 3;
  plan.height = 2;
  plan.globalDepth = 1;
  for (uint16_t i = 0; i < 2; ++i) {
    ruvtest::AnimFrame f;
    f.left = i;
    f.width = 2;
    f.height = 2;
    // Delays of 5 and 15 hundredths of a second, the unit of the GIF format, which the example
    // must print as 50 and 150 ms.
    f.delay = static_cast<uint16_t>(5 + i * 10);
    // Frame 0 puts colour 1 at the top left. Frame 1 starts at column 1 and leaves column 0 alone,
    // so the same colour is expected there for both frames.
    f.pixels = {1, 0, 0, 1};
    plan.frames.push_back(f);
  }
  const std::vector<uint8_t> raw = ruvtest::MakeAnimation(plan);
  const std::string dir = RUVGIF_BINARY_DIR "/scratch";
  fs::create_directories(dir);
  const std::string gif = dir + "/example-animation.gif", out = dir + "/example-animation.txt";
  std::ofstream(gif, std::ios::binary)
      .write(reinterpret_cast<const char *>(raw.data()), static_cast<std::streamsize>(raw.size()));
  const std::string command = std::string(RUVGIF_EXAMPLE_ANIMATION) + " " + gif + " > " + out;
  // std::system returns after the command has ended, so the output file is complete when it is
  // read below.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream said(out);
  // Colour 1 of the test table at the top left, from the first frame on.
  const ruvtest::Rgb c = ruvtest::TestColors(2)[1];
  // Six hexadecimal digits and the terminating zero need 7 bytes.
  char top[8];
  std::snprintf(top, sizeof top, "%02X%02X%02X", c.r, c.g, c.b);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(said), {}),
            "3 x 2, 2 frames\n0: 50 ms at 0,0, top left #" + std::string(top) +
                " alpha 255\n1: 150 ms at 1,0, top left #" + std::string(top) + " alpha 255\n");
  fs::remove(gif);
  fs::remove(out);
}

}  // namespace
