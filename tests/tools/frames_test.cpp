// The command on animations: frames shown, decoded, encoded, optimized and
// checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Cli;
using tooltest::Contains;
using tooltest::kSamples;
using tooltest::kTools;
using tooltest::Result;

// Only builds the path and doesn't look whether the file is there, so each test that calls this
// checks fs::exists and skips when the corpus is absent.
std::string Animated(const char *name) { return ruvtest::CorpusDir() + "/gif-test-suite/" + name; }

// Runs a Python snippet with Pillow on the arguments; its output.
Result Python(const std::string &code, const std::vector<std::string> &args) {
  // The snippet travels as one argument after -c with no shell in between, so its quotes and line
  // breaks arrive unchanged. The extra arguments become sys.argv[1] onwards.
  std::vector<std::string> argv{RUVGIF_PYTHON, "-c", code};
  argv.insert(argv.end(), args.begin(), args.end());
  return tooltest::Run(argv);
}

// Pillow's frames of a GIF as RGBA, transparent pixels as 0; one line per
// frame: its duration and a digest of its pixels.
const char *kPillowFrames = R"(
import hashlib, sys
from PIL import Image, ImageSequence
im = Image.open(sys.argv[1])
print("loop", im.info.get("loop"))
for f in ImageSequence.Iterator(im):
    px = f.convert("RGBA")
    data = bytes(b for p in px.getdata() for b in (p if p[3] else (0, 0, 0, 0)))
    print(f.info.get("duration"), px.size, hashlib.sha1(data).hexdigest())
)";

