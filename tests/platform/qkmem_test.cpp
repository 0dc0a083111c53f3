// The memory hooks' block count, the seam the leak tests rest on.
#include "platform/qkmem.h"

#include <gtest/gtest.h>

namespace {

// Every hook that allocates adds a block and the free takes it off, so a
// leak test that compares two counts sees every block of its window.
TEST(MemOutstanding, CountsEveryHookBetweenTwoQueries) {
  const QKMEMHOOKS *pHooks = QkMemQueryHooks();
  const int64_t before = QkMemOutstanding();
  void *pZero = pHooks->pfnAllocZero(16);
  void *p = pHooks->pfnAlloc(16);
  void *pGrown = pHooks->pfnRealloc(nullptr, 16);
  char *psz = pHooks->pfnStrDup("ruvgif");
  ASSERT_TRUE(pZero != nullptr && p != nullptr && pGrown != nullptr && psz != nullptr);
  EXPECT_EQ(QkMemOutstanding(), before + 4);
  pGrown = pHooks->pfnRealloc(pGrown, 4096);
  ASSERT_NE(pGrown, nullptr);
  EXPECT_EQ(QkMemOutstanding(), before + 4);
  pHooks->pfnFree(pZero);
  pHooks->pfnFree(p);
  pHooks->pfnFree(pGrown);
  pHooks->pfnFreeString(psz);
  pHooks->pfnFree(nullptr);
  EXPECT_EQ(QkMemOutstanding(), before);
}

}  // namespace
