// The line writer: every part of a line, the threshold, entry and exit
// nesting, the history and its dump, the memory dumps, buffer growth and the
// guards against reports from inside the trace.
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

#include "concurrency/qkstack.h"
#include "platform/qkmem.h"
#include "trace/qkrctab.h"
#include "trace/trctest.h"

namespace {

using trctest::ParseStamped;
using trctest::ReadLines;
using trctest::SinkWatch;
using trctest::TraceTest;

using TraceWriteTest = TraceTest;

// The source prefix as the default formatter writes it.
std::string Prefix(const char *level, const char *file, int32_t lLine) {
  char sz[64];
  std::snprintf(sz, sizeof sz, "%s %-12.12s %5d TFFFFFFFF ", level, file, lLine);
  return sz;
}

std::string Row(const char *name, const char *description) {
  std::string row = name;
  row.resize(27, ' ');
  return row + description;
}

// "YYYYMMDDHHMMSS" of a local time, as the stamps of a parsed line.
std::string Sortable(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char sz[32];
  std::strftime(sz, sizeof sz, "%Y%m%d%H%M%S", &tm);
  return sz;
}

// "ms", the milliseconds right-aligned in 8 columns, a blank and the rest.
bool IsElapsed(const std::string &text, const std::string &rest) {
  if (text.size() != 2 + 8 + 1 + rest.size() || text.compare(0, 2, "ms") != 0) return false;
  std::string column = text.substr(2, 8);
  size_t first = column.find_first_not_of(' ');
  return first != std::string::npos &&
         column.find_first_not_of("0123456789", first) == std::string::npos &&
         text.substr(10) == " " + rest;
}

TEST_F(TraceWriteTest, TheErrorIdiomForCode40) {
  ASSERT_EQ(InitDefault(), QK_OK);
  std::time_t before = std::time(nullptr);
  EXPECT_EQ(QkReport("ruvgif.c", 112, QKERR_NO_MORE_DATA), QKERR_NO_MORE_DATA);
  std::time_t after = std::time(nullptr);

  std::string text = ruvtest::ReadText(TraceFile());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  trctest::StampedParts m;
  ASSERT_TRUE(ParseStamped(lines[0], &m)) << lines[0];
  EXPECT_GE(m.stamp, Sortable(before));
  EXPECT_LE(m.stamp, Sortable(after));
  std::string stamps = lines[0].substr(0, 20);
  EXPECT_EQ(lines[0], stamps + "FATAL ruvgif.c       112 TFFFFFFFF rc=(0x28,40," +
                          Row("QKERR_NO_MORE_DATA", "no more data available") + ")");
}

TEST_F(TraceWriteTest, TheLabelledForm) {
  ASSERT_EQ(InitDefault(), QK_OK);
  EXPECT_EQ(QkReportLabel("xiobase.c", 7, "Error requesting mtx semaphore", QKERR_TIMEOUT),
            QKERR_TIMEOUT);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  trctest::StampedParts m;
  ASSERT_TRUE(ParseStamped(lines[0], &m)) << lines[0];
  EXPECT_EQ(m.message,
            "Error requesting mtx semaphore : rc=(0x12,18," +
                Row("QKERR_TIMEOUT", "function has not been completed during specified time") +
                ")");
}

TEST_F(TraceWriteTest, TheThresholdDecidesWhatIsWritten) {
  ASSERT_EQ(InitDefault(), QK_OK);
  TrcInfo(nullptr, "w.c", 1, "info");
  TrcErr(nullptr, "w.c", 2, "error");
  TrcError(nullptr, "w.c", 3, "report");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("report"), std::string::npos);

  TrcSetLevel(nullptr, TRCL_LOW);
  using Call = int32_t (*)(HTRC, const char *, int32_t, const char *, ...);
  const struct {
    Call call;
    const char *name;
  } calls[] = {{TrcLow, "LOW  "},  {TrcTime, "TIME "}, {TrcHigh, "HIGH "}, {TrcInfo, "INFO "},
               {TrcWarn, "WARN "}, {TrcErr, "ERROR"},  {TrcFatal, "FATAL"}};
  for (const auto &c : calls) c.call(nullptr, "w.c", 4, "%s", c.name);
  lines = Lines();
  ASSERT_EQ(lines.size(), 1u + std::size(calls));
  for (size_t i = 0; i < std::size(calls); ++i) {
    trctest::StampedParts m;
    ASSERT_TRUE(ParseStamped(lines[i + 1], &m)) << lines[i + 1];
    EXPECT_EQ(m.level, calls[i].name);
  }
}

