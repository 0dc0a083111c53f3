// Pillow's half of a peer check: one Python script run once over a manifest
// of files, printing one line a file, "OK ..." or what failed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ruvtest {

// The Debian interpreter, which has python3-pil (the first python3 on PATH may not).
inline constexpr const char *kPillowPython = "/usr/bin/python3";

// Whether that interpreter imports Pillow.
bool HavePillow();

struct PillowLines {
  bool ran = false;                   // the script ran and exited 0
  size_t ok = 0;                      // lines that begin "OK "
  std::vector<std::string> failures;  // every other line
};

// Runs script with the manifest's path as its argument, from files in dir.
PillowLines RunPillow(const std::string &dir, const std::string &script,
                      const std::string &manifest);

}  // namespace ruvtest
