// Test helpers for files: the shared corpus, scratch directories, whole-file IO.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ruvtest {

// Directory of the shared GIF corpus (read in place, never copied).
std::string CorpusDir();
// Whether the corpus is there; CorpusMissing() says where it comes from.
bool HaveCorpus();
std::string CorpusMissing();
// Every *.gif below the corpus directory, sorted.
std::vector<std::string> CorpusGifs();
// A fresh scratch directory below the build tree, removed when the object dies.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
std::vector<uint8_t> ReadWholeFile(const std::string &path);
void WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes);
std::string ReadText(const std::string &path);

}  // namespace ruvtest

// First statement of a test that reads the corpus: skips it, saying where the
// corpus comes from, when it is not there.
#define RUVTEST_NEEDS_CORPUS() \
  if (!ruvtest::HaveCorpus()) GTEST_SKIP() << ruvtest::CorpusMissing()
