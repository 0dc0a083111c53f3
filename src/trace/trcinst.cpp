// Trace instances: set-up with use counting, the default instance, the
// environment set-ups, the setters, termination and suppression.
#include <cstdio>
#include <cstring>
#include <memory>

#include "concurrency/qkstack.h"
#include "concurrency/sembase.h"
#include "platform/qkfsys.h"
#include "platform/qkmem.h"
#include "platform/qkproc.h"
#include "platform/qkstring.h"
#include "trace/trcinst.h"

namespace {

// A static record holding the initial values before its first use.
constinit TRCINSTANCE g_trcDefault;

constexpr char kFallbackFile[] = "qktracex.trc";

// Refills a record with the initial values. The atomics are stored as such:
// a line below the threshold reads bLevel without the lock.
void FillInitial(TRCINSTANCE *pInst) noexcept {
  pInst->fAllocated = 0;
  pInst->fNoLock.store(1, std::memory_order_relaxed);
  pInst->bLevel.store(kTrcInitialLevel, std::memory_order_relaxed);
  QkStrCopy(pInst->szInstName, sizeof pInst->szInstName, "qktrace");
  pInst->szPath[0] = '\0';
  pInst->szFileName[0] = '\0';
  pInst->pFile = nullptr;
  pInst->ulStartMs = 0;
  pInst->fDate = 0;
  pInst->fTime = 0;
  pInst->hmtx = 0;
  pInst->fInitialized = 0;
  pInst->cInit = 0;
  pInst->cbLine = kTrcInitialLineSize;
  pInst->pszLine = nullptr;
  pInst->lDepth = 0;
  pInst->flOptions = 0;
  pInst->hHistory = nullptr;
  pInst->cIndent = kTrcInitialIndent;
}

// Closes the kept file, destroys the history stack and gives back and
// closes the instance mutex (which the caller holds when fOwned).
void TearDown(TRCINSTANCE *pInst, bool fOwned, const char *pszCaller) noexcept {
  if (pInst->pFile != nullptr) {
    std::fclose(pInst->pFile);
    pInst->pFile = nullptr;
  }
  if (pInst->hHistory != nullptr) {
    QKRC rc = QkStackDestroy(pInst->hHistory);
    if (rc != QK_OK) {
      TrcSink("%s: Error destroying stack '%p' (Rc = %d)", pszCaller,
              static_cast<void *>(pInst->hHistory), static_cast<int>(rc));
    }
    pInst->hHistory = nullptr;
  }
  if (pInst->hmtx != 0) {
    if (fOwned) {
      QKRC rc = SemReleaseMutex(pInst->hmtx);
      if (rc != QK_OK) {
        TrcSink("%s: Error releasing mutex sem '%x' (Rc = %d)", pszCaller,
                static_cast<unsigned>(pInst->hmtx), static_cast<int>(rc));
      }
    }
    QKRC rc = SemCloseMutex(pInst->hmtx);
    if (rc != QK_OK) {
      TrcSink("Error closing mutex sem '%x' (Rc = %d)", static_cast<unsigned>(pInst->hmtx),
              static_cast<int>(rc));
    }
    pInst->hmtx = 0;
  }
}

void FreeRecord(TRCINSTANCE *pInst) noexcept {
  std::destroy_at(pInst);
  QkMemQueryHooks()->pfnFree(pInst);
}

// The trace file's path: the file argument, else the program's path with the
// extension "trc".
void ChooseFile(const char *pszFile, char *pszPath, size_t cbPath) noexcept {
  if (!QkStrIsEmpty(pszFile)) {
    if (QkStrCopy(pszPath, cbPath, pszFile)) return;
    TrcSink("Trace file name too long '%s'", pszFile);
  } else {
    QKRC rc = QkQueryModulePath(pszPath, static_cast<uint32_t>(cbPath));
    if (rc == QK_OK) rc = QkFsChangeExt(pszPath, cbPath, pszPath, "trc");
    if (rc == QK_OK) return;
    TrcSink("query proc name (1), QkRc=%d", static_cast<int>(rc));
  }
  QkStrCopy(pszPath, cbPath, kFallbackFile);
}

// Name part into szFileName; the directory is the file's own, else the
// program's.
void PlaceFileAfresh(TRCINSTANCE *pInst, const char *pszFile, bool fCheck) noexcept {
  char szPath[kTrcPathSize];
  ChooseFile(pszFile, szPath, sizeof szPath);
  char szDir[kTrcPathSize] = "";
  QKRC rc = QkFsSplitPath(szDir, sizeof szDir, pInst->szFileName, sizeof pInst->szFileName, szPath);
  if (rc != QK_OK) {
    TrcSink("Error splitting trace file name '%s' (Rc = %d)", szPath, static_cast<int>(rc));
    szDir[0] = '\0';
    pInst->szFileName[0] = '\0';
  }
  if (szDir[0] == '\0') {
    rc = QkQueryProgramDir(szDir, static_cast<int32_t>(sizeof szDir));
    if (rc != QK_OK) {
      TrcSink("Error querying program directory (Rc = %d)", static_cast<int>(rc));
      szDir[0] = '\0';
    }
  }
  TrcApplyDirectory(pInst, szDir, fCheck);
  TrcApplyDirectoryFromEnv(pInst, fCheck);
}

// The placement of the last set-up. A host that opens and closes one handler
// at a time sets the trace up for every open; the next set-up with the same
// file argument takes this result as long as nothing it rests on can have
// changed: no placement variable is set, no file is kept open, no further
// file has been tested, and nothing watches the sink (whose messages it would
// repeat). Guarded by the trace lock.
struct PLACEMENT {
  bool fValid;
  bool fCheck;
  uint64_t cTested;  // TrcFilesTested() when it was made
  char szFile[kTrcPathSize];
  char szPath[kTrcPathSize];
  char szFileName[kTrcFileNameSize];
};
constinit PLACEMENT g_placement = {};

// fVars: TrcPlacementVarsSet().
void PlaceFile(TRCINSTANCE *pInst, const char *pszFile, bool fCheck, bool fVars) noexcept {
  pszFile = QkStrNotNull(pszFile);
  const bool fReusable = (pInst->flOptions & TRCOPT_KEEPOPEN) == 0 && !TrcSinkWatched() && !fVars;
  PLACEMENT &last = g_placement;
  if (fReusable && last.fValid && last.fCheck == fCheck && last.cTested == TrcFilesTested() &&
      std::strcmp(last.szFile, pszFile) == 0) {
    QkStrCopy(pInst->szPath, sizeof pInst->szPath, last.szPath);
    QkStrCopy(pInst->szFileName, sizeof pInst->szFileName, last.szFileName);
    return;
  }
  PlaceFileAfresh(pInst, pszFile, fCheck);
  last.fValid = fReusable && QkStrCopy(last.szFile, sizeof last.szFile, pszFile);
  if (!last.fValid) return;
  last.fCheck = fCheck;
  last.cTested = TrcFilesTested();
  QkStrCopy(last.szPath, sizeof last.szPath, pInst->szPath);
  QkStrCopy(last.szFileName, sizeof last.szFileName, pInst->szFileName);
}

// The first use of an instance; the caller holds the trace lock.
// pEnv: the environment as the caller just looked at it, or null. fLineLater:
// the line buffer is left to the first line (a set-up whose result nobody
// reads, which most often writes no line at all).
QKRC SetUp(TRCINSTANCE *pInst, const char *pszName, uint32_t flOptions, const char *pszFile,
           bool fCheck, const TRCENVLOOK *pEnv, bool fLineLater) noexcept {
  if (pInst->hmtx != 0) TrcSink("Second TrcInitExtended on same trace hook");
  pInst->flOptions = flOptions;
  if ((flOptions & TRCOPT_HISTORY) != 0) {
    QKRC rc = QkStackCreate(&pInst->hHistory, QkMemFree, 1);
    if (rc != QK_OK) {
      TrcSink("Error creating stack (Rc = %d)", static_cast<int>(rc));
      pInst->hHistory = nullptr;
    }
  }
  QkStrCopy(pInst->szInstName, sizeof pInst->szInstName, QkStrNotNull(pszName));
  // One look at the environment serves the placement and the keep-open switch.
  const bool fVars = (pEnv != nullptr ? *pEnv : TrcLookAtEnv()).fPlacement;
  PlaceFile(pInst, pszFile, fCheck, fVars);

  if (!fLineLater) {
    pInst->pszLine = static_cast<char *>(QkMemQueryHooks()->pfnAlloc(pInst->cbLine));
    if (pInst->pszLine == nullptr) {
      TrcSink("Error allocating trace line buffer");
      TearDown(pInst, false, "_TrcInitExtended");
      return QKERR_OUT_OF_MEMORY;
    }
  }
  pInst->ulStartMs = QkQueryProcessMs();
  pInst->fInitialized = 1;
  // The keep-open switch acts only on an initialised instance.
  if (fVars) TrcApplyKeepOpenFromEnv(pInst);
  return QK_OK;
}

// The instance mutex, which only a threshold below TRCL_ERROR uses: it is made
// the first time a level asks for it on an initialised instance, so that a
// set-up at the usual threshold makes none. The caller holds the trace lock.
void MakeMutexFor(TRCINSTANCE *pInst, uint8_t bLevel) noexcept {
  if (bLevel >= TRCL_ERROR || pInst->fInitialized == 0 || pInst->hmtx != 0) return;
  QKRC rc = SemCreateMutex(&pInst->hmtx, nullptr, 0, nullptr);
  if (rc != QK_OK) {
    TrcSink("Error creating semaphore (Rc = %d)", static_cast<int>(rc));
    pInst->hmtx = 0;
  }
}

// Finds the word anywhere in the text, ignoring letter case.
bool ContainsWord(const char *pszText, const char *pszWord) noexcept {
  size_t cch = std::strlen(pszWord);
  for (; *pszText != '\0'; ++pszText) {
    if (QkStrNICmp(pszText, pszWord, cch) == 0) return true;
  }
  return false;
}

// The level variable after a set-up from the environment; a failed set-up
// leaves the out handle unwritten, so there is no instance to set.
void ApplyLevelVar(HTRC *phTrc, QKRC rcInit, const char *pszLevelVar) noexcept {
  if (rcInit != QK_OK || QkStrIsEmpty(pszLevelVar)) return;
  const char *pszLevel = TrcGetEnv(pszLevelVar);
  if (pszLevel == nullptr) return;
  TrcSetLevel(phTrc != nullptr ? *phTrc : nullptr, static_cast<uint32_t>(QkStrToLong(pszLevel)));
}

// "QK.<NAME>.TRACE.<what>", upper-cased.
void BuildVarName(char *pszVar, size_t cbVar, const char *pszName, const char *pszWhat) noexcept {
  std::snprintf(pszVar, cbVar, "QK.%s.TRACE.%s", pszName, pszWhat);
  QkStrUpper(pszVar);
}

}  // namespace

