// The return-code table and the signature test.
#include "trace/qkrctab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ruvgif.h"

namespace {

// The position in the array is the numeric return code, so the order matters: QKERR_FILE_ERASE
// stands at index 26 and QKERR_BUFFER_TOO_SMALL at 49. A name inserted in the middle would shift
// all codes after it.
constexpr const char *kNames[] = {
    "QK_OK",
    "QKERR_ERROR",
    "QKERR_ILLEGAL_PARAMETER",
    "QKERR_ILLEGAL_HANDLE",
    "QKERR_ILLEGAL_FORMAT",
    "QKERR_PARAMETER_MISMATCH",
    "QKERR_OUT_OF_RESOURCES",
    "QKERR_OUT_OF_RANGE",
    "QKERR_NOT_FOUND",
    "QKERR_NOT_SUPPORTED",
    "QKERR_BUSY",
    "QKERR_FILE_OPEN",
    "QKERR_FILE_READ",
    "QKERR_FILE_WRITE",
    "QKERR_DISK_FULL",
    "QKERR_EXISTS",
    "QKERR_ILLEGAL_USAGE",
    "QKERR_INTERRUPTED",
    "QKERR_TIMEOUT",
    "QKERR_OWNER_DIED",
    "QKERR_CANCELED",
    "QKERR_FILE_CLOSE",
    "QKERR_NOT_IMPLEMENTED",
    "QKERR_FIREWALL",
    "QKERR_FILE_INFO",
    "QKERR_ACCESS",
    "QKERR_FILE_ERASE",
    "QKERR_FILE_COPY",
    "QKERR_MQUEUE_BUSY",
    "QKERR_DIRSEARCH_ALLOC",
    "QKERR_DIRSEARCH_OPEN",
    "QKERR_DIRSEARCH_NEXT",
    "QKERR_NOT_INITIALIZED",
    "QKERR_IGNORED",
    "QKERR_ENUM_NOMOREDATA",
    "QKERR_FILE_LOCKED",
    "QKERR_DRIVE_LOCKED",
    "QKERR_SYNTAX",
    "QKERR_NOT_COMPLETE",
    "QKERR_FILE_CREATE",
    "QKERR_NO_MORE_DATA",
    "QKERR_NESTING",
    "QKERR_FILE_SHARING",
    "QKERR_ARRAY_OVERFLOW",
    "QKERR_OUT_OF_MEMORY",
    "QKERR_TYPE_MISMATCH",
    "QKERR_ILLEGAL_FUNCTION",
    "QKERR_HANDLE_BUSY",
    "QKERR_OBJECT_TOOLARGE",
    "QKERR_BUFFER_TOO_SMALL",
    "QKERR_EMPTY_DOC",
    "QKERR_PROPERTY_NOT_SET",
    "QKERR_DEFAULTS_USED",
};
// Catches an added or dropped name at compile time. The loop bound 52 in the next test has to
// change together with this count.
static_assert(sizeof kNames / sizeof kNames[0] == 53);

// The rows have a fixed layout: the name from column 0, blanks up to column 27, then a description
// without capital letters.
TEST(RcText, EveryNamedRowIsItsNamePaddedTo27ThenADescription) {
  for (QKRC rc = 0; rc <= 52; ++rc) {
    std::string row = QkRcText(rc);
    std::string name = kNames[rc];
    // An ASSERT, because the rest of the pass needs text from column 27 on; substr would throw on
    // a row shorter than that.
    ASSERT_GT(row.size(), 27u) << rc;
    EXPECT_EQ(row.substr(0, name.size()), name) << rc;
    // The first non-blank after the name must be at 27, which also proves that only blanks fill
    // the gap. "QK_OK" has 5 characters and is followed by 22 blanks.
    EXPECT_EQ(row.find_first_not_of(' ', name.size()), 27u) << rc;
    for (char c : row.substr(27)) EXPECT_FALSE(c >= 'A' && c <= 'Z') << row;
  }
}

// Checks the wording itself for selected codes, which the layout test above leaves open.
TEST(RcText, QuotedRows) {
  struct Case {
    QKRC rc;
    const char *pszRow;
  };
  static constexpr Case kCases[] = {
      {0, "QK_OK                      good return code"},
      {1, "QKERR_ERROR                unspecified error"},
      {2, "QKERR_ILLEGAL_PARAMETER    illegal parameter"},
      {3, "QKERR_ILLEGAL_HANDLE       illegal handle"},
      {6, "QKERR_OUT_OF_RESOURCES     out of resources"},
      {7, "QKERR_OUT_OF_RANGE         parameter out of range"},
      {10, "QKERR_BUSY                 object is busy"},
      {11, "QKERR_FILE_OPEN            error opening file"},
      {14, "QKERR_DISK_FULL            disk full"},
      {15, "QKERR_EXISTS               object already exists"},
      {16, "QKERR_ILLEGAL_USAGE        function used in invalid way/context"},
      {18, "QKERR_TIMEOUT              function has not been completed during specified time"},
      {19, "QKERR_OWNER_DIED           owner of requested/used object died"},
      {31, "QKERR_DIRSEARCH_NEXT       general find next error (also ok at read behind last item)"},
      {40, "QKERR_NO_MORE_DATA         no more data available"},
      {44, "QKERR_OUT_OF_MEMORY        mem alloc failed"},
      {49, "QKERR_BUFFER_TOO_SMALL     more data available"},
      {52, "QKERR_DEFAULTS_USED        function uses default behavior"},
  };
  for (const Case &c : kCases) EXPECT_STREQ(QkRcText(c.rc), c.pszRow);
}

TEST(RcText, EveryOtherCodeIsUnknown) {
  // 53 is the first value past the table. The last two would be negative as signed numbers, so a
  // signed bounds check could index in front of the table.
  for (QKRC rc : {53u, 54u, 4097u, 4114u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_STREQ(QkRcText(rc), "QKERR...UNKNOWN...") << rc;
  }
}

// The first six bytes must be exactly "GIF87a" or "GIF89a", in that case; further bytes are
// ignored. The length decides, not the terminator: "GIF89a" with a length of 5 is refused.
TEST(GifCheck, Signatures) {
  struct Case {
    const char *pszData;
    uint32_t cb;
    uint32_t ulExpected;
  };
  static constexpr Case kCases[] = {
      {"GIF87a", 6, 1},      {"GIF89a", 6, 1}, {"GIF89a\x01\x02", 8, 1}, {"GIF89a", 5, 0},
      {"GIF88a", 6, 0},      {"gif89a", 6, 0}, {"GIF89A", 6, 0},         {"", 0, 0},
      {"\x89PNG\r\n", 6, 0}, {"GIF8", 4, 0},
  };
  for (const Case &c : kCases) {
    EXPECT_EQ(GifCheck(c.pszData, c.cb), c.ulExpected) << c.pszData << " " << c.cb;
    // RuvCheck has to agree with GifCheck on each row.
    EXPECT_EQ(RuvCheck(c.pszData, c.cb), c.ulExpected) << c.pszData;
  }
  // A null pointer gives 0 even when the length claims six bytes.
  EXPECT_EQ(GifCheck(nullptr, 6), 0u);
}

}  // namespace
