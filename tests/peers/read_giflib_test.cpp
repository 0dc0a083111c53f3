// Cross-check of the read path against giflib: every corpus file and
// generated files at every depth decode to the same size, colour table and
// pixel indices as giflib's first image, packed at the handler's depth.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/giflibanim/giflibanim.h"
#include "support/gifbuilder.h"
#include "support/readimage.h"
#include "support/refdecode.h"
#include "support/testfiles.h"

namespace {

using ruvtest::ReadGif;
using ruvtest::ReadResult;

// What giflib gives of the first image.
struct PeerImage {
  bool opened = false;  // DGifOpen succeeded
  bool found = false;   // the first image descriptor was read
  int width = 0, height = 0;
  bool interlaced = false;
  int colorBits = 0;  // of the map in force; 0: none
  std::vector<GifColorType> colors;
  std::vector<std::vector<uint8_t>> lines;  // in file order, as far as giflib got
  int transparent = -1;  // of the last graphic control extension before the image
};

PeerImage GiflibRead(const std::vector<uint8_t> &bytes) {
  PeerImage peer;
  ruvpeer::MemoryInput memory{bytes.data(), bytes.size()};
  int error = 0;
  GifFileType *gif = ruvpeer::GiflibOpen(&memory, &error);
  if (gif == nullptr) return peer;
  peer.opened = true;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr) {
        peer.transparent = ext[0] >= 4 && (ext[1] & 1) != 0 ? ext[4] : -1;
      }
      bool failed = false;
      while (ext != nullptr && !failed) failed = DGifGetExtensionNext(gif, &ext) == GIF_ERROR;
      if (failed) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) break;
    if (DGifGetImageDesc(gif) == GIF_ERROR) break;
    peer.found = true;
    peer.width = gif->Image.Width;
    peer.height = gif->Image.Height;
    peer.interlaced = gif->Image.Interlace;
    const ColorMapObject *map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (map != nullptr) {
      peer.colorBits = map->BitsPerPixel;
      peer.colors.assign(map->Colors, map->Colors + map->ColorCount);
    }
    std::vector<uint8_t> line(static_cast<size_t>(peer.width));
    for (int i = 0; i < peer.height; ++i) {
      if (DGifGetLine(gif, line.data(), peer.width) == GIF_ERROR) break;
      peer.lines.push_back(line);
    }
    break;
  }
  DGifCloseFile(gif, &error);
  return peer;
}

// A pixel row packed as the handler packs it.
std::vector<uint8_t> Pack(const std::vector<uint8_t> &line, uint32_t bpp) {
  return ruvtest::RefImageBuffer(line, static_cast<uint32_t>(line.size()), 1, bpp, false);
}

uint32_t MapBits(int bits) { return bits == 1 ? 1 : bits <= 4 ? 4 : 8; }

struct Outcome {
  bool compared = false;  // pixels were compared
  bool partial = false;   // giflib stopped inside the image
};

// Compares one file; failures name it.
Outcome Compare(const std::vector<uint8_t> &bytes, const std::string &name) {
  Outcome outcome;
  PeerImage peer = GiflibRead(bytes);
  ReadResult ours = ReadGif(bytes);
  if (!peer.found) {
    // giflib sees no image: either we see none either, or the file is one
    // giflib refuses at its descriptor (zero sizes) or before.
    return outcome;
  }
  EXPECT_EQ(ours.rcOpen, QK_OK) << name;
  if (ours.rcOpen != QK_OK) return outcome;
  EXPECT_EQ(ours.width, static_cast<uint32_t>(peer.width)) << name;
  EXPECT_EQ(ours.height, static_cast<uint32_t>(peer.height)) << name;
  EXPECT_EQ(ours.interlaced, peer.interlaced) << name;
  EXPECT_EQ(ours.transparent, peer.transparent) << name;
  if (peer.colorBits > 0) {
    EXPECT_EQ(ours.bpp, MapBits(peer.colorBits)) << name;
    for (size_t i = 0; i < peer.colors.size(); ++i) {
      const GifColorType &c = peer.colors[i];
      uint32_t want = uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
      if (ours.colors[i] != want) {
        ADD_FAILURE() << name << " entry " << i << ": " << ours.colors[i] << " != " << want;
        break;
      }
    }
  }
  if (ours.rcRead == RUVERR_BAD_CODE_SIZE) {
    // Code sizes below 2 are refused by the handler; giflib takes them.
    uint8_t codeSize = bytes[ours.dataPos];
    EXPECT_TRUE(codeSize < 2 || codeSize > 11) << name;
    return outcome;
  }
  EXPECT_EQ(ours.rcRead, QK_OK) << name;
  if (ours.rcRead != QK_OK) return outcome;
  outcome.compared = true;
  outcome.partial = peer.lines.size() < static_cast<size_t>(peer.height);
  const size_t stride = ruvtest::Stride(ours.width, ours.bpp);
  std::vector<uint32_t> order = ruvtest::FileRowOrder(ours.height, ours.interlaced);
  for (size_t i = 0; i < order.size(); ++i) {
    const uint8_t *row = ours.buffer.data() + stride * (ours.height - 1 - order[i]);
    std::vector<uint8_t> got(row, row + stride);
    bool same = true;
    if (i < peer.lines.size()) {
      same = got == Pack(peer.lines[i], ours.bpp);
    } else if (i > peer.lines.size()) {
      // Behind the row giflib could not finish: the data have ended.
      same = got == std::vector<uint8_t>(stride, 0);
    }
    if (!same) {
      ADD_FAILURE() << name << ": file row " << i << " of " << order.size() << ", giflib gave "
                    << peer.lines.size();
      break;
    }
  }
  return outcome;
}

class GiflibRead : public ::testing::Test {
 protected:
  ruvtest::TraceScratch trace_;
};

TEST_F(GiflibRead, EveryCorpusFileAgreesWithGiflib) {
  RUVTEST_NEEDS_CORPUS();
  int compared = 0, partial = 0;
  for (const std::string &file : ruvtest::CorpusGifs()) {
    Outcome o = Compare(ruvtest::ReadWholeFile(file), file);
    compared += o.compared;
    partial += o.partial;
  }
  EXPECT_GT(compared, 180);
  EXPECT_GT(partial, 0);
}

TEST_F(GiflibRead, GeneratedFilesAgreeWithGiflib) {
  uint32_t seed = 5;
  for (int depth = 1; depth <= 8; ++depth) {
    for (bool interlaced : {false, true}) {
      for (uint16_t width : {1, 3, 17, 99, 640}) {
        ruvtest::TestImage image;
        image.width = width;
        image.height = static_cast<uint16_t>(1 + seed * 13 % 57);
        image.depth = depth;
        image.interlaced = interlaced;
        image.localTable = seed % 2 == 0;
        image.pixels = ruvtest::MakePixels(width, image.height, depth,
                                           static_cast<ruvtest::Pattern>(seed % 4), seed);
        image.cbBlock = 1 + seed * 71 % 255;
        image.lzw.clearWhenFull = seed % 3 != 0;
        ++seed;
        std::vector<uint8_t> bytes = ruvtest::MakeGif(image);
        std::string name = "depth " + std::to_string(depth) + " width " + std::to_string(width) +
                           (interlaced ? " interlaced" : "");
        Outcome o = Compare(bytes, name);
        EXPECT_TRUE(o.compared && !o.partial) << name;
      }
    }
  }
}

}  // namespace
