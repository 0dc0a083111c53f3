/*
 * Maps the buffer's pages with one extra page on each side and bars access to those two.
 */
#include "support/guardbuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace ruvtest {

GuardedBuffer::GuardedBuffer(size_t size, uint8_t fill) : size_(size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Protection works on whole pages: 100 bytes with 4096-byte pages give a body of 4096, and data_
  // then starts 3996 bytes into it.
  const size_t body = (size + page - 1) / page * page;
  mapped_ = body + 2 * page;
  void *p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::runtime_error("GuardedBuffer: mmap failed");
  base_ = static_cast<uint8_t *>(p);
  if (mprotect(base_, page, PROT_NONE) != 0 ||
      mprotect(base_ + page + body, page, PROT_NONE) != 0) {
    // The destructor does not run when the constructor throws, so the mapping is released here.
    munmap(base_, mapped_);
    throw std::runtime_error("GuardedBuffer: mprotect failed");
  }
  // The last byte touches the guard page behind.
  data_ = base_ + page + (body - size);
  std::memset(data_, fill, size);
}

GuardedBuffer::~GuardedBuffer() { munmap(base_, mapped_); }

}  // namespace ruvtest
