// The command's inputs and outputs of every kind, its limits, pipes,
// batches and trace, run end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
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

// Returns an empty string when the script exits with 0 and otherwise all it printed, so a caller's
// comparison with "" shows the script's own report on failure. Names go into the list separated by
// a tab and a newline, so neither character may occur in a path. Each call rewrites pairs.txt in
// the same directory.
std::string ComparePictures(const std::vector<std::pair<std::string, std::string>> &pairs,
                            const ruvtest::ScratchDir &dir, bool rgb = false) {
  std::ofstream list(dir.file("pairs.txt"));
  for (const auto &[a, b] : pairs) list << a << '\t' << b << '\n';
  // The list must be closed before the script starts: the stream is still in scope, and names left
  // in its buffer would be missing from the file the child process reads.
  list.close();
  std::vector<std::string> args{RUVGIF_PYTHON, kTools + "/compare_images.py",
                                dir.file("pairs.txt")};
  if (rgb) args.push_back("--rgb");
  const Result r = tooltest::Run(args);
  return r.status == 0 ? "" : r.out + r.err;
}

// Asks the command itself by running it with --version, so the tests follow what the binary under
// test was built with and not how the tests were compiled. Each call starts a process.
bool HavePng() { return Contains(Cli({"--version"}).out, "PNG"); }
bool HaveQuantizer() { return Contains(Cli({"--version"}).out, "colour reduction"); }

// A shell line run with the command as $R, under a time-out.
Result Shell(const std::string &line) {
  // A command that blocks, say on a FIFO, is killed after 20 seconds and timeout then exits with
  // 124, so a hang shows up as a wrong status. The shell has to be bash, because one of the lines
  // passed in reads PIPESTATUS.
  return tooltest::Run({"timeout", "20", "/bin/bash", "-c", "R=" RUVGIF_CLI "; " + line},
                       {{"QKTRACEPATH", "/tmp"}});
}

TEST(Formats, PicturesOfEveryKindEncodeExactlyAndComeBack) {
  if (!tooltest::HavePillow() || !tooltest::HaveImageMagick()) {
    GTEST_SKIP() << "Pillow and ImageMagick are needed";
  }
  if (!HavePng()) GTEST_SKIP() << "this build of ruvgif has no PNG";
  ruvtest::ScratchDir dir;
  const std::string d = dir.path() + "/";
  const std::string c = RUVGIF_CONVERT;
  ASSERT_EQ(tooltest::Run({RUVGIF_PYTHON, kTools + "/make_inputs.py", dir.path()}).status, 0);
  // ImageMagick's own kinds: RLE8 (its default 8-bit BMP), true colour,
  // the OS/2 header, 5-6-5 bit fields, 32 bits with alpha, 16-bit PNG.
  const std::string script =
      c + " rose: -colors 200 -type palette BMP3:" + d + "im-rle8.bmp && " + c +
      " rose: -colors 200 -type truecolor BMP3:" + d + "im-rgb24.bmp && " + c +
      " rose: -colors 200 -type truecolor -define bmp:format=bmp4 BMP:" + d + "im-v4.bmp && " + c +
      " rose: -colors 14 -type palette BMP2:" + d + "im-os2.bmp && " + c +
      " rose: -colors 200 -define bmp:subtype=RGB565 BMP:" + d + "im-565.bmp && " + c +
      " rose: -colors 200 -alpha set -channel A -fx 'i<20?0:1' BMP:" + d + "im-rgba32.bmp && " + c +
      " rose: -colors 200 -depth 16 PNG48:" + d + "im-rgb16.png && " + c +
      " rose: -colors 100 PNG8:" + d + "im-p8.png && " + c +
      " rose: -colors 100 -interlace PNG PNG8:" + d + "im-p8-interlaced.png";
  const Result made = tooltest::Run({"/bin/sh", "-c", script});
  // The conversions are chained with &&, so this one status covers all nine pictures and the first
  // that fails stops the rest.
  ASSERT_EQ(made.status, 0) << made.err;

  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto &entry : fs::directory_iterator(dir.path())) {
    const std::string in = entry.path();
    if (in.ends_with(".txt")) continue;
    SCOPED_TRACE(in);
    const std::string gif = in + ".gif";
    const std::string back = in + ".back.png";
    Result r = Cli({"-q", "encode", in, gif});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "reduced")) << "at most 256 colours are never quantized";
    r = Cli({"-q", "decode", gif, back});
    ASSERT_EQ(r.status, 0) << r.err;
    pairs.emplace_back(in, gif);
    // The GIF is compared as well as the picture decoded from it. With the second pair alone, an
    // encoding error that decoding happens to undo would go unnoticed.
    pairs.emplace_back(in, back);
  }
  // Each input adds two pairs, so 40 pairs stand for at least 20 inputs. Without this floor a
  // nearly empty directory would pass.
  EXPECT_GE(pairs.size(), 2u * 20);
  EXPECT_EQ(ComparePictures(pairs, dir), "");
}

