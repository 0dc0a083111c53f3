// The library's trace as the command wants it. The command says every
// failure on stderr, so unless the user set a trace variable (QKTRACE,
// QKTRACEPATH, QKTRACEPATH_<program>) it raises the trace threshold past
// every level before the first open: no trace line is written anywhere.
// --trace DIR names the trace directory instead.
#pragma once

#include <string>

namespace trace {

// Sets the environment the library reads at its first open; false with
// error set when DIR cannot take a trace file.
bool SetUp(const std::string &dir, std::string &error);

}  // namespace trace
