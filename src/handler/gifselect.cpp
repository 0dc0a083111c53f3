// Frame selection, the read geometry and the read handler's frame attributes.
#include "handler/gifselect.h"

#include <cstring>

#include <ruvgif.h>

namespace {

// Selecting a frame, describing it and answering the read attributes all work on one GIFHANDLER.
// Select walks the stream to a frame, loads it and copies its geometry and colours into the
// handler; GifSetHeaderGeometry then derives the public header from that copy or, in canvas mode,
// from the logical screen. GifFrameInfo answers for the selected frame from the copy and loads
// another frame through the walk. Attribute calls that would move the walk or switch the canvas
// modes are refused while fBusy is set.
constexpr uint32_t kCanvasBpp = 32;

// Bits 2 to 4 of the control byte: 0x09 gives 2, its transparency bit 0 shifted out. Values 4 to 7
// pass through unchanged.
uint32_t Disposal(uint8_t bControl) noexcept { return (bControl >> 2) & 7u; }

// The image types a read of that depth can be described as without changing
// what it writes.
bool TypeFits(uint32_t ulBpp, uint32_t ulType) noexcept {
  switch (ulBpp) {
    case 1:
      return ulType == RUVTYPE_BW || ulType == RUVTYPE_GREY || ulType == RUVTYPE_PALETTE;
    case 4:
    case 8:
      return ulType == RUVTYPE_GREY || ulType == RUVTYPE_PALETTE;
    default:
      return ulType == RUVTYPE_RGB;
  }
}

// Makes frame i the selected one; nothing changes when it cannot be had.
QKRC Select(GIFHANDLER *pGif, uint32_t i) noexcept {
  // On a stream that cannot seek, only the frame after the selected one can
  // be reached: reading on past it would lose what lies between.
  GIFFRAMING &walk = pGif->framing;
  // The walk must still stand at the selected frame: with frame 2 selected and iStand 2, only
  // frame 3 qualifies.
  const bool fNext = walk.eStand != kGifStandLost && walk.eStand != kGifStandEnd &&
                     walk.iStand == pGif->iFrame && i == pGif->iFrame + 1;
  // Under GifNoSeek even selecting the current frame again is refused, since it is not the next
  // one. Otherwise only a frame not yet in the table, with the walk incomplete, needs a stream
  // that seeks.
  if (!fNext &&
      (GifNoSeek(pGif) || (i >= walk.cFrames && !walk.fComplete && !GifStreamSeeks(pGif->hXio)))) {
    return RUVERR_READ;
  }
  // Both steps that can fail come before the first write to the selection, so an error leaves the
  // old frame selected.
  QKRC rc = GifFindFrame(pGif, i);
  if (rc != QK_OK) return rc;
  rc = GifLoadFrame(pGif, i);
  if (rc != QK_OK) return rc;
  const GIFFRAMING &fr = pGif->framing;
  const GIFIMAGE &img = fr.walkImage;
  pGif->iFrame = i;
  pGif->ulImageWidth = img.ulWidth;
  pGif->ulImageHeight = img.ulHeight;
  pGif->ulImageBpp = img.ulBpp;
  pGif->fInterlaced = img.fInterlaced;
  pGif->ulDataPos = img.ulDataPos;
  pGif->lTransparent = GifFrame(fr, i).sTransparent;
  // Copied because loading another frame replaces what the walk holds, while the selected frame's
  // colours must stay available.
  std::memcpy(pGif->aColorTable, GifWalkTable(fr), sizeof pGif->aColorTable);
  // Comes last, as it reads the image fields set above.
  GifSetHeaderGeometry(pGif);
  return QK_OK;
}

}  // namespace

void GifSetHeaderGeometry(GIFHANDLER *pGif) noexcept {
  RUVHANDLER &hdr = pGif->hdr;
  if (pGif->fCanvas) {
    hdr.ulWidth = pGif->framing.ulScreenWidth;
    hdr.ulHeight = pGif->framing.ulScreenHeight;
    hdr.ulBpp = kCanvasBpp;
  } else {
    hdr.ulWidth = pGif->ulImageWidth;
    hdr.ulHeight = pGif->ulImageHeight;
    hdr.ulBpp = pGif->ulImageBpp;
  }
  // A type that still fits is kept. An 8-bit grey image switched to canvas becomes RGB at 32 bits;
  // switched back, RGB no longer fits and it becomes palette, not grey.
  if (!TypeFits(hdr.ulBpp, hdr.ulImageType)) {
    hdr.ulImageType = hdr.ulBpp == 1 ? RUVTYPE_BW : hdr.ulBpp <= 8 ? RUVTYPE_PALETTE : RUVTYPE_RGB;
  }
  hdr.ulTargetWidth = hdr.ulTargetHeight = 0;
}

