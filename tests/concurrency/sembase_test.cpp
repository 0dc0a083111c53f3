// Mutex and event semaphores: the OS/2 semantics the library relies on,
// across two threads where ownership matters.
#include "concurrency/sembase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/posix/qksemos.h"
#include "support/testfiles.h"
#include "support/tracecapture.h"
#include "trace/trace.h"

namespace {

using ruvtest::TraceCapture;

// Runs f on a second thread and waits for it.
template <typename F>
void OnOtherThread(F f) {
  // The join lets f capture locals by reference. It also means the thread has ended on return, so
  // a mutex it still holds has lost its owner.
  std::thread(f).join();
}

// The calling thread holds the new unnamed mutex once, so a test has to release it once more than
// it requests it before another thread can take it.
HMTX NewOwnedMutex() {
  HMTX hmtx = 0;
  int32_t fOwned = 0;
  EXPECT_EQ(SemCreateMutex(&hmtx, nullptr, 1, &fOwned), QK_OK);
  EXPECT_NE(hmtx, 0u);
  EXPECT_EQ(fOwned, 1);
  return hmtx;
}

TEST(SemMutexThreaded, OwnerRequestsAgainAndMustReleaseAsOften) {
  HMTX hmtx = NewOwnedMutex();
  EXPECT_EQ(SemRequestMutex(hmtx, SEM_INDEFINITE_WAIT), QK_OK);
  EXPECT_EQ(SemRequestMutex(hmtx, 0), QK_OK);
  // Creation and two requests make three holds. After these two releases one is left, so the other
  // thread still times out; the third release frees the mutex and a fourth is refused.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(SemReleaseMutex(hmtx), QK_OK);
    OnOtherThread([&] { EXPECT_EQ(SemRequestMutex(hmtx, 0), QKERR_TIMEOUT); });
  }
  EXPECT_EQ(SemReleaseMutex(hmtx), QK_OK);
  EXPECT_EQ(SemReleaseMutex(hmtx), QKERR_ILLEGAL_USAGE);
  OnOtherThread([&] {
    EXPECT_EQ(SemRequestMutex(hmtx, 0), QK_OK);
    EXPECT_EQ(SemReleaseMutex(hmtx), QK_OK);
  });
  EXPECT_EQ(SemCloseMutex(hmtx), QK_OK);
}

TEST(SemMutexThreaded, ReleaseByNonOwnerFailsAndKeepsOwnership) {
  TraceCapture trace;
  HMTX hmtx = NewOwnedMutex();
  OnOtherThread([&] { EXPECT_EQ(SemReleaseMutex(hmtx), QKERR_ILLEGAL_USAGE); });
  EXPECT_TRUE(trace.Contains("sembase.c") && trace.Contains("Error releasing mutex sem '" +
                                                            std::to_string(hmtx) + "' (Rc = '16')"))
      << trace.Text();
  // A fresh thread is still kept out, so the refused release changed nothing, and the owner's own
  // release below succeeds.
  OnOtherThread([&] { EXPECT_EQ(SemRequestMutex(hmtx, 0), QKERR_TIMEOUT); });
  EXPECT_EQ(SemReleaseMutex(hmtx), QK_OK);
  EXPECT_EQ(SemCloseMutex(hmtx), QK_OK);
}