TEST(TraceLevelName, NamesAndNumbers) {
  const struct {
    uint8_t bLevel;
    const char *name;
  } cases[] = {{0, "LOW  "}, {1, "TIME "},  {2, "HIGH "},  {5, "INFO "},
               {7, "WARN "}, {9, "ERROR"},  {10, "FATAL"}, {3, "3    "},
               {4, "4    "}, {11, "11   "}, {99, "99   "}, {255, "255  "}};
  for (const auto &c : cases) {
    char sz[6] = "?????";
    EXPECT_STREQ(TrcLevelName(c.bLevel, sz), c.name) << int(c.bLevel);
  }
}

TEST_F(TraceWriteTest, TheSourcePrefixColumns) {
  const struct {
    const char *file;
    int32_t lLine;
    uint8_t bLevel;
    const char *expected;
  } cases[] = {
      {"D:\\SRC\\ruvgif.c", 112, 10, "FATAL ruvgif.c       112 TFFFFFFFF x"},
      {"/src/trace/abcdefghijklmn.c", 1, 10, "FATAL abcdefghijkl     1 TFFFFFFFF x"},
      {"ruvgif.c", 123456, 10, "FATAL ruvgif.c     123456 TFFFFFFFF x"},
      {"ruvgif.c", -5, 10, "FATAL ruvgif.c        -5 TFFFFFFFF x"},
      {"", 0, 10, "FATAL                  0 TFFFFFFFF x"},
      {"a/b/", 7, 3, "3                      7 TFFFFFFFF x"},
      {nullptr, 7, 10, "x"},
  };
  ASSERT_EQ(InitDefault(), QK_OK);
  for (const auto &c : cases) TrcLineEx(nullptr, c.file, c.lLine, c.bLevel, TRCF_SOURCE, "x");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lines[i], cases[i].expected);
}

TEST_F(TraceWriteTest, MaskZeroWritesTheMessageAloneAndRawNoLineEnd) {
  ASSERT_EQ(InitDefault(), QK_OK);
  TrcSetLevel(nullptr, TRCL_LOW);
  TrcEntry(nullptr, "w.c", 1, ">in");  // depth 1: raw lines carry no indentation
  TrcSetLevel(nullptr, TRCL_FATAL);
  TrcLineEx(nullptr, "w.c", 2, TRCL_LOW, 0, "plain %d", 5);
  TrcLineEx(nullptr, "w.c", 3, TRCL_LOW, TRCF_RAW, "ab");
  TrcLineEx(nullptr, "w.c", 4, TRCL_LOW, TRCF_RAW, "%s", "cd");
  TrcLineEx(nullptr, "w.c", 5, TRCL_LOW, 0, "|");
  TrcLineEx(nullptr, "w.c", 6, TRCL_LOW, TRCF_FILTER, "filtered");
  std::string text = ruvtest::ReadText(TraceFile());
  std::size_t first = text.find('\n') + 1;
  EXPECT_EQ(text.substr(first), "  plain 5\nabcd  |\n");
}

TEST_F(TraceWriteTest, TimeLinesCarryTheElapsedMilliseconds) {
  ASSERT_EQ(InitDefault(), QK_OK);
  TrcSetLevel(nullptr, TRCL_TIME);
  TrcTime(nullptr, "t.c", 9, "timed");
  TrcLineEx(nullptr, nullptr, 0, TRCL_FATAL, TRCF_MS, "bare");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  trctest::StampedParts m;
  ASSERT_TRUE(ParseStamped(lines[0], &m)) << lines[0];
  EXPECT_EQ(m.level, "TIME ");
  EXPECT_TRUE(IsElapsed(m.message, "timed")) << m.message;
  EXPECT_TRUE(IsElapsed(lines[1], "bare")) << lines[1];
}

