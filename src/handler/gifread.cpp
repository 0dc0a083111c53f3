// GifRead: the first image, de-interlaced, into the host's bottom-up buffer.
#include <cstddef>
#include <cstring>

#include <ruvgif.h>
#include "handler/lzwdecode.h"
#include "handler/ruvexport.h"
#include "handler/gifhandler.h"
#include "platform/qkmem.h"
#include "xio/xiobase.h"

namespace {

constexpr uint32_t kMinCodeSize = 2;
constexpr uint32_t kMaxCodeSize = 11;
constexpr size_t kRowSlack = 8;  // zero bytes behind the row buffer for the word-wise packers

// Rows of an interlaced image: four passes, by first row and step.
constexpr uint32_t kPassFirst[4] = {0, 4, 2, 1};
constexpr uint32_t kPassStep[4] = {8, 8, 4, 2};

// What the read works from, taken once when it starts.
struct Geometry {
  uint32_t ulWidth;
  uint32_t ulHeight;
  uint32_t ulBpp;
  bool fInterlaced;
  size_t cbStride;
};

inline uint64_t Load64(const uint8_t *pb) noexcept {
  uint64_t v;
  std::memcpy(&v, pb, sizeof v);
  return v;
}

// Bit 7 of each byte set where the byte is not 0.
inline uint64_t NonZeroBytes(uint64_t v) noexcept {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  return (((v & kLow7) + kLow7) | v) & ~kLow7;
}

// 1 bit per pixel, leftmost pixel in bit 7; any value but 0 is a 1 bit.
void Pack1(const uint8_t *pbPixels, uint32_t ulWidth, uint8_t *pbRow, size_t cbStride) noexcept {
  size_t cbPixels = (static_cast<size_t>(ulWidth) + 7) / 8;
  for (size_t i = 0; i < cbPixels; ++i) {
    uint64_t ullBits = NonZeroBytes(Load64(pbPixels + 8 * i)) >> 7;
    // Gathers the low bit of byte j into bit 7 - j of the top byte.
    pbRow[i] = static_cast<uint8_t>((ullBits * 0x8040201008040201ull) >> 56);
  }
  std::memset(pbRow + cbPixels, 0, cbStride - cbPixels);
}

// 4 bits per pixel, the even column in the high nibble; both nibbles masked.
void Pack4(const uint8_t *pbPixels, uint32_t ulWidth, uint8_t *pbRow) noexcept {
  // Eight pixels give four bytes, and a stride holds whole groups of eight.
  size_t cGroups = (static_cast<size_t>(ulWidth) + 7) / 8;
  for (size_t i = 0; i < cGroups; ++i) {
    uint64_t v = Load64(pbPixels + 8 * i) & 0x0F0F0F0F0F0F0F0Full;
    v = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
    auto ul = static_cast<uint32_t>(v | (v >> 16));
    std::memcpy(pbRow + 4 * i, &ul, 4);
  }
}

// Positions the stream at the minimum code size byte. When the seek fails (or
// the position is unknown), the read goes on only if the stream still stands
// where the open left it.
bool SeekToData(GIFHANDLER *pGif) noexcept {
  GIFDECODER &dec = pGif->decoder;
  if (pGif->ulDataPos <= static_cast<uint32_t>(INT32_MAX) &&
      XioSeek(dec.hXio, static_cast<int32_t>(pGif->ulDataPos), 0) == QK_OK) {
    return true;
  }
  return dec.fAtData != 0;
}

}  // namespace

RUV_EXPORT QKRC GifRead(RUVHANDLER *pHandler, uint8_t *pbImage) noexcept {
  GIFHANDLER *pGif = GifCheckHandler(pHandler);
  if (pGif == nullptr) return RUVERR_BAD_HANDLER;
  if ((pGif->hdr.flOpen & RUVOPEN_READ) == 0) return RUVERR_BAD_MODE;
  if (pbImage == nullptr) return QKERR_ILLEGAL_PARAMETER;

  Geometry geo{pGif->ulImageWidth, pGif->ulImageHeight, pGif->ulImageBpp, pGif->fInterlaced != 0,
               0};
  geo.cbStride = (static_cast<size_t>(geo.ulWidth) * geo.ulBpp + 31) / 32 * 4;
  GIFDECODER *pDec = &pGif->decoder;
  RUVPROGRESS &progress = pGif->hdr.progress;
  progress.ulDone = 0;
  progress.ulTotal = geo.ulHeight;
  progress.ulStop = 0;
  if (!SeekToData(pGif)) return RUVERR_READ;

  uint8_t bCodeSize = 0;
  QKRC rc = XioReadByte(pDec->hXio, &bCodeSize);
  pDec->fAtData = 0;
  if (rc != QK_OK) return RUVERR_READ;
  if (bCodeSize < kMinCodeSize || bCodeSize > kMaxCodeSize) return RUVERR_BAD_CODE_SIZE;
  pDec->cMinCodeBits = bCodeSize;
  rc = GifDecoderInitialise(pDec);
  if (rc != QK_OK) return rc;
  // 8-bit rows are decoded in place; 1 and 4 bits go through a row of pixels.
  QkHookPtr<uint8_t> pbPixels;
  if (geo.ulBpp != 8 && geo.ulWidth > 0) {
    pbPixels = QkMemNewZero<uint8_t>(geo.ulWidth + static_cast<uint32_t>(kRowSlack));
    if (!pbPixels) return RUVERR_NO_MEMORY;
  }

  uint32_t r = 0;
  uint32_t iPass = 0;
  while (r < geo.ulHeight) {
    uint8_t *pbRow = pbImage + geo.cbStride * (geo.ulHeight - 1 - r);
    if (geo.ulBpp == 8) {
      GifDecoderPixels(pDec, pbRow, geo.ulWidth);
      std::memset(pbRow + geo.ulWidth, 0, geo.cbStride - geo.ulWidth);
    } else if (geo.ulWidth > 0) {
      GifDecoderPixels(pDec, pbPixels.get(), geo.ulWidth);
      if (geo.ulBpp == 1) {
        Pack1(pbPixels.get(), geo.ulWidth, pbRow, geo.cbStride);
      } else {
        Pack4(pbPixels.get(), geo.ulWidth, pbRow);
      }
    }
    if (!geo.fInterlaced) {
      ++r;
    } else {
      r += kPassStep[iPass];
      while (r >= geo.ulHeight && iPass < 3) r = kPassFirst[++iPass];
    }
    ++progress.ulDone;
    if (progress.pfnProgress != nullptr) progress.ulStop = progress.pfnProgress(&progress);
    if (progress.ulStop != 0) return RUVERR_CANCELED;
  }
  return QK_OK;
}
