// Truth test and trailing-blank trimmer.
#include "platform/qkstring.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The text must begin with a whole keyword, TRUE, YES or 1, in any case; what follows is ignored.
// So "yesterday" and "10" are true, but "ye" is too short and " yes" fails on its leading blank.
TEST(StrIsTrue, PrefixOfAKeywordInAnyCase) {
  struct Case {
    const char *psz;
    int32_t fExpected;
  };
  static constexpr Case kCases[] = {
      {"TRUE", 1}, {"true", 1},  {"TrUe", 1},      {"YES", 1},     {"yes", 1}, {"yEs", 1},
      {"1", 1},    {"10", 1},    {"yesterday", 1}, {"trueish", 1}, {"", 0},    {"2", 0},
      {"on", 0},   {"ON", 0},    {"Y", 0},         {"ye", 0},      {"tru", 0}, {"0", 0},
      {" yes", 0}, {"false", 0}, {"no", 0},
  };
  for (const Case &c : kCases) EXPECT_EQ(QkStrIsTrue(c.psz), c.fExpected) << '"' << c.psz << '"';
  EXPECT_EQ(QkStrIsTrue(nullptr), 0);
}

TEST(StrTrimRight, RemovesTrailingWhiteSpaceOnly) {
  struct Case {
    const char *pszIn;
    const char *pszOut;
    int32_t cRemoved;
  };
  static constexpr Case kCases[] = {
      {"   ", "", 3},         {"a b c ", "a b c", 1},  {"line\r\n", "line", 2},
      {"x\t\v\f \n", "x", 5}, {"  lead", "  lead", 0}, {"", "", 0},
  };
  for (const Case &c : kCases) {
    // A guard byte before the string must stay untouched.
    char sz[32] = {'#'};
    // The text starts at sz + 1, directly behind the guard. The all-blank row trims back to its
    // first character, where one step too far would hit the '#'.
    std::strcpy(sz + 1, c.pszIn);
    EXPECT_EQ(QkStrTrimRight(sz + 1), c.cRemoved) << '"' << c.pszIn << '"';
    EXPECT_STREQ(sz + 1, c.pszOut);
    EXPECT_EQ(sz[0], '#');
  }
  EXPECT_EQ(QkStrTrimRight(nullptr), 0);
}

}  // namespace
