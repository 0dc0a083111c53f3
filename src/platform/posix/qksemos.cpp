// Mutex and event semaphores over POSIX threads, kept in a process-local table
// of 32-bit handle numbers.
//
// A mutex is a small state record (owner thread, request count, waiters)
// guarded by a pthread mutex, with a condition variable on the monotonic
// clock for timed requests. Owner death is seen through a thread-exit hook:
// every thread keeps a list of the mutexes it owns, and when it ends it marks
// each of them free with the owner's death noted for the next requester.
#include "platform/posix/qksemos.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/posix/qkprocos.h"
#include "platform/qkmem.h"
#include "platform/qkstring.h"

namespace {

enum class SemKind : uint8_t { kMutex = 1, kEvent = 2 };

struct OsSem {
  SemKind kind;
  uint32_t cOpens;  // opens of the handle, guarded by the table lock
  uint32_t cBusy;   // operations in flight, guarded by the table lock
  pthread_mutex_t mtx;
  pthread_cond_t cond;
  // Guarded by mtx, and set under the table lock as well: an operation still
  // pinned after the close finds it closed, and its pin frees the semaphore.
  bool fClosed;
  uint32_t cWaiters;  // threads blocked in a request or wait, guarded by mtx
  // Mutex state, guarded by mtx.
  pthread_t owner;
  uint32_t cHeld;
  bool fOwnerDied;
  OsSem *pNextHeld;
  OsSem *pPrevHeld;
  // Event state, guarded by mtx.
  bool fPosted;
  uint32_t cPosts;
  char szName[OS_SEM_NAME_SIZE];  // empty for an unnamed semaphore
};

// Handles: generation in the high 16 bits, slot index + 1 in the low 16 bits,
// so 0 is never valid and a closed handle is not mistaken for its successor.
constexpr uint32_t kSlots = 4096;
constexpr uint32_t kMaxOpens = 0xFFFF;
constexpr uint32_t kMaxPosts = 0xFFFF;

struct Slot {
  OsSem *pSem;
  uint16_t usGeneration;
};

constinit pthread_mutex_t g_tableLock = PTHREAD_MUTEX_INITIALIZER;
constinit Slot g_aSlots[kSlots] = {};

class TableLock {
 public:
  TableLock() noexcept { pthread_mutex_lock(&g_tableLock); }
  ~TableLock() { pthread_mutex_unlock(&g_tableLock); }
  TableLock(const TableLock &) = delete;
  TableLock &operator=(const TableLock &) = delete;
};

class StateLock {
 public:
  explicit StateLock(OsSem *p) noexcept : p_(p) { pthread_mutex_lock(&p_->mtx); }
  ~StateLock() { pthread_mutex_unlock(&p_->mtx); }
  StateLock(const StateLock &) = delete;
  StateLock &operator=(const StateLock &) = delete;

