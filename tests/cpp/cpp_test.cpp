// The C++ interface over the shared library: round trips, errors, progress,
// ownership, and the README's example.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "ruvgif.hpp"
#include "support/gifwalk.h"
#include "sameimage.h"

namespace {

namespace fs = std::filesystem;

// Traces of the handlers opened here go to the build tree.
const bool kTracesInBuildTree = [] {
  // Runs while the program's globals are set up, before a test here opens a handler, so the
  // variable is already in place when the first trace could be written. The directory is made
  // first, and the last argument of setenv makes this value replace one inherited from the shell.
  const std::string dir = RUVGIF_BINARY_DIR "/scratch/cpp-traces";
  fs::create_directories(dir);
  return setenv("QKTRACEPATH", dir.c_str(), 1) == 0;
}();

// A directory of its own for each object, removed with all it holds when the object goes out of
// scope. Tests that run side by side from the same build tree therefore do not see each other's
// files.
class Scratch {
 public:
  Scratch() {
    fs::create_directories(RUVGIF_BINARY_DIR "/scratch");
    // mkdtemp writes the chosen name over the six X characters, so the template has to be a
    // writable string, not a literal. It makes the last directory alone, which is why the parent
    // is created above.
    std::string templ = RUVGIF_BINARY_DIR "/scratch/cpp.XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = templ;
  }
  ~Scratch() {
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of the destructor,
    // which would end the whole test program.
    fs::remove_all(path_, ec);
  }
  // Builds a path and touches nothing on disk, so a test can also use it to name a file that must
  // not exist.
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads through stream buffer iterators, which skip no white space, so every byte value comes
// through. A file that cannot be opened gives an empty vector, not an error; comparing it with the
// expected bytes is what shows the failure.
std::vector<std::byte> ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chars{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::byte> bytes(chars.size());
  std::transform(chars.begin(), chars.end(), bytes.begin(),
                 [](char c) { return static_cast<std::byte>(c); });
  return bytes;
}

// An image with a pattern that differs at every pixel and a colourful palette.
ruvgif::Image Pattern(uint32_t width, uint32_t height, uint32_t bpp) {
  // The depth must be one that create accepts; the tests use 1, 4 and 8, which give 2, 16 and 256
  // colours.
  ruvgif::Image image = ruvgif::Image::create(width, height, bpp);
  const uint32_t colours = 1u << bpp;
  for (uint32_t i = 0; i < colours; ++i) {
    // The products wrap to a byte: entry 100 is {44, 155, 76}, from 300, 155 and 1100. The middle
    // value falls by one with each entry, so no two entries are equal and a palette in the wrong
    // order is noticed.
    image.palette[i] = {static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i),
                        static_cast<uint8_t>(i * 11)};
  }
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Neighbours in a row differ by 7 and neighbours in a column by 3 before the remainder, so
      // they differ at each depth used here. The remainder keeps the index inside the palette:
      // with 16 colours, pixel (2, 1) is 17 % 16 = 1.
      image.set_index(x, y, static_cast<uint8_t>((x * 7 + y * 3) % colours));
    }
  }
  return image;
}

TEST(CppImage, IndexCountsFromTheTopLeft) {
  ruvgif::Image image = ruvgif::Image::create(3, 2, 4);
  // Three pixels of four bits fill two bytes, and the row is padded to four.
  EXPECT_EQ(image.stride, 4u);
  // The left pixel of a pair takes the high half of the byte. 0xA and 0x5 together make 0xA5 at
  // the start of the top row, and pixel 2 of the other row opens its second byte as 0xF0.
  image.set_index(0, 0, 0xA);
  image.set_index(1, 0, 0x5);
  image.set_index(2, 1, 0xF);
  // Row 0 (the top) is stored last.
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 0xF0, 0, 0, 0xA5, 0, 0, 0}));
  EXPECT_EQ(image.index(1, 0), 0x5);

  ruvgif::Image bits = ruvgif::Image::create(10, 1, 1);
  // At one bit per pixel the leftmost pixel is the highest bit. Pixel 0 gives 0x80; pixel 9 is the
  // second pixel of the second byte and gives 0x40.
  bits.set_index(0, 0, 1);
  bits.set_index(9, 0, 1);
  EXPECT_EQ(bits.pixels, (std::vector<uint8_t>{0x80, 0x40, 0, 0}));
  // Writing a zero has to clear the bit; code that merely ORs the new value in would pass the
  // checks above and fail here.
  bits.set_index(0, 0, 0);
  EXPECT_EQ(bits.pixels[0], 0);

  // These are the first column and the first row outside the image. Column 3 would still land in
  // the padded bytes of its row, so a check of the buffer's size alone would miss it; the
  // coordinates themselves must be compared with width and height.
  EXPECT_THROW(image.index(3, 0), std::out_of_range);
  EXPECT_THROW(image.set_index(0, 2, 1), std::out_of_range);
  EXPECT_THROW(ruvgif::Image::create(2, 2, 24), ruvgif::Error);
}

