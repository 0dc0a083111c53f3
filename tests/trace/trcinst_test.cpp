// Trace instances: placement of the trace file, use counting, the
// environment, the setters, suppression and the clean-up of a failed set-up.
#include <cstring>

#include "platform/qkmem.h"
#include "trace/trctest.h"

namespace {

using trctest::EnvVar;
using trctest::Exists;
using trctest::ReadLines;
using trctest::SinkWatch;
using trctest::TraceTest;

using TraceInstTest = TraceTest;

// The fixture points QKTRACEPATH at the scratch directory, so the variable has to be unset here
// before the program directory can become the fallback. EnvVar puts the old value back when the
// test ends.
TEST_F(TraceInstTest, WithoutPathVariablesTheFileLiesInTheProgramDirectory) {
  EnvVar noPath("QKTRACEPATH", std::nullopt);
  // NOCHECK: placed without touching the program directory.
  ASSERT_EQ(TrcInitExtended("ruvgif", nullptr, TRCOPT_NOCHECK, "ruvgif.trc"), QK_OK);
  EXPECT_EQ(std::string(Default()->szPath), trctest::ProgramDir());
  EXPECT_STREQ(Default()->szFileName, "ruvgif.trc");
  // The instance has to end before the next set-up. A second set-up on a running default instance
  // only raises its use count and would keep the first file name.
  TrcTerminate(nullptr);

  // Without a file name the program's own name with the extension "trc".
  ASSERT_EQ(TrcInitExtended("ruvgif", nullptr, TRCOPT_NOCHECK, nullptr), QK_OK);
  EXPECT_EQ(std::string(Default()->szPath), trctest::ProgramDir());
  // ProgramName is the stem of the running binary, so a binary /x/tests.bin would give the file
  // name "tests.trc".
  EXPECT_EQ(std::string(Default()->szFileName), trctest::ProgramName() + ".trc");
}

// Set-ups one after another without placement variables may reuse the last
// placement; a new file argument or a variable set since places it anew.
TEST_F(TraceInstTest, EachSetUpPlacesTheFileByItsOwnArgumentAndVariables) {
  // Runs one whole set-up and end, and copies the placement while the instance is still up. It
  // checks with EXPECT because the ASSERT macros return without a value and cannot be used in a
  // lambda that returns a string.
  auto placedIn = [](const char *pszFile) {
    EXPECT_EQ(TrcInitExtended("ruvgif", nullptr, TRCOPT_NOCHECK, pszFile), QK_OK);
    std::string placed = std::string(Default()->szPath) + "/" + Default()->szFileName;
    TrcTerminate(nullptr);
    return placed;
  };
  const std::string inProgramDir = trctest::ProgramDir() + "/";
  {
    EnvVar noPath("QKTRACEPATH", std::nullopt);
    EXPECT_EQ(placedIn("a.trc"), inProgramDir + "a.trc");
    // The same call with nothing changed in between: a reused placement must equal a fresh one.
    EXPECT_EQ(placedIn("a.trc"), inProgramDir + "a.trc");
    EXPECT_EQ(placedIn("b.trc"), inProgramDir + "b.trc");
    // The argument brings its own directory. With no path variable set, that directory is used
    // instead of the program directory.
    EXPECT_EQ(placedIn(TraceFile().c_str()), TraceFile());
  }
  // The inner noPath has ended, so QKTRACEPATH names the scratch directory again and a bare file
  // name must follow it there.
  EXPECT_EQ(placedIn("b.trc"), scratch_.file("b.trc"));
  // This one lives to the end of the test, so every placement below runs without the general
  // variable.
  EnvVar noPath("QKTRACEPATH", std::nullopt);
  EXPECT_EQ(placedIn("b.trc"), inProgramDir + "b.trc");
  {
    EnvVar perProgram("QKTRACEPATH_" + trctest::ProgramName(), scratch_.path());
    EXPECT_EQ(placedIn("b.trc"), scratch_.file("b.trc"));
  }
  // The per-program variable is gone again. A placement remembered from the set-up just before
  // would wrongly give the scratch directory.
  EXPECT_EQ(placedIn("b.trc"), inProgramDir + "b.trc");
}

TEST_F(TraceInstTest, InitialisationRemovesAnOldFileAndTheFirstLineCreatesIt) {
  ruvtest::WriteWholeFile(TraceFile(), {'o', 'l', 'd', '\n'});
  ASSERT_EQ(InitDefault(), QK_OK);
  EXPECT_EQ(Default()->cInit, 1);
  EXPECT_EQ(TrcIsInitialized(), 1);
  // The set-up has removed the old file but not yet made a new one, so a trace that never writes
  // leaves no file behind.
  EXPECT_FALSE(Exists(TraceFile()));
  TrcError(nullptr, "ruvgif.c", 1, "first");
  auto lines = Lines();
  // One line, not two: "old" went with the removed file.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("first"), std::string::npos);
}

TEST_F(TraceInstTest, AppendKeepsAnExistingFile) {
  ruvtest::WriteWholeFile(TraceFile(), {'o', 'l', 'd', '\n'});
  ASSERT_EQ(InitDefault(TRCOPT_APPEND), QK_OK);
  TrcError(nullptr, "ruvgif.c", 1, "second");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "old");
  EXPECT_NE(lines[1].find("second"), std::string::npos);
}

