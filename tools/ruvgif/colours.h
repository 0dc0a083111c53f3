// True colour to a colour table: a picture of at most N colours (N = 256
// unless asked) is converted exactly, every colour kept; a picture of more is
// reduced to N by libimagequant, dithered unless asked not to be. Pixels
// whose alpha is below the threshold become one transparent entry.
#pragma once

#include <cstdint>
#include <string>

#include "picture.h"

namespace colours {

inline constexpr uint8_t kAlphaThreshold = 128;

struct Options {
  uint32_t maxColours = 256;
  bool dither = true;
};

struct Result {
  bool ok = false;
  bool reduced = false;  // quantized: the colours are no longer exact
  ruvgif::Image image;
  std::string error;
};

bool QuantizerAvailable();

// Makes the picture's alpha 0 or 255 in place (a GIF pixel is opaque or
// transparent), so that no second copy of it is held, then converts it.
Result ToIndexed(picture::Rgba &rgba, const Options &options);

}  // namespace colours
