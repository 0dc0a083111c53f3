// XIO streams: the stream object with its stack of up to ten layers. The object
// layout is shared with hosts that build streams themselves, so every
// operation works on the fields alone and calls the object's and the layers'
// operations through their pointers.
#include "xio/xiobase.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "concurrency/qkstack.h"
#include "concurrency/sembase.h"
#include "platform/qkmem.h"
#include "trace/trace.h"

namespace {

constexpr const char *kSource = "xiobase.c";

static_assert(std::endian::native == std::endian::little, "tags are compared as bytes");

// The record offsets are a binary interface: ILP32 as designed, LP64 as ported.
constexpr size_t Off(size_t ilp32, size_t lp64) { return sizeof(void *) == 4 ? ilp32 : lp64; }

static_assert(sizeof(XIOLOCATION) == Off(12, 16));
static_assert(sizeof(XIOHISTENTRY) == 20);
static_assert(offsetof(XIOHISTENTRY, iLayerOfChar) == 4);
static_assert(offsetof(XIOHISTENTRY, cbChar) == 16);

static_assert(offsetof(XIOLAYER, aulBackend) == 0);
static_assert(sizeof(XIOLAYER::aulBackend) == Off(24, 48));
static_assert(offsetof(XIOLAYER, pszName) == Off(24, 48));
static_assert(offsetof(XIOLAYER, pfnFreeName) == Off(28, 56));
static_assert(offsetof(XIOLAYER, fOwned) == Off(32, 64));
static_assert(offsetof(XIOLAYER, fBomPending) == Off(36, 68));
static_assert(offsetof(XIOLAYER, lLine) == Off(40, 72));
static_assert(offsetof(XIOLAYER, lColumn) == Off(44, 76));
static_assert(offsetof(XIOLAYER, pCodePage) == Off(48, 80));
static_assert(offsetof(XIOLAYER, lEncoding) == Off(52, 88));
static_assert(offsetof(XIOLAYER, pOriginStack) == Off(56, 96));
static_assert(offsetof(XIOLAYER, lOrigin) == Off(60, 104));
static_assert(offsetof(XIOLAYER, fDeleteOnClose) == Off(64, 108));
static_assert(offsetof(XIOLAYER, pfnRead) == Off(68, 112));
static_assert(offsetof(XIOLAYER, pfnWrite) == Off(72, 120));
static_assert(offsetof(XIOLAYER, pfnSeek) == Off(76, 128));
static_assert(offsetof(XIOLAYER, pfnTell) == Off(80, 136));
static_assert(offsetof(XIOLAYER, pfnClose) == Off(84, 144));
static_assert(sizeof(XIOLAYER) == Off(88, 152));

static_assert(offsetof(XIOSTREAM, ulTag) == 0);
static_assert(offsetof(XIOSTREAM, pfnDestroy) == Off(4, 8));
static_assert(offsetof(XIOSTREAM, pfnReset) == Off(8, 16));
static_assert(offsetof(XIOSTREAM, pfnSaveLocation) == Off(12, 24));
static_assert(offsetof(XIOSTREAM, flMode) == Off(16, 32));
static_assert(offsetof(XIOSTREAM, pDefCodePage) == Off(20, 40));
static_assert(offsetof(XIOSTREAM, lDefEncoding) == Off(24, 48));
static_assert(offsetof(XIOSTREAM, aLocation) == Off(28, 56));
static_assert(offsetof(XIOSTREAM, aHistory) == Off(220, 312));
static_assert(offsetof(XIOSTREAM, iHistCur) == Off(420, 512));
static_assert(offsetof(XIOSTREAM, iHistNew) == Off(424, 516));
static_assert(offsetof(XIOSTREAM, aPushBack) == Off(428, 520));
static_assert(offsetof(XIOSTREAM, nPushBack) == Off(468, 560));
static_assert(offsetof(XIOSTREAM, aLayer) == Off(472, 568));
static_assert(offsetof(XIOSTREAM, iLayer) == Off(1352, 2088));
static_assert(offsetof(XIOSTREAM, cUsers) == Off(1356, 2092));
static_assert(offsetof(XIOSTREAM, hmtxUsers) == Off(1360, 2096));
static_assert(offsetof(XIOSTREAM, pfnFilter) == Off(1364, 2104));
static_assert(offsetof(XIOSTREAM, pFilterData) == Off(1368, 2112));
static_assert(sizeof(XIOSTREAM) == Off(1372, 2120));

constexpr char kTag[4] = {'X', 'I', 'O', '\0'};
constexpr int32_t kNameCut = 255;

bool InRange(int32_t v, int32_t lo, int32_t hi) noexcept { return v >= lo && v <= hi; }

XIOLAYER *TopLayer(HXIO h) noexcept { return h->iLayer >= 0 ? &h->aLayer[h->iLayer] : nullptr; }

void ReportInvalid(HXIO h) noexcept {
  TrcError(nullptr, kSource, __LINE__, "hXio at %p is not valid!", static_cast<void *>(h));
}

// History indexes of a host-made object are checked where they are used.
bool HistoryValid(HXIO h) noexcept {
  if (InRange(h->iHistCur, 0, XIO_HISTORY_SIZE - 1) &&
      InRange(h->iHistNew, 0, XIO_HISTORY_SIZE - 1)) {
    return true;
  }
  ReportInvalid(h);
  return false;
}

bool PushBackValid(HXIO h) noexcept {
  if (InRange(h->nPushBack, 0, XIO_MAX_PUSHBACK)) return true;
  ReportInvalid(h);
  return false;
}

// Copies at most cb - 1 characters, zero-terminated and zero-padded (cb >= 1).
void CopyPadded(char *pszDst, int32_t cb, const char *pszSrc) noexcept {
  size_t n = strnlen(pszSrc, static_cast<size_t>(cb) - 1);
  std::memcpy(pszDst, pszSrc, n);
  std::memset(pszDst + n, 0, static_cast<size_t>(cb) - n);
}

// Closes the top layer and removes it. The use count is not touched: only
// XioShare and XioClose count uses. A layer whose origin stack cannot be
// destroyed is removed all the same, so dismantling always ends.
QKRC CloseTopLayer(HXIO h) noexcept {
  XIOLAYER *pLayer = &h->aLayer[h->iLayer];
  if (pLayer->pfnClose != nullptr) pLayer->pfnClose(pLayer);  // the backend reports its own
  QKRC rc = QK_OK;
  if (pLayer->pOriginStack != nullptr) {
    rc = QkStackDestroy(pLayer->pOriginStack);
    if (rc != QK_OK) QkReport(kSource, __LINE__, rc);
    pLayer->pOriginStack = nullptr;
  }
  if (pLayer->pfnFreeName != nullptr && pLayer->pszName != nullptr) {
    pLayer->pfnFreeName(pLayer->pszName);
  }
  pLayer->pszName = nullptr;
  --h->iLayer;
  return rc;
}

// Releases one use under the mutex, if there is one; *pfLast tells whether it
// was the last. The release of the last use also closes the mutex.
QKRC ReleaseUse(HXIO h, bool *pfLast) noexcept {
  HMTX hmtx = h->hmtxUsers;
  if (hmtx == 0) {
    if (h->cUsers > 0) --h->cUsers;
    *pfLast = h->cUsers == 0;
    return QK_OK;
  }
  QKRC rc = SemRequestMutex(hmtx, SEM_INDEFINITE_WAIT);
  if (rc != QK_OK) return QkReportLabel(kSource, __LINE__, "Error requesting mtx semaphore", rc);
  if (h->cUsers > 0) --h->cUsers;
  *pfLast = h->cUsers == 0;
  rc = SemReleaseMutex(hmtx);
  if (rc != QK_OK) return QkReportLabel(kSource, __LINE__, "Error releasing mtx semaphore", rc);
  if (!*pfLast) return QK_OK;
  rc = SemCloseMutex(hmtx);
  if (rc != QK_OK) return QkReportLabel(kSource, __LINE__, "Error closing mtx semaphore", rc);
  h->hmtxUsers = 0;
  return QK_OK;
}

// Reset operation of streams made here: empties the location slots, closes
// every layer from the top down and forgets the history. Returns the first
// failure; it always ends with no layer.
QKRC ResetOp(HXIO hXio) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  const QKMEMHOOKS *pHooks = QkMemQueryHooks();
  for (XIOLOCATION &loc : h->aLocation) {
    // Most slots were never saved: no call for them.
    if (loc.pszName != nullptr) pHooks->pfnFree(loc.pszName);
    loc = XIOLOCATION{};
  }
  QKRC rcFirst = QK_OK;
  while (h->iLayer >= 0) {
    QKRC rc = CloseTopLayer(h);
    if (rcFirst == QK_OK) rcFirst = rc;
  }
  h->iHistCur = 0;
  h->iHistNew = 0;
  return rcFirst;
}