TEST(Formats, ManyColoursAreReducedWithinTheLimit) {
  if (!tooltest::HaveImageMagick() || !HaveQuantizer())
    GTEST_SKIP() << "needs ImageMagick and libimagequant";
  ruvtest::ScratchDir dir;
  const std::string in = dir.file("plasma.bmp");
  ASSERT_EQ(tooltest::Run(
                {RUVGIF_CONVERT, "-size", "64x48", "plasma:", "-type", "truecolor", "BMP3:" + in})
                .status,
            0);
  // The first round passes no options and may use 256 colours; the second asks for 16. An empty
  // option list is what tells the rounds apart below.
  for (const std::vector<std::string> &extra :
       {std::vector<std::string>{}, {"--colors", "16", "--no-dither"}}) {
    const std::string gif = dir.file(extra.empty() ? "p256.gif" : "p16.gif");
    std::vector<std::string> args{"encode", in, gif};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "colours reduced")) << r.out;
    const Result info = Cli({"info", "--json", gif});
    const bool sixteen = !extra.empty();
    // The depth follows from the colour limit: 16 colours fit in 4 bits, 256 need 8.
    EXPECT_TRUE(Contains(info.out, sixteen ? "\"bpp\": 4" : "\"bpp\": 8")) << info.out;
  }
}

TEST(Formats, DecodedPngsHoldTheGifsPixels) {
  if (!tooltest::HavePillow() || !HavePng()) GTEST_SKIP() << "needs Pillow and PNG";
  ruvtest::ScratchDir dir;
  // BMP results are collected apart, because they are compared with --rgb while PNG and GIF
  // results go through the full comparison.
  std::vector<std::pair<std::string, std::string>> pairs, opaque;
  const std::vector<std::string> files = {
      kSamples + "/checker-1bit.gif", kSamples + "/logo16-interlaced.gif", kSamples + "/rose.gif",
      ruvtest::CorpusDir() + "/giflib/sample_1_trans.gif"};
  for (size_t i = 0; i < files.size(); ++i) {
    // A sample that isn't there is passed over without failing the test. Outputs are named by
    // index, so 2.png still belongs to the third entry when an earlier one is skipped.
    if (!fs::exists(files[i])) continue;
    for (const char *ext : {".png", ".gif", ".bmp"}) {
      const std::string out = dir.file(std::to_string(i) + ext);
      const Result r = Cli({"-q", "decode", files[i], out});
      ASSERT_EQ(r.status, 0) << files[i] << r.err;
      (std::string(ext) == ".bmp" ? opaque : pairs).emplace_back(files[i], out);
    }
  }
  EXPECT_EQ(ComparePictures(pairs, dir), "");
  EXPECT_EQ(ComparePictures(opaque, dir, true), "") << "a BMP has no transparency";
}

// One command line that must fail. The line is a std::string because it is put together with the
// scratch directory at run time, and it refers to the command as $R, which Shell defines. The
// message is a fragment to look for, not the whole output.
struct Refusal {
  const char *name;
  std::string line;
  const char *message;
};

