// Opening a handler on a file handle or on a host's stream.
#include <cstddef>
#include <cstring>

#include <ruvgif.h>
#include "handler/gifframing.h"
#include "handler/gifselect.h"
#include "handler/ruvexport.h"
#include "handler/gifhandler.h"
#include "platform/qkmem.h"
#include "trace/trace.h"
#include "xio/xiobase.h"
#include "xio/xiosysf.h"

namespace {

constexpr const char *kSource = "ruvgif.c";
constexpr char kExtension[] = "GIF";
constexpr char kDescription[] = "Graphics Interchange Format";
constexpr uint32_t kSignatureBytes = 6;

// Every open on a stream prepares the default trace instance; the close
// balances it. Results are not examined: tracing never stops an open.
void PrepareTrace() noexcept { TrcInitForOpen("ruvgif", "ruvgif.trc"); }

// The arrays of a read record that are written whole before anything reads
// them, in the order of the record: they are not zeroed. Everything else
// starts at zero.
struct Span {
  size_t off;
  size_t cb;
};
constexpr Span kWrittenFirst[] = {
    {offsetof(GIFHANDLER, framing) + offsetof(GIFFRAMING, aGlobalTable),
     sizeof(GIFFRAMING::aGlobalTable)},
    {offsetof(GIFHANDLER, framing) + offsetof(GIFFRAMING, aWalkTable),
     sizeof(GIFFRAMING::aWalkTable)},
    {offsetof(GIFHANDLER, framing) + offsetof(GIFFRAMING, data) + offsetof(GIFDATA, ab),
     sizeof(GIFDATA::ab)},
    {offsetof(GIFHANDLER, canvas) + offsetof(GIFCANVAS, indexed) + offsetof(GIFPALETTE, aullDraw),
     sizeof(GIFPALETTE::aullDraw)},
    {offsetof(GIFHANDLER, anim) + offsetof(GIFANIMWRITE, aGlobal), sizeof(GIFANIMWRITE::aGlobal)},
};
constexpr bool InOrder() {
  size_t end = 0;
  for (const Span &span : kWrittenFirst) {
    if (span.off < end) return false;
    end = span.off + span.cb;
  }
  return end <= sizeof(GIFHANDLER);
}
static_assert(InOrder());

// A record for a read, at the start of a block of cbBlock bytes (what follows
// it is the caller's): zero but for kWrittenFirst. Other modes take a record
// alone, zeroed whole.
QkHookPtr<GIFHANDLER> NewRecord(uint32_t flOpen, size_t cbBlock) noexcept {
  if ((flOpen & RUVOPEN_READ) == 0) return QkMemNewZero<GIFHANDLER>();
  QkHookPtr<GIFHANDLER> pGif(static_cast<GIFHANDLER *>(
      QkMemQueryHooks()->pfnAlloc(static_cast<uint32_t>(cbBlock))));
  if (!pGif) return pGif;
  auto *pb = reinterpret_cast<uint8_t *>(pGif.get());
  size_t at = 0;
  for (const Span &span : kWrittenFirst) {
    std::memset(pb + at, 0, span.off - at);
    at = span.off + span.cb;
  }
  std::memset(pb + at, 0, sizeof(GIFHANDLER) - at);
  return pGif;
}

QKRC OpenRead(GIFHANDLER *pGif) noexcept {
  uint8_t abSignature[kSignatureBytes];
  if (GifReadFully(pGif->hXio, abSignature, kSignatureBytes) != kSignatureBytes ||
      GifCheck(abSignature, kSignatureBytes) == 0) {
    return RUVERR_NOT_GIF;
  }
  QKRC rc = GifParseAfterSignature(pGif);
  if (rc != QK_OK) return rc;
  const GIFFRAMING &fr = pGif->framing;
  const GIFIMAGE &img = fr.walkImage;
  pGif->ulImageWidth = img.ulWidth;
  pGif->ulImageHeight = img.ulHeight;
  pGif->ulImageBpp = img.ulBpp;
  pGif->fInterlaced = img.fInterlaced;
  pGif->ulDataPos = img.ulDataPos;
  pGif->lTransparent = fr.first.sTransparent;
  // Without a local table the walk table is the global one, which the parse
  // read into aColorTable.
  if ((img.bPacked & kGifTableFlag) != 0) {
    std::memcpy(pGif->aColorTable, fr.aWalkTable, sizeof pGif->aColorTable);
  }
  pGif->canvas.iDrawn = -1;
  pGif->ulMaxPixels = kGifDefaultMaxPixels;
  GifSetHeaderGeometry(pGif);
  pGif->hdr.fImageComplete = 1;
  return QK_OK;
}

void FillHeader(GIFHANDLER *pGif, uint32_t flOpen) noexcept {
  RUVHANDLER &hdr = pGif->hdr;
  std::memcpy(hdr.szName, kGifHandlerName, sizeof kGifHandlerName);
  std::memcpy(hdr.szExtension, kExtension, sizeof kExtension);
  std::memcpy(hdr.szDescription, kDescription, sizeof kDescription);
  hdr.ulCompression = RUVCOMP_LZW;
  hdr.ulHandlerType = RUV_HANDLER_TYPE;
  hdr.flOpen = flOpen;
  hdr.ulPlanes = 1;
  hdr.progress.pHandler = &hdr;
  hdr.pfnClose = GifClose;
  hdr.pfnRead = GifRead;
  hdr.pfnWrite = GifWrite;
  hdr.pfnQueryAttr = GifQueryAttr;
  hdr.pfnSetAttr = GifSetAttr;
  hdr.pfnReserved = nullptr;
}

// The open on hXio in a new record pGif, which it hands to the host when it
// succeeds.
QKRC OpenOn(QkHookPtr<GIFHANDLER> &pGif, HXIO hXio, RUVHANDLER **ppHandler,
            uint32_t flOpen) noexcept {
  pGif->lTransparent = -1;
  pGif->hXio = hXio;

  QKRC rc = QK_OK;
  if ((flOpen & RUVOPEN_READ) != 0) {
    rc = OpenRead(pGif.get());
  } else if ((flOpen & RUVOPEN_WRITE) != 0) {
    pGif->encoder.hXio = hXio;
    pGif->fInterlaced = 0;
    pGif->lTransparent = -1;
  } else if ((flOpen & RUVOPEN_RESERVED) == 0) {
    rc = RUVERR_BAD_MODE;
  }
  if (rc != QK_OK) return rc;
  FillHeader(pGif.get(), flOpen);
  *ppHandler = &pGif.release()->hdr;
  return QK_OK;
}

// The decoder's tables of a frame of up to 16x16 pixels at 8 bits (an icon),
// lent from the record's block: 14 KB, about the size of the rest of the
// block. Icons are what a host opens by the thousand, where the allocation
// costs most beside the decode; a handler on a larger frame carries the room
// unused beside its decoder's own block (18 to 110 KB).
constexpr size_t kDecoderRoom = GifDecoderBlockBytes(GifDecoderEntriesFor(256, 256));

// A read handler on a descriptor keeps its stream, with the file layer's
// name and buffer, in the block of its record, and there too the tables of a
// small first frame: one allocation.
struct GIFONFILE {
  GIFHANDLER gif;
  XIOSTREAM stream;
  XIOSYSFILESTORE file;
  alignas(std::max_align_t) uint8_t abDecoderRoom[kDecoderRoom];
};
static_assert(offsetof(GIFONFILE, gif) == 0);

// GifOpen for a read on hFile.
QKRC OpenReadOnFile(int32_t hFile, RUVHANDLER **ppHandler, uint32_t flOpen) noexcept {
  // The block stands for the stream's object, the first allocation of an
  // open on a descriptor: without it the open fails as the stream's creation
  // does, before the trace is prepared, the host's pointer untouched.
  QkHookPtr<GIFHANDLER> pGif = NewRecord(flOpen, sizeof(GIFONFILE));
  if (!pGif) return QkReport(kSource, __LINE__, QKERR_OUT_OF_MEMORY);
  *ppHandler = nullptr;
  PrepareTrace();
  auto *pOnFile = reinterpret_cast<GIFONFILE *>(pGif.get());
  GifDecoderLendRoom(&pOnFile->gif.decoder, pOnFile->abDecoderRoom, sizeof pOnFile->abDecoderRoom);
  HXIO hXio = &pOnFile->stream;
  QKRC rc = XioCreateIn(hXio, XIO_READ);
  if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  // A read counts positions from where the host's descriptor stands: no
  // call asks for that place.
  rc = XioAttachSysFileFromHereIn(hXio, &pOnFile->file, hFile);
  if (rc == QK_OK) rc = OpenOn(pGif, hXio, ppHandler, flOpen);
  if (rc != QK_OK) {
    QkReport(kSource, __LINE__, rc);
    XioClose(hXio);  // before pGif frees the block it lies in
    return rc;
  }
  pOnFile->gif.fOwnStream = 1;
  return QK_OK;
}

// GifOpen for a write on hFile, or on no stream at all (hFile -1).
QKRC OpenOther(int32_t hFile, RUVHANDLER **ppHandler, uint32_t flOpen) noexcept {
  HXIO hXio = nullptr;
  if (hFile != -1) {
    if ((flOpen & (RUVOPEN_WRITE | RUVOPEN_RESERVED)) == 0) return RUVERR_BAD_MODE;
    QKRC rc = XioCreate(&hXio, XIO_WRITE);
    if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
    rc = XioAttachSysFile(hXio, "", 0, hFile);
    if (rc != QK_OK) {
      QkReport(kSource, __LINE__, rc);
      XioClose(hXio);
      return rc;
    }
  }
  QKRC rc = RuvOpenXio(hXio, ppHandler, flOpen);
  if (rc != QK_OK) {
    QkReport(kSource, __LINE__, rc);
    if (hXio != nullptr) XioClose(hXio);
    return rc;
  }
  reinterpret_cast<GIFHANDLER *>(*ppHandler)->fOwnStream = hXio != nullptr;
  return QK_OK;
}

}  // namespace

