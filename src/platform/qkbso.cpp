// File-handle I/O with QKRC results and the translation of error numbers.
#include <cerrno>
#include <cstdint>

#include "platform/posix/qkfioos.h"
#include "platform/qkproc.h"

namespace {

constexpr int32_t kInvalidHandle = -1;

struct OsErrorRow {
  uint32_t ulOsError;
  QKRC rc;
};

// Operating-system codes (OS/2 numbering) and their return codes; every code
// not listed is QKERR_ERROR.
constexpr OsErrorRow kOsErrors[] = {
    {0, QK_OK},
    {6, QKERR_ILLEGAL_PARAMETER},
    {11, QKERR_ILLEGAL_PARAMETER},
    {12, QKERR_ILLEGAL_PARAMETER},
    {26, QKERR_ILLEGAL_PARAMETER},
    {87, QKERR_ILLEGAL_PARAMETER},
    {115, QKERR_ILLEGAL_PARAMETER},
    {123, QKERR_ILLEGAL_PARAMETER},
    {180, QKERR_ILLEGAL_PARAMETER},
    {182, QKERR_ILLEGAL_PARAMETER},
    {190, QKERR_ILLEGAL_PARAMETER},
    {191, QKERR_ILLEGAL_PARAMETER},
    {192, QKERR_ILLEGAL_PARAMETER},
    {206, QKERR_ILLEGAL_PARAMETER},
    {309, QKERR_ILLEGAL_PARAMETER},
    {487, QKERR_ILLEGAL_PARAMETER},
    {65079, QKERR_ILLEGAL_PARAMETER},
    {4, QKERR_OUT_OF_RESOURCES},
    {8, QKERR_OUT_OF_RESOURCES},
    {36, QKERR_OUT_OF_RESOURCES},
    {103, QKERR_OUT_OF_RESOURCES},
    {164, QKERR_OUT_OF_RESOURCES},
    {194, QKERR_OUT_OF_RESOURCES},
    {199, QKERR_OUT_OF_RESOURCES},
    {201, QKERR_OUT_OF_RESOURCES},
    {290, QKERR_OUT_OF_RESOURCES},
    {291, QKERR_OUT_OF_RESOURCES},
    {298, QKERR_OUT_OF_RESOURCES},
    {2, QKERR_NOT_FOUND},
    {3, QKERR_NOT_FOUND},
    {127, QKERR_NOT_FOUND},
    {187, QKERR_NOT_FOUND},
    {301, QKERR_BUSY},
    {285, QKERR_EXISTS},
    {90, QKERR_ILLEGAL_USAGE},
    {195, QKERR_ILLEGAL_USAGE},
    {196, QKERR_ILLEGAL_USAGE},
    {198, QKERR_ILLEGAL_USAGE},
    {288, QKERR_ILLEGAL_USAGE},
    {295, QKERR_ILLEGAL_USAGE},
    {299, QKERR_ILLEGAL_USAGE},
    {300, QKERR_ILLEGAL_USAGE},
    {95, QKERR_INTERRUPTED},
    {322, QKERR_INTERRUPTED},
    {294, QKERR_TIMEOUT},
    {640, QKERR_TIMEOUT},
    {105, QKERR_OWNER_DIED},
    {5, QKERR_ACCESS},
    {33, QKERR_FILE_LOCKED},
    {108, QKERR_DRIVE_LOCKED},
    {32, QKERR_FILE_SHARING},
};

// Positions that a signed 32-bit result cannot carry are failures.
int32_t Position(int64_t llPosition) noexcept {
  return llPosition < 0 || llPosition > INT32_MAX ? -1 : static_cast<int32_t>(llPosition);
}

}  // namespace

QKRC QkFileRead(int32_t hFile, void *pBuffer, uint32_t cb, uint32_t *pcbRead) noexcept {
  if (hFile == kInvalidHandle) return QKERR_ILLEGAL_HANDLE;
  size_t cbRead = 0;
  int iErr = OsFileRead(hFile, pBuffer, cb, &cbRead);
  if (pcbRead != nullptr) *pcbRead = static_cast<uint32_t>(cbRead);
  if (iErr != 0) return QkErrnoToRc(iErr, QKERR_FILE_READ);
  return QK_OK;
}

// A write that a signal interrupts part-way, or that the descriptor takes
// in pieces, is continued until every byte is written. A failure after some
// bytes went answers the count of those, so the caller sees a short write.
QKRC QkFileWrite(int32_t hFile, const void *pData, uint32_t cb, uint32_t *pcbWritten) noexcept {
  if (hFile == kInvalidHandle) return QKERR_ILLEGAL_HANDLE;
  const auto *pb = static_cast<const uint8_t *>(pData);
  uint32_t cbDone = 0;
  do {
    size_t cbStep = 0;
    int iErr = OsFileWrite(hFile, pb + cbDone, cb - cbDone, &cbStep);
    if (iErr != 0) {
      if (cbDone == 0) return QkErrnoToRc(iErr, QKERR_FILE_WRITE);
      break;
    }
    if (cbStep == 0) break;
    cbDone += static_cast<uint32_t>(cbStep);
  } while (cbDone < cb);
  if (pcbWritten != nullptr) *pcbWritten = cbDone;
  return QK_OK;
}

int32_t QkFileSeek(int32_t hFile, int32_t lOffset, int32_t lWhence) noexcept {
  return Position(QkFileSeek64(hFile, lOffset, lWhence));
}

int32_t QkFileTell(int32_t hFile) noexcept { return Position(QkFileTell64(hFile)); }

int64_t QkFileSeek64(int32_t hFile, int64_t llOffset, int32_t lWhence) noexcept {
  if (lWhence < 0 || lWhence > 2) return -1;
  int64_t llPosition = -1;
  return OsFileSeek(hFile, llOffset, lWhence, &llPosition) == 0 ? llPosition : -1;
}

int64_t QkFileTell64(int32_t hFile) noexcept { return QkFileSeek64(hFile, 0, 1); }

QKRC QkFileClose(int32_t hFile) noexcept {
  if (hFile == kInvalidHandle) return QKERR_ILLEGAL_HANDLE;
  int iErr = OsFileClose(hFile);
  if (iErr != 0) return QkErrnoToRc(iErr, QKERR_FILE_CLOSE);
  return QK_OK;
}

// A directory opens for reading on this system, but it is no file to read.
int32_t QkFileOpen(const char *pszName, bool fWrite, bool fAppend, QKRC *prc) noexcept {
  int hFile = -1;
  int iErr = pszName == nullptr ? -1 : OsFileOpen(pszName, fWrite, fAppend, &hFile);
  OSFILESTATUS status{};
  if (iErr == 0 && !fWrite && OsFileQueryStatus(hFile, &status) == 0 && status.fDirectory) {
    OsFileClose(hFile);
    iErr = EISDIR;
  }
  QKRC rc = iErr != 0 ? QkErrnoToRc(iErr, QKERR_FILE_OPEN) : QK_OK;
  if (prc != nullptr) *prc = rc;
  return rc == QK_OK ? hFile : -1;
}

QKRC QkErrnoToRc(int iErrno, QKRC rcDefault) noexcept { return iErrno == 0 ? QK_OK : rcDefault; }

QKRC QkOsErrorToRc(uint32_t ulOsError) noexcept {
  for (const OsErrorRow &row : kOsErrors) {
    if (row.ulOsError == ulOsError) return row.rc;
  }
  return QKERR_ERROR;
}