TRCINSTANCE *TrcDefaultInstance() noexcept { return &g_trcDefault; }

namespace {

// pEnv: given by the open's set-up only, which also leaves the line buffer
// to the first line.
QKRC InitInstance(const char *pszName, HTRC *phTrc, uint32_t flOptions, const char *pszFile,
                  const TRCENVLOOK *pEnv) noexcept {
  const bool fCheck = (flOptions & TRCOPT_NOCHECK) == 0;
  TrcLock lock;
  TRCINSTANCE *pInst = &g_trcDefault;
  if (phTrc == nullptr) {
    if (pInst->fInitialized == 0) FillInitial(pInst);
    pInst->fAllocated = 0;
  } else {
    void *pv = QkMemQueryHooks()->pfnAllocZero(sizeof(TRCINSTANCE));
    if (pv == nullptr) {
      TrcSink("Error allocating trace instance");
      return QKERR_OUT_OF_MEMORY;
    }
    pInst = std::construct_at(static_cast<TRCINSTANCE *>(pv));
    pInst->fAllocated = 1;
  }
  if (++pInst->cInit != 1) return QK_OK;

  QKRC rc = SetUp(pInst, pszName, flOptions, pszFile, fCheck, pEnv, pEnv != nullptr);
  if (rc != QK_OK) {
    pInst->cInit = 0;
    if (pInst->fAllocated != 0) FreeRecord(pInst);
    return rc;
  }
  if (phTrc != nullptr) *phTrc = pInst;
  return QK_OK;
}

}  // namespace