QKRC GifFrameInfo(GIFHANDLER *pGif, uint32_t i, GIFFRAMEINFO *pInfo) noexcept {
  GIFFRAMING &fr = pGif->framing;
  const GIFFRAME &f = GifFrame(fr, i);
  pInfo->ulDisposal = Disposal(f.bControl);
  // No load here, so the walk stays where it is.
  if (i == pGif->iFrame) {
    GIFIMAGE &img = pInfo->image;
    img.ulLeft = f.usLeft;
    img.ulTop = f.usTop;
    img.ulWidth = pGif->ulImageWidth;
    img.ulHeight = pGif->ulImageHeight;
    img.ulBpp = pGif->ulImageBpp;
    img.fInterlaced = pGif->fInterlaced;
    img.ulDataPos = pGif->ulDataPos;
    img.bPacked = f.bPacked;
    // With a local table the low three bits give its size: 0x81 yields 2 << 1 = 4 entries, 0x87
    // yields 256.
    img.cEntries = (f.bPacked & 0x80) != 0 ? 2u << (f.bPacked & 7) : fr.cGlobalEntries;
    pInfo->aTable = pGif->aColorTable;
    pInfo->lTransparent = pGif->lTransparent;
    return QK_OK;
  }
  QKRC rc = GifLoadFrame(pGif, i);
  if (rc != QK_OK) return rc;
  pInfo->image = fr.walkImage;
  // Points at the walk's table, not a copy: use it before another frame is loaded.
  pInfo->aTable = GifWalkTable(fr);
  pInfo->lTransparent = f.sTransparent;
  return QK_OK;
}

QKRC GifQueryReadAttr(GIFHANDLER *pGif, uint32_t ulAttr, uint32_t *pulValue) noexcept {
  GIFFRAMING &fr = pGif->framing;
  const GIFFRAME &f = GifFrame(fr, pGif->iFrame);
  switch (ulAttr) {
    case RUVATTR_GIF_FRAME_COUNT: {
      if (pGif->fBusy) return RUVERR_BAD_MODE;
      // No frame has this index, so the walk runs to the end and RUVERR_NO_IMAGE is the expected
      // result; any other is passed on.
      QKRC rc = GifFindFrame(pGif, UINT32_MAX);
      if (rc != RUVERR_NO_IMAGE) return rc;
      *pulValue = fr.cFrames;
      return QK_OK;
    }
    case RUVATTR_GIF_FRAME:
      *pulValue = pGif->iFrame;
      return QK_OK;
    case RUVATTR_GIF_FRAME_LEFT:
      *pulValue = f.usLeft;
      return QK_OK;
    case RUVATTR_GIF_FRAME_TOP:
      *pulValue = f.usTop;
      return QK_OK;
    case RUVATTR_GIF_DELAY:
      *pulValue = f.usDelay;
      return QK_OK;
    case RUVATTR_GIF_DISPOSAL:
      *pulValue = Disposal(f.bControl);
      return QK_OK;
    case RUVATTR_GIF_LOOP_COUNT:
      // The first looping extension counts; without one so far, the rest of
      // the blocks may hold it.
      if (fr.lLoopCount < 0 && !fr.fComplete) {
        // Only the scan is refused during a read; a count already found, or a completed walk, is
        // answered even then. A count still negative goes out as unsigned, -1 as 0xFFFFFFFF.
        if (pGif->fBusy) return RUVERR_BAD_MODE;
        QKRC rc = GifFindFrame(pGif, UINT32_MAX);
        if (rc != RUVERR_NO_IMAGE) return rc;
      }
      *pulValue = static_cast<uint32_t>(fr.lLoopCount);
      return QK_OK;
    case RUVATTR_GIF_SCREEN_WIDTH:
      *pulValue = fr.ulScreenWidth;
      return QK_OK;
    case RUVATTR_GIF_SCREEN_HEIGHT:
      *pulValue = fr.ulScreenHeight;
      return QK_OK;
    case RUVATTR_GIF_BACKGROUND:
      *pulValue = fr.bBackground;
      return QK_OK;
    case RUVATTR_GIF_CANVAS:
      *pulValue = pGif->fCanvas;
      return QK_OK;
    case RUVATTR_GIF_TRUNCATED:
      *pulValue = pGif->fTruncated;
      return QK_OK;
    case RUVATTR_GIF_MAX_PIXELS:
      *pulValue = pGif->ulMaxPixels;
      return QK_OK;
    case RUVATTR_GIF_CANVAS_KEPT:
      *pulValue = pGif->fCanvasKept;
      return QK_OK;
    default:
      return RUVERR_BAD_ATTRIBUTE;
  }
}

