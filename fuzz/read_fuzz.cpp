// libFuzzer target of the read path: arbitrary bytes are opened through a
// host-made memory stream (the input's size chooses how many bytes each read
// delivers, the frame read and the mode, so that seeds stay whole files), the
// frames are counted, the chosen frame is selected and read, raw or as the
// composited canvas, into a buffer of the size the public header reports, and
// the handler is closed. Every result must be one the read path can give. A
// raw frame read successfully must equal the per-pixel reference decoder's;
// a canvas must equal the test compositor's drawing of the reference
// decoder's frames up to it; a second read must equal the first, and a read
// of the next canvas into the buffer kept (RUVATTR_GIF_CANVAS_KEPT) must
// equal that frame's reference canvas. Run it
// longer: scripts/fuzz.sh BUILD_DIR SECONDS (see README).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "handler/gifhandler.h"
#include "ruvgif.h"
#include "peers/giflibanim/compositor.h"
#include "support/gifbuilder.h"
#include "support/memstream.h"
#include "support/refdecode.h"
#include "trace/trace.h"

namespace {

constexpr uint64_t kMaxPixels = uint64_t{64} << 20;  // larger images are opened, not read
constexpr uint64_t kMaxCompared = uint64_t{1} << 18;
constexpr uint32_t kMaxCanvasFrames = 64;  // canvases further in are read, not compared

// Aborts, naming the line of the check that failed.
void Check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "read_fuzz.cpp:%d: check failed\n", line);
  std::abort();
}

uint32_t Query(RUVHANDLER *pHandler, uint32_t ulAttr) {
  uint32_t value = 0;
  Check(GifQueryAttr(pHandler, ulAttr, sizeof value, &value) == QK_OK);
  return value;
}

QKRC Set(RUVHANDLER *pHandler, uint32_t ulAttr, uint32_t value) {
  return GifSetAttr(pHandler, ulAttr, sizeof value, &value);
}

// The reference decoder's pixels of frame i, in stream order; empty when the
// read path refuses the frame's code size.
std::vector<uint8_t> RefFramePixels(const std::vector<uint8_t> &bytes, const GIFHANDLER *pGif,
                                    uint32_t i, uint64_t count) {
  const uint32_t pos = GifFrame(pGif->framing, i).ulDataPos;
  if (pos >= bytes.size() || bytes[pos] < 2 || bytes[pos] > 11) return {};
  const std::vector<uint8_t> lzw(bytes.begin() + pos + 1, bytes.end());
  return ruvtest::RefDecodePixels(lzw, bytes[pos], count);
}

// Frame i as the compositor draws it, from a raw handler's answers and the
// reference decoder's pixels.
ruvpeer::PeerFrame RefFrame(const std::vector<uint8_t> &bytes, RUVHANDLER *pRaw, uint32_t i) {
  ruvpeer::PeerFrame f;
  Check(Set(pRaw, RUVATTR_GIF_FRAME, i) == QK_OK);
  const auto *pGif = reinterpret_cast<const GIFHANDLER *>(pRaw);
  f.width = static_cast<int>(pGif->ulImageWidth);
  f.height = static_cast<int>(pGif->ulImageHeight);
  const GIFFRAME &frame = GifFrame(pGif->framing, i);
  f.interlaced = (frame.bPacked & 0x40) != 0;
  f.left = static_cast<int>(Query(pRaw, RUVATTR_GIF_FRAME_LEFT));
  f.top = static_cast<int>(Query(pRaw, RUVATTR_GIF_FRAME_TOP));
  f.transparent = static_cast<int32_t>(Query(pRaw, RUVATTR_GIF_TRANSPARENT));
  f.disposal = static_cast<int>(Query(pRaw, RUVATTR_GIF_DISPOSAL));
  const uint32_t cEntries =
      (frame.bPacked & 0x80) != 0 ? 2u << (frame.bPacked & 7) : pGif->framing.cGlobalEntries;
  // A 1-bit image answers its colour map as black and white: ask as a palette.
  Check(Set(pRaw, RUVATTR_IMAGE_TYPE, RUVTYPE_PALETTE) == QK_OK);
  uint32_t aColors[256] = {};
  Check(GifQueryAttr(pRaw, RUVATTR_COLOR_MAP, sizeof aColors, aColors) == QK_OK);
  for (uint32_t c = 0; c < cEntries; ++c) f.colors.push_back(aColors[c] & 0xFFFFFF);
  const size_t w = static_cast<size_t>(f.width);
  const std::vector<uint8_t> stream = RefFramePixels(bytes, pGif, i, w * pGif->ulImageHeight);
  if (stream.empty()) {
    // A refused code size draws nothing.
    f.transparent = 0;
    f.pixels.assign(w * pGif->ulImageHeight, 0);
    return f;
  }
  f.pixels.resize(stream.size());
  const std::vector<uint32_t> order = ruvtest::FileRowOrder(pGif->ulImageHeight, f.interlaced);
  for (size_t r = 0; r < order.size(); ++r) {
    std::copy_n(stream.begin() + static_cast<ptrdiff_t>(r * w), w,
                f.pixels.begin() + static_cast<ptrdiff_t>(order[r] * w));
  }
  return f;
}

