// Animations written by GifWrite, read by giflib (the raw frames as given),
// by giflib plus a host's compositor and by our canvas mode (the frames as
// shown), and by Pillow (RGBA): a minimized file must show exactly what the
// plain file shows, frame by frame.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "peers/giflibanim/giflibanim.h"
#include "peers/pillowcheck.h"
#include "ruvgif.h"
#include "support/animwrite.h"
#include "support/framereader.h"
#include "support/testfiles.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ruvtest::HostAnim;
using ruvtest::HostFrame;

// Uses the frame's own colours or, when it has none, an even grey ramp of 1 << bpp entries from
// black to white. With bpp 2 the steps i * 255 / 3 are 0, 85, 170 and 255, and multiplying by
// 0x010101 copies the step into red, green and blue, so 85 becomes 0x555555. The ramp needs bpp of
// at least 1, since n - 1 is the divisor.
std::vector<uint32_t> ColorsOf(const HostFrame &f) {
  if (!f.colors.empty()) return f.colors;
  std::vector<uint32_t> grey;
  const uint32_t n = 1u << f.bpp;
  for (uint32_t i = 0; i < n; ++i) grey.push_back((i * 255 / (n - 1)) * 0x010101u);
  return grey;
}

// giflib's frames of a file: with `exact`, each frame is the host's frame
// (place, pixels, colours, delay, disposal, transparency); else only the
// count, delays and disposals.
void CheckGiflib(const HostAnim &anim, const Bytes &file, bool exact) {
  ruvpeer::MemoryInput reader{file.data(), file.size()};
  int err = 0;
  GifFileType *gif = ruvpeer::GiflibOpen(&reader, &err);
  ASSERT_NE(gif, nullptr) << GifErrorString(err);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  // The counts must agree before the loop, which uses giflib's index to reach into anim.frames.
  ASSERT_EQ(static_cast<size_t>(gif->ImageCount), anim.frames.size());
  for (int i = 0; i < gif->ImageCount; ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    const HostFrame &f = anim.frames[static_cast<size_t>(i)];
    const SavedImage &image = gif->SavedImages[i];
    GraphicsControlBlock gcb{};
    // A frame without a graphics control extension has to read as delay 0, disposal 0 and no
    // transparent colour. A zeroed block alone would name palette index 0 as transparent.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &gcb);
    EXPECT_EQ(static_cast<uint32_t>(gcb.DelayTime), f.delay);
    EXPECT_EQ(static_cast<uint32_t>(gcb.DisposalMode), f.disposal);
    // Minimized animations stop here; their pixels are judged as shown, by CheckShown.
    if (!exact) continue;
    EXPECT_EQ(gcb.TransparentColor, f.transparent);
    const GifImageDesc &d = image.ImageDesc;
    EXPECT_EQ(static_cast<uint32_t>(d.Left), f.left);
    EXPECT_EQ(static_cast<uint32_t>(d.Top), f.top);
    // Width and height are fatal checks because the raster comparison below reads f.pixels.size()
    // bytes from giflib's buffer, which is sized by the image descriptor.
    ASSERT_EQ(static_cast<uint32_t>(d.Width), f.width);
    ASSERT_EQ(static_cast<uint32_t>(d.Height), f.height);
    EXPECT_TRUE(Bytes(image.RasterBits, image.RasterBits + f.pixels.size()) == f.pixels);
    // A frame's local colour map takes precedence over the screen's.
    const ColorMapObject *map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    ASSERT_NE(map, nullptr);
    const std::vector<uint32_t> colors = ColorsOf(f);
    // Compares the entries both sides have. The file's map may be longer than the frame's list, or
    // shorter, as when a minimized still carries fewer entries than its depth holds.
    for (size_t c = 0; c < colors.size() && c < static_cast<size_t>(map->ColorCount); ++c) {
      const GifColorType &g = map->Colors[c];
      EXPECT_EQ(static_cast<uint32_t>(g.Red << 16 | g.Green << 8 | g.Blue), colors[c]) << c;
    }
  }
  DGifCloseFile(gif, &err);
}