TEST(Inputs, RefusalsAndLimitsSayOneLineAndExitOne) {
  ruvtest::ScratchDir dir;
  const std::string d = dir.path();
  // A BMP whose headers promise far more than its 70 bytes.
  std::vector<uint8_t> liar(70, 0);
  const uint8_t head[] = {'B', 'M', 70, 0,    0,    0, 0, 0,    0,    0, 54, 0, 0, 0,  40,
                          0,   0,   0,  0x10, 0x27, 0, 0, 0x10, 0x27, 0, 0,  1, 0, 24, 0};
  // Bytes past the end of head stay zero, so the file keeps its 70 bytes, the size the refusal has
  // to quote.
  for (size_t i = 0; i < sizeof head; ++i) liar[i] = head[i];
  ruvtest::WriteWholeFile(d + "/liar.bmp", liar);
  // A PNG header of 100000 x 100000 pixels and nothing more.
  ruvtest::WriteWholeFile(
      d + "/huge.png",
      {0x89, 'P',  'N',  'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I',  'H',  'D',  'R', 0,
       1,    0x86, 0xA0, 0,   1,    0x86, 0xA0, 8,    6, 0, 0, 0,  0x2C, 0x8F, 0x1A, 0x5B});
  const Refusal cases[] = {
      {"directory", "$R info " + d, "is a directory"},
      {"directory to encode", "$R encode " + d + " " + d + "/x.gif", "is a directory"},
      {"endless zeros", "$R info /dev/zero", "not a GIF file (RUVERR_NOT_GIF)"},
      {"endless zeros to encode", "$R encode /dev/zero " + d + "/z.gif",
       "not a GIF, PNG or BMP file"},
      {"FIFO without a writer", "mkfifo " + d + "/fifo && $R check " + d + "/fifo",
       "the input is empty"},
      {"FIFO without a reader as output",
       "mkfifo " + d + "/out-fifo && $R decode " + kSamples + "/rose.gif " + d + "/out-fifo",
       "cannot open: No such device or address"},
      {"lying BMP header", "$R encode " + d + "/liar.bmp " + d + "/l.gif",
       "BMP pixel data cut short: the headers promise 300000054 bytes, the file holds 70"},
      {"lying BMP past the pixel limit",
       "$R encode --max-pixels 1000 " + d + "/liar.bmp " + d + "/l.gif",
       "10000 x 10000 is 100000000 pixels, more than --max-pixels 1000"},
      {"pixel limit", "$R decode --max-pixels 1000 " + kSamples + "/rose.gif " + d + "/r.bmp",
       "70 x 46 pixels, more than --max-pixels 1000"},
      {"huge PNG", "$R encode " + d + "/huge.png " + d + "/h.gif",
       HavePng() ? "more than --max-pixels" : "PNG files need libspng"},
  };
  // The lying BMP runs twice: under the default limit its 100000000 pixels get as far as the data
  // size check, while --max-pixels 1000 stops it before that. Each mkfifo needs a name of its own,
  // since it fails on one that exists.
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Shell(c.line);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err + r.out, c.message)) << r.err << r.out;
    // Counts the newlines on stderr, so a message followed by a second line of explanation fails
    // here.
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(Inputs, PipesAndStandardStreams) {
  ruvtest::ScratchDir dir;
  const std::string d = dir.path();
  const std::string rose = kSamples + "/rose.gif";
  // info and check read standard input once, also through /dev/stdin.
  Result r = Shell("cat " + rose + " | $R info - && $R check /dev/stdin < " + rose);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "-\n  version:       GIF89a\n  size:          70 x 46")) << r.out;
  EXPECT_TRUE(Contains(r.out, "/dev/stdin: ok (GIF89a, 70 x 46, 8-bit)")) << r.out;
  // decode to stdout: the status line goes to stderr, the BMP is whole.
  r = Shell("$R decode " + rose + " " + d + "/a.bmp && $R decode " + rose + " - > " + d + "/b.bmp");
  ASSERT_EQ(r.status, 0) << r.err;
  // Compared byte for byte, so a status line or any other stray text on stdout would break the
  // equality.
  EXPECT_EQ(ruvtest::ReadWholeFile(d + "/a.bmp"), ruvtest::ReadWholeFile(d + "/b.bmp"));
  EXPECT_TRUE(Contains(r.err, rose + " -> - (70 x 46, 8-bit)")) << r.err;
  // encode from a pipe to a pipe.
  r = Shell("cat " + d + "/a.bmp | $R -q encode - - | $R -q decode - " + d + "/c.bmp");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ruvtest::ReadWholeFile(d + "/a.bmp"), ruvtest::ReadWholeFile(d + "/c.bmp"));
  // A reader that stops early ends the command quietly, by SIGPIPE: a
  // canvas BMP of 320 x 240 is more than a pipe holds.
  const std::string big = Contains(Cli({"info", "--json", rose}).out, "\"frames\": 1,")
                              ? "--canvas " + kSamples + "/logo16-interlaced.gif"
                              : d + "/big.gif";
  // Here big is still only a path, so the picture has to be made first. At one byte a pixel, 400 x
  // 300 gives 120000 bytes, more than the 65536 a Linux pipe holds by default.
  if (!Contains(big, "--canvas")) {
    ASSERT_EQ(Shell("convert -size 400x300 gradient: -colors 200 " + big).status, 0);
  }
  r = Shell("$R decode " + big + " - | head -c 10 > /dev/null; echo status ${PIPESTATUS[0]}");
  // PIPESTATUS[0] is the status of the command, not of head. A process killed by a signal is
  // reported as 128 plus its number, and SIGPIPE is 13, hence 141.
  EXPECT_EQ(r.out, "status 141\n");
  EXPECT_EQ(r.err, "") << "no Broken pipe, no status line";
  // info into a full device fails; -q still prints info.
  r = Shell("$R info " + rose + " > /dev/full");
  // /dev/full opens normally and fails on writing, so the command can only notice by checking the
  // result of its output.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ruvgif: standard output: No space left on device\n");
  r = Shell("$R -q info " + rose);
  EXPECT_TRUE(Contains(r.out, "70 x 46 pixels")) << r.out;
}

