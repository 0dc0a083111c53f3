// Runs a program the way a shell user would, and collects what it did.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tooltest {

struct Result {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs argv[0] (looked up in PATH) with the extra environment variables.
Result Run(const std::vector<std::string> &argv, const Env &env = {});

// The ruvgif command under test, with QKTRACEPATH in a scratch directory.
Result Cli(const std::vector<std::string> &args, const Env &env = {});

bool HavePillow();
bool HaveImageMagick();

// The sample pictures and this folder's helper scripts, in the source tree.
inline const std::string kSamples = RUVGIF_SOURCE_DIR "/samples";
inline const std::string kTools = RUVGIF_SOURCE_DIR "/tests/tools";

inline bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

}  // namespace tooltest
