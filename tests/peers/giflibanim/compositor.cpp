/*
 * Keeps one RGBA screen and draws a sequence of frames over it. Draw first undoes the previous
 * frame through Dispose, then saves, paints and records the new one, so lastDisposal_, last_ and
 * saved_ always describe the same frame. Frames must therefore go to one object in file order.
 */
#include "peers/giflibanim/compositor.h"

#include <algorithm>
#include <cstring>

namespace ruvpeer {

Compositor::Compositor(int screenWidth, int screenHeight)
    : width_(std::max(screenWidth, 0)),
      height_(std::max(screenHeight, 0)),
      rgba_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0) {}

Compositor::Area Compositor::Clip(const PeerFrame &frame) const {
  // Only the far edges need cutting: left and top must not be negative. On a screen 10 wide, left
  // 8 and width 5 give x0 8 and x1 10.
  Area a;
  a.x0 = std::min(frame.left, width_);
  a.y0 = std::min(frame.top, height_);
  a.x1 = std::min(frame.left + frame.width, width_);
  a.y1 = std::min(frame.top + frame.height, height_);
  if (a.x0 >= a.x1 || a.y0 >= a.y1) return Area{};  // nothing on the screen
  return a;
}

void Compositor::Dispose() {
  const size_t rowBytes = static_cast<size_t>(last_.x1 - last_.x0) * 4;
  // Also the case before the first frame, when last_ is all zero.
  if (rowBytes == 0) return;
  for (int y = last_.y0; y < last_.y1; ++y) {
    uint8_t *row = rgba_.data() + (static_cast<size_t>(y) * width_ + last_.x0) * 4;
    if (lastDisposal_ == 2) {
      std::memset(row, 0, rowBytes);
    } else if (lastDisposal_ == 3) {
      std::memcpy(row, saved_.data() + static_cast<size_t>(y - last_.y0) * rowBytes, rowBytes);
    }
  }
}

void Compositor::Draw(const PeerFrame &frame, const uint8_t *pixels) {
  Dispose();
  const Area a = Clip(frame);
  const size_t rowBytes = static_cast<size_t>(a.x1 - a.x0) * 4;
  saved_.clear();
  // Saved after Dispose, so that the copy is the screen without the previous frame.
  if (frame.disposal == 3) {
    for (int y = a.y0; y < a.y1; ++y) {
      const uint8_t *row = rgba_.data() + (static_cast<size_t>(y) * width_ + a.x0) * 4;
      saved_.insert(saved_.end(), row, row + rowBytes);
    }
  }
  // Each table entry once as RGBA; indices past the table are opaque black.
  uint8_t palette[256][4];
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = static_cast<size_t>(i) < frame.colors.size() ? frame.colors[i] : 0;
    palette[i][0] = static_cast<uint8_t>(c >> 16);
    palette[i][1] = static_cast<uint8_t>(c >> 8);
    palette[i][2] = static_cast<uint8_t>(c);
    palette[i][3] = 255;
  }
  for (int y = a.y0; y < a.y1; ++y) {
    // Steps over clipped rows and columns; the source stride is the frame's full width, not the
    // clipped one.
    const uint8_t *src = pixels +
                         static_cast<size_t>(y - frame.top) * static_cast<size_t>(frame.width) +
                         (a.x0 - frame.left);
    uint8_t *dst = rgba_.data() + (static_cast<size_t>(y) * width_ + a.x0) * 4;
    for (int x = a.x0; x < a.x1; ++x, ++src, dst += 4) {
      // With transparent -1 no index matches, so every pixel is drawn.
      if (*src == frame.transparent) continue;
      std::memcpy(dst, palette[*src], 4);
    }
  }
  lastDisposal_ = frame.disposal;
  last_ = a;
}

std::vector<uint8_t> Compositor::BgraBottomUp() const {
  std::vector<uint8_t> out(rgba_.size());
  const size_t stride = static_cast<size_t>(width_) * 4;
  for (int y = 0; y < height_; ++y) {
    const uint8_t *src = rgba_.data() + static_cast<size_t>(y) * stride;
    uint8_t *dst = out.data() + static_cast<size_t>(height_ - 1 - y) * stride;
    for (size_t i = 0; i < stride; i += 4) {
      dst[i] = src[i + 2];
      dst[i + 1] = src[i + 1];
      dst[i + 2] = src[i];
      dst[i + 3] = src[i + 3];
    }
  }
  return out;
}

}  // namespace ruvpeer