// One image to write and what must come back with it. The transparent index is optional because 0
// is a valid index and cannot stand for "none".
struct RoundTrip {
  uint32_t width, height, bpp;
  bool interlace;
  std::optional<uint8_t> transparent;
};

TEST(CppRoundTrip, FilesAndMemoryGiveBackWhatWasWritten) {
  // The cases cover all three depths with and without interlacing, down to a single pixel, and
  // most widths leave a partly filled byte or padding at the row's end. Each transparent index is
  // inside its palette: 15 is the last of 16 colours, and 0 must not be taken for an absent index.
  const RoundTrip cases[] = {
      {1, 1, 1, false, std::nullopt},  {10, 3, 1, true, 1},   {3, 7, 4, false, 15},
      {17, 10, 4, true, std::nullopt}, {5, 5, 8, false, 200}, {64, 33, 8, true, 0},
  };
  Scratch dir;
  for (const RoundTrip &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " bpp " +
                 std::to_string(c.bpp));
    const ruvgif::Image image = Pattern(c.width, c.height, c.bpp);
    const ruvgif::WriteOptions options{.interlace = c.interlace, .transparent = c.transparent};
    // Every case writes the same name, so each write has to replace the file before it completely.
    // The 5 by 5 image follows a larger one, and bytes left over from that would fail the
    // comparison with memory.
    const std::string path = dir.file("round.gif");
    ruvgif::write(path, image, options);
    const std::vector<std::byte> bytes = ruvgif::write_to_memory(image, options);
    EXPECT_EQ(ReadBytes(path), bytes) << "a file and memory get the same bytes";

    // Both readers run before the loop body, and the list keeps the two images alive until the
    // loop ends. The same checks then apply to the path overload and to the memory overload.
    for (const ruvgif::Image &back : {ruvgif::read(path), ruvgif::read(bytes)}) {
      ExpectSameImage(back, image);
      EXPECT_EQ(back.interlaced, c.interlace);
      EXPECT_EQ(back.transparent, c.transparent);
    }
    // A transparent index makes a GIF89a file.
    const std::string signature(reinterpret_cast<const char *>(bytes.data()), 6);
    // The condition asks whether an index is present, not whether it is nonzero, so the last case
    // with index 0 also expects GIF89a.
    EXPECT_EQ(signature, c.transparent ? "GIF89a" : "GIF87a");
  }
}

TEST(CppRoundTrip, OneBitImagesKeepTheirOwnTwoColours) {
  ruvgif::Image image = Pattern(9, 4, 1);
  // Neither colour is black or white, so code that puts a fixed pair in place of a two-entry
  // palette is caught.
  image.palette = {{200, 10, 10}, {10, 10, 200}};
  const ruvgif::Image back = ruvgif::read(ruvgif::write_to_memory(image));
  // Palette and pixels are both compared because swapping the two colours and inverting every bit
  // would show the same picture; the stored order has to survive as well.
  EXPECT_EQ(back.palette, image.palette);
  EXPECT_EQ(back.pixels, image.pixels);
}