TEST(Inputs, JsonIsValidForAnyFileName) {
  if (!tooltest::HavePillow()) GTEST_SKIP() << "Python is needed";
  ruvtest::ScratchDir dir;
  // The name mixes characters that JSON must escape (quote, backslash, tab) with bytes that aren't
  // valid UTF-8 and a pair that is.
  const std::string odd = dir.path() + "/a\"b\\c\tq\xff\xfe\xc3\xa9.gif";
  fs::copy_file(kSamples + "/rose.gif", odd);
  const Result r = Cli({"info", "--json", odd, dir.path() + "/missing\x80.gif"});
  EXPECT_EQ(r.status, 1);
  // The stream is a temporary, destroyed at the end of this statement, so the file is complete
  // before Python opens it.
  std::ofstream(dir.file("lines.txt")) << r.out;
  const Result parsed = tooltest::Run(
      {RUVGIF_PYTHON, "-c",
       "import json,sys\nfor l in open(sys.argv[1]): o=json.loads(l); print(o['file'][-12:], "
       "o.get('error'))",
       dir.file("lines.txt")});
  // The script parses line by line and json.loads raises on bad input, so status 0 means each line
  // is a complete object, the one for the missing file included.
  EXPECT_EQ(parsed.status, 0) << parsed.err << r.out;
  EXPECT_TRUE(Contains(parsed.out, "ENOENT")) << parsed.out;
}

TEST(Batch, OneBadFileAmongGoodOnes) {
  const std::string ext = HavePng() ? "png" : "bmp";
  ruvtest::ScratchDir dir;
  const std::string out = dir.file("out");
  fs::create_directory(out);
  const std::string bad = dir.file("bad.gif");
  ruvtest::WriteWholeFile(bad, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'});
  // The bad file comes second, so files after it must still be converted.
  const Result r = Cli({"decode", "-j", "3", "--format", ext, "-o", out, kSamples + "/rose.gif",
                        bad, kSamples + "/checker-1bit.gif", kSamples + "/logo16-interlaced.gif"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ruvgif: " + bad + ": the file holds no image (RUVERR_NO_IMAGE)\n");
  EXPECT_TRUE(Contains(r.out, "4 files: 3 converted, 1 failed\n")) << r.out;
  // Three lines for the converted files and one for the summary; the failure goes to stderr alone.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
  for (const char *name : {"rose.", "checker-1bit.", "logo16-interlaced."}) {
    EXPECT_TRUE(fs::exists(out + "/" + name + ext)) << name;
  }
  EXPECT_FALSE(fs::exists(out + "/bad." + ext));
  // And back to GIFs, each alone.
  const Result back =
      Cli({"-q", "encode", "-o", dir.path(), out + "/rose." + ext, out + "/checker-1bit." + ext});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(fs::exists(dir.file("rose.gif")));
}

TEST(Trace, NothingIsWrittenBesideTheCommand) {
  // A copy of the command of its own: other tests run the command at the
  // same time, and its first open tests the place beside it.
  ruvtest::ScratchDir dir;
  const std::string cli = dir.file("ruvgif");
  fs::copy_file(RUVGIF_CLI, cli);
  const std::string beside = dir.file("ruvgif.trc");
  const std::string empty = dir.file("empty.gif");
  ruvtest::WriteWholeFile(empty, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'});
  // Both variables are removed because the environment of the test run may set them, and the
  // default is what is being checked.
  Result r = tooltest::Run({"env", "-u", "QKTRACE", "-u", "QKTRACEPATH", cli, "check", empty});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(beside)) << "the library's trace went beside the command";
  // A directory apart from the command's own: a trace written to dir itself would lie beside the
  // copy.
  ruvtest::ScratchDir traces;
  r = tooltest::Run(
      {"env", "-u", "QKTRACE", "-u", "QKTRACEPATH", cli, "--trace", traces.path(), "check", empty});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(beside));
}

}  // namespace