TEST_F(TraceWriteTest, EntryAndExitIndentTheLinesBetween) {
  ASSERT_EQ(InitDefault(), QK_OK);
  TrcSetLevel(nullptr, TRCL_LOW);
  TrcEntry(nullptr, "n.c", 1, ">enter %d", 1);
  TrcLow(nullptr, "n.c", 2, "inner");
  TrcEntry(nullptr, "n.c", 3, ">deeper");
  TrcInfo(nullptr, "n.c", 4, "innermost");
  TrcExit(nullptr, "n.c", 5, "<deeper");
  TrcExit(nullptr, "n.c", 6, "<leave");
  TrcExit(nullptr, "n.c", 7, "<extra");  // at depth 0 the depth stays 0
  TrcLow(nullptr, "n.c", 8, "after");
  EXPECT_EQ(Default()->lDepth, 0);
  const char *expected[] = {">enter 1",  "  inner", "  >deeper", "    innermost",
                            "  <deeper", "<leave",  "<extra",    "after"};
  auto lines = Lines();
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t i = 0; i < lines.size(); ++i) {
    trctest::StampedParts m;
    ASSERT_TRUE(ParseStamped(lines[i], &m)) << lines[i];
    EXPECT_EQ(m.message, expected[i]);
  }
}

TEST_F(TraceWriteTest, AWrongEntryOrExitFormatIsReportedAndStillWritten) {
  ASSERT_EQ(InitDefault(), QK_OK);
  TrcSetLevel(nullptr, TRCL_LOW);
  TrcEntry(nullptr, "s.c", 5, "no arrow");
  TrcExit(nullptr, "s.c", 6, "no arrow back");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  const char *expected[][2] = {
      {"FATAL", "TrcEntry:Invalid Syntax:Formatstring must begin with '>' !!!"},
      {"LOW  ", "no arrow"},
      // Reported before the exit takes the depth back.
      {"FATAL", "  TrcExit:Invalid Syntax:Formatstring must begin with '<' !!!"},
      {"LOW  ", "no arrow back"}};
  for (size_t i = 0; i < lines.size(); ++i) {
    trctest::StampedParts m;
    ASSERT_TRUE(ParseStamped(lines[i], &m)) << lines[i];
    EXPECT_EQ(m.level, expected[i][0]);
    EXPECT_EQ(m.message, expected[i][1]);
  }
}

class TraceHistoryTest : public TraceTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitDefault(TRCOPT_HISTORY), QK_OK);
    ASSERT_NE(Default()->hHistory, nullptr);
    TrcSetLevel(nullptr, TRCL_TIME);
  }
  static int32_t Held() { return QkStackCount(Default()->hHistory); }
};

TEST_F(TraceHistoryTest, EntriesBelowTheThresholdArePushedAndExitsPopThem) {
  TrcEntry(nullptr, "h.c", 10, ">outer");
  EXPECT_EQ(Held(), 1);
  TrcEntry(nullptr, "h.c", 11, ">inner");
  EXPECT_EQ(Held(), 2);
  TrcExit(nullptr, "h.c", 12, "<inner");
  EXPECT_EQ(Held(), 1);
  TrcExit(nullptr, "h.c", 13, "<outer");
  EXPECT_EQ(Held(), 0);
  TrcExit(nullptr, "h.c", 14, "<one too many");  // an empty history only goes to the sink
  EXPECT_FALSE(trctest::Exists(TraceFile()));
}

