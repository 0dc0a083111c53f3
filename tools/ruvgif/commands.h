// The commands, one input (or one output) at a time. Each gives an Outcome
// that the caller prints, so that files converted in parallel report whole
// lines.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "report.h"

namespace commands {

struct Outcome {
  bool ok = false;
  std::string text;                   // the status line (or info's block)
  std::string json;                   // the JSON object of --json
  std::vector<std::string> warnings;  // lines for stderr, also on success
  report::Failure failure;
  std::string subject;  // the file a failure is about, when not the input
};

Outcome Info(const options::Options &o, const std::string &file);
Outcome Check(const options::Options &o, const std::string &file);
Outcome Decode(const options::Options &o, const std::string &in, const std::string &out);
// Encodes the inputs into one file: one image, or an animation.
Outcome Encode(const options::Options &o, const std::vector<std::string> &in,
               const std::string &out);
Outcome Optimize(const options::Options &o, const std::string &in, const std::string &out);

// The JSON object of a failed file.
std::string FailureJson(const std::string &file, const report::Failure &failure);

}  // namespace commands
