// The command line: a command, its operands and the options, which may
// stand anywhere after the program name ("--" ends them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace options {

enum class Format { kAuto, kGif, kPng, kBmp };

struct Options {
  std::string command;
  std::vector<std::string> operands;
  bool quiet = false;
  bool json = false;
  bool help = false;
  bool version = false;
  // info
  bool frames = false;
  // decode
  std::optional<uint32_t> frame;
  bool canvas = false;
  bool all = false;
  bool strict = false;
  // encode
  bool gif89a = false;
  bool interlace = false;
  std::optional<uint8_t> transparent;
  uint32_t colours = 256;
  bool dither = true;
  std::optional<uint32_t> delay;
  std::vector<uint32_t> delays;
  std::optional<int32_t> loop;
  std::optional<uint32_t> disposal;
  bool optimize = false;
  // every command
  Format format = Format::kAuto;
  uint64_t maxPixels = 178956970;  // as Pillow's decompression-bomb limit
  std::string outDir;
  uint32_t jobs = 0;  // 0: one per core
  std::string traceDir;
};

struct UsageError {
  std::string message;
};

// Throws UsageError for anything it cannot take.
Options Parse(const std::vector<std::string> &args);

// Checks that command, operands and options go together.
void Validate(const Options &options);

extern const char *const kUsage;
extern const char *const kHelp;

}  // namespace options