TEST_F(TraceInstTest, NoCheckNeitherOpensNorRemovesAndTakesThePathUntested) {
  // The file lies where the argument of InitDefault points, so a set-up that removed or emptied it
  // there would show in the ReadLines check below.
  ruvtest::WriteWholeFile(TraceFile(), {'o', 'l', 'd', '\n'});
  std::string missing = scratch_.file("missing");
  {
    // The variable is needed only during the set-up. The instance keeps the directory in szPath,
    // which is read after the variable has been put back.
    EnvVar path("QKTRACEPATH", missing);
    ASSERT_EQ(InitDefault(TRCOPT_NOCHECK), QK_OK);
  }
  EXPECT_EQ(ReadLines(TraceFile()), std::vector<std::string>{"old"});
  EXPECT_EQ(std::string(Default()->szPath), missing);
  TrcError(nullptr, "ruvgif.c", 1, "lost");  // the directory does not exist
  EXPECT_FALSE(Exists(missing));
}

// One row for each combination of the two variables. The name becomes the suffix of the test's
// name, so it must be unique and hold only letters, digits or underscores.
struct PathCase {
  const char *name;
  bool fProgramVar;  // QKTRACEPATH_<program> names directory "b"
  bool fGeneralVar;  // QKTRACEPATH names directory "a"
  const char *dir;   // where the lines land: "a", "b" or "" (the file's own)
};

