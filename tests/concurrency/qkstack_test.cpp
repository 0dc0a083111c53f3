// The stack container: growth, bounds, release order, keep-top, copy and its
// own mutex.
#include "concurrency/qkstack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "concurrency/sembase.h"
#include "platform/qkmem.h"
#include "support/testfiles.h"
#include "support/tracecapture.h"
#include "trace/trace.h"

namespace {

using ruvtest::TraceCapture;

// Elements are small numbers; the release operation records them and fails
// for the one number set in g_ulFailOn.
std::vector<uintptr_t> g_released;
// Zero means no element fails, so a test that installs RecordRelease pushes numbers from 1 up; an
// element of 0 would match the idle setting and be refused.
uintptr_t g_ulFailOn = 0;

// The refused element returns before the push_back, so g_released lists the successful releases
// alone, in the order they happened.
QKRC RecordRelease(void *p) {
  auto ul = reinterpret_cast<uintptr_t>(p);
  if (ul == g_ulFailOn) return QKERR_FILE_CLOSE;
  g_released.push_back(ul);
  return QK_OK;
}

// Each test gets a fresh stack without a mutex (last argument 0) whose releases are recorded.
// TearDown destroys it and so releases whatever the test left on it.
class StackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_released.clear();
    g_ulFailOn = 0;
    ASSERT_EQ(QkStackCreate(&h_, RecordRelease, 0), QK_OK);
  }
  void TearDown() override {
    // Cleared before the destroy: an element still on the stack with the failing number would make
    // QkStackDestroy return QKERR_FILE_CLOSE.
    g_ulFailOn = 0;
    EXPECT_EQ(QkStackDestroy(h_), QK_OK);
  }
  // Both ends are included, so PushRange(17, 17) pushes one element. A failed ASSERT leaves this
  // helper, not the test that called it.
  void PushRange(uintptr_t ulFirst, uintptr_t ulLast) {
    for (uintptr_t ul = ulFirst; ul <= ulLast; ++ul) ASSERT_EQ(QkStackPush(h_, ul), QK_OK);
  }
  // Reads the element array directly, index 0 being the oldest, so a test sees the order without
  // popping anything.
  std::vector<uintptr_t> Items() const {
    return std::vector<uintptr_t>(h_->pItems, h_->pItems + h_->cItems);
  }
  HQKSTACK h_ = nullptr;
};

TEST_F(StackTest, NewStackHasRoomFor16AndThe17thPushGrowsBy16) {
  EXPECT_EQ(h_->cAlloc, 16);
  EXPECT_EQ(QkStackCount(h_), 0);
  // Compared as bytes, which fixes the tag's order in memory whatever the byte order of the
  // machine.
  EXPECT_EQ(std::memcmp(&h_->ulTag, "STAC", 4), 0);
  EXPECT_EQ(h_->pHooks, QkMemQueryHooks());
  PushRange(1, 16);
  EXPECT_EQ(h_->cAlloc, 16);
  PushRange(17, 17);
  EXPECT_EQ(h_->cAlloc, 32);
  EXPECT_EQ(QkStackCount(h_), 17);
  // Element 33 is the first that does not fit into 32 slots. Growth is by a fixed 16, giving 48
  // where doubling would give 64.
  PushRange(18, 33);
  EXPECT_EQ(h_->cAlloc, 48);
}

TEST_F(StackTest, FailedGrowthLeavesTheStackAsItWas) {
  PushRange(1, 16);
  uintptr_t *pItems = h_->pItems;
  TraceCapture trace;
  // From here the next allocation fails; -1 switches the failure off again, which the last push of
  // this test depends on.
  QkMemFailAfter(0);
  EXPECT_EQ(QkStackPush(h_, 17), QKERR_OUT_OF_MEMORY);
  QkMemFailAfter(-1);
  // 0x2c and 44 are the same code, written in hexadecimal and in decimal.
  EXPECT_TRUE(trace.Contains("qkstack.c") && trace.Contains("rc=(0x2c,44,")) << trace.Text();
  // The same pointer, capacity and count show that the old array was neither freed nor replaced by
  // the failed attempt; the repeated push then has to grow it.
  EXPECT_EQ(h_->pItems, pItems);
  EXPECT_EQ(h_->cAlloc, 16);
  EXPECT_EQ(QkStackCount(h_), 16);
  EXPECT_EQ(QkStackPush(h_, 17), QK_OK);
}

