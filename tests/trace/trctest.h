// Shared fixture of the trace tests: a scratch trace directory named by
// QKTRACEPATH, no other trace variables, and the default instance terminated
// with its threshold restored when a test ends.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/testfiles.h"
#include "trace/trace.h"
#include "trace/trcinst.h"

namespace trctest {

namespace fs = std::filesystem;

// The program name the trace uses for its per-program variables.
inline std::string ProgramName() { return fs::read_symlink("/proc/self/exe").stem().string(); }
inline std::string ProgramDir() {
  return fs::read_symlink("/proc/self/exe").parent_path().string();
}

// Sets or unsets an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(std::string name, const std::optional<std::string> &value) : name_(std::move(name)) {
    if (const char *old = std::getenv(name_.c_str())) old_ = old;
    Apply(value);
  }
  ~EnvVar() { Apply(old_); }
  EnvVar(const EnvVar &) = delete;
  EnvVar &operator=(const EnvVar &) = delete;

 private:
  void Apply(const std::optional<std::string> &value) {
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

inline std::vector<std::string> ReadLines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool Exists(const std::string &path) { return fs::exists(path); }

// Messages the trace hands to its internal sink while a test watches.
class SinkWatch {
 public:
  SinkWatch() {
    Messages().clear();
    TrcSetSinkObserver(&Observe);
  }
  ~SinkWatch() { TrcSetSinkObserver(nullptr); }
  SinkWatch(const SinkWatch &) = delete;
  SinkWatch &operator=(const SinkWatch &) = delete;
  bool Saw(const std::string &part) const {
    std::lock_guard<std::mutex> lock(Mutex());
    for (const std::string &m : Messages()) {
      if (m.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  static std::vector<std::string> &Messages() {
    static std::vector<std::string> messages;
    return messages;
  }
  static std::mutex &Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static void Observe(const char *text) {
    std::lock_guard<std::mutex> lock(Mutex());
    Messages().push_back(text);
  }
};

// The parts of a line with both stamps and the source prefix:
// "DD.MM.YYYY HH:MM:SS LEVEL FILE-12-COLS LINE TFFFFFFFF message".
struct StampedParts {
  std::string stamp;  // "YYYYMMDDHHMMSS", to compare with a clock
  std::string level;
  std::string file;
  std::string number;
  std::string message;
};

// False when the line has another shape.
inline bool ParseStamped(const std::string &line, StampedParts *parts) {
  const std::string shape = "dd.dd.dddd dd:dd:dd ";
  if (line.size() < shape.size() + 5 + 1 + 12 + 1 + 5 + 11) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i]))
                        : line[i] != shape[i]) {
      return false;
    }
  }
  if (line[25] != ' ' || line[38] != ' ') return false;
  size_t end = line.find(" TFFFFFFFF ", 39);
  if (end == std::string::npos || end - 39 < 5) return false;
  parts->number = line.substr(39, end - 39);
  size_t first = parts->number.find_first_not_of(' ');
  if (first == std::string::npos ||
      parts->number.find_first_not_of("-0123456789", first) != std::string::npos) {
    return false;
  }
  parts->stamp = line.substr(6, 4) + line.substr(3, 2) + line.substr(0, 2) + line.substr(11, 2) +
                 line.substr(14, 2) + line.substr(17, 2);
  parts->level = line.substr(20, 5);
  parts->file = line.substr(26, 12);
  parts->message = line.substr(end + 11);
  return true;
}

class TraceTest : public ::testing::Test {
 protected:
  TraceTest()
      : path_("QKTRACEPATH", scratch_.path()),
        programPath_("QKTRACEPATH_" + ProgramName(), std::nullopt),
        keepOpen_("QKTRACEKEEPOPEN", std::nullopt),
        programKeepOpen_("QKTRACEKEEPOPEN_" + ProgramName(), std::nullopt),
        level_("QKTRACE", std::nullopt) {
    Reset();
  }
  ~TraceTest() override { Reset(); }

  // The trace file of the default instance as the tests place it.
  std::string TraceFile() const { return scratch_.file("ruvgif.trc"); }

  // The handler's set-up, with the file placed in the scratch directory.
  QKRC InitDefault(uint32_t flOptions = 0) {
    QKRC rc = TrcInitExtended("ruvgif", nullptr, flOptions, TraceFile().c_str());
    TrcSetDate(nullptr, 1);
    TrcSetTime(nullptr, 1);
    return rc;
  }

  std::vector<std::string> Lines() const { return ReadLines(TraceFile()); }

  static TRCINSTANCE *Default() { return TrcDefaultInstance(); }

  ruvtest::ScratchDir scratch_;

 private:
  static void Reset() {
    TrcSetLevel(nullptr, TRCL_FATAL);  // also clears the suppression count
    while (TrcIsInitialized() != 0) TrcTerminate(nullptr);
    TrcSetLevel(nullptr, TRCL_FATAL);
    TrcSetPrefixFormatter(nullptr);
    TrcSetSinkObserver(nullptr);
  }

  EnvVar path_;
  EnvVar programPath_;
  EnvVar keepOpen_;
  EnvVar programKeepOpen_;
  EnvVar level_;
};

}  // namespace trctest
