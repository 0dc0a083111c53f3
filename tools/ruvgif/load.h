// Inputs by their content: GIF bytes for the commands that read GIFs, and
// a picture of any format (GIF, PNG or BMP) for encode. Every input is read
// once, in large blocks, never past the limits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gifread.h"
#include "picture.h"
#include "report.h"

namespace load {

// The most bytes a GIF input may have: the input bound of the limits.
picture::Limits LimitsFor(uint64_t maxPixels);

// Reads a GIF whole into bytes and opens it as gif (bytes must outlive gif);
// false with why set when it is not one or cannot be read or opened.
bool Gif(const std::string &path, const picture::Limits &limits, std::vector<uint8_t> &bytes,
         gifread::File &gif, report::Failure &why);

// Reads a picture; a GIF gives its first frame, and frames (when not null)
// the number of frames it has (1 for other formats).
bool Picture(const std::string &path, const picture::Limits &limits, picture::Picture &out,
             report::Failure &why, uint32_t *frames = nullptr);

}  // namespace load
