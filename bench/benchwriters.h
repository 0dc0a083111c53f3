// The two writers of the write benchmarks, each into memory: GifWrite through
// a host-made layer that appends to a Sink, and giflib's EGifPutLine of the
// rows in stream order; and the image both take.
#pragma once

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "benchstream.h"
#include "ruvgif.h"

namespace ruvbench {

struct Image {
  std::string name;
  uint32_t width = 0, height = 0, bpp = 8;
  bool interlaced = false;
  std::vector<uint8_t> pixels;  // one a byte, top row first
  std::vector<uint8_t> buffer;  // the host's layout: bottom-up, padded rows
  std::vector<GifColorType> colors;
};

// The output of both writers: memory that keeps its capacity between runs.
struct Sink {
  std::vector<uint8_t> bytes;
};

// giflib's whole file into the sink, the rows given in stream order; the bytes written.
size_t WriteGiflib(const Image &im, Sink *sink, const std::vector<const uint8_t *> &rows);

// Our handler, opened for writing into the sink with the image's attributes.
struct RuvWriter {
  HXIO hXio = nullptr;
  RUVHANDLER *handler = nullptr;

  RuvWriter(const Image &im, Sink *sink);
  ~RuvWriter();
  RuvWriter(const RuvWriter &) = delete;
  RuvWriter &operator=(const RuvWriter &) = delete;
  QKRC Write(const Image &im, Sink *sink);
};

}  // namespace ruvbench
