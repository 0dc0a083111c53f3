// Memory hooks: every allocation of the library goes through this table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruvgif/qkbase.h"

const QKMEMHOOKS *QkMemQueryHooks() noexcept;
QKRC QkMemFree(void *p) noexcept;
void *QkMemAlloc(uint32_t cb) noexcept;
void *QkMemRealloc(void *p, uint32_t cb) noexcept;
// Calls pfnDestroy(*ph) and clears *ph on success.
QKRC QkMemDestroy(QKRC (*pfnDestroy)(void *h), void **ph) noexcept;

// Test seam: after n further successful allocations, the next one fails
// (n < 0 switches it off). Counts every hook that allocates.
void QkMemFailAfter(int32_t n) noexcept;
// Test seam: blocks obtained through the hooks and not yet released, counted
// from the first call on (the first one starts the count): compare two calls.
int64_t QkMemOutstanding() noexcept;

// Owner of one hook allocation: releases through pfnFree.
template <typename T>
class QkHookPtr {
 public:
  QkHookPtr() noexcept = default;
  explicit QkHookPtr(T *p) noexcept : p_(p) {}
  QkHookPtr(const QkHookPtr &) = delete;
  QkHookPtr &operator=(const QkHookPtr &) = delete;
  QkHookPtr(QkHookPtr &&o) noexcept : p_(o.release()) {}
  QkHookPtr &operator=(QkHookPtr &&o) noexcept {
    reset(o.release());
    return *this;
  }
  ~QkHookPtr() { reset(); }
  T *get() const noexcept { return p_; }
  T *operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  T *release() noexcept {
    T *p = p_;
    p_ = nullptr;
    return p;
  }
  void reset(T *p = nullptr) noexcept {
    if (p_ != nullptr) QkMemQueryHooks()->pfnFree(p_);
    p_ = p;
  }

 private:
  T *p_ = nullptr;
};

// Zero-filled allocation of one T through the hooks.
template <typename T>
QkHookPtr<T> QkMemNewZero(uint32_t cb = sizeof(T)) noexcept {
  return QkHookPtr<T>(static_cast<T *>(QkMemQueryHooks()->pfnAllocZero(cb)));
}
