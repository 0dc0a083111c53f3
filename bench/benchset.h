// The benchmark set: the GIF files of a folder under $RUVGIF_BENCH_DIR
// (default /tmp/bench-gifs), each read when first measured, and stand-ins
// from the shared corpus on a fresh machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ruvbench {

struct GifFile {
  std::string name;  // the file name without ".gif"
  std::string path;
  std::vector<uint8_t> bytes;  // read when first measured
};

// The .gif files of the set's folder (sub, when not empty, below it), sorted.
std::vector<GifFile> SetFiles(const std::string &sub = "");

// A corpus file given as folder/name.gif, named without folder and ".gif".
GifFile CorpusFile(const char *file);

// Reads the file when first asked; false when it is empty or unreadable.
bool Load(GifFile *file);

}  // namespace ruvbench
