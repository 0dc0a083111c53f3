/*
 * Chooses at compile time whether the program's malloc family is replaced by wrappers over glibc's
 * __libc_ entry points. The wrappers share one flag and two totals: with the flag up, each adds a
 * new block's usable size after allocating, or subtracts it before releasing. HeapCountStart
 * zeroes the totals and raises the flag; HeapCountStop lowers it and reads them. Without the
 * replacement both still work, but nothing feeds the totals.
 */
#include "heapcount.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RUVBENCH_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define RUVBENCH_OWN_MALLOC 0
#endif
#endif
#if !defined(RUVBENCH_OWN_MALLOC)
#if defined(__GLIBC__)
#define RUVBENCH_OWN_MALLOC 1
#else
// By here the macro is defined as 0 or 1 on each path, so HeapCounted can use it as a value.
#define RUVBENCH_OWN_MALLOC 0
#endif
#endif

namespace ruvbench {

namespace {

// Constant-initialised, so ready before the first allocation of the program.
std::atomic<bool> g_counting{false};
// May go negative: freeing during a count a block that was allocated before it only subtracts. The
// peak starts at 0 and never falls.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

}  // namespace

bool HeapCounted() { return RUVBENCH_OWN_MALLOC != 0; }

void HeapCountStart() {
  // Zeroed before the flag goes up, or additions made in between would be lost.
  g_live.store(0, std::memory_order_relaxed);
  g_peak.store(0, std::memory_order_relaxed);
  g_counting.store(true, std::memory_order_seq_cst);
}

HeapUse HeapCountStop() {
  g_counting.store(false, std::memory_order_seq_cst);
  return {g_peak.load(std::memory_order_relaxed), g_live.load(std::memory_order_relaxed)};
}

}  // namespace ruvbench

#if RUVBENCH_OWN_MALLOC

// glibc's own allocator under the names it keeps for a program that replaces
// malloc.
extern "C" {
void *__libc_malloc(size_t cb) noexcept;
void *__libc_calloc(size_t n, size_t cb) noexcept;
void *__libc_realloc(void *p, size_t cb) noexcept;
void __libc_free(void *p) noexcept;
void *__libc_memalign(size_t alignment, size_t cb) noexcept;
void *__libc_valloc(size_t cb) noexcept;
void *__libc_pvalloc(size_t cb) noexcept;
}

namespace {

using ruvbench::g_counting;
using ruvbench::g_live;
using ruvbench::g_peak;

bool Counting() noexcept { return g_counting.load(std::memory_order_relaxed); }

// Offers the total that this very addition produced to the peak. With live 100 and peak 120,
// adding 50 gives 150 and raises the peak; adding -80 then gives 70 and skips the loop. A failed
// exchange reloads peak, so the loop ends once another thread has stored as much.
void Add(int64_t cb) noexcept {
  const int64_t now = g_live.fetch_add(cb, std::memory_order_relaxed) + cb;
  int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

// Null counts as 0, so a failed allocation or free(nullptr) changes nothing.
int64_t Usable(void *p) noexcept {
  return p != nullptr ? static_cast<int64_t>(malloc_usable_size(p)) : 0;
}

void *Allocated(void *p) noexcept {
  if (Counting()) Add(Usable(p));
  return p;
}

}  // namespace

extern "C" {

void *malloc(size_t cb) noexcept { return Allocated(__libc_malloc(cb)); }

void *calloc(size_t n, size_t cb) noexcept { return Allocated(__libc_calloc(n, cb)); }

void *realloc(void *p, size_t cb) noexcept {
  if (!Counting()) return __libc_realloc(p, cb);
  // Read before the call, since p may no longer be valid after it.
  const int64_t before = Usable(p);
  void *q = __libc_realloc(p, cb);
  // A failed realloc keeps the block; a realloc to 0 frees it.
  if (q != nullptr) {
    Add(Usable(q) - before);
  } else if (cb == 0 && p != nullptr) {
    Add(-before);
  }
  return q;
}

void *reallocarray(void *p, size_t n, size_t cb) noexcept {
  size_t total = 0;
  // On overflow p stays allocated and unchanged; otherwise the realloc above does the counting.
  if (__builtin_mul_overflow(n, cb, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(p, total);
}

void free(void *p) noexcept {
  if (Counting()) Add(-Usable(p));
  __libc_free(p);
}

void *memalign(size_t alignment, size_t cb) noexcept {
  return Allocated(__libc_memalign(alignment, cb));
}

void *aligned_alloc(size_t alignment, size_t cb) noexcept {
  return Allocated(__libc_memalign(alignment, cb));
}

int posix_memalign(void **pp, size_t alignment, size_t cb) noexcept {
  // 24 is a multiple of 8 but no power of two: 24 & 23 is 16, so it is refused.
  if (alignment == 0 || alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  void *p = __libc_memalign(alignment, cb);
  if (p == nullptr) return ENOMEM;
  *pp = Allocated(p);
  return 0;
}

void *valloc(size_t cb) noexcept { return Allocated(__libc_valloc(cb)); }

void *pvalloc(size_t cb) noexcept { return Allocated(__libc_pvalloc(cb)); }

}  // extern "C"

#endif
