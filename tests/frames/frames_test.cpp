// Frames through the C interface as hosts use it: every frame of every
// corpus file and generated animation read in both modes into a buffer of
// exactly the announced size between guard pages; frames in order through
// streams that cannot seek; geometry sets that would break the header
// refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "support/animbuilder.h"
#include "support/framereader.h"
#include "support/readimage.h"
#include "support/refdecode.h"
#include "support/testfiles.h"

namespace {

using ruvtest::FrameRead;
using ruvtest::FrameReader;

constexpr size_t kMaxFileBytes = 4u << 20;
// About four million pixels. A composited frame has 32 bits per pixel, so one buffer stays within
// 16 MiB.
constexpr uint64_t kMaxCanvasPixels = uint64_t{1} << 22;

// Damaged files may end early or carry a bad code size, and those two failures are accepted.
// Another code, such as one for a buffer that is too small, means that the announced size was
// wrong.
bool ReadResultIsOneOfTheDesigned(QKRC rc) {
  return rc == QK_OK || rc == RUVERR_READ || rc == RUVERR_BAD_CODE_SIZE;
}

// Reads every frame raw, then every frame composited, each into a guarded
// buffer of the size the header announces; gives the reads.
std::vector<FrameRead> ReadAllFrames(const std::vector<uint8_t> &bytes, const std::string &name) {
  std::vector<FrameRead> reads;
  FrameReader reader(bytes);
  // A file that is refused at opening gives an empty list and is not a failure here; the callers
  // judge the number of reads.
  if (reader.rcOpen() != QK_OK) return reads;
  const uint32_t count = reader.Query(RUVATTR_GIF_FRAME_COUNT);
  EXPECT_GE(count, 1u) << name;
  for (bool canvas : {false, true}) {
    if (canvas) {
      const uint64_t screen = uint64_t{reader.Query(RUVATTR_GIF_SCREEN_WIDTH)} *
                              reader.Query(RUVATTR_GIF_SCREEN_HEIGHT);
      // Compositing is the second and last mode, so leaving the loop drops the canvas reads alone
      // and keeps the raw ones.
      if (screen > kMaxCanvasPixels) break;
    }
    EXPECT_EQ(reader.SetCanvas(canvas), QK_OK) << name;
    for (uint32_t k = 0; k < count; ++k) {
      EXPECT_EQ(reader.Select(k), QK_OK) << name << " frame " << k;
      reads.push_back(reader.Read());
      // The reference points into the vector and is valid until the next push_back, so it must not
      // be kept beyond this pass.
      const FrameRead &read = reads.back();
      // A frame without width or height has no rows whose stride could be compared.
      if (read.width != 0 && read.height != 0) {
        EXPECT_EQ(read.strideAttr, read.stride) << name << " frame " << k;
      }
      EXPECT_TRUE(ReadResultIsOneOfTheDesigned(reads.back().rc))
          << name << " frame " << k << (canvas ? " canvas" : " raw") << ": " << reads.back().rc;
      if (canvas) {
        EXPECT_EQ(reads.back().bpp, 32u);
      }
    }
  }
  // Frames count from 0, so count is the first number past the end. Both modes finish on the last
  // frame, so the query below expects count - 1 even if compositing was skipped.
  EXPECT_EQ(reader.Select(count), RUVERR_NO_IMAGE) << name;
  EXPECT_EQ(reader.Query(RUVATTR_GIF_FRAME), count - 1) << "a refused selection changes nothing";
  EXPECT_EQ(reader.Close(), QK_OK) << name;
  return reads;
}

TEST(FramesGuarded, EveryCorpusFrameFitsTheAnnouncedBufferInBothModes) {
  if (!ruvtest::HaveCorpus()) GTEST_SKIP() << ruvtest::CorpusMissing();
  const std::vector<std::string> files = ruvtest::CorpusGifs();
  ruvtest::TraceScratch trace;
  size_t frames = 0;
  for (const std::string &file : files) {
    const std::vector<uint8_t> bytes = ruvtest::ReadWholeFile(file);
    if (bytes.size() <= kMaxFileBytes) frames += ReadAllFrames(bytes, file).size();
  }
  // A one-frame file normally gives two reads, one for each mode, which leaves room for files that
  // are refused or too large.
  EXPECT_GT(frames, files.size());
}

TEST(FramesGuarded, EveryGeneratedFrameFitsTheAnnouncedBufferInBothModes) {
  ruvtest::TraceScratch trace;
  for (const ruvtest::AnimSpec &plan : ruvtest::CoverageAnimations()) {
    const std::vector<FrameRead> reads = ReadAllFrames(ruvtest::MakeAnimation(plan), plan.name);
    // Three frames must give six reads. Fewer would mean that the file did not open or that its
    // screen exceeded the canvas limit.
    EXPECT_EQ(reads.size(), 2 * plan.frames.size()) << plan.name;
  }
}

TEST(FramesGuarded, ADepthSetThatWouldDisagreeWithTheReadIsRefused) {
  ruvtest::TraceScratch trace;
  const ruvtest::AnimSpec plan = ruvtest::CoverageAnimations()[0];
  FrameReader reader(ruvtest::MakeAnimation(plan));
  ASSERT_EQ(reader.rcOpen(), QK_OK);
  // The refusals below mean something only if the depth starts out different from the 1 that is
  // tried.
  ASSERT_EQ(reader.handler()->ulBpp, 8u);
  EXPECT_EQ(reader.Set(RUVATTR_BPP, 1), RUVERR_BAD_ATTRIBUTE);
  EXPECT_EQ(reader.Set(RUVATTR_WIDTH, 2), RUVERR_BAD_ATTRIBUTE);
  EXPECT_EQ(reader.handler()->ulBpp, 8u);
  // The stride still follows the file's own width and depth, so a buffer sized from it fits the
  // read after the refusals.
  EXPECT_EQ(reader.Query(RUVATTR_BYTES_PER_LINE), ruvtest::Stride(plan.width, 8));
  EXPECT_EQ(reader.Read().rc, QK_OK);
}

// What a seekable read gives of every frame, raw and composited.
struct AllFrames {
  // A call of ReadInOrder fills one of the two and leaves the other empty, so comparing both costs
  // nothing and needs no case for the mode.
  std::vector<FrameRead> raw, canvas;
};

AllFrames ReadInOrder(FrameReader &reader, uint32_t count, bool canvas) {
  AllFrames out;
  EXPECT_EQ(reader.SetCanvas(canvas), QK_OK);
  for (uint32_t k = 0; k < count; ++k) {
    // Frame 0 is current after opening and is read without a selection. The mode is set before
    // that, since a stream that cannot seek offers no second chance to read it.
    if (k > 0) {
      EXPECT_EQ(reader.Select(k), QK_OK) << "frame " << k;
    }
    (canvas ? out.canvas : out.raw).push_back(reader.Read());
  }
  return out;
}

void ExpectSameReads(const std::vector<FrameRead> &a, const std::vector<FrameRead> &b) {
  // The assertion leaves this helper alone, not the calling test, and keeps the loop from indexing
  // past the shorter list.
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].rc, b[k].rc) << "frame " << k;
    EXPECT_EQ(a[k].width, b[k].width) << "frame " << k;
    EXPECT_EQ(a[k].height, b[k].height) << "frame " << k;
    // Comparing inside EXPECT_TRUE keeps whole pixel buffers out of the failure message.
    EXPECT_TRUE(a[k].pixels == b[k].pixels) << "frame " << k;
    EXPECT_EQ(a[k].truncated, b[k].truncated) << "frame " << k;
  }
}