// What the minimized file shows, frame by frame, through giflib and a host's
// compositor and through our canvas mode: what the plain file shows through
// giflib and the compositor.
void CheckShown(const Bytes &plain, const Bytes &minimized) {
  // The plain file sets the expectation, so both readers of the minimized file are held to the
  // same frames.
  const std::vector<Bytes> want = ruvpeer::CompositeAll(ruvpeer::GiflibSlurp(plain));
  const std::vector<Bytes> peer = ruvpeer::CompositeAll(ruvpeer::GiflibSlurp(minimized));
  // Guards peer[k] below, which is indexed by the plain file's frame count.
  ASSERT_EQ(peer.size(), want.size());
  ruvtest::FrameReader ours(minimized);
  ASSERT_EQ(ours.rcOpen(), QK_OK);
  ASSERT_EQ(ours.SetCanvas(true), QK_OK);
  for (uint32_t k = 0; k < want.size(); ++k) {
    const Bytes shown = ruvtest::ShownRgba(want[k]);
    EXPECT_TRUE(ruvtest::ShownRgba(peer[k]) == shown) << "giflib, frame " << k;
    ASSERT_EQ(ours.Select(k), QK_OK);
    const ruvtest::FrameRead read = ours.Read();
    ASSERT_EQ(read.rc, QK_OK);
    EXPECT_TRUE(ruvtest::CanvasRgba(read.pixels, read.width, read.height) == shown)
        << "canvas mode, frame " << k;
  }
}

// The frames as shown, when every frame covers the screen and is opaque.
bool ShownFrames(const HostAnim &anim, Bytes *rgba) {
  // A frame that covers the screen with no transparent index hides what came before, so its own
  // pixels are what is shown. The tests all run before the first append, so rgba is untouched when
  // the result is false. The animation must have at least one frame.
  const HostFrame &first = anim.frames[0];
  for (const HostFrame &f : anim.frames) {
    if (f.width != first.width || f.height != first.height || f.transparent >= 0) return false;
  }
  if (anim.screenWidth != first.width || anim.screenHeight != first.height) return false;
  for (const HostFrame &f : anim.frames) {
    const std::vector<uint32_t> colors = ColorsOf(f);
    for (uint8_t p : f.pixels) {
      // Frames follow one another without separators, the layout the Pillow script gets by joining
      // its frames. Colour 0x102030 is appended as 16, 32, 48, 255.
      rgba->insert(rgba->end(), {static_cast<uint8_t>(colors[p] >> 16),
                                 static_cast<uint8_t>(colors[p] >> 8),
                                 static_cast<uint8_t>(colors[p]), 255});
    }
  }
  return true;
}