TEST_F(TraceHistoryTest, AReportDumpsTheOpenEntriesOldestFirstAndVerbatim) {
  TrcEntry(nullptr, "h.c", 10, ">outer %d%%", 100);
  TrcEntry(nullptr, "h.c", 11, ">%s", "50% %s %n %d");
  QkReport("ruvgif.c", 7, QKERR_NO_MORE_DATA);
  TrcDumpHistory(nullptr);  // the lines stay: a second dump writes them again
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  const char *stored[] = {">outer 100%", "  >50% %s %n %d"};
  for (size_t i = 1; i < lines.size(); ++i) {
    trctest::StampedParts m;
    ASSERT_TRUE(ParseStamped(lines[i], &m)) << lines[i];
    EXPECT_EQ(m.level, "FATAL");
    EXPECT_EQ(m.file, std::string(12, ' '));
    EXPECT_EQ(m.number, "    0");
    // Dumped at the depth of the two open entries.
    std::string indent = m.message.substr(0, 4);
    EXPECT_EQ(indent, "    ");
    std::string line = m.message.substr(4);
    trctest::StampedParts inner;
    ASSERT_TRUE(ParseStamped(line, &inner)) << line;
    EXPECT_EQ(inner.level, "LOW  ");
    EXPECT_EQ(inner.file, "h.c         ");
    EXPECT_EQ(inner.message, stored[(i - 1) % 2]);
  }
  EXPECT_EQ(Held(), 2);
}

TEST_F(TraceWriteTest, ADumpWithoutHistoryWritesNothing) {
  ASSERT_EQ(InitDefault(), QK_OK);
  TrcSetLevel(nullptr, TRCL_LOW);
  TrcEntry(nullptr, "h.c", 1, ">written, not held");
  EXPECT_EQ(TrcDumpHistory(nullptr), 0);
  EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(TraceWriteTest, HexAndTextDumps) {
  ASSERT_EQ(InitDefault(), QK_OK);
  TrcSetDate(nullptr, 0);
  TrcSetTime(nullptr, 0);
  std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a'};
  for (uint8_t b = 0; b < 16; ++b) bytes.push_back(b == 15 ? 0xFF : b);
  TrcDumpHex(nullptr, "d.c", 3, bytes.data(), 6);
  TrcDumpHex(nullptr, "d.c", 4, bytes.data(), 0);
  TrcSetLevel(nullptr, TRCL_LOW);
  TrcDumpHex(nullptr, "d.c", 3, bytes.data(), 6);
  TrcDumpHex(nullptr, "d.c", 4, bytes.data(), static_cast<uint32_t>(bytes.size()));
  std::string text(130, 'a');
  text[1] = '\t';
  text[129] = 'z';
  TrcDumpText(nullptr, "d.c", 5, text.data(), static_cast<uint32_t>(text.size()));

  const std::string gif = "    00000000  47 49 46 38 39 61 ";
  const std::vector<std::string> expected = {
      Prefix("LOW  ", "d.c", 3) + gif + std::string(6 + 2, ' ') + "GIF89a",
      Prefix("LOW  ", "d.c", 4) + gif + "00 01   GIF89a..",
      Prefix("LOW  ", "d.c", 4) + "    00000008  02 03 04 05 06 07 08 09   ........",
      Prefix("LOW  ", "d.c", 4) + "    00000010  0A 0B 0C 0D 0E FF " + std::string(6 + 2, ' ') +
          ".....\xFF",
      Prefix("INFO ", "d.c", 5) + "    00000000  a." + std::string(58, 'a'),
      Prefix("INFO ", "d.c", 5) + "    0000003C  " + std::string(60, 'a'),
      Prefix("INFO ", "d.c", 5) + "    00000078  " + std::string(9, 'a') + "z",
  };
  EXPECT_EQ(Lines(), expected);
}

TEST_F(TraceWriteTest, ALongFormatGrowsTheBufferToTwiceItsLength) {
  ASSERT_EQ(InitDefault(), QK_OK);
  std::string format(30000, 'f');
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  TrcLineEx(nullptr, nullptr, 0, TRCL_FATAL, 0, format.c_str());
#pragma GCC diagnostic pop
  EXPECT_EQ(Default()->cbLine, 2 * (format.size() + 1));
  EXPECT_EQ(Lines(), std::vector<std::string>{format});
}

TEST_F(TraceWriteTest, ALongExpansionGrowsTheBufferToTheLine) {
  ASSERT_EQ(InitDefault(), QK_OK);
  std::string value(50000, 'v');
  TrcError(nullptr, "g.c", 1, "%s", value.c_str());
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string stamps = "DD.MM.YYYY HH:MM:SS ";
  const std::string prefix = Prefix("FATAL", "g.c", 1);
  ASSERT_EQ(lines[0].size(), stamps.size() + prefix.size() + value.size());
  EXPECT_EQ(lines[0].substr(stamps.size()), prefix + value);
  EXPECT_GE(Default()->cbLine, lines[0].size() + 2);
}

TEST_F(TraceWriteTest, WhereTheBufferCannotGrowTheLineIsCutWithItsLineFeed) {
  ASSERT_EQ(InitDefault(), QK_OK);
  SinkWatch sink;
  char *pszLine = Default()->pszLine;
  std::string value(50000, 'v');
  QkMemFailAfter(0);
  TrcError(nullptr, "g.c", 1, "%s", value.c_str());
  QkMemFailAfter(-1);
  EXPECT_TRUE(sink.Saw("Unable allocate string buffer"));
  EXPECT_EQ(Default()->pszLine, pszLine);
  EXPECT_EQ(Default()->cbLine, kTrcInitialLineSize);
  std::string text = ruvtest::ReadText(TraceFile());
  EXPECT_EQ(text.size(), kTrcInitialLineSize - 1);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text[text.size() - 2], 'v');
}

