// Mutex and event semaphores with QKRC results over the operating-system tier.
#include "concurrency/sembase.h"

#include "platform/posix/qksemos.h"
#include "platform/qkproc.h"
#include "trace/trace.h"

namespace {
// Goes with __LINE__ into each error report. A result that a caller may expect, such as a
// request's timeout, is returned without a report.
constexpr const char *kSource = "sembase.c";
}

// A name that already exists is no error: the existing mutex is opened instead. *phmtx and
// *pfOwned are written only on success.
QKRC SemCreateMutex(HMTX *phmtx, const char *pszName, int32_t fInitiallyOwned,
                    int32_t *pfOwned) noexcept {
  if (phmtx == nullptr) return QKERR_ILLEGAL_PARAMETER;
  char szSysName[OS_SEM_NAME_SIZE];
  const char *pszSysName = OsSemBuildName(szSysName, pszName, false);
  HMTX hmtx = 0;
  uint32_t ulErr = OsCreateMutexSem(pszSysName, &hmtx, DC_SEM_SHARED, fInitiallyOwned != 0);
  if (ulErr == OSERR_DUPLICATE_NAME) {
    // Hands on the name already built above, not the caller's pszName.
    QKRC rc = SemOpenMutex(&hmtx, pszSysName);
    if (rc != QK_OK) return rc;
    *phmtx = hmtx;
    // The opened mutex is not owned by this call even if fInitiallyOwned was set, so a caller that
    // needs ownership must look at *pfOwned. QkStackCreate turns this 0 into QKERR_BUSY.
    if (pfOwned != nullptr) *pfOwned = 0;
    return QK_OK;
  }
  if (ulErr != 0) return QkOsErrorToRc(ulErr);
  *phmtx = hmtx;
  if (pfOwned != nullptr) *pfOwned = fInitiallyOwned;
  return QK_OK;
}

QKRC SemOpenMutex(HMTX *phmtx, const char *pszName) noexcept {
  if (phmtx == nullptr) return QkReport(kSource, __LINE__, QKERR_ILLEGAL_PARAMETER);
  char szSysName[OS_SEM_NAME_SIZE];
  const char *pszSysName = OsSemBuildName(szSysName, pszName, true);
  HMTX hmtx = 0;
  uint32_t ulErr = OsOpenMutexSem(pszSysName, &hmtx);
  if (ulErr != 0) return QkReport(kSource, __LINE__, QkOsErrorToRc(ulErr));
  *phmtx = hmtx;
  return QK_OK;
}

// Reports nothing itself; callers such as StackLock report a failure. Each successful request
// needs its own SemReleaseMutex.
QKRC SemRequestMutex(HMTX hmtx, int32_t lTimeoutMs) noexcept {
  return QkOsErrorToRc(OsRequestMutexSem(hmtx, lTimeoutMs));
}

QKRC SemReleaseMutex(HMTX hmtx) noexcept {
  QKRC rc = QkOsErrorToRc(OsReleaseMutexSem(hmtx));
  if (rc != QK_OK) {
    // Traced here with the handle because callers that report the failure pass on only the code.
    TrcError(nullptr, kSource, __LINE__, "Error releasing mutex sem '%d' (Rc = '%ld')",
             static_cast<unsigned>(hmtx), static_cast<long>(rc));
  }
  return rc;
}

QKRC SemCloseMutex(HMTX hmtx) noexcept {
  QKRC rc = QkOsErrorToRc(OsCloseMutexSem(hmtx));
  if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  return QK_OK;
}

// Unlike SemCreateMutex, a duplicate name is returned as an error and the existing event is not
// opened.
QKRC SemCreateEvent(HEV *phev, const char *pszName, int32_t fPosted) noexcept {
  if (phev == nullptr) return QKERR_ILLEGAL_PARAMETER;
  char szSysName[OS_SEM_NAME_SIZE];
  const char *pszSysName = OsSemBuildName(szSysName, pszName, false);
  HEV hev = 0;
  uint32_t ulErr = OsCreateEventSem(pszSysName, &hev, DC_SEM_SHARED, fPosted != 0);
  if (ulErr != 0) return QkOsErrorToRc(ulErr);
  *phev = hev;
  return QK_OK;
}

QKRC SemOpenEvent(HEV *phev, const char *pszName) noexcept {
  if (phev == nullptr) return QkReport(kSource, __LINE__, QKERR_ILLEGAL_PARAMETER);
  char szSysName[OS_SEM_NAME_SIZE];
  const char *pszSysName = OsSemBuildName(szSysName, pszName, false);
  HEV hev = 0;
  uint32_t ulErr = OsOpenEventSem(pszSysName, &hev);
  if (ulErr != 0) return QkReport(kSource, __LINE__, QkOsErrorToRc(ulErr));
  *phev = hev;
  return QK_OK;
}

QKRC SemCloseEvent(HEV hev) noexcept {
  QKRC rc = QkOsErrorToRc(OsCloseEventSem(hev));
  if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  return QK_OK;
}

QKRC SemWaitEvent(HEV hev, int32_t lTimeoutMs) noexcept {
  QKRC rc = QkOsErrorToRc(OsWaitEventSem(hev, lTimeoutMs));
  // A timeout is an ordinary answer for a wait with a limit, so it reaches the caller unreported;
  // other failures are reported.
  if (rc != QK_OK && rc != QKERR_TIMEOUT) return QkReport(kSource, __LINE__, rc);
  return rc;
}

QKRC SemPostEvent(HEV hev) noexcept {
  uint32_t ulErr = OsPostEventSem(hev);
  // Tested before the conversion to a QKRC, so that posting twice without a reset in between
  // succeeds both times.
  if (ulErr == OSERR_ALREADY_POSTED) return QK_OK;
  QKRC rc = QkOsErrorToRc(ulErr);
  if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  return QK_OK;
}

QKRC SemResetEvent(HEV hev) noexcept {
  // Receives the post count that the call demands; the value is dropped.
  uint32_t cPosts = 0;
  uint32_t ulErr = OsResetEventSem(hev, &cPosts);
  // The event is already in the state asked for, so this counts as success, as in SemPostEvent.
  if (ulErr == OSERR_ALREADY_RESET) return QK_OK;
  QKRC rc = QkOsErrorToRc(ulErr);
  if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  return QK_OK;
}