// Destroy operation of streams made here: nothing while a use remains; the
// object itself is freed unless it lies in its creator's storage.
QKRC Destroy(HXIO hXio, bool fFree) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  if (h->cUsers > 0) return QK_OK;
  QKRC rc = ResetOp(h);
  if (h->hmtxUsers != 0 && SemCloseMutex(h->hmtxUsers) == QK_OK) h->hmtxUsers = 0;
  reinterpret_cast<unsigned char *>(&h->ulTag)[0] = ' ';  // the handle no longer validates
  if (fFree) QkMemQueryHooks()->pfnFree(h);
  return rc;
}

QKRC DestroyOp(HXIO hXio) noexcept { return Destroy(hXio, true); }
QKRC DestroyInPlaceOp(HXIO hXio) noexcept { return Destroy(hXio, false); }

// Save-location operation of streams made here.
QKRC SaveLocationOp(HXIO hXio, int32_t iSlot) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  if (!InRange(iSlot, 1, XIO_LOCATION_SLOTS)) return QKERR_OUT_OF_RANGE;
  if (!HistoryValid(h)) return QKERR_ILLEGAL_HANDLE;
  const XIOHISTENTRY &entry = h->aHistory[h->iHistCur];
  const char *pszName = "(closed)";
  if (InRange(entry.iLayerOfChar, 0, h->iLayer)) {
    const char *pszLayer = h->aLayer[entry.iLayerOfChar].pszName;
    pszName = pszLayer != nullptr ? pszLayer : "";
  }
  size_t cch = strnlen(pszName, kNameCut);
  const QKMEMHOOKS *pHooks = QkMemQueryHooks();
  auto *pszCopy = static_cast<char *>(pHooks->pfnAlloc(static_cast<uint32_t>(cch + 1)));
  if (pszCopy == nullptr) return QkReport(kSource, __LINE__, QKERR_OUT_OF_MEMORY);
  std::memcpy(pszCopy, pszName, cch);
  pszCopy[cch] = '\0';
  XIOLOCATION &loc = h->aLocation[iSlot - 1];
  pHooks->pfnFree(loc.pszName);
  loc.pszName = pszCopy;
  loc.lLine = entry.lLine;
  loc.lColumn = entry.lColumn;
  return QK_OK;
}

