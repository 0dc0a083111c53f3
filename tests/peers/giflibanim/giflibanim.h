// Animations as a giflib host reads them: every frame of a file through
// giflib's DGifSlurp, composited by the compositor such a host has to write
// (compositor.h). Test and benchmark code only; it links giflib and nothing
// of RUVGIF.
#pragma once

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "peers/giflibanim/compositor.h"

namespace ruvpeer {

struct PeerAnimation {
  bool opened = false;    // DGifOpen succeeded
  bool complete = false;  // DGifSlurp succeeded; else frames holds the images it finished
  int screenWidth = 0, screenHeight = 0;
  int background = 0;
  int loopCount = -1;  // NETSCAPE2.0 or ANIMEXTS1.0: 0 forever, n loops; -1 none
  int imageCount = 0;  // image descriptors giflib read, finished or not
  std::vector<PeerFrame> frames;
};

// GIF bytes in memory as giflib's input: the user data of DGifOpen.
struct MemoryInput {
  const uint8_t *data;
  size_t size;
  size_t pos = 0;
};

// DGifOpen on the bytes of in, which must outlive the file.
GifFileType *GiflibOpen(MemoryInput *in, int *error);

// Image i of a file giflib has slurped, all but its pixels (they stay in
// SavedImages[i].RasterBits).
PeerFrame SavedFrameInfo(const GifFileType *gif, int i);

// Every frame of GIF bytes through DGifOpen (from memory) and DGifSlurp.
PeerAnimation GiflibSlurp(const uint8_t *data, size_t size);
inline PeerAnimation GiflibSlurp(const std::vector<uint8_t> &bytes) {
  return GiflibSlurp(bytes.data(), bytes.size());
}

// Every frame of an animation composited: canvas k is the screen after frame k.
std::vector<std::vector<uint8_t>> CompositeAll(const PeerAnimation &animation);

}  // namespace ruvpeer
