// Mutex and event semaphores with QKRC results and the OS/2 mutex semantics:
// one owner thread that may request again and must release as often, release
// by a non-owner fails, an owner's death is reported to the next requester.
#pragma once

#include <cstdint>

#include "ruvgif/qkbase.h"

inline constexpr int32_t SEM_INDEFINITE_WAIT = -1;
inline constexpr int32_t SEM_IMMEDIATE_RETURN = 0;
inline constexpr uint32_t DC_SEM_SHARED = 1;

QKRC SemCreateMutex(HMTX *phmtx, const char *pszName, int32_t fInitiallyOwned,
                    int32_t *pfOwned) noexcept;
QKRC SemOpenMutex(HMTX *phmtx, const char *pszName) noexcept;
QKRC SemRequestMutex(HMTX hmtx, int32_t lTimeoutMs) noexcept;
QKRC SemReleaseMutex(HMTX hmtx) noexcept;
QKRC SemCloseMutex(HMTX hmtx) noexcept;

QKRC SemCreateEvent(HEV *phev, const char *pszName, int32_t fPosted) noexcept;
QKRC SemOpenEvent(HEV *phev, const char *pszName) noexcept;
QKRC SemCloseEvent(HEV hev) noexcept;
QKRC SemWaitEvent(HEV hev, int32_t lTimeoutMs) noexcept;
QKRC SemPostEvent(HEV hev) noexcept;
QKRC SemResetEvent(HEV hev) noexcept;

// Scoped request of a mutex with indefinite wait; released when it ends.
class SemMutexLock {
 public:
  explicit SemMutexLock(HMTX hmtx) noexcept
      : hmtx_(hmtx), rc_(SemRequestMutex(hmtx, SEM_INDEFINITE_WAIT)) {}
  SemMutexLock(const SemMutexLock &) = delete;
  SemMutexLock &operator=(const SemMutexLock &) = delete;
  ~SemMutexLock() {
    if (rc_ == QK_OK) SemReleaseMutex(hmtx_);
  }
  QKRC rc() const noexcept { return rc_; }

 private:
  HMTX hmtx_;
  QKRC rc_;
};