// Runs the read filter over cb bytes at pb; the kept bytes end up at the
// front in their order. *pcbKept gets their number, also when the filter fails.
QKRC RunFilter(HXIO h, uint8_t *pb, int32_t cb, int32_t *pcbKept) noexcept {
  int32_t iWrite = 0;
  QKRC rc = QK_OK;
  for (int32_t iRead = 0; iRead < cb; ++iRead) {
    pb[iWrite] = pb[iRead];
    int32_t fDrop = 0;
    rc = h->pfnFilter(&pb[iWrite], pb[iWrite], &fDrop, h->pFilterData);
    if (rc != QK_OK) break;
    if (fDrop == 0) ++iWrite;
  }
  *pcbKept = iWrite;
  return rc;
}

// The rest of a read after the top layer answered rc with *pcbRead bytes:
// filtering, and the auto-pop of exhausted upper layers. The bytes an upper
// layer delivered with its end stay, and the layer below fills in behind them.
QKRC ReadOn(HXIO h, uint8_t *pb, int32_t cb, int32_t *pcbRead, QKRC rc,
            int32_t *pcbDropped) noexcept {
  int32_t cbTotal = 0;
  for (;;) {
    int32_t cbGot = std::clamp(*pcbRead, 0, cb);
    bool fGoOn = rc == QKERR_NO_MORE_DATA && h->iLayer > 0 && (h->flMode & XIO_AUTOPOP) != 0;
    if ((rc == QK_OK || fGoOn) && h->pfnFilter != nullptr) {
      int32_t cbKept = 0;
      QKRC rcFilter = RunFilter(h, pb, cbGot, &cbKept);
      if (rcFilter != QK_OK) {
        *pcbRead = cbTotal + cbKept;
        return rcFilter;
      }
      if (pcbDropped != nullptr) *pcbDropped += cbGot - cbKept;
      cbGot = cbKept;
    }
    cbTotal += cbGot;
    if (!fGoOn) break;
    CloseTopLayer(h);  // a failure is reported there; the layer is gone either way
    pb += cbGot;
    cb -= cbGot;
    if (cb == 0) {
      rc = QK_OK;
      break;
    }
    XIOLAYER *pLayer = &h->aLayer[h->iLayer];
    if (pLayer->pfnRead == nullptr) {
      rc = QKERR_NOT_SUPPORTED;
      break;
    }
    *pcbRead = 0;
    rc = pLayer->pfnRead(pLayer, pb, cb, pcbRead);
  }
  *pcbRead = cbTotal;
  return rc;
}

