// A host buffer between two inaccessible pages: a byte written (or read)
// before its start or past its end faults at once, with or without ASan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ruvtest {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size, uint8_t fill = 0xA5);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer &) = delete;
  GuardedBuffer &operator=(const GuardedBuffer &) = delete;

  uint8_t *data() { return data_; }
  size_t size() const { return size_; }
  std::vector<uint8_t> bytes() const { return {data_, data_ + size_}; }

 private:
  uint8_t *base_ = nullptr;
  size_t mapped_ = 0;
  uint8_t *data_ = nullptr;
  size_t size_;
};

}  // namespace ruvtest
