// Placeholder: returns "not implemented" until this module is built.
#include "concurrency/qkstack.h"

QKRC QkStackCreate(HQKSTACK *, PFNQKFREE, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkStackPush(HQKSTACK, uintptr_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkStackPop(HQKSTACK, uintptr_t *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkStackPeek(HQKSTACK, uintptr_t *) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkStackQueryItem(HQKSTACK, int32_t, uintptr_t *) noexcept { return QKERR_NOT_IMPLEMENTED; }
int32_t QkStackCount(HQKSTACK) noexcept { return -1; }
QKRC QkStackClear(HQKSTACK) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkStackKeepTop(HQKSTACK, int32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkStackCopy(HQKSTACK, HQKSTACK, PFNQKSTACKCOPY) noexcept { return QKERR_NOT_IMPLEMENTED; }
QKRC QkStackDestroy(HQKSTACK) noexcept { return QKERR_NOT_IMPLEMENTED; }