// XioRead with the number of bytes the filter dropped (added to *pcbDropped).
QKRC ReadBytes(HXIO hXio, void *pBuffer, int32_t cb, int32_t *pcbRead,
               int32_t *pcbDropped) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QkReport(kSource, __LINE__, QKERR_ILLEGAL_HANDLE);
  if ((h->flMode & XIO_READ) == 0) return QKERR_ILLEGAL_USAGE;
  if (h->iLayer < 0) return QKERR_NO_MORE_DATA;
  XIOLAYER *pLayer = &h->aLayer[h->iLayer];
  if (pLayer->pfnRead == nullptr) return QKERR_NOT_SUPPORTED;
  if (cb == 0) return QK_OK;
  if (cb < 0) return QkReport(kSource, __LINE__, QKERR_ILLEGAL_PARAMETER);
  if (pBuffer == nullptr) {
    TrcError(nullptr, kSource, __LINE__, "XIO:Readbuffer = NULL");
    return QKERR_ILLEGAL_PARAMETER;
  }
  int32_t cbLocal = 0;
  if (pcbRead == nullptr) pcbRead = &cbLocal;
  QKRC rc = pLayer->pfnRead(pLayer, pBuffer, cb, pcbRead);
  if (rc == QK_OK && h->pfnFilter == nullptr) return QK_OK;
  return ReadOn(h, static_cast<uint8_t *>(pBuffer), cb, pcbRead, rc, pcbDropped);
}

bool ModeValid(uint32_t flMode) noexcept {
  const bool fRead = (flMode & XIO_READ) != 0;
  const bool fWrite = (flMode & XIO_WRITE) != 0;
  return fRead != fWrite && !(fRead && (flMode & XIO_APPEND) != 0);
}

// A new stream without a layer in h. The layer records are written whole by
// the push that makes each before anything reads them: they are not zeroed.
void Prepare(HXIO h, uint32_t flMode, PFNXIODESTROY pfnDestroy) noexcept {
  auto *pb = reinterpret_cast<uint8_t *>(h);
  constexpr size_t kLayersAt = offsetof(XIOSTREAM, aLayer);
  constexpr size_t kLayersEnd = kLayersAt + sizeof(XIOSTREAM::aLayer);
  std::memset(pb, 0, kLayersAt);
  std::memset(pb + kLayersEnd, 0, sizeof(XIOSTREAM) - kLayersEnd);
  std::memcpy(&h->ulTag, kTag, sizeof kTag);
  h->pfnDestroy = pfnDestroy;
  h->pfnReset = ResetOp;
  h->pfnSaveLocation = SaveLocationOp;
  h->flMode = flMode;
  h->iLayer = -1;
  h->cUsers = 1;
}

