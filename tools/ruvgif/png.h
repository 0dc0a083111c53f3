// PNG in and out through libspng. Palette images come in as their indices
// when their transparency fits a GIF (at most one transparent entry), other
// images as RGBA (16-bit samples cut to 8); out go palette images with their
// transparent index (PLTE and tRNS) and RGBA images. A build without libspng
// refuses PNG with a sentence.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "input.h"
#include "picture.h"

namespace png {

bool Available();

// Whether the bytes begin with the PNG signature.
bool IsPng(std::span<const uint8_t> head);

struct ReadResult {
  bool ok = false;
  picture::Picture picture;
  std::string error;
};

// Decodes the PNG the reader is at, reading only the bytes the file's
// chunks need.
ReadResult Read(input::Reader &reader, const picture::Limits &limits);

// The PNG file of an image; empty with error set on failure.
std::vector<uint8_t> WriteIndexed(const ruvgif::Image &image, std::string &error);
std::vector<uint8_t> WriteRgba(const picture::Rgba &image, std::string &error);

}  // namespace png