RUV_EXPORT QKRC RuvOpenXio(HXIO hXio, RUVHANDLER **ppHandler, uint32_t flOpen) noexcept {
  if (ppHandler == nullptr) return QKERR_ILLEGAL_PARAMETER;
  *ppHandler = nullptr;
  PrepareTrace();
  QkHookPtr<GIFHANDLER> pGif = NewRecord(flOpen, sizeof(GIFHANDLER));
  if (!pGif) return RUVERR_NO_MEMORY;
  return OpenOn(pGif, hXio, ppHandler, flOpen);
}

RUV_EXPORT QKRC GifOpen(int32_t hFile, RUVHANDLER **ppHandler, uint32_t flOpen,
                        uint32_t /*ulReserved*/) noexcept {
  if (ppHandler == nullptr) return QKERR_ILLEGAL_PARAMETER;
  const bool fReadFile = hFile != -1 && (flOpen & RUVOPEN_READ) != 0;
  QKRC rc = fReadFile ? OpenReadOnFile(hFile, ppHandler, flOpen)
                      : OpenOther(hFile, ppHandler, flOpen);
  if (rc != QK_OK) return rc;
  auto *pGif = reinterpret_cast<GIFHANDLER *>(*ppHandler);
  pGif->hdr.hFile = hFile;
  pGif->framing.fAskSeek = fReadFile;
  return QK_OK;
}
RUV_ALIAS(QKRC, RuvOpen, GifOpen,
          (int32_t hFile, RUVHANDLER **ppHandler, uint32_t flOpen, uint32_t ulReserved));
RUV_ALIAS_ASM(QKRC, RuvOpenUnderscore, "_RuvOpen", GifOpen,
              (int32_t hFile, RUVHANDLER **ppHandler, uint32_t flOpen, uint32_t ulReserved));