TEST_F(TraceWriteTest, WhereTheBufferCannotGrowForTheFormatTheLineIsDropped) {
  ASSERT_EQ(InitDefault(), QK_OK);
  SinkWatch sink;
  char *pszLine = Default()->pszLine;
  std::string format(30000, 'f');
  QkMemFailAfter(0);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  TrcFatal(nullptr, "g.c", 1, format.c_str());
#pragma GCC diagnostic pop
  QkMemFailAfter(-1);
  EXPECT_TRUE(sink.Saw("Unable allocate string buffer, cLen = '60002'"));
  EXPECT_EQ(Default()->pszLine, pszLine);
  EXPECT_EQ(Default()->cbLine, kTrcInitialLineSize);
  EXPECT_FALSE(trctest::Exists(TraceFile()));
  TrcFatal(nullptr, "g.c", 2, "next");
  EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(TraceWriteTest, IndentationIsClampedToTheBuffer) {
  ASSERT_EQ(InitDefault(), QK_OK);
  TrcSetLevel(nullptr, TRCL_LOW);
  TrcSetIndent(nullptr, INT32_MAX);
  TrcEntry(nullptr, "i.c", 1, ">in");
  TrcEntry(nullptr, "i.c", 2, ">deeper");
  TrcSetIndent(nullptr, -3);
  TrcLow(nullptr, "i.c", 3, "negative indents nothing");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  // The blanks fill what the buffer holds; the message still follows them.
  const std::string message = ">deeper";
  ASSERT_EQ(lines[1].size(), kTrcInitialLineSize - 2 + message.size());
  EXPECT_EQ(lines[1].substr(lines[1].size() - message.size()), message);
  EXPECT_EQ(lines[1].find_first_not_of(' ', 100), lines[1].size() - message.size());
  trctest::StampedParts m;
  ASSERT_TRUE(ParseStamped(lines[2], &m));
  EXPECT_EQ(m.message, "negative indents nothing");
}

int32_t BracketPrefix(char *pszDst, size_t cbDst, const char *pszLevel, const char *pszFile,
                      int32_t lLine, int32_t lReserved, uint32_t ulThread) {
  return std::snprintf(pszDst, cbDst, "[%s|%s|%d|%d|%X] ", pszLevel, pszFile, lLine, lReserved,
                       ulThread);
}

// A formatter that reports through the trace while the line is being built.
int32_t ReportingPrefix(char *pszDst, size_t cbDst, const char *, const char *, int32_t, int32_t,
                        uint32_t) {
  TrcError(nullptr, "inner.c", 1, "from inside");
  TrcDumpHistory(nullptr);
  return std::snprintf(pszDst, cbDst, "<p> ");
}

TEST_F(TraceWriteTest, ThePrefixFormatterCanBeReplacedAndRestored) {
  ASSERT_EQ(InitDefault(), QK_OK);
  TrcSetDate(nullptr, 0);
  TrcSetTime(nullptr, 0);
  PFNTRCPREFIX pfnDefault = TrcSetPrefixFormatter(BracketPrefix);
  ASSERT_NE(pfnDefault, nullptr);
  TrcFatal(nullptr, "x/p.c", 42, "custom");
  EXPECT_EQ(TrcSetPrefixFormatter(ReportingPrefix), BracketPrefix);
  TrcFatal(nullptr, "p.c", 43, "reentered");
  EXPECT_EQ(TrcSetPrefixFormatter(nullptr), ReportingPrefix);
  TrcFatal(nullptr, "p.c", 44, "default");
  EXPECT_EQ(TrcSetPrefixFormatter(nullptr), pfnDefault);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"[FATAL|p.c|42|0|FFFFFFFF] custom", "<p> reentered",
                                               Prefix("FATAL", "p.c", 44) + "default"}));
}

