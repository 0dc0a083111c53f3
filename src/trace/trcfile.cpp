// Where the trace file lives and how it is opened and written: the directory
// step, the trace-path and keep-open variables, the keep-open switch and the
// size cap.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "platform/qkfsys.h"
#include "platform/qkproc.h"
#include "platform/qkstring.h"
#include "trace/trcinst.h"

namespace {

// Room for a directory, a separator and a file name.
constexpr size_t kJoinSize = kTrcPathSize + kTrcFileNameSize + 1;
constexpr size_t kVarSize = kTrcFileNameSize + 32;

// Lines are written up to this size; the cap line fills the rest.
constexpr int64_t kLinesCap = kTrcFileCap - static_cast<int64_t>(sizeof kTrcCapLine - 1);

// The trace files this process has tested, by a hash of their full name, and
// whether the test found the file usable. Guarded by the trace lock. When
// the table is full the oldest entry gives way.
struct TESTEDFILE {
  uint64_t ullHash;  // 0: an empty entry
  bool fTaken;
};
constexpr size_t kTestedFiles = 64;
constinit TESTEDFILE g_aTested[kTestedFiles] = {};
constinit size_t g_iNextTested = 0;
constinit uint64_t g_cTests = 0;

uint64_t HashName(const char *psz) noexcept {
  uint64_t ull = 0xcbf29ce484222325ull;  // FNV-1a
  for (; *psz != '\0'; ++psz) ull = (ull ^ static_cast<unsigned char>(*psz)) * 0x100000001b3ull;
  return ull != 0 ? ull : 1;
}

TESTEDFILE *FindTested(uint64_t ullHash) noexcept {
  for (TESTEDFILE &tested : g_aTested) {
    if (tested.ullHash == ullHash) return &tested;
  }
  return nullptr;
}

void RecordTested(uint64_t ullHash, bool fTaken) noexcept {
  g_aTested[g_iNextTested] = TESTEDFILE{ullHash, fTaken};
  g_iNextTested = (g_iNextTested + 1) % kTestedFiles;
  ++g_cTests;
}

// The first test of a trace file: it opens there (never through a link, never
// a special file), and what an earlier run left in it goes, unless appending.
// With keep-open the opened file is handed back; otherwise it is closed.
bool TestFile(TRCINSTANCE *pInst, const char *pszName, std::FILE **ppKept) noexcept {
  const bool fAppend = (pInst->flOptions & TRCOPT_APPEND) != 0;
  const bool fKeepOpen = (pInst->flOptions & TRCOPT_KEEPOPEN) != 0;
  std::FILE *pFile = QkFsOpenLog(pszName);
  if (pFile == nullptr) return false;
  if (fKeepOpen) {
    if (!fAppend) QkFsEmptyLog(pFile);
    *ppKept = pFile;
    return true;
  }
  std::fclose(pFile);
  if (!fAppend) QkFsRemoveLog(pszName);
  return true;
}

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

}  // namespace

const char *TrcGetEnv(const char *pszName) noexcept { return ::secure_getenv(pszName); }

TRCENVLOOK TrcLookAtEnv() noexcept {
  // One pass over the names: most differ from the prefix in the first letter.
  constexpr char kPrefix[] = "QKTRACE";
  constexpr size_t cchPrefix = sizeof kPrefix - 1;
  TRCENVLOOK look{false, false};
  for (char **ppsz = environ; ppsz != nullptr && *ppsz != nullptr; ++ppsz) {
    const char *psz = *ppsz;
    if (psz[0] != 'Q' || std::strncmp(psz, kPrefix, cchPrefix) != 0) continue;
    (psz[cchPrefix] == '=' ? look.fLevel : look.fPlacement) = true;
  }
  return look;
}

uint64_t TrcFilesTested() noexcept { return g_cTests; }

void TrcQueryProgramName(char *pszName, size_t cbName, const char *pszFallback) noexcept {
  QKRC rc = QkQueryProgramName(pszName, cbName);
  if (rc == QK_OK) return;
  TrcSink("query proc name (2), QkRc = %d", static_cast<int>(rc));
  QkStrCopy(pszName, cbName, pszFallback);
}

