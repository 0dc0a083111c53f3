// GifRead: the selected frame's own image, or the composited canvas, into the
// host's bottom-up buffer.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include <ruvgif.h>
#include "handler/gifhandler.h"
#include "handler/gifrows.h"
#include "handler/gifselect.h"
#include "handler/lzwdecode.h"
#include "handler/ruvexport.h"
#include "handler/ruvqattr.h"
#include "platform/qkmem.h"
#include "xio/xiobase.h"

namespace {

constexpr uint32_t kMinCodeSize = 2;
constexpr uint32_t kMaxCodeSize = 11;

// What the read works from, taken once when it starts.
struct Geometry {
  uint32_t ulWidth;
  uint32_t ulHeight;
  uint32_t ulBpp;
  bool fInterlaced;
  size_t cbStride;
};

// Reads the minimum code size byte of frame i (the stream placed there) and
// prepares the decoder and the data behind it.
QKRC BeginImage(GIFHANDLER *pGif, uint32_t i) noexcept {
  GIFDECODER *pDec = &pGif->decoder;
  GIFFRAMING &fr = pGif->framing;
  uint8_t bCodeSize = 0;
  QKRC rc = XioReadByte(pGif->hXio, &bCodeSize);
  fr.iStand = i;
  if (rc != QK_OK) {
    // The data end here: nothing of this frame is left to pass over.
    fr.eStand = kGifStandBehind;
    return RUVERR_READ;
  }
  // Whatever the code size, the sub-blocks follow and a stream that cannot
  // seek reads on over them.
  GifDataStart(&fr.data, pGif->hXio);
  fr.eStand = kGifStandInData;
  if (bCodeSize < kMinCodeSize || bCodeSize > kMaxCodeSize) return RUVERR_BAD_CODE_SIZE;
  pDec->cMinCodeBits = bCodeSize;
  return GifDecoderInitialise(pDec);
}

// Asks the cache for the cb bytes at pb, a row of the host's buffer decoded
// next: its stores would otherwise wait on memory, a row's first ones before
// the hardware follows the rows.
void PrefetchRow(const uint8_t *pb, size_t cb) noexcept {
  constexpr size_t kCacheLine = 64;
  for (size_t i = 0; i < cb; i += kCacheLine) __builtin_prefetch(pb + i, 1);
}

// One row done: the progress block, and the host's word on going on.
bool RowDone(RUVPROGRESS &progress) noexcept {
  ++progress.ulDone;
  if (progress.pfnProgress != nullptr) progress.ulStop = progress.pfnProgress(&progress);
  return progress.ulStop == 0;
}

void StartProgress(RUVPROGRESS &progress, uint32_t ulTotal) noexcept {
  progress.ulDone = 0;
  progress.ulTotal = ulTotal;
  progress.ulStop = 0;
}

QKRC ReadRaw(GIFHANDLER *pGif, uint8_t *pbImage) noexcept {
  Geometry geo{pGif->ulImageWidth, pGif->ulImageHeight, pGif->ulImageBpp, pGif->fInterlaced != 0,
               0};
  geo.cbStride = RuvStride(geo.ulWidth, geo.ulBpp);
  RUVPROGRESS &progress = pGif->hdr.progress;
  StartProgress(progress, geo.ulHeight);
  if (!GifSeekToData(pGif, pGif->iFrame)) return RUVERR_READ;
  QKRC rc = BeginImage(pGif, pGif->iFrame);
  if (rc != QK_OK) return rc;
  GIFDECODER *pDec = &pGif->decoder;
  GIFDATA *pData = &pGif->framing.data;
  // 8-bit rows are decoded in place, where they stay; 1 and 4 bits go
  // through a row of pixels.
  QkHookPtr<uint8_t> pbPixels;
  if (geo.ulBpp == 8) {
    GifDecoderKeepOutput(pDec);
  } else if (geo.ulWidth > 0) {
    pbPixels = QkMemNewZero<uint8_t>(geo.ulWidth + static_cast<uint32_t>(kGifRowSlack));
    if (!pbPixels) return RUVERR_NO_MEMORY;
  }

  const auto Row = [&](uint32_t r) { return pbImage + geo.cbStride * (geo.ulHeight - 1 - r); };
  uint32_t r = 0;
  uint32_t iPass = 0;
  while (r < geo.ulHeight) {
    uint8_t *pbRow = Row(r);
    r = GifNextRow(r, &iPass, geo.ulHeight, geo.fInterlaced);
    if (geo.ulBpp == 8) {
      if (r < geo.ulHeight) PrefetchRow(Row(r), geo.cbStride);
      GifPullPixels(pDec, pData, pbRow, geo.ulWidth);
      std::memset(pbRow + geo.ulWidth, 0, geo.cbStride - geo.ulWidth);
    } else if (geo.ulWidth > 0) {
      GifPullPixels(pDec, pData, pbPixels.get(), geo.ulWidth);
      GifPackRow(pbPixels.get(), geo.ulWidth, geo.ulBpp, pbRow, geo.cbStride);
    }
    if (!RowDone(progress)) return RUVERR_CANCELED;
  }
  pGif->fTruncated = pDec->fShort;
  return QK_OK;
}

// Rows of the canvas on their way to the host's buffer: while the selected
// frame is drawn in row order, each row goes out right after it was drawn,
// while it is still in the cache; a frame kept as indices is drawn straight
// into the buffer.
struct Output {
  uint8_t *pbImage;
  uint32_t yNext;  // the first row not yet out
};

void PutRows(const GIFHANDLER *pGif, Output *pOut, uint32_t yEnd) noexcept {
  const GIFFRAMING &fr = pGif->framing;
  if (yEnd <= pOut->yNext) return;
  GifCanvasOut(pGif->canvas, fr.ulScreenWidth, fr.ulScreenHeight, pOut->yNext, yEnd, pOut->pbImage);
  pOut->yNext = yEnd;
}

// Decodes frame i onto the canvas; pOut (or null) takes its rows as they are done.
QKRC DrawFrame(GIFHANDLER *pGif, uint32_t i, const GIFFRAMEINFO &info, Output *pOut) noexcept {
  const GIFFRAMING &fr = pGif->framing;
  const uint32_t ulWidth = fr.ulScreenWidth;
  const uint32_t ulHeight = fr.ulScreenHeight;
  GIFCANVAS &canvas = pGif->canvas;
  const GIFIMAGE &img = info.image;
  const GIFRECT rect =
      GifClipRect(img.ulLeft, img.ulTop, img.ulWidth, img.ulHeight, ulWidth, ulHeight);
  GIFPALETTE palette;
  GifCanvasPalette(info.aTable, img.cEntries, info.lTransparent, &palette);
  const bool fCovers = GifCanvasCovers(img, palette, ulWidth, ulHeight);
  if (GifDisposalRestores(info.ulDisposal)) {
    GifCanvasColours(&canvas, ulWidth * ulHeight);
    QKRC rc = GifCanvasSave(&canvas, ulWidth, rect);
    if (rc != QK_OK) return rc;
  }
  if (!GifSeekToData(pGif, i)) return RUVERR_READ;
  QKRC rc = BeginImage(pGif, i);
  if (rc == RUVERR_READ || rc == RUVERR_BAD_CODE_SIZE) {
    // Data that are missing or refused draw nothing; the frames after it
    // still show, as in a browser.
    if (i == pGif->iFrame) pGif->fTruncated = 1;
    return QK_OK;
  }
  if (rc == QK_OK) rc = GifCanvasRow(&canvas, img.ulWidth);
  if (rc != QK_OK) return rc;
  if (fCovers) {
    canvas.fIndexed = true;
    canvas.indexed = palette;
  } else {
    GifCanvasColours(&canvas, ulWidth * ulHeight);
    if (img.fInterlaced) pOut = nullptr;
  }
  GIFDECODER *pDec = &pGif->decoder;
  GIFDATA *pData = &pGif->framing.data;
  RUVPROGRESS &progress = pGif->hdr.progress;
  uint32_t r = 0;
  uint32_t iPass = 0;
  bool fZero = false;
  while (r < img.ulHeight) {
    if (!fZero && pDec->fDone) {
      // Once the data have ended every further pixel is 0: no decoding, and
      // only the rows on the screen are drawn.
      fZero = true;
      std::memset(canvas.pbRow, 0, img.ulWidth);
      pDec->fShort |= img.ulWidth > 0;
    }
    if (!fZero) GifPullPixels(pDec, pData, canvas.pbRow, img.ulWidth);
    const uint32_t y = img.ulTop + r;
    if (y < ulHeight && rect.ulWidth > 0) {
      if (!fCovers) {
        GifCanvasDrawRow(
            reinterpret_cast<uint8_t *>(canvas.pPixels + size_t{y} * ulWidth + rect.ulLeft),
            canvas.pbRow, rect.ulWidth, palette);
        if (pOut != nullptr) PutRows(pGif, pOut, y + 1);
      } else {
        std::memcpy(GifCanvasIndexRow(canvas, ulWidth, y), canvas.pbRow, ulWidth);
        if (pOut != nullptr) {
          GifCanvasDrawRow(GifCanvasHostRow(pOut->pbImage, ulWidth, ulHeight, y), canvas.pbRow,
                           ulWidth, palette);
        }
      }
    }
    r = GifNextRow(r, &iPass, img.ulHeight, img.fInterlaced != 0);
    if (!RowDone(progress)) return RUVERR_CANCELED;
  }
  // Every row of a frame kept as indices has gone out.
  if (fCovers && pOut != nullptr) pOut->yNext = ulHeight;
  if (i == pGif->iFrame) pGif->fTruncated = pDec->fShort;
  return QK_OK;
}

// Draws the frames from the one after the canvas's last up to the selected
// one; a selection before it starts again from frame 0.
QKRC Composite(GIFHANDLER *pGif, Output *pOut) noexcept {
  GIFCANVAS &canvas = pGif->canvas;
  const GIFFRAMING &fr = pGif->framing;
  const uint32_t k = pGif->iFrame;
  uint32_t iFirst = 0;
  if (canvas.iDrawn >= 0 && static_cast<uint32_t>(canvas.iDrawn) <= k) {
    iFirst = static_cast<uint32_t>(canvas.iDrawn) + 1;
  } else {
    QKRC rc = GifCanvasPrepare(&canvas, fr.ulScreenWidth * fr.ulScreenHeight);
    if (rc != QK_OK) return rc;
  }
  uint64_t ullTotal = 0;
  for (uint32_t j = iFirst; j <= k; ++j) ullTotal += GifFrame(fr, j).usHeight;
  StartProgress(pGif->hdr.progress,
                static_cast<uint32_t>(std::min<uint64_t>(ullTotal, UINT32_MAX)));
  for (uint32_t j = iFirst; j <= k; ++j) {
    if (j > 0 && canvas.iDrawn == static_cast<int32_t>(j - 1)) {
      const GIFFRAME &prev = GifFrame(fr, j - 1);
      GifCanvasDispose(&canvas, fr.ulScreenWidth, fr.ulScreenHeight,
                       GifClipRect(prev.usLeft, prev.usTop, prev.usWidth, prev.usHeight,
                                   fr.ulScreenWidth, fr.ulScreenHeight),
                       (prev.bControl >> 2) & 7u);
    }
    canvas.iDrawn = -1;  // until frame j is whole
    GIFFRAMEINFO info{};
    QKRC rc = GifFrameInfo(pGif, j, &info);
    if (rc == QK_OK) rc = DrawFrame(pGif, j, info, j == k ? pOut : nullptr);
    if (rc != QK_OK) return rc;
    canvas.iDrawn = static_cast<int32_t>(j);
  }
  return QK_OK;
}

QKRC ReadCanvas(GIFHANDLER *pGif, uint8_t *pbImage) noexcept {
  const GIFFRAMING &fr = pGif->framing;
  const uint64_t cPixels = uint64_t{fr.ulScreenWidth} * fr.ulScreenHeight;
  if (cPixels > pGif->ulMaxPixels || cPixels > UINT32_MAX / 4) return RUVERR_NO_MEMORY;
  Output out{pbImage, 0};
  QKRC rc = Composite(pGif, &out);
  if (rc != QK_OK) return rc;
  if (out.yNext < fr.ulScreenHeight) {
    // The selected frame drew nothing or part of the screen.
    GifCanvasColours(&pGif->canvas, fr.ulScreenWidth * fr.ulScreenHeight);
    PutRows(pGif, &out, fr.ulScreenHeight);
  }
  return QK_OK;
}

}  // namespace

RUV_EXPORT QKRC GifRead(RUVHANDLER *pHandler, uint8_t *pbImage) noexcept {
  GIFHANDLER *pGif = GifCheckHandler(pHandler);
  if (pGif == nullptr) return RUVERR_BAD_HANDLER;
  if ((pGif->hdr.flOpen & RUVOPEN_READ) == 0) return RUVERR_BAD_MODE;
  if (pbImage == nullptr) return QKERR_ILLEGAL_PARAMETER;
  if (pGif->fBusy) return RUVERR_BAD_MODE;
  pGif->fBusy = 1;
  pGif->fTruncated = 0;
  QKRC rc = pGif->fCanvas ? ReadCanvas(pGif, pbImage) : ReadRaw(pGif, pbImage);
  pGif->fBusy = 0;
  return rc;
}