QKRC TrcInitExtended(const char *pszName, HTRC *phTrc, uint32_t flOptions,
                     const char *pszFile) noexcept {
  return InitInstance(pszName, phTrc, flOptions, pszFile, nullptr);
}

void TrcInitForOpen(const char *pszName, const char *pszFile) noexcept {
  const TRCENVLOOK env = TrcLookAtEnv();
  InitInstance(pszName, nullptr, 0, pszFile, &env);
  if (env.fLevel) TrcSetLevelFromEnv(nullptr);
  TrcAccess access(&g_trcDefault);
  g_trcDefault.fDate = 1;
  g_trcDefault.fTime = 1;
}

QKRC TrcInit(const char *pszName, HTRC *phTrc) noexcept {
  return TrcInitExtended(pszName, phTrc, 0, nullptr);
}

void TrcInitFromEnv(HTRC *phTrc, const char *pszName) noexcept {
  if (pszName == nullptr) pszName = "TEST";
  char szFileVar[kTrcNameSize + 32];
  char szLevelVar[kTrcNameSize + 32];
  char szOptionsVar[kTrcNameSize + 32];
  BuildVarName(szFileVar, sizeof szFileVar, pszName, "FILENAME");
  BuildVarName(szLevelVar, sizeof szLevelVar, pszName, "LEVEL");
  BuildVarName(szOptionsVar, sizeof szOptionsVar, pszName, "OPTIONS");
  const char *pszFile = TrcGetEnv(szFileVar);
  if (QkStrIsEmpty(pszFile)) {
    TrcSuppress();
    return;
  }
  uint32_t flOptions = 0;
  const char *pszOptions = TrcGetEnv(szOptionsVar);
  if (!QkStrIsEmpty(pszOptions)) {
    if (ContainsWord(pszOptions, "APPEND")) flOptions |= TRCOPT_APPEND;
    if (ContainsWord(pszOptions, "KEEPOPEN")) flOptions |= TRCOPT_KEEPOPEN;
  }
  QKRC rc = TrcInitExtended(pszName, phTrc, flOptions, pszFile);
  ApplyLevelVar(phTrc, rc, szLevelVar);
}

