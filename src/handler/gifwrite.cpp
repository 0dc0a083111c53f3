// GifWrite: one complete GIF stream from the host's bottom-up buffer.
#include <array>
#include <cstring>
#include <span>

#include "handler/lzwencode.h"
#include "handler/ruvexport.h"
#include "handler/gifhandler.h"
#include "platform/qkmem.h"
#include "ruvgif.h"
#include "trace/trace.h"
#include "xio/xiobase.h"

namespace {

constexpr const char *kSource = "ruvgif.c";

// The screen and image descriptors carry 16-bit sizes.
constexpr uint32_t kMaxSide = 65535;

// Signature, screen descriptor, the largest colour table, graphic control
// extension, image descriptor and the minimum code size byte.
constexpr size_t kMaxHeader = 6 + 7 + 3 * 256 + 8 + 10 + 1;

constexpr uint8_t kTrailer[2] = {0x00, 0x3B};  // block terminator, trailer

struct ROWPASS {
  uint32_t ulFirst;
  uint32_t ulStep;
};
constexpr ROWPASS kInterlaced[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
constexpr ROWPASS kSequential[] = {{0, 1}};

// The eight pixels of a 1-bit byte, one a byte, most significant bit first.
constexpr std::array<uint64_t, 256> kExpand1 = [] {
  std::array<uint64_t, 256> a{};
  for (uint32_t v = 0; v < 256; ++v) {
    for (uint32_t x = 0; x < 8; ++x) a[v] |= static_cast<uint64_t>((v >> (7 - x)) & 1) << (8 * x);
  }
  return a;
}();

uint8_t *Put16(uint8_t *pb, uint32_t ulValue) noexcept {
  pb[0] = static_cast<uint8_t>(ulValue);
  pb[1] = static_cast<uint8_t>(ulValue >> 8);
  return pb + 2;
}

// Everything in front of the image data; returns its length.
size_t BuildHeader(const GIFHANDLER *pGif, uint32_t ulCodeSize, uint8_t *pbHeader) noexcept {
  const uint32_t b = pGif->ulImageBpp;
  uint8_t *pb = pbHeader;
  std::memcpy(pb, pGif->fGif89a ? "GIF89a" : "GIF87a", 6);
  pb = Put16(pb + 6, pGif->ulImageWidth);
  pb = Put16(pb, pGif->ulImageHeight);
  *pb++ = static_cast<uint8_t>(0x80 | (b - 1) << 4 | (b - 1));  // global table of 2^b
  *pb++ = 0;                                                    // background colour
  *pb++ = 0;                                                    // aspect ratio
  const uint32_t cEntries = 1u << b;
  for (uint32_t i = 0; i < cEntries; ++i) {
    if (pGif->fColorMapSet) {
      const auto *pbEntry = reinterpret_cast<const uint8_t *>(&pGif->aColorTable[i]);
      *pb++ = pbEntry[2];
      *pb++ = pbEntry[1];
      *pb++ = pbEntry[0];
    } else {
      std::memset(pb, static_cast<int>(i * 255 / (cEntries - 1)), 3);
      pb += 3;
    }
  }
  if (pGif->fGif89a && pGif->lTransparent >= 0) {
    const uint8_t abControl[8] = {
        0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, static_cast<uint8_t>(pGif->lTransparent), 0x00};
    std::memcpy(pb, abControl, sizeof abControl);
    pb += sizeof abControl;
  }
  *pb++ = 0x2C;
  pb = Put16(pb, 0);
  pb = Put16(pb, 0);
  pb = Put16(pb, pGif->ulImageWidth);
  pb = Put16(pb, pGif->ulImageHeight);
  *pb++ = pGif->fInterlaced ? 0x40 : 0x00;
  *pb++ = static_cast<uint8_t>(ulCodeSize);
  return static_cast<size_t>(pb - pbHeader);
}

// Spreads the first cPixels b-bit pixels of a row (most significant bits
// first) to one byte each. Reads only the bytes that hold them; pbOut has
// room for 8 bytes beyond cPixels.
void UnpackRow(const uint8_t *pbRow, uint32_t b, size_t cPixels, uint8_t *pbOut) noexcept {
  if (b == 1) {
    for (size_t x = 0; x < cPixels; x += 8) std::memcpy(pbOut + x, &kExpand1[*pbRow++], 8);
  } else if (b == 4) {
    for (size_t x = 0; x < cPixels; x += 2) {
      pbOut[x] = static_cast<uint8_t>(*pbRow >> 4);
      pbOut[x + 1] = static_cast<uint8_t>(*pbRow++ & 15);
    }
  } else {
    const uint32_t ulMask = (1u << b) - 1;
    uint32_t ulBits = 0;
    uint32_t cBits = 0;
    for (size_t x = 0; x < cPixels; ++x) {
      if (cBits < b) {
        ulBits = (ulBits << 8 | *pbRow++) & 0xFFFF;
        cBits += 8;
      }
      cBits -= b;
      pbOut[x] = static_cast<uint8_t>(ulBits >> cBits & ulMask);
    }
  }
}

// Feeds the rows in GIF order and reports progress after each. Ends at the
// first failed write or when the callback asks to stop.
QKRC WriteRows(GIFHANDLER *pGif, const uint8_t *pbImage, uint8_t *pbRow) noexcept {
  const uint32_t ulWidth = pGif->ulImageWidth;
  const uint32_t ulHeight = pGif->ulImageHeight;
  const uint32_t b = pGif->ulImageBpp;
  const size_t cbStride = (static_cast<size_t>(ulWidth) * b + 31) / 32 * 4;
  RUVPROGRESS &progress = pGif->hdr.progress;
  GIFENCODER &enc = pGif->encoder;
  const std::span<const ROWPASS> passes = pGif->fInterlaced ? std::span<const ROWPASS>(kInterlaced)
                                                            : std::span<const ROWPASS>(kSequential);
  for (const ROWPASS &pass : passes) {
    for (uint32_t r = pass.ulFirst; r < ulHeight; r += pass.ulStep) {
      const uint8_t *pbSource = pbImage + static_cast<size_t>(ulHeight - 1 - r) * cbStride;
      if (b != 8) {
        UnpackRow(pbSource, b, ulWidth, pbRow);
        pbSource = pbRow;
      }
      GifEncoderAddPixels(&enc, pbSource, ulWidth);
      if (enc.rcWrite != QK_OK) return enc.rcWrite;
      ++progress.ulDone;
      if (progress.pfnProgress != nullptr) progress.ulStop = progress.pfnProgress(&progress);
      if (progress.ulStop != 0) return RUVERR_CANCELED;
    }
  }
  return QK_OK;
}

}  // namespace

RUV_EXPORT QKRC GifWrite(RUVHANDLER *pHandler, const uint8_t *pbImage) noexcept {
  GIFHANDLER *pGif = GifCheckHandler(pHandler);
  if (pGif == nullptr) return RUVERR_BAD_HANDLER;
  RUVHANDLER &h = pGif->hdr;
  // A read handler's stream is no place to write, whatever else is set.
  if ((h.flOpen & RUVOPEN_READ) != 0 || (h.flOpen & RUVOPEN_WRITE) == 0) return RUVERR_BAD_MODE;
  if (pbImage == nullptr) return QKERR_ILLEGAL_PARAMETER;
  if (h.ulBpp == 0) return RUVERR_NOT_SPECIFIED;
  const uint32_t ulCodeSize = h.ulBpp > 1 ? h.ulBpp : 2;
  if (ulCodeSize > 8) {
    TrcError(nullptr, kSource, __LINE__, "code size is > 8 (%d)", static_cast<int>(ulCodeSize));
    return RUVERR_NO_PALETTE;
  }
  if (h.ulWidth > kMaxSide || h.ulHeight > kMaxSide) return RUVERR_BAD_ATTRIBUTE;

  pGif->ulImageWidth = h.ulWidth;
  pGif->ulImageHeight = h.ulHeight;
  pGif->ulImageBpp = h.ulBpp;

  uint8_t abHeader[kMaxHeader];
  const size_t cbHeader = BuildHeader(pGif, ulCodeSize, abHeader);
  GIFENCODER &enc = pGif->encoder;
  QKRC rc = XioWrite(enc.hXio, abHeader, static_cast<int32_t>(cbHeader), nullptr);
  if (rc != QK_OK) return rc;

  // Rows of fewer than 8 bits a pixel are spread to a byte a pixel first.
  QkHookPtr<uint8_t> pbRow;
  if (pGif->ulImageBpp != 8) {
    pbRow.reset(static_cast<uint8_t *>(QkMemQueryHooks()->pfnAlloc(pGif->ulImageWidth + 8)));
    if (!pbRow) return RUVERR_NO_MEMORY;
  }
  if (GifEncoderStart(&enc, static_cast<int32_t>(ulCodeSize) + 1,
                      static_cast<int32_t>(pGif->ulImageBpp),
                      size_t{pGif->ulImageWidth} * pGif->ulImageHeight) != QK_OK) {
    return RUVERR_NO_MEMORY;
  }

  h.progress.ulDone = 0;
  h.progress.ulTotal = pGif->ulImageHeight;
  h.progress.ulStop = 0;
  rc = WriteRows(pGif, pbImage, pbRow.get());
  // The encoder is finished after a cancel too; a failed write wins.
  const QKRC rcFinish = GifEncoderFinish(&enc);
  if (rcFinish != QK_OK) rc = rcFinish;
  if (rc != QK_OK) return rc;
  rc = XioWrite(enc.hXio, kTrailer, sizeof kTrailer, nullptr);
  if (rc != QK_OK) return rc;
  h.fImageComplete = 1;
  return QK_OK;
}
