// The error reports and the call forms built on them.
#include <cstdarg>

#include "trace/qkrctab.h"
#include "trace/trace.h"

int32_t TrcError(HTRC, const char *, int32_t, const char *, ...) noexcept { return 0; }

int32_t TrcDumpHistory(HTRC) noexcept { return 0; }

QKRC QkReport(const char *pszSource, int32_t lLine, QKRC rc) noexcept {
  TrcError(nullptr, pszSource, lLine, "rc=(0x%0x,%d,%s)", rc, rc, QkRcText(rc));
  TrcDumpHistory(nullptr);
  return rc;
}

QKRC QkReportLabel(const char *pszSource, int32_t lLine, const char *pszText, QKRC rc) noexcept {
  TrcError(nullptr, pszSource, lLine, "%s : rc=(0x%x,%d,%s)", pszText, rc, rc, QkRcText(rc));
  return rc;
}