void TrcInitFromVars(HTRC *phTrc, const char *pszName, const char *pszFileVar,
                     const char *pszLevelVar) noexcept {
  const char *pszFile = QkStrIsEmpty(pszFileVar) ? nullptr : TrcGetEnv(pszFileVar);
  if (QkStrIsEmpty(pszFile)) {
    TrcSuppress();
    return;
  }
  QKRC rc = TrcInitExtended(pszName, phTrc, 0, pszFile);
  ApplyLevelVar(phTrc, rc, pszLevelVar);
}

int32_t TrcTerminate(HTRC hTrc) noexcept {
  if (TrcIsSuppressed()) return 0;
  TRCINSTANCE *pInst = TrcResolve(hTrc);
  TrcAccess access(pInst);
  if (pInst->cInit > 0) --pInst->cInit;
  if (pInst->cInit >= 1) return 0;
  if (pInst->fInitialized != 0) {
    pInst->fInitialized = 0;
    TearDown(pInst, access.TakeMutex(), "_TrcTerminate");
    QkMemQueryHooks()->pfnFree(pInst->pszLine);
    pInst->pszLine = nullptr;
  } else {
    TrcSinkNotInitialized("TrcTerminate");
  }
  if (pInst->fAllocated != 0) {
    access.Release();
    FreeRecord(pInst);
  }
  return 0;
}