TEST(CppRoundTrip, CorpusFilesReadTheSameFromAPathAndFromMemory) {
  if (!fs::is_directory(RUVGIF_CORPUS_DIR)) {
    GTEST_SKIP() << "no GIF corpus at " RUVGIF_CORPUS_DIR
                    " (the shared/corpus folder beside this repository; see the README)";
  }
  size_t files = 0;
  for (const auto &entry : fs::recursive_directory_iterator(RUVGIF_CORPUS_DIR)) {
    // Files above 1 MiB are passed over, which bounds the time and memory of the run. The
    // extension is compared as written, so a name ending in .GIF is not picked up.
    if (entry.path().extension() != ".gif" || entry.file_size() > (1u << 20)) continue;
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    ++files;
    // Files that cannot be read are welcome here: the overloads with an error code do not stop the
    // loop, and a path and memory must then fail with the same code. The images are compared after
    // a failure too.
    std::error_code fromPath, fromMemory;
    const ruvgif::Image a = ruvgif::read(path, fromPath);
    const std::vector<std::byte> bytes = ReadBytes(path);
    const ruvgif::Image b = ruvgif::read(bytes, fromMemory);
    EXPECT_EQ(fromPath, fromMemory);
    ExpectSameImage(a, b);
    EXPECT_EQ(a.transparent, b.transparent);
    EXPECT_EQ(a.interlaced, b.interlaced);
  }
  // Guards against a folder that exists but is almost empty, where the loop would check next to
  // nothing and still pass.
  EXPECT_GT(files, 200u);
}

TEST(CppErrors, CodesHaveACategoryNamesAndMessages) {
  const std::error_code notGif = ruvgif::make_error_code(RUVERR_NOT_GIF);
  EXPECT_STREQ(notGif.category().name(), "ruvgif");
  // Error codes are equal only if their categories are the same object, so the address matters and
  // not just the name.
  EXPECT_EQ(&notGif.category(), &ruvgif::category());
  EXPECT_EQ(notGif.message(), "RUVERR_NOT_GIF: not a GIF file");
  EXPECT_EQ(ruvgif::make_error_code(QKERR_DISK_FULL).message(),
            "QKERR_DISK_FULL: no space left on the device");
  // A number outside the known codes still gets a readable message. It has no name, so the number
  // takes the name's place in front of the text.
  EXPECT_EQ(ruvgif::make_error_code(12345).message(), "code 12345: unknown return code");
  EXPECT_EQ(ruvgif::code_name(12345), "");

  // Every code of the headers has a name of its own and a text.
  const QKRC ours[] = {RUVERR_BAD_HANDLER,      RUVERR_BAD_ATTRIBUTE,   RUVERR_NOT_SPECIFIED,
                       RUVERR_BAD_COMBINATION,  RUVERR_NO_MEMORY,       RUVERR_READ,
                       RUVERR_NOT_GIF,          RUVERR_BAD_MODE,        RUVERR_BAD_CODE_SIZE,
                       RUVERR_BUFFER_TOO_SMALL, RUVERR_NOTHING_WRITTEN, RUVERR_BAD_COMPRESSION,
                       RUVERR_NO_IMAGE,         RUVERR_NO_PALETTE,      RUVERR_CANCELED};
  std::vector<QKRC> all(std::begin(ours), std::end(ours));
  // Walks the QK codes as one unbroken run of numbers. A gap between QK_OK and QKERR_DEFAULTS_USED
  // would bring in a number without a name, and the prefix check below would fail on it.
  for (QKRC rc = QK_OK; rc <= QKERR_DEFAULTS_USED; ++rc) all.push_back(rc);
  for (QKRC rc : all) {
    const std::string name(ruvgif::code_name(rc));
    // Searching backwards from position 0 can match at the start alone, so this is a test of the
    // prefix. It relies on the library's own codes lying at or above RUVERR_BAD_HANDLER and the QK
    // codes below it.
    EXPECT_TRUE(name.rfind(rc >= RUVERR_BAD_HANDLER ? "RUVERR_" : "QK", 0) == 0) << rc;
    EXPECT_EQ(ruvgif::make_error_code(rc).message(),
              name + ": " + std::string(ruvgif::code_text(rc)));
  }

  // Portable conditions where one exists.
  EXPECT_EQ(ruvgif::make_error_code(RUVERR_CANCELED), std::errc::operation_canceled);
  // Comparing with std::errc goes through the category, which maps a code to a portable condition.
  // Callers can then test for the condition without knowing the library's numbers.
  EXPECT_EQ(ruvgif::make_error_code(RUVERR_NO_MEMORY), std::errc::not_enough_memory);
  // A code without a portable counterpart must not be mapped to a near one.
  EXPECT_NE(notGif, std::errc::invalid_argument);
}

