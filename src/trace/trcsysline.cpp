// The system lines: the platform's last error and the operating-system version.
#include <cstdio>

#include "platform/qkproc.h"
#include "platform/qkstring.h"
#include "trace/trace.h"

namespace {

// Returns string literals, so the caller never frees the name. Codes without a case, such as 0, 10
// and 12, give "Unknown".
const char *SystemName(uint8_t bSystem) noexcept {
  switch (bSystem) {
    case 1:
      return "Windows 3.x";
    case 2:
      return "Windows 95";
    case 3:
      return "Windows 98";
    case 4:
      return "Windows NT";
    case 5:
      return "Windows 2000";
    case 6:
      return "Windows XP";
    case 7:
      return "OS/2";
    case 8:
      return "Linux";
    case 9:
      return "Solaris";
    case 11:
      return "AIX";
    case 13:
      return "OS/400";
    default:
      return "Unknown";
  }
}

// The text of a last-error code: its decimal number.
void LastErrorText(int32_t lError, char *pszText, size_t cbText) noexcept {
  std::snprintf(pszText, cbText, "%d", lError);
}

}  // namespace

int32_t TrcLastError(HTRC hTrc, const char *pszFile, int32_t lLine) noexcept {
  // Read before anything else: the system calls made while the line is formatted and written could
  // replace the last error.
  const int32_t lError = QkQueryLastError();
  // Sixteen bytes hold the longest result: "-2147483648" is 11 characters plus the terminating
  // zero.
  char szText[16];
  LastErrorText(lError, szText, sizeof szText);
  TrcHigh(hTrc, pszFile, lLine, "System \"last\" error '%d': '%s'", lError, szText);
  return 0;
}

// TrcError writes at TRCL_FATAL, which equals the initial threshold, and only levels below the
// threshold are dropped, so this line appears on an initialized instance whose level was never
// changed.
int32_t TrcLastErrorFatal(HTRC hTrc, const char *pszFile, int32_t lLine) noexcept {
  const int32_t lError = QkQueryLastError();
  char szText[16];
  LastErrorText(lError, szText, sizeof szText);
  TrcError(hTrc, pszFile, lLine, "System \"last\" error '%d': '%s'", lError, szText);
  return 0;
}

int32_t TrcOsVersion(HTRC hTrc, const char *pszFile, int32_t lLine) noexcept {
  QKOSVERSION version{};
  QKRC rc = QkQueryOsVersion(&version);
  if (rc != QK_OK) {
    // A failed query shows only in the trace: the caller gets 0 either way. The cast matches %ld.
    TrcHigh(hTrc, pszFile, lLine, "Error querying operating system version (Rc = '%ld')",
            static_cast<long>(rc));
    return 0;
  }
  TrcInfo(hTrc, pszFile, lLine, "OS: %s Version: %d.%d Build: %d Service Level: %s",
          SystemName(version.bSystem), version.lMajor, version.lMinor, version.lBuild,
          version.szServiceLevel);
  return 0;
}
