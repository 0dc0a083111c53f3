// The benchmarks' host-made read stream over bytes in memory: the C++
// interface's own memory stream, read again from the start for each round.
#pragma once

#include <cstdint>
#include <vector>

#include "ruvgif.hpp"

namespace ruvbench {

class MemoryReadStream : public ruvgif::detail::BasicMemoryStream<uint8_t> {
 public:
  explicit MemoryReadStream(const std::vector<uint8_t> &bytes) : BasicMemoryStream(XIO_READ) {
    in_ = bytes;
  }
  void Rewind() { pos_ = 0; }
};

}  // namespace ruvbench
