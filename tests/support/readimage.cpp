/*
 * Keeps trace settings away from the caller's environment and runs GIF bytes through open, read
 * and close into one result. TraceScratch saves two environment variables, redirects the trace to
 * its own directory and puts the old values back at the end. ReadGif returns at once when the open
 * fails; after a successful open, both ways out close the handler.
 */
#include "support/readimage.h"

#include <cstdlib>
#include <cstring>

#include "handler/gifhandler.h"
#include "support/memstream.h"
#include "support/refdecode.h"
#include "trace/trace.h"

namespace ruvtest {

namespace {

// An unset variable gives nullopt, distinct from one set to an empty string, so that Restore can
// unset it again. The value is copied because later setenv calls may invalidate getenv's pointer.
std::optional<std::string> Save(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void Restore(const char *name, const std::optional<std::string> &value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

void TraceScratch::EndTrace() {
  TrcSetLevel(nullptr, TRCL_FATAL);  // also ends a suppression
  while (TrcIsInitialized() != 0) TrcTerminate(nullptr);
}

TraceScratch::TraceScratch() : oldPath_(Save("QKTRACEPATH")), oldLevel_(Save("QKTRACE")) {
  EndTrace();
  setenv("QKTRACEPATH", dir_.path().c_str(), 1);
  unsetenv("QKTRACE");
}

TraceScratch::~TraceScratch() {
  EndTrace();
  Restore("QKTRACEPATH", oldPath_);
  Restore("QKTRACE", oldLevel_);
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
  // Rows are padded to 4 bytes: width 9 at 4 bits takes 8 bytes, not 5. Bytes the read leaves
  // alone keep the fill value.
  result.buffer.assign(Stride(result.width, result.bpp) * result.height, fill);
  uint8_t empty = fill;  // an image without pixels still gets a buffer address
  result.rcRead = GifRead(pHandler, result.buffer.empty() ? &empty : result.buffer.data());
  result.rcClose = GifClose(pHandler);
  return result;
}

}  // namespace ruvtest