class TracePathTest : public TraceTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(TracePathTest, ThePerProgramVariableWinsOverTheGeneralOne) {
  const PathCase &c = GetParam();
  // Both directories exist in every case, so a file missing from one of them shows that the other
  // was chosen and not that the open failed.
  std::filesystem::create_directory(scratch_.file("a"));
  std::filesystem::create_directory(scratch_.file("b"));
  // Without the general variable this also takes away the value set by the fixture, which leaves
  // only the directory in the file argument.
  EnvVar general("QKTRACEPATH", c.fGeneralVar ? std::optional(scratch_.file("a")) : std::nullopt);
  EnvVar program("QKTRACEPATH_" + trctest::ProgramName(),
                 c.fProgramVar ? std::optional(scratch_.file("b")) : std::nullopt);
  ASSERT_EQ(InitDefault(), QK_OK);
  TrcError(nullptr, "ruvgif.c", 1, "here");
  std::string dir = *c.dir != '\0' ? scratch_.file(c.dir) : scratch_.path();
  EXPECT_EQ(std::string(Default()->szPath), dir);
  EXPECT_EQ(ReadLines(dir + "/ruvgif.trc").size(), 1u);
  // The directories not chosen must stay without a trace file. In the case "Both" the line lands
  // in "b", so "a" is checked; in the case "None" both are.
  for (const char *other : {"a", "b"}) {
    if (std::strcmp(other, c.dir) != 0) {
      EXPECT_FALSE(Exists(scratch_.file(other) + "/ruvgif.trc"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variables, TracePathTest,
                         ::testing::Values(PathCase{"None", false, false, ""},
                                           PathCase{"General", false, true, "a"},
                                           PathCase{"Program", true, false, "b"},
                                           PathCase{"Both", true, true, "b"}),
                         [](const auto &tc) { return std::string(tc.param.name); });

TEST_F(TraceInstTest, AMissingDirectoryFromTheEnvironmentLeavesTheOldOne) {
  // The watch has to start before the set-up, because the expected messages are raised during it.
  // Its constructor also drops what an earlier watch collected.
  SinkWatch sink;
  std::string missing = scratch_.file("missing");
  EnvVar program("QKTRACEPATH_" + trctest::ProgramName(), missing);
  ASSERT_EQ(InitDefault(), QK_OK);
  EXPECT_TRUE(sink.Saw("Path '" + missing + "' from env var doesn't exist"));
  EXPECT_TRUE(sink.Saw("Error opening (fopen mode 'w') trace file '" + missing + "/ruvgif.trc'"));
  // The fixture's QKTRACEPATH still names the scratch directory. The failed per-program path does
  // not replace it, and the set-up still succeeds.
  EXPECT_EQ(std::string(Default()->szPath), scratch_.path());
  TrcError(nullptr, "ruvgif.c", 1, "kept");
  EXPECT_EQ(Lines().size(), 1u);
  EXPECT_FALSE(Exists(missing));
}

TEST_F(TraceInstTest, SetPathToAMissingDirectoryKeepsTheRunningTrace) {
  ASSERT_EQ(InitDefault(), QK_OK);
  TrcError(nullptr, "ruvgif.c", 1, "before");
  TrcSetPath(nullptr, scratch_.file("missing").c_str());
  TrcError(nullptr, "ruvgif.c", 2, "after");
  // Both lines are in the first file: the refused directory neither stopped the trace nor moved
  // it.
  EXPECT_EQ(Lines().size(), 2u);

  std::filesystem::create_directory(scratch_.file("moved"));
  TrcSetPath(nullptr, scratch_.file("moved").c_str());
  TrcError(nullptr, "ruvgif.c", 3, "moved");
  // The third line went to the new directory, so the count here stays at two. Only the directory
  // changes; the file name is kept.
  EXPECT_EQ(Lines().size(), 2u);
  EXPECT_EQ(ReadLines(scratch_.file("moved") + "/ruvgif.trc").size(), 1u);
}

TEST_F(TraceInstTest, FurtherInitialisationsOnlyCountUses) {
  ASSERT_EQ(InitDefault(), QK_OK);
  // Name, options and file all differ from the first set-up, so the checks below would show if any
  // of them were taken over.
  ASSERT_EQ(TrcInitExtended("other", nullptr, TRCOPT_HISTORY | TRCOPT_APPEND,
                            scratch_.file("other.trc").c_str()),
            QK_OK);
  EXPECT_EQ(Default()->cInit, 2);
  EXPECT_STREQ(Default()->szInstName, "ruvgif");
  EXPECT_STREQ(Default()->szFileName, "ruvgif.trc");
  EXPECT_EQ(Default()->flOptions, 0u);
  EXPECT_EQ(Default()->hHistory, nullptr);

  // The count goes from 2 to 1 and the instance stays up. Only the second call, from 1 to 0,
  // really ends it.
  EXPECT_EQ(TrcTerminate(nullptr), 0);
  EXPECT_EQ(TrcIsInitialized(), 1);
  EXPECT_EQ(TrcTerminate(nullptr), 0);
  EXPECT_EQ(TrcIsInitialized(), 0);
  // The default instance can still be read after its last use, unlike one handed out through an
  // out pointer, whose handle must not be used after its end.
  EXPECT_EQ(Default()->pszLine, nullptr);
  EXPECT_EQ(Default()->hmtx, 0u);

  // A terminate too many changes nothing; the count never goes below 0.
  EXPECT_EQ(TrcTerminate(nullptr), 0);
  EXPECT_EQ(Default()->cInit, 0);
  ASSERT_EQ(InitDefault(), QK_OK);
  EXPECT_EQ(Default()->cInit, 1);
}

TEST_F(TraceInstTest, TheDefaultInstanceStartsAfreshAfterItsLastUse) {
  ASSERT_EQ(InitDefault(TRCOPT_APPEND), QK_OK);
  TrcSetLevel(nullptr, 3);
  TrcSetIndent(nullptr, 7);
  TrcTerminate(nullptr);
  // Calls TrcInitExtended directly because InitDefault switches the date on after the set-up,
  // which would hide whether the set-up itself had cleared fDate.
  ASSERT_EQ(TrcInitExtended("again", nullptr, 0, TraceFile().c_str()), QK_OK);
  EXPECT_STREQ(Default()->szInstName, "again");
  EXPECT_EQ(Default()->flOptions, 0u);
  EXPECT_EQ(TrcQueryLevel(nullptr), TRCL_FATAL);
  EXPECT_EQ(Default()->cIndent, 2);
  EXPECT_EQ(Default()->fDate, 0);
  // Level 3 had switched locking on. The fresh instance is back at TRCL_FATAL, which needs none.
  EXPECT_EQ(Default()->fNoLock.load(), 1);
}

TEST_F(TraceInstTest, AnOutPointerGivesANewInstanceEveryTime) {
  // The baseline for the leak check at the end: both instances and all they hold must have been
  // given back by then.
  int64_t outstanding = QkMemOutstanding();
  HTRC h1 = nullptr;
  HTRC h2 = nullptr;
  ASSERT_EQ(TrcInitExtended("one", &h1, 0, scratch_.file("one.trc").c_str()), QK_OK);
  ASSERT_EQ(TrcInitExtended("two", &h2, TRCOPT_HISTORY, scratch_.file("two.trc").c_str()), QK_OK);
  ASSERT_NE(h1, nullptr);
  ASSERT_NE(h2, nullptr);
  EXPECT_NE(h1, h2);
  EXPECT_EQ(h1->cInit, 1);
  EXPECT_EQ(h2->cInit, 1);
  EXPECT_EQ(h1->fAllocated, 1);
  EXPECT_NE(h2->hHistory, nullptr);
  EXPECT_EQ(TrcIsInitialized(), 0);  // the default instance is untouched

  // Only h1 is lowered to 0, so its info line passes, while h2 stays at its starting threshold and
  // is given a fatal line. One line in each file shows that the instances share neither level nor
  // file.
  TrcSetLevel(h1, 0);
  TrcInfo(h1, "one.c", 1, "to one");
  TrcFatal(h2, "two.c", 2, "to two");
  EXPECT_EQ(ReadLines(scratch_.file("one.trc")).size(), 1u);
  EXPECT_EQ(ReadLines(scratch_.file("two.trc")).size(), 1u);
  TrcSetLevel(h1, TRCL_FATAL);
  // The fixture's Reset ends only the default instance, so a test that asks for its own instances
  // must end them itself.
  EXPECT_EQ(TrcTerminate(h1), 0);
  EXPECT_EQ(TrcTerminate(h2), 0);
  EXPECT_EQ(QkMemOutstanding(), outstanding);
}

// Every allocation of the set-up fails in turn: each failure either leaves a
// working instance or undoes everything and reports QKERR_OUT_OF_MEMORY.
TEST_F(TraceInstTest, AFailedSetUpUndoesWhatItDid) {
  for (bool fDefault : {true, false}) {
    for (uint32_t flOptions : {0u, TRCOPT_HISTORY | TRCOPT_KEEPOPEN}) {
      bool fFailed = false;
      // The set-up allocates fewer than 16 blocks.
      for (int32_t n = 0; n < 16; ++n) {
        // Taken anew in each round, so a leak is reported with the n that caused it.
        int64_t outstanding = QkMemOutstanding();
        HTRC h = nullptr;
        // Lets n allocations succeed and fails the next: n = 0 hits the first block, n = 3 the
        // fourth. The value -1 below switches the failing off, so the clean-up and the checks run
        // with working memory.
        QkMemFailAfter(n);
        QKRC rc = TrcInitExtended("fail", fDefault ? nullptr : &h, flOptions, TraceFile().c_str());
        QkMemFailAfter(-1);
        // Reached when n lies beyond the last allocation or when the set-up can do without the
        // failed block. The instance must then end without leaving a block behind.
        if (rc == QK_OK) {
          TrcTerminate(fDefault ? nullptr : h);
          EXPECT_EQ(QkMemOutstanding(), outstanding) << n;
          continue;
        }
        fFailed = true;
        EXPECT_EQ(rc, QKERR_OUT_OF_MEMORY) << n;
        // The caller's handle stays null after a failure, so there is nothing for the caller to
        // terminate.
        EXPECT_EQ(h, nullptr) << n;
        EXPECT_EQ(QkMemOutstanding(), outstanding) << n;
        EXPECT_EQ(TrcIsInitialized(), 0) << n;
        EXPECT_EQ(Default()->cInit, 0) << n;
        EXPECT_EQ(Default()->pFile, nullptr) << n;
      }
      // Guards the loop itself: if no allocation had failed, the checks above would never have
      // run.
      EXPECT_TRUE(fFailed);
    }
  }
  // After all the failed rounds the default instance must still take a normal set-up and write.
  ASSERT_EQ(InitDefault(), QK_OK);
  TrcError(nullptr, "ruvgif.c", 1, "works");
  EXPECT_EQ(Lines().size(), 1u);
}

// A set-up makes no mutex; the first level below TRCL_ERROR makes it, and
// the instance keeps it until it ends. Where it cannot be made, the locked
// accesses say so to the sink and the lines are still written.
TEST_F(TraceInstTest, TheMutexIsMadeByTheFirstLevelThatLocks) {
  int64_t outstanding = QkMemOutstanding();
  ASSERT_EQ(InitDefault(), QK_OK);
  EXPECT_EQ(Default()->hmtx, 0u);
  TrcSetLevel(nullptr, TRCL_ERROR);
  EXPECT_EQ(Default()->hmtx, 0u);
  TrcSetLevel(nullptr, TRCL_INFO);
  // Kept to compare later: raising the level must not drop the mutex, and lowering it again must
  // not make a second one.
  const HMTX hmtx = Default()->hmtx;
  EXPECT_NE(hmtx, 0u);
  TrcSetLevel(nullptr, TRCL_FATAL);
  TrcSetLevel(nullptr, TRCL_LOW);
  EXPECT_EQ(Default()->hmtx, hmtx);
  TrcInfo(nullptr, "m.c", 1, "locked");
  TrcTerminate(nullptr);
  EXPECT_EQ(Default()->hmtx, 0u);
  EXPECT_EQ(QkMemOutstanding(), outstanding);

  ASSERT_EQ(InitDefault(), QK_OK);
  SinkWatch sink;
  // Makes the next allocation fail, which is the one the mutex needs. It comes after the set-up,
  // so only the level change is hit.
  QkMemFailAfter(0);
  TrcSetLevel(nullptr, TRCL_INFO);
  QkMemFailAfter(-1);
  EXPECT_TRUE(sink.Saw("Error creating semaphore"));
  EXPECT_EQ(Default()->hmtx, 0u);
  TrcInfo(nullptr, "m.c", 2, "unlocked");
  EXPECT_TRUE(sink.Saw("Mutex not initialized"));
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("unlocked"), std::string::npos);
}

// The open's set-up leaves the line buffer to the first line written: a set-up
// and its end that write nothing take no buffer. A first line that cannot have
// it is dropped, said to the sink, and the next line tries again.
TEST_F(TraceInstTest, TheOpensSetUpTakesTheLineBufferAtTheFirstLine) {
  int64_t outstanding = QkMemOutstanding();
  TrcInitForOpen("ruvgif", TraceFile().c_str());
  EXPECT_EQ(TrcIsInitialized(), 1);
  EXPECT_EQ(Default()->pszLine, nullptr);
  // The instance counts as initialised but holds no block at all, so ending it unused has nothing
  // to give back.
  EXPECT_EQ(QkMemOutstanding(), outstanding);
  TrcTerminate(nullptr);
  EXPECT_EQ(QkMemOutstanding(), outstanding);

  TrcInitForOpen("ruvgif", TraceFile().c_str());
  SinkWatch sink;
  // The buffer is the first allocation the line makes, so 0 fails exactly that one.
  QkMemFailAfter(0);
  TrcError(nullptr, "b.c", 1, "dropped");
  QkMemFailAfter(-1);
  EXPECT_TRUE(sink.Saw("Unable allocate string buffer, cLen = '20481'"));
  EXPECT_EQ(Default()->pszLine, nullptr);
  // The dropped line did not create the file either, which is why only the second line is counted
  // below.
  EXPECT_FALSE(Exists(TraceFile()));
  TrcError(nullptr, "b.c", 2, "written");
  EXPECT_NE(Default()->pszLine, nullptr);
  EXPECT_EQ(Default()->cbLine, kTrcInitialLineSize);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("written"), std::string::npos);
  TrcTerminate(nullptr);
  EXPECT_EQ(QkMemOutstanding(), outstanding);
}

TEST_F(TraceInstTest, SetLevelSwitchesLockingAndSuppression) {
  ASSERT_EQ(InitDefault(), QK_OK);
  // The call returns the threshold it replaces, so each result here is the level set by the call
  // before: first TRCL_FATAL, then 5.
  EXPECT_EQ(TrcSetLevel(nullptr, 5), TRCL_FATAL);
  EXPECT_EQ(Default()->fNoLock.load(), 0);
  EXPECT_EQ(TrcSetLevel(nullptr, 9), 5);
  EXPECT_EQ(Default()->fNoLock.load(), 1);
  // TrcSetLevelEx returns a status and hands the old level back through the pointer. 266 is 256 +
  // 10, so the stored level is 10, which is not above 10 and suppresses nothing.
  uint8_t bOld = 0;
  EXPECT_EQ(TrcSetLevelEx(nullptr, 266, &bOld), 0);  // the low 8 bits: 10
  EXPECT_EQ(bOld, 9);
  EXPECT_EQ(TrcQueryLevel(nullptr), TRCL_FATAL);
  EXPECT_EQ(cTrcSuppress.load(), 0);

  // Above 10 every trace entry and TrcTerminate return at once.
  TrcSetLevel(nullptr, 11);
  EXPECT_EQ(cTrcSuppress.load(), 1);
  TrcError(nullptr, "ruvgif.c", 1, "suppressed");
  EXPECT_EQ(TrcTerminate(nullptr), 0);
  // TrcTerminate reported 0 but did nothing. Code that loops until the trace has ended must clear
  // the suppression first, as the fixture's Reset does, or it would never finish.
  EXPECT_EQ(Default()->cInit, 1);
  // A level of 10 also takes back the suppression, so the next line is written.
  TrcSetLevel(nullptr, TRCL_FATAL);
  TrcError(nullptr, "ruvgif.c", 2, "written");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("written"), std::string::npos);
}

TEST_F(TraceInstTest, SuppressAndResumeCount) {
  ASSERT_EQ(InitDefault(), QK_OK);
  // The count goes 2, 1, 0 over the test. After the first TrcResume it is still 1, so "two" is
  // lost as well, and only "three" reaches the file.
  TrcSuppress();
  TrcSuppress();
  TrcError(nullptr, "ruvgif.c", 1, "one");
  EXPECT_EQ(TrcDumpHistory(nullptr), 0);
  EXPECT_EQ(TrcTerminate(nullptr), 0);
  TrcResume();
  TrcError(nullptr, "ruvgif.c", 2, "two");
  TrcResume();
  // The terminate made while suppressed did not lower the use count.
  EXPECT_EQ(Default()->cInit, 1);
  TrcError(nullptr, "ruvgif.c", 3, "three");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("three"), std::string::npos);
}

