// The write-side frame and animation attributes, and the end of an animation.
#include "handler/gifanim.h"

#include <cstring>

#include "handler/gifhandler.h"
#include "platform/qkmem.h"
#include "ruvgif.h"
#include "xio/xiobase.h"

namespace {

// Upper bound for the loop count, screen size, frame position and delay: 65535 is accepted, 65536
// refused.
constexpr uint32_t kMax16 = 65535;  // the file's 16-bit fields
// The byte that ends a GIF data stream; GifAnimClose writes it after the last frame.
constexpr uint8_t kTrailer = 0x3B;

// Settings of the file as a whole: they went out with the first frame.
bool FixedByTheFile(uint32_t ulAttr) noexcept {
  // Used twice: GifAnimHandlesAttr takes these ids as its own, and GifAnimSetAttr refuses them
  // once the file has begun.
  switch (ulAttr) {
    case RUVATTR_GIF_ANIMATION:
    case RUVATTR_GIF_LOOP_COUNT:
    case RUVATTR_GIF_SCREEN_WIDTH:
    case RUVATTR_GIF_SCREEN_HEIGHT:
    case RUVATTR_GIF_MINIMIZE:
      return true;
    default:
      return false;
  }
}

bool IsFlag(uint32_t v) noexcept { return v <= 1; }

}  // namespace

bool GifAnimHandlesAttr(const GIFHANDLER *pGif, uint32_t ulAttr) noexcept {
  const uint32_t flOpen = pGif->hdr.flOpen;
  // A handler with the read flag is turned away even if the write flag is set too. GifAnimClose
  // relies on this test to leave read handlers alone.
  if ((flOpen & RUVOPEN_READ) != 0 || (flOpen & RUVOPEN_WRITE) == 0) return false;
  switch (ulAttr) {
    case RUVATTR_GIF_FRAME_COUNT:
    case RUVATTR_GIF_FRAME_LEFT:
    case RUVATTR_GIF_FRAME_TOP:
    case RUVATTR_GIF_DELAY:
    case RUVATTR_GIF_DISPOSAL:
    case RUVATTR_GIF_LOCAL_TABLE:
    case RUVATTR_GIF_MINIMIZE:
      return true;
    default:
      return FixedByTheFile(ulAttr);
  }
}

// Each value is checked before it is stored, so a refused one leaves the old setting in place.
// Frame settings such as position and delay stay open between frames.
QKRC GifAnimSetAttr(GIFHANDLER *pGif, uint32_t ulAttr, uint32_t v) noexcept {
  GIFANIMWRITE &a = pGif->anim;
  // fStarted counts as well as cFrames: a first frame that failed after putting bytes on the
  // stream has already fixed these settings.
  if (FixedByTheFile(ulAttr) && (a.fStarted || a.cFrames != 0)) return RUVERR_BAD_ATTRIBUTE;
  switch (ulAttr) {
    case RUVATTR_GIF_ANIMATION:
      if (!IsFlag(v)) return RUVERR_BAD_ATTRIBUTE;
      a.fAnimation = v;
      break;
    case RUVATTR_GIF_LOOP_COUNT:
      // Must come before the range check, which would refuse 4294967295. Only the extension is
      // switched off; fAnimation keeps its value.
      if (v == UINT32_MAX) {  // -1: no loop extension
        a.fLoop = 0;
        break;
      }
      if (v > kMax16) return RUVERR_BAD_ATTRIBUTE;
      a.fLoop = 1;
      a.ulLoopCount = v;
      // A loop count implies an animation: setting 3 gives fLoop 1, ulLoopCount 3 and fAnimation
      // 1.
      a.fAnimation = 1;
      break;
    case RUVATTR_GIF_SCREEN_WIDTH:
    case RUVATTR_GIF_SCREEN_HEIGHT:
    case RUVATTR_GIF_FRAME_LEFT:
    case RUVATTR_GIF_FRAME_TOP:
    case RUVATTR_GIF_DELAY:
      if (v > kMax16) return RUVERR_BAD_ATTRIBUTE;
      if (ulAttr == RUVATTR_GIF_SCREEN_WIDTH) a.ulScreenWidth = v;
      if (ulAttr == RUVATTR_GIF_SCREEN_HEIGHT) a.ulScreenHeight = v;
      if (ulAttr == RUVATTR_GIF_FRAME_LEFT) a.ulLeft = v;
      if (ulAttr == RUVATTR_GIF_FRAME_TOP) a.ulTop = v;
      if (ulAttr == RUVATTR_GIF_DELAY) a.ulDelay = v;
      break;
    case RUVATTR_GIF_DISPOSAL:
      if (v > 3) return RUVERR_BAD_ATTRIBUTE;
      a.ulDisposal = v;
      break;
    case RUVATTR_GIF_LOCAL_TABLE:
      if (!IsFlag(v)) return RUVERR_BAD_ATTRIBUTE;
      a.fLocalTable = v;
      break;
    case RUVATTR_GIF_MINIMIZE:
      if (!IsFlag(v)) return RUVERR_BAD_ATTRIBUTE;
      a.fMinimize = v;
      break;
    default:  // the frame count is only answered
      return RUVERR_BAD_ATTRIBUTE;
  }
  return QK_OK;
}

