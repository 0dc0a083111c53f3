#include "trace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace trace {

namespace {

// Above the highest level: the library then writes no trace line.
constexpr const char *kSilent = "11";

// The program's name as the library derives it: the executable's file name
// without its extension.
std::string ProgramName() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "ruvgif";
  std::string name(path, static_cast<size_t>(n));
  name = name.substr(name.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

bool SetUp(const std::string &dir, std::string &error) {
  const std::string perProgram = "QKTRACEPATH_" + ProgramName();
  if (!dir.empty()) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
      error = dir + ": " + std::strerror(errno);
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      error = dir + ": not a directory";
      return false;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
      error = dir + ": " + std::strerror(errno);
      return false;
    }
    ::setenv(perProgram.c_str(), dir.c_str(), 1);
    return true;
  }
  if (std::getenv("QKTRACE") != nullptr || std::getenv("QKTRACEPATH") != nullptr ||
      std::getenv(perProgram.c_str()) != nullptr) {
    return true;
  }
  ::setenv("QKTRACE", kSilent, 1);
  return true;
}

}  // namespace trace