struct LevelEnvCase {
  const char *value;  // null: unset
  uint8_t bLevel;     // the threshold afterwards
};

TEST_F(TraceInstTest, LevelFromTheQktraceVariable) {
  // Blanks and a sign in front are accepted, reading stops at the first character that is no
  // digit, and text without digits gives 0. Only the low 8 bits count: 261 is 256 + 5 and gives 5.
  const LevelEnvCase cases[] = {{nullptr, 10}, {"0", 0},  {"abc", 0},
                                {"  7x", 7},   {"+3", 3}, {"261", 5}};
  ASSERT_EQ(InitDefault(), QK_OK);
  for (const LevelEnvCase &c : cases) {
    // Each row starts from TRCL_FATAL, so the result of the row before cannot pass for this one's
    // and the returned old level is known.
    TrcSetLevel(nullptr, TRCL_FATAL);
    EnvVar level("QKTRACE",
                 c.value != nullptr ? std::optional<std::string>(c.value) : std::nullopt);
    // An unset variable gives 0 and leaves the level alone. A return of 0 can therefore not be
    // told from an old level of 0.
    EXPECT_EQ(TrcSetLevelFromEnv(nullptr), c.value != nullptr ? TRCL_FATAL : 0)
        << (c.value ? c.value : "unset");
    EXPECT_EQ(TrcQueryLevel(nullptr), c.bLevel) << (c.value ? c.value : "unset");
  }
}

