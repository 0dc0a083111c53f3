// GifRead: strides, packing, bottom-up rows, interlacing, progress and cancel,
// repeated reads, code sizes, cut data, the stream position and failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "handler/gifhandler.h"
#include "platform/qkmem.h"
#include "ruvgif.h"
#include "support/gifbuilder.h"
#include "support/memstream.h"
#include "support/readimage.h"
#include "support/refdecode.h"
#include "trace/trace.h"

namespace {

using ruvtest::GifBuilder;
using ruvtest::MemStream;
using ruvtest::Pattern;
using ruvtest::ReadGif;
using ruvtest::RefImageBuffer;
using ruvtest::Stride;
using ruvtest::TestImage;

constexpr uint8_t kFill = 0xA5;

TestImage Image(uint16_t width, uint16_t height, int depth, bool interlaced = false,
                Pattern pattern = Pattern::kNoise, uint32_t seed = 1) {
  TestImage image;
  image.width = width;
  image.height = height;
  image.depth = depth;
  image.interlaced = interlaced;
  image.pixels = ruvtest::MakePixels(width, height, depth, pattern, seed);
  return image;
}

uint32_t MappedBpp(int depth) { return depth == 1 ? 1 : depth <= 4 ? 4 : 8; }

// The buffer GifRead must give for a valid test image.
std::vector<uint8_t> Expected(const TestImage &image) {
  std::vector<uint8_t> stream;
  for (uint32_t r : ruvtest::FileRowOrder(image.height, image.interlaced)) {
    auto row = image.pixels.begin() + static_cast<ptrdiff_t>(r) * image.width;
    stream.insert(stream.end(), row, row + image.width);
  }
  return RefImageBuffer(stream, image.width, image.height, MappedBpp(image.depth),
                        image.interlaced);
}

// A handler opened on a host-made stream over bytes.
class Opened {
 public:
  explicit Opened(std::vector<uint8_t> bytes, int32_t chunk = 0) : stream_(std::move(bytes)) {
    stream_.SetReadChunk(chunk);
    rc_ = RuvOpenXio(stream_.handle(), &pHandler_, RUVOPEN_READ);
  }
  ~Opened() {
    if (pHandler_ != nullptr) GifClose(pHandler_);
  }
  Opened(const Opened &) = delete;
  Opened &operator=(const Opened &) = delete;
  RUVHANDLER *handler() const { return pHandler_; }
  GIFHANDLER *gif() const { return reinterpret_cast<GIFHANDLER *>(pHandler_); }
  MemStream &stream() { return stream_; }
  QKRC rc() const { return rc_; }
  size_t BufferSize() const {
    return Stride(pHandler_->ulWidth, pHandler_->ulBpp) * pHandler_->ulHeight;
  }
  QKRC Read(std::vector<uint8_t> &buffer) {
    buffer.assign(BufferSize(), kFill);
    return GifRead(pHandler_, buffer.data());
  }