// Pushes the layer under a name it takes as it is, released through
// pfnFreeName (or kept, when null) as the layer closes.
void Push(HXIO h, XIOLAYER *pLayer, char *pszName, PFNQKFREE pfnFreeName,
          int32_t fOwned) noexcept {
  pLayer->pszName = pszName;
  pLayer->pfnFreeName = pfnFreeName;
  pLayer->fOwned = fOwned;
  pLayer->fBomPending = 1;
  pLayer->lLine = 1;
  pLayer->lColumn = 1;
  if (const XIOLAYER *pTop = TopLayer(h); pTop != nullptr) {
    pLayer->pCodePage = pTop->pCodePage;
    pLayer->lEncoding = pTop->lEncoding;
  } else {
    pLayer->pCodePage = h->pDefCodePage;
    pLayer->lEncoding = h->lDefEncoding;
  }
  h->aLayer[++h->iLayer] = *pLayer;
}

// The checks of a push: QK_OK when the layer can go on the stream.
QKRC CheckPush(HXIO h, const XIOLAYER *pLayer) noexcept {
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  if (pLayer == nullptr) return QKERR_ILLEGAL_PARAMETER;
  if (h->iLayer >= XIO_MAX_LAYERS - 1) return QKERR_OUT_OF_RESOURCES;
  return QK_OK;
}

}  // namespace

HXIO XioValidate(HXIO hXio) noexcept {
  if (hXio == nullptr) return nullptr;
  if (std::memcmp(&hXio->ulTag, kTag, sizeof kTag) != 0 ||
      !InRange(hXio->iLayer, -1, XIO_MAX_LAYERS - 1)) {
    ReportInvalid(hXio);
    return nullptr;
  }
  return hXio;
}

QKRC XioCreate(HXIO *phXio, uint32_t flMode) noexcept {
  if (phXio == nullptr) return QKERR_ILLEGAL_PARAMETER;
  *phXio = nullptr;
  flMode |= XIO_AUTOPOP;
  if (!ModeValid(flMode)) return QKERR_ILLEGAL_PARAMETER;
  auto h = static_cast<HXIO>(QkMemQueryHooks()->pfnAlloc(sizeof(XIOSTREAM)));
  if (h == nullptr) return QKERR_OUT_OF_MEMORY;
  Prepare(h, flMode, DestroyOp);
  *phXio = h;
  return QK_OK;
}

QKRC XioCreateIn(XIOSTREAM *pStream, uint32_t flMode) noexcept {
  if (pStream == nullptr) return QKERR_ILLEGAL_PARAMETER;
  flMode |= XIO_AUTOPOP;
  if (!ModeValid(flMode)) return QKERR_ILLEGAL_PARAMETER;
  Prepare(pStream, flMode, DestroyInPlaceOp);
  return QK_OK;
}

QKRC XioPushLayer(HXIO hXio, XIOLAYER *pLayer, const char *pszName, int32_t fOwned) noexcept {
  HXIO h = XioValidate(hXio);
  QKRC rc = CheckPush(h, pLayer);
  if (rc != QK_OK) return rc;
  char *pszCopy = QkMemQueryHooks()->pfnStrDup(pszName != nullptr ? pszName : "(null)");
  if (pszCopy == nullptr) return QkReport(kSource, __LINE__, QKERR_OUT_OF_MEMORY);
  Push(h, pLayer, pszCopy, QkMemFree, fOwned);
  return QK_OK;
}

QKRC XioPushLayerKeptName(HXIO hXio, XIOLAYER *pLayer, char *pszName, int32_t fOwned) noexcept {
  HXIO h = XioValidate(hXio);
  QKRC rc = CheckPush(h, pLayer);
  if (rc != QK_OK) return rc;
  Push(h, pLayer, pszName, nullptr, fOwned);
  return QK_OK;
}

QKRC XioPopLayer(HXIO hXio) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  if (h->iLayer < 0) return QKERR_NOT_INITIALIZED;
  return CloseTopLayer(h);
}

