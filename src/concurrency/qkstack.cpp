// Growable LIFO of pointer-sized elements, optionally guarded by its own mutex.
#include "concurrency/qkstack.h"

#include <cstring>

#include "concurrency/sembase.h"
#include "platform/qkmem.h"
#include "trace/trace.h"

namespace {

constexpr const char *kSource = "qkstack.c";
constexpr uint32_t kStackTag = 0x43415453;  // "STAC" in memory order
constexpr int32_t kGrowStep = 16;

// Holds a stack's own mutex for one operation (nothing when it has none).
class StackLock {
 public:
  // A null stack (the second lock of a copy onto itself) locks nothing.
  explicit StackLock(HQKSTACK hStack) noexcept
      : hmtx_(hStack != nullptr && hStack->fLocked != 0 ? hStack->hmtx : 0) {
    if (hStack == nullptr || hStack->fLocked == 0) return;
    rc_ = SemRequestMutex(hmtx_, SEM_INDEFINITE_WAIT);
    if (rc_ != QK_OK) QkReport(kSource, __LINE__, rc_);
    fHeld_ = rc_ == QK_OK;
  }
  ~StackLock() { Unlock(); }
  StackLock(const StackLock &) = delete;
  StackLock &operator=(const StackLock &) = delete;
  QKRC rc() const noexcept { return rc_; }
  // Releases early; a failed release is reported and changes no result.
  QKRC Unlock() noexcept {
    if (!fHeld_) return QK_OK;
    fHeld_ = false;
    QKRC rc = SemReleaseMutex(hmtx_);
    if (rc != QK_OK) QkReport(kSource, __LINE__, rc);
    return rc;
  }

 private:
  HMTX hmtx_;
  QKRC rc_ = QK_OK;
  bool fHeld_ = false;
};

// Byte size of n elements, or 0 when it exceeds what the hooks can allocate.
uint32_t ArrayBytes(int32_t cElements) noexcept {
  uint64_t cb = static_cast<uint64_t>(cElements) * sizeof(uintptr_t);
  return cb > UINT32_MAX ? 0 : static_cast<uint32_t>(cb);
}

// Adds 16 elements of capacity; on failure the stack is unchanged.
QKRC Grow(HQKSTACK hStack) noexcept {
  if (hStack->cAlloc > INT32_MAX - kGrowStep)
    return QkReport(kSource, __LINE__, QKERR_OUT_OF_MEMORY);
  uint32_t cb = ArrayBytes(hStack->cAlloc + kGrowStep);
  if (cb == 0) return QkReport(kSource, __LINE__, QKERR_OUT_OF_MEMORY);
  void *p = hStack->pHooks->pfnRealloc(hStack->pItems, cb);
  if (p == nullptr) return QkReport(kSource, __LINE__, QKERR_OUT_OF_MEMORY);
  hStack->pItems = static_cast<uintptr_t *>(p);
  hStack->cAlloc += kGrowStep;
  return QK_OK;
}

QKRC Release(HQKSTACK hStack, uintptr_t ulItem) noexcept {
  return hStack->pfnRelease(reinterpret_cast<void *>(ulItem));
}

// Releases (when there is a release operation) from the top down to index
// iEnd and drops them; a failure stops with cItems at the failed index.
QKRC ReleaseDownTo(HQKSTACK hStack, int32_t iEnd) noexcept {
  if (hStack->pfnRelease == nullptr) {
    if (hStack->cItems > iEnd) hStack->cItems = iEnd;
    return QK_OK;
  }
  while (hStack->cItems > iEnd) {
    int32_t i = --hStack->cItems;
    QKRC rc = Release(hStack, hStack->pItems[i]);
    if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  }
  return QK_OK;
}

// A stack record that is freed, with its mutex, unless it is handed out.
struct PartStack {
  QkHookPtr<QKSTACK> p;
  bool fMutex = false;
  bool fOwned = false;
  ~PartStack() {
    if (!p) return;
    if (fOwned) SemReleaseMutex(p->hmtx);
    if (fMutex) SemCloseMutex(p->hmtx);
    if (p->pItems != nullptr) p->pHooks->pfnFree(p->pItems);
  }
};

}  // namespace

