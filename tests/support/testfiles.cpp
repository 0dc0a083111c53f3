/*
 * Gives the tests their files: the corpus directory and its GIF list, scratch directories, and
 * whole-file reads and writes. Where the corpus and the build tree lie is fixed at compile time by
 * macros. A missing corpus is reported by return value, so that a test can skip, while a failed
 * open, write or mkdtemp throws std::runtime_error.
 */
#include "support/testfiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace ruvtest {

std::string CorpusDir() { return fs::weakly_canonical(RUVGIF_CORPUS_DIR).string(); }

bool HaveCorpus() {
  std::error_code ec;
  return fs::is_directory(RUVGIF_CORPUS_DIR, ec);
}

std::string CorpusMissing() {
  return "no GIF corpus at " RUVGIF_CORPUS_DIR
         ": it is the shared/corpus folder that sits beside this repository (public test GIFs of "
         "giflib, Wuffs, Pillow and others, listed in its MANIFEST.md); configure with "
         "-DRUVGIF_CORPUS_DIR=DIR to read it from elsewhere";
}

std::vector<std::string> CorpusGifs() {
  std::vector<std::string> files;
  for (const auto &entry : fs::recursive_directory_iterator(CorpusDir())) {
    if (entry.is_regular_file() && entry.path().extension() == ".gif") {
      files.push_back(entry.path().string());
    }
  }
  // The order of a directory walk is unspecified; sorting gives each run the same list.
  std::sort(files.begin(), files.end());
  return files;
}

ScratchDir::ScratchDir() {
  std::string base = std::string(RUVGIF_BINARY_DIR) + "/scratch";
  fs::create_directories(base);
  std::string templ = base + "/t.XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, nul-terminated copy.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

ScratchDir::~ScratchDir() {
  // A destructor must not throw, so the error_code overload is used and a failed removal is
  // ignored.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<uint8_t> ReadWholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadText(const std::string &path) {
  auto bytes = ReadWholeFile(path);
  return {bytes.begin(), bytes.end()};
}

}  // namespace ruvtest