QKRC XioClose(HXIO hXio) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  bool fLast = false;
  QKRC rc = ReleaseUse(h, &fLast);
  if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  // Another holder may close the stream from here on: only the last touches it.
  if (!fLast) return QK_OK;
  QKRC rcFirst = QK_OK;
  if (h->iLayer >= 0) {
    rcFirst = CloseTopLayer(h);
    if (rcFirst != QK_OK) QkReport(kSource, __LINE__, rcFirst);
  }
  if (h->pfnDestroy != nullptr) {
    rc = h->pfnDestroy(h);
    if (rc != QK_OK) {
      QkReport(kSource, __LINE__, rc);
      if (rcFirst == QK_OK) rcFirst = rc;
    }
  }
  return rcFirst;
}

QKRC XioShare(HXIO *phXio, HXIO hXio) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  if (phXio == nullptr) return QKERR_ILLEGAL_PARAMETER;
  QKRC rc = QK_OK;
  if (h->hmtxUsers == 0) {
    HMTX hmtx = 0;
    int32_t fOwned = 0;
    rc = SemCreateMutex(&hmtx, nullptr, 1, &fOwned);
    if (rc != QK_OK) return QkReportLabel(kSource, __LINE__, "Error creating mtx semaphore", rc);
    h->hmtxUsers = hmtx;
    if (fOwned == 0) rc = SemRequestMutex(hmtx, SEM_INDEFINITE_WAIT);
  } else {
    rc = SemRequestMutex(h->hmtxUsers, SEM_INDEFINITE_WAIT);
  }
  if (rc != QK_OK) return QkReportLabel(kSource, __LINE__, "Error requesting mtx semaphore", rc);
  ++h->cUsers;
  rc = SemReleaseMutex(h->hmtxUsers);
  if (rc != QK_OK) return QkReportLabel(kSource, __LINE__, "Error releasing mtx semaphore", rc);
  *phXio = h;
  return QK_OK;
}

QKRC XioRead(HXIO hXio, void *pBuffer, int32_t cb, int32_t *pcbRead) noexcept {
  return ReadBytes(hXio, pBuffer, cb, pcbRead, nullptr);
}

QKRC XioReadByte(HXIO hXio, uint8_t *pbByte) noexcept {
  for (;;) {
    int32_t cbRead = 0;
    int32_t cbDropped = 0;
    QKRC rc = ReadBytes(hXio, pbByte, 1, &cbRead, &cbDropped);
    // A byte that comes with the end code is still the caller's.
    if (cbRead == 1 && (rc == QK_OK || rc == QKERR_NO_MORE_DATA)) return QK_OK;
    if (rc == QK_OK && cbDropped > 0) continue;  // the filter removed it: take the next
    if (pbByte != nullptr) *pbByte = 0;
    return rc == QK_OK ? QKERR_NO_MORE_DATA : rc;
  }
}

QKRC XioWrite(HXIO hXio, const void *pData, int32_t cb, int32_t *pcbWritten) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  if ((h->flMode & XIO_WRITE) == 0) return QKERR_ILLEGAL_USAGE;
  if (h->iLayer < 0) return QKERR_NOT_INITIALIZED;
  XIOLAYER *pLayer = &h->aLayer[h->iLayer];
  if (pLayer->pfnWrite == nullptr) return QKERR_NOT_SUPPORTED;
  if (cb == 0) return QK_OK;
  if (cb < 0) return QkReport(kSource, __LINE__, QKERR_ILLEGAL_PARAMETER);
  if (pData == nullptr) return QKERR_ILLEGAL_PARAMETER;
  int32_t cbWritten = -1;
  QKRC rc = pLayer->pfnWrite(pLayer, pData, cb, &cbWritten);
  if (cbWritten < 0) cbWritten = rc == QK_OK ? cb : 0;  // the layer stored no count
  // A layer that took fewer bytes than given has not succeeded.
  if (rc == QK_OK && cbWritten < cb) rc = QKERR_DISK_FULL;
  if (pcbWritten != nullptr) *pcbWritten = cbWritten;
  return rc;
}

