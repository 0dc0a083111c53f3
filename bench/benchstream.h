// The benchmarks' host-made read stream over bytes in memory: the C++
// interface's own memory stream, read again from the start for each round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ruvgif.hpp"

namespace ruvbench {

// Bytes per row of the host's buffer: rows padded to four bytes.
inline size_t Stride(uint32_t width, uint32_t bpp) { return (size_t{width} * bpp + 31) / 32 * 4; }

class MemoryReadStream : public ruvgif::detail::BasicMemoryStream<uint8_t> {
 public:
  explicit MemoryReadStream(const std::vector<uint8_t> &bytes) : BasicMemoryStream(XIO_READ) {
    in_ = bytes;
  }
  void Rewind() { pos_ = 0; }
};

}  // namespace ruvbench