TEST(Frames, InfoShowsEveryFrame) {
  const std::string gif = Animated("animated_loop_variable_delay.gif");
  if (!fs::exists(gif)) GTEST_SKIP() << "corpus not found";
  Result r = Cli({"info", "--json", "--frames", gif});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "\"screen\": [100, 100]")) << r.out;
  // The comma after the number belongs to the match: without it a count of 40 would pass as well.
  EXPECT_TRUE(Contains(r.out, "\"frames\": 4,")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\"loop\": 0,")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\"frame_list\": [{\"index\": 0, \"left\": 0, \"top\": 0")) << r.out;
  // Frames are counted from 0, so index 3 is the last of the four.
  EXPECT_TRUE(Contains(r.out, "{\"index\": 3,")) << r.out;
  r = Cli({"info", "--frames", gif});
  EXPECT_TRUE(Contains(r.out, "  frames:        4\n  loop:          forever\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "  frame 3: 30 x 30 at (60, 60), delay 100 cs, disposal keep, 1-bit"))
      << r.out;
  // Frame count and delays as Pillow reads them.
  if (!tooltest::HavePillow()) return;
  // Pillow gives durations in milliseconds while the command prints hundredths of a second, hence
  // the division by 10: a frame of 1000 ms becomes 100, the delay expected of frame 3 above. The
  // third frame differs with 10, so a mixed-up order of delays would show.
  const Result pillow = Python(
      "import sys\nfrom PIL import Image, ImageSequence\nim = Image.open(sys.argv[1])\n"
      "print(im.n_frames, [f.info['duration'] // 10 for f in ImageSequence.Iterator(im)])",
      {gif});
  EXPECT_EQ(pillow.out, "4 [100, 100, 10, 100]\n") << pillow.err;
}

TEST(Frames, CanvasesAreTheSuitesPictures) {
  if (!tooltest::HavePillow()) GTEST_SKIP() << "Pillow is needed";
  if (!Contains(Cli({"--version"}).out, "PNG")) GTEST_SKIP() << "no PNG in this build";
  const std::string suite = ruvtest::CorpusDir() + "/pygif-test-suite";
  if (!fs::exists(suite)) GTEST_SKIP() << "corpus not found";
  ruvtest::ScratchDir dir;
  // Run adds no QKTRACEPATH of its own as Cli does. It is set here so that the command, whose path
  // the script receives, inherits a trace directory inside the scratch directory.
  const Result r =
      tooltest::Run({RUVGIF_PYTHON, kTools + "/frames_check.py", RUVGIF_CLI, suite, dir.path()},
                    {{"QKTRACEPATH", dir.path()}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The exit status alone would also be 0 for a script that found nothing to do, so its report of
  // a comparison is required too.
  EXPECT_TRUE(Contains(r.out, "compared ")) << r.out;
}

// The frame number goes into the output name through a single %d, which may carry a width: %02d
// gives f-00.bmp to f-03.bmp, plain %d gives c-0.bmp to c-3.bmp. Requests that can't be met end
// with status 1.
TEST(Frames, DecodeChoosesFramesAndRefusesMissingOnes) {
  ruvtest::ScratchDir dir;
  const std::string gif = Animated("animated_loop.gif");
  if (!fs::exists(gif)) GTEST_SKIP() << "corpus not found";
  Result r = Cli({"decode", "--all", gif, dir.file("f-%02d.bmp")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, " (4 frames)")) << r.out;
  r = Cli({"-q", "decode", "--all", "--canvas", gif, dir.file("c-%d.bmp")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.file("c-3.bmp")));
  for (const char *name : {"f-00.bmp", "f-01.bmp", "f-02.bmp", "f-03.bmp"}) {
    EXPECT_TRUE(fs::exists(dir.file(name))) << name;
  }
  // Even with -q the warning about the dropped frames is expected on stderr, and the status stays
  // 0. The comparison is exact, so any further message would fail the test.
  r = Cli({"-q", "encode", gif, dir.file("first.gif")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "ruvgif: " + gif +
                       ": warning: only the first of its 4 frames is encoded (optimize "
                       "keeps them all)\n");
  // Valid numbers run from 0 to 3, which makes 4 the first one past the end and the case an
  // off-by-one error would let through.
  r = Cli({"decode", "--frame", "4", gif, dir.file("x.bmp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "there is no frame 4 (the file has 4)")) << r.err;
  // Without a %d, all four frames would go to the same name.
  r = Cli({"decode", "--all", gif, dir.file("no-pattern.bmp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "--all needs OUT with one %d")) << r.err;
  // To printf, %s and %n would both stand for arguments that nobody passes. The name holds no %d
  // either, so it has to be refused.
  r = Cli({"decode", "--all", gif, dir.file("%s-%n.bmp")});
  EXPECT_EQ(r.status, 1) << "a pattern is never a format string";
}

// The same cut file is given to three subcommands, which differ in how they treat the loss: check
// fails, info reports it as a field, and decode writes what it has with a warning unless --strict
// turns that into a failure.
TEST(Frames, TruncatedFramesFailTheCheckAndWarnOnDecode) {
  ruvtest::ScratchDir dir;
  std::vector<uint8_t> bytes = ruvtest::ReadWholeFile(kSamples + "/rose.gif");
  // Keeps the first three fifths, so the file still opens but its image data stop early. The
  // multiplication has to come first, since 3 / 5 is 0 in integers: 1000 bytes would leave 600,
  // not none.
  bytes.resize(bytes.size() * 3 / 5);
  const std::string cut = dir.file("cut.gif");
  ruvtest::WriteWholeFile(cut, bytes);
  Result r = Cli({"check", cut});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.out, cut + ": truncated: the image data of frame 0 end early")) << r.out;
  r = Cli({"info", "--json", cut});
  EXPECT_TRUE(Contains(r.out, "\"truncated\": true")) << r.out;
  r = Cli({"decode", cut, dir.file("cut.bmp")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "warning: the image data of frame 0 end early")) << r.err;
  r = Cli({"decode", "--strict", cut, dir.file("strict.bmp")});
  EXPECT_EQ(r.status, 1);
  // A refused decode must not leave a partial picture under the requested name.
  EXPECT_FALSE(fs::exists(dir.file("strict.bmp")));
  // The uncut file passes the same check, which ties the failure above to the missing bytes and
  // not to the sample itself.
  r = Cli({"check", kSamples + "/rose.gif"});
  EXPECT_EQ(r.status, 0) << r.out;
}

// One composed frame is written as BMP and as PNG. The PNG is the reference, and the BMP is
// compared with it twice: as Pillow opens it, and as ImageMagick converts it.
TEST(Frames, CanvasBmpCarriesItsAlphaToPillowAndImageMagick) {
  if (!tooltest::HavePillow() || !tooltest::HaveImageMagick())
    GTEST_SKIP() << "needs Pillow and ImageMagick";
  if (!Contains(Cli({"--version"}).out, "PNG")) GTEST_SKIP() << "no PNG in this build";
  const std::string gif = Animated("animated_transparent_frame_restorebackground_loop.gif");
  if (!fs::exists(gif)) GTEST_SKIP() << "corpus not found";
  ruvtest::ScratchDir dir;
  for (const char *ext : {".bmp", ".png"}) {
    ASSERT_EQ(
        Cli({"-q", "decode", "--frame", "1", "--canvas", gif, dir.file(std::string("c") + ext)})
            .status,
        0);
  }
  // The PNG32: prefix makes ImageMagick write red, green, blue and alpha whatever the picture
  // holds, so the alpha it read from the BMP is still there to compare.
  ASSERT_EQ(
      tooltest::Run({RUVGIF_CONVERT, dir.file("c.bmp"), "PNG32:" + dir.file("im.png")}).status, 0);
  // Makes sure the comparison below means something. At least one pixel of the PNG must be fully
  // transparent, or a lost alpha could go unnoticed, and Pillow must open the BMP as RGBA and not
  // as plain RGB.
  const Result transparent = Python(
      "import sys\nfrom PIL import Image\n"
      "print(sum(1 for p in Image.open(sys.argv[1]).getdata() if p[3] == 0) > 0, "
      "Image.open(sys.argv[2]).mode)",
      {dir.file("c.png"), dir.file("c.bmp")});
  EXPECT_EQ(transparent.out, "True RGBA\n") << transparent.err;
  std::ofstream list(dir.file("pairs.txt"));
  // Each line holds one pair of paths with a tab between them, and the PNG stands first in both
  // pairs.
  list << dir.file("c.png") << '\t' << dir.file("c.bmp") << '\n'
       << dir.file("c.png") << '\t' << dir.file("im.png") << '\n';
  // The script is another process and sees only what has left the stream's buffer, so the list
  // must be closed before it starts.
  list.close();
  const Result same =
      tooltest::Run({RUVGIF_PYTHON, kTools + "/compare_images.py", dir.file("pairs.txt")});
  EXPECT_EQ(same.status, 0) << same.out;
}

TEST(Frames, AFileWithoutItsTrailerIsSaidSo) {
  ruvtest::ScratchDir dir;
  std::vector<uint8_t> bytes = ruvtest::ReadWholeFile(kSamples + "/rose.gif");
  // A GIF ends with the trailer byte 0x3B, which is the character ';'. Checking it first makes
  // sure that pop_back takes the trailer and not a byte of the picture.
  ASSERT_EQ(bytes.back(), ';');
  bytes.pop_back();
  const std::string gif = dir.file("open.gif");
  ruvtest::WriteWholeFile(gif, bytes);
  // The open file and the whole one are checked in one call. Comparing the full output shows that
  // the note about the trailer goes to the first line only and that the results keep the order of
  // the arguments.
  Result r = Cli({"check", gif, kSamples + "/rose.gif"});
  EXPECT_EQ(r.status, 0) << "every pixel is there";
  EXPECT_EQ(r.out, gif + ": ok (GIF89a, 70 x 46, 8-bit, no trailer)\n" + kSamples +
                       "/rose.gif: ok (GIF89a, 70 x 46, 8-bit)\n");
  r = Cli({"info", "--json", gif});
  EXPECT_TRUE(Contains(r.out, "\"trailer\": false")) << r.out;
}

TEST(Frames, CommentsComeOutAsValidJson) {
  if (!tooltest::HavePillow()) GTEST_SKIP() << "Python is needed";
  const std::string suite = ruvtest::CorpusDir() + "/pygif-test-suite/";
  if (!fs::exists(suite + "comment.gif")) GTEST_SKIP() << "corpus not found";
  // Four inputs give four JSON objects, one to a line, which is why the script below can parse
  // line by line.
  const Result r = Cli({"info", "--json", suite + "comment.gif", suite + "nul-comment.gif",
                        suite + "invalid-utf8-comment.gif", suite + "large-comment.gif"});
  ASSERT_EQ(r.status, 0) << r.err;
  ruvtest::ScratchDir dir;
  // The unnamed stream is destroyed at the end of this statement. That flushes and closes the file
  // before Python opens it.
  std::ofstream(dir.file("lines.txt")) << r.out;
  // json.loads raises an error on a raw control character or broken syntax, so each printed line
  // proves that its object was valid. The first 12 characters and the length are enough to tell
  // the comments apart without printing the large one.
  const Result parsed = Python(
      "import json, sys\nfor l in open(sys.argv[1]):\n    c = json.loads(l)['comments']\n"
      "    print(repr(c[0][:12]), len(c[0]))",
      {dir.file("lines.txt")});
  // The NUL survives as a comment of one character. The invalid UTF-8 comes out as the two
  // characters U+00C3 and U+0028, and the large comment keeps its 12999 characters uncut.
  EXPECT_EQ(parsed.out, "'Hello World!' 12\n'\\x00' 1\n'Ã(' 2\n'Hello World!' 12999\n")
      << parsed.err;
}

TEST(Frames, SeveralInputsMakeTheAnimationPillowReads) {
  if (!tooltest::HavePillow()) GTEST_SKIP() << "Pillow is needed";
  ruvtest::ScratchDir dir;
  // Each input has its own background colour and a white pixel at (i, i), so a frame that is
  // repeated, swapped or shifted can't match the input it is compared with.
  const Result made = Python(R"(
import sys
from PIL import Image
for i, c in enumerate([(255, 0, 0), (0, 200, 0), (0, 0, 255)]):
    im = Image.new("RGB", (20, 10), c)
    im.putpixel((i, i), (255, 255, 255))
    im.save(sys.argv[1] + "/in%d.bmp" % i)
)",
                             {dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string out = dir.file("anim.gif");
  // Delays are given in hundredths of a second, one for each input, and Pillow reports them in
  // milliseconds: 10, 20 and 30 come back as 100, 200 and 300.
  const Result r = Cli({"encode", "--delays", "10,20,30", "--loop", "2", dir.file("in0.bmp"),
                        dir.file("in1.bmp"), dir.file("in2.bmp"), out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "3 frames -> " + out + " (20 x 10, ")) << r.out;
  const Result frames = Python(kPillowFrames, {out});
  ASSERT_EQ(frames.status, 0) << frames.err;
  // The match runs across the line break, which ties the delay of 100 to the first frame, the one
  // printed right after the loop count.
  EXPECT_TRUE(Contains(frames.out, "loop 2\n100 (20, 10)")) << frames.out;
  EXPECT_TRUE(Contains(frames.out, "\n200 (20, 10)") && Contains(frames.out, "\n300 (20, 10)"))
      << frames.out;
  // Each frame is its input, pixel for pixel.
  std::ofstream list(dir.file("pairs.txt"));
  for (int i = 0; i < 3; ++i) {
    // With --canvas the output is the composed 20 x 10 picture, which can be compared with the
    // input even if a frame stores only a part of the screen.
    ASSERT_EQ(Cli({"-q", "decode", "--frame", std::to_string(i), "--canvas", out,
                   dir.file("out" + std::to_string(i) + ".bmp")})
                  .status,
              0);
    list << dir.file("in" + std::to_string(i) + ".bmp") << '\t'
         << dir.file("out" + std::to_string(i) + ".bmp") << '\n';
  }
  list.close();
  const Result same =
      tooltest::Run({RUVGIF_PYTHON, kTools + "/compare_images.py", dir.file("pairs.txt")});
  EXPECT_EQ(same.status, 0) << same.out;
}

// The animation settings on one input make a one-frame animation, not a
// still that drops them.
TEST(Frames, OneInputKeepsItsDelayLoopAndDisposal) {
  ruvtest::ScratchDir dir;
  const std::string out = dir.file("one.gif");
  // The options stand after the file names here, unlike in the test above, so this also covers
  // that order of arguments.
  const Result r = Cli({"encode", kSamples + "/rose.gif", out, "--delay", "50", "--loop", "3",
                        "--disposal", "background"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The size is part of the expected text: a change to the encoder that alters the length of its
  // output fails here, even when the picture is the same.
  EXPECT_EQ(r.out, kSamples + "/rose.gif -> " + out + " (70 x 46, 1 frame, 4172 bytes)\n");
  const Result info = Cli({"info", "--frames", out});
  EXPECT_TRUE(Contains(info.out, "loop:          3 times\n")) << info.out;
  EXPECT_TRUE(Contains(info.out, "frame 0: 70 x 46 at (0, 0), delay 50 cs, disposal background"))
      << info.out;
}

TEST(Frames, OptimizeKeepsEveryFrameAndNeverGrows) {
  if (!tooltest::HavePillow()) GTEST_SKIP() << "Pillow is needed";
  ruvtest::ScratchDir dir;
  // The three files differ in what happens to a frame after it is shown, which decides what the
  // next one is drawn over.
  for (const char *name : {"animated_loop.gif", "animated_transparent_frame_restoreprev_loop.gif",
                           "animated_transparent_frame_restorebackground_loop.gif"}) {
    SCOPED_TRACE(name);
    const std::string in = Animated(name);
    // Skipping returns from the whole test and not just from this round, so the files after a
    // missing one aren't tried.
    if (!fs::exists(in)) GTEST_SKIP() << "corpus not found";
    const std::string out = dir.file(name);
    const Result r = Cli({"optimize", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, " bytes")) << r.out;
    // Equal sizes pass, since a file that can't be made smaller may stay as large as it was.
    EXPECT_LE(fs::file_size(out), fs::file_size(in));
    // Compares the loop count, the number of frames and each frame's duration, size and pixel
    // digest in one go. Colours behind transparent pixels count as 0 in the digest, so the
    // optimizer is free to change them.
    EXPECT_EQ(Python(kPillowFrames, {out}).out, Python(kPillowFrames, {in}).out);
  }
}

// Decoders differ on what a frame shows off the screen (cut off, or a larger
// canvas): such a file is copied as it is, with a warning.
TEST(Frames, OptimizeKeepsAFileWithAFrameOffTheScreenAsItIs) {
  const std::string in = Animated("animated_transparent_loop_frames_out_of_bounds.gif");
  if (!fs::exists(in)) GTEST_SKIP() << "corpus not found";
  ruvtest::ScratchDir dir;
  const std::string out = dir.file("out.gif");
  const Result r = Cli({"optimize", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, ", kept as it was)")) << r.out;
  EXPECT_EQ(r.err, "ruvgif: " + in +
                       ": warning: frame 0 lies partly outside the screen; the file is kept as "
                       "it is\n");
  // Comparing bytes is stricter than comparing frames: a rewritten file with the same pictures
  // would fail.
  EXPECT_EQ(ruvtest::ReadWholeFile(out), ruvtest::ReadWholeFile(in));
}

}  // namespace