TEST_F(TraceInstTest, InitFromEnvReadsTheNamedVariables) {
  {
    // No file variable: nothing set up, the trace suppressed.
    TrcInitFromEnv(nullptr, "ruvtest");
    EXPECT_EQ(TrcIsInitialized(), 0);
    EXPECT_EQ(cTrcSuppress.load(), 1);
    // Takes back the one suppression counted by the failed set-up; otherwise the traces below
    // would write nothing.
    TrcResume();
  }
  std::string file = scratch_.file("fromenv.trc");
  // The instance name "ruvtest" appears in capitals within the variable names.
  EnvVar fileVar("QK.RUVTEST.TRACE.FILENAME", file);
  EnvVar levelVar("QK.RUVTEST.TRACE.LEVEL", "3");
  // Mixed case and a blank after the comma are accepted; both options must show up in flOptions.
  EnvVar optionsVar("QK.RUVTEST.TRACE.OPTIONS", "keepOpen, Append");
  ruvtest::WriteWholeFile(file, {'o', 'l', 'd', '\n'});
  TrcInitFromEnv(nullptr, "ruvtest");
  ASSERT_EQ(TrcIsInitialized(), 1);
  EXPECT_STREQ(Default()->szInstName, "ruvtest");
  EXPECT_EQ(Default()->flOptions, TRCOPT_APPEND | TRCOPT_KEEPOPEN);
  EXPECT_EQ(TrcQueryLevel(nullptr), 3);
  EXPECT_NE(Default()->pFile, nullptr);
  // The line's level equals the threshold of 3, and that is enough for it to be written.
  TrcLine(nullptr, "env.c", 1, 3, "kept open");
  // Flushed at once, while the file stays open.
  auto lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "old");
  TrcTerminate(nullptr);

  HTRC h = nullptr;
  EnvVar named("RUVTEST_FILE", scratch_.file("vars.trc"));
  EnvVar namedLevel("RUVTEST_LEVEL", "0");
  TrcInitFromVars(&h, "vars", "RUVTEST_FILE", "RUVTEST_LEVEL");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(TrcQueryLevel(h), 0);
  // TrcInitFromVars is given variable names for file and level only, so no options are set,
  // although the OPTIONS variable above is still there.
  EXPECT_EQ(h->flOptions, 0u);
  TrcLow(h, "vars.c", 1, "low");
  EXPECT_EQ(ReadLines(scratch_.file("vars.trc")).size(), 1u);
  TrcSetLevel(h, TRCL_FATAL);
  TrcTerminate(h);

  // A level variable without a file variable sets nothing up. The suppression left here is cleared
  // by the fixture's Reset, which sets the level.
  TrcInitFromVars(nullptr, "vars", "RUVTEST_UNSET", "RUVTEST_LEVEL");
  EXPECT_EQ(cTrcSuppress.load(), 1);
  EXPECT_EQ(TrcIsInitialized(), 0);
}