TEST(CppErrors, FailuresThrowOrReportWithoutThrowing) {
  // Three bytes are fewer than the six of a GIF signature, yet the answer has to be "not a GIF"
  // and not a read error.
  const std::vector<std::byte> jpeg{std::byte{0xFF}, std::byte{0xD8}, std::byte{0xFF}};
  try {
    ruvgif::read(jpeg);
    ADD_FAILURE() << "no exception";
  } catch (const ruvgif::Error &e) {
    EXPECT_EQ(e.code(), ruvgif::make_error_code(RUVERR_NOT_GIF));
    EXPECT_EQ(e.rc(), RUVERR_NOT_GIF);
    EXPECT_EQ(std::string(e.what()), "ruvgif::read: RUVERR_NOT_GIF: not a GIF file");
  }
  std::error_code ec;
  // With an error code the call returns normally, so the image must be empty and not half filled.
  const ruvgif::Image none = ruvgif::read(jpeg, ec);
  EXPECT_EQ(ec, ruvgif::make_error_code(RUVERR_NOT_GIF));
  EXPECT_TRUE(none.pixels.empty());

  Scratch dir;
  const std::string missing = dir.file("missing.gif");
  // The code still holds the error of the call before, so this also shows that a new call
  // overwrites it.
  ruvgif::read(missing, ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  try {
    ruvgif::read(missing);
    ADD_FAILURE() << "no exception";
  } catch (const ruvgif::Error &e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    // The operating system's error travels in code(), which is what callers should test. It has no
    // number of the library's own, so rc() falls back to the general QKERR_ERROR.
    EXPECT_EQ(e.rc(), QKERR_ERROR);
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
  }
  // The writer does not create missing parent directories.
  ruvgif::write(dir.file("no/such/dir/x.gif"), Pattern(2, 2, 1), ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  if (fs::is_character_file("/dev/full")) {
    // A full device: the failure is reported, even for bytes still buffered
    // at the close, and a device is never removed.
    ruvgif::write("/dev/full", Pattern(2, 2, 1), ec);
    // No particular code is expected here, because the failure may surface at the write or at the
    // close.
    EXPECT_TRUE(ec) << "a write to a full device succeeded";
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }

  // Attributes: typed values, and the library's refusals.
  ruvgif::Handler h = ruvgif::Handler::open_write_memory();
  h.set(RUVATTR_GIF_TRANSPARENT, int32_t{-1});
  EXPECT_EQ(h.query<int32_t>(RUVATTR_GIF_TRANSPARENT), -1);
  // Widening must keep the sign: 4294967295 here would mean that the 32 bits had been extended
  // with zeros. The unsigned query below asks for the same 32 bits unchanged.
  EXPECT_EQ(h.query<int64_t>(RUVATTR_GIF_TRANSPARENT), -1);
  EXPECT_EQ(h.query<uint32_t>(RUVATTR_GIF_TRANSPARENT), 0xFFFFFFFFu);
  h.set(RUVATTR_WIDTH, 77u);
  EXPECT_EQ(h.query<uint32_t>(RUVATTR_WIDTH), 77u);
  EXPECT_EQ(h.width(), 77u);
  EXPECT_EQ(h.query<PFNRUVPROGRESS>(RUVATTR_PROGRESS_CALLBACK), nullptr);
  EXPECT_THROW(h.query<uint32_t>(RUVATTR_GIF_VERSION), ruvgif::Error);
  h.set(RUVATTR_PLANES, 2u, ec);
  EXPECT_EQ(ec, ruvgif::make_error_code(RUVERR_BAD_ATTRIBUTE));
  // The handler is open for writing, and the mode is judged before the empty buffer is; otherwise
  // the code would be about the size.
  h.read(std::span<uint8_t>(), ec);
  EXPECT_EQ(ec, ruvgif::make_error_code(RUVERR_BAD_MODE));
  // Nothing was written through this handler, and close reports that as its result instead of
  // throwing.
  EXPECT_EQ(h.close(), ruvgif::make_error_code(RUVERR_NOTHING_WRITTEN));

  // A handler made without opening anything answers queries with zero and an error code.
  ruvgif::Handler empty;
  EXPECT_EQ(empty.query<uint32_t>(RUVATTR_WIDTH, ec), 0u);
  EXPECT_EQ(ec, ruvgif::make_error_code(RUVERR_BAD_HANDLER));
}

TEST(CppProgress, FalseCancelsAndNothingIsLeftBehind) {
  const ruvgif::Image image = Pattern(20, 12, 8);
  const std::vector<std::byte> bytes = ruvgif::write_to_memory(image);
  std::vector<ruvgif::Progress> seen;
  // Records the report first and decides afterwards, so the call that cancels is counted too: done
  // 1 and 2 return true, and done 3 returns false because 3 < 3 does not hold.
  const auto stopAfterThree = [&](const ruvgif::Progress &p) {
    seen.push_back(p);
    return p.done < 3;
  };
  std::error_code ec;
  ruvgif::read(bytes, {.progress = stopAfterThree}, ec);
  EXPECT_EQ(ec, ruvgif::make_error_code(RUVERR_CANCELED));
  // A fourth entry would mean that the transfer went on after being told to stop. The assertion
  // also protects the indexing below.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].done, 1u);
  EXPECT_EQ(seen[2].done, 3u);
  // The total is the image's height, since progress is counted in rows.
  EXPECT_EQ(seen[2].total, 12u);

  // The function appends, so the reports of the read have to go before the writes are counted.
  seen.clear();
  EXPECT_THROW(ruvgif::write_to_memory(image, {.progress = stopAfterThree}), ruvgif::Error);
  EXPECT_EQ(seen.size(), 3u);
  Scratch dir;
  ruvgif::write(dir.file("cancelled.gif"), image, {.progress = stopAfterThree}, ec);
  EXPECT_EQ(ec, ruvgif::make_error_code(RUVERR_CANCELED));
  EXPECT_FALSE(fs::exists(dir.file("cancelled.gif")));

  // A progress function that throws: the transfer stops, the exception
  // reaches the caller once the library has returned, and all is released.
  const auto throwing = [](const ruvgif::Progress &) -> bool { throw std::runtime_error("stop"); };
  // The error code overload is used on purpose: an exception from the caller's own function is
  // passed on and not turned into a code.
  EXPECT_THROW(ruvgif::read(bytes, {.progress = throwing}, ec), std::runtime_error);

  // A full read calls it once per row, and a handler reads again.
  ruvgif::Handler h = ruvgif::Handler::open_read(bytes);
  size_t rows = 0;
  // Counts a row and returns true, since a false result would cancel the read.
  const ruvgif::Image first = h.read_image([&](const ruvgif::Progress &) { return ++rows > 0; });
  EXPECT_EQ(rows, 12u);
  ExpectSameImage(h.read_image(), first);
}

TEST(CppHandler, MovedAndDestroyedHandlersCloseOnce) {
  const std::vector<std::byte> bytes = ruvgif::write_to_memory(Pattern(6, 5, 4));
  ruvgif::Handler a = ruvgif::Handler::open_read(bytes);
  // The raw pointer identifies the open handler, so the checks below can tell a move from a
  // reopening.
  RUVHANDLER *record = a.get();
  ruvgif::Handler b = std::move(a);
  // The source of a move is used on purpose: it must be empty, answer get() with null and accept a
  // close.
  EXPECT_FALSE(a);
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b.get(), record);
  EXPECT_EQ(a.close(), std::error_code{}) << "an empty handler closes nothing";
  EXPECT_EQ(b.width(), 6u);

  // Assigning over an open handler closes that one first.
  ruvgif::Handler c = ruvgif::Handler::open_write_memory();
  // The old handler of c has written nothing, so closing it is an error as such; the assignment
  // has no result to report that through and must still go ahead.
  c = std::move(b);
  EXPECT_EQ(c.get(), record);
  EXPECT_EQ(c.read_image().height, 5u);
  EXPECT_EQ(c.close(), std::error_code{});
  EXPECT_EQ(c.close(), std::error_code{}) << "a second close does nothing";

  // Moves into a container and out of a function keep exactly one owner.
  std::vector<ruvgif::Handler> handlers;
  // As the vector grows, the handlers already in it are relocated, and each must stay open at its
  // new place.
  for (int i = 0; i < 5; ++i) handlers.push_back(ruvgif::Handler::open_read(bytes));
  // Erasing the second element moves the three behind it down by one. The first of these
  // assignments closes the erased handler, and the emptied last one is destroyed, which leaves
  // four open.
  handlers.erase(handlers.begin() + 1);
  for (const ruvgif::Handler &h : handlers) EXPECT_EQ(h.height(), 5u);
}

TEST(CppReadme, ExampleIsTheFileTheReadmeShows) {
  std::ifstream readme(RUVGIF_SOURCE_DIR "/README.md");
  std::ifstream example(RUVGIF_SOURCE_DIR "/examples/read_write.cpp");
  const std::string text{std::istreambuf_iterator<char>(readme), {}};
  const std::string code{std::istreambuf_iterator<char>(example), {}};
  // The closing fence follows the code directly, so the example has to end with a newline and
  // match to the last character.
  EXPECT_NE(text.find("```cpp\n" + code + "```\n"), std::string::npos)
      << "README.md must show examples/read_write.cpp exactly";
  const size_t lines = static_cast<size_t>(std::count(code.begin(), code.end(), '\n'));
  // An example that could not be opened reads as empty text and fails here with 0 lines.
  EXPECT_GE(lines, 10u);
  EXPECT_LE(lines, 20u);
}

TEST(CppReadme, ExampleRunsAndWritesWhatItSays) {
  Scratch dir;
  const std::string out = dir.file("diagonal.gif");
  const std::string command = std::string(RUVGIF_EXAMPLE_READ_WRITE) +
                              " " RUVGIF_SOURCE_DIR "/samples/rose.gif " + out + " > " +
                              dir.file("stdout");
  // Zero means that the shell ran and the example ended successfully; the checks below need both
  // of its outputs.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream said(dir.file("stdout"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(said), {}),
            out + ": 70 x 46, 256 colours\n");
  const ruvgif::Image before = ruvgif::read(RUVGIF_SOURCE_DIR "/samples/rose.gif");
  const ruvgif::Image after = ruvgif::read(out);
  EXPECT_TRUE(after.interlaced);
  EXPECT_EQ(after.palette, before.palette);
  for (uint32_t y = 0; y < after.height; ++y) {
    for (uint32_t x = 0; x < after.width; ++x) {
      // The example sets the diagonal to index 0 and must leave the rest alone: (5, 5) is 0 and
      // (5, 6) is as before. The image is 70 by 46, so the diagonal ends at (45, 45). Asserting
      // stops at the first wrong pixel instead of listing thousands.
      ASSERT_EQ(after.index(x, y), x == y ? 0 : before.index(x, y)) << x << "," << y;
    }
  }
}