QKRC XioWriteByte(HXIO hXio, uint32_t ulByte) noexcept {
  uint8_t b = static_cast<uint8_t>(ulByte & 0xFFu);
  int32_t cbWritten = 0;
  return XioWrite(hXio, &b, 1, &cbWritten);
}

QKRC XioSeek(HXIO hXio, int32_t lOffset, int32_t lWhence) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  if (h->iLayer < 0) return QKERR_NOT_INITIALIZED;
  if (!InRange(lWhence, 0, 2)) return QKERR_ILLEGAL_PARAMETER;
  XIOLAYER *pLayer = &h->aLayer[h->iLayer];
  if (pLayer->pfnSeek == nullptr) return QKERR_NOT_SUPPORTED;
  if (lWhence == 0) {
    int64_t lTarget = static_cast<int64_t>(lOffset) + pLayer->lOrigin;
    if (lTarget != static_cast<int32_t>(lTarget)) return QKERR_OUT_OF_RANGE;
    lOffset = static_cast<int32_t>(lTarget);
  }
  QKRC rc = pLayer->pfnSeek(pLayer, lOffset, lWhence);
  if (rc == QK_OK) {
    h->iHistCur = 0;
    h->iHistNew = 0;
  }
  return rc;
}

int32_t XioTell(HXIO hXio) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) {
    TrcError(nullptr, kSource, __LINE__, "XIO handle is NULLHANDLE");
    return -1;
  }
  XIOLAYER *pLayer = TopLayer(h);
  if (pLayer == nullptr || pLayer->pfnTell == nullptr || !HistoryValid(h)) return -1;
  int32_t lPos = pLayer->pfnTell(pLayer);
  if (lPos < 0) return -1;
  // Bytes of the characters stepped back over have already left the layer.
  int64_t cbUnread = 0;
  for (int32_t i = h->iHistCur; i != h->iHistNew;) {
    i = (i + 1) % XIO_HISTORY_SIZE;
    cbUnread += h->aHistory[i].cbChar;
  }
  int64_t lResult = lPos - cbUnread - pLayer->lOrigin;
  return lResult < 0 || lResult > INT32_MAX ? -1 : static_cast<int32_t>(lResult);
}

QKRC XioSetReadFilter(HXIO hXio, PFNXIOFILTER *ppfnOld, void **ppOldData, PFNXIOFILTER pfnNew,
                      void *pNewData) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  if (ppfnOld != nullptr) *ppfnOld = h->pfnFilter;
  if (ppOldData != nullptr) *ppOldData = h->pFilterData;
  h->pfnFilter = pfnNew;
  h->pFilterData = pNewData;
  return QK_OK;
}

int32_t XioGetChar(HXIO hXio) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr || !PushBackValid(h)) return -1;
  if (h->nPushBack > 0) return h->aPushBack[--h->nPushBack];
  uint8_t b = 0;
  return XioReadByte(h, &b) == QK_OK ? b : -1;
}

QKRC XioUngetChar(HXIO hXio, int32_t lValue) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr || !PushBackValid(h)) return QKERR_ILLEGAL_HANDLE;
  if (h->nPushBack >= XIO_MAX_PUSHBACK) return QKERR_OUT_OF_RESOURCES;
  h->aPushBack[h->nPushBack++] = lValue;
  return QK_OK;
}

QKRC XioPushOrigin(HXIO hXio, int32_t lStep) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QkReport(kSource, __LINE__, QKERR_ILLEGAL_HANDLE);
  XIOLAYER *pLayer = TopLayer(h);
  if (pLayer == nullptr) return QkReport(kSource, __LINE__, QKERR_NOT_INITIALIZED);
  int64_t lOrigin = static_cast<int64_t>(pLayer->lOrigin) + lStep;
  if (lOrigin != static_cast<int32_t>(lOrigin)) {
    return QkReport(kSource, __LINE__, QKERR_OUT_OF_RANGE);
  }
  QkHookPtr<int32_t> pCell(static_cast<int32_t *>(QkMemQueryHooks()->pfnAlloc(sizeof(int32_t))));
  if (!pCell) return QkReport(kSource, __LINE__, QKERR_OUT_OF_MEMORY);
  *pCell.get() = lStep;
  if (pLayer->pOriginStack == nullptr) {
    HQKSTACK hStack = nullptr;
    QKRC rc = QkStackCreate(&hStack, QkMemFree, 0);
    if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
    pLayer->pOriginStack = hStack;
  }
  QKRC rc = QkStackPush(pLayer->pOriginStack, reinterpret_cast<uintptr_t>(pCell.get()));
  if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  pCell.release();  // the stack owns the cell now
  pLayer->lOrigin = static_cast<int32_t>(lOrigin);
  rc = XioSeek(h, 0, 0);
  if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  return QK_OK;
}