TEST_F(TraceWriteTest, LinesOfAnInstanceThatIsNotInitialisedGoToTheSink) {
  SinkWatch sink;
  TrcError(nullptr, "ruvgif.c", 1, "text %d", 1);
  EXPECT_TRUE(sink.Saw("TrcAccess: Trace instance for '"));
  EXPECT_TRUE(sink.Saw("Trace not initialized; file 'ruvgif.c', line '1', text 'text %d'"));
  EXPECT_EQ(QkReport("ruvgif.c", 2, 40), 40u);
  EXPECT_FALSE(trctest::Exists(TraceFile()));
}

std::atomic<int> g_cReentries{0};
void ReportingObserver(const char *) {
  ++g_cReentries;
  QkReport("sink.c", 1, QKERR_ERROR);
}

TEST_F(TraceWriteTest, AReportFromInsideTheTraceNestsOneLevelAtMost) {
  TrcSetSinkObserver(ReportingObserver);
  QkReport("ruvgif.c", 1, QKERR_ERROR);  // uninitialised: every step sinks, and reports again
  TrcSetSinkObserver(nullptr);
  EXPECT_GT(g_cReentries.load(), 0);
  EXPECT_LT(g_cReentries.load(), 100);
}

void DumpingObserver(const char *) { TrcDumpHistory(nullptr); }

TEST_F(TraceHistoryTest, ADumpThatADumpStartsReturnsAtOnce) {
  TrcEntry(nullptr, "h.c", 10, ">one");
  TrcEntry(nullptr, "h.c", 11, ">two");
  // Threshold 1 locks the instance; without its mutex every access sinks.
  ASSERT_EQ(Default()->fNoLock.load(), 0);
  HMTX hmtx = Default()->hmtx;
  Default()->hmtx = 0;
  TrcSetSinkObserver(DumpingObserver);
  QkReport("ruvgif.c", 3, QKERR_ERROR);
  TrcSetSinkObserver(nullptr);
  Default()->hmtx = hmtx;
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find(">one"), std::string::npos);
  EXPECT_NE(lines[2].find(">two"), std::string::npos);
}

TEST_F(TraceWriteTest, LastErrorAndVersionLines) {
  ASSERT_EQ(InitDefault(), QK_OK);
  TrcSetLevel(nullptr, TRCL_LOW);
  errno = ENOENT;
  TrcLastError(nullptr, "e.c", 1);
  errno = EACCES;
  TrcLastErrorFatal(nullptr, "e.c", 2);
  TrcOsVersion(nullptr, "e.c", 3);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  trctest::StampedParts m;
  ASSERT_TRUE(ParseStamped(lines[0], &m));
  EXPECT_EQ(m.level, "HIGH ");
  EXPECT_EQ(m.message, "System \"last\" error '2': '2'");
  ASSERT_TRUE(ParseStamped(lines[1], &m));
  EXPECT_EQ(m.level, "FATAL");
  EXPECT_EQ(m.message, "System \"last\" error '13': '13'");
  ASSERT_TRUE(ParseStamped(lines[2], &m));
  EXPECT_EQ(m.level, "INFO ");
  int major = -1, minor = -1, build = -1, cch = 0;
  EXPECT_EQ(std::sscanf(m.message.c_str(), "OS: Linux Version: %d.%d Build: %d Service Level:%n",
                        &major, &minor, &build, &cch),
            3)
      << m.message;
  EXPECT_GT(cch, 0) << m.message;
}

}  // namespace
