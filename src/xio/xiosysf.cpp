// The system-file backend: an XIO layer over a POSIX descriptor. Reads go
// through a 4096-byte buffer with a logical position, so tells and seeks that
// land in the buffered bytes need no system call; writes go straight through.
// A layer attached "from here" counts its positions from where the descriptor
// stood at the attach, so it never asks for that place unless the descriptor
// has to move.
#include "xio/xiosysf.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/qkfsys.h"
#include "platform/qkmem.h"
#include "platform/qkproc.h"
#include "trace/trace.h"
#include "xio/xiobase.h"

namespace {

constexpr const char *kSource = "xiosysf.c";
constexpr int32_t kcbBuffer = kXioSysFileBuffer;

// The backend's view of the layer's six data words. While the buffer exists,
// the descriptor stands just behind the last buffered byte and lPosition is
// the file offset of the next byte the stream delivers, as long as that fits
// 32 bits; beyond, it is kBeyond and the descriptor tells the position.
// Without the buffer the descriptor's own position is the stream's.
struct __attribute__((may_alias)) XIOSYSFILE {
  int32_t hFile;
  uint8_t *pbBuffer;
  int32_t cbBuffer;
  int32_t ibBuffer;
  int32_t lPosition;
  PFNQKFREE pfnFreeBuffer;
};
static_assert(sizeof(XIOSYSFILE) <= sizeof(XIOLAYER::aulBackend));
static_assert(alignof(XIOSYSFILE) <= alignof(XIOLAYER));
static_assert(offsetof(XIOSYSFILE, hFile) == 0);
static_assert(sizeof(void *) != 4 ||
              (offsetof(XIOSYSFILE, pbBuffer) == 4 && offsetof(XIOSYSFILE, cbBuffer) == 8 &&
               offsetof(XIOSYSFILE, ibBuffer) == 12 && offsetof(XIOSYSFILE, lPosition) == 16 &&
               offsetof(XIOSYSFILE, pfnFreeBuffer) == 20 && sizeof(XIOSYSFILE) == 24));

XIOSYSFILE *Data(XIOLAYER *pLayer) noexcept {
  return reinterpret_cast<XIOSYSFILE *>(pLayer->aulBackend);
}

constexpr int32_t kBeyond = -1;

int32_t Narrow(int64_t llPosition) noexcept {
  return llPosition >= 0 && llPosition <= INT32_MAX ? static_cast<int32_t>(llPosition) : kBeyond;
}

// Where a new buffer starts: the descriptor's position, or for a descriptor
// without positions (a pipe) 0, counting from where it stands.
int32_t StartPosition(int32_t hFile) noexcept {
  int64_t llPosition = QkFileTell64(hFile);
  return llPosition < 0 ? 0 : Narrow(llPosition);
}

QKRC SysRead(XIOLAYER *pLayer, void *pBuffer, int32_t cb, int32_t *pcbRead) noexcept;
QKRC SysSeekFromHere(XIOLAYER *pLayer, int32_t lOffset, int32_t lWhence) noexcept;

bool FromHere(const XIOLAYER *pLayer) noexcept { return pLayer->pfnSeek == SysSeekFromHere; }

// The stream's position in full; -1 when it cannot be known (a layer from
// here beyond 32 bits).
int64_t FullPosition(const XIOLAYER *pLayer, const XIOSYSFILE *f) noexcept {
  if (f->lPosition != kBeyond) return f->lPosition;
  if (FromHere(pLayer)) return -1;
  int64_t llBehind = QkFileTell64(f->hFile);
  return llBehind < 0 ? -1 : llBehind - (f->cbBuffer - f->ibBuffer);
}

// The descriptor's position where the positions of the layer count from: 0,
// or for a layer from here the place of the attach (-1 when it cannot be
// known). The descriptor stands behind the buffered bytes, or without a
// buffer at the stream's position.
int64_t Origin(const XIOLAYER *pLayer, const XIOSYSFILE *f) noexcept {
  if (!FromHere(pLayer)) return 0;
  const int64_t llAt = QkFileTell64(f->hFile);
  if (llAt < 0 || f->lPosition == kBeyond) return -1;
  return llAt - (int64_t{f->lPosition} + (f->cbBuffer - f->ibBuffer));
}

// The top layer of a valid stream when it is one of this backend's.
XIOLAYER *TopSysLayer(HXIO h) noexcept {
  if (h->iLayer < 0) return nullptr;
  XIOLAYER *pLayer = &h->aLayer[h->iLayer];
  return pLayer->pfnRead == SysRead ? pLayer : nullptr;
}

QKRC SysRead(XIOLAYER *pLayer, void *pBuffer, int32_t cb, int32_t *pcbRead) noexcept {
  XIOSYSFILE *f = Data(pLayer);
  if (f->pbBuffer == nullptr) {
    // Only bytes a read has put there are ever taken: nothing to clear.
    f->pbBuffer = static_cast<uint8_t *>(QkMemQueryHooks()->pfnAlloc(kcbBuffer));
    if (f->pbBuffer == nullptr) {
      if (pcbRead != nullptr) *pcbRead = 0;
      return QkReport(kSource, __LINE__, QKERR_OUT_OF_MEMORY);
    }
    f->cbBuffer = 0;
    f->ibBuffer = 0;
    f->pfnFreeBuffer = QkMemFree;
    if (!FromHere(pLayer)) f->lPosition = StartPosition(f->hFile);
  }
  auto *pbDst = static_cast<uint8_t *>(pBuffer);
  int32_t cbTotal = 0;
  QKRC rc = QK_OK;
  for (;;) {
    int32_t n = std::min(cb - cbTotal, f->cbBuffer - f->ibBuffer);
    if (n > 0) {
      std::memcpy(pbDst + cbTotal, f->pbBuffer + f->ibBuffer, static_cast<size_t>(n));
      f->ibBuffer += n;
      if (f->lPosition != kBeyond) {
        f->lPosition = f->lPosition <= INT32_MAX - n ? f->lPosition + n : kBeyond;
      }
      cbTotal += n;
    }
    if (cbTotal >= cb) break;
    uint32_t cbGot = 0;
    rc = QkFileRead(f->hFile, f->pbBuffer, kcbBuffer, &cbGot);
    if (rc != QK_OK) {
      f->cbBuffer = 0;
      f->ibBuffer = 0;
      QkReport(kSource, __LINE__, rc);
      break;
    }
    f->cbBuffer = static_cast<int32_t>(std::min<uint32_t>(cbGot, kcbBuffer));
    f->ibBuffer = 0;
    if (f->cbBuffer == 0) {
      rc = QKERR_NO_MORE_DATA;
      break;
    }
  }
  if (pcbRead != nullptr) *pcbRead = cbTotal;
  return rc;
}

QKRC SysWrite(XIOLAYER *pLayer, const void *pData, int32_t cb, int32_t *pcbWritten) noexcept {
  XIOSYSFILE *f = Data(pLayer);
  uint32_t cbDone = 0;
  QKRC rc = cb < 0 ? QKERR_ILLEGAL_PARAMETER
                   : QkFileWrite(f->hFile, pData, static_cast<uint32_t>(cb), &cbDone);
  if (rc != QK_OK) cbDone = 0;
  if (rc == QK_OK && cbDone < static_cast<uint32_t>(cb)) rc = QKERR_DISK_FULL;
  if (pcbWritten != nullptr) *pcbWritten = static_cast<int32_t>(cbDone);
  return rc;
}

// A seek that fails leaves the descriptor, the buffered bytes and the
// position as they were.
QKRC Seek(XIOLAYER *pLayer, int32_t lOffset, int32_t lWhence) noexcept {
  XIOSYSFILE *f = Data(pLayer);
  if (lWhence < 0 || lWhence > 2) return QKERR_ILLEGAL_PARAMETER;
  const bool fFromHere = FromHere(pLayer);
  if (f->pbBuffer == nullptr && !fFromHere) {
    return QkFileSeek64(f->hFile, lOffset, lWhence) == -1 ? QKERR_OUT_OF_RANGE : QK_OK;
  }
  int64_t llTarget = -1;
  if (lWhence != 2) {
    int64_t llPosition = FullPosition(pLayer, f);
    if (llPosition < 0) return QKERR_OUT_OF_RANGE;
    llTarget = lWhence == 0 ? lOffset : llPosition + lOffset;
    int64_t llStart = llPosition - f->ibBuffer;
    if (f->cbBuffer > 0 && llTarget >= llStart && llTarget < llStart + f->cbBuffer) {
      f->ibBuffer += static_cast<int32_t>(llTarget - llPosition);
      f->lPosition = Narrow(llTarget);
      return QK_OK;
    }
    if (llTarget < 0) return QKERR_OUT_OF_RANGE;
  }
  // The descriptor moves: a layer from here first learns where it counts from.
  const int64_t llOrigin = Origin(pLayer, f);
  if (llOrigin < 0) return QKERR_OUT_OF_RANGE;
  const int64_t llResult = lWhence == 2 ? QkFileSeek64(f->hFile, lOffset, 2)
                                        : QkFileSeek64(f->hFile, llOrigin + llTarget, 0);
  if (llResult == -1) return QKERR_OUT_OF_RANGE;
  f->cbBuffer = 0;
  f->ibBuffer = 0;
  f->lPosition = Narrow(llResult - llOrigin);
  return QK_OK;
}

QKRC SysSeek(XIOLAYER *pLayer, int32_t lOffset, int32_t lWhence) noexcept {
  return Seek(pLayer, lOffset, lWhence);
}

QKRC SysSeekFromHere(XIOLAYER *pLayer, int32_t lOffset, int32_t lWhence) noexcept {
  return Seek(pLayer, lOffset, lWhence);
}

int32_t SysTell(XIOLAYER *pLayer) noexcept {
  XIOSYSFILE *f = Data(pLayer);
  return f->pbBuffer != nullptr || FromHere(pLayer) ? f->lPosition : QkFileTell(f->hFile);
}

void ReleaseBuffer(XIOSYSFILE *f) noexcept {
  (f->pfnFreeBuffer != nullptr ? f->pfnFreeBuffer : QkMemFree)(f->pbBuffer);
  f->pbBuffer = nullptr;
  f->cbBuffer = 0;
  f->ibBuffer = 0;
}

// Releases the buffer, closes an owned descriptor and deletes the file when
// asked; every step runs, and the first failure is the result.
QKRC SysClose(XIOLAYER *pLayer) noexcept {
  XIOSYSFILE *f = Data(pLayer);
  QKRC rcFirst = QK_OK;
  if (f->pbBuffer != nullptr) ReleaseBuffer(f);
  if (pLayer->fOwned != 0) {
    QKRC rc = QkFileClose(f->hFile);
    f->hFile = -1;
    if (rcFirst == QK_OK) rcFirst = rc;
  }
  if (pLayer->fDeleteOnClose != 0) {
    const char *pszName = pLayer->pszName != nullptr ? pLayer->pszName : "";
    QKRC rc = QkFsDeleteFile(pszName);
    if (rc != QK_OK) {
      TrcError(nullptr, kSource, __LINE__, "Error deleting file '%s' after close (Rc = '%ld')",
               pszName, static_cast<long>(rc));
      if (rcFirst == QK_OK) rcFirst = rc;
    }
  }
  return rcFirst;
}

}  // namespace