 private:
  MemStream stream_;
  RUVHANDLER *pHandler_ = nullptr;
  QKRC rc_;
};

class ReadTest : public ::testing::Test {
 protected:
  ruvtest::TraceScratch trace_;
};

struct PackCase {
  const char *name;
  int depth;
  uint16_t width;
  std::vector<uint8_t> pixels;  // one row
  std::vector<uint8_t> row;     // the buffer row
};

class ReadPacking : public ReadTest, public ::testing::WithParamInterface<PackCase> {};

TEST_P(ReadPacking, PacksTheRow) {
  const PackCase &c = GetParam();
  TestImage image;
  image.width = c.width;
  image.height = 1;
  image.depth = c.depth;
  image.pixels = c.pixels;
  ruvtest::ReadResult got = ReadGif(ruvtest::MakeGif(image));
  ASSERT_EQ(got.rcRead, QK_OK);
  EXPECT_EQ(got.buffer, c.row);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPacking,
    ::testing::Values(
        PackCase{"one_bit_10_wide", 1, 10, {1, 0, 1, 1, 0, 0, 0, 1, 1, 1}, {0xB1, 0xC0, 0, 0}},
        PackCase{"four_bits_3_wide", 4, 3, {1, 2, 3}, {0x12, 0x30, 0, 0}},
        PackCase{"four_bits_from_depth_2", 2, 4, {3, 0, 1, 2}, {0x30, 0x12, 0, 0}},
        PackCase{"eight_bits_5_wide", 8, 5, {9, 8, 7, 200, 255}, {9, 8, 7, 200, 255, 0, 0, 0}},
        PackCase{"eight_bits_4_wide_no_padding", 6, 4, {63, 0, 1, 2}, {63, 0, 1, 2}},
        PackCase{"one_bit_33_wide",
                 1,
                 33,
                 std::vector<uint8_t>(33, 1),
                 {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0}}),
    [](const auto &tc) { return std::string(tc.param.name); });

// Pixel values beyond the depth (a 4-bit image whose code size is 8): each
// nibble is masked, and 1 bit is set for any value but 0.
TEST_F(ReadTest, PixelsAboveTheDepthStayInTheirPlace) {
  TestImage image;
  image.width = 4;
  image.height = 1;
  image.depth = 4;
  image.minCodeSize = 8;
  image.pixels = {0xAB, 0xFF, 0x10, 0x01};
  EXPECT_EQ(ReadGif(ruvtest::MakeGif(image)).buffer, (std::vector<uint8_t>{0xBF, 0x01, 0, 0}));
  image.depth = 1;
  image.pixels = {0x00, 0x80, 0x10, 0x00};
  EXPECT_EQ(ReadGif(ruvtest::MakeGif(image)).buffer, (std::vector<uint8_t>{0x60, 0, 0, 0}));
}

TEST_F(ReadTest, TheFirstRowOfTheFileIsTheLastRowOfTheBuffer) {
  TestImage image = Image(3, 4, 8, false, Pattern::kGradient);
  for (uint8_t r = 0; r < 4; ++r) std::fill_n(image.pixels.begin() + r * 3, 3, r + 1);
  ruvtest::ReadResult got = ReadGif(ruvtest::MakeGif(image));
  EXPECT_EQ(got.buffer, (std::vector<uint8_t>{4, 4, 4, 0, 3, 3, 3, 0, 2, 2, 2, 0, 1, 1, 1, 0}));
}

// Generated images at every depth, odd widths, interlaced or not, various
// code sizes and sub-block sizes: the exact pixels, whole and in chunks.
TEST_F(ReadTest, GeneratedImagesAtEveryDepth) {
  uint32_t seed = 1;
  for (int depth = 1; depth <= 8; ++depth) {
    for (bool interlaced : {false, true}) {
      for (uint16_t width : {1, 7, 33, 257}) {
        TestImage image = Image(width, static_cast<uint16_t>(1 + seed % 23), depth, interlaced,
                                static_cast<Pattern>(seed % 4), seed);
        image.cbBlock = 1 + seed * 37 % 255;
        if (seed % 5 == 0)
          image.minCodeSize = std::min(11, std::max(2, depth) + 1 + static_cast<int>(seed % 3));
        if (seed % 3 == 0) image.lzw.leadingClear = false;
        ++seed;
        std::vector<uint8_t> want = Expected(image);
        std::vector<uint8_t> bytes = ruvtest::MakeGif(image);
        for (int32_t chunk : {0, 1, 7}) {
          ruvtest::ReadResult got = ReadGif(bytes, chunk);
          ASSERT_EQ(got.rcRead, QK_OK);
          ASSERT_EQ(got.buffer, want) << "depth " << depth << " interlaced " << interlaced
                                      << " width " << width << " chunk " << chunk;
        }
      }
    }
  }
}

// The rows in the order they arrive: the buffer row that changed at each call.
std::vector<uint32_t> g_rowsSeen;
std::vector<uint8_t> *g_pBuffer = nullptr;
size_t g_stride = 0;
uint32_t g_height = 0;

uint32_t RecordRow(RUVPROGRESS *pProgress) {
  for (uint32_t r = 0; r < g_height; ++r) {
    const uint8_t *row = g_pBuffer->data() + g_stride * (g_height - 1 - r);
    bool written = std::find(g_rowsSeen.begin(), g_rowsSeen.end(), r) == g_rowsSeen.end() &&
                   std::any_of(row, row + g_stride, [](uint8_t b) { return b != kFill; });
    if (written) {
      g_rowsSeen.push_back(r);
      break;
    }
  }
  EXPECT_EQ(pProgress->ulDone, g_rowsSeen.size());
  return 0;
}

// At 1 and 4 bits rows are decoded ahead of their progress step: each still
// reaches the buffer only at its own.
TEST_F(ReadTest, InterlacedRowsArriveInPassOrder) {
  const std::vector<std::pair<uint16_t, std::vector<uint32_t>>> cases = {
      {1, {0}}, {2, {0, 1}}, {3, {0, 2, 1}}, {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}};
  for (int depth : {1, 4, 8}) {
    for (const auto &[height, order] : cases) {
      TestImage image = Image(4, height, depth, true);
      for (auto &p : image.pixels) p = static_cast<uint8_t>(p % 100);  // never the fill value
      Opened opened(ruvtest::MakeGif(image));
      ASSERT_EQ(opened.rc(), QK_OK);
      std::vector<uint8_t> buffer(opened.BufferSize(), kFill);
      g_rowsSeen.clear();
      g_pBuffer = &buffer;
      g_stride = Stride(4, MappedBpp(depth));
      g_height = height;
      opened.handler()->progress.pfnProgress = RecordRow;
      EXPECT_EQ(GifRead(opened.handler(), buffer.data()), QK_OK);
      EXPECT_EQ(g_rowsSeen, order) << "depth " << depth << " height " << height;
      EXPECT_EQ(buffer, Expected(image));
    }
  }
}

uint32_t StopAfterFirstRow(RUVPROGRESS *pProgress) { return pProgress->ulDone == 1 ? 7 : 0; }

TEST_F(ReadTest, ACallbackThatStopsAfterRowOneCancels) {
  for (int depth : {1, 4, 8}) {
    TestImage image = Image(6, 5, depth, false, Pattern::kStripes);
    Opened opened(ruvtest::MakeGif(image));
    opened.handler()->progress.pfnProgress = StopAfterFirstRow;
    std::vector<uint8_t> buffer;
    EXPECT_EQ(opened.Read(buffer), RUVERR_CANCELED);
    EXPECT_EQ(opened.handler()->progress.ulDone, 1u);
    EXPECT_EQ(opened.handler()->progress.ulStop, 7u);
    EXPECT_EQ(opened.handler()->progress.ulTotal, 5u);
    std::vector<uint8_t> want = Expected(image);
    const size_t stride = Stride(6, MappedBpp(depth));
    // Row 0 (the last in the buffer) is there; the others are as given.
    EXPECT_TRUE(std::equal(buffer.end() - stride, buffer.end(), want.end() - stride))
        << "depth " << depth;
    EXPECT_TRUE(
        std::all_of(buffer.begin(), buffer.end() - stride, [](uint8_t b) { return b == kFill; }))
        << "depth " << depth;
    // Without the callback the next read delivers everything again.
    opened.handler()->progress.pfnProgress = nullptr;
    EXPECT_EQ(opened.Read(buffer), QK_OK);
    EXPECT_EQ(opened.handler()->progress.ulDone, 5u);
    EXPECT_EQ(opened.handler()->progress.ulStop, 0u);
    EXPECT_EQ(buffer, want);
  }
}

TEST_F(ReadTest, TwoReadsGiveIdenticalBuffers) {
  TestImage image = Image(77, 31, 5, true, Pattern::kNoise, 3);
  image.cbBlock = 13;
  for (int32_t chunk : {0, 3}) {
    Opened opened(ruvtest::MakeGif(image), chunk);
    std::vector<uint8_t> first, second;
    ASSERT_EQ(opened.Read(first), QK_OK);
    ASSERT_EQ(opened.Read(second), QK_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, Expected(image));
    EXPECT_EQ(opened.handler()->progress.pHandler, opened.handler());
  }
}

TEST_F(ReadTest, MinimumCodeSizes) {
  const std::pair<uint8_t, QKRC> cases[] = {
      {0, RUVERR_BAD_CODE_SIZE},  {1, RUVERR_BAD_CODE_SIZE},  {2, QK_OK}, {11, QK_OK},
      {12, RUVERR_BAD_CODE_SIZE}, {255, RUVERR_BAD_CODE_SIZE}};
  for (const auto &[codeSize, rc] : cases) {
    std::vector<uint8_t> pixels = {1, 0, 1, 1};
    int lzwSize = std::clamp<int>(codeSize, 2, 11);
    GifBuilder g;
    g.Signature().Screen(2, 2, 0x80).Table(ruvtest::TestColors(2)).Descriptor(0, 0, 2, 2, 0);
    g.ImageData(codeSize, ruvtest::LzwEncode(pixels, lzwSize)).Trailer();
    Opened opened(g.bytes());
    std::vector<uint8_t> buffer;
    EXPECT_EQ(opened.Read(buffer), rc) << int{codeSize};
    if (rc == QK_OK) {
      EXPECT_EQ(buffer, (std::vector<uint8_t>{0xC0, 0, 0, 0, 0x80, 0, 0, 0}));
    } else {
      EXPECT_EQ(buffer, std::vector<uint8_t>(8, kFill));
    }
  }
}

// Data that go on with codes for thousands of pixels more than the image
// holds (noise: an entry for nearly every code), at each depth's way through
// the read and an 8-bit image decoded in place: the image's own pixels.
TEST_F(ReadTest, DataForMorePixelsThanTheImageGiveItsOwnPixels) {
  const std::tuple<uint16_t, uint16_t, int> cases[] = {
      {1, 1, 8}, {5, 3, 8}, {130, 130, 8}, {7, 4, 4}, {9, 2, 1}};
  for (const auto &[width, height, depth] : cases) {
    const TestImage image = Image(width, height, depth);
    std::vector<uint8_t> pixels = image.pixels;
    const std::vector<uint8_t> more = ruvtest::MakePixels(6000, 1, depth, Pattern::kNoise, 9);
    pixels.insert(pixels.end(), more.begin(), more.end());
    GifBuilder g;
    g.Signature().Screen(width, height, static_cast<uint8_t>(0x80 | (depth - 1)));
    g.Table(ruvtest::TestColors(1 << depth)).Descriptor(0, 0, width, height, 0);
    g.ImageData(static_cast<uint8_t>(std::max(2, depth)),
                ruvtest::LzwEncode(pixels, std::max(2, depth)))
        .Trailer();
    Opened opened(g.bytes());
    std::vector<uint8_t> buffer;
    ASSERT_EQ(opened.Read(buffer), QK_OK);
    EXPECT_EQ(buffer, Expected(image)) << width << "x" << height << " depth " << depth;
  }
}

TEST_F(ReadTest, DataThatStopHalfwayGiveTheUpperPartAndZerosBelow) {
  TestImage image = Image(40, 20, 8, false, Pattern::kGradient);
  for (auto &p : image.pixels) p = static_cast<uint8_t>(p | 1);  // no pixel 0
  std::vector<uint8_t> lzw = ruvtest::LzwEncode(image.pixels, 8);
  lzw.resize(lzw.size() / 2);
  GifBuilder g;
  g.Signature().Screen(40, 20, 0x87).Table(ruvtest::TestColors(256));
  g.Descriptor(0, 0, 40, 20, 0).ImageData(8, lzw, 255, false);
  ruvtest::ReadResult got = ReadGif(g.bytes());
  EXPECT_EQ(got.rcRead, QK_OK);
  // Rows from the top (the end of the buffer) are exact until the data end,
  // then every pixel is 0.
  std::vector<uint8_t> want = Expected(image);
  size_t i = got.buffer.size();
  auto rowStart = [&](size_t r) { return (19 - r) * 40; };
  size_t r = 0;
  while (r < 20 && std::equal(got.buffer.begin() + static_cast<ptrdiff_t>(rowStart(r)),
                              got.buffer.begin() + static_cast<ptrdiff_t>(rowStart(r) + 40),
                              want.begin() + static_cast<ptrdiff_t>(rowStart(r)))) {
    ++r;
  }
  EXPECT_GT(r, 2u);
  EXPECT_LT(r, 18u);
  for (size_t below = r + 1; below < 20; ++below) {
    i = rowStart(below);
    EXPECT_TRUE(std::all_of(got.buffer.begin() + static_cast<ptrdiff_t>(i),
                            got.buffer.begin() + static_cast<ptrdiff_t>(i + 40),
                            [](uint8_t b) { return b == 0; }))
        << "row " << below;
  }
}

// The geometry is taken when the read starts: a callback that changes the
// record changes nothing of that read.
uint32_t ChangeGeometry(RUVPROGRESS *pProgress) {
  auto *pGif = reinterpret_cast<GIFHANDLER *>(pProgress->pHandler);
  pGif->ulImageWidth = 1;
  pGif->ulImageHeight = 100000;
  pGif->ulImageBpp = 1;
  pGif->fInterlaced = 1;
  return 0;
}

TEST_F(ReadTest, TheGeometryIsTakenOnceWhenTheReadStarts) {
  TestImage image = Image(9, 6, 8, false, Pattern::kStripes);
  Opened opened(ruvtest::MakeGif(image));
  opened.handler()->progress.pfnProgress = ChangeGeometry;
  std::vector<uint8_t> buffer;
  EXPECT_EQ(opened.Read(buffer), QK_OK);
  EXPECT_EQ(buffer, Expected(image));
  EXPECT_EQ(opened.handler()->progress.ulDone, 6u);
}

TEST_F(ReadTest, AStreamThatCannotSeekIsReadOnceRightAfterTheOpen) {
  TestImage image = Image(5, 5, 4);
  for (bool noTell : {false, true}) {
    MemStream stream(ruvtest::MakeGif(image));
    XIOLAYER &layer = stream.handle()->aLayer[0];
    layer.pfnSeek = nullptr;
    if (noTell) layer.pfnTell = nullptr;
    RUVHANDLER *pHandler = nullptr;
    ASSERT_EQ(RuvOpenXio(stream.handle(), &pHandler, RUVOPEN_READ), QK_OK);
    if (noTell) {
      EXPECT_EQ(reinterpret_cast<GIFHANDLER *>(pHandler)->ulDataPos, 0xFFFFFFFFu);
    }
    std::vector<uint8_t> buffer(Stride(5, 4) * 5, kFill);
    EXPECT_EQ(GifRead(pHandler, buffer.data()), QK_OK);
    EXPECT_EQ(buffer, Expected(image));
    std::fill(buffer.begin(), buffer.end(), kFill);
    EXPECT_EQ(GifRead(pHandler, buffer.data()), RUVERR_READ);
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), kFill));
    EXPECT_EQ(pHandler->progress.ulDone, 0u);  // no row of this read was delivered
    EXPECT_EQ(GifClose(pHandler), QK_OK);
  }
}