// Call only for ids that GifAnimHandlesAttr accepted, since the default case answers any other id
// with fMinimize.
QKRC GifAnimQueryAttr(const GIFHANDLER *pGif, uint32_t ulAttr, void *pBuffer) noexcept {
  const GIFANIMWRITE &a = pGif->anim;
  uint32_t v = 0;
  switch (ulAttr) {
    case RUVATTR_GIF_FRAME_COUNT:
      v = a.cFrames;
      break;
    case RUVATTR_GIF_ANIMATION:
      v = a.fAnimation;
      break;
    case RUVATTR_GIF_LOOP_COUNT:
      // Mirrors the setter: UINT32_MAX means no extension, while 0 is a real count that loops
      // forever.
      v = a.fLoop ? a.ulLoopCount : UINT32_MAX;
      break;
    case RUVATTR_GIF_SCREEN_WIDTH:
      // Once an animation has a completed frame, the answer is the screen actually in use; before
      // that it is the requested size, where 0 stands for the first frame's extent.
      v = a.fAnimation && a.cFrames != 0 ? a.ulFileWidth : a.ulScreenWidth;
      break;
    case RUVATTR_GIF_SCREEN_HEIGHT:
      v = a.fAnimation && a.cFrames != 0 ? a.ulFileHeight : a.ulScreenHeight;
      break;
    case RUVATTR_GIF_FRAME_LEFT:
      v = a.ulLeft;
      break;
    case RUVATTR_GIF_FRAME_TOP:
      v = a.ulTop;
      break;
    case RUVATTR_GIF_DELAY:
      v = a.ulDelay;
      break;
    case RUVATTR_GIF_DISPOSAL:
      v = a.ulDisposal;
      break;
    case RUVATTR_GIF_LOCAL_TABLE:
      v = a.fLocalTable;
      break;
    default:  // RUVATTR_GIF_MINIMIZE
      v = a.fMinimize;
      break;
  }
  std::memcpy(pBuffer, &v, 4);
  return QK_OK;
}

QKRC GifAnimClose(GIFHANDLER *pGif) noexcept {
  GIFANIMWRITE &a = pGif->anim;
  // Canvas and sinks are released ahead of the returns below, so a failed or empty animation frees
  // them too. GifClose frees the record itself afterwards.
  QkMemFree(a.pulCanvas);
  a.pulCanvas = nullptr;
  for (GIFMEMSINK &sink : a.aSink) GifMemSinkRelease(&sink);
  if (!a.fAnimation || !GifAnimHandlesAttr(pGif, RUVATTR_GIF_ANIMATION)) return QK_OK;
  // Tested before the frame count, so a failure in the very first frame is returned as itself and
  // not as RUVERR_NOTHING_WRITTEN. No trailer follows a failed animation.
  if (a.rcSticky != QK_OK) return a.rcSticky;
  if (a.cFrames == 0) return RUVERR_NOTHING_WRITTEN;
  // Needs the stream still open, which is why GifClose calls this before XioClose. A failure here
  // becomes the result of the close.
  return XioWriteByte(pGif->hXio, kTrailer);
}
