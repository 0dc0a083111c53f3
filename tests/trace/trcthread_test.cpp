// Sixteen threads open and close uses of the default instance, as hosts
// open and close handlers, and write FATAL lines at the same time.
#include <set>
#include <thread>

#include "trace/trctest.h"

namespace {

using trctest::ParseStamped;
using trctest::TraceTest;

constexpr int kThreads = 16;
constexpr int kRounds = 200;

// One open and close of the handler: set-up, a report, end of the use.
void OpenWriteClose(const std::string &file, uint32_t flOptions, int iThread, int iRound) {
  TrcInitExtended("ruvgif", nullptr, flOptions, file.c_str());
  TrcSetLevelFromEnv(nullptr);
  TrcSetDate(nullptr, 1);
  TrcSetTime(nullptr, 1);
  // Some threads also switch the instance between its locked and its
  // unlocked state; FATAL lines pass either threshold.
  if (iThread % 4 == 0) TrcSetLevel(nullptr, iRound % 2 == 0 ? TRCL_INFO : TRCL_FATAL);
  TrcFatal(nullptr, "thread.c", iThread, "thread %d round %d", iThread, iRound);
  TrcTerminate(nullptr);
}

void RunThreads(const std::string &file, uint32_t flOptions) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&file, flOptions, t] {
      for (int r = 0; r < kRounds; ++r) OpenWriteClose(file, flOptions, t, r);
    });
  }
  for (auto &thread : threads) thread.join();
}

// Every line whole and well formed, each (thread, round) exactly once.
void ExpectAllLines(const std::vector<std::string> &lines) {
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kRounds));
  std::set<std::pair<int, int>> seen;
  for (const std::string &line : lines) {
    trctest::StampedParts m;
    ASSERT_TRUE(ParseStamped(line, &m)) << line;
    EXPECT_EQ(m.level, "FATAL");
    EXPECT_EQ(m.file, "thread.c    ");
    int t = -1;
    int r = -1;
    ASSERT_EQ(std::sscanf(m.message.c_str(), "thread %d round %d", &t, &r), 2) << line;
    EXPECT_EQ(std::stoi(m.number), t);
    EXPECT_TRUE(seen.emplace(t, r).second) << line;
  }
}

using TraceThreadedTest = TraceTest;

TEST_F(TraceThreadedTest, UsesOpenAndCloseWhileTheHostHoldsOne) {
  ASSERT_EQ(InitDefault(), QK_OK);
  RunThreads(TraceFile(), 0);
  EXPECT_EQ(Default()->cInit, 1);
  TrcTerminate(nullptr);
  EXPECT_EQ(TrcIsInitialized(), 0);
  ExpectAllLines(Lines());
}

TEST_F(TraceThreadedTest, TheLastCloseEndsTheInstanceAndTheNextOpenStartsItAgain) {
  // Appending, so that a fresh start keeps the lines written before it.
  RunThreads(TraceFile(), TRCOPT_APPEND);
  EXPECT_EQ(TrcIsInitialized(), 0);
  EXPECT_EQ(Default()->cInit, 0);
  ExpectAllLines(Lines());
}

}  // namespace
