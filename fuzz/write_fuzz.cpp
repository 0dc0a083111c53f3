// libFuzzer target of the write path: geometry, attributes and pixels come
// from the input; the image is written to a host-made memory stream and read
// back through the read path, which must give every pixel written. A second
// write that is cancelled or whose stream fails at some byte must end as the
// write rules say. Inputs with bit 6 of byte 9 set are animations instead:
// frames, positions, disposals, transparency and colour maps from the input,
// written plain and minimized; both must be well-formed files with every
// frame inside the screen, the plain one with the frames as given, the
// minimized one showing what the plain one shows (canvas mode), and a
// stream that fails at some byte must end both as the failure rules say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ruvgif.h"
#include "support/animframe.h"
#include "support/gifwalk.h"
#include "support/memstream.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr uint32_t kDepths[16] = {1, 4, 8, 1, 4, 8, 2, 3, 5, 6, 7, 0, 9, 24, 1, 8};

struct Setup {
  uint32_t width, height, bpp;
  bool interlaced, gif89a, colorMap, transparent;
  uint32_t transparentIndex;
  uint32_t cancelAfter;  // 0: no cancel
  bool fail;
  size_t failAt;
};

size_t Stride(uint32_t width, uint32_t bpp) { return (size_t{width} * bpp + 31) / 32 * 4; }

// Pixel x of a row of b-bit pixels, most significant bits first.
uint32_t PixelAt(const uint8_t *row, uint32_t bpp, uint32_t x) {
  uint32_t v = 0;
  for (uint32_t b = 0; b < bpp; ++b) {
    const size_t bit = size_t{x} * bpp + b;
    v = v << 1 | ((row[bit / 8] >> (7 - bit % 8)) & 1);
  }
  return v;
}

uint32_t g_cancelAfter = 0;
uint32_t Progress(RUVPROGRESS *p) { return p->ulDone == g_cancelAfter ? 1 : 0; }

QKRC WriteImage(const Setup &s, const Bytes &palette, const Bytes &image, bool withFailures,
                ruvtest::MemStream &stream, uint32_t *pulDone) {
  RUVHANDLER *h = nullptr;
  Check(RuvOpenXio(stream.handle(), &h, RUVOPEN_WRITE) == QK_OK);
  const uint32_t attrs[4][2] = {{RUVATTR_WIDTH, s.width},
                                {RUVATTR_HEIGHT, s.height},
                                {RUVATTR_BPP, s.bpp},
                                {RUVATTR_GIF_INTERLACE, s.interlaced}};
  for (const auto &a : attrs) Check(GifSetAttr(h, a[0], 4, &a[1]) == QK_OK);
  const uint32_t version = s.gif89a ? 89 : 87;
  Check(GifSetAttr(h, RUVATTR_GIF_VERSION, 4, &version) == QK_OK);
  if (s.transparent) Check(GifSetAttr(h, RUVATTR_GIF_TRANSPARENT, 4, &s.transparentIndex) == QK_OK);
  if (s.colorMap) {
    Check(GifSetAttr(h, RUVATTR_COLOR_MAP, static_cast<uint32_t>(palette.size()), palette.data()) ==
          QK_OK);
  }
  if (withFailures && s.cancelAfter != 0) {
    g_cancelAfter = s.cancelAfter;
    const PFNRUVPROGRESS callback = Progress;
    Check(GifSetAttr(h, RUVATTR_PROGRESS_CALLBACK, sizeof callback, &callback) == QK_OK);
  }
  if (withFailures && s.fail) stream.FailWritesAt(s.failAt);
  const QKRC rc = GifWrite(h, image.data());
  *pulDone = h->progress.ulDone;
  Check((h->fImageComplete != 0) == (rc == QK_OK));
  Check(GifClose(h) == (rc == QK_OK ? QK_OK : RUVERR_NOTHING_WRITTEN));
  return rc;
}

