/*
 * Turns GIF bytes in memory into frames and canvases by way of giflib. GiflibOpen gives giflib
 * ReadMemory as its source, GiflibSlurp lets it decode the file and copies out what it stored, and
 * CompositeAll draws those frames through one Compositor. Control data and loop counts both come
 * from ScanExtensions, which is called with different outputs for each purpose.
 */
#include "peers/giflibanim/giflibanim.h"

#include <algorithm>
#include <cstring>

namespace ruvpeer {

namespace {

int ReadMemory(GifFileType *gif, GifByteType *buffer, int n) {
  auto *m = static_cast<MemoryInput *>(gif->UserData);
  // Caps the request at what is left, so pos never passes size; at the end of the data the count
  // is short or 0.
  const size_t count = std::min(static_cast<size_t>(std::max(n, 0)), m->size - m->pos);
  std::memcpy(buffer, m->data + m->pos, count);
  m->pos += count;
  return static_cast<int>(count);
}

bool IsLoopApplication(const ExtensionBlock &block) {
  // The length is tested first, so that memcmp never reads past a shorter block.
  return block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
         (std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 ||
          std::memcmp(block.Bytes, "ANIMEXTS1.0", 11) == 0);
}

// The graphic control extension and the first loop count of a block list.
void ScanExtensions(const ExtensionBlock *blocks, int count, PeerFrame *frame, int *loop) {
  // A later graphic control extension overwrites an earlier one, while the first loop count found
  // stays.
  for (int i = 0; i < count; ++i) {
    const ExtensionBlock &b = blocks[i];
    if (b.Function == GRAPHICS_EXT_FUNC_CODE && b.ByteCount >= 4 && frame != nullptr) {
      // For a packed byte of 0x09, the disposal is 2 and the low bit marks the transparent index
      // as valid.
      frame->disposal = b.Bytes[0] >> 2 & 7;
      // Low byte first: 0x0A, 0x01 is a delay of 266.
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

GifFileType *GiflibOpen(MemoryInput *in, int *error) { return DGifOpen(in, ReadMemory, error); }

PeerFrame SavedFrameInfo(const GifFileType *gif, int i) {
  const SavedImage &image = gif->SavedImages[i];
  PeerFrame frame;
  int loop = 0;  // not wanted here
  // Starting loop at 0 rather than -1 makes ScanExtensions pass over loop extensions.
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
  MemoryInput memory{data, size};
  int error = 0;
  GifFileType *gif = GiflibOpen(&memory, &error);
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
    // Runs before the unfinished image is skipped; the null frame limits the scan to the loop
    // count.
    ScanExtensions(image.ExtensionBlocks, image.ExtensionBlockCount, nullptr, &out.loopCount);
    if (i >= finished) continue;
    PeerFrame frame = SavedFrameInfo(gif, i);
    const size_t n = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    // The indices are copied because DGifCloseFile frees giflib's own. Without RasterBits the
    // frame keeps an empty pixel vector.
    if (image.RasterBits != nullptr) frame.pixels.assign(image.RasterBits, image.RasterBits + n);
    out.frames.push_back(std::move(frame));
  }
  if (out.complete) {
    // Extensions behind the last image belong to the file itself; a count found earlier is kept.
    ScanExtensions(gif->ExtensionBlocks, gif->ExtensionBlockCount, nullptr, &out.loopCount);
  }
  DGifCloseFile(gif, &error);
  return out;
}

std::vector<std::vector<uint8_t>> CompositeAll(const PeerAnimation &animation) {
  Compositor compositor(animation.screenWidth, animation.screenHeight);
  std::vector<std::vector<uint8_t>> canvases;
  for (const PeerFrame &frame : animation.frames) {
    compositor.Draw(frame);
    // Rgba gives a reference to the live screen, so each canvas has to be copied before the next
    // Draw changes it.
    canvases.push_back(compositor.Rgba());
  }
  return canvases;
}

}  // namespace ruvpeer
