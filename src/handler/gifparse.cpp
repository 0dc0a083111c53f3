// The GIF block parser up to the first image, and the sub-block reader.
#include "handler/gifparse.h"

#include <algorithm>

#include <ruvgif.h>
#include "xio/xiobase.h"

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControlLabel = 0xF9;

constexpr uint8_t kTableFlag = 0x80;
constexpr uint8_t kInterlaceFlag = 0x40;
constexpr uint8_t kTransparencyFlag = 0x01;

// 16-bit little-endian field; 0 when it cannot be read completely.
uint32_t ReadWord(HXIO hXio) noexcept {
  uint8_t ab[2];
  if (GifReadFully(hXio, ab, 2) != 2) return 0;
  return ab[0] | static_cast<uint32_t>(ab[1]) << 8;
}

// One-byte descriptor field; 0 when it cannot be read.
uint8_t ReadField(HXIO hXio) noexcept {
  uint8_t b = 0;
  return XioReadByte(hXio, &b) == QK_OK ? b : 0;
}

// A block introducer or extension label: false when not exactly one byte arrives.
bool ReadMarker(HXIO hXio, uint8_t *pb) noexcept {
  int32_t cbRead = 0;
  XioRead(hXio, pb, 1, &cbRead);
  return cbRead == 1;
}

// The depth the image read delivers for a colour depth of 1 to 8 bits.
uint32_t MapDepth(uint32_t b) noexcept { return b == 1 ? 1 : b <= 4 ? 4 : 8; }

// A graphic control extension: the transparent index of the last one before
// the image is the one that applies to it. A first sub-block that is the
// terminator ends the extension.
void ReadGraphicControl(GIFHANDLER *pGif) noexcept {
  uint8_t ab[256];
  int32_t cb = GifReadSubBlock(pGif->hXio, ab);
  if (cb <= 0) return;
  pGif->lTransparent = cb >= 4 && (ab[0] & kTransparencyFlag) != 0 ? ab[3] : -1;
  GifSkipSubBlocks(pGif->hXio);
}

void ReadImageDescriptor(GIFHANDLER *pGif, uint32_t ulDepth) noexcept {
  HXIO hXio = pGif->hXio;
  ReadWord(hXio);  // left
  ReadWord(hXio);  // top
  uint32_t ulWidth = ReadWord(hXio);
  uint32_t ulHeight = ReadWord(hXio);
  uint8_t bPacked = ReadField(hXio);
  if ((bPacked & kTableFlag) != 0) {
    ulDepth = (bPacked & 7u) + 1;
    GifReadColorTable(pGif->aColorTable, 1 << ulDepth, hXio);
  }
  pGif->ulImageWidth = ulWidth;
  pGif->ulImageHeight = ulHeight;
  pGif->ulImageBpp = MapDepth(ulDepth);
  pGif->fInterlaced = (bPacked & kInterlaceFlag) != 0;
  // A failed tell gives 0xFFFFFFFF, which no stream position can be; the image
  // read then relies on the stream still standing here.
  pGif->ulDataPos = static_cast<uint32_t>(XioTell(hXio));
  pGif->decoder.fAtData = 1;
}

}  // namespace

int32_t GifReadFully(HXIO hXio, void *pBuffer, int32_t cb) noexcept {
  auto *pb = static_cast<uint8_t *>(pBuffer);
  int32_t cbDone = 0;
  while (cbDone < cb) {
    int32_t cbRead = 0;
    QKRC rc = XioRead(hXio, pb + cbDone, cb - cbDone, &cbRead);
    cbRead = std::clamp(cbRead, 0, cb - cbDone);
    cbDone += cbRead;
    if (rc != QK_OK || cbRead == 0) break;
  }
  return cbDone;
}

void GifReadColorTable(uint32_t *aColorTable, int32_t cEntries, HXIO hXio) noexcept {
  uint8_t abFile[256 * 3];
  int32_t cb = GifReadFully(hXio, abFile, cEntries * 3);
  auto *pbTable = reinterpret_cast<uint8_t *>(aColorTable);
  for (int32_t i = 0; i < cb; ++i) {
    // File order red, green, blue; table order blue, green, red.
    pbTable[(i / 3) * 4 + 2 - i % 3] = abFile[i];
  }
}

int32_t GifReadSubBlock(HXIO hXio, uint8_t *pbBuffer) noexcept {
  uint8_t bSize = 0;
  if (XioReadByte(hXio, &bSize) != QK_OK) return -1;
  if (bSize > 0 && GifReadFully(hXio, pbBuffer, bSize) != bSize) return -1;
  return bSize;
}

void GifSkipSubBlocks(HXIO hXio) noexcept {
  uint8_t ab[256];
  while (GifReadSubBlock(hXio, ab) > 0) {
  }
}

QKRC GifParseAfterSignature(GIFHANDLER *pGif) noexcept {
  HXIO hXio = pGif->hXio;
  ReadWord(hXio);  // screen width
  ReadWord(hXio);  // screen height
  uint8_t bPacked = ReadField(hXio);
  ReadField(hXio);  // background colour index
  ReadField(hXio);  // pixel aspect ratio
  uint32_t ulDepth = (bPacked & 7u) + 1;
  if ((bPacked & kTableFlag) != 0) GifReadColorTable(pGif->aColorTable, 1 << ulDepth, hXio);

  uint8_t bIntroducer = 0;
  while (ReadMarker(hXio, &bIntroducer)) {
    if (bIntroducer == kTrailer) break;
    if (bIntroducer == kImageSeparator) {
      ReadImageDescriptor(pGif, ulDepth);
      return QK_OK;
    }
    if (bIntroducer != kExtensionIntroducer) continue;  // not a block: skipped
    uint8_t bLabel = 0;
    if (!ReadMarker(hXio, &bLabel)) break;
    if (bLabel == kGraphicControlLabel) {
      ReadGraphicControl(pGif);
    } else {
      GifSkipSubBlocks(hXio);  // comments are read and dropped the same way
    }
  }
  return RUVERR_NO_IMAGE;
}