namespace {

XIOLAYER Layer(int32_t hFile, bool fFromHere) noexcept {
  XIOLAYER layer{};
  Data(&layer)->hFile = hFile;
  layer.pfnRead = SysRead;
  layer.pfnWrite = SysWrite;
  layer.pfnSeek = fFromHere ? SysSeekFromHere : SysSeek;
  layer.pfnTell = SysTell;
  layer.pfnClose = SysClose;
  return layer;
}

QKRC Attach(HXIO hXio, const char *pszName, int32_t fOwned, int32_t hFile,
            bool fFromHere) noexcept {
  XIOLAYER layer = Layer(hFile, fFromHere);
  return XioPushLayer(hXio, &layer, pszName, fOwned);
}

// The release of a buffer its layer's creator keeps.
QKRC KeepBuffer(void * /*pBuffer*/) noexcept { return QK_OK; }

}  // namespace

QKRC XioAttachSysFile(HXIO hXio, const char *pszName, int32_t fOwned, int32_t hFile) noexcept {
  return Attach(hXio, pszName, fOwned, hFile, false);
}

QKRC XioAttachSysFileFromHere(HXIO hXio, const char *pszName, int32_t fOwned,
                              int32_t hFile) noexcept {
  return Attach(hXio, pszName, fOwned, hFile, true);
}

