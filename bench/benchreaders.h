// The two readers of the read benchmarks, each as a host uses it: our open on
// a host-made memory stream (or a descriptor), GifRead into the host's buffer
// and the close; giflib's DGifOpen on a memory read function and DGifGetLine
// of the first image, rows put in their place. Each keeps its pixel buffer
// from one read to the next.
#pragma once

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "benchstream.h"
#include "peers/giflibanim/giflibanim.h"
#include "ruvgif.h"

namespace ruvbench {

struct RuvReader {
  MemoryReadStream stream;
  std::vector<uint8_t> buffer;
  uint32_t width = 0, height = 0;

  explicit RuvReader(const std::vector<uint8_t> &bytes) : stream(bytes) {}
  // Not inlined, so that callgrind-ipp.sh finds each reader's cost.
  [[gnu::noinline]] QKRC Read() {
    stream.Rewind();
    RUVHANDLER *pHandler = nullptr;
    QKRC rc = RuvOpenXio(stream.handle(), &pHandler, RUVOPEN_READ);
    return rc != QK_OK ? rc : ReadAndClose(pHandler);
  }
  QKRC ReadFile(const char *path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    RUVHANDLER *pHandler = nullptr;
    QKRC rc = RuvOpen(fd, &pHandler, RUVOPEN_READ, 0);
    if (rc == QK_OK) rc = ReadAndClose(pHandler);
    close(fd);
    return rc;
  }
  QKRC ReadAndClose(RUVHANDLER *pHandler) {
    width = pHandler->ulWidth;
    height = pHandler->ulHeight;
    const size_t stride = Stride(width, pHandler->ulBpp);
    if (buffer.size() < stride * height) buffer.resize(stride * height);
    QKRC rc = GifRead(pHandler, buffer.data());
    GifClose(pHandler);
    return rc;
  }
};

struct GiflibReader {
  ruvpeer::MemoryInput input;
  std::vector<uint8_t> pixels;

  [[gnu::noinline]] bool Read() {
    input.pos = 0;
    int error = 0;
    return ReadAndClose(ruvpeer::GiflibOpen(&input, &error));
  }
  bool ReadFile(const char *path) {
    int error = 0;
    return ReadAndClose(DGifOpenFileHandle(open(path, O_RDONLY | O_CLOEXEC), &error));
  }
  bool ReadAndClose(GifFileType *gif) {
    if (gif == nullptr) return false;
    int error = 0;
    bool ok = false;
    GifRecordType type;
    while (DGifGetRecordType(gif, &type) == GIF_OK) {
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType *ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
        while (ext != nullptr && DGifGetExtensionNext(gif, &ext) == GIF_OK) {
        }
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) break;
      const int w = gif->Image.Width, h = gif->Image.Height;
      if (pixels.size() < size_t(w) * h) pixels.resize(size_t(w) * h);
      ok = true;
      const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      const int passes = gif->Image.Interlace ? 4 : 1;
      for (int p = 0; p < passes && ok; ++p) {
        for (int r = passes == 1 ? 0 : first[p]; r < h && ok; r += passes == 1 ? 1 : step[p]) {
          ok = DGifGetLine(gif, pixels.data() + size_t(r) * w, w) == GIF_OK;
        }
      }
      break;
    }
    DGifCloseFile(gif, &error);
    return ok;
  }
};

}  // namespace ruvbench