TEST_F(StackTest, PopPeekAndQueryBounds) {
  TraceCapture trace;
  // 99 is a marker: it is still there after each failed call, so a failure does not write to the
  // out value.
  uintptr_t ul = 99;
  EXPECT_EQ(QkStackPop(h_, &ul), QKERR_NO_MORE_DATA);
  EXPECT_EQ(QkStackPeek(h_, &ul), QKERR_NO_MORE_DATA);
  EXPECT_EQ(ul, 99u);
  PushRange(1, 3);
  // A negative index and an index at or past the count get different codes: with three elements -1
  // is out of range, while 3 is merely no more data.
  EXPECT_EQ(QkStackQueryItem(h_, -1, &ul), QKERR_OUT_OF_RANGE);
  EXPECT_EQ(QkStackQueryItem(h_, 3, &ul), QKERR_NO_MORE_DATA);
  EXPECT_EQ(ul, 99u);
  EXPECT_EQ(QkStackQueryItem(h_, 0, &ul), QK_OK);
  EXPECT_EQ(ul, 1u);  // the oldest
  EXPECT_EQ(QkStackQueryItem(h_, 2, &ul), QK_OK);
  EXPECT_EQ(ul, 3u);
  EXPECT_EQ(QkStackPeek(h_, &ul), QK_OK);
  EXPECT_EQ(ul, 3u);
  EXPECT_EQ(QkStackPop(h_, &ul), QK_OK);
  EXPECT_EQ(ul, 3u);
  EXPECT_EQ(QkStackPop(h_, nullptr), QK_OK);  // dropped, not released
  EXPECT_TRUE(g_released.empty());
  EXPECT_EQ(QkStackCount(h_), 1);
  EXPECT_EQ(trace.Text(), "");  // empty and out-of-range answers are not reported
  EXPECT_EQ(QkStackKeepTop(h_, 1), QKERR_ILLEGAL_PARAMETER);
  EXPECT_EQ(trace.Text(), "");
}

TEST(Stack, NullHandleCountsZeroAndDestroysFine) {
  EXPECT_EQ(QkStackCount(nullptr), 0);
  EXPECT_EQ(QkStackDestroy(nullptr), QK_OK);
}

TEST(Stack, DestroyReleasesNewestFirstAndFreesEverything) {
  // Taken before the stack exists, so the comparison at the end covers the stack's own blocks and
  // not what other code still holds.
  int64_t cBlocks = QkMemOutstanding();
  g_released.clear();
  g_ulFailOn = 0;
  HQKSTACK h = nullptr;
  ASSERT_EQ(QkStackCreate(&h, RecordRelease, 1), QK_OK);
  // Twenty pushes outgrow the first 16 slots, so the destroy also has to free an array that was
  // replaced once.
  for (uintptr_t ul = 1; ul <= 20; ++ul) ASSERT_EQ(QkStackPush(h, ul), QK_OK);
  EXPECT_EQ(QkStackDestroy(h), QK_OK);
  std::vector<uintptr_t> expected;
  for (uintptr_t ul = 20; ul >= 1; --ul) expected.push_back(ul);
  EXPECT_EQ(g_released, expected);
  EXPECT_EQ(QkMemOutstanding(), cBlocks);
}

// The destroy releases 4 and 3, then fails on 2 at index 1. That element is gone from the stack
// though its release failed, and 1 remains. After 5 is pushed the stack holds {1, 5}, so the
// second destroy adds 5 and 1 to the record.
TEST(Stack, FailedDestroyLeavesAUsableStack) {
  g_released.clear();
  g_ulFailOn = 2;
  HQKSTACK h = nullptr;
  ASSERT_EQ(QkStackCreate(&h, RecordRelease, 1), QK_OK);
  for (uintptr_t ul = 1; ul <= 4; ++ul) ASSERT_EQ(QkStackPush(h, ul), QK_OK);
  EXPECT_EQ(QkStackDestroy(h), QKERR_FILE_CLOSE);
  EXPECT_EQ(g_released, (std::vector<uintptr_t>{4, 3}));
  EXPECT_EQ(QkStackCount(h), 1);  // the index of the element that failed
  EXPECT_EQ(QkStackPush(h, 5), QK_OK);
  g_ulFailOn = 0;
  EXPECT_EQ(QkStackDestroy(h), QK_OK);
  EXPECT_EQ(g_released, (std::vector<uintptr_t>{4, 3, 5, 1}));
}

TEST(Stack, CreationFailuresLeakNothing) {
  int64_t cBlocks = QkMemOutstanding();
  for (int32_t fLocked = 0; fLocked <= 1; ++fLocked) {
    // n is how many allocations succeed before one fails. Small n hits the creation at different
    // points, with and without the mutex; an n beyond what it needs simply succeeds.
    for (int32_t n = 0; n < 3; ++n) {
      HQKSTACK h = nullptr;
      QkMemFailAfter(n);
      QKRC rc = QkStackCreate(&h, nullptr, fLocked);
      QkMemFailAfter(-1);
      if (rc == QK_OK) {
        EXPECT_EQ(QkStackDestroy(h), QK_OK);
      } else {
        // The mutex's own memory running out is a lack of resources.
        EXPECT_TRUE(rc == QKERR_OUT_OF_MEMORY || rc == QKERR_OUT_OF_RESOURCES) << rc;
        EXPECT_EQ(h, nullptr);
      }
      // Reached on both paths: after a success the destroy must have returned every block, after a
      // failure the creation itself must have.
      EXPECT_EQ(QkMemOutstanding(), cBlocks) << "fLocked " << fLocked << " fail after " << n;
    }
  }
}