TEST(AnimWritePeers, GiflibGetsTheFramesAndEveryReaderShowsTheSameMinimized) {
  ruvtest::ScratchDir scratch;
  setenv("QKTRACEPATH", scratch.path().c_str(), 1);
  std::mt19937 rng(2024);
  std::ofstream manifest(scratch.file("manifest.txt"));
  size_t files = 0, smaller = 0;
  size_t plainBytes = 0, minimizedBytes = 0;
  for (int n = 0; n < 300; ++n) {
    SCOPED_TRACE(testing::Message() << "animation " << n);
    HostAnim anim = ruvtest::RandomAnim(rng, n < 250 ? 24 : 200);
    const ruvtest::HostAnimResult plain = ruvtest::WriteAnim(anim);
    ASSERT_EQ(plain.close, QK_OK);
    // Only this flag changes between the two writes, so a difference in what is shown comes from
    // minimizing.
    anim.minimize = true;
    const ruvtest::HostAnimResult minimized = ruvtest::WriteAnim(anim);
    ASSERT_EQ(minimized.close, QK_OK);
    // A fatal failure in these helpers returns from the helper alone, so the loop still goes on to
    // the later animations.
    CheckGiflib(anim, plain.bytes, true);
    CheckGiflib(anim, minimized.bytes, false);
    CheckShown(plain.bytes, minimized.bytes);
    plainBytes += plain.bytes.size();
    minimizedBytes += minimized.bytes.size();
    // Adds 1 when the minimized file is no larger; equal sizes count too.
    smaller += minimized.bytes.size() <= plain.bytes.size();
    std::ostringstream name;
    name << "a" << n;
    const std::string base = scratch.file(name.str());
    ruvtest::WriteWholeFile(base + ".plain.gif", plain.bytes);
    ruvtest::WriteWholeFile(base + ".min.gif", minimized.bytes);
    Bytes rgba;
    if (ShownFrames(anim, &rgba)) ruvtest::WriteWholeFile(base + ".rgba", rgba);
    manifest << base << "\n";
    ++files;
  }
  // Closing flushes the list to disk before the Python process opens it.
  manifest.close();
  unsetenv("QKTRACEPATH");
  EXPECT_LT(minimizedBytes, plainBytes);
  // For 300 files the bound is 270, so at least 271 must be no larger when minimized. A few may
  // grow, but the total above may not.
  EXPECT_GT(smaller, files * 9 / 10);

  // The skip comes after the giflib and canvas checks, so those have run, and their failures still
  // count, on a machine without Pillow.
  if (!ruvtest::HavePillow()) {
    GTEST_SKIP() << ruvtest::kPillowPython << " with python3-pil is needed for the Pillow half";
  }
  // One interpreter for every file; it prints one line per file.
  const std::string script = R"(
import os, sys
from PIL import Image, ImageSequence
import numpy
def shown(frame):
    # A pixel that shows nothing has no colour.
    a = numpy.array(frame.convert('RGBA'))
    a[a[:, :, 3] == 0] = 0
    return a.tobytes()
def frames(path):
    im = Image.open(path)
    return [(shown(f), f.info.get('duration', 0)) for f in ImageSequence.Iterator(im)]
for base in open(sys.argv[1]).read().split():
    try:
        plain = frames(base + '.plain.gif')
        small = frames(base + '.min.gif')
        if len(plain) != len(small):
            print('FAIL', base, 'frames', len(plain), len(small))
            continue
        bad = [i for i in range(len(plain)) if plain[i] != small[i]]
        if bad:
            print('FAIL', base, 'frame', bad[0])
            continue
        if os.path.exists(base + '.rgba'):
            want = open(base + '.rgba', 'rb').read()
            if b''.join(f[0] for f in plain) != want:
                print('FAIL', base, 'not the frames given')
                continue
        print('OK', base)
    except Exception as e:
        print('FAIL', base, repr(e))
)";
  // For each base path the script compares pixels and durations of the two files, then the plain
  // frames with the .rgba file where one was written. An exception becomes a FAIL line, so one
  // unreadable file does not stop the rest. The manifest is split at white space, so the scratch
  // path must contain none.
  const ruvtest::PillowLines pillow =
      ruvtest::RunPillow(scratch.path(), script, scratch.file("manifest.txt"));
  ASSERT_TRUE(pillow.ran);
  for (const std::string &line : pillow.failures) ADD_FAILURE() << "Pillow: " << line;
  // Counting the OK lines also catches an interpreter that stops early without printing a failure.
  EXPECT_EQ(pillow.ok, files);
}

