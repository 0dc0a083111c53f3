// The compositor a host of a frame-by-frame GIF reader has to write itself:
// frames drawn over a logical screen that starts transparent (every byte 0);
// disposal 0 and 1 keep a frame, 2 clears its rectangle to transparent, 3
// restores what was under it, others keep it; what lies outside the screen
// is clipped; an index at or past the table's size is opaque black. Test and
// benchmark code only; it uses nothing but the C++ library.
#pragma once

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

}  // namespace ruvpeer
