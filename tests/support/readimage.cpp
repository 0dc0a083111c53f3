#include "support/readimage.h"

#include <cstdlib>
#include <cstring>

#include "handler/ruvgif.h"
#include "support/memstream.h"
#include "support/refdecode.h"

namespace ruvtest {

TraceScratch::TraceScratch() {
  if (const char *old = std::getenv("QKTRACEPATH")) old_ = old;
  setenv("QKTRACEPATH", dir_.path().c_str(), 1);
}

TraceScratch::~TraceScratch() {
  if (old_) {
    setenv("QKTRACEPATH", old_->c_str(), 1);
  } else {
    unsetenv("QKTRACEPATH");
  }
}

ReadResult ReadGif(const std::vector<uint8_t> &bytes, int32_t chunk, uint8_t fill) {
  ReadResult result;
  MemStream stream(bytes);
  stream.SetReadChunk(chunk);
  RUVHANDLER *pHandler = nullptr;
  result.rcOpen = RuvOpenXio(stream.handle(), &pHandler, RUVOPEN_READ);
  if (result.rcOpen != QK_OK) return result;
  auto *pGif = reinterpret_cast<GIFHANDLER *>(pHandler);
  result.width = pHandler->ulWidth;
  result.height = pHandler->ulHeight;
  result.bpp = pHandler->ulBpp;
  result.interlaced = pGif->fInterlaced != 0;
  result.dataPos = pGif->ulDataPos;
  result.transparent = pGif->lTransparent;
  result.colors.assign(pGif->aColorTable, pGif->aColorTable + 256);
  // Beyond 64 Mpixel the helper does not read (no test needs such a buffer).
  if (static_cast<uint64_t>(result.width) * result.height > (uint64_t{64} << 20)) {
    result.rcRead = QKERR_OBJECT_TOOLARGE;
    result.rcClose = GifClose(pHandler);
    return result;
  }
  result.buffer.assign(Stride(result.width, result.bpp) * result.height, fill);
  result.rcRead = GifRead(pHandler, result.buffer.data());
  result.rcClose = GifClose(pHandler);
  return result;
}

}  // namespace ruvtest