// Three frames: a still background, then a small change at a place.
std::vector<ruvgif::Frame> Frames() {
  // Frame 0 is 24 by 16 at the origin and sets the size of the screen. Frames 1 and 2 are 6 by 4
  // at (3, 1) and (6, 2), and the delays are 10, 20 and 30, so mixed-up frames show.
  std::vector<ruvgif::Frame> frames(3);
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i].image = Pattern(i == 0 ? 24 : 6, i == 0 ? 16 : 4, 8);
    frames[i].rect.left = i == 0 ? 0 : 3 * static_cast<uint32_t>(i);
    frames[i].rect.top = static_cast<uint32_t>(i);
    frames[i].delay = 10 * (static_cast<uint32_t>(i) + 1);
    frames[i].disposal = 1;
  }
  // No pixel of the 6 by 4 pattern has index 5, so this frame declares a transparent index without
  // having a hole.
  frames[2].image.transparent = 5;
  return frames;
}

// Written, then read back through the library's canvas: the frames, their
// delays and what they show, plain and minimized alike.
TEST(CppAnimation, FilesAndMemoryGiveTheSameAnimation) {
  Scratch dir;
  const std::vector<ruvgif::Frame> frames = Frames();
  // The canvases of the plain file go to element 0 and those of the minimized file to element 1,
  // chosen by the loop's flag.
  std::vector<std::vector<uint8_t>> shown[2];
  for (bool minimize : {false, true}) {
    SCOPED_TRACE(minimize ? "minimized" : "plain");
    const ruvgif::AnimationWriteOptions options{.loop = 0, .minimize = minimize};
    const std::vector<std::byte> bytes = ruvgif::write_animation_to_memory(frames, options);
    ruvgif::write_animation(dir.file("anim.gif"), frames, options);
    EXPECT_EQ(ReadBytes(dir.file("anim.gif")), bytes);
    ASSERT_GT(bytes.size(), 6u);
    // 0x3B is the GIF trailer, so the file is complete.
    EXPECT_EQ(bytes.back(), std::byte{0x3B});
    // Raw frames are asked for from the plain file alone: minimizing may change a frame's
    // rectangle and indices, and what has to stay the same is the canvas.
    ruvgif::Animation back = ruvgif::Animation::open(bytes, {.raw = !minimize});
    ASSERT_EQ(back.frame_count(), frames.size());
    // A loop count of 0 has to come back as a present 0, not as a file without a count.
    EXPECT_EQ(back.loop_count(), std::optional<uint32_t>(0));
    EXPECT_EQ(back.width(), 24u);
    for (uint32_t i = 0; i < frames.size(); ++i) {
      const ruvgif::Frame got = back.frame(i);
      EXPECT_EQ(got.delay, frames[i].delay);
      EXPECT_EQ(got.disposal, frames[i].disposal);
      if (!minimize) {
        EXPECT_EQ(got.rect.left, frames[i].rect.left);
        ExpectSameImage(got.image, frames[i].image);
      }
      shown[minimize].push_back(got.canvas.pixels);
    }
  }
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_LT(ruvgif::write_animation_to_memory(frames, {.minimize = true}).size(),
            ruvgif::write_animation_to_memory(frames).size());
}