TEST_F(ReadTest, ArgumentsAndModes) {
  EXPECT_EQ(GifRead(nullptr, nullptr), RUVERR_BAD_HANDLER);
  TestImage image = Image(2, 2, 8);
  Opened opened(ruvtest::MakeGif(image));
  EXPECT_EQ(GifRead(opened.handler(), nullptr), QKERR_ILLEGAL_PARAMETER);
  std::vector<uint8_t> buffer(8, kFill);
  opened.handler()->szName[7] = '!';  // "RUV GIF!"
  EXPECT_EQ(GifRead(opened.handler(), buffer.data()), RUVERR_BAD_HANDLER);
  opened.handler()->szName[7] = '\0';
  for (uint32_t flOpen : {RUVOPEN_WRITE, RUVOPEN_RESERVED}) {
    MemStream stream({}, flOpen == RUVOPEN_WRITE);
    RUVHANDLER *pHandler = nullptr;
    ASSERT_EQ(RuvOpenXio(stream.handle(), &pHandler, flOpen), QK_OK);
    EXPECT_EQ(GifRead(pHandler, buffer.data()), RUVERR_BAD_MODE);
    EXPECT_EQ(pHandler->pfnRead(pHandler, buffer.data()), RUVERR_BAD_MODE);
    GifClose(pHandler);
  }
  EXPECT_EQ(buffer, std::vector<uint8_t>(8, kFill));
  // Through the record's table.
  EXPECT_EQ(opened.handler()->pfnRead(opened.handler(), buffer.data()), QK_OK);
}