TEST(SemMutexThreaded, TimeoutZeroTriesOnceAndPositiveTimeoutWaits) {
  HMTX hmtx = NewOwnedMutex();
  // A time-out of 0 does not stop the owner from requesting again; it adds a hold that needs its
  // own release.
  EXPECT_EQ(SemRequestMutex(hmtx, 0), QK_OK);
  EXPECT_EQ(SemReleaseMutex(hmtx), QK_OK);
  OnOtherThread([&] {
    EXPECT_EQ(SemRequestMutex(hmtx, 0), QKERR_TIMEOUT);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SemRequestMutex(hmtx, 30), QKERR_TIMEOUT);
    // Only the lower bound is checked: a busy machine may wake the thread much later than 30 ms,
    // but waking earlier would be an error.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  });
  EXPECT_EQ(SemReleaseMutex(hmtx), QK_OK);
  EXPECT_EQ(SemCloseMutex(hmtx), QK_OK);
}

TEST(SemMutexThreaded, WaiterGetsTheMutexOnceReleased) {
  HMTX hmtx = NewOwnedMutex();
  std::atomic<bool> fGot{false};
  std::thread waiter([&] {
    EXPECT_EQ(SemRequestMutex(hmtx, SEM_INDEFINITE_WAIT), QK_OK);
    fGot = true;
    EXPECT_EQ(SemReleaseMutex(hmtx), QK_OK);
  });
  // Gives the waiter time to block inside the request. The checks below hold even if it is slow,
  // because this thread owns the mutex until it releases it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fGot);
  // The refused close leaves the handle valid: the release, the waiter's turn and the final close
  // all still use it.
  EXPECT_EQ(SemCloseMutex(hmtx), QKERR_BUSY);  // held and awaited
  EXPECT_EQ(SemReleaseMutex(hmtx), QK_OK);
  waiter.join();
  EXPECT_TRUE(fGot);
  EXPECT_EQ(SemCloseMutex(hmtx), QK_OK);
}

TEST(SemMutexThreaded, MutualExclusionUnderContention) {
  HMTX hmtx = NewOwnedMutex();
  EXPECT_EQ(SemReleaseMutex(hmtx), QK_OK);
  // A plain integer on purpose: if two threads were ever inside at once, increments could be lost
  // and the total would miss 4 x 500 = 2000.
  int32_t lCounter = 0;  // guarded by the mutex only
  std::thread threads[4];
  for (auto &t : threads) {
    t = std::thread([&] {
      for (int i = 0; i < 500; ++i) {
        // Even rounds wait without limit and odd rounds for up to 10 seconds, so both kinds of
        // wait compete for the same mutex.
        ASSERT_EQ(SemRequestMutex(hmtx, i % 2 == 0 ? SEM_INDEFINITE_WAIT : 10000), QK_OK);
        ++lCounter;
        ASSERT_EQ(SemReleaseMutex(hmtx), QK_OK);
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(lCounter, 2000);
  EXPECT_EQ(SemCloseMutex(hmtx), QK_OK);
}

TEST(SemMutexThreaded, MutexJustReleasedByAnotherThreadClosesAtOnce) {
  // The other thread's release has done its work once the mutex can be
  // taken; it must never keep the free mutex from closing.
  int32_t cRefused = 0;
  // The moment in question is short, so it is tried many times and the refusals are counted
  // instead of stopping at the first.
  for (int i = 0; i < 2000; ++i) {
    HMTX hmtx = 0;
    ASSERT_EQ(SemCreateMutex(&hmtx, nullptr, 0, nullptr), QK_OK);
    std::atomic<bool> fHeld{false};
    std::thread owner([&] {
      EXPECT_EQ(SemRequestMutex(hmtx, SEM_INDEFINITE_WAIT), QK_OK);
      // Set while the mutex is still held, so the main thread begins trying before or during the
      // release, not after the thread has ended.
      fHeld = true;
      EXPECT_EQ(SemReleaseMutex(hmtx), QK_OK);
    });
    // Without this wait the main thread could take and close the mutex before the other thread had
    // asked for it.
    while (!fHeld) {
    }
    // Polls with a time-out of 0 to get hold of the mutex as early as possible, while the other
    // thread may still be inside its release.
    while (SemRequestMutex(hmtx, 0) != QK_OK) {
    }
    EXPECT_EQ(SemReleaseMutex(hmtx), QK_OK);
    // Closed before the join, because joining first would let the other thread finish and hide the
    // case under test.
    QKRC rc = SemCloseMutex(hmtx);
    owner.join();
    if (rc != QK_OK) {
      ++cRefused;
      // A second try after the thread is gone, so a refused round does not leave its mutex behind.
      SemCloseMutex(hmtx);
    }
  }
  EXPECT_EQ(cRefused, 0);
}

TEST(SemMutexThreaded, OwnerDeathIsReportedOnceAndTheMutexStaysUsable) {
  HMTX hmtx = NewOwnedMutex();
  EXPECT_EQ(SemReleaseMutex(hmtx), QK_OK);
  // The thread ends without releasing, which is what makes the mutex ownerless.
  OnOtherThread([&] { EXPECT_EQ(SemRequestMutex(hmtx, SEM_INDEFINITE_WAIT), QK_OK); });
  // Unlike a POSIX robust mutex, whose lock call reports the dead owner and still takes the lock,
  // this answer gives no ownership; a further request is needed.
  EXPECT_EQ(SemRequestMutex(hmtx, 0), QKERR_OWNER_DIED);
  // The requester that heard of the death does not own the mutex.
  EXPECT_EQ(SemReleaseMutex(hmtx), QKERR_ILLEGAL_USAGE);
  EXPECT_EQ(SemRequestMutex(hmtx, 0), QK_OK);
  EXPECT_EQ(SemReleaseMutex(hmtx), QK_OK);
  EXPECT_EQ(SemCloseMutex(hmtx), QK_OK);
}

TEST(SemMutexThreaded, WaiterHearsOfTheOwnersDeath) {
  // Written by the owner thread and read here after fOwned is seen: the atomic flag is what makes
  // the plain handle visible to the other threads.
  HMTX hmtx = 0;
  std::atomic<bool> fOwned{false};
  std::atomic<bool> fEnd{false};
  std::thread owner([&] {
    int32_t f = 0;
    EXPECT_EQ(SemCreateMutex(&hmtx, nullptr, 1, &f), QK_OK);
    EXPECT_EQ(SemRequestMutex(hmtx, SEM_INDEFINITE_WAIT), QK_OK);  // held twice
    fOwned = true;
    while (!fEnd) std::this_thread::yield();
  });
  while (!fOwned) std::this_thread::yield();
  std::thread waiter(
      [&] { EXPECT_EQ(SemRequestMutex(hmtx, SEM_INDEFINITE_WAIT), QKERR_OWNER_DIED); });
  // Lets the waiter block before the owner ends, so the death has to wake a thread that is already
  // waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fEnd = true;
  owner.join();
  waiter.join();
  // The owner died with two holds, yet one report is enough and the mutex is free: the death
  // discards the whole count.
  EXPECT_EQ(SemRequestMutex(hmtx, 0), QK_OK);
  EXPECT_EQ(SemReleaseMutex(hmtx), QK_OK);
  EXPECT_EQ(SemCloseMutex(hmtx), QK_OK);
}

TEST(SemMutexThreaded, NamedDuplicateOpensTheExistingMutexUnowned) {
  HMTX hmtxFirst = 0;
  int32_t fOwned = 0;
  ASSERT_EQ(SemCreateMutex(&hmtxFirst, "X", 1, &fOwned), QK_OK);
  EXPECT_EQ(fOwned, 1);
  OnOtherThread([&] {
    HMTX hmtx = 0;
    // 7 is a marker; the 0 found afterwards shows that the call wrote the flag although it opened
    // an existing mutex.
    int32_t f = 7;
    // The comparison of system names ignores letter case.
    ASSERT_EQ(SemCreateMutex(&hmtx, "x", 1, &f), QK_OK);
    EXPECT_EQ(hmtx, hmtxFirst);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(SemRequestMutex(hmtx, 0), QKERR_TIMEOUT);
    EXPECT_EQ(SemCloseMutex(hmtx), QK_OK);  // drops the second open only
  });
  HMTX hmtxOpened = 0;
  // The full name with its prefix, in other letter case, leads to the same mutex as the bare "X".
  EXPECT_EQ(SemOpenMutex(&hmtxOpened, "\\SEM32\\X"), QK_OK);
  EXPECT_EQ(hmtxOpened, hmtxFirst);
  EXPECT_EQ(SemCloseMutex(hmtxOpened), QK_OK);
  EXPECT_EQ(SemReleaseMutex(hmtxFirst), QK_OK);
  // The name goes with the last close. Creation, the duplicate and this open made three opens, and
  // this is the third close, so the open that follows finds nothing.
  EXPECT_EQ(SemCloseMutex(hmtxFirst), QK_OK);
  EXPECT_EQ(SemOpenMutex(&hmtxOpened, "X"), QKERR_NOT_FOUND);
}

TEST(SemMutex, ClosedHandleIsInvalidAndNeverZero) {
  HMTX hmtx = NewOwnedMutex();
  EXPECT_EQ(SemReleaseMutex(hmtx), QK_OK);
  EXPECT_EQ(SemCloseMutex(hmtx), QK_OK);
  EXPECT_EQ(SemRequestMutex(hmtx, 0), QKERR_ILLEGAL_PARAMETER);
  EXPECT_EQ(SemCloseMutex(hmtx), QKERR_ILLEGAL_PARAMETER);
  // 0 is not a valid handle, so a variable set to 0 can stand for no mutex.
  EXPECT_EQ(SemRequestMutex(0, 0), QKERR_ILLEGAL_PARAMETER);
  // The slot is reused under a new number.
  HMTX hmtxNext = NewOwnedMutex();
  EXPECT_NE(hmtxNext, hmtx);
  // The old number must not reach the new mutex in the same slot; the release of hmtxNext that
  // follows shows its hold is untouched.
  EXPECT_EQ(SemReleaseMutex(hmtx), QKERR_ILLEGAL_PARAMETER);
  EXPECT_EQ(SemReleaseMutex(hmtxNext), QK_OK);
  EXPECT_EQ(SemCloseMutex(hmtxNext), QK_OK);
}

TEST(SemMutex, UnownedCreationAndFailuresLeaveOutValues) {
  HMTX hmtx = 0;
  int32_t fOwned = 5;
  ASSERT_EQ(SemCreateMutex(&hmtx, nullptr, 0, &fOwned), QK_OK);
  EXPECT_EQ(fOwned, 0);
  EXPECT_EQ(SemReleaseMutex(hmtx), QKERR_ILLEGAL_USAGE);
  EXPECT_EQ(SemCloseMutex(hmtx), QK_OK);
  // The marker shows that a failed open leaves the caller's handle as it was.
  HMTX hmtxUntouched = 1234;
  EXPECT_EQ(SemOpenMutex(&hmtxUntouched, "no such mutex"), QKERR_NOT_FOUND);
  EXPECT_EQ(hmtxUntouched, 1234u);
}

TEST(SemName, PrefixAndCut) {
  char sz[OS_SEM_NAME_SIZE];
  EXPECT_STREQ(OsSemBuildName(sz, "X", false), "\\sem32\\X");
  // No name gives a null pointer, not the bare prefix.
  EXPECT_EQ(OsSemBuildName(sz, nullptr, false), nullptr);
  // An open keeps a name that carries the prefix in any case; an event open
  // prefixes every name.
  EXPECT_STREQ(OsSemBuildName(sz, "\\SEM32\\X", true), "\\SEM32\\X");
  EXPECT_STREQ(OsSemBuildName(sz, "\\SEM32\\X", false), "\\sem32\\\\SEM32\\X");
  std::string long300(300, 'a');
  // Index 251 holds the last character that is kept and index 252 the first that is cut, so a cut
  // one place off in either direction changes the result.
  long300[251] = 'b';
  long300[252] = 'c';
  std::string expected = "\\sem32\\" + long300.substr(0, 252);
  EXPECT_EQ(OsSemBuildName(sz, long300.c_str(), false), expected);
  // The prefix has 7 characters, and 7 + 252 = 259; the terminating zero makes it 260 bytes.
  EXPECT_EQ(std::strlen(sz), 259u);
}

TEST(SemName, LongNamesMeetAtTheirFirst252Characters) {
  std::string long300(300, 'q');
  // The 252nd character differs from the rest: a name of 252 characters matches the stored one,
  // while 251 characters lack the z and find nothing.
  long300[251] = 'z';
  HMTX hmtx = 0;
  ASSERT_EQ(SemCreateMutex(&hmtx, long300.c_str(), 0, nullptr), QK_OK);
  HMTX hmtxOpened = 0;
  EXPECT_EQ(SemOpenMutex(&hmtxOpened, long300.substr(0, 252).c_str()), QK_OK);
  EXPECT_EQ(hmtxOpened, hmtx);
  EXPECT_EQ(SemOpenMutex(&hmtxOpened, long300.substr(0, 251).c_str()), QKERR_NOT_FOUND);
  // Closed twice, once for the creation and once for the successful open.
  EXPECT_EQ(SemCloseMutex(hmtx), QK_OK);
  EXPECT_EQ(SemCloseMutex(hmtx), QK_OK);
}

TEST(SemEvent, PostResetAndWait) {
  TraceCapture trace;
  HEV hev = 0;
  ASSERT_EQ(SemCreateEvent(&hev, nullptr, 0), QK_OK);
  EXPECT_NE(hev, 0u);
  EXPECT_EQ(SemWaitEvent(hev, 0), QKERR_TIMEOUT);
  EXPECT_EQ(SemWaitEvent(hev, 10), QKERR_TIMEOUT);
  EXPECT_EQ(SemResetEvent(hev), QK_OK);  // reset already
  EXPECT_EQ(SemPostEvent(hev), QK_OK);
  EXPECT_EQ(SemPostEvent(hev), QK_OK);  // posted already
  EXPECT_EQ(SemWaitEvent(hev, 0), QK_OK);
  EXPECT_EQ(SemWaitEvent(hev, SEM_INDEFINITE_WAIT), QK_OK);  // waiting does not reset
  uint32_t cPosts = 0;
  // The lower layer shows what the Sem calls hide: it counts the two posts since the last reset,
  // and has codes of its own for a repeated reset or post, which SemResetEvent and SemPostEvent
  // turn into QK_OK.
  EXPECT_EQ(OsResetEventSem(hev, &cPosts), 0u);
  EXPECT_EQ(cPosts, 2u);
  EXPECT_EQ(OsResetEventSem(hev, &cPosts), OSERR_ALREADY_RESET);
  EXPECT_EQ(OsPostEventSem(hev), 0u);
  EXPECT_EQ(OsPostEventSem(hev), OSERR_ALREADY_POSTED);
  EXPECT_EQ(SemCloseEvent(hev), QK_OK);
  EXPECT_EQ(trace.Text(), "");  // neither a time-out nor a repeated post or reset is reported
  // Placed after the check for an empty trace, because using the closed handle is a real error and
  // is reported.
  EXPECT_EQ(SemPostEvent(hev), QKERR_ILLEGAL_PARAMETER);
  EXPECT_TRUE(trace.Contains("rc=(0x2,2,")) << trace.Text();
}

TEST(SemEvent, InitiallyPostedAndNamed) {
  HEV hev = 0;
  ASSERT_EQ(SemCreateEvent(&hev, "ev-one", 1), QK_OK);
  EXPECT_EQ(SemWaitEvent(hev, 0), QK_OK);
  HEV hevDup = 0;
  // A duplicate event name is an error and writes no handle, whereas SemCreateMutex opens the
  // existing mutex.
  EXPECT_EQ(SemCreateEvent(&hevDup, "EV-ONE", 0), QKERR_EXISTS);
  EXPECT_EQ(hevDup, 0u);
  HEV hevOpened = 0;
  EXPECT_EQ(SemOpenEvent(&hevOpened, "Ev-One"), QK_OK);
  EXPECT_EQ(hevOpened, hev);
  // A mutex handle is not an event and the name space is shared.
  HMTX hmtx = 0;
  // The name is taken, but by an event, so there is no mutex to open and the answer is not found
  // instead of exists.
  EXPECT_EQ(SemCreateMutex(&hmtx, "ev-one", 1, nullptr), QKERR_NOT_FOUND);
  EXPECT_EQ(SemCloseEvent(hevOpened), QK_OK);
  EXPECT_EQ(SemCloseEvent(hev), QK_OK);
  EXPECT_EQ(SemOpenEvent(&hevOpened, "ev-one"), QKERR_NOT_FOUND);
}

TEST(SemEventThreaded, PostWakesEveryWaiterAndCloseWhileAwaitedIsBusy) {
  HEV hev = 0;
  ASSERT_EQ(SemCreateEvent(&hev, nullptr, 0), QK_OK);
  std::atomic<int> cWoken{0};
  std::thread waiters[3];
  for (auto &t : waiters) {
    t = std::thread([&] {
      EXPECT_EQ(SemWaitEvent(hev, SEM_INDEFINITE_WAIT), QK_OK);
      ++cWoken;
    });
  }
  // The waiters must be blocked by now: the busy answer to the close below depends on at least one
  // of them waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(cWoken, 0);
  EXPECT_EQ(SemCloseEvent(hev), QKERR_BUSY);
  EXPECT_EQ(SemPostEvent(hev), QK_OK);
  for (auto &t : waiters) t.join();
  // One post lets all three through, because a wait does not reset the event.
  EXPECT_EQ(cWoken, 3);
  EXPECT_EQ(SemCloseEvent(hev), QK_OK);
}

TEST(SemEventThreaded, TimedWaitEndsWhenPosted) {
  HEV hev = 0;
  ASSERT_EQ(SemCreateEvent(&hev, nullptr, 0), QK_OK);
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(SemPostEvent(hev), QK_OK);
  });
  // The limit is far beyond the 10 ms delay of the post, so a lost wake-up shows as QKERR_TIMEOUT
  // instead of hanging the test.
  EXPECT_EQ(SemWaitEvent(hev, 60000), QK_OK);
  poster.join();
  EXPECT_EQ(SemCloseEvent(hev), QK_OK);
}

}  // namespace