// Frames that draw the same colours through tables in different orders,
// one with transparent pixels and one disposed to the background: written
// minimized in one call they share the global table (no frame needs a local
// one), show what the plain file shows, and come out smaller than the same
// frames added one by one, when the table is the first frame's.
TEST(CppAnimation, OneCallMinimizedFramesShareOneTableOfTheirColours) {
  // The fixed seed gives the same colours on every run, since the standard defines this
  // generator's output. The shuffles below may differ between standard libraries, so the checks do
  // not depend on a particular order.
  std::mt19937 rng(5);
  std::vector<ruvgif::Rgb> colors(40);
  for (ruvgif::Rgb &c : colors) {
    c = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
  }
  std::vector<ruvgif::Frame> frames(12);
  for (uint32_t i = 0; i < frames.size(); ++i) {
    ruvgif::Frame &frame = frames[i];
    frame.image = ruvgif::Image::create(32, 24, 8);
    std::vector<uint8_t> index(256);  // the frame's index of each colour
    std::iota(index.begin(), index.end(), uint8_t{0});
    if (i > 0) std::shuffle(index.begin(), index.end(), rng);
    // Colour c sits wherever this frame's shuffle put it. Equal indices therefore mean different
    // colours from frame to frame, and a shared table has to be matched by colour, with the pixels
    // renumbered.
    for (size_t c = 0; c < colors.size(); ++c) frame.image.palette[index[c]] = colors[c];
    for (uint32_t y = 0; y < 24; ++y) {
      for (uint32_t x = 0; x < 32; ++x) {
        // The left half does not depend on the frame, so it stays still, while the right half
        // shifts by 3 pixels a frame. Pixel (20, 9) has colour 5 + 3 = 8 in frame 0 and 26 / 4 + 3
        // = 9 in frame 2.
        const uint32_t c = x < 16 ? (x / 4 + y / 6) % 8 : ((x + 3 * i) / 4 + y / 3) % colors.size();
        frame.image.set_index(x, y, index[c]);
      }
    }
    frame.delay = 5;
    frame.disposal = i == 6 ? 2 : 1;
    if (i == 3) {
      // Entry 200 lies beyond the 40 colours in use, so its slot can be made transparent without
      // losing a drawn colour. Eight pixels of row 5 then let the frame before show through.
      frame.image.transparent = index[200];
      for (uint32_t x = 20; x < 28; ++x) frame.image.set_index(x, 5, index[200]);
    }
  }
  const auto walk = [](const std::vector<std::byte> &bytes) {
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
    return ruvtest::Walk(std::vector<uint8_t>(p, p + bytes.size()));
  };
  const std::vector<std::byte> shared = ruvgif::write_animation_to_memory(frames, {.minimize = true});
  const ruvtest::FileSeen seen = walk(shared);
  ASSERT_TRUE(seen.ok);
  for (const ruvtest::FrameSeen &frame : seen.frames) EXPECT_EQ(frame.localBits, 0u);
  // The options equal those of the single call, so handing the frames over one at a time is the
  // only difference behind the two sizes.
  ruvgif::AnimationWriter out = ruvgif::AnimationWriter::create_in_memory({.minimize = true});
  for (const ruvgif::Frame &frame : frames) out.add(frame);
  const std::vector<std::byte> oneByOne = out.finish();
  EXPECT_LT(shared.size(), oneByOne.size());
  ruvgif::Animation plain = ruvgif::Animation::open(ruvgif::write_animation_to_memory(frames));
  ruvgif::Animation back = ruvgif::Animation::open(shared);
  ASSERT_EQ(back.frame_count(), frames.size());
  for (uint32_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(back.frame(i).canvas.pixels, plain.frame(i).canvas.pixels) << i;
  }
}

