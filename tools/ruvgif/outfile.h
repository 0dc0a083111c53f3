// Output files that appear whole or not at all: the bytes go to a hidden
// temporary file in the target's directory, which is renamed over the target
// only when everything was written. An existing file keeps its mode; a
// symbolic link keeps pointing to the replaced file; a device or a pipe is
// written directly, as nothing can be renamed over it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace outfile {

// Writes bytes to path through a temporary file. keepGoing is asked once more
// just before the rename; when it says no, nothing is renamed. Returns an
// empty string on success, else what went wrong ("cannot write: No space left
// on device"); on failure the temporary file is gone and path is untouched.
std::string WriteWhole(const std::string &path, std::span<const uint8_t> bytes,
                       const std::function<bool()> &keepGoing);

}  // namespace outfile
