// The ruvgif command run end to end, as a user runs it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bmp.h"
#include "run.h"
#include "support/refencode.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Cli;
using tooltest::Contains;
using tooltest::kSamples;
using tooltest::Result;

const std::string kCompare = tooltest::kTools + "/compare_images.py";

std::vector<std::string> Names(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // Directory order is unspecified, so the names are sorted to compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// The corpus files marked neither malformed, truncated nor crafted.
std::vector<std::string> CleanCorpusGifs() {
  std::vector<std::string> files;
  std::istringstream manifest(ruvtest::ReadText(ruvtest::CorpusDir() + "/MANIFEST.md"));
  std::string line;
  while (std::getline(manifest, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    std::string cell;
    while (std::getline(row, cell, '|')) cells.push_back(cell);
    // A table row starts with a bar, so cell 0 is the empty text before it, cell 1 the file name
    // and cell 4 the marks. Prose, headings and the rule under the table head have no .gif in cell
    // 1 or too few cells, and drop out.
    if (cells.size() < 5 || !Contains(cells[1], ".gif")) continue;
    const auto trim = [](std::string s) {
      // A cell of nothing but blanks works as well: the first erase gets npos as its count and
      // empties the string, and the second then gets npos + 1, which is 0.
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    if (trim(cells[4]).empty()) files.push_back(ruvtest::CorpusDir() + "/" + trim(cells[1]));
  }
  return files;
}

// Compares pairs of pictures with Pillow; "" when all are equal.
std::string ComparePictures(const std::vector<std::pair<std::string, std::string>> &pairs,
                            const ruvtest::ScratchDir &dir) {
  std::ofstream list(dir.file("pairs.txt"));
  for (const auto &[a, b] : pairs) list << a << '\t' << b << '\n';
  // Closing flushes the list, which the script must find complete on disk when it starts.
  list.close();
  const Result r = tooltest::Run({RUVGIF_PYTHON, kCompare, dir.file("pairs.txt"), "--rgb"});
  // Both streams are returned, so the differences show up in the message of the failed
  // expectation.
  return r.status == 0 ? "" : r.out + r.err;
}

// An 8-bit BMP of the module under test, changed at one field.
std::vector<uint8_t> PatchedBmp(size_t at, uint32_t value, int width) {
  // Nine 8-bit pixels a row are padded to 12 bytes, so the file has 1078 bytes of headers and
  // table and 48 of pixels. The width parameter is the size in bytes of the patched field, not of
  // the picture.
  ruvgif::Image b = ruvgif::Image::create(9, 4, 8);
  std::fill(b.pixels.begin(), b.pixels.end(), 1);
  std::vector<uint8_t> file = bmp::Serialize(b);
  for (int i = 0; i < width; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
  return file;
}

// ---------------------------------------------------------------------------

struct UsageCase {
  // One command line and what it must print. The status also picks the stream: 0 looks in stdout,
  // anything else in stderr.
  std::vector<std::string> args;
  int status;
  const char *out;  // expected in stdout (status 0) or stderr
};

// The test creates none of the files it names, so status 2 has to come from the arguments alone.
// Messages are matched as substrings, which lets a case give just the telling part.
TEST(Command, HelpVersionAndUsageErrors) {
  const UsageCase cases[] = {
      {{"--help"}, 0, "usage: ruvgif"},
      {{"-h"}, 0, "encode IN... OUT"},
      {{"--version"}, 0, "ruvgif 1.0.0"},
      {{}, 2, "ruvgif: no command given"},
      {{"frobnicate"}, 2, "ruvgif: unknown command 'frobnicate'"},
      {{"info"}, 2, "ruvgif: info needs at least one file"},
      {{"check"}, 2, "ruvgif: check needs at least one file"},
      {{"decode", "a.gif"}, 2, "ruvgif: decode needs an input and an output file"},
      {{"encode", "a"}, 2, "ruvgif: encode needs an input and an output file"},
      {{"info", "--bogus", "x.gif"}, 2, "ruvgif: unknown option '--bogus'"},
      {{"info", "--canvas", "a"}, 2, "ruvgif: --frame, --canvas and --all go with decode only"},
      {{"decode", "--all", "--frame", "2", "a", "b"}, 2, "do not go together"},
      {{"encode", "--delays", "1,2", "a", "b", "c", "d"},
       2,
       "--delays gives 2 delays for 3 frames"},
      {{"encode", "--delays", "1,2", "-o", ".", "a", "b"},
       2,
       "ruvgif: --delays goes with one animation, not -o DIR (--delay sets every file's)"},
      {{"encode", "--disposal", "sideways", "a", "b"}, 2, "--disposal needs none, keep"},
      {{"encode", "--colors", "300", "a", "b"}, 2, "--colors needs a number from 2 to 256"},
      {{"decode", "a", "b", "c"}, 2, "or -o DIR for several inputs"},
      {{"check", "--trace", "/no/such/dir", "a"}, 2, "--trace /no/such/dir: No such file"},
      {{"decode", "a", "b", "--interlace"}, 2, "go with encode only"},
      {{"encode", "a", "b", "--transparent", "256"},
       2,
       "ruvgif: --transparent needs a colour index from 0 to 255, not '256'"},
      {{"encode", "a", "b", "--transparent=-1"}, 2, "not '-1'"},
      {{"encode", "a", "b", "--transparent"}, 2, "ruvgif: --transparent needs a colour index"},
  };
  for (const UsageCase &c : cases) {
    std::string line;
    for (const std::string &a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Result r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Contains(c.status == 0 ? r.out : r.err, c.out)) << r.out << r.err;
    // A usage error must also point to the help text, besides naming its cause.
    if (c.status == 2) {
      EXPECT_TRUE(Contains(r.err, "Try 'ruvgif --help'."));
    }
  }
}

TEST(Command, InfoDescribesEachFile) {
  RUVTEST_NEEDS_CORPUS();
  const std::string trans = ruvtest::CorpusDir() + "/giflib/sample_1_trans.gif";
  const Result r = Cli({"info", kSamples + "/checker-1bit.gif", kSamples + "/logo16-interlaced.gif",
                        kSamples + "/rose.gif", trans});
  ASSERT_EQ(r.status, 0) << r.err;
  // The block is matched as one string from path to last field, so the order, labels and spacing
  // of the lines are fixed by this test.
  EXPECT_TRUE(Contains(r.out, kSamples + "/checker-1bit.gif\n"
                                         "  version:       GIF89a\n"
                                         "  size:          96 x 64 pixels\n"
                                         "  bits/pixel:    1\n"
                                         "  interlaced:    no\n"
                                         "  colour table:  2 entries\n"
                                         "  transparent:   none\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out,
                       "  size:          320 x 240 pixels\n"
                       "  bits/pixel:    4\n"
                       "  interlaced:    yes\n"
                       "  colour table:  16 entries\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "  size:          70 x 46 pixels\n  bits/pixel:    8\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "  transparent:   index 0\n")) << r.out;

  const Result json = Cli({"info", "--json", kSamples + "/rose.gif", trans});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(
      Contains(json.out, "{\"file\": \"" + kSamples +
                             "/rose.gif\", \"version\": \"GIF89a\", \"width\": 70, "
                             "\"height\": 46, \"bpp\": 8, \"interlaced\": false, "
                             "\"colours\": 256, \"transparent\": null, \"screen\": [70, 46]"))
      << json.out;
  EXPECT_TRUE(Contains(json.out, "{\"file\": \"" + trans +
                                     "\", \"version\": \"GIF89a\", \"width\": 10, \"height\": 10, "
                                     "\"bpp\": 4, \"interlaced\": false, \"colours\": 4, "
                                     "\"transparent\": 0, \"screen\": [10, 10]"))
      << json.out;
  // One object a line and no enclosing array: two files give exactly two newlines. The corpus test
  // below relies on this to pair lines with files.
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2);
}

TEST(Command, InfoAndCheckNameEachFailure) {
  ruvtest::ScratchDir dir;
  const std::string photo = dir.file("photo.jpg");
  ruvtest::WriteWholeFile(photo, {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'});
  const std::string empty = dir.file("empty.gif");
  // A complete but imageless GIF: the signature, a 1 x 1 screen without a colour table, and the
  // trailer directly after it. It gets past the signature check and must fail for having no image
  // instead.
  ruvtest::WriteWholeFile(empty, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'});
  const std::string missing = dir.file("missing.gif");
  const std::string rose = kSamples + "/rose.gif";

  // The bad file comes first, so the description of the good one shows that the command carries on
  // after a failure and still ends with status 1.
  const Result info = Cli({"info", photo, rose});
  EXPECT_EQ(info.status, 1);
  EXPECT_EQ(info.err, "ruvgif: " + photo + ": not a GIF file (RUVERR_NOT_GIF)\n");
  EXPECT_TRUE(Contains(info.out, "70 x 46")) << "the good file is still described";

  // With --json a failure is an object on stdout too, in the place of the file's description.
  // Library errors carry their RUVERR name, system errors their errno name.
  const Result json = Cli({"info", "--json", photo, missing});
  EXPECT_EQ(json.status, 1);
  EXPECT_TRUE(Contains(json.out, "{\"file\": \"" + photo +
                                     "\", \"error\": \"RUVERR_NOT_GIF\", \"message\": \"not a "
                                     "GIF file\"}\n"))
      << json.out;
  EXPECT_TRUE(Contains(json.out,
                       "\"error\": \"ENOENT\", \"message\": \"cannot open: No such file or "
                       "directory\""))
      << json.out;

  const Result check = Cli({"check", rose, photo, empty, missing});
  EXPECT_EQ(check.status, 1);
  // check puts good and bad verdicts alike on stdout, in the order of the arguments.
  EXPECT_EQ(check.out, rose + ": ok (GIF89a, 70 x 46, 8-bit)\n" + photo +
                           ": not a GIF file (RUVERR_NOT_GIF)\n" + empty +
                           ": the file holds no image (RUVERR_NO_IMAGE)\n" + missing +
                           ": cannot open: No such file or directory\n");

  // Quiet drops the ok lines and keeps the failures. The option is taken before the command word
  // here and after it below.
  const Result quiet = Cli({"-q", "check", rose, photo});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, photo + ": not a GIF file (RUVERR_NOT_GIF)\n");
  const Result good = Cli({"check", "-q", rose, kSamples + "/checker-1bit.gif"});
  EXPECT_EQ(good.status, 0) << good.out;
  EXPECT_EQ(good.out, "");
}

TEST(Command, DecodedCorpusBmpsHoldTheGifsPixels) {
  RUVTEST_NEEDS_CORPUS();
  if (!tooltest::HavePillow()) GTEST_SKIP() << RUVGIF_PYTHON " with Pillow is needed";
  std::vector<std::string> files = CleanCorpusGifs();
  // Guards against passing on next to nothing, should the manifest's table change its layout and
  // CleanCorpusGifs find few rows.
  ASSERT_GT(files.size(), 100u);
  for (const char *name : {"checker-1bit.gif", "logo16-interlaced.gif", "rose.gif"}) {
    files.push_back(kSamples + "/" + name);
  }
  // A single info call covers the whole list; its output has one line for each file in argument
  // order, so line i below describes files[i].
  std::vector<std::string> args{"info", "--json"};
  args.insert(args.end(), files.begin(), files.end());
  const Result info = Cli(args);
  ASSERT_EQ(info.status, 0) << info.err;

  ruvtest::ScratchDir dir;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::istringstream lines(info.out);
  std::string line;
  for (size_t i = 0; std::getline(lines, line); ++i) {
    ASSERT_LT(i, files.size());
    ASSERT_TRUE(Contains(line, "\"width\": ")) << line;
    // GIFs of zero width or height can be described but not decoded to a BMP. For them the test
    // wants a clean failure and leaves them out of the comparison.
    const bool empty = Contains(line, "\"width\": 0,") || Contains(line, "\"height\": 0,");
    const std::string bmpPath = dir.file(std::to_string(i) + ".bmp");
    const Result r = Cli({"-q", "decode", files[i], bmpPath});
    if (empty) {
      EXPECT_EQ(r.status, 1) << files[i];
      EXPECT_TRUE(Contains(r.err, "the image has no pixels")) << r.err;
      continue;
    }
    ASSERT_EQ(r.status, 0) << files[i] << ": " << r.err;
    EXPECT_EQ(r.out, "");
    pairs.emplace_back(files[i], bmpPath);
  }
  // Counted again because the empty images have been left out.
  EXPECT_GT(pairs.size(), 100u);
  EXPECT_EQ(ComparePictures(pairs, dir), "");
}

// A set of encode options and what the GIF must then say of itself. A transparent value of -1
// stands for none.
struct EncodeVariant {
  const char *suffix;
  std::vector<std::string> options;
  bool interlaced;
  int transparent;
  const char *version;
};

TEST(Command, EncodedImageMagickBmpsDecodeToTheSamePixels) {
  if (!tooltest::HaveImageMagick()) GTEST_SKIP() << RUVGIF_CONVERT " (ImageMagick) is needed";
  if (!tooltest::HavePillow()) GTEST_SKIP() << RUVGIF_PYTHON " with Pillow is needed";
  ruvtest::ScratchDir dir;
  const std::string c = RUVGIF_CONVERT;
  const std::string d = dir.path() + "/";
  // ImageMagick picks the depth from the number of colours.
  const std::string script =
      c + " -size 67x13 pattern:checkerboard -monochrome -type palette BMP3:" + d + "c1.bmp && " +
      c + " -size 33x21 gradient:yellow-navy -colors 12 -type palette BMP3:" + d + "c4.bmp && " +
      c + " rose: -colors 200 -type palette -compress none BMP3:" + d + "c8.bmp && " + c +
      " -size 131x40 plasma:fractal -seed 5 -colors 256 -type palette -compress none BMP3:" + d +
      "p8.bmp && " + c + " -size 1x1 xc:orange -type palette BMP3:" + d + "one.bmp";
  // The script joins its conversions with &&, so it needs a shell, and the first one to fail ends
  // the chain with a non-zero status.
  const Result made = tooltest::Run({"/bin/sh", "-c", script});
  ASSERT_EQ(made.status, 0) << made.err;

  // Confirms that the depths really differ, or the encode runs below would test less than they
  // seem to: 12 colours must give 4 bits, 200 and 256 colours 8. The one-pixel file is not in the
  // map, so its depth is left open.
  const std::map<std::string, uint32_t> depths{{"c1", 1}, {"c4", 4}, {"c8", 8}, {"p8", 8}};
  for (const auto &[name, bpp] : depths) {
    const bmp::ParseResult parsed =
        bmp::Parse(ruvtest::ReadWholeFile(d + name + ".bmp"), UINT64_MAX);
    ASSERT_TRUE(parsed.ok) << name << ": " << parsed.error;
    ASSERT_TRUE(parsed.picture.indexed) << name;
    EXPECT_EQ(parsed.picture.indexed->bpp, bpp) << name;
  }
  // A top-down copy of c8: the same picture.
  {
    std::vector<uint8_t> file = ruvtest::ReadWholeFile(d + "c8.bmp");
    // Parsed before the buffer is changed: the rows written below come from the parsed image's own
    // pixels, so overwriting the file in place loses nothing.
    const bmp::ParseResult parsed = bmp::Parse(file, UINT64_MAX);
    ASSERT_TRUE(parsed.picture.indexed);
    const ruvgif::Image &image = *parsed.picture.indexed;
    const size_t stride = image.stride;
    const uint32_t h = image.height;
    // Three of the offset's four bytes are enough for a file with a 256-entry table, whose pixels
    // start near 1078.
    const size_t off = file[10] | file[11] << 8 | file[12] << 16;
    const uint32_t negative = static_cast<uint32_t>(-static_cast<int32_t>(h));
    for (int i = 0; i < 4; ++i) file[22 + i] = static_cast<uint8_t>(negative >> (8 * i));
    // The parsed image keeps its bottom row first, so file row 0, now the top one, is taken from
    // row h - 1.
    for (uint32_t r = 0; r < h; ++r) {
      std::copy_n(image.pixels.begin() + (h - 1 - r) * stride, stride,
                  file.begin() + off + r * stride);
    }
    ruvtest::WriteWholeFile(d + "td8.bmp", file);
  }

  const EncodeVariant variants[] = {
      {"plain", {}, false, -1, "GIF87a"},
      {"interlaced", {"--interlace"}, true, -1, "GIF87a"},
      {"89a", {"--gif89a"}, false, -1, "GIF89a"},
      {"transparent", {"--transparent", "1", "--interlace"}, true, 1, "GIF89a"},
  };
  std::vector<std::string> gifs;
  std::vector<std::pair<std::string, std::string>> pairs;
  // The checker's path is empty in builds without giflib.
  const bool giflib = std::string(RUVGIF_GIFCHECK).size() > 0;
  for (const char *name : {"c1", "c4", "c8", "p8", "one", "td8"}) {
    for (const EncodeVariant &v : variants) {
      const std::string gif = d + name + "-" + v.suffix + ".gif";
      std::vector<std::string> args{"-q", "encode", d + name + ".bmp", gif};
      args.insert(args.end(), v.options.begin(), v.options.end());
      const Result r = Cli(args);
      ASSERT_EQ(r.status, 0) << name << " " << v.suffix << ": " << r.err;
      gifs.push_back(gif);
      // With giflib the comparison reads the .ppm picture that the checker makes of the GIF, so
      // the checker has to run before ComparePictures does. Without it the GIF itself is compared.
      pairs.emplace_back(d + name + ".bmp", giflib ? gif + ".ppm" : gif);
    }
  }
  if (giflib) {
    std::vector<std::string> args{RUVGIF_GIFCHECK};
    args.insert(args.end(), gifs.begin(), gifs.end());
    const Result checked = tooltest::Run(args);
    ASSERT_EQ(checked.status, 0) << checked.out;
    std::istringstream lines(checked.out);
    std::string line;
    for (size_t i = 0; std::getline(lines, line); ++i) {
      const EncodeVariant &v = variants[i % std::size(variants)];
      // to_string turns the bool into 1 or 0, the form the checker prints.
      EXPECT_TRUE(Contains(line, " interlaced=" + std::to_string(v.interlaced) + " transparent=" +
                                     std::to_string(v.transparent) + " " + v.version))
          << line;
    }
  } else {
    std::cout << "giflib is not in this build (-m32): Pillow decodes the GIFs instead\n";
  }
  EXPECT_EQ(ComparePictures(pairs, dir), "");
}

// The samples cover 1, 4 and 8 bits. Comparing BMP with BMP leaves out what may differ between the
// two GIFs, such as version, row order and code stream.
TEST(Command, DecodeThenEncodeGivesTheSameBmpBack) {
  ruvtest::ScratchDir dir;
  for (const char *name : {"checker-1bit", "logo16-interlaced", "rose"}) {
    SCOPED_TRACE(name);
    const std::string first = dir.file(std::string(name) + ".bmp");
    const std::string gif = dir.file(std::string(name) + ".gif");
    const std::string second = dir.file(std::string(name) + "-again.bmp");
    Result r = Cli({"decode", kSamples + "/" + name + ".gif", first});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, " -> " + first + " (")) << r.out;
    // Interlacing makes the encoder reorder the rows, so equal BMPs show that the decoder puts
    // them back in place.
    r = Cli({"encode", first, gif, "--interlace"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Cli({"-q", "decode", gif, second});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ruvtest::ReadWholeFile(first), ruvtest::ReadWholeFile(second));
    r = Cli({"info", gif});
    // No option here calls for GIF89a, so the output is GIF87a even where the sample was GIF89a.
    EXPECT_TRUE(Contains(r.out, "GIF87a") && Contains(r.out, "interlaced:    yes")) << r.out;
  }
}

// An input file's bytes and the reason that must follow its path in the error message.
struct Refusal {
  const char *name;
  std::vector<uint8_t> bmp;
  std::vector<std::string> options;
  const char *message;
};

// A failed command leaves the old output as it was and no file beside it.
void ExpectOutputUntouched(const ruvtest::ScratchDir &dir, const std::string &out,
                           const std::vector<std::string> &names) {
  EXPECT_EQ(ruvtest::ReadText(out), "old output");
  // The listing has to match exactly, so a temporary file left behind would fail here.
  EXPECT_EQ(Names(dir.path()), names);
}

TEST(Command, EncodeRefusesWhatItCannotCarry) {
  // The patches hit depth (28), compression (30) and height (22); 50 rows are promised where the
  // data has 4. The PNG stops after the length of its first chunk, and its message depends on
  // whether --version reports PNG support.
  const Refusal cases[] = {
      {"12-bit", PatchedBmp(28, 12, 2), {}, "12-bit BMP is not supported"},
      {"JPEG", PatchedBmp(30, 4, 4), {}, "JPEG-compressed BMP is not supported"},
      {"cut short", PatchedBmp(22, 50, 4), {}, "BMP pixel data cut short: the headers promise"},
      {"not a picture", {'J', 'F', 'I', 'F', 0, 0, 0, 0, 0, 0}, {}, "not a GIF, PNG or BMP file"},
      {"truncated PNG",
       {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13},
       {},
       Contains(Cli({"--version"}).out, "PNG") ? "PNG file cut short"
                                               : "PNG files need libspng, which this build"},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    ruvtest::ScratchDir dir;
    // The name stays in.bmp for the PNG and JPEG bytes too, so the kind must be told from the
    // contents, not from the extension.
    const std::string in = dir.file("in.bmp");
    const std::string out = dir.file("out.gif");
    ruvtest::WriteWholeFile(in, c.bmp);
    ruvtest::WriteWholeFile(out, {'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't'});
    std::vector<std::string> args{"encode", in, out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = Cli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "ruvgif: " + in + ": " + c.message)) << r.err;
    ExpectOutputUntouched(dir, out, {"in.bmp", "out.gif"});
  }
}

TEST(Command, EncodeChecksTheTransparentIndexAndTheGifLimits) {
  ruvtest::ScratchDir dir;
  // A two-colour table holds indices 0 and 1, so the 2 given below is the first one outside it.
  ruvgif::Image one = ruvgif::Image::create(5, 2, 1);
  one.palette = {{0, 0, 0}, {255, 255, 255}};
  std::fill(one.pixels.begin(), one.pixels.end(), 0x50);
  ruvtest::WriteWholeFile(dir.file("one.bmp"), bmp::Serialize(one));
  Result r = Cli({"encode", dir.file("one.bmp"), dir.file("one.gif"), "--transparent", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ruvgif: " + dir.file("one.bmp") +
                       ": transparent index 2 is outside its colour table of 2 entries\n");

  // GIF stores its sizes in 16 bits, so 65536 is the smallest width that doesn't fit. One row at 1
  // bit keeps the file small.
  ruvgif::Image wide = ruvgif::Image::create(65536, 1, 1);
  ruvtest::WriteWholeFile(dir.file("wide.bmp"), bmp::Serialize(wide));
  r = Cli({"encode", dir.file("wide.bmp"), dir.file("wide.gif")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "65536 x 1 pixels is too large for a GIF (at most 65535 x 65535)"))
      << r.err;
  // Neither refused encode may leave a GIF or a temporary file.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"one.bmp", "wide.bmp"}));

  // The last entry of a full 8-bit table is a fine transparent index.
  ruvtest::WriteWholeFile(dir.file("eight.bmp"), PatchedBmp(0, 'B', 1));
  // Writing a B over the B at offset 0 changes nothing, so this is an intact BMP with 256 entries,
  // and 255 is its highest index.
  r = Cli({"-q", "encode", dir.file("eight.bmp"), dir.file("eight.gif"), "--transparent", "255"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Command, FailedDecodeLeavesNoOutput) {
  ruvtest::ScratchDir dir;
  const std::string out = dir.file("out.bmp");
  const std::string photo = dir.file("photo.jpg");
  ruvtest::WriteWholeFile(photo, {0xFF, 0xD8, 0xFF, 0xE0});
  ruvtest::WriteWholeFile(out, {'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't'});

  // Both failures, a wrong signature and a missing input, must come before the existing output is
  // replaced.
  Result r = Cli({"decode", photo, out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ruvgif: " + photo + ": not a GIF file (RUVERR_NOT_GIF)\n");
  r = Cli({"decode", dir.file("missing.gif"), out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "ruvgif: " + dir.file("missing.gif") + ": cannot open: No such file or directory\n");
  ExpectOutputUntouched(dir, out, {"out.bmp", "photo.jpg"});

  // The output first goes to a temporary file beside its final place, so with the directory
  // missing that file can't be created, and the message names it.
  r = Cli({"decode", kSamples + "/rose.gif", dir.file("no/such/dir/out.bmp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "cannot create the temporary file .out.bmp.XXXXXX beside it in " +
                                  dir.file("no/such/dir") + ": No such file or directory"))
      << r.err;
}

TEST(Command, CancelledTransfersLeaveNoOutput) {
  ruvtest::ScratchDir dir;
  const std::string bmpOut = dir.file("out.bmp");
  const std::string gifOut = dir.file("out.gif");
  ruvtest::WriteWholeFile(bmpOut, {'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't'});
  ruvtest::WriteWholeFile(gifOut, {'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't'});
  const std::string rose = kSamples + "/rose.gif";
  // The image has 46 rows, so stopping after row 3 hits the transfer midway, with part of the
  // output already produced.
  const tooltest::Env cancel{{"RUVGIF_TEST_CANCEL_AFTER_ROW", "3"}};

  Result r = Cli({"decode", rose, bmpOut}, cancel);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ruvgif: " + rose + ": cancelled (RUVERR_CANCELED)\n");

  // The BMP to encode lives in a directory of its own, because the listing of dir must show the
  // two outputs and nothing else. It is decoded without the cancel setting.
  ruvtest::ScratchDir source;
  ASSERT_EQ(Cli({"-q", "decode", rose, source.file("rose.bmp")}).status, 0);
  r = Cli({"encode", source.file("rose.bmp"), gifOut}, cancel);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ruvgif: " + source.file("rose.bmp") + ": cancelled (RUVERR_CANCELED)\n");
  ExpectOutputUntouched(dir, bmpOut, {"out.bmp", "out.gif"});
  EXPECT_EQ(ruvtest::ReadText(gifOut), "old output");

  // Ctrl-C in the middle: the command cleans up and ends by the signal.
  const tooltest::Env interrupt{{"RUVGIF_TEST_INTERRUPT_AFTER_ROW", "2"}};
  r = Cli({"decode", rose, bmpOut}, interrupt);
  // 128 + SIGINT is 130, the status a shell gives for a process that a signal ended, which sets
  // this apart from the plain failure status 1 of a cancelled transfer.
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_EQ(r.err, "ruvgif: " + rose + ": interrupted\n");
  r = Cli({"encode", source.file("rose.bmp"), gifOut}, interrupt);
  EXPECT_EQ(r.status, 128 + SIGINT);
  ExpectOutputUntouched(dir, bmpOut, {"out.bmp", "out.gif"});
  EXPECT_EQ(ruvtest::ReadText(gifOut), "old output");
}

TEST(Command, ProgressBarOnlyOnATerminal) {
  ruvtest::ScratchDir dir;
  const std::string gif = kSamples + "/logo16-interlaced.gif";
  Result r = Cli({"decode", gif, dir.file("x.bmp")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Here the output is captured rather than shown on a terminal, so no trace of the bar may
  // appear.
  EXPECT_EQ(r.err, "");

  // script(1) gives the command a terminal; the bar is redrawn in place and
  // wiped before the summary line.
  if (tooltest::Run({"script", "--version"}).status != 0) GTEST_SKIP() << "no script(1)";
  const std::string command = std::string(RUVGIF_CLI) + " decode " + gif + " " + dir.file("y.bmp");
  // The terminal merges stdout and stderr, so both the bar and the summary are looked for in
  // r.out. script's own record of the session goes to /dev/null.
  r = tooltest::Run({"script", "-qec", command, "/dev/null"}, {{"QKTRACEPATH", dir.path()}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, "\rdecoding " + gif + " [..............................]   0%"))
      << r.out;
  // The carriage return and the erase sequence clear the finished bar, and the summary must follow
  // at once on the same line.
  EXPECT_TRUE(Contains(r.out, "[##############################] 100%\r\033[K" + gif + " -> "))
      << r.out;
  r = tooltest::Run({"script", "-qec", command + " -q", "/dev/null"},
                    {{"QKTRACEPATH", dir.path()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "") << "-q draws no bar";
}

TEST(Command, IsAHostOfTheSharedLibrary) {
  const Result r = tooltest::Run({"readelf", "--dynamic", RUVGIF_CLI});
  if (r.status != 0) GTEST_SKIP() << "readelf is not available";
  // The dynamic section names the shared libraries a program loads, so finding the library there
  // shows that the command doesn't carry its own copy linked in.
  EXPECT_TRUE(Contains(r.out, "[libruvgif.so.1]")) << r.out;
}

// ---------------------------------------------------------------------------
// The README's C example

TEST(ReadmeC, ExampleIsTheFileTheReadmeShows) {
  const std::string readme = ruvtest::ReadText(RUVGIF_SOURCE_DIR "/README.md");
  const std::string example = ruvtest::ReadText(RUVGIF_SOURCE_DIR "/examples/read_info.c");
  // The fenced block must hold the example to the last character, so a change to either file has
  // to be made in the other as well.
  EXPECT_TRUE(Contains(readme, "```c\n" + example + "```\n"))
      << "README.md must show examples/read_info.c exactly";
}

TEST(ReadmeC, ExampleRunsOnTheSamples) {
  ruvtest::ScratchDir traces;
  // The example is run directly, so the test itself points the trace directory at scratch space.
  const tooltest::Env env{{"QKTRACEPATH", traces.path()}};
  Result r = tooltest::Run({RUVGIF_EXAMPLE_READ_INFO, kSamples + "/rose.gif"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "70 x 46, 8 bits per pixel, top-left colour #322D2B\n");
  r = tooltest::Run({RUVGIF_EXAMPLE_READ_INFO, kSamples + "/checker-1bit.gif"}, env);
  EXPECT_EQ(r.out, "96 x 64, 1 bits per pixel, top-left colour #FFFFFF\n");
  // The README serves as a file that exists but is no GIF; the example must then print the code
  // and end with status 1.
  r = tooltest::Run({RUVGIF_EXAMPLE_READ_INFO, RUVGIF_SOURCE_DIR "/README.md"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "not a GIF I can open (code 0x1008)\n");
}

// A 1-bit file whose two colours are neither black nor white.
TEST(ReadmeC, ExampleGivesAOneBitFilesOwnColours) {
  ruvtest::ScratchDir dir;
  ruvtest::RefGif gif;
  gif.width = 2;
  gif.height = 1;
  // The entries read as 0x00RRGGBB. The first pixel has index 1, so the example must print the
  // second entry, 203040; one that assumed black and white would print 000000 or FFFFFF.
  gif.colorMap = std::vector<uint32_t>{0x00C01020, 0x00203040};
  gif.pixels = {1, 0};
  const std::string path = dir.file("two-colours.gif");
  ruvtest::WriteWholeFile(path, ruvtest::RefGifStream(gif));
  const Result r =
      tooltest::Run({RUVGIF_EXAMPLE_READ_INFO, path}, tooltest::Env{{"QKTRACEPATH", dir.path()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 x 1, 1 bits per pixel, top-left colour #203040\n");
}

}  // namespace