TEST(CppAnimation, RefusedFramesLeaveTheAnimationGoing) {
  ruvgif::AnimationWriter out = ruvgif::AnimationWriter::create_in_memory();
  const std::vector<ruvgif::Frame> frames = Frames();
  out.add(frames[0]);
  ruvgif::Frame outside = frames[1];
  // The frame is 6 wide, so it would reach column 26 of a screen that is 24 wide.
  outside.rect.left = 20;
  try {
    out.add(outside);
    ADD_FAILURE() << "a frame beyond the screen was taken";
  } catch (const ruvgif::Error &e) {
    EXPECT_EQ(e.rc(), RUVERR_BAD_ATTRIBUTE);
  }
  std::error_code ec;
  ruvgif::Frame disposal = frames[1];
  // GIF defines the disposal values 0 to 3, so 4 is the first that is refused.
  disposal.disposal = 4;
  out.add(disposal, ec);
  EXPECT_EQ(ec, ruvgif::make_error_code(RUVERR_BAD_ATTRIBUTE));
  // The unchanged frame is accepted after both refusals, and the count of 2 shows that refused
  // frames are not numbered.
  out.add(frames[1]);
  EXPECT_EQ(out.frames(), 2u);
  EXPECT_EQ(out.finish().back(), std::byte{0x3B});
}

