// Several inputs into a directory (-o DIR), converted by -j workers at
// once: one line per file as it finishes, one summary at the end.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "options.h"

namespace batch {

// Where an input goes in the directory: its name with the extension of the
// output format.
std::string OutputName(const std::string &dir, const std::string &input, const char *extension);

// Runs convert(in, out) for every input; prints each outcome with print.
// Returns the number of files that failed.
size_t Run(
    const options::Options &o, const std::vector<std::string> &inputs,
    const std::vector<std::string> &outputs,
    const std::function<commands::Outcome(const std::string &, const std::string &)> &convert,
    const std::function<void(const std::string &, const commands::Outcome &)> &print);

}  // namespace batch