QKRC XioPopOrigin(HXIO hXio, int32_t *plStep) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QkReport(kSource, __LINE__, QKERR_ILLEGAL_HANDLE);
  XIOLAYER *pLayer = TopLayer(h);
  if (pLayer == nullptr) return QkReport(kSource, __LINE__, QKERR_NOT_INITIALIZED);
  HQKSTACK hStack = pLayer->pOriginStack;
  if (hStack == nullptr || QkStackCount(hStack) <= 0) {
    return QkReport(kSource, __LINE__, QKERR_NO_MORE_DATA);
  }
  uintptr_t ulItem = 0;
  QKRC rc = QkStackPop(hStack, &ulItem);
  if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  auto *pCell = reinterpret_cast<int32_t *>(ulItem);
  int32_t lStep = pCell != nullptr ? *pCell : 0;
  // The cell goes back through the stack's own release operation, which is
  // the creating module's (a host-made stack brings its own).
  if (hStack->pfnRelease != nullptr && pCell != nullptr) hStack->pfnRelease(pCell);
  int64_t lOrigin = static_cast<int64_t>(pLayer->lOrigin) - lStep;
  pLayer->lOrigin = static_cast<int32_t>(std::clamp<int64_t>(lOrigin, INT32_MIN, INT32_MAX));
  if (plStep != nullptr) *plStep = lStep;
  return QK_OK;
}

QKRC XioSaveLocation(HXIO hXio, int32_t iSlot) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  if (h->pfnSaveLocation == nullptr) return QKERR_NOT_SUPPORTED;
  return h->pfnSaveLocation(h, iSlot);
}

QKRC XioQueryLocation(HXIO hXio, int32_t iSlot, int32_t *plLine, int32_t *plColumn, char *pszBuffer,
                      int32_t cbBuffer) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  if (pszBuffer != nullptr && cbBuffer < 2) return QKERR_ILLEGAL_PARAMETER;
  if (!InRange(iSlot, 1, XIO_LOCATION_SLOTS)) return QKERR_OUT_OF_RANGE;
  const XIOLOCATION &loc = h->aLocation[iSlot - 1];
  if (plLine != nullptr) *plLine = loc.lLine;
  if (plColumn != nullptr) *plColumn = loc.lColumn;
  if (pszBuffer != nullptr) CopyPadded(pszBuffer, cbBuffer, loc.pszName ? loc.pszName : "?");
  return QK_OK;
}

QKRC XioQueryLayerName(HXIO hXio, char *pszBuffer, int32_t cbBuffer) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  if (pszBuffer == nullptr || cbBuffer < 1) return QKERR_ILLEGAL_PARAMETER;
  const XIOLAYER *pLayer = TopLayer(h);
  if (pLayer == nullptr) return QKERR_NOT_INITIALIZED;
  CopyPadded(pszBuffer, cbBuffer, pLayer->pszName != nullptr ? pLayer->pszName : "");
  return QK_OK;
}

QKRC XioSetDeleteOnClose(HXIO hXio, int32_t fDelete) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  XIOLAYER *pLayer = TopLayer(h);
  if (pLayer == nullptr) return QKERR_NOT_INITIALIZED;
  pLayer->fDeleteOnClose = fDelete;
  return QK_OK;
}

QKRC XioReset(HXIO hXio) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  if (h->pfnReset == nullptr) return QKERR_NOT_SUPPORTED;
  return h->pfnReset(h);
}