TEST(CppAnimation, UnfinishedOrCancelledAnimationsLeaveNoFile) {
  Scratch dir;
  const std::vector<ruvgif::Frame> frames = Frames();
  {
    // The inner block destroys the writer before the check. Without a call to finish, its
    // destructor has to take the partial file away.
    ruvgif::AnimationWriter out = ruvgif::AnimationWriter::create(dir.file("left.gif"));
    out.add(frames[0]);
  }
  EXPECT_FALSE(fs::exists(dir.file("left.gif")));
  ruvgif::AnimationWriteOptions options;
  int rows = 0;
  // The count runs on across frames. With one call for each row, the first frame uses 16, so the
  // stop at the 20th falls in the second frame, when part of the file has been produced.
  options.progress = [&rows](const ruvgif::Progress &) { return ++rows < 20; };
  std::error_code ec;
  ruvgif::write_animation(dir.file("cancel.gif"), frames, options, ec);
  EXPECT_EQ(ec, std::errc::operation_canceled);
  EXPECT_FALSE(fs::exists(dir.file("cancel.gif")));
  ruvgif::AnimationWriter empty = ruvgif::AnimationWriter::create_in_memory();
  // A file without frames is an error, even though none of the calls before it failed.
  empty.finish(ec);
  EXPECT_EQ(ec, ruvgif::make_error_code(RUVERR_NOTHING_WRITTEN));
}

}  // namespace
