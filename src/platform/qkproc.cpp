// The program's path, directory and name, local time, sleep, clocks, the
// operating-system version and the last error.
#include "platform/qkproc.h"

#include <climits>
#include <cstring>
#include <mutex>

#include "platform/posix/qkprocos.h"
#include "platform/qkfsys.h"
#include "platform/qkstring.h"
#include "trace/trace.h"

namespace {

constexpr const char *kSource = "qkproc.c";
constexpr uint8_t kSystemLinux = 8;

// Reads a decimal number at *ppsz and moves past it; 0 when there is none.
int32_t ParseNumber(const char **ppsz) noexcept {
  int32_t l = 0;
  for (; **ppsz >= '0' && **ppsz <= '9'; ++*ppsz) {
    if (l <= (INT32_MAX - 9) / 10) l = l * 10 + (**ppsz - '0');
  }
  return l;
}

// The executable's path, asked of the system once per process: the trace
// needs it at every open, and it does not change while the process runs.
class ModulePath {
 public:
  // The path and its length; a failure's system code when there is none.
  uint32_t Query(const char **ppszPath, size_t *pcch) noexcept {
    std::lock_guard<std::mutex> lock(mtx_);
    if (!fKnown_) {
      ulErr_ = OsQueryExePath(szPath_, sizeof szPath_, &cch_);
      fKnown_ = true;
    }
    *ppszPath = szPath_;
    *pcch = cch_;
    return ulErr_;
  }

 private:
  std::mutex mtx_;
  bool fKnown_ = false;
  uint32_t ulErr_ = 0;
  size_t cch_ = 0;
  char szPath_[PATH_MAX] = "";
};

constinit ModulePath g_modulePath;

}  // namespace

QKRC QkSleep(uint32_t ulMs) noexcept {
  OsSleep(ulMs);
  return QK_OK;
}

QKRC QkQueryModulePath(char *pszBuffer, uint32_t cbBuffer) noexcept {
  if (pszBuffer == nullptr || cbBuffer == 0) return QKERR_ILLEGAL_PARAMETER;
  const char *pszPath = nullptr;
  size_t cch = 0;
  uint32_t ulErr = g_modulePath.Query(&pszPath, &cch);
  if (ulErr != 0) return QkOsErrorToRc(ulErr);
  if (cch + 1 > cbBuffer) return QKERR_BUFFER_TOO_SMALL;
  std::memcpy(pszBuffer, pszPath, cch + 1);
  return QK_OK;
}

QKRC QkQueryProgramDir(char *pszBuffer, int32_t cbBuffer) noexcept {
  if (pszBuffer == nullptr || cbBuffer <= 0) return QKERR_ILLEGAL_PARAMETER;
  char szPath[PATH_MAX];
  QKRC rc = QkQueryModulePath(szPath, sizeof szPath);
  if (rc != QK_OK) return rc;
  char szDir[PATH_MAX];
  rc = QkFsSplitPath(szDir, sizeof szDir, nullptr, 0, szPath);
  if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  size_t cch = std::strlen(szDir);
  if (cch + 1 > static_cast<size_t>(cbBuffer)) {
    return QkReport(kSource, __LINE__, QKERR_BUFFER_TOO_SMALL);
  }
  std::memcpy(pszBuffer, szDir, cch + 1);
  return QK_OK;
}

QKRC QkQueryProgramName(char *pszBuffer, size_t cbBuffer) noexcept {
  if (pszBuffer == nullptr || cbBuffer == 0) return QKERR_ILLEGAL_PARAMETER;
  pszBuffer[0] = '\0';
  char szPath[PATH_MAX];
  QKRC rc = QkQueryModulePath(szPath, sizeof szPath);
  if (rc != QK_OK) return rc;
  const char *pszName = QkFsFindName(szPath);
  size_t cch = static_cast<size_t>(QkFsFindExt(pszName) - pszName);
  if (cch + 1 > cbBuffer) return QKERR_BUFFER_TOO_SMALL;
  std::memcpy(pszBuffer, pszName, cch);
  pszBuffer[cch] = '\0';
  return QK_OK;
}

QKRC QkQueryLocalTime(QKDATETIME *pDateTime) noexcept {
  if (pDateTime == nullptr) return QKERR_ILLEGAL_PARAMETER;
  OSLOCALTIME local{};
  *pDateTime = QKDATETIME{};
  if (!OsLocalTime(&local)) return QK_OK;
  pDateTime->usYear = static_cast<uint16_t>(local.lYear);
  pDateTime->bMonth = static_cast<uint8_t>(local.lMonth);
  pDateTime->bDay = static_cast<uint8_t>(local.lDay);
  pDateTime->bHour = static_cast<uint8_t>(local.lHour);
  pDateTime->bMinute = static_cast<uint8_t>(local.lMinute);
  pDateTime->bSecond = static_cast<uint8_t>(local.lSecond);
  pDateTime->bHundredths = 0;
  return QK_OK;
}

int32_t QkQueryThreadTag() noexcept { return -1; }

uint32_t QkQueryProcessMs() noexcept { return static_cast<uint32_t>(OsProcessMs()); }

// Major, minor and build from the kernel release ("6.1.0-18-amd64"); the
// rest of the text is the service level.
QKRC QkQueryOsVersion(QKOSVERSION *pVersion) noexcept {
  if (pVersion == nullptr) return QKERR_ILLEGAL_PARAMETER;
  *pVersion = QKOSVERSION{};
  pVersion->bSystem = kSystemLinux;
  char szRelease[128];
  uint32_t ulErr = OsQueryRelease(szRelease, sizeof szRelease);
  if (ulErr != 0) return QkOsErrorToRc(ulErr);
  const char *psz = szRelease;
  int32_t *apl[] = {&pVersion->lMajor, &pVersion->lMinor, &pVersion->lBuild};
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (*psz != '.') break;
      ++psz;
    }
    *apl[i] = ParseNumber(&psz);
  }
  QkStrCopy(pVersion->szServiceLevel, sizeof pVersion->szServiceLevel, psz);
  return QK_OK;
}

int32_t QkQueryLastError() noexcept { return OsLastErrno(); }
