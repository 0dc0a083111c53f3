// Outputs: the format by the output's name (or --format), the picture in
// that format, and the bytes to a file that appears whole or to standard
// output ("-").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "colours.h"
#include "options.h"
#include "picture.h"

namespace save {

// The format asked for, else the one the name's extension says, else the
// fallback.
options::Format FormatFor(const std::string &path, options::Format asked, options::Format fallback);

// The extension of a format, with its dot.
const char *Extension(options::Format format);

// The picture as a file of the format; false with error set.
bool Serialize(const picture::Picture &picture, options::Format format,
               const colours::Options &colours, std::vector<uint8_t> &out, std::string &error);

// Writes the bytes to path, or standard output for "-". A reader of
// standard output that went away is not an error to report (error empty).
bool Write(const std::string &path, std::span<const uint8_t> bytes, std::string &error);

}  // namespace save