QKRC GifSetReadAttr(GIFHANDLER *pGif, uint32_t ulAttr, const void *pValue,
                    bool *pfHandled) noexcept {
  *pfHandled = true;
  const RUVHANDLER &hdr = pGif->hdr;
  uint32_t ulValue = 0;
  const bool fValue = ulAttr == RUVATTR_WIDTH || ulAttr == RUVATTR_HEIGHT ||
                      ulAttr == RUVATTR_BPP || ulAttr == RUVATTR_IMAGE_TYPE ||
                      ulAttr == RUVATTR_GIF_FRAME || ulAttr == RUVATTR_GIF_CANVAS ||
                      ulAttr == RUVATTR_GIF_MAX_PIXELS || ulAttr == RUVATTR_GIF_CANVAS_KEPT;
  // pValue is read only for the ids listed above, so other ids' values stay untouched. A new
  // settable id must join the list, or its case sees 0.
  if (fValue) std::memcpy(&ulValue, pValue, 4);
  switch (ulAttr) {
    // The geometry follows from the file and the mode: a set may only say
    // what is already so (and name another type of the same depth).
    case RUVATTR_WIDTH:
      return ulValue == hdr.ulWidth ? QK_OK : RUVERR_BAD_ATTRIBUTE;
    case RUVATTR_HEIGHT:
      return ulValue == hdr.ulHeight ? QK_OK : RUVERR_BAD_ATTRIBUTE;
    case RUVATTR_BPP:
      return ulValue == hdr.ulBpp ? QK_OK : RUVERR_BAD_ATTRIBUTE;
    case RUVATTR_IMAGE_TYPE:
      if (!TypeFits(hdr.ulBpp, ulValue)) return RUVERR_BAD_ATTRIBUTE;
      pGif->hdr.ulImageType = ulValue;
      return QK_OK;
    case RUVATTR_GIF_FRAME:
      if (pGif->fBusy) return RUVERR_BAD_MODE;
      return Select(pGif, ulValue);
    case RUVATTR_GIF_CANVAS:
      if (ulValue > 1) return RUVERR_BAD_ATTRIBUTE;
      if (pGif->fBusy) return RUVERR_BAD_MODE;
      pGif->fCanvas = ulValue;
      // The header must follow the mode at once, since width, height and depth sets are checked
      // against it.
      GifSetHeaderGeometry(pGif);
      return QK_OK;
    case RUVATTR_GIF_MAX_PIXELS:
      pGif->ulMaxPixels = ulValue;
      return QK_OK;
    case RUVATTR_GIF_CANVAS_KEPT:
      if (ulValue > 1) return RUVERR_BAD_ATTRIBUTE;
      if (pGif->fBusy) return RUVERR_BAD_MODE;
      pGif->fCanvasKept = ulValue;
      return QK_OK;
    default:
      break;
  }
  // The other frame ids are answers only.
  if (ulAttr >= RUVATTR_GIF_FRAME_COUNT && ulAttr <= RUVATTR_GIF_MINIMIZE) {
    // *pfHandled stays true here, which sets this refusal apart from the same code below, where
    // false tells the caller to go on.
    return RUVERR_BAD_ATTRIBUTE;
  }
  *pfHandled = false;
  return RUVERR_BAD_ATTRIBUTE;
}