// Output callback for giflib: appends to the vector passed to EGifOpen as user data. Returning n
// reports a full write; a smaller count would be taken as an error.
int WriteMem(GifFileType *gif, const GifByteType *data, int n) {
  auto *out = static_cast<Bytes *>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// giflib's file of a still at the frame's own depth.
Bytes GiflibStill(const HostFrame &f) {
  Bytes out;
  int err = 0;
  GifFileType *gif = EGifOpen(&out, WriteMem, &err);
  std::vector<GifColorType> colors;
  for (uint32_t c : ColorsOf(f)) {
    colors.push_back({static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                      static_cast<GifByteType>(c)});
  }
  // giflib accepts only a power of two as the colour count, so a frame's own colour list must have
  // such a length; the grey ramp always does.
  ColorMapObject *map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
  EGifPutScreenDesc(gif, static_cast<int>(f.width), static_cast<int>(f.height),
                    static_cast<int>(f.bpp), 0, map);
  // With no local map, the image uses the screen's map set just above.
  EGifPutImageDesc(gif, 0, 0, static_cast<int>(f.width), static_cast<int>(f.height), false,
                   nullptr);
  for (uint32_t y = 0; y < f.height; ++y) {
    // giflib takes a non-const line because it masks the indices to the map's depth in place.
    // Indices below 1 << bpp come out unchanged.
    EGifPutLine(gif, const_cast<GifPixelType *>(&f.pixels[size_t{y} * f.width]),
                static_cast<int>(f.width));
  }
  // Closing writes the end of the file, so out is complete only after this call. The map is freed
  // separately, because giflib keeps its own copy.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

// Minimized, a still is never larger than giflib's, and smaller when it
// uses fewer colours than its depth holds.
TEST(AnimWritePeers, MinimizedStillsAreNeverLargerThanGiflib) {
  ruvtest::ScratchDir scratch;
  setenv("QKTRACEPATH", scratch.path().c_str(), 1);
  std::mt19937 rng(31);
  // colours is how many indices the pixels use, which may be fewer than the 1 << bpp palette
  // entries. Pattern 0 is noise, 1 is slanted bands and 2 is sparse specks.
  struct Kind {
    const char *name;
    uint32_t bpp, colours;
    int pattern;
  };
  const Kind kinds[] = {{"noise 256", 8, 256, 0}, {"noise 16 in 8 bits", 8, 16, 0},
                        {"bands 256", 8, 256, 1}, {"specks 2 in 8 bits", 8, 2, 2},
                        {"noise 16", 4, 16, 0},   {"bands 16", 4, 16, 1},
                        {"line art", 1, 2, 2}};
  for (const Kind &kind : kinds) {
    for (uint32_t side : {37u, 300u, 900u}) {
      SCOPED_TRACE(testing::Message() << kind.name << " " << side);
      HostFrame f;
      f.width = side;
      // Integer arithmetic gives 37 x 25, 300 x 201 and 900 x 601.
      f.height = side * 2 / 3 + 1;
      f.bpp = kind.bpp;
      f.colors.resize(size_t{1} << kind.bpp);
      for (uint32_t &c : f.colors) c = rng() & 0xFFFFFF;
      f.pixels.resize(size_t{f.width} * f.height);
      for (size_t i = 0; i < f.pixels.size(); ++i) {
        const size_t x = i % f.width, y = i / f.width;
        // Bands step every 3 columns and every 5 rows: x 10, y 12 gives 3 + 2 = 5. Specks set
        // about one pixel in 29.
        const uint32_t v = kind.pattern == 0   ? rng()
                           : kind.pattern == 1 ? static_cast<uint32_t>(x / 3 + y / 5)
                                               : (rng() % 29 == 0 ? 1u : 0u);
        // The remainder keeps indices below kind.colours, so 16 colours in 8 bits leaves palette
        // entries 16 to 255 unused.
        f.pixels[i] = static_cast<uint8_t>(v % kind.colours);
      }
      const Bytes ours = ruvtest::WriteStill(f, true);
      const Bytes theirs = GiflibStill(f);
      // Strictly smaller is required only where the palette has unused entries; a full palette,
      // such as 2 colours at 1 bit, may tie.
      if (kind.colours < (1u << kind.bpp)) {
        EXPECT_LT(ours.size(), theirs.size());
      } else {
        EXPECT_LE(ours.size(), theirs.size());
      }
      HostAnim one_frame;
      one_frame.frames.push_back(f);
      // The exact check applies to these minimized stills too: they must keep the frame's size and
      // pixel indices, not just its look.
      CheckGiflib(one_frame, ours, true);
    }
  }
  unsetenv("QKTRACEPATH");
}

}  // namespace