QKRC QkStackCreate(HQKSTACK *phStack, PFNQKFREE pfnRelease, int32_t fLocked) noexcept {
  if (phStack == nullptr) return QkReport(kSource, __LINE__, QKERR_ILLEGAL_PARAMETER);
  PartStack part;
  part.p = QkMemNewZero<QKSTACK>();
  if (!part.p) return QkReport(kSource, __LINE__, QKERR_OUT_OF_MEMORY);
  QKSTACK *p = part.p.get();
  if (fLocked != 0) {
    int32_t fOwned = 0;
    QKRC rc = SemCreateMutex(&p->hmtx, nullptr, 1, &fOwned);
    if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
    part.fMutex = true;
    if (fOwned == 0) return QkReport(kSource, __LINE__, QKERR_BUSY);
    part.fOwned = true;
  }
  p->ulTag = kStackTag;
  p->fLocked = fLocked;
  p->cAlloc = 0;
  p->cItems = 0;
  p->pItems = nullptr;
  p->pfnRelease = pfnRelease;
  p->pHooks = QkMemQueryHooks();
  QKRC rc = Grow(p);
  if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  if (part.fOwned) {
    rc = SemReleaseMutex(p->hmtx);
    if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
    part.fOwned = false;
  }
  part.fMutex = false;
  *phStack = part.p.release();
  return QK_OK;
}

QKRC QkStackPush(HQKSTACK hStack, uintptr_t ulItem) noexcept {
  StackLock lock(hStack);
  if (lock.rc() != QK_OK) return lock.rc();
  if (hStack->cAlloc - hStack->cItems <= 0) {
    QKRC rc = Grow(hStack);
    if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  }
  hStack->pItems[hStack->cItems++] = ulItem;
  return QK_OK;
}

QKRC QkStackPop(HQKSTACK hStack, uintptr_t *pulItem) noexcept {
  StackLock lock(hStack);
  if (lock.rc() != QK_OK) return lock.rc();
  if (hStack->cItems <= 0) return QKERR_NO_MORE_DATA;
  --hStack->cItems;
  if (pulItem != nullptr) *pulItem = hStack->pItems[hStack->cItems];
  return QK_OK;
}

QKRC QkStackPeek(HQKSTACK hStack, uintptr_t *pulItem) noexcept {
  StackLock lock(hStack);
  if (lock.rc() != QK_OK) return lock.rc();
  if (hStack->cItems <= 0) return QKERR_NO_MORE_DATA;
  if (pulItem != nullptr) *pulItem = hStack->pItems[hStack->cItems - 1];
  return QK_OK;
}

QKRC QkStackQueryItem(HQKSTACK hStack, int32_t iItem, uintptr_t *pulItem) noexcept {
  StackLock lock(hStack);
  if (lock.rc() != QK_OK) return lock.rc();
  if (iItem < 0) return QKERR_OUT_OF_RANGE;
  if (iItem >= hStack->cItems) return QKERR_NO_MORE_DATA;
  if (pulItem != nullptr) *pulItem = hStack->pItems[iItem];
  return QK_OK;
}

int32_t QkStackCount(HQKSTACK hStack) noexcept {
  if (hStack == nullptr) return 0;
  StackLock lock(hStack);
  if (lock.rc() != QK_OK) return 0;
  return hStack->cItems;
}

QKRC QkStackClear(HQKSTACK hStack) noexcept {
  StackLock lock(hStack);
  if (lock.rc() != QK_OK) return lock.rc();
  return ReleaseDownTo(hStack, 0);
}