TEST_F(StackTest, ClearReleasesTopDownAndStopsAtAFailure) {
  PushRange(1, 5);
  g_ulFailOn = 3;
  EXPECT_EQ(QkStackClear(h_), QKERR_FILE_CLOSE);
  EXPECT_EQ(g_released, (std::vector<uintptr_t>{5, 4}));
  // 3 sat at index 2 when its release failed. It is dropped along with 5 and 4, and the elements
  // below it stay.
  EXPECT_EQ(Items(), (std::vector<uintptr_t>{1, 2}));
  g_ulFailOn = 0;
  EXPECT_EQ(QkStackClear(h_), QK_OK);
  EXPECT_EQ(QkStackCount(h_), 0);
  EXPECT_EQ(QkStackPush(h_, 7), QK_OK);  // still usable
}

// The number to keep must be at least 0 and below the count. Three of three is refused, and on the
// empty stack even 0 is, because 0 is not below 0.
TEST_F(StackTest, KeepTopBounds) {
  PushRange(1, 3);
  EXPECT_EQ(QkStackKeepTop(h_, 3), QKERR_ILLEGAL_PARAMETER);
  EXPECT_EQ(QkStackKeepTop(h_, -1), QKERR_ILLEGAL_PARAMETER);
  EXPECT_EQ(QkStackCount(h_), 3);
  EXPECT_EQ(QkStackKeepTop(h_, 0), QK_OK);
  EXPECT_EQ(g_released, (std::vector<uintptr_t>{3, 2, 1}));
  EXPECT_EQ(QkStackCount(h_), 0);
  EXPECT_EQ(QkStackKeepTop(h_, 0), QKERR_ILLEGAL_PARAMETER);
}

// With six elements and two to keep, indexes 3 down to 0 are released, then 5 and 6 move from
// indexes 4 and 5 to 0 and 1.
TEST_F(StackTest, KeepTopReleasesTheOldestAndMovesTheNewestDown) {
  PushRange(1, 6);
  EXPECT_EQ(QkStackKeepTop(h_, 2), QK_OK);
  EXPECT_EQ(g_released, (std::vector<uintptr_t>{4, 3, 2, 1}));
  EXPECT_EQ(Items(), (std::vector<uintptr_t>{5, 6}));
}

TEST_F(StackTest, KeepTopFailureKeepsWhatWasNotReleased) {
  PushRange(1, 6);
  g_ulFailOn = 2;
  EXPECT_EQ(QkStackKeepTop(h_, 2), QKERR_FILE_CLOSE);
  EXPECT_EQ(g_released, (std::vector<uintptr_t>{4, 3}));
  // 2 failed at index 1, so 1 below it stays, 2 itself is dropped, and the kept 5 and 6 close the
  // gap directly above 1.
  EXPECT_EQ(Items(), (std::vector<uintptr_t>{1, 5, 6}));
}

// The added 1000 tells a copy from its source in the release record; 13 is the source that cannot
// be copied, and nothing is written for it.
QKRC CopyPlusThousand(uintptr_t ulSource, uintptr_t *pTarget) {
  if (ulSource == 13) return QKERR_OUT_OF_MEMORY;
  *pTarget = ulSource + 1000;
  return QK_OK;
}

TEST_F(StackTest, CopyTakesCapacityCountReleaseAndValues) {
  PushRange(1, 20);
  HQKSTACK hTarget = nullptr;
  ASSERT_EQ(QkStackCreate(&hTarget, nullptr, 1), QK_OK);
  ASSERT_EQ(QkStackPush(hTarget, 500), QK_OK);
  EXPECT_EQ(QkStackCopy(h_, hTarget, nullptr), QK_OK);
  // The capacity is the source's, 32 after its 20 pushes, not the target's former 16 nor the bare
  // count of 20.
  EXPECT_EQ(hTarget->cAlloc, 32);
  EXPECT_EQ(hTarget->cItems, 20);
  // The release operation comes along with the elements. Both stacks would now release the same 20
  // values, hence the reset before the target is destroyed.
  EXPECT_EQ(hTarget->pfnRelease, RecordRelease);
  EXPECT_EQ(std::vector<uintptr_t>(hTarget->pItems, hTarget->pItems + 20), Items());
  hTarget->pfnRelease = nullptr;  // the elements belong to h_
  EXPECT_EQ(QkStackDestroy(hTarget), QK_OK);
}