QKRC XioAttachSysFileFromHereIn(HXIO hXio, XIOSYSFILESTORE *pStore, int32_t hFile) noexcept {
  if (pStore == nullptr) return QKERR_ILLEGAL_PARAMETER;
  // The buffer is there from the start, empty, as a layer from here counts
  // from the attach; the first read fills it.
  XIOLAYER layer = Layer(hFile, true);
  XIOSYSFILE *f = Data(&layer);
  f->pbBuffer = pStore->abBuffer;
  f->pfnFreeBuffer = KeepBuffer;
  pStore->szName[0] = '\0';
  return XioPushLayerKeptName(hXio, &layer, pStore->szName, 0);
}

QKRC XioOpenFile(HXIO hXio, const char *pszName) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  if (pszName == nullptr || *pszName == '\0') return QKERR_ILLEGAL_PARAMETER;
  if (std::strlen(pszName) > 4 &&
      (std::strncmp(pszName, "MVS:", 4) == 0 || std::strncmp(pszName, "mvs:", 4) == 0)) {
    pszName += 4;
  }
  bool fRead = (h->flMode & XIO_READ) != 0;
  bool fAppend = !fRead && (h->flMode & XIO_APPEND) != 0;
  // Appending continues an existing file; it never creates one.
  if (fAppend && QkFsExists(pszName) == 0) return QKERR_FILE_OPEN;
  QKRC rc = QK_OK;
  int32_t hFile = QkFileOpen(pszName, !fRead, fAppend, &rc);
  if (hFile == -1) return QKERR_FILE_OPEN;
  rc = XioAttachSysFile(h, pszName, 1, hFile);
  if (rc != QK_OK) QkFileClose(hFile);  // not attached: the descriptor is still ours
  return rc;
}

