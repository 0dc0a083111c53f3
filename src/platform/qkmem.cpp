// Memory hooks over the C runtime's heap.
#include "platform/qkmem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "trace/trace.h"

namespace {

// Puts a constant table of function pointers over calloc, malloc, realloc and free, and the QkMem
// calls reach the heap through it. An allocating hook first asks the failure counter whether to
// fail; a new block is then counted if counting is on, and the free hook takes it off again. Both
// counters are atomics shared by all threads, with relaxed order because no other data depends on
// them.
constexpr const char *kSource = "qkmem.c";

std::atomic<int32_t> g_failAfter{-1};
// Blocks are counted only from the first QkMemOutstanding on: a normal run
// pays one plain load per allocation, not a locked add.
std::atomic<bool> g_counting{false};
// May go below zero: a block obtained before counting began is still subtracted when it is freed.
std::atomic<int64_t> g_outstanding{0};

// The test seam: true when this allocation is to fail.
bool InjectFailure() noexcept {
  int32_t n = g_failAfter.load(std::memory_order_relaxed);
  while (n >= 0) {
    // With n = 2, two calls swap 2 to 1 and 1 to 0 and succeed; the third swaps 0 to -1 and fails,
    // which also switches the seam off. A lost race reloads n and tries again.
    if (g_failAfter.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return n == 0;
  }
  return false;
}

void *Counted(void *p) noexcept {
  if (p != nullptr && g_counting.load(std::memory_order_relaxed)) {
    g_outstanding.fetch_add(1, std::memory_order_relaxed);
  }
  return p;
}

// A size of 0 allocates one byte, so a null result always means failure.
size_t AtLeastOne(uint32_t cb) noexcept { return cb == 0 ? 1 : cb; }

void *HookAllocZero(uint32_t cb) noexcept {
  return InjectFailure() ? nullptr : Counted(std::calloc(1, AtLeastOne(cb)));
}

void *HookAlloc(uint32_t cb) noexcept {
  return InjectFailure() ? nullptr : Counted(std::malloc(AtLeastOne(cb)));
}

void *HookRealloc(void *p, uint32_t cb) noexcept {
  if (InjectFailure()) return nullptr;
  void *q = std::realloc(p, AtLeastOne(cb));
  // Only a null p makes a new block; a resized one was counted when first obtained. On failure the
  // old block stays valid and still belongs to the caller.
  if (p == nullptr) Counted(q);
  return q;
}

void HookFree(void *p) noexcept {
  if (p == nullptr) return;
  if (g_counting.load(std::memory_order_relaxed)) {
    g_outstanding.fetch_sub(1, std::memory_order_relaxed);
  }
  std::free(p);
}

void HookFreeString(char *psz) noexcept { HookFree(psz); }

char *HookStrDup(const char *psz) noexcept {
  if (psz == nullptr) return nullptr;
  size_t cb = std::strlen(psz) + 1;
  // The hooks take 32-bit sizes, so a longer string would be cut by the cast and the copy would
  // overrun its block.
  if (cb > UINT32_MAX) return nullptr;
  auto *p = static_cast<char *>(HookAlloc(static_cast<uint32_t>(cb)));
  if (p != nullptr) std::memcpy(p, psz, cb);
  return p;
}

constexpr QKMEMHOOKS kHooks = {HookAllocZero, HookAlloc,      HookRealloc,
                               HookFree,      HookFreeString, HookStrDup};

}  // namespace

const QKMEMHOOKS *QkMemQueryHooks() noexcept { return &kHooks; }

QKRC QkMemFree(void *p) noexcept {
  QkMemQueryHooks()->pfnFree(p);
  return QK_OK;
}

void *QkMemAlloc(uint32_t cb) noexcept { return QkMemQueryHooks()->pfnAllocZero(cb); }

void *QkMemRealloc(void *p, uint32_t cb) noexcept { return QkMemQueryHooks()->pfnRealloc(p, cb); }

QKRC QkMemDestroy(QKRC (*pfnDestroy)(void *h), void **ph) noexcept {
  if (ph == nullptr) {
    TrcError(nullptr, kSource, __LINE__, "Adress of memory handle == NULL");
    return QKERR_ILLEGAL_PARAMETER;
  }
  if (*ph == nullptr) return QK_OK;
  if (pfnDestroy == nullptr) {
    TrcError(nullptr, kSource, __LINE__, "Destroy function == NULL");
    return QKERR_ILLEGAL_PARAMETER;
  }
  // The handle is cleared only after success, so a failed destroy leaves the caller still holding
  // the object.
  QKRC rc = pfnDestroy(*ph);
  if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  *ph = nullptr;
  return QK_OK;
}

void QkMemFailAfter(int32_t n) noexcept { g_failAfter.store(n, std::memory_order_relaxed); }

int64_t QkMemOutstanding() noexcept {
  g_counting.store(true, std::memory_order_relaxed);
  return g_outstanding.load(std::memory_order_relaxed);
}
