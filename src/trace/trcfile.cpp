// Where the trace file lives and how it is opened: the directory step, the
// trace-path and keep-open variables, the keep-open switch.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/qkfsys.h"
#include "platform/qkproc.h"
#include "platform/qkstring.h"
#include "trace/trcinst.h"

namespace {

// Room for a directory, a separator and a file name.
constexpr size_t kJoinSize = kTrcPathSize + kTrcFileNameSize + 1;
constexpr size_t kVarSize = kTrcFileNameSize + 32;

// Streams are opened close-on-exec, so a host's child never inherits one.
const char *OpenMode(bool fAppend) noexcept { return fAppend ? "ae" : "we"; }

// "<prefix><program name>", else "<prefix>" alone: the value of the first
// one that is set, or null.
const char *PerProgramVar(const char *pszPrefix, const char *pszFallbackName) noexcept {
  char szProgram[kTrcFileNameSize];
  TrcQueryProgramName(szProgram, sizeof szProgram, pszFallbackName);
  char szVar[kVarSize];
  std::snprintf(szVar, sizeof szVar, "%s_%s", pszPrefix, szProgram);
  const char *pszValue = TrcGetEnv(szVar);
  return pszValue != nullptr ? pszValue : TrcGetEnv(pszPrefix);
}

// Removes the trace file of the instance's directory, when there is one.
void EraseTraceFile(TRCINSTANCE *pInst) noexcept {
  char szName[kJoinSize];
  QKRC rc = QkFsJoinPath(szName, sizeof szName, pInst->szPath, pInst->szFileName);
  if (rc != QK_OK) {
    TrcSink("Error building trace file name (Rc = '%ld')", static_cast<long>(rc));
    return;
  }
  if (QkFsExists(szName)) QkFsDeleteFile(szName);
}

}  // namespace

const char *TrcGetEnv(const char *pszName) noexcept { return ::secure_getenv(pszName); }

void TrcQueryProgramName(char *pszName, size_t cbName, const char *pszFallback) noexcept {
  QKRC rc = QkQueryProgramName(pszName, cbName);
  if (rc == QK_OK) return;
  TrcSink("query proc name (2), QkRc = %d", static_cast<int>(rc));
  QkStrCopy(pszName, cbName, pszFallback);
}

void TrcApplyDirectory(TRCINSTANCE *pInst, const char *pszDir, bool fCheck) noexcept {
  const bool fAppend = (pInst->flOptions & TRCOPT_APPEND) != 0;
  if (std::strlen(pszDir) >= sizeof pInst->szPath) {
    TrcSink("Trace directory too long '%s'", pszDir);
    return;
  }
  std::FILE *pOpened = nullptr;
  if (fCheck) {
    char szName[kJoinSize];
    QKRC rc = QkFsJoinPath(szName, sizeof szName, pszDir, pInst->szFileName);
    if (rc != QK_OK) {
      TrcSink("Error building trace file name (Rc = %d)", static_cast<int>(rc));
      return;
    }
    pOpened = std::fopen(szName, OpenMode(fAppend));
    // A directory that cannot take the file changes nothing, so the trace
    // that is running goes on where it is.
    if (pOpened == nullptr) {
      // The message names the stream mode alone, without the close-on-exec flag.
      TrcSink("Error opening (fopen mode '%s') trace file '%s'", fAppend ? "a" : "w", szName);
      return;
    }
  }
  QkStrCopy(pInst->szPath, sizeof pInst->szPath, pszDir);
  if (!fCheck) return;
  if ((pInst->flOptions & TRCOPT_KEEPOPEN) == 0) {
    std::fclose(pOpened);
    if (!fAppend) EraseTraceFile(pInst);
  } else {
    if (pInst->pFile != nullptr) std::fclose(pInst->pFile);
    pInst->pFile = pOpened;
  }
}

void TrcApplyDirectoryFromEnv(TRCINSTANCE *pInst, bool fCheck) noexcept {
  const char *pszDir = PerProgramVar("QKTRACEPATH", "qktracex");
  if (pszDir == nullptr) return;
  if (!QkFsExists(pszDir)) TrcSink("Path '%s' from env var doesn't exist", pszDir);
  TrcApplyDirectory(pInst, pszDir, fCheck);
}

std::FILE *TrcOpenFile(TRCINSTANCE *pInst, bool fAppend) noexcept {
  char szName[kJoinSize];
  QKRC rc = QkFsJoinPath(szName, sizeof szName, pInst->szPath, pInst->szFileName);
  if (rc != QK_OK) {
    TrcSink("Error building trace file name (Rc = %d)", static_cast<int>(rc));
    return nullptr;
  }
  std::FILE *pFile = std::fopen(szName, OpenMode(fAppend));
  if (pFile == nullptr) {
    TrcSink("Error opening trace file '%s' (Rc = '%ld')", szName,
            static_cast<long>(QKERR_FILE_OPEN));
  }
  return pFile;
}

void TrcSwitchKeepOpen(TRCINSTANCE *pInst, bool fOff) noexcept {
  if (pInst->fInitialized == 0) return;
  const bool fWasOn = (pInst->flOptions & TRCOPT_KEEPOPEN) != 0;
  if (fOff) {
    pInst->flOptions &= ~TRCOPT_KEEPOPEN;
    if (fWasOn && pInst->pFile != nullptr) {
      std::fclose(pInst->pFile);
      pInst->pFile = nullptr;
    }
  } else {
    pInst->flOptions |= TRCOPT_KEEPOPEN;
    if (!fWasOn) {
      if (pInst->pFile != nullptr) std::fclose(pInst->pFile);
      pInst->pFile = TrcOpenFile(pInst, true);
    }
  }
}

void TrcApplyKeepOpenFromEnv(TRCINSTANCE *pInst) noexcept {
  const char *pszValue = PerProgramVar("QKTRACEKEEPOPEN", "");
  if (pszValue != nullptr) TrcSwitchKeepOpen(pInst, QkStrIsTrue(pszValue) == 0);
}
