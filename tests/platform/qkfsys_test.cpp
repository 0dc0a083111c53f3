// File-name operations on POSIX paths (and data-set names), and the file
// operations on scratch files.
#include "platform/qkfsys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/testfiles.h"
#include "support/tracecapture.h"
#include "trace/trace.h"

namespace {

namespace fs = std::filesystem;

using ruvtest::TraceCapture;

// A run of slashes or backslashes where the parts meet becomes one '/', so "a//" and "x" give
// "a/x". With an empty or null directory the name passes unchanged, leading separators included.
// The root keeps its slash. Only the spellings "MVS:" and "mvs:" followed by a data-set name
// select the parenthesised form; "Mvs:X.Y" and a bare "MVS:" are joined like ordinary paths.
TEST(FsJoinPath, Cases) {
  struct Case {
    const char *pszDir;
    const char *pszName;
    const char *pszExpected;
  };
  static constexpr Case kCases[] = {
      {"dir", "name", "dir/name"},
      {"dir/", "/name", "dir/name"},
      {"dir\\", "/name", "dir/name"},
      {"dir", "\\\\name", "dir/name"},
      {"", "/name", "/name"},
      {"", "\\\\x", "\\\\x"},
      {"dir", "", "dir"},
      {"dir/", "", "dir"},
      {"/", "name", "/name"},
      {"/", "//name", "/name"},
      {"/", "", "/"},
      {"", "", ""},
      {"a//", "x", "a/x"},
      {nullptr, "x", "x"},
      {"d", nullptr, "d"},
      // Data sets: the member goes in parentheses, an opening apostrophe is closed.
      {"MVS:'HLQ.DATA'", "MEMBER", "MVS:'HLQ.DATA(MEMBER)'"},
      {"MVS:'HLQ.DATA('", "MEM", "MVS:'HLQ.DATA(MEM)'"},
      {"mvs:HLQ.DATA", "MEM", "mvs:HLQ.DATA(MEM)"},
      {"MVS:HLQ.DATA(", "MEM", "MVS:HLQ.DATA(MEM)"},
      {"MVS:'HLQ.DATA'", "", "MVS:'HLQ.DATA"},
      {"Mvs:X.Y", "M", "Mvs:X.Y/M"},
      {"MVS:", "M", "MVS:/M"},
  };
  for (const Case &c : kCases) {
    // The buffer starts with text so that the row expecting "" fails if the join returns without
    // writing.
    char sz[64] = "garbage";
    EXPECT_EQ(QkFsJoinPath(sz, sizeof sz, c.pszDir, c.pszName), QK_OK);
    EXPECT_STREQ(sz, c.pszExpected)
        << (c.pszDir ? c.pszDir : "(null)") << " + " << (c.pszName ? c.pszName : "(null)");
  }
}

// The size counts the terminating zero: "dir/name" has 8 characters, so 9 bytes suffice and 8 do
// not.
TEST(FsJoinPath, OutputSizeIsHonoured) {
  char sz[16];
  EXPECT_EQ(QkFsJoinPath(sz, 9, "dir", "name"), QK_OK);
  EXPECT_STREQ(sz, "dir/name");
  EXPECT_EQ(QkFsJoinPath(sz, 8, "dir", "name"), QKERR_BUFFER_TOO_SMALL);
  // A join that does not fit leaves an empty string, not a truncated path that could name another
  // file.
  EXPECT_STREQ(sz, "");
  EXPECT_EQ(QkFsJoinPath(sz, 3, "dir", "name"), QKERR_BUFFER_TOO_SMALL);
  // Even an empty result needs one byte for its terminator, so size 0 is too small.
  EXPECT_EQ(QkFsJoinPath(sz, 0, "", ""), QKERR_BUFFER_TOO_SMALL);
  // The result "MVS:'A(B)'" is 10 characters long, because the parentheses count as well, and so
  // needs 11 bytes.
  EXPECT_EQ(QkFsJoinPath(sz, 10, "MVS:'A'", "B"), QKERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(QkFsJoinPath(sz, 11, "MVS:'A'", "B"), QK_OK);
  EXPECT_STREQ(sz, "MVS:'A(B)'");
  // Paths as long as the system allows.
  std::string dir(PATH_MAX - 10, 'd');
  // PATH_MAX - 10 characters, a slash and 8 more make PATH_MAX - 1, which with the terminator
  // fills the buffer exactly; the ninth character of the second name is one too many.
  std::string big(PATH_MAX, '\0');
  EXPECT_EQ(QkFsJoinPath(big.data(), big.size(), dir.c_str(), "12345678"), QK_OK);
  EXPECT_EQ(std::string(big.c_str()), dir + "/12345678");
  EXPECT_EQ(QkFsJoinPath(big.data(), big.size(), dir.c_str(), "123456789"), QKERR_BUFFER_TOO_SMALL);
}

// The last slash or backslash divides the path and belongs to neither part. Only that one is
// dropped, so "a//b" gives "a/" and "b". A separator at the very start stays as the directory:
// "/x" gives "/" and "x".
TEST(FsSplitPath, Cases) {
  struct Case {
    const char *pszPath;
    const char *pszDir;
    const char *pszName;
  };
  static constexpr Case kCases[] = {
      {"name.gif", "", "name.gif"},
      {"/usr/lib/x.so", "/usr/lib", "x.so"},
      {"/x", "/", "x"},
      {"/", "/", ""},
      {"dir/", "dir", ""},
      {"D:\\SRC\\ruvgif.c", "D:\\SRC", "ruvgif.c"},
      {"a/b\\c", "a/b", "c"},
      {"a//b", "a/", "b"},
      {"", "", ""},
  };
  for (const Case &c : kCases) {
    char szDir[32] = "garbage";
    char szName[32] = "garbage";
    EXPECT_EQ(QkFsSplitPath(szDir, sizeof szDir, szName, sizeof szName, c.pszPath), QK_OK);
    EXPECT_STREQ(szDir, c.pszDir) << c.pszPath;
    EXPECT_STREQ(szName, c.pszName) << c.pszPath;
    // A null buffer of size 0 means that this part is not wanted, and the size 0 is then no error;
    // the other part is still delivered.
    EXPECT_EQ(QkFsSplitPath(nullptr, 0, szName, sizeof szName, c.pszPath), QK_OK);
    EXPECT_STREQ(szName, c.pszName) << c.pszPath;
    EXPECT_EQ(QkFsSplitPath(szDir, sizeof szDir, nullptr, 0, c.pszPath), QK_OK);
    EXPECT_STREQ(szDir, c.pszDir) << c.pszPath;
  }
}

// Both sizes include the terminator: "/a/b/cc" needs 8 bytes and "x.gif" needs 6.
TEST(FsSplitPath, OutputSizesAreHonoured) {
  char szDir[16];
  char szName[16];
  EXPECT_EQ(QkFsSplitPath(szDir, 8, szName, 6, "/a/b/cc/x.gif"), QK_OK);
  EXPECT_STREQ(szDir, "/a/b/cc");
  EXPECT_STREQ(szName, "x.gif");
  // One byte short for the directory empties both outputs, although the name alone would have
  // fitted.
  EXPECT_EQ(QkFsSplitPath(szDir, 7, szName, 6, "/a/b/cc/x.gif"), QKERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(szDir, "");
  EXPECT_STREQ(szName, "");
  EXPECT_EQ(QkFsSplitPath(szDir, 8, szName, 5, "/a/b/cc/x.gif"), QKERR_BUFFER_TOO_SMALL);
}

// The extension starts at the last dot of the final path component, so the dot in "dir.d/file" is
// left alone. A dot that opens the name does not count either: ".profile" becomes ".profile.trc",
// while "/tmp/.hidden.txt" loses only ".txt". The new extension is given without its dot, and an
// empty or null one removes the old extension together with its dot.
TEST(FsChangeExt, Cases) {
  struct Case {
    const char *pszPath;
    const char *pszExt;
    const char *pszExpected;
  };
  static constexpr Case kCases[] = {
      {"ruvgif.exe", "trc", "ruvgif.trc"},
      {"ruvgif", "trc", "ruvgif.trc"},
      {"/opt/app/ruvgif", "trc", "/opt/app/ruvgif.trc"},
      {"a.b.c", "trc", "a.b.trc"},
      {"dir.d/file", "trc", "dir.d/file.trc"},
      {"dir.d\\file", "trc", "dir.d\\file.trc"},
      {"x.gif", "", "x"},
      {"x.gif", nullptr, "x"},
      {"x", "", "x"},
      {".profile", "trc", ".profile.trc"},
      {"/tmp/.hidden.txt", "trc", "/tmp/.hidden.trc"},
  };
  for (const Case &c : kCases) {
    char sz[64] = "garbage";
    EXPECT_EQ(QkFsChangeExt(sz, sizeof sz, c.pszPath, c.pszExt), QK_OK);
    EXPECT_STREQ(sz, c.pszExpected) << c.pszPath;
    // The output may be the path's own buffer.
    char szInPlace[64];
    std::strcpy(szInPlace, c.pszPath);
    // The result may be longer than the input, as when "ruvgif" grows to "ruvgif.trc", so the size
    // passed is that of the whole buffer and not of the path.
    EXPECT_EQ(QkFsChangeExt(szInPlace, sizeof szInPlace, szInPlace, c.pszExt), QK_OK);
    EXPECT_STREQ(szInPlace, c.pszExpected) << c.pszPath;
  }
}

TEST(FsChangeExt, OutputSizeIsHonoured) {
  char sz[16] = "untouched";
  EXPECT_EQ(QkFsChangeExt(sz, 11, "ruvgif.exe", "trc"), QK_OK);
  EXPECT_STREQ(sz, "ruvgif.trc");
  std::strcpy(sz, "untouched");
  // "ruvgif.trc" needs 11 bytes. On failure the buffer keeps its old content, whereas QkFsJoinPath
  // and QkFsSplitPath empty theirs; a caller working in place therefore still has its path.
  EXPECT_EQ(QkFsChangeExt(sz, 10, "ruvgif.exe", "trc"), QKERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(sz, "untouched");
}

// Each function edits the string in place and returns 1 if it removed a character, else 0. At most
// one goes per call: "a//" becomes "a/". A lone slash or backslash stays, since without it the
// root would turn into an empty path, but a lone apostrophe is removed. QkFsStripParen takes an
// opening parenthesis only.
TEST(FsStrip, LastCharacterOnly) {
  struct Case {
    int32_t (*pfn)(char *);
    const char *pszIn;
    int32_t fExpected;
    const char *pszOut;
  };
  static const Case kCases[] = {
      {QkFsStripSlash, "a/", 1, "a"},   {QkFsStripSlash, "a\\", 1, "a"},
      {QkFsStripSlash, "a//", 1, "a/"}, {QkFsStripSlash, "a", 0, "a"},
      {QkFsStripSlash, "", 0, ""},      {QkFsStripSlash, "/", 0, "/"},
      {QkFsStripSlash, "\\", 0, "\\"},  {QkFsStripQuote, "x'", 1, "x"},
      {QkFsStripQuote, "'", 1, ""},     {QkFsStripQuote, "x", 0, "x"},
      {QkFsStripParen, "x(", 1, "x"},   {QkFsStripParen, "x)", 0, "x)"},
  };
  for (const Case &c : kCases) {
    char sz[8];
    // The functions write to their argument, so each row is copied out of its string literal
    // first.
    std::strcpy(sz, c.pszIn);
    EXPECT_EQ(c.pfn(sz), c.fExpected) << c.pszIn;
    EXPECT_STREQ(sz, c.pszOut) << c.pszIn;
  }
  EXPECT_EQ(QkFsStripSlash(nullptr), 0);
}

// GoogleTest builds a new fixture object for each test, so no test sees the scratch_ member of
// another.
class FsFileTest : public ::testing::Test {
 protected:
  std::string MakeFile(const std::string &name) {
    std::string path = scratch_.file(name);
    ruvtest::WriteWholeFile(path, {1, 2, 3});
    return path;
  }
  ruvtest::ScratchDir scratch_;
};

TEST_F(FsFileTest, ExistsForFilesAndDirectories) {
  std::string file = MakeFile("a.bin");
  EXPECT_EQ(QkFsExists(file.c_str()), 1);
  EXPECT_EQ(QkFsExists(scratch_.path().c_str()), 1);
  EXPECT_EQ(QkFsExists(scratch_.file("missing").c_str()), 0);
  EXPECT_EQ(QkFsExists(nullptr), 0);
  // Starting at 7 shows that the call stores both answers itself, 1 as well as 0.
  int32_t f = 7;
  EXPECT_EQ(QkFsQueryExists(&f, file.c_str()), QK_OK);
  EXPECT_EQ(f, 1);
  // A missing file is a valid answer here, not an error: the code is QK_OK and the flag carries
  // the result.
  EXPECT_EQ(QkFsQueryExists(&f, scratch_.file("missing").c_str()), QK_OK);
  EXPECT_EQ(f, 0);
}

TEST_F(FsFileTest, EraseOptions) {
  std::string missing = scratch_.file("missing");
  {
    TraceCapture trace;
    EXPECT_EQ(QkFsEraseFile(missing.c_str(), QKFS_ERASE_QUIET), QK_OK);
    EXPECT_EQ(QkFsEraseFile(missing.c_str(), QKFS_ERASE_KEEP | QKFS_ERASE_QUIET), QK_OK);
    // This check must precede the calls below, which do write to the trace.
    EXPECT_EQ(trace.Text(), "");
    EXPECT_EQ(QkFsDeleteFile(missing.c_str()), QKERR_NOT_FOUND);
    EXPECT_TRUE(trace.Contains("request to erase non existing file '" + missing + "'"));
    // A null name is handled like a missing file and appears in the message as an empty name.
    EXPECT_EQ(QkFsEraseFile(nullptr, 0), QKERR_NOT_FOUND);
    EXPECT_TRUE(trace.Contains("request to erase non existing file ''"));
    // QKFS_ERASE_KEEP still looks for the file, so without QKFS_ERASE_QUIET a missing one is
    // reported as not found.
    EXPECT_EQ(QkFsEraseFile(missing.c_str(), QKFS_ERASE_KEEP), QKERR_NOT_FOUND);
    EXPECT_TRUE(trace.Contains("keep flag set - would have erased file '" + missing +
                               "', but file does not exist"));
    EXPECT_TRUE(trace.Contains("qkfsys.c")) << trace.Text();
  }

  std::string kept = MakeFile("kept");
  // With the keep flag an existing file gives success but stays, which also leaves it in place for
  // the real deletion below.
  EXPECT_EQ(QkFsEraseFile(kept.c_str(), QKFS_ERASE_KEEP), QK_OK);
  EXPECT_TRUE(fs::exists(kept));

  EXPECT_EQ(QkFsDeleteFile(kept.c_str()), QK_OK);
  EXPECT_FALSE(fs::exists(kept));

  std::string retried = MakeFile("retried");
  EXPECT_EQ(QkFsEraseFile(retried.c_str(), QKFS_ERASE_RETRY | QKFS_ERASE_FORCE | 0x100), QK_OK);
  EXPECT_FALSE(fs::exists(retried));
}

TEST_F(FsFileTest, ForceClearsReadOnlyBeforeRemoving) {
  std::string file = MakeFile("ro");
  // chmod sets the mode whatever the umask was at creation. The three digits differ, so a change
  // to the wrong class of users would show.
  ASSERT_EQ(chmod(file.c_str(), 0654), 0);
  EXPECT_EQ(QkFsSetReadOnly(file.c_str(), 1), QK_OK);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file-type bits of st_mode. Read-only clears just the owner's write bit,
  // 0200: 0654 becomes 0454, and switching it off adds the bit again.
  EXPECT_EQ(st.st_mode & 07777, 0454u);  // the owner reads only; others keep theirs
  EXPECT_EQ(QkFsSetReadOnly(file.c_str(), 0), QK_OK);
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0654u);
  EXPECT_EQ(QkFsSetReadOnly(file.c_str(), 1), QK_OK);
  EXPECT_EQ(QkFsEraseFile(file.c_str(), QKFS_ERASE_FORCE), QK_OK);
  EXPECT_FALSE(fs::exists(file));
  // The file is gone by now. The code is written as a number because 53 lies one past the last
  // named return code, 52.
  EXPECT_EQ(QkFsSetReadOnly(file.c_str(), 0), 53u);
}

TEST_F(FsFileTest, RefusedRemovalIsAFileEraseError) {
  // A directory exists but is no file to remove.
  std::string dir = scratch_.file("sub");
  fs::create_directory(dir);
  TraceCapture trace;
  EXPECT_EQ(QkFsDeleteFile(dir.c_str()), QKERR_FILE_ERASE);
  EXPECT_TRUE(fs::exists(dir));
  // EISDIR is what Linux reports for unlink on a directory, where POSIX names EPERM, so the
  // expected text is tied to Linux. The 26 is the numeric value of QKERR_FILE_ERASE.
  EXPECT_TRUE(trace.Contains("Failed to remove file '" + dir +
                             "' (iUnlinkErrorCode = '-1', errno=" + std::to_string(EISDIR) +
                             ", QkRc=26)"))
      << trace.Text();
}

}  // namespace