// A handler on the read end of a pipe that a thread fills with the bytes.
class Pipe {
 public:
  // The thread refers to the caller's bytes and does not copy them, so they must outlive this
  // object. A thread is needed because a pipe holds a limited amount: writing a larger file from
  // the test's own thread would block before anything was read.
  explicit Pipe(const std::vector<uint8_t> &bytes) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read_ = fds[0];
    writer_ = std::thread([fd = fds[1], &bytes] {
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;  // the reader closed early
        done += static_cast<size_t>(n);
      }
      // Closing the write end is what lets the reader see the end of the file.
      close(fd);
    });
  }
  ~Pipe() {
    // The read end closes first so that a writer waiting on a full pipe is released; joining first
    // could wait forever.
    close(read_);
    writer_.join();
  }
  int fd() const { return read_; }

 private:
  int read_ = -1;
  std::thread writer_;
};

// Passes the open result on instead of checking it, so the test can assert on it. The tests
// declare the reader after the Pipe, so it is destroyed before the descriptor is closed.
std::unique_ptr<FrameReader> OpenPipe(const Pipe &pipe) {
  RUVHANDLER *h = nullptr;
  const QKRC rc = GifOpen(pipe.fd(), &h, RUVOPEN_READ, 0);
  return std::make_unique<FrameReader>(h, rc);
}

class FramesPipe : public ::testing::Test {
 protected:
  ruvtest::TraceScratch trace_;
};

TEST_F(FramesPipe, FramesInOrderReadThroughAPipeAsFromMemory) {
  for (const ruvtest::AnimSpec &plan : ruvtest::CoverageAnimations()) {
    SCOPED_TRACE(plan.name);
    const std::vector<uint8_t> bytes = ruvtest::MakeAnimation(plan);
    const uint32_t count = static_cast<uint32_t>(plan.frames.size());
    for (bool canvas : {false, true}) {
      FrameReader memory(bytes);
      const AllFrames want = ReadInOrder(memory, count, canvas);
      // The bytes go through a pipe once, so each mode needs a new one.
      Pipe pipe(bytes);
      std::unique_ptr<FrameReader> piped = OpenPipe(pipe);
      ASSERT_EQ(piped->rcOpen(), QK_OK);
      const AllFrames got = ReadInOrder(*piped, count, canvas);
      ExpectSameReads(got.raw, want.raw);
      ExpectSameReads(got.canvas, want.canvas);
    }
  }
}