TEST_F(ReadTest, AnEmptyWidthNeedsNoRowBuffer) {
  GifBuilder g;
  g.Signature().Screen(0, 5, 0x80).Table(ruvtest::TestColors(2)).Descriptor(0, 0, 0, 5, 0);
  g.ImageData(2, ruvtest::LzwEncode({}, 2)).Trailer();
  Opened opened(g.bytes());
  ASSERT_EQ(opened.handler()->ulBpp, 1u);
  uint8_t sentinel = kFill;
  // The decoder's tables take two allocations; nothing else may be asked for.
  QkMemFailAfter(2);
  EXPECT_EQ(GifRead(opened.handler(), &sentinel), QK_OK);
  QkMemFailAfter(-1);
  EXPECT_EQ(opened.handler()->progress.ulDone, 5u);
  EXPECT_EQ(sentinel, kFill);
}

// A small 8-bit image that no progress step watches goes straight into the
// host's buffer, rows turned and padded there: the read allocates only the
// decoder's block, whatever the padding and the number of rows.
TEST_F(ReadTest, ASmallEightBitImageWithoutCallbackNeedsNoRowBuffer) {
  for (uint16_t width : {1, 4, 6, 16}) {
    for (uint16_t height : {1, 2, 5, 16}) {
      TestImage image = Image(width, height, 8, false, Pattern::kNoise, width * height);
      Opened opened(ruvtest::MakeGif(image));
      std::vector<uint8_t> buffer(opened.BufferSize(), kFill);
      QkMemFailAfter(1);
      EXPECT_EQ(GifRead(opened.handler(), buffer.data()), QK_OK) << width << "x" << height;
      QkMemFailAfter(-1);
      EXPECT_EQ(buffer, Expected(image)) << width << "x" << height;
      EXPECT_EQ(opened.handler()->progress.ulDone, height);
    }
  }
}

