// Animations as a giflib host reads them: every frame of a file through
// giflib's DGifSlurp, and the compositor such a host has to write itself
// (disposal 0 and 1 keep the frame, 2 clears its rectangle to transparent,
// 3 restores what was under it; clipped to the screen; an index at or past
// the table's size is opaque black). Test and benchmark code only; it links
// giflib and nothing of RUVGIF.
#pragma once

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ruvpeer {

// One image of a file, not composited.
struct PeerFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  bool localTable = false;
  std::vector<uint32_t> colors;  // 0xRRGGBB, the table in force (local, else global)
  int transparent = -1;          // of the graphic control extension nearest the image
  int delay = 0;                 // hundredths of a second
  int disposal = 0;              // as stored, 0 to 7
  std::vector<uint8_t> pixels;   // width x height indices, top row first
};

struct PeerAnimation {
  bool opened = false;    // DGifOpen succeeded
  bool complete = false;  // DGifSlurp succeeded; else frames holds the images it finished
  int screenWidth = 0, screenHeight = 0;
  int background = 0;
  int loopCount = -1;  // NETSCAPE2.0 or ANIMEXTS1.0: 0 forever, n loops; -1 none
  int imageCount = 0;  // image descriptors giflib read, finished or not
  std::vector<PeerFrame> frames;
};

// Image i of a file giflib has slurped, all but its pixels (they stay in
// SavedImages[i].RasterBits).
PeerFrame SavedFrameInfo(const GifFileType *gif, int i);

// Every frame of GIF bytes through DGifOpen (from memory) and DGifSlurp.
PeerAnimation GiflibSlurp(const uint8_t *data, size_t size);
inline PeerAnimation GiflibSlurp(const std::vector<uint8_t> &bytes) {
  return GiflibSlurp(bytes.data(), bytes.size());
}

// The logical screen as frames are drawn over it, starting transparent
// (every byte 0).
class Compositor {
 public:
  Compositor(int screenWidth, int screenHeight);
  // Disposes of the frame drawn before (as it asked), then draws this one.
  void Draw(const PeerFrame &frame) { Draw(frame, frame.pixels.data()); }
  // The same with the frame's width x height indices from elsewhere.
  void Draw(const PeerFrame &frame, const uint8_t *pixels);
  int width() const { return width_; }
  int height() const { return height_; }
  // Red, green, blue, alpha; rows top row first, width x 4 bytes each.
  const std::vector<uint8_t> &Rgba() const { return rgba_; }
  // As RUVGIF's canvas mode gives it: blue, green, red, alpha, bottom row first.
  std::vector<uint8_t> BgraBottomUp() const;

 private:
  struct Area {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // clipped to the screen, x1 and y1 exclusive
  };
  Area Clip(const PeerFrame &frame) const;
  void Dispose();

  int width_, height_;
  std::vector<uint8_t> rgba_;
  int lastDisposal_ = 0;
  Area last_{};
  std::vector<uint8_t> saved_;  // rows of last_ before the last frame, for disposal 3
};

// Every frame of an animation composited: canvas k is the screen after frame k.
std::vector<std::vector<uint8_t>> CompositeAll(const PeerAnimation &animation);

}  // namespace ruvpeer