void ReadBack(const Setup &s, const Bytes &file, const Bytes &image) {
  ruvtest::MemStream stream(file);
  RUVHANDLER *h = nullptr;
  Check(RuvOpenXio(stream.handle(), &h, RUVOPEN_READ) == QK_OK);
  Check(h->ulWidth == s.width && h->ulHeight == s.height);
  const uint32_t bpp = h->ulBpp;
  Check(bpp >= s.bpp);
  Bytes back(Stride(s.width, bpp) * s.height + 1);
  Check(GifRead(h, back.data()) == QK_OK);
  const size_t strideIn = Stride(s.width, s.bpp), strideOut = Stride(s.width, bpp);
  for (uint32_t y = 0; y < s.height; ++y) {
    for (uint32_t x = 0; x < s.width; ++x) {
      Check(PixelAt(image.data() + y * strideIn, s.bpp, x) ==
            PixelAt(back.data() + y * strideOut, bpp, x));
    }
  }
  Check(GifClose(h) == QK_OK);
}

// An animation of up to six frames on a screen of up to 64 x 64.
std::vector<ruvtest::HostFrame> AnimationFrom(const uint8_t *data, size_t size,
                                              uint32_t *pScreenWidth, uint32_t *pScreenHeight) {
  size_t pos = 10;
  const auto next = [&] { return pos < size ? data[pos++] : uint8_t{0}; };
  *pScreenWidth = 1 + next() % 64;
  *pScreenHeight = 1 + next() % 64;
  std::vector<ruvtest::HostFrame> frames(1 + next() % 6);
  const uint32_t bpp = kDepths[next() % 3];
  for (ruvtest::HostFrame &f : frames) {
    f.bpp = bpp;
    f.width = 1 + next() % *pScreenWidth;
    f.height = 1 + next() % *pScreenHeight;
    f.left = next() % (*pScreenWidth - f.width + 1);
    f.top = next() % (*pScreenHeight - f.height + 1);
    const uint8_t flags = next();
    f.disposal = flags & 3;
    f.delay = (flags & 4) ? next() : 0;
    f.transparent = (flags & 8) ? static_cast<int32_t>(next() % (1u << bpp)) : -1;
    f.interlaced = (flags & 16) != 0;
    f.localTable = (flags & 32) != 0;
    const uint32_t seed = (flags & 64) ? next() : 0;
    f.colors.resize(size_t{1} << bpp);
    for (size_t i = 0; i < f.colors.size(); ++i) f.colors[i] = (i * 0x2F1D37 + seed) & 0xFFFFFF;
    // Few colours, so that frames repeat what lies below them.
    const uint32_t colours = std::min(1u << bpp, 1u + next() % 8);
    f.pixels.resize(size_t{f.width} * f.height);
    for (uint8_t &p : f.pixels) p = static_cast<uint8_t>(next() % colours);
  }
  return frames;
}

struct AnimOut {
  std::vector<QKRC> writes;
  QKRC close;
  Bytes bytes;
};

AnimOut WriteAnimation(const std::vector<ruvtest::HostFrame> &frames, uint32_t sw, uint32_t sh,
                       uint32_t minimize, size_t failAt) {
  ruvtest::MemStream stream({}, true);
  stream.FailWritesAt(failAt);
  RUVHANDLER *h = nullptr;
  Check(RuvOpenXio(stream.handle(), &h, RUVOPEN_WRITE) == QK_OK);
  const uint32_t loop = 0;
  const uint32_t file[][2] = {{RUVATTR_GIF_LOOP_COUNT, loop},
                              {RUVATTR_GIF_SCREEN_WIDTH, sw},
                              {RUVATTR_GIF_SCREEN_HEIGHT, sh},
                              {RUVATTR_GIF_MINIMIZE, minimize}};
  for (const auto &a : file) Check(GifSetAttr(h, a[0], 4, &a[1]) == QK_OK);
  AnimOut out{};
  for (const ruvtest::HostFrame &f : frames) {
    Check(ruvtest::SetFrame(h, f) == QK_OK);
    out.writes.push_back(GifWrite(h, ruvtest::FrameBuffer(f).data()));
  }
  out.close = GifClose(h);
  out.bytes = stream.bytes();
  return out;
}

