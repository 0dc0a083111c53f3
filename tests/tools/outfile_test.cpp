/*
 * Checks outfile::WriteWhole against real files in a scratch directory: regular files, links,
 * directories and a FIFO. The function returns an empty string on success and a message otherwise,
 * and its callback says whether to go on. Each test compares the target afterwards and lists the
 * directory with Names, so a temporary file left behind shows up as an extra entry.
 */
#include "outfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

// The iterator gives entries in no fixed order, so they are sorted to compare with a literal list.
// It also returns names that start with a dot, such as those of the temporary files.
std::vector<std::string> Names(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<uint8_t> kBytes{1, 2, 3, 4, 5};
const auto kYes = [] { return true; };

TEST(OutFile, ReplacesTheTargetWhole) {
  ruvtest::ScratchDir dir;
  const std::string target = dir.file("out.bin");
  ruvtest::WriteWholeFile(target, {9, 9});
  EXPECT_EQ(outfile::WriteWhole(target, kBytes, kYes), "");
  EXPECT_EQ(ruvtest::ReadWholeFile(target), kBytes);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.bin"});

  // A new file gets the mode of any new file, not a private one.
  const mode_t mask = umask(022);
  EXPECT_EQ(outfile::WriteWhole(dir.file("new.bin"), kBytes, kYes), "");
  // The mask belongs to the whole process, so it is put back before any check can leave the test.
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(dir.file("new.bin").c_str(), &st), 0);
  // A new file asks for 0666 and the mask 022 takes the write bit from group and others, which
  // leaves 0644. The & 0777 drops the file type bits.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(OutFile, LeavesNothingWhenStoppedOrFailing) {
  ruvtest::ScratchDir dir;
  const std::string target = dir.file("out.bin");
  ruvtest::WriteWholeFile(target, {9, 9});
  // The callback answers false, so the old two bytes must still be there and the unfinished copy
  // must be gone.
  EXPECT_EQ(outfile::WriteWhole(target, kBytes, [] { return false; }), "interrupted");
  EXPECT_EQ(ruvtest::ReadWholeFile(target), (std::vector<uint8_t>{9, 9}));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.bin"});

  const std::string missing = outfile::WriteWhole(dir.file("no/such/dir/x"), kBytes, kYes);
  EXPECT_NE(missing.find("cannot create the temporary file .x.XXXXXX beside it in "),
            std::string::npos)
      << missing;

  // A directory in the way is refused before anything is written.
  fs::create_directory(dir.file("sub"));
  // The file inside makes the directory a non-empty one.
  ruvtest::WriteWholeFile(dir.file("sub/keep"), {1});
  EXPECT_EQ(outfile::WriteWhole(dir.file("sub"), kBytes, kYes), "is a directory");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"out.bin", "sub"}));
}

TEST(OutFile, KeepsModesLinksAndSpecialFiles) {
  ruvtest::ScratchDir dir;
  const std::string target = dir.file("data.bin");
  ruvtest::WriteWholeFile(target, {9});
  // 0640 differs from the 0644 a new file gets under the usual mask, so finding it afterwards
  // shows that the old mode was carried over.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // A relative link is resolved from the directory it stands in, not from the working directory,
  // and the write has to reach data.bin in the same way.
  ASSERT_EQ(symlink("data.bin", dir.file("link.bin").c_str()), 0);
  EXPECT_EQ(outfile::WriteWhole(dir.file("link.bin"), kBytes, kYes), "");
  EXPECT_TRUE(fs::is_symlink(dir.file("link.bin")));
  EXPECT_EQ(ruvtest::ReadWholeFile(target), kBytes);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A pipe is written into, never replaced.
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Without a reader the FIFO is refused at once, not waited for.
  EXPECT_EQ(outfile::WriteWhole(fifo, kBytes, kYes), "cannot open: No such device or address");
  // With one it is written into (the few bytes wait in the pipe's buffer).
  const int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(in, 0);
  EXPECT_EQ(outfile::WriteWhole(fifo, kBytes, kYes), "");
  uint8_t buffer[64];
  // The buffer is larger than the five bytes expected, so surplus output would be seen as well.
  const ssize_t n = ::read(in, buffer, sizeof buffer);
  ::close(in);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + n), kBytes);
  EXPECT_TRUE(fs::is_fifo(fifo));

  EXPECT_EQ(outfile::WriteWhole(dir.path(), kBytes, kYes), "is a directory");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"data.bin", "link.bin", "pipe"}));
}

}  // namespace