QKRC XioDetachFileHandle(HXIO hXio, int32_t *phFile) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  if (h->iLayer < 0) return QKERR_NOT_INITIALIZED;
  if (phFile == nullptr) return QKERR_ILLEGAL_PARAMETER;
  XIOLAYER *pLayer = TopSysLayer(h);
  if (pLayer == nullptr) return QKERR_NOT_SUPPORTED;
  XIOSYSFILE *f = Data(pLayer);
  *phFile = f->hFile;
  if (f->pbBuffer != nullptr) {
    // The descriptor must stand where the reader stands, else the buffered
    // bytes would be lost: on failure the buffer stays.
    const int64_t llPosition = FullPosition(pLayer, f);
    const int64_t llOrigin = Origin(pLayer, f);
    if (llPosition < 0 || llOrigin < 0 || QkFileSeek64(f->hFile, llOrigin + llPosition, 0) == -1) {
      return QKERR_OUT_OF_RANGE;
    }
    ReleaseBuffer(f);
  }
  return QK_OK;
}

int32_t XioQueryFileHandle(HXIO hXio) noexcept {
  int32_t hFile = -1;
  return XioDetachFileHandle(hXio, &hFile) == QK_OK ? hFile : -1;
}

QKRC XioResyncFile(HXIO hXio) noexcept {
  HXIO h = XioValidate(hXio);
  if (h == nullptr) return QKERR_ILLEGAL_HANDLE;
  if (h->iLayer < 0) return QKERR_NO_MORE_DATA;
  XIOLAYER *pLayer = TopSysLayer(h);
  // A layer from here cannot tell where a descriptor moved by others stands.
  if (pLayer == nullptr || FromHere(pLayer)) return QKERR_NOT_SUPPORTED;
  XIOSYSFILE *f = Data(pLayer);
  f->cbBuffer = 0;
  f->ibBuffer = 0;
  f->lPosition = Narrow(QkFileTell64(f->hFile));
  return QK_OK;
}
