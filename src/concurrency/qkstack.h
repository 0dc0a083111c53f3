// Growable LIFO of pointer-sized elements with an optional release operation
// and an optional mutex of its own. The record is QKSTACK (public header).
#pragma once

#include <cstdint>

#include "ruvgif/qkbase.h"

// Copies one element for QkStackCopy: writes the copy of ulSource to *pTarget.
typedef QKRC (*PFNQKSTACKCOPY)(uintptr_t ulSource, uintptr_t *pTarget);

QKRC QkStackCreate(HQKSTACK *phStack, PFNQKFREE pfnRelease, int32_t fLocked) noexcept;
QKRC QkStackPush(HQKSTACK hStack, uintptr_t ulItem) noexcept;
QKRC QkStackPop(HQKSTACK hStack, uintptr_t *pulItem) noexcept;
QKRC QkStackPeek(HQKSTACK hStack, uintptr_t *pulItem) noexcept;
QKRC QkStackQueryItem(HQKSTACK hStack, int32_t iItem, uintptr_t *pulItem) noexcept;
int32_t QkStackCount(HQKSTACK hStack) noexcept;
QKRC QkStackClear(HQKSTACK hStack) noexcept;
QKRC QkStackKeepTop(HQKSTACK hStack, int32_t cKeep) noexcept;
QKRC QkStackCopy(HQKSTACK hSource, HQKSTACK hTarget, PFNQKSTACKCOPY pfnCopy) noexcept;
QKRC QkStackDestroy(HQKSTACK hStack) noexcept;
