// libFuzzer target of the read path: arbitrary bytes are opened through a
// host-made memory stream (the input's size chooses how many bytes each read
// delivers, so that seeds stay whole files), the geometry is taken from the public header, the
// image is read into a buffer of the reported size and the handler is closed. Every result must be
// one the read path can give; an image read successfully must equal the per-pixel reference
// decoder's, and a second read the first. Run it longer: scripts/fuzz.sh BUILD_DIR SECONDS (see
// README).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "handler/gifhandler.h"
#include "ruvgif.h"
#include "support/memstream.h"
#include "support/refdecode.h"
#include "trace/trace.h"

namespace {

constexpr uint64_t kMaxPixels = uint64_t{64} << 20;  // larger images are opened, not read
constexpr uint64_t kMaxCompared = uint64_t{1} << 18;

void Check(bool ok) {
  if (!ok) std::abort();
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
  const uint64_t width = pHandler->ulWidth, height = pHandler->ulHeight;
  const uint32_t bpp = pHandler->ulBpp;
  Check(bpp == 1 || bpp == 4 || bpp == 8);
  if (width * height <= kMaxPixels) {
    const size_t stride = ruvtest::Stride(static_cast<uint32_t>(width), bpp);
    std::vector<uint8_t> buffer(stride * height + 1, 0xA5);
    rc = GifRead(pHandler, buffer.data());
    Check(rc == QK_OK || rc == RUVERR_READ || rc == RUVERR_BAD_CODE_SIZE);
    Check(pHandler->progress.ulDone == (rc == QK_OK ? height : 0));
    Check(buffer.back() == 0xA5);  // nothing beyond the reported size
    if (rc == QK_OK && width * height <= kMaxCompared) {
      buffer.pop_back();
      const auto *pGif = reinterpret_cast<const GIFHANDLER *>(pHandler);
      const std::vector<uint8_t> lzw(bytes.begin() + pGif->ulDataPos + 1, bytes.end());
      const std::vector<uint8_t> pixels =
          ruvtest::RefDecodePixels(lzw, bytes[pGif->ulDataPos], width * height);
      Check(buffer == ruvtest::RefImageBuffer(pixels, static_cast<uint32_t>(width),
                                              static_cast<uint32_t>(height), bpp,
                                              pGif->fInterlaced != 0));
      std::vector<uint8_t> again(buffer.size() + 1, 0x5A);
      Check(GifRead(pHandler, again.data()) == QK_OK);
      again.pop_back();
      Check(again == buffer);
    }
  }
  Check(GifClose(pHandler) == QK_OK);
  return 0;
}