uint8_t TrcSetLevel(HTRC hTrc, uint32_t ulLevel) noexcept {
  TRCINSTANCE *pInst = TrcResolve(hTrc);
  const auto bLevel = static_cast<uint8_t>(ulLevel);
  uint8_t bOld;
  {
    TrcAccess access(pInst);
    bOld = pInst->bLevel.exchange(bLevel, std::memory_order_relaxed);
    // The mutex is there before any access can see the switch cleared.
    MakeMutexFor(pInst, bLevel);
    pInst->fNoLock.store(bLevel >= TRCL_ERROR ? 1 : 0, std::memory_order_relaxed);
  }
  cTrcSuppress.store(bLevel > TRCL_FATAL ? 1 : 0, std::memory_order_relaxed);
  return bOld;
}

int32_t TrcSetLevelEx(HTRC hTrc, uint32_t ulLevel, uint8_t *pbOldLevel) noexcept {
  uint8_t bOld = TrcSetLevel(hTrc, ulLevel);
  if (pbOldLevel != nullptr) *pbOldLevel = bOld;
  return 0;
}

uint8_t TrcQueryLevel(HTRC hTrc) noexcept {
  TRCINSTANCE *pInst = TrcResolve(hTrc);
  TrcAccess access(pInst);
  return pInst->bLevel.load(std::memory_order_relaxed);
}

uint8_t TrcSetLevelFromEnv(HTRC hTrc) noexcept {
  const char *pszLevel = TrcGetEnv("QKTRACE");
  if (pszLevel == nullptr) return 0;
  return TrcSetLevel(hTrc, static_cast<uint32_t>(QkStrToLong(pszLevel)));
}

int32_t TrcSetDate(HTRC hTrc, int32_t fDate) noexcept {
  TRCINSTANCE *pInst = TrcResolve(hTrc);
  TrcAccess access(pInst);
  pInst->fDate = fDate;
  return 0;
}

int32_t TrcSetTime(HTRC hTrc, int32_t fTime) noexcept {
  TRCINSTANCE *pInst = TrcResolve(hTrc);
  TrcAccess access(pInst);
  pInst->fTime = fTime;
  return 0;
}

int32_t TrcSetIndent(HTRC hTrc, int32_t cIndent) noexcept {
  TRCINSTANCE *pInst = TrcResolve(hTrc);
  TrcAccess access(pInst);
  pInst->cIndent = cIndent;
  return 0;
}

void TrcSetKeepOpen(HTRC hTrc, int32_t fOff) noexcept {
  TRCINSTANCE *pInst = TrcResolve(hTrc);
  TrcAccess access(pInst);
  TrcSwitchKeepOpen(pInst, fOff != 0);
}

void TrcSetPath(HTRC hTrc, const char *pszPath) noexcept {
  TRCINSTANCE *pInst = TrcResolve(hTrc);
  TrcAccess access(pInst);
  TrcApplyDirectory(pInst, QkStrNotNull(pszPath), true);
}

void TrcSetPathFromEnv(HTRC hTrc) noexcept {
  TRCINSTANCE *pInst = TrcResolve(hTrc);
  TrcAccess access(pInst);
  TrcApplyDirectoryFromEnv(pInst, true);
}

int32_t TrcIsInitialized() noexcept {
  TrcLock lock;
  return g_trcDefault.fInitialized;
}

void TrcSuppress() noexcept { cTrcSuppress.fetch_add(1, std::memory_order_relaxed); }

void TrcResume() noexcept { cTrcSuppress.fetch_sub(1, std::memory_order_relaxed); }
