/*
 * Lists GIF files from a set folder or the corpus by name and path only; their bytes stay empty
 * until Load fills them.
 */
#include "benchset.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace ruvbench {

namespace {

constexpr size_t kSuffix = 4;  // ".gif"

// Cuts four characters without a check, so callers must pass a name that ends in the suffix.
std::string Stem(const std::string &name) { return name.substr(0, name.size() - kSuffix); }

}  // namespace

std::vector<GifFile> SetFiles(const std::string &sub) {
  const char *env = std::getenv("RUVGIF_BENCH_DIR");
  std::string dir = env != nullptr && *env != '\0' ? env : "/tmp/bench-gifs";
  if (!sub.empty()) dir += "/" + sub;
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > kSuffix && n.compare(n.size() - kSuffix, kSuffix, ".gif") == 0)
        names.push_back(n);
    }
    closedir(d);
  }
  // readdir gives no fixed order; sorting keeps it the same between runs.
  std::sort(names.begin(), names.end());
  std::vector<GifFile> files;
  for (const std::string &n : names) files.push_back({Stem(n), dir + "/" + n, {}});
  return files;
}

GifFile CorpusFile(const char *file) {
  const std::string path = file;
  // Only the first folder goes: a/b/c.gif is named b/c. With no slash, npos + 1 wraps to 0 and the
  // whole name stays.
  return {Stem(path.substr(path.find('/') + 1)), std::string(RUVGIF_CORPUS_DIR) + "/" + path, {}};
}

bool Load(GifFile *file) {
  if (file->bytes.empty()) {
    std::ifstream in(file->path, std::ios::binary);
    file->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return !file->bytes.empty();
}

}  // namespace ruvbench
