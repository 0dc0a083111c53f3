// Large pixel buffers kept for reuse. Memory fresh from the kernel costs a
// page fault and a zeroed page for every 4 KiB the decoder touches; in
// worker threads the allocator hands every large block back to the kernel
// when it is freed, so a thread pool decoding images paid that on every
// call. The pool keeps a few freed buffers and gives them out again.
#ifndef RUVGIF_PYTHON_POOL_H
#define RUVGIF_PYTHON_POOL_H

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

namespace ruvgif_python {

// Owns one buffer of at least the bytes asked for; gives it back to the
// pool when destroyed. Any thread, with or without the GIL.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  explicit PixelBuffer(size_t bytes);
  PixelBuffer(PixelBuffer &&other) noexcept;
  PixelBuffer &operator=(PixelBuffer &&other) noexcept;
  PixelBuffer(const PixelBuffer &) = delete;
  PixelBuffer &operator=(const PixelBuffer &) = delete;
  ~PixelBuffer();

  uint8_t *data() const noexcept { return data_; }
  explicit operator bool() const noexcept { return data_ != nullptr; }
  void reset() noexcept;

  // Hands the buffer to a capsule, the base of the arrays made over it; the
  // buffer goes back to the pool when the last of them is gone. Needs the GIL.
  pybind11::capsule Share() &&;

 private:
  uint8_t *data_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace ruvgif_python

#endif