// Every frame of a file as the canvas mode shows it (BGRA, a pixel of alpha
// 0 made all zeros, as it shows nothing).
std::vector<Bytes> Shown(const Bytes &file) {
  ruvtest::MemStream stream(file);
  RUVHANDLER *h = nullptr;
  Check(RuvOpenXio(stream.handle(), &h, RUVOPEN_READ) == QK_OK);
  const uint32_t on = 1;
  Check(GifSetAttr(h, RUVATTR_GIF_CANVAS, 4, &on) == QK_OK);
  uint32_t count = 0;
  Check(GifQueryAttr(h, RUVATTR_GIF_FRAME_COUNT, 4, &count) == QK_OK);
  std::vector<Bytes> shown;
  for (uint32_t k = 0; k < count; ++k) {
    Check(GifSetAttr(h, RUVATTR_GIF_FRAME, 4, &k) == QK_OK);
    Bytes canvas(size_t{h->ulWidth} * h->ulHeight * 4 + 4);
    Check(GifRead(h, canvas.data()) == QK_OK);
    for (size_t i = 0; i + 4 <= canvas.size(); i += 4) {
      if (canvas[i + 3] == 0) std::fill_n(canvas.begin() + static_cast<long>(i), 4, 0);
    }
    shown.push_back(std::move(canvas));
  }
  Check(GifClose(h) == QK_OK);
  return shown;
}

