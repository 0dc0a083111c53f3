// The trace lock, instance access, the nesting guard and the internal sink.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "concurrency/sembase.h"
#include "platform/qkproc.h"
#include "trace/trcinst.h"

namespace {

// Constant-initialised, never destroyed: usable before the first and after
// the last use of any instance, on every thread.
constinit std::mutex g_mtxTrace;
constinit thread_local int32_t t_cLockDepth = 0;
constinit thread_local int32_t t_cCalls = 0;
constinit std::atomic<PFNTRCSINK> g_pfnSinkObserver{nullptr};

// A trace call nested one level deep (a report from inside the trace) still
// runs; one nested deeper returns at once, which ends any report loop.
constexpr int32_t kMaxCalls = 2;

}  // namespace

constinit std::atomic<int32_t> cTrcSuppress{0};

TrcCall::TrcCall() noexcept : fRefused_(t_cCalls >= kMaxCalls) { ++t_cCalls; }

TrcCall::~TrcCall() { --t_cCalls; }

TrcLock::TrcLock() noexcept {
  if (t_cLockDepth++ == 0) g_mtxTrace.lock();
}

void TrcLock::Unlock() noexcept {
  if (!fHeld_) return;
  fHeld_ = false;
  if (--t_cLockDepth == 0) g_mtxTrace.unlock();
}

TrcAccess::TrcAccess(TRCINSTANCE *pInst) noexcept : pInst_(pInst) {
  if (pInst_->fInitialized == 0) {
    TrcSinkNotInitialized("TrcAccess");
    return;
  }
  if (pInst_->fNoLock.load(std::memory_order_relaxed) != 0) return;
  fWantMutex_ = true;
  if (pInst_->hmtx == 0) {
    TrcSink("Mutex not initialized");
    return;
  }
  QKRC rc = SemRequestMutex(pInst_->hmtx, SEM_INDEFINITE_WAIT);
  if (rc == QK_OK) {
    fHaveMutex_ = true;
  } else {
    TrcSink("Error requesting mutex sem %p (Rc = %d)",
            reinterpret_cast<void *>(static_cast<uintptr_t>(pInst_->hmtx)), static_cast<int>(rc));
  }
}

bool TrcAccess::TakeMutex() noexcept {
  bool fHave = fHaveMutex_;
  fWantMutex_ = false;
  fHaveMutex_ = false;
  return fHave;
}

void TrcAccess::Release() noexcept {
  if (fWantMutex_) {
    if (pInst_->hmtx == 0) {
      TrcSink("Mutex sem not initialized");
    } else if (fHaveMutex_) {
      QKRC rc = SemReleaseMutex(pInst_->hmtx);
      if (rc != QK_OK) {
        TrcSink("_TrcRelease: Error releasing mutex sem '%p' (Rc = %d)",
                reinterpret_cast<void *>(static_cast<uintptr_t>(pInst_->hmtx)),
                static_cast<int>(rc));
      }
    }
    fWantMutex_ = false;
    fHaveMutex_ = false;
  }
  lock_.Unlock();
}

void TrcSink(const char *pszFormat, ...) noexcept {
  PFNTRCSINK pfnObserver = g_pfnSinkObserver.load(std::memory_order_acquire);
  if (pfnObserver == nullptr) return;
  char szText[1024];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(szText, sizeof szText, pszFormat, args);
  va_end(args);
  pfnObserver(szText);
}

bool TrcSinkWatched() noexcept {
  return g_pfnSinkObserver.load(std::memory_order_acquire) != nullptr;
}

void TrcSinkNotInitialized(const char *pszCaller) noexcept {
  // The module path is only worth a query when someone reads the message.
  if (!TrcSinkWatched()) return;
  char szModule[PATH_MAX];
  if (QkQueryModulePath(szModule, sizeof szModule) != QK_OK) szModule[0] = '\0';
  TrcSink("%s: Trace instance for '%s' not initialized", pszCaller, szModule);
}

void TrcSetSinkObserver(PFNTRCSINK pfnObserver) noexcept {
  g_pfnSinkObserver.store(pfnObserver, std::memory_order_release);
}
