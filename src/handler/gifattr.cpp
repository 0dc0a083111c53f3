// GifQueryAttr and GifSetAttr: the handler's attributes. Queries go to the
// family's common query first; only what it does not know is answered here.
#include <cstring>

#include "handler/ruvexport.h"
#include "handler/gifhandler.h"
#include "handler/gifselect.h"
#include "handler/ruvqattr.h"
#include "ruvgif.h"

namespace {

// The number of colour-map bytes a set may carry: 256 entries of 4 bytes.
constexpr uint32_t kColorMapBytes = sizeof(GIFHANDLER::aColorTable);

// The GIF version attribute: 87 (or 0) asks for GIF87a, anything else GIF89a.
constexpr uint32_t kGif87 = 87;

QKRC QueryGifAttr(const GIFHANDLER *pGif, uint32_t ulAttr, void *pBuffer) noexcept {
  uint32_t ulValue = 0;
  switch (ulAttr) {
    case 4:
    case 5:
      ulValue = 3;
      break;
    case RUVATTR_SUPPORTED_COMPRESSIONS:
    case RUVATTR_DEFAULT_COMPRESSION:
      ulValue = pGif->hdr.ulBpp <= 8 ? RUVCOMP_LZW : 0;
      break;
    case 41:
      ulValue = 0;
      break;
    case RUVATTR_GIF_TRANSPARENT:
      ulValue = static_cast<uint32_t>(pGif->lTransparent);
      break;
    case RUVATTR_GIF_INTERLACE:
      ulValue = pGif->fInterlaced;
      break;
    default:
      return RUVERR_BAD_ATTRIBUTE;
  }
  std::memcpy(pBuffer, &ulValue, 4);
  return QK_OK;
}

QKRC SetColorMap(GIFHANDLER *pGif, uint32_t cbValue, const void *pValue) noexcept {
  if (cbValue > kColorMapBytes || cbValue % 4 != 0) return RUVERR_BAD_ATTRIBUTE;
  std::memcpy(pGif->aColorTable, pValue, cbValue);
  pGif->fColorMapSet = 1;
  return QK_OK;
}

// What a progress callback may still set while a write runs on its handler:
// the image, its colours and the frame settings belong to that write.
bool SteersProgress(uint32_t ulAttr) noexcept {
  return ulAttr == RUVATTR_PROGRESS_USER || ulAttr == RUVATTR_PROGRESS_STOP ||
         ulAttr == RUVATTR_PROGRESS_CALLBACK;
}

}  // namespace

RUV_EXPORT QKRC GifQueryAttr(RUVHANDLER *pHandler, uint32_t ulAttr, uint32_t cbBuffer,
                             void *pBuffer) noexcept {
  GIFHANDLER *pGif = GifCheckHandler(pHandler);
  if (pGif == nullptr) return RUVERR_BAD_HANDLER;
  QKRC rc = RuvQueryCommonAttr(pHandler, ulAttr, cbBuffer, pBuffer, pGif->aColorTable);
  if (rc != RUVERR_BAD_ATTRIBUTE) return rc;
  if (GifAnimHandlesAttr(pGif, ulAttr)) return GifAnimQueryAttr(pGif, ulAttr, pBuffer);
  if ((pHandler->flOpen & RUVOPEN_READ) != 0) {
    uint32_t ulValue = 0;
    rc = GifQueryReadAttr(pGif, ulAttr, &ulValue);
    if (rc == QK_OK) std::memcpy(pBuffer, &ulValue, 4);
    if (rc != RUVERR_BAD_ATTRIBUTE) return rc;
  }
  return QueryGifAttr(pGif, ulAttr, pBuffer);
}

RUV_EXPORT QKRC GifSetAttr(RUVHANDLER *pHandler, uint32_t ulAttr, uint32_t cbValue,
                           const void *pValue) noexcept {
  GIFHANDLER *pGif = GifCheckHandler(pHandler);
  if (pGif == nullptr) return RUVERR_BAD_HANDLER;
  if (pValue == nullptr) return QKERR_ILLEGAL_PARAMETER;
  RUVHANDLER &h = pGif->hdr;
  if (pGif->fBusy && (h.flOpen & RUVOPEN_READ) == 0 && !SteersProgress(ulAttr)) {
    return RUVERR_BAD_MODE;
  }
  if (ulAttr == RUVATTR_COLOR_MAP) return SetColorMap(pGif, cbValue, pValue);
  if (GifAnimHandlesAttr(pGif, ulAttr)) {
    uint32_t ulValue;
    std::memcpy(&ulValue, pValue, 4);
    return GifAnimSetAttr(pGif, ulAttr, ulValue);
  }
  if (ulAttr == RUVATTR_PROGRESS_CALLBACK) {
    std::memcpy(&h.progress.pfnProgress, pValue, sizeof h.progress.pfnProgress);
    return QK_OK;
  }
  // Every other id carries a 32-bit value, read only by the ids that take one.
  const auto v = [pValue] {
    uint32_t ulValue;
    std::memcpy(&ulValue, pValue, 4);
    return ulValue;
  };
  if ((h.flOpen & RUVOPEN_READ) != 0) {
    bool fHandled = false;
    QKRC rc = GifSetReadAttr(pGif, ulAttr, pValue, &fHandled);
    if (fHandled) return rc;
  }
  switch (ulAttr) {
    case RUVATTR_WIDTH:
      h.ulWidth = v();
      break;
    case RUVATTR_HEIGHT:
      h.ulHeight = v();
      break;
    case RUVATTR_BPP:
      h.ulBpp = v();
      break;
    case RUVATTR_COMPRESSION:
      if (v() != RUVCOMP_LZW) return RUVERR_BAD_COMPRESSION;
      h.ulCompression = RUVCOMP_LZW;
      break;
    case RUVATTR_PLANES:
      if (v() != 1) return RUVERR_BAD_ATTRIBUTE;
      h.ulPlanes = 1;
      break;
    case RUVATTR_XRESOLUTION:
      h.ulXResolution = 0;  // whatever is asked
      break;
    case RUVATTR_YRESOLUTION:
      h.ulYResolution = 0;
      break;
    case RUVATTR_IMAGE_TYPE:
      h.ulImageType = v();
      break;
    case RUVATTR_PROGRESS_USER:
      h.progress.ulUser = v();
      break;
    case RUVATTR_PROGRESS_STOP:
      h.progress.ulStop = v();
      break;
    case RUVATTR_GIF_VERSION:
      pGif->fGif89a = v() == kGif87 || v() == 0 ? 0 : 1;
      break;
    case RUVATTR_GIF_TRANSPARENT:
      pGif->lTransparent = static_cast<int32_t>(v());
      if (pGif->lTransparent != -1) pGif->fGif89a = 1;
      break;
    case RUVATTR_GIF_INTERLACE:
      pGif->fInterlaced = v();
      break;
    default:
      return RUVERR_BAD_ATTRIBUTE;
  }
  return QK_OK;
}