// Every allocation of open, read and close fails once in turn: the result is
// RUVERR_NO_MEMORY (or success, where the failing allocation was not needed)
// and nothing stays allocated. The test holds a use of the trace, whose own
// allocations are not the read path's.
TEST_F(ReadTest, AllocationFailureAtEveryStepLeaksNothing) {
  TrcInitExtended("ruvgif", nullptr, 0, "ruvgif.trc");
  for (int depth : {1, 4, 8}) {
    TestImage image = Image(13, 9, depth, true);
    std::vector<uint8_t> bytes = ruvtest::MakeGif(image);
    std::vector<uint8_t> want = Expected(image);
    int failedOpens = 0, failedReads = 0;
    for (int32_t n = 0; n < 12; ++n) {
      int64_t before = QkMemOutstanding();
      MemStream stream(bytes);
      RUVHANDLER *pHandler = nullptr;
      QkMemFailAfter(n);
      QKRC rc = RuvOpenXio(stream.handle(), &pHandler, RUVOPEN_READ);
      std::vector<uint8_t> buffer(want.size(), kFill);
      if (rc == QK_OK) {
        rc = GifRead(pHandler, buffer.data());
        failedReads += rc != QK_OK;
        EXPECT_EQ(GifClose(pHandler), QK_OK);
      } else {
        ++failedOpens;
        EXPECT_EQ(pHandler, nullptr);
      }
      QkMemFailAfter(-1);
      EXPECT_EQ(QkMemOutstanding(), before) << "depth " << depth << " failing " << n;
      if (rc == QK_OK) {
        EXPECT_EQ(buffer, want);
      } else {
        EXPECT_EQ(rc, RUVERR_NO_MEMORY) << "failing " << n;
        EXPECT_TRUE(buffer == want || buffer == std::vector<uint8_t>(want.size(), kFill));
      }
    }
    // The record; the decoder's block and the rows' batch (an image this
    // small is decoded whole into one at 8 bits too).
    EXPECT_EQ(failedOpens, 1);
    EXPECT_EQ(failedReads, 2);
  }
}

