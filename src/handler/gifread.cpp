// GifRead: the selected frame's own image, or the composited canvas, into the
// host's bottom-up buffer.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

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
// prepares the decoder for the frame's ullPixels pixels and the data behind it.
QKRC BeginImage(GIFHANDLER *pGif, uint32_t i, uint64_t ullPixels) noexcept {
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
  return GifDecoderInitialise(pDec, ullPixels);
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

// Pixels of 1- and 4-bit rows and of small 8-bit images, decoded a batch of
// rows at a time so that strings run on across row ends instead of waiting
// in the decoder's stack, and are copied from the pixels of the batch; each
// row is packed or copied into the host's buffer just before its progress
// step. Small enough to stay in the second-level cache between decode and
// packing, and below the size the C library maps for each allocation; large
// enough that forgetting the sources of strings at each batch costs little.
constexpr uint32_t kBatchBytes = 65536;
// An 8-bit image of at most this many pixels is decoded whole into a batch.
constexpr uint32_t kWholeBytes = 16384;

struct Batch {
  QkHookPtr<uint8_t> pbPixels;
  uint32_t cRows = 0;       // rows the block holds
  uint32_t cRowsLeft = 0;   // rows of the image not decoded yet
  const uint8_t *pbNext{};  // next row to pack
  const uint8_t *pbEnd{};   // end of the rows decoded
};

QKRC StartBatch(Batch *pBatch, const Geometry &geo) noexcept {
  pBatch->cRows = std::clamp(kBatchBytes / geo.ulWidth, 1u, geo.ulHeight);
  pBatch->cRowsLeft = geo.ulHeight;
  pBatch->pbPixels =
      QkMemNewZero<uint8_t>(pBatch->cRows * geo.ulWidth + static_cast<uint32_t>(kGifRowSlack));
  pBatch->pbNext = pBatch->pbEnd = pBatch->pbPixels.get();
  return pBatch->pbPixels ? QK_OK : RUVERR_NO_MEMORY;
}

// The pixels of the next row, decoding the next batch when the last is used up.
const uint8_t *NextRow(Batch *pBatch, GIFDECODER *pDec, GIFDATA *pData, uint32_t ulWidth) noexcept {
  if (pBatch->pbNext == pBatch->pbEnd) {
    const uint32_t cRows = std::min(pBatch->cRows, pBatch->cRowsLeft);
    uint8_t *pb = pBatch->pbPixels.get();
    // The batch before is written over.
    if (pBatch->pbEnd != pb) GifDecoderForgetOutput(pDec);
    pBatch->cRowsLeft -= cRows;
    GifPullPixels(pDec, pData, pb, size_t{cRows} * ulWidth);
    pBatch->pbNext = pb;
    pBatch->pbEnd = pb + size_t{cRows} * ulWidth;
  }
  const uint8_t *pb = pBatch->pbNext;
  pBatch->pbNext += ulWidth;
  return pb;
}

// A small 8-bit image in file row order that no host's progress step watches
// is decoded whole into the host's buffer, at its start, and its rows are
// turned bottom-up and moved to their strides there: no batch to allocate.
// The rows' moves go from the last one, whose place lies furthest behind
// where it was decoded, so no row is written over before it moved.
void ReadWholeInHost(GIFHANDLER *pGif, uint8_t *pbImage, const Geometry &geo) noexcept {
  GifDecoderKeepOutput(&pGif->decoder);
  GifPullPixels(&pGif->decoder, &pGif->framing.data, pbImage,
                size_t{geo.ulWidth} * geo.ulHeight);
  const auto Decoded = [&](uint32_t r) { return pbImage + size_t{geo.ulWidth} * r; };
  for (uint32_t r = 0; r < geo.ulHeight / 2; ++r) {
    std::swap_ranges(Decoded(r), Decoded(r) + geo.ulWidth, Decoded(geo.ulHeight - 1 - r));
  }
  if (geo.cbStride != geo.ulWidth) {
    for (uint32_t r = geo.ulHeight; r-- > 0;) {
      uint8_t *pbRow = pbImage + geo.cbStride * r;
      std::memmove(pbRow, Decoded(r), geo.ulWidth);
      std::memset(pbRow + geo.ulWidth, 0, geo.cbStride - geo.ulWidth);
    }
  }
  pGif->hdr.progress.ulDone = geo.ulHeight;
}

QKRC ReadRaw(GIFHANDLER *pGif, uint8_t *pbImage) noexcept {
  Geometry geo{pGif->ulImageWidth, pGif->ulImageHeight, pGif->ulImageBpp, pGif->fInterlaced != 0,
               0};
  geo.cbStride = RuvStride(geo.ulWidth, geo.ulBpp);
  RUVPROGRESS &progress = pGif->hdr.progress;
  StartProgress(progress, geo.ulHeight);
  if (!GifSeekToData(pGif, pGif->iFrame)) return RUVERR_READ;
  QKRC rc = BeginImage(pGif, pGif->iFrame, uint64_t{geo.ulWidth} * geo.ulHeight);
  if (rc != QK_OK) return rc;
  GIFDECODER *pDec = &pGif->decoder;
  GIFDATA *pData = &pGif->framing.data;
  // 8-bit rows are decoded in place, where they stay, unless the whole image
  // fits one batch: one decoder call then makes every row, where one a row
  // would cost more than the pixels of a small row. 1 and 4 bits go through
  // a batch of rows.
  const bool fInPlace = geo.ulBpp == 8 && uint64_t{geo.ulWidth} * geo.ulHeight > kWholeBytes;
  if (!fInPlace && geo.ulBpp == 8 && !geo.fInterlaced && progress.pfnProgress == nullptr) {
    ReadWholeInHost(pGif, pbImage, geo);
    pGif->fTruncated = pDec->fShort;
    return QK_OK;
  }
  Batch batch;
  if (fInPlace) {
    GifDecoderKeepOutput(pDec);
  } else if (geo.ulWidth > 0 && geo.ulHeight > 0) {
    rc = StartBatch(&batch, geo);
    if (rc != QK_OK) return rc;
    // Strings are copied from the batch where they are long enough to pay
    // for forgetting them at each batch: not at 1 bit, whose few colours
    // come dithered or in short runs as often as in long ones.
    if (geo.ulBpp != 1) GifDecoderKeepOutput(pDec);
  }

  const auto Row = [&](uint32_t r) { return pbImage + geo.cbStride * (geo.ulHeight - 1 - r); };
  uint32_t r = 0;
  uint32_t iPass = 0;
  while (r < geo.ulHeight) {
    uint8_t *pbRow = Row(r);
    r = GifNextRow(r, &iPass, geo.ulHeight, geo.fInterlaced);
    if (fInPlace) {
      if (r < geo.ulHeight) PrefetchRow(Row(r), geo.cbStride);
      GifPullPixels(pDec, pData, pbRow, geo.ulWidth);
      std::memset(pbRow + geo.ulWidth, 0, geo.cbStride - geo.ulWidth);
    } else if (geo.ulBpp == 8 && geo.ulWidth > 0) {
      std::memcpy(pbRow, NextRow(&batch, pDec, pData, geo.ulWidth), geo.ulWidth);
      std::memset(pbRow + geo.ulWidth, 0, geo.cbStride - geo.ulWidth);
    } else if (geo.ulWidth > 0) {
      GifPackRow(NextRow(&batch, pDec, pData, geo.ulWidth), geo.ulWidth, geo.ulBpp, pbRow,
                 geo.cbStride);
    }
    if (!RowDone(progress)) return RUVERR_CANCELED;
  }
  pGif->fTruncated = pDec->fShort;
  return QK_OK;
}

// Rows of the canvas on their way to the host's buffer: while the selected
// frame is drawn in row order, each row goes out right after it was drawn,
// while it is still in the cache; a frame kept as indices is drawn straight
// into the buffer. A buffer that still shows the frame before takes only
// what changed since: the selected frame's rectangle and what the disposal
// before it cleared or restored.
struct Output {
  uint8_t *pbImage;
  bool fChanges;     // the buffer shows the frame before: only changes go out
  GIFRECT put;       // what goes out row by row: the screen or the frame's rectangle
  uint32_t yNext;    // the first row of put not yet out
  GIFRECT disposed;  // with fChanges: the rectangle the disposal before changed
};

void PutRows(const GIFHANDLER *pGif, Output *pOut, uint32_t yEnd) noexcept {
  const GIFFRAMING &fr = pGif->framing;
  if (yEnd <= pOut->yNext) return;
  const GIFRECT rows{pOut->put.ulLeft, pOut->yNext, pOut->put.ulWidth, yEnd - pOut->yNext};
  GifCanvasOut(pGif->canvas, fr.ulScreenWidth, fr.ulScreenHeight, rows, pOut->pbImage);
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
  GIFPLANES planes;
  const GIFPLANES *pPlanes = nullptr;
  if (GifCanvasPlanesOn()) {
    GifCanvasPlanes(palette, &planes);
    pPlanes = &planes;
  }
  const bool fCovers = GifCanvasCovers(img, palette, ulWidth, ulHeight);
  // A buffer that shows the frame before gets this one's rectangle drawn
  // into it along with the canvas's.
  const bool fAlongside = pOut != nullptr && pOut->fChanges && !fCovers;
  if (fAlongside) {
    pOut->put = rect;
    pOut->yNext = rect.ulTop;
  }
  if (GifDisposalRestores(info.ulDisposal)) {
    GifCanvasColours(&canvas, ulWidth, ulHeight);
    QKRC rc = GifCanvasSave(&canvas, ulWidth, ulHeight, rect);
    if (rc != QK_OK) return rc;
  }
  if (!GifSeekToData(pGif, i)) return RUVERR_READ;
  const uint64_t cFramePixels = uint64_t{img.ulWidth} * img.ulHeight;
  QKRC rc = BeginImage(pGif, i, cFramePixels);
  if (rc == RUVERR_READ || rc == RUVERR_BAD_CODE_SIZE) {
    // Data that are missing or refused draw nothing; the frames after it
    // still show, as in a browser.
    if (i == pGif->iFrame) pGif->fTruncated = 1;
    return QK_OK;
  }
  // A frame that is not kept as indices and holds no more pixels than the
  // screen is decoded whole into the row buffer, each row at its own place,
  // where it stays for the decoder's string copies.
  const bool fWhole = !fCovers && cFramePixels > 0 && cFramePixels <= uint64_t{ulWidth} * ulHeight;
  if (rc == QK_OK) {
    rc = GifCanvasRow(&canvas, fWhole ? static_cast<uint32_t>(cFramePixels) : img.ulWidth);
  }
  if (rc != QK_OK) return rc;
  GIFDECODER *pDec = &pGif->decoder;
  // A buffer that shows the frame before, kept as indices through the same
  // palette, takes only the pixels whose index changed: the new indices go to
  // the other plane, beside the old. Drawn through planes, the whole frame
  // costs less than the comparing and the second plane's traffic.
  const bool fCompare = pPlanes == nullptr && fCovers && pOut != nullptr && pOut->fChanges &&
                        canvas.fIndexed && GifSamePalette(canvas.indexed, palette);
  const uint32_t iBefore = canvas.iPlane;
  if (fCovers) {
    canvas.fIndexed = true;
    canvas.iPlane = fCompare ? iBefore ^ 1u : 0u;
    canvas.indexed = palette;
    // Every row lands in its row of indices and stays there.
    if (img.ulHeight == ulHeight) GifDecoderKeepOutput(pDec);
  } else {
    if (fWhole) GifDecoderKeepOutput(pDec);
    GifCanvasColours(&canvas, ulWidth, ulHeight);
    if (img.fInterlaced && !fAlongside) pOut = nullptr;
  }
  GIFDATA *pData = &pGif->framing.data;
  RUVPROGRESS &progress = pGif->hdr.progress;
  uint32_t r = 0;
  uint32_t iPass = 0;
  // Rows in order into the whole frame are decoded in one go: no string
  // waits at a row's end. Whatever the data lack is 0, as below.
  const bool fAhead = fWhole && img.fInterlaced == 0;
  if (fAhead) GifPullPixels(pDec, pData, canvas.pbRow, static_cast<size_t>(cFramePixels));
  // So are the rows in order of a frame kept as indices that fills the
  // screen, a batch of them at a time, drawn while the batch is in the cache.
  const bool fBatches =
      fCovers && cFramePixels > 0 && img.ulHeight == ulHeight && img.fInterlaced == 0;
  const uint32_t cBatchRows = fBatches ? std::clamp(kBatchBytes / ulWidth, 1u, ulHeight) : 1u;
  bool fZero = false;
  uint8_t *pbZero = nullptr;
  while (r < img.ulHeight) {
    uint8_t *const pbRow = fWhole ? canvas.pbRow + size_t{r} * img.ulWidth : canvas.pbRow;
    if (!fZero && !fAhead && !fBatches && pDec->fDone) {
      // Once the data have ended every further pixel is 0: no decoding, and
      // only the rows on the screen are drawn.
      fZero = true;
      pbZero = pbRow;
      std::memset(pbZero, 0, img.ulWidth);
      pDec->fShort |= img.ulWidth > 0;
    }
    const uint32_t y = img.ulTop + r;
    const bool fShown = y < ulHeight && rect.ulWidth > 0;
    // A frame kept as indices is decoded straight into its row of them.
    uint8_t *const pbIndices = fCovers && fShown
                                   ? GifCanvasIndexRow(canvas, canvas.iPlane, ulWidth, ulHeight, y)
                                   : nullptr;
    uint8_t *const pbPixels = fZero ? pbZero : pbIndices != nullptr ? pbIndices : pbRow;
    if (fBatches && r % cBatchRows == 0) {
      GifPullPixels(pDec, pData, pbIndices, size_t{std::min(cBatchRows, ulHeight - r)} * ulWidth);
    } else if (!fZero && !fAhead && !fBatches) {
      GifPullPixels(pDec, pData, pbPixels, img.ulWidth);
    }
    if (fShown && !fCovers) {
      uint8_t *const pbHost = fAlongside ? GifCanvasHostRow(pOut->pbImage, ulWidth, ulHeight, y) +
                                               size_t{rect.ulLeft} * 4
                                         : nullptr;
      GifCanvasDrawRow(reinterpret_cast<uint8_t *>(GifCanvasPixelRow(canvas, ulWidth, ulHeight, y) +
                                                   rect.ulLeft),
                       pbHost, pbPixels, rect.ulWidth, palette, pPlanes);
      if (pOut != nullptr && !fAlongside) PutRows(pGif, pOut, y + 1);
    } else if (pbIndices != nullptr) {
      if (pbPixels != pbIndices) std::memcpy(pbIndices, pbPixels, ulWidth);
      uint8_t *const pbHost =
          pOut != nullptr ? GifCanvasHostRow(pOut->pbImage, ulWidth, ulHeight, y) : nullptr;
      if (fCompare) {
        GifCanvasDrawChanges(pbHost, pbIndices,
                             GifCanvasIndexRow(canvas, iBefore, ulWidth, ulHeight, y), ulWidth,
                             palette);
      } else if (pbHost != nullptr) {
        GifCanvasDrawRow(pbHost, nullptr, pbIndices, ulWidth, palette, pPlanes);
      }
    }
    r = GifNextRow(r, &iPass, img.ulHeight, img.fInterlaced != 0);
    if (!RowDone(progress)) return RUVERR_CANCELED;
  }
  if (fAlongside) pOut->yNext = rect.ulTop + rect.ulHeight;
  // Every row of a frame kept as indices has gone out: the whole screen.
  if (fCovers && pOut != nullptr) {
    pOut->yNext = ulHeight;
    pOut->disposed = GIFRECT{};
  }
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
      const GIFRECT rect = GifClipRect(prev.usLeft, prev.usTop, prev.usWidth, prev.usHeight,
                                       fr.ulScreenWidth, fr.ulScreenHeight);
      const uint32_t ulDisposal = (prev.bControl >> 2) & 7u;
      GifCanvasDispose(&canvas, fr.ulScreenWidth, fr.ulScreenHeight, rect, ulDisposal);
      if (j == k && pOut->fChanges && GifDisposalChanges(ulDisposal)) pOut->disposed = rect;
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

// Whether the host's buffer, the one the last canvas read completed
// (fSameBuffer), shows the frame before the selected one, as the canvas does
// before the selected frame is drawn.
bool ShowsFrameBefore(const GIFHANDLER *pGif, bool fSameBuffer) noexcept {
  const int32_t iDrawn = pGif->canvas.iDrawn;
  return pGif->fCanvasKept != 0 && fSameBuffer && iDrawn >= 0 &&
         static_cast<uint32_t>(iDrawn) == pGif->iKept && pGif->iFrame == pGif->iKept + 1;
}

QKRC ReadCanvas(GIFHANDLER *pGif, uint8_t *pbImage, bool fSameBuffer) noexcept {
  const GIFFRAMING &fr = pGif->framing;
  const uint32_t ulWidth = fr.ulScreenWidth;
  const uint32_t ulHeight = fr.ulScreenHeight;
  const uint64_t cPixels = uint64_t{ulWidth} * ulHeight;
  if (cPixels > pGif->ulMaxPixels || cPixels > UINT32_MAX / 4) return RUVERR_NO_MEMORY;
  Output out{pbImage, ShowsFrameBefore(pGif, fSameBuffer), GIFRECT{0, 0, ulWidth, ulHeight}, 0,
             GIFRECT{}};
  QKRC rc = Composite(pGif, &out);
  if (rc != QK_OK) return rc;
  const uint32_t yEnd = out.put.ulTop + out.put.ulHeight;
  if (out.yNext < yEnd || out.disposed.ulHeight > 0) {
    GifCanvasColours(&pGif->canvas, ulWidth, ulHeight);
  }
  // The selected frame drew nothing or part of what goes out.
  PutRows(pGif, &out, yEnd);
  GifCanvasOut(pGif->canvas, ulWidth, ulHeight, out.disposed, pbImage);
  pGif->pbKept = pbImage;
  pGif->iKept = pGif->iFrame;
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
  // Until a canvas read completes, no buffer is known to show a frame.
  const bool fSameBuffer = std::exchange(pGif->pbKept, nullptr) == pbImage;
  QKRC rc = pGif->fCanvas ? ReadCanvas(pGif, pbImage, fSameBuffer) : ReadRaw(pGif, pbImage);
  pGif->fBusy = 0;
  return rc;
}