// A failed release keeps the elements below the failed one, not yet
// released, under the newest cKeep; the failed one is dropped, as clear does.
QKRC QkStackKeepTop(HQKSTACK hStack, int32_t cKeep) noexcept {
  StackLock lock(hStack);
  if (lock.rc() != QK_OK) return lock.rc();
  int32_t cItems = hStack->cItems;
  if (cKeep < 0 || cKeep >= cItems) return QKERR_ILLEGAL_PARAMETER;
  int32_t iKept = cItems - cKeep;  // index of the oldest element kept
  int32_t iFree = iKept;           // elements below this one stay
  QKRC rc = QK_OK;
  while (iFree > 0) {
    --iFree;
    if (hStack->pfnRelease == nullptr) continue;
    rc = Release(hStack, hStack->pItems[iFree]);
    if (rc != QK_OK) break;
  }
  int32_t cBelow = rc == QK_OK ? 0 : iFree;
  std::memmove(hStack->pItems + cBelow, hStack->pItems + iKept,
               static_cast<size_t>(cKeep) * sizeof(uintptr_t));
  hStack->cItems = cBelow + cKeep;
  if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  return QK_OK;
}

// The copy is built in a fresh array; the target changes only on success.
// The two stacks are locked in address order, so copies in both directions
// cannot deadlock.
QKRC QkStackCopy(HQKSTACK hSource, HQKSTACK hTarget, PFNQKSTACKCOPY pfnCopy) noexcept {
  bool fSourceFirst = hSource <= hTarget;
  StackLock first(fSourceFirst ? hSource : hTarget);
  if (first.rc() != QK_OK) return first.rc();
  StackLock second(hSource == hTarget ? HQKSTACK{} : (fSourceFirst ? hTarget : hSource));
  if (second.rc() != QK_OK) return second.rc();
  const QKMEMHOOKS *pHooks = hTarget->pHooks;
  int32_t cItems = hSource->cItems;
  uint32_t cb = ArrayBytes(hSource->cAlloc);
  auto *pItems = cb == 0 ? nullptr : static_cast<uintptr_t *>(pHooks->pfnAlloc(cb));
  if (pItems == nullptr) return QkReport(kSource, __LINE__, QKERR_OUT_OF_MEMORY);
  std::memcpy(pItems, hSource->pItems, static_cast<size_t>(cItems) * sizeof(uintptr_t));
  for (int32_t i = cItems - 1; pfnCopy != nullptr && i >= 0; --i) {
    QKRC rc = pfnCopy(hSource->pItems[i], &pItems[i]);
    if (rc == QK_OK) continue;
    for (int32_t j = i + 1; hSource->pfnRelease != nullptr && j < cItems; ++j) {
      hSource->pfnRelease(reinterpret_cast<void *>(pItems[j]));
    }
    pHooks->pfnFree(pItems);
    return QkReport(kSource, __LINE__, rc);
  }
  if (hTarget->pItems != nullptr) pHooks->pfnFree(hTarget->pItems);
  hTarget->pItems = pItems;
  hTarget->cAlloc = hSource->cAlloc;
  hTarget->cItems = cItems;
  hTarget->pfnRelease = hSource->pfnRelease;
  return QK_OK;
}

QKRC QkStackDestroy(HQKSTACK hStack) noexcept {
  if (hStack == nullptr) return QK_OK;
  bool fLocked = hStack->fLocked != 0;
  HMTX hmtx = hStack->hmtx;
  if (fLocked) {
    QKRC rc = SemRequestMutex(hmtx, SEM_INDEFINITE_WAIT);
    if (rc != QK_OK) return QkReport(kSource, __LINE__, rc);
  }
  QKRC rc = ReleaseDownTo(hStack, 0);
  if (rc != QK_OK) {
    QkReport(kSource, __LINE__, rc);
  } else {
    const QKMEMHOOKS *pHooks = hStack->pHooks;
    pHooks->pfnFree(hStack->pItems);
    hStack->ulTag = 0;
    hStack->pItems = nullptr;
    pHooks->pfnFree(hStack);
  }
  if (fLocked) {
    QKRC rcRelease = SemReleaseMutex(hmtx);
    if (rcRelease != QK_OK) {
      QkReport(kSource, __LINE__, rcRelease);
    } else if (rc == QK_OK) {
      QKRC rcClose = SemCloseMutex(hmtx);
      if (rcClose != QK_OK) QkReport(kSource, __LINE__, rcClose);
    }
  }
  return rc;
}