// The canvas of frame k as the compositor draws the reference frames, pixels
// of alpha 0 all zeros; false when the frames up to k are too large to decode
// here.
bool RefCanvas(const std::vector<uint8_t> &bytes, uint32_t k, std::vector<uint8_t> *canvas) {
  ruvtest::MemStream stream(bytes);
  RUVHANDLER *pRaw = nullptr;
  Check(RuvOpenXio(stream.handle(), &pRaw, RUVOPEN_READ) == QK_OK);
  const auto *pGif = reinterpret_cast<const GIFHANDLER *>(pRaw);
  Check(Query(pRaw, RUVATTR_GIF_FRAME_COUNT) > k);
  uint64_t pixels = 0;
  for (uint32_t i = 0; i <= k; ++i) {
    const GIFFRAME &frame = GifFrame(pGif->framing, i);
    pixels += uint64_t{frame.usWidth} * frame.usHeight;
  }
  const bool small = pixels <= kMaxCompared;
  if (small) {
    ruvpeer::Compositor compositor(static_cast<int>(Query(pRaw, RUVATTR_GIF_SCREEN_WIDTH)),
                                   static_cast<int>(Query(pRaw, RUVATTR_GIF_SCREEN_HEIGHT)));
    for (uint32_t i = 0; i <= k; ++i) compositor.Draw(RefFrame(bytes, pRaw, i));
    *canvas = compositor.BgraBottomUp();
    for (size_t i = 0; i < canvas->size(); i += 4) {
      if ((*canvas)[i + 3] == 0) (*canvas)[i] = (*canvas)[i + 1] = (*canvas)[i + 2] = 0;
    }
  }
  Check(GifClose(pRaw) == QK_OK);
  return small;
}

void CheckRaw(const std::vector<uint8_t> &bytes, RUVHANDLER *pHandler,
              const std::vector<uint8_t> &buffer) {
  const auto *pGif = reinterpret_cast<const GIFHANDLER *>(pHandler);
  const uint32_t width = pHandler->ulWidth, height = pHandler->ulHeight;
  const std::vector<uint8_t> pixels =
      RefFramePixels(bytes, pGif, pGif->iFrame, uint64_t{width} * height);
  Check(buffer ==
        ruvtest::RefImageBuffer(pixels, width, height, pHandler->ulBpp, pGif->fInterlaced != 0));
}

void CheckCanvas(const std::vector<uint8_t> &bytes, uint32_t k, std::vector<uint8_t> buffer) {
  for (size_t i = 0; i < buffer.size(); i += 4) {
    Check(buffer[i + 3] == 0 || buffer[i + 3] == 255);
    if (buffer[i + 3] == 0) buffer[i] = buffer[i + 1] = buffer[i + 2] = 0;
  }
  std::vector<uint8_t> want;
  if (RefCanvas(bytes, k, &want)) Check(buffer == want);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // One use of the trace for the whole run, so that the opens do not set it
  // up and end it again each time.
  TrcInitExtended("ruvgif", nullptr, 0, "ruvgif.trc");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  ruvtest::MemStream stream(bytes);
  stream.SetReadChunk(static_cast<int32_t>(size % 7));
  RUVHANDLER *pHandler = nullptr;
  QKRC rc = RuvOpenXio(stream.handle(), &pHandler, RUVOPEN_READ);
  if (rc != QK_OK) {
    Check((rc == RUVERR_NOT_GIF || rc == RUVERR_NO_IMAGE) && pHandler == nullptr);
    return 0;
  }
  const uint32_t count = Query(pHandler, RUVATTR_GIF_FRAME_COUNT);
  Check(count >= 1);
  const uint32_t k = static_cast<uint32_t>(size / 7 % count);
  const bool canvas = size / 3 % 2 == 1;
  Check(Set(pHandler, RUVATTR_GIF_FRAME, count) == RUVERR_NO_IMAGE);
  Check(Set(pHandler, RUVATTR_GIF_FRAME, k) == QK_OK);
  if (canvas) Check(Set(pHandler, RUVATTR_GIF_CANVAS, 1) == QK_OK);
  const uint64_t width = pHandler->ulWidth, height = pHandler->ulHeight;
  const uint32_t bpp = pHandler->ulBpp;
  Check(canvas ? bpp == 32 : bpp == 1 || bpp == 4 || bpp == 8);
  if (width * height <= kMaxPixels) {
    const size_t stride = ruvtest::Stride(static_cast<uint32_t>(width), bpp);
    std::vector<uint8_t> buffer(stride * height + 1, 0xA5);
    rc = GifRead(pHandler, buffer.data());
    if (canvas) {
      Check(rc == QK_OK);
    } else {
      Check(rc == QK_OK || rc == RUVERR_READ || rc == RUVERR_BAD_CODE_SIZE);
    }
    Check(buffer.back() == 0xA5);  // nothing beyond the reported size
    buffer.pop_back();
    const bool compared = width * height <= kMaxCompared && (!canvas || k < kMaxCanvasFrames);
    if (rc == QK_OK && compared) {
      if (canvas) {
        CheckCanvas(bytes, k, buffer);
      } else {
        Check(pHandler->progress.ulDone == height);
        CheckRaw(bytes, pHandler, buffer);
      }
      std::vector<uint8_t> again(buffer.size() + 1, 0x5A);
      Check(GifRead(pHandler, again.data()) == QK_OK);
      again.pop_back();
      Check(again == buffer);
      if (canvas && k + 1 < count && k + 1 < kMaxCanvasFrames) {
        // The next frame into the buffer that keeps this one: what changed
        // is written, and the whole shows what a whole read shows.
        Check(Set(pHandler, RUVATTR_GIF_CANVAS_KEPT, 1) == QK_OK);
        Check(Set(pHandler, RUVATTR_GIF_FRAME, k + 1) == QK_OK);
        Check(GifRead(pHandler, again.data()) == QK_OK);
        CheckCanvas(bytes, k + 1, again);
      }
    }
  }
  Check(GifClose(pHandler) == QK_OK);
  return 0;
}
