// The history dump and the call forms built on the error report.
#include "concurrency/qkstack.h"
#include "platform/qkmem.h"
#include "platform/qkstring.h"
#include "trace/qkrctab.h"
#include "trace/trcinst.h"

namespace {

// Set while this thread dumps a history: a dump that the dump itself starts
// (a failing stack lock reporting through the error idiom) returns at once.
constinit thread_local bool t_fDumping = false;

class DumpScope {
 public:
  DumpScope() noexcept { t_fDumping = true; }
  ~DumpScope() { t_fDumping = false; }
  DumpScope(const DumpScope &) = delete;
  DumpScope &operator=(const DumpScope &) = delete;
};

// A copy of history line iLine, taken under the lock so that a concurrent
// exit cannot free the line under the dump. Null at the end of the history.
char *CopyHistoryLine(TRCINSTANCE *pInst, int32_t iLine, bool *pfEnd) noexcept {
  TrcAccess access(pInst);
  *pfEnd = true;
  if (pInst->hHistory == nullptr) return nullptr;
  uintptr_t ulLine = 0;
  QKRC rc = QkStackQueryItem(pInst->hHistory, iLine, &ulLine);
  if (rc != QK_OK) {
    TrcSink("Error querying stack item (Rc = %d)", static_cast<int>(rc));
    return nullptr;
  }
  *pfEnd = false;
  return QkMemQueryHooks()->pfnStrDup(reinterpret_cast<const char *>(ulLine));
}

int32_t CountHistory(TRCINSTANCE *pInst) noexcept {
  TrcAccess access(pInst);
  return pInst->hHistory != nullptr ? QkStackCount(pInst->hHistory) : 0;
}

}  // namespace

int32_t TrcDumpHistory(HTRC hTrc) noexcept {
  if (TrcIsSuppressed() || t_fDumping) return 0;
  TrcCall call;
  if (call.refused()) return 0;
  DumpScope dump;
  TRCINSTANCE *pInst = TrcResolve(hTrc);
  const int32_t cLines = CountHistory(pInst);
  for (int32_t iLine = 0; iLine < cLines; ++iLine) {
    bool fEnd = false;
    char *pszLine = CopyHistoryLine(pInst, iLine, &fEnd);
    if (fEnd) break;
    if (pszLine == nullptr) continue;
    QkStrTrimRight(pszLine);
    // Written as the value of "%s", never as a format of its own.
    TrcError(pInst, "", 0, "%s", pszLine);
    QkMemQueryHooks()->pfnFree(pszLine);
  }
  return 0;
}

QKRC QkReport(const char *pszSource, int32_t lLine, QKRC rc) noexcept {
  TrcError(nullptr, pszSource, lLine, "rc=(0x%0x,%d,%s)", rc, rc, QkRcText(rc));
  TrcDumpHistory(nullptr);
  return rc;
}

QKRC QkReportLabel(const char *pszSource, int32_t lLine, const char *pszText, QKRC rc) noexcept {
  TrcError(nullptr, pszSource, lLine, "%s : rc=(0x%x,%d,%s)", pszText, rc, rc, QkRcText(rc));
  return rc;
}