 private:
  OsSem *p_;
};

uint32_t HandleOf(uint32_t iSlot) noexcept {
  return (static_cast<uint32_t>(g_aSlots[iSlot].usGeneration) << 16) | (iSlot + 1);
}

// The slot of a live handle of the given kind, or -1. Table lock held.
int32_t FindSlot(uint32_t ulHandle, SemKind kind) noexcept {
  uint32_t iSlot = (ulHandle & 0xFFFF) - 1;
  if (iSlot >= kSlots) return -1;
  const Slot &slot = g_aSlots[iSlot];
  if (slot.pSem == nullptr || slot.pSem->kind != kind || HandleOf(iSlot) != ulHandle) return -1;
  return static_cast<int32_t>(iSlot);
}

// The slot of a semaphore with this system name, or -1. Table lock held.
int32_t FindName(const char *pszSysName) noexcept {
  for (uint32_t i = 0; i < kSlots; ++i) {
    const OsSem *p = g_aSlots[i].pSem;
    if (p != nullptr && p->szName[0] != '\0' &&
        QkStrNICmp(p->szName, pszSysName, OS_SEM_NAME_SIZE) == 0) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

void DestroySem(OsSem *p) noexcept;

// Keeps a semaphore alive while an operation works on it outside the table
// lock. A close meanwhile, of a semaphore neither owned nor awaited, removes
// it from the table; the last pin then frees it.
class Pin {
 public:
  Pin(uint32_t ulHandle, SemKind kind) noexcept {
    TableLock lock;
    int32_t iSlot = FindSlot(ulHandle, kind);
    if (iSlot < 0) return;
    p_ = g_aSlots[iSlot].pSem;
    ++p_->cBusy;
  }
  ~Pin() {
    if (p_ == nullptr) return;
    bool fDestroy = false;
    {
      TableLock lock;
      fDestroy = --p_->cBusy == 0 && p_->fClosed;
    }
    if (fDestroy) DestroySem(p_);
  }
  Pin(const Pin &) = delete;
  Pin &operator=(const Pin &) = delete;
  OsSem *get() const noexcept { return p_; }

 private:
  OsSem *p_ = nullptr;
};

// The mutexes the calling thread owns; the thread-exit hook frees them.
struct HeldList {
  OsSem *pFirst = nullptr;
  ~HeldList();
};
thread_local HeldList t_held;

void LinkHeld(OsSem *p) noexcept {
  p->pPrevHeld = nullptr;
  p->pNextHeld = t_held.pFirst;
  if (t_held.pFirst != nullptr) t_held.pFirst->pPrevHeld = p;
  t_held.pFirst = p;
}

void UnlinkHeld(OsSem *p) noexcept {
  if (p->pPrevHeld != nullptr) {
    p->pPrevHeld->pNextHeld = p->pNextHeld;
  } else {
    t_held.pFirst = p->pNextHeld;
  }
  if (p->pNextHeld != nullptr) p->pNextHeld->pPrevHeld = p->pPrevHeld;
  p->pNextHeld = p->pPrevHeld = nullptr;
}

// An owned mutex cannot be closed, so every entry is alive until the state
// lock is released below; the next entry is read before that.
HeldList::~HeldList() {
  OsSem *p = pFirst;
  pFirst = nullptr;
  while (p != nullptr) {
    OsSem *pNext = p->pNextHeld;
    pthread_mutex_lock(&p->mtx);
    p->pNextHeld = p->pPrevHeld = nullptr;
    p->cHeld = 0;
    p->fOwnerDied = true;
    pthread_cond_broadcast(&p->cond);
    pthread_mutex_unlock(&p->mtx);
    p = pNext;
  }
}

void DestroySem(OsSem *p) noexcept {
  pthread_cond_destroy(&p->cond);
  pthread_mutex_destroy(&p->mtx);
  p->~OsSem();
  QkMemQueryHooks()->pfnFree(p);
}

// A new semaphore with its lock and a condition variable on the monotonic clock.
uint32_t NewSem(SemKind kind, const char *pszSysName, OsSem **ppSem) noexcept {
  void *pv = QkMemQueryHooks()->pfnAllocZero(sizeof(OsSem));
  if (pv == nullptr) return OSERR_NOT_ENOUGH_MEMORY;
  auto *p = new (pv) OsSem{};
  p->kind = kind;
  p->cOpens = 1;
  if (pszSysName != nullptr) QkStrCopy(p->szName, sizeof p->szName, pszSysName);
  int iErr = pthread_mutex_init(&p->mtx, nullptr);
  if (iErr != 0) {
    p->~OsSem();
    QkMemQueryHooks()->pfnFree(p);
    return OsErrorOfErrno(iErr);
  }
  pthread_condattr_t attr;
  iErr = pthread_condattr_init(&attr);
  if (iErr == 0) {
    iErr = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (iErr == 0) iErr = pthread_cond_init(&p->cond, &attr);
    pthread_condattr_destroy(&attr);
  }
  if (iErr != 0) {
    pthread_mutex_destroy(&p->mtx);
    p->~OsSem();
    QkMemQueryHooks()->pfnFree(p);
    return OsErrorOfErrno(iErr);
  }
  *ppSem = p;
  return 0;
}

// Creates a semaphore and enters it into the table under its name.
uint32_t CreateSem(SemKind kind, const char *pszSysName, uint32_t *pulHandle,
                   void (*pfnInit)(OsSem *p, bool f), bool fInit) noexcept {
  if (pulHandle == nullptr) return OSERR_INVALID_PARAMETER;
  if (pszSysName != nullptr && pszSysName[0] == '\0') return OSERR_INVALID_PARAMETER;
  OsSem *p = nullptr;
  uint32_t ulErr = NewSem(kind, pszSysName, &p);
  if (ulErr != 0) return ulErr;
  {
    TableLock lock;
    if (pszSysName != nullptr && FindName(pszSysName) >= 0) {
      ulErr = OSERR_DUPLICATE_NAME;
    } else {
      uint32_t iSlot = 0;
      while (iSlot < kSlots && g_aSlots[iSlot].pSem != nullptr) ++iSlot;
      if (iSlot == kSlots) {
        ulErr = OSERR_TOO_MANY_SEMAPHORES;
      } else {
        pfnInit(p, fInit);
        g_aSlots[iSlot].pSem = p;
        *pulHandle = HandleOf(iSlot);
        return 0;
      }
    }
  }
  DestroySem(p);
  return ulErr;
}

uint32_t OpenSem(SemKind kind, const char *pszSysName, uint32_t *pulHandle) noexcept {
  if (pulHandle == nullptr || pszSysName == nullptr || pszSysName[0] == '\0') {
    return OSERR_INVALID_PARAMETER;
  }
  TableLock lock;
  int32_t iSlot = FindName(pszSysName);
  if (iSlot < 0 || g_aSlots[iSlot].pSem->kind != kind) return OSERR_SEM_NOT_FOUND;
  OsSem *p = g_aSlots[iSlot].pSem;
  if (p->cOpens >= kMaxOpens) return OSERR_TOO_MANY_OPENS;
  ++p->cOpens;
  *pulHandle = HandleOf(static_cast<uint32_t>(iSlot));
  return 0;
}

// Drops one open; the last one destroys the semaphore unless it is owned or
// awaited, in which case nothing changes.
uint32_t CloseSem(SemKind kind, uint32_t ulHandle) noexcept {
  OsSem *p = nullptr;
  {
    TableLock lock;
    int32_t iSlot = FindSlot(ulHandle, kind);
    if (iSlot < 0) return OSERR_INVALID_HANDLE;
    p = g_aSlots[iSlot].pSem;
    if (p->cOpens > 1) {
      --p->cOpens;
      return 0;
    }
    {
      StateLock state(p);
      if (p->cHeld > 0 || p->cWaiters > 0) return OSERR_SEM_BUSY;
      p->fClosed = true;
    }
    g_aSlots[iSlot].pSem = nullptr;
    ++g_aSlots[iSlot].usGeneration;
    // An operation that has done its work may still hold its pin.
    if (p->cBusy > 0) return 0;
  }
  DestroySem(p);
  return 0;
}

timespec Deadline(int32_t lTimeoutMs) noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += lTimeoutMs / 1000;
  ts.tv_nsec += static_cast<long>(lTimeoutMs % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

// Waits on the semaphore's condition; false once the deadline has passed.
// While it waits the semaphore counts as awaited and cannot be closed.
bool WaitState(OsSem *p, int32_t lTimeoutMs, const timespec &deadline) noexcept {
  ++p->cWaiters;
  bool fInTime = true;
  if (lTimeoutMs < 0) {
    pthread_cond_wait(&p->cond, &p->mtx);
  } else {
    fInTime = pthread_cond_timedwait(&p->cond, &p->mtx, &deadline) != ETIMEDOUT;
  }
  --p->cWaiters;
  return fInTime;
}

void InitMutex(OsSem *p, bool fOwned) noexcept {
  if (!fOwned) return;
  p->owner = pthread_self();
  p->cHeld = 1;
  LinkHeld(p);
}

void InitEvent(OsSem *p, bool fPosted) noexcept { p->fPosted = fPosted; }

bool OwnedByCaller(const OsSem *p) noexcept {
  return p->cHeld > 0 && pthread_equal(p->owner, pthread_self()) != 0;
}

}  // namespace

const char *OsSemBuildName(char (&szSysName)[OS_SEM_NAME_SIZE], const char *pszName,
                           bool fKeepPrefixed) noexcept {
  if (pszName == nullptr) return nullptr;
  constexpr size_t cchPrefix = sizeof OS_SEM_PREFIX - 1;
  if (fKeepPrefixed && QkStrNICmp(pszName, OS_SEM_PREFIX, cchPrefix) == 0) {
    QkStrCopy(szSysName, sizeof szSysName, pszName);
    return szSysName;
  }
  std::memcpy(szSysName, OS_SEM_PREFIX, cchPrefix);
  size_t cch = 0;
  while (cch < OS_SEM_NAME_USER_MAX && pszName[cch] != '\0') {
    szSysName[cchPrefix + cch] = pszName[cch];
    ++cch;
  }
  szSysName[cchPrefix + cch] = '\0';
  return szSysName;
}

uint32_t OsCreateMutexSem(const char *pszSysName, HMTX *phmtx, uint32_t, bool fOwned) noexcept {
  return CreateSem(SemKind::kMutex, pszSysName, phmtx, InitMutex, fOwned);
}

uint32_t OsOpenMutexSem(const char *pszSysName, HMTX *phmtx) noexcept {
  return OpenSem(SemKind::kMutex, pszSysName, phmtx);
}

uint32_t OsRequestMutexSem(HMTX hmtx, int32_t lTimeoutMs) noexcept {
  Pin pin(hmtx, SemKind::kMutex);
  OsSem *p = pin.get();
  if (p == nullptr) return OSERR_INVALID_HANDLE;
  timespec deadline = lTimeoutMs > 0 ? Deadline(lTimeoutMs) : timespec{};
  StateLock state(p);
  if (p->fClosed) return OSERR_INVALID_HANDLE;
  if (OwnedByCaller(p)) {
    if (p->cHeld == UINT32_MAX) return OSERR_TOO_MANY_OPENS;
    ++p->cHeld;
    return 0;
  }
  for (;;) {
    if (p->fOwnerDied) {
      p->fOwnerDied = false;
      return OSERR_SEM_OWNER_DIED;
    }
    if (p->cHeld == 0) {
      p->owner = pthread_self();
      p->cHeld = 1;
      LinkHeld(p);
      return 0;
    }
    if (lTimeoutMs == 0 || !WaitState(p, lTimeoutMs, deadline)) {
      if (p->fOwnerDied || p->cHeld == 0) continue;
      return OSERR_TIMEOUT;
    }
  }
}

uint32_t OsReleaseMutexSem(HMTX hmtx) noexcept {
  Pin pin(hmtx, SemKind::kMutex);
  OsSem *p = pin.get();
  if (p == nullptr) return OSERR_INVALID_HANDLE;
  StateLock state(p);
  if (p->fClosed) return OSERR_INVALID_HANDLE;
  if (!OwnedByCaller(p)) return OSERR_NOT_OWNER;
  if (--p->cHeld == 0) {
    UnlinkHeld(p);
    pthread_cond_signal(&p->cond);
  }
  return 0;
}

uint32_t OsCloseMutexSem(HMTX hmtx) noexcept { return CloseSem(SemKind::kMutex, hmtx); }

uint32_t OsCreateEventSem(const char *pszSysName, HEV *phev, uint32_t, bool fPosted) noexcept {
  return CreateSem(SemKind::kEvent, pszSysName, phev, InitEvent, fPosted);
}

uint32_t OsOpenEventSem(const char *pszSysName, HEV *phev) noexcept {
  return OpenSem(SemKind::kEvent, pszSysName, phev);
}

uint32_t OsPostEventSem(HEV hev) noexcept {
  Pin pin(hev, SemKind::kEvent);
  OsSem *p = pin.get();
  if (p == nullptr) return OSERR_INVALID_HANDLE;
  StateLock state(p);
  if (p->fClosed) return OSERR_INVALID_HANDLE;
  if (p->cPosts >= kMaxPosts) return OSERR_TOO_MANY_POSTS;
  ++p->cPosts;
  if (p->fPosted) return OSERR_ALREADY_POSTED;
  p->fPosted = true;
  pthread_cond_broadcast(&p->cond);
  return 0;
}

uint32_t OsWaitEventSem(HEV hev, int32_t lTimeoutMs) noexcept {
  Pin pin(hev, SemKind::kEvent);
  OsSem *p = pin.get();
  if (p == nullptr) return OSERR_INVALID_HANDLE;
  timespec deadline = lTimeoutMs > 0 ? Deadline(lTimeoutMs) : timespec{};
  StateLock state(p);
  if (p->fClosed) return OSERR_INVALID_HANDLE;
  while (!p->fPosted) {
    if (lTimeoutMs == 0 || !WaitState(p, lTimeoutMs, deadline)) {
      return p->fPosted ? 0 : OSERR_TIMEOUT;
    }
  }
  return 0;
}

uint32_t OsResetEventSem(HEV hev, uint32_t *pcPosts) noexcept {
  Pin pin(hev, SemKind::kEvent);
  OsSem *p = pin.get();
  if (p == nullptr) return OSERR_INVALID_HANDLE;
  StateLock state(p);
  if (p->fClosed) return OSERR_INVALID_HANDLE;
  if (!p->fPosted) return OSERR_ALREADY_RESET;
  if (pcPosts != nullptr) *pcPosts = p->cPosts;
  p->fPosted = false;
  p->cPosts = 0;
  return 0;
}

uint32_t OsCloseEventSem(HEV hev) noexcept { return CloseSem(SemKind::kEvent, hev); }