// One row for each way the variable and the set-up option can meet. A null value leaves the
// variable unset, so the option alone decides.
struct KeepOpenCase {
  const char *name;
  bool fProgramVar;    // else QKTRACEKEEPOPEN
  const char *value;   // the variable's value (null: unset)
  uint32_t flOptions;  // options of the set-up
  bool fKeptOpen;      // the file is held open afterwards
};

class TraceKeepOpenTest : public TraceTest, public ::testing::WithParamInterface<KeepOpenCase> {};

TEST_P(TraceKeepOpenTest, TheKeepOpenVariablesTakeEffect) {
  const KeepOpenCase &c = GetParam();
  EnvVar var(c.fProgramVar ? "QKTRACEKEEPOPEN_" + trctest::ProgramName() : "QKTRACEKEEPOPEN",
             c.value != nullptr ? std::optional<std::string>(c.value) : std::nullopt);
  ASSERT_EQ(InitDefault(c.flOptions), QK_OK);
  // The option bit and the open file must agree, since the variable changes the stored options and
  // not just the handle.
  EXPECT_EQ((Default()->flOptions & TRCOPT_KEEPOPEN) != 0, c.fKeptOpen);
  EXPECT_EQ(Default()->pFile != nullptr, c.fKeptOpen);
  TrcError(nullptr, "ruvgif.c", 1, "line");
  EXPECT_EQ(Lines().size(), 1u);
}

