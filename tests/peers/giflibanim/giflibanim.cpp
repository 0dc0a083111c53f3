#include "peers/giflibanim/giflibanim.h"

#include <algorithm>
#include <cstring>

namespace ruvpeer {

namespace {

struct Memory {
  const uint8_t *data;
  size_t size;
  size_t pos;
};

int ReadMemory(GifFileType *gif, GifByteType *buffer, int n) {
  auto *m = static_cast<Memory *>(gif->UserData);
  const size_t count = std::min(static_cast<size_t>(std::max(n, 0)), m->size - m->pos);
  std::memcpy(buffer, m->data + m->pos, count);
  m->pos += count;
  return static_cast<int>(count);
}

bool IsLoopApplication(const ExtensionBlock &block) {
  return block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
         (std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 ||
          std::memcmp(block.Bytes, "ANIMEXTS1.0", 11) == 0);
}

// The graphic control extension and the first loop count of a block list.
void ScanExtensions(const ExtensionBlock *blocks, int count, PeerFrame *frame, int *loop) {
  for (int i = 0; i < count; ++i) {
    const ExtensionBlock &b = blocks[i];
    if (b.Function == GRAPHICS_EXT_FUNC_CODE && b.ByteCount >= 4 && frame != nullptr) {
      frame->disposal = b.Bytes[0] >> 2 & 7;
      frame->delay = b.Bytes[1] | b.Bytes[2] << 8;
      frame->transparent = (b.Bytes[0] & 1) != 0 ? b.Bytes[3] : -1;
    }
    if (IsLoopApplication(b) && *loop < 0) {
      // The data sub-blocks follow as continuations: id 1 carries the count.
      for (int k = i + 1; k < count && blocks[k].Function == CONTINUE_EXT_FUNC_CODE; ++k) {
        const ExtensionBlock &sub = blocks[k];
        if (sub.ByteCount >= 3 && sub.Bytes[0] == 1) {
          *loop = sub.Bytes[1] | sub.Bytes[2] << 8;
          break;
        }
      }
    }
  }
}

std::vector<uint32_t> Colors(const ColorMapObject *map) {
  std::vector<uint32_t> colors;
  if (map == nullptr) return colors;
  for (int i = 0; i < map->ColorCount; ++i) {
    const GifColorType &c = map->Colors[i];
    colors.push_back(uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue);
  }
  return colors;
}

}  // namespace

PeerFrame SavedFrameInfo(const GifFileType *gif, int i) {
  const SavedImage &image = gif->SavedImages[i];
  PeerFrame frame;
  int loop = 0;  // not wanted here
  ScanExtensions(image.ExtensionBlocks, image.ExtensionBlockCount, &frame, &loop);
  const GifImageDesc &d = image.ImageDesc;
  frame.left = d.Left;
  frame.top = d.Top;
  frame.width = d.Width;
  frame.height = d.Height;
  frame.interlaced = d.Interlace;
  frame.localTable = d.ColorMap != nullptr;
  frame.colors = Colors(d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap);
  return frame;
}

PeerAnimation GiflibSlurp(const uint8_t *data, size_t size) {
  PeerAnimation out;
  Memory memory{data, size, 0};
  int error = 0;
  GifFileType *gif = DGifOpen(&memory, ReadMemory, &error);
  if (gif == nullptr) return out;
  out.opened = true;
  out.complete = DGifSlurp(gif) == GIF_OK;
  out.screenWidth = gif->SWidth;
  out.screenHeight = gif->SHeight;
  out.background = gif->SBackGroundColor;
  out.imageCount = gif->ImageCount;
  // On a failure the last image counted is the one giflib could not finish.
  const int finished = out.complete ? gif->ImageCount : std::max(0, gif->ImageCount - 1);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage &image = gif->SavedImages[i];
    ScanExtensions(image.ExtensionBlocks, image.ExtensionBlockCount, nullptr, &out.loopCount);
    if (i >= finished) continue;
    PeerFrame frame = SavedFrameInfo(gif, i);
    const size_t n = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    if (image.RasterBits != nullptr) frame.pixels.assign(image.RasterBits, image.RasterBits + n);
    out.frames.push_back(std::move(frame));
  }
  if (out.complete) {
    ScanExtensions(gif->ExtensionBlocks, gif->ExtensionBlockCount, nullptr, &out.loopCount);
  }
  DGifCloseFile(gif, &error);
  return out;
}

Compositor::Compositor(int screenWidth, int screenHeight)
    : width_(std::max(screenWidth, 0)),
      height_(std::max(screenHeight, 0)),
      rgba_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0) {}

Compositor::Area Compositor::Clip(const PeerFrame &frame) const {
  Area a;
  a.x0 = std::min(frame.left, width_);
  a.y0 = std::min(frame.top, height_);
  a.x1 = std::min(frame.left + frame.width, width_);
  a.y1 = std::min(frame.top + frame.height, height_);
  return a;
}

void Compositor::Dispose() {
  const size_t rowBytes = static_cast<size_t>(last_.x1 - last_.x0) * 4;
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
    const uint8_t *src = pixels +
                         static_cast<size_t>(y - frame.top) * static_cast<size_t>(frame.width) +
                         (a.x0 - frame.left);
    uint8_t *dst = rgba_.data() + (static_cast<size_t>(y) * width_ + a.x0) * 4;
    for (int x = a.x0; x < a.x1; ++x, ++src, dst += 4) {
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

std::vector<std::vector<uint8_t>> CompositeAll(const PeerAnimation &animation) {
  Compositor compositor(animation.screenWidth, animation.screenHeight);
  std::vector<std::vector<uint8_t>> canvases;
  for (const PeerFrame &frame : animation.frames) {
    compositor.Draw(frame);
    canvases.push_back(compositor.Rgba());
  }
  return canvases;
}

}  // namespace ruvpeer