void TrcApplyDirectory(TRCINSTANCE *pInst, const char *pszDir, bool fCheck) noexcept {
  // No directory is no place: the working directory is never taken instead.
  if (pszDir[0] == '\0') {
    TrcSink("No trace directory");
    return;
  }
  if (std::strlen(pszDir) >= sizeof pInst->szPath) {
    TrcSink("Trace directory too long '%s'", pszDir);
    return;
  }
  std::FILE *pKept = nullptr;
  if (fCheck) {
    char szName[kJoinSize];
    QKRC rc = QkFsJoinPath(szName, sizeof szName, pszDir, pInst->szFileName);
    if (rc != QK_OK) {
      TrcSink("Error building trace file name (Rc = %d)", static_cast<int>(rc));
      return;
    }
    const uint64_t ullHash = HashName(szName);
    const TESTEDFILE *pTested = FindTested(ullHash);
    bool fTaken;
    if (pTested != nullptr) {
      fTaken = pTested->fTaken;
      if (fTaken && (pInst->flOptions & TRCOPT_KEEPOPEN) != 0) pKept = QkFsOpenLog(szName);
    } else {
      fTaken = TestFile(pInst, szName, &pKept);
      RecordTested(ullHash, fTaken);
    }
    // A directory that cannot take the file changes nothing, so the trace
    // that is running goes on where it is.
    if (!fTaken) {
      TrcSink("Error opening (fopen mode '%s') trace file '%s'",
              (pInst->flOptions & TRCOPT_APPEND) != 0 ? "a" : "w", szName);
      return;
    }
  }
  QkStrCopy(pInst->szPath, sizeof pInst->szPath, pszDir);
  if (fCheck && (pInst->flOptions & TRCOPT_KEEPOPEN) != 0) {
    if (pInst->pFile != nullptr) std::fclose(pInst->pFile);
    pInst->pFile = pKept;
  }
}

void TrcApplyDirectoryFromEnv(TRCINSTANCE *pInst, bool fCheck) noexcept {
  if (!TrcPlacementVarsSet()) return;
  const char *pszDir = PerProgramVar("QKTRACEPATH", "qktracex");
  if (pszDir == nullptr) return;
  // The existence check only feeds this message: a system call only when it is read.
  if (TrcSinkWatched() && !QkFsExists(pszDir)) {
    TrcSink("Path '%s' from env var doesn't exist", pszDir);
  }
  TrcApplyDirectory(pInst, pszDir, fCheck);
}

std::FILE *TrcOpenFile(TRCINSTANCE *pInst) noexcept {
  if (pInst->szPath[0] == '\0') {
    TrcSink("No trace directory");
    return nullptr;
  }
  char szName[kJoinSize];
  QKRC rc = QkFsJoinPath(szName, sizeof szName, pInst->szPath, pInst->szFileName);
  if (rc != QK_OK) {
    TrcSink("Error building trace file name (Rc = %d)", static_cast<int>(rc));
    return nullptr;
  }
  std::FILE *pFile = QkFsOpenLog(szName);
  if (pFile == nullptr) {
    TrcSink("Error opening trace file '%s' (Rc = '%ld')", szName,
            static_cast<long>(QKERR_FILE_OPEN));
  }
  return pFile;
}

// The line that would cross the cap is cut there and the cap line follows,
// so the file ends exactly at the cap; a file that reached it takes nothing.
void TrcAppendLine(std::FILE *pFile, const char *pszLine, size_t cchLine) noexcept {
  const int64_t llSize = QkFsQueryLogSize(pFile);
  if (llSize >= kLinesCap) return;
  if (llSize + static_cast<int64_t>(cchLine) < kLinesCap) {
    std::fwrite(pszLine, 1, cchLine, pFile);
    return;
  }
  const auto cchRoom = static_cast<size_t>(kLinesCap - (llSize > 0 ? llSize : 0));
  std::fwrite(pszLine, 1, cchRoom - 1, pFile);
  std::fputc('\n', pFile);
  std::fwrite(kTrcCapLine, 1, sizeof kTrcCapLine - 1, pFile);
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
      pInst->pFile = TrcOpenFile(pInst);
    }
  }
}

void TrcApplyKeepOpenFromEnv(TRCINSTANCE *pInst) noexcept {
  if (!TrcPlacementVarsSet()) return;
  const char *pszValue = PerProgramVar("QKTRACEKEEPOPEN", "");
  if (pszValue != nullptr) TrcSwitchKeepOpen(pInst, QkStrIsTrue(pszValue) == 0);
}