// "yes" and "TRUE" switch it on, while "on" is not recognised and counts as no. A variable that is
// set wins over the option: "no" together with TRCOPT_KEEPOPEN leaves the file closed.
INSTANTIATE_TEST_SUITE_P(
    Variables, TraceKeepOpenTest,
    ::testing::Values(KeepOpenCase{"ProgramYes", true, "yes", 0, true},
                      KeepOpenCase{"GeneralTrue", false, "TRUE", 0, true},
                      KeepOpenCase{"GeneralOn", false, "on", 0, false},
                      KeepOpenCase{"ProgramNoOverOption", true, "no", TRCOPT_KEEPOPEN, false},
                      KeepOpenCase{"OptionAlone", false, nullptr, TRCOPT_KEEPOPEN, true},
                      KeepOpenCase{"EmptyValueOverOption", false, "", TRCOPT_KEEPOPEN, false}),
    [](const auto &tc) { return std::string(tc.param.name); });

TEST_F(TraceInstTest, KeepOpenSwitch) {
  ASSERT_EQ(InitDefault(), QK_OK);
  // The argument runs against the name: 0 opens the file and holds it, 1 closes it and clears the
  // option.
  TrcSetKeepOpen(nullptr, 0);
  EXPECT_NE(Default()->pFile, nullptr);
  TrcError(nullptr, "ruvgif.c", 1, "open");
  EXPECT_EQ(Lines().size(), 1u);
  TrcSetKeepOpen(nullptr, 1);
  EXPECT_EQ(Default()->pFile, nullptr);
  EXPECT_EQ(Default()->flOptions & TRCOPT_KEEPOPEN, 0u);
  TrcError(nullptr, "ruvgif.c", 2, "closed");
  // The line written after the close is added to the file. Opening it again does not empty it,
  // although the set-up had no TRCOPT_APPEND.
  EXPECT_EQ(Lines().size(), 2u);
}

TEST_F(TraceInstTest, SettersWorkOnAnInstanceThatIsNotInitialised) {
  EXPECT_EQ(TrcSetDate(nullptr, 1), 0);
  EXPECT_EQ(TrcSetIndent(nullptr, 4), 0);
  EXPECT_EQ(Default()->fDate, 1);
  EXPECT_EQ(Default()->cIndent, 4);
  EXPECT_EQ(TrcTerminate(nullptr), 0);  // nothing to end, nothing freed
  EXPECT_EQ(Default()->cInit, 0);
  // The set-up puts the setters' values back to their defaults, so date and indent have to be set
  // after it, as InitDefault does with date and time. That is also why InitDefault is not used
  // here.
  ASSERT_EQ(TrcInitExtended("ruvgif", nullptr, 0, TraceFile().c_str()), QK_OK);
  EXPECT_EQ(Default()->fDate, 0);
  EXPECT_EQ(Default()->cIndent, 2);
}

}  // namespace
