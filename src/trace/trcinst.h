// The trace instance record and what the trace modules share: the process-wide
// trace lock, instance access, the nesting guard, the internal sink and the
// trace file placement. Tests include it to look at an instance's fields.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "trace/trace.h"

inline constexpr uint8_t kTrcInitialLevel = TRCL_FATAL;
inline constexpr uint32_t kTrcInitialLineSize = 20481;
inline constexpr int32_t kTrcInitialIndent = 2;
inline constexpr size_t kTrcNameSize = 256;
inline constexpr size_t kTrcPathSize = PATH_MAX;
inline constexpr size_t kTrcFileNameSize = 256;
// A trace file stops growing at this size; its last line says so.
inline constexpr int64_t kTrcFileCap = int64_t{16} << 20;
inline constexpr char kTrcCapLine[] =
    "Trace file reached its limit of 16777216 bytes; later lines are not written\n";

// One trace channel. The fields read by a line below the threshold without
// the lock (bLevel) and the lock switch are atomics; every other field is
// guarded by the trace lock.
struct TRCINSTANCE {
  int32_t fAllocated = 0;
  std::atomic<int32_t> fNoLock{1};
  std::atomic<uint8_t> bLevel{kTrcInitialLevel};
  char szInstName[kTrcNameSize] = "qktrace";
  char szPath[kTrcPathSize] = "";
  char szFileName[kTrcFileNameSize] = "";
  std::FILE *pFile = nullptr;
  uint32_t ulStartMs = 0;
  int32_t fDate = 0;
  int32_t fTime = 0;
  HMTX hmtx = 0;
  int32_t fInitialized = 0;
  int32_t cInit = 0;
  uint32_t cbLine = kTrcInitialLineSize;
  char *pszLine = nullptr;
  int32_t lDepth = 0;
  uint32_t flOptions = 0;
  HQKSTACK hHistory = nullptr;
  int32_t cIndent = kTrcInitialIndent;
};

// Global suppression count: while non-zero every trace entry returns at once.
extern std::atomic<int32_t> cTrcSuppress;
inline bool TrcIsSuppressed() noexcept { return cTrcSuppress.load(std::memory_order_relaxed) != 0; }

// The default instance (the one a null HTRC names).
TRCINSTANCE *TrcDefaultInstance() noexcept;
inline TRCINSTANCE *TrcResolve(HTRC hTrc) noexcept {
  return hTrc != nullptr ? hTrc : TrcDefaultInstance();
}

// One trace operation on the calling thread. A trace call made while two are
// already running on the thread (a report from inside the trace reporting
// again) is refused and returns at once.
class TrcCall {
 public:
  TrcCall() noexcept;
  ~TrcCall();
  TrcCall(const TrcCall &) = delete;
  TrcCall &operator=(const TrcCall &) = delete;
  bool refused() const noexcept { return fRefused_; }

 private:
  bool fRefused_;
};

// The process-wide trace lock, which always exists and is never destroyed.
// The thread that holds it may take it again.
class TrcLock {
 public:
  TrcLock() noexcept;
  ~TrcLock() { Unlock(); }
  TrcLock(const TrcLock &) = delete;
  TrcLock &operator=(const TrcLock &) = delete;
  void Unlock() noexcept;

 private:
  bool fHeld_ = true;
};

// The lock of one operation on an instance: the trace lock and, while the
// instance's fNoLock is clear, the instance mutex as well.
class TrcAccess {
 public:
  explicit TrcAccess(TRCINSTANCE *pInst) noexcept;
  ~TrcAccess() { Release(); }
  TrcAccess(const TrcAccess &) = delete;
  TrcAccess &operator=(const TrcAccess &) = delete;
  // Hands the instance mutex over to the caller, who releases it: true when
  // this access holds it.
  bool TakeMutex() noexcept;
  // Ends the access early (before an allocated record is freed).
  void Release() noexcept;

 private:
  TRCINSTANCE *pInst_;
  TrcLock lock_;
  bool fWantMutex_ = false;
  bool fHaveMutex_ = false;
};

// The internal sink: every fault met inside the trace ends here and is
// discarded (shown only to an observer that a test installs).
void TrcSink(const char *pszFormat, ...) noexcept TRC_PRINTF(1, 2);
// Whether anything reads the sink (a message worth a system call to build).
bool TrcSinkWatched() noexcept;
// Sinks "<pszCaller>: Trace instance for '<module path>' not initialized".
void TrcSinkNotInitialized(const char *pszCaller) noexcept;
typedef void (*PFNTRCSINK)(const char *pszText);
// Test seam: shows every sink message to pfnObserver (null: none).
void TrcSetSinkObserver(PFNTRCSINK pfnObserver) noexcept;

// Environment lookup for the trace variables (null when unset).
const char *TrcGetEnv(const char *pszName) noexcept;
// What the environment holds of the trace variables, from one pass over the names.
struct TRCENVLOOK {
  bool fPlacement;  // a variable that places the file or keeps it open (QKTRACEPATH...,
                    // QKTRACEKEEPOPEN...) may be set: any QKTRACE<more> name
  bool fLevel;      // QKTRACE is set
};
TRCENVLOOK TrcLookAtEnv() noexcept;
inline bool TrcPlacementVarsSet() noexcept { return TrcLookAtEnv().fPlacement; }
// How many trace files this process has tested so far (under the trace lock).
uint64_t TrcFilesTested() noexcept;
// The program name for the per-program variables (pszFallback when unknown).
void TrcQueryProgramName(char *pszName, size_t cbName, const char *pszFallback) noexcept;

// Trace file placement, under the trace lock. A directory is tested once per
// process (and the old trace file there removed or emptied then); later
// placements in it take the result of that test. The empty directory never
// takes the file.
void TrcApplyDirectory(TRCINSTANCE *pInst, const char *pszDir, bool fCheck) noexcept;
void TrcApplyDirectoryFromEnv(TRCINSTANCE *pInst, bool fCheck) noexcept;
// Opens the trace file for appending; null on failure (sunk).
std::FILE *TrcOpenFile(TRCINSTANCE *pInst) noexcept;
// Appends a built line to an open trace file, up to the file's cap.
void TrcAppendLine(std::FILE *pFile, const char *pszLine, size_t cchLine) noexcept;
void TrcSwitchKeepOpen(TRCINSTANCE *pInst, bool fOff) noexcept;
void TrcApplyKeepOpenFromEnv(TRCINSTANCE *pInst) noexcept;