TEST_F(FramesPipe, OnlyTheNextFrameCanBeSelectedOnAPipe) {
  // The plan used here must have at least three frames, or selecting frame 2 would fail for
  // another reason than the jump.
  const ruvtest::AnimSpec plan = ruvtest::CoverageAnimations()[2];
  const std::vector<uint8_t> bytes = ruvtest::MakeAnimation(plan);
  Pipe pipe(bytes);
  std::unique_ptr<FrameReader> piped = OpenPipe(pipe);
  ASSERT_EQ(piped->rcOpen(), QK_OK);
  EXPECT_EQ(piped->Read().rc, QK_OK);
  EXPECT_EQ(piped->Select(2), RUVERR_READ) << "a jump ahead";
  // The refused jump must not have consumed anything from the pipe, or the next frame could no
  // longer be reached.
  EXPECT_EQ(piped->Select(1), QK_OK);
  EXPECT_EQ(piped->Read().rc, QK_OK);
  EXPECT_EQ(piped->Select(0), RUVERR_READ) << "a jump back";
  EXPECT_EQ(piped->Query(RUVATTR_GIF_FRAME), 1u);
}

// A descriptor that stands inside a larger file when it is opened: its
// frames, selected backwards so that the stream seeks beyond its buffer,
// read as from memory.
TEST(FramesDescriptor, ADescriptorInsideAFileReadsFramesBackwardsAsFromMemory) {
  ruvtest::TraceScratch trace;
  ruvtest::ScratchDir dir;
  constexpr size_t kLead = 5000;  // more than the stream's buffer
  for (const ruvtest::AnimSpec &plan : ruvtest::CoverageAnimations()) {
    SCOPED_TRACE(plan.name);
    const std::vector<uint8_t> bytes = ruvtest::MakeAnimation(plan);
    // The filler puts the GIF at offset 5000. A frame position counted from the start of the file
    // instead of from where the descriptor stood would miss its frame.
    std::vector<uint8_t> file(kLead + bytes.size(), 0x21);
    std::copy(bytes.begin(), bytes.end(), file.begin() + kLead);
    ruvtest::WriteWholeFile(dir.file("inside.bin"), file);
    const int fd = open(dir.file("inside.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, kLead, SEEK_SET), static_cast<off_t>(kLead));
    RUVHANDLER *h = nullptr;
    const QKRC rc = GifOpen(fd, &h, RUVOPEN_READ, 0);
    FrameReader onFile(h, rc);
    FrameReader memory(bytes);
    ASSERT_EQ(onFile.rcOpen(), QK_OK);
    const uint32_t count = memory.Query(RUVATTR_GIF_FRAME_COUNT);
    for (bool canvas : {false, true}) {
      EXPECT_EQ(onFile.SetCanvas(canvas), QK_OK);
      EXPECT_EQ(memory.SetCanvas(canvas), QK_OK);
      std::vector<FrameRead> got, want;
      // Tests before it decrements, so an unsigned count of 3 gives 2, 1 and 0 and the loop ends
      // without wrapping round.
      for (uint32_t k = count; k-- > 0;) {
        EXPECT_EQ(onFile.Select(k), QK_OK) << "frame " << k;
        EXPECT_EQ(memory.Select(k), QK_OK) << "frame " << k;
        got.push_back(onFile.Read());
        want.push_back(memory.Read());
      }
      ExpectSameReads(got, want);
    }
    close(fd);
  }
}

// A host-made stream whose layer cannot seek or tell, like a socket's.
QKRC NoSeek(XIOLAYER *, int32_t, int32_t) { return QKERR_NOT_SUPPORTED; }
int32_t NoTell(XIOLAYER *) { return -1; }

TEST_F(FramesPipe, AHostStreamThatCannotSeekReadsFramesInOrder) {
  for (const ruvtest::AnimSpec &plan : ruvtest::CoverageAnimations()) {
    SCOPED_TRACE(plan.name);
    const std::vector<uint8_t> bytes = ruvtest::MakeAnimation(plan);
    const uint32_t count = static_cast<uint32_t>(plan.frames.size());
    FrameReader memory(bytes);
    const AllFrames want = ReadInOrder(memory, count, true);
    ruvtest::MemStream stream(bytes);
    stream.SetReadChunk(3);
    // The layer is changed before the library opens the stream, so the very first attempt to seek
    // or tell already fails.
    stream.handle()->aLayer[0].pfnSeek = NoSeek;
    stream.handle()->aLayer[0].pfnTell = NoTell;
    RUVHANDLER *h = nullptr;
    const QKRC rc = RuvOpenXio(stream.handle(), &h, RUVOPEN_READ);
    FrameReader unseekable(h, rc);
    ASSERT_EQ(unseekable.rcOpen(), QK_OK);
    // Only the composited reads are compared, because both sides were read in canvas mode.
    ExpectSameReads(ReadInOrder(unseekable, count, true).canvas, want.canvas);
  }
}

}  // namespace