TEST_F(StackTest, CopyWithAnElementCopyAndItsFailure) {
  PushRange(10, 12);
  HQKSTACK hTarget = nullptr;
  ASSERT_EQ(QkStackCreate(&hTarget, nullptr, 0), QK_OK);
  ASSERT_EQ(QkStackPush(hTarget, 77), QK_OK);
  EXPECT_EQ(QkStackCopy(h_, hTarget, CopyPlusThousand), QK_OK);
  EXPECT_EQ(std::vector<uintptr_t>(hTarget->pItems, hTarget->pItems + hTarget->cItems),
            (std::vector<uintptr_t>{1010, 1011, 1012}));
  // A failing element copy releases the copies made so far and leaves the
  // target untouched.
  PushRange(13, 14);
  g_released.clear();
  uintptr_t *pItems = hTarget->pItems;
  EXPECT_EQ(QkStackCopy(h_, hTarget, CopyPlusThousand), QKERR_OUT_OF_MEMORY);
  // Copying runs from the newest element down: 14 became 1014, then 13 failed, and 10 to 12 were
  // not reached. The copy is released, not its source.
  EXPECT_EQ(g_released, (std::vector<uintptr_t>{1014}));
  EXPECT_EQ(hTarget->pItems, pItems);
  EXPECT_EQ(hTarget->cItems, 3);
  EXPECT_EQ(hTarget->pItems[0], 1010u);
  g_released.clear();
  EXPECT_EQ(QkStackDestroy(hTarget), QK_OK);
  // The target was created without a release operation; it got RecordRelease from the first,
  // successful copy.
  EXPECT_EQ(g_released, (std::vector<uintptr_t>{1012, 1011, 1010}));
}

TEST_F(StackTest, CopyOntoItself) {
  PushRange(1, 3);
  EXPECT_EQ(QkStackCopy(h_, h_, nullptr), QK_OK);
  EXPECT_EQ(Items(), (std::vector<uintptr_t>{1, 2, 3}));
}

TEST(StackThreaded, LockedStackKeepsEveryPushFromManyThreads) {
  HQKSTACK h = nullptr;
  ASSERT_EQ(QkStackCreate(&h, nullptr, 1), QK_OK);
  EXPECT_NE(h->hmtx, 0u);
  std::thread threads[4];
  for (auto &t : threads) {
    t = std::thread([h] {
      // Starting at 0 is fine here because this stack has no release operation.
      for (uintptr_t ul = 0; ul < 300; ++ul) {
        ASSERT_EQ(QkStackPush(h, ul), QK_OK);
        EXPECT_GE(QkStackCount(h), 1);
      }
    });
  }
  for (auto &t : threads) t.join();
  // Four threads with 300 pushes each; a push lost to a race in the count or in the growth would
  // leave fewer than 1200.
  EXPECT_EQ(QkStackCount(h), 1200);
  // The stack's mutex is free again after every operation.
  std::thread([h] {
    // Asked from another thread, since the owner of a mutex may request it again and would not
    // notice a hold left behind. The time-out of 0 turns such a hold into a failure instead of a
    // hang.
    EXPECT_EQ(SemRequestMutex(h->hmtx, 0), QK_OK);
    EXPECT_EQ(SemReleaseMutex(h->hmtx), QK_OK);
  }).join();
  EXPECT_EQ(QkStackDestroy(h), QK_OK);
}

// Each copy involves both mutexes. If each thread took its source's first and then waited for the
// other's, the two joins below would not return.
TEST(StackThreaded, CopiesInBothDirectionsDoNotDeadlock) {
  HQKSTACK hA = nullptr;
  HQKSTACK hB = nullptr;
  ASSERT_EQ(QkStackCreate(&hA, nullptr, 1), QK_OK);
  ASSERT_EQ(QkStackCreate(&hB, nullptr, 1), QK_OK);
  ASSERT_EQ(QkStackPush(hA, 1), QK_OK);
  ASSERT_EQ(QkStackPush(hB, 2), QK_OK);
  std::thread ab([&] {
    for (int i = 0; i < 300; ++i) ASSERT_EQ(QkStackCopy(hA, hB, nullptr), QK_OK);
  });
  std::thread ba([&] {
    for (int i = 0; i < 300; ++i) ASSERT_EQ(QkStackCopy(hB, hA, nullptr), QK_OK);
  });
  ab.join();
  ba.join();
  // Each copy replaces one element by one element, so the count is 1 in any interleaving. Which
  // value survives depends on timing and is not checked.
  EXPECT_EQ(QkStackCount(hA), 1);
  EXPECT_EQ(QkStackCount(hB), 1);
  EXPECT_EQ(QkStackDestroy(hA), QK_OK);
  EXPECT_EQ(QkStackDestroy(hB), QK_OK);
}

}  // namespace