void FuzzAnimation(const uint8_t *data, size_t size) {
  uint32_t sw = 0, sh = 0;
  const std::vector<ruvtest::HostFrame> frames = AnimationFrom(data, size, &sw, &sh);
  std::vector<Bytes> shownPlain;
  for (uint32_t minimize : {0u, 1u}) {
    const AnimOut full = WriteAnimation(frames, sw, sh, minimize, SIZE_MAX);
    for (QKRC rc : full.writes) Check(rc == QK_OK);
    Check(full.close == QK_OK);
    const ruvtest::FileSeen seen = ruvtest::Walk(full.bytes);
    Check(seen.ok && seen.width == sw && seen.height == sh && seen.loop == 0);
    Check(seen.frames.size() == frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      const ruvtest::FrameSeen &got = seen.frames[i];
      const ruvtest::HostFrame &f = frames[i];
      Check(got.left + got.width <= sw && got.top + got.height <= sh);
      Check(got.disposal == f.disposal && got.delay == f.delay);
      if (minimize == 0) {
        Check(got.left == f.left && got.top == f.top && got.width == f.width &&
              got.height == f.height && got.transparent == f.transparent);
      }
    }
    // The minimized file shows what the plain one shows, frame by frame.
    if (minimize == 0) {
      shownPlain = Shown(full.bytes);
      Check(shownPlain.size() == frames.size());
    } else {
      Check(Shown(full.bytes) == shownPlain);
    }
    // The first frame through the read path, as given, when it is the screen.
    const ruvtest::HostFrame &f = frames[0];
    if (minimize == 0 && f.width == sw && f.height == sh) {
      Setup first{};
      first.width = f.width;
      first.height = f.height;
      first.bpp = f.bpp;
      ReadBack(first, full.bytes, ruvtest::FrameBuffer(f));
    }
    // A stream that fails at byte k: the frame that meets it, every later
    // write and the close report it, and the stream holds the bytes before k.
    const size_t k = (data[7] | data[8] << 8) % full.bytes.size();
    const AnimOut cut = WriteAnimation(frames, sw, sh, minimize, k);
    bool failed = false;
    for (QKRC rc : cut.writes) {
      failed = failed || rc != QK_OK;
      Check(rc == (failed ? QKERR_DISK_FULL : QK_OK));
    }
    Check(cut.close == QKERR_DISK_FULL);
    Check(cut.bytes == Bytes(full.bytes.begin(), full.bytes.begin() + static_cast<long>(k)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 10) return 0;
  // Traces go to the fuzzer's working directory; one handler stays open for
  // the whole run, so the trace is not set up again for every input.
  static ruvtest::MemStream keeper({}, true);
  static RUVHANDLER *const kept = [] {
    setenv("QKTRACEPATH", ".", 1);
    RUVHANDLER *h = nullptr;
    Check(RuvOpenXio(keeper.handle(), &h, RUVOPEN_WRITE) == QK_OK);
    return h;
  }();
  (void)kept;
  if ((data[9] & 0x40) != 0) {
    FuzzAnimation(data, size);
    return 0;
  }
  Setup s{};
  s.width = (data[0] | data[1] << 8) % 701;
  s.height = (data[2] | data[3] << 8) % 301;
  s.bpp = kDepths[data[4] & 15];
  s.interlaced = (data[4] & 0x10) != 0;
  s.gif89a = (data[4] & 0x20) != 0;
  s.colorMap = (data[4] & 0x40) != 0;
  s.transparent = (data[4] & 0x80) != 0;
  s.transparentIndex = data[5];
  s.cancelAfter = data[6] % 8;
  s.fail = (data[9] & 1) != 0;
  s.failAt = static_cast<size_t>(data[7] | data[8] << 8) * (1u + (data[9] >> 1));
  const uint8_t *rest = data + 10;
  const size_t restSize = size - 10;

  // The colour map (up to 256 entries) and the pixels cycle through the rest.
  Bytes palette(4 * (1 + data[5] % 256));
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = restSize ? rest[i % restSize] : 0;
  Bytes image(std::max<size_t>(1, Stride(s.width, s.bpp < 9 ? s.bpp : 8) * s.height));
  for (size_t i = 0; i < image.size(); ++i) {
    image[i] = restSize ? static_cast<uint8_t>(rest[i % restSize] + i / restSize) : 0;
  }

  ruvtest::MemStream full({}, true);
  uint32_t done = 0;
  const QKRC rc = WriteImage(s, palette, image, false, full, &done);
  if (s.bpp == 0) {
    Check(rc == RUVERR_NOT_SPECIFIED && full.bytes().empty());
    return 0;
  }
  if (s.bpp > 8) {
    Check(rc == RUVERR_NO_PALETTE && full.bytes().empty());
    return 0;
  }
  Check(rc == QK_OK && done == s.height);
  const Bytes &file = full.bytes();
  Check(file.size() >= 2 && file[file.size() - 2] == 0x00 && file.back() == 0x3B);
  ReadBack(s, file, image);

  if (s.cancelAfter == 0 && !s.fail) return 0;
  ruvtest::MemStream again({}, true);
  const QKRC rc2 = WriteImage(s, palette, image, true, again, &done);
  const bool cancels = s.cancelAfter != 0 && s.cancelAfter <= s.height;
  if (s.fail && s.failAt < file.size() && !cancels) {
    // The stream takes the bytes before failAt and the write ends there.
    Check(rc2 == QKERR_DISK_FULL);
    Check(again.bytes() == Bytes(file.begin(), file.begin() + static_cast<long>(s.failAt)));
  } else if (cancels) {
    Check(rc2 == RUVERR_CANCELED || (s.fail && rc2 == QKERR_DISK_FULL));
    if (rc2 == RUVERR_CANCELED) Check(done == s.cancelAfter);
    if (s.fail) Check(again.bytes().size() <= s.failAt);
  } else {
    Check(rc2 == QK_OK && again.bytes() == file);
  }
  return 0;
}
