// GifClose: ends the life of a handler record.
#include <ruvgif.h>
#include "handler/gifframing.h"
#include "handler/gifrows.h"
#include "handler/lzwdecode.h"
#include "handler/ruvexport.h"
#include "handler/gifhandler.h"
#include "platform/qkmem.h"
#include "trace/trace.h"
#include "xio/xiobase.h"

RUV_EXPORT QKRC GifClose(RUVHANDLER *pHandler) noexcept {
  QKRC rc = QK_OK;
  GIFHANDLER *pGif = GifCheckHandler(pHandler);
  if (pGif == nullptr) {
    rc = RUVERR_BAD_HANDLER;
  } else if (pGif->fBusy) {
    // From a progress callback of a read or write on this handler: it goes on.
    return RUVERR_BAD_MODE;
  } else {
    const QKRC rcAnimation = GifAnimClose(pGif);
    if (pGif->fOwnStream) {
      XioClose(pGif->hXio);
      pGif->hXio = nullptr;
    }
    if ((pGif->hdr.flOpen & RUVOPEN_READ) != 0) {
      GifDecoderRelease(&pGif->decoder);
      GifFramingRelease(&pGif->framing);
      GifCanvasRelease(&pGif->canvas);
    } else if ((pGif->hdr.flOpen & RUVOPEN_WRITE) != 0 && pGif->hdr.fImageComplete == 0) {
      rc = RUVERR_NOTHING_WRITTEN;
    }
    if (rcAnimation != QK_OK) rc = rcAnimation;
    // A second close of the same record then fails the handler check.
    pGif->hdr.szName[0] = '\0';
    QkMemQueryHooks()->pfnFree(pGif);
  }
  TrcTerminate(nullptr);
  return rc;
}