// A read through a file descriptor (the handler's own stream).
TEST_F(ReadTest, AFileDescriptorGivesTheSamePixels) {
  TestImage image = Image(301, 47, 7, true, Pattern::kFlat, 9);
  image.cbBlock = 200;
  ruvtest::ScratchDir dir;
  std::string path = dir.file("image.gif");
  ruvtest::WriteWholeFile(path, ruvtest::MakeGif(image));
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  RUVHANDLER *pHandler = nullptr;
  ASSERT_EQ(GifOpen(fd, &pHandler, RUVOPEN_READ, 0), QK_OK);
  std::vector<uint8_t> buffer(Stride(301, 8) * 47, kFill);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(pHandler->pfnRead(pHandler, buffer.data()), QK_OK);
    EXPECT_EQ(buffer, Expected(image));
  }
  EXPECT_EQ(pHandler->pfnClose(pHandler), QK_OK);
  EXPECT_EQ(close(fd), 0);  // still the host's
}

// A handler on a descriptor holds the decoder's tables of an icon in its own
// block: a first frame of up to 16x16 pixels with 8-bit rows reads with no
// allocation; a larger one takes its block from the hooks and gives it back,
// and so do the rows of a batch at 4 bits.
TEST_F(ReadTest, ADescriptorReadOfAnIconAllocatesNothing) {
  struct Case {
    uint16_t width, height;
    int depth;
    bool fAllocates;
  };
  static constexpr Case kCases[] = {
      {16, 16, 8, false}, {1, 1, 8, false}, {5, 3, 6, false},
      {17, 16, 8, true},  {5, 3, 2, true},  {40, 40, 4, true},
  };
  ruvtest::ScratchDir dir;
  std::string path = dir.file("icon.gif");
  for (const Case &c : kCases) {
    TestImage image = Image(c.width, c.height, c.depth, false, Pattern::kNoise, c.width);
    ruvtest::WriteWholeFile(path, ruvtest::MakeGif(image));
    const int64_t before = QkMemOutstanding();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    RUVHANDLER *pHandler = nullptr;
    ASSERT_EQ(GifOpen(fd, &pHandler, RUVOPEN_READ, 0), QK_OK);
    std::vector<uint8_t> buffer(Stride(c.width, MappedBpp(c.depth)) * c.height, kFill);
    QkMemFailAfter(0);
    EXPECT_EQ(GifRead(pHandler, buffer.data()), c.fAllocates ? RUVERR_NO_MEMORY : QK_OK)
        << c.width << "x" << c.height;
    QkMemFailAfter(-1);
    EXPECT_EQ(GifRead(pHandler, buffer.data()), QK_OK);
    EXPECT_EQ(buffer, Expected(image)) << c.width << "x" << c.height;
    EXPECT_EQ(GifClose(pHandler), QK_OK);
    EXPECT_EQ(close(fd), 0);
    EXPECT_EQ(QkMemOutstanding(), before) << c.width << "x" << c.height;
  }
}

}  // namespace
