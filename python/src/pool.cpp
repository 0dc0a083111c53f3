// The buffer pool: a handful of freed large buffers, bounded in count and in
// bytes, handed out again to a request they fit closely.
#include "pool.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace py = pybind11;

namespace ruvgif_python {
namespace {

// Smaller buffers come from the allocator, which reuses them well.
constexpr size_t kPooledBytes = size_t{1} << 20;
constexpr size_t kKeptBuffers = 8;
constexpr size_t kKeptBytes = size_t{256} << 20;

struct Block {
  uint8_t *data = nullptr;
  size_t capacity = 0;
};

class Pool {
 public:
  // A kept buffer of at least bytes and at most twice that, or none.
  Block Take(size_t bytes) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    Block *best = nullptr;
    for (Block &b : kept_) {
      if (b.data != nullptr && b.capacity >= bytes && b.capacity / 2 <= bytes &&
          (best == nullptr || b.capacity < best->capacity)) {
        best = &b;
      }
    }
    if (best == nullptr) return {};
    kept_bytes_ -= best->capacity;
    return std::exchange(*best, Block{});
  }

  // Keeps the buffer if there is room, else frees it.
  void Give(Block block) noexcept {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (kept_bytes_ + block.capacity <= kKeptBytes) {
        for (Block &b : kept_) {
          if (b.data == nullptr) {
            b = block;
            kept_bytes_ += block.capacity;
            return;
          }
        }
      }
    }
    std::free(block.data);
  }

 private:
  std::mutex mutex_;
  std::array<Block, kKeptBuffers> kept_{};
  size_t kept_bytes_ = 0;
};

// Never destroyed: capsules may outlive static destruction at exit.
Pool &ThePool() {
  static Pool *pool = new Pool;
  return *pool;
}

void GiveBack(uint8_t *data, size_t capacity) noexcept {
  if (data == nullptr) return;
  if (capacity < kPooledBytes) {
    std::free(data);
  } else {
    ThePool().Give({data, capacity});
  }
}

}  // namespace

PixelBuffer::PixelBuffer(size_t bytes) {
  const size_t want = std::max<size_t>(bytes, 1);
  if (want >= kPooledBytes) {
    const Block kept = ThePool().Take(want);
    data_ = kept.data;
    capacity_ = kept.capacity;
  }
  if (data_ == nullptr) {
    data_ = static_cast<uint8_t *>(std::malloc(want));
    if (data_ == nullptr) throw std::bad_alloc();
    capacity_ = want;
  }
}

PixelBuffer::PixelBuffer(PixelBuffer &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

PixelBuffer &PixelBuffer::operator=(PixelBuffer &&other) noexcept {
  if (this != &other) {
    reset();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

PixelBuffer::~PixelBuffer() { reset(); }

void PixelBuffer::reset() noexcept {
  GiveBack(std::exchange(data_, nullptr), std::exchange(capacity_, 0));
}

py::capsule PixelBuffer::Share() && {
  // The capsule holds the block's record; its destructor gives both back.
  auto record = std::make_unique<Block>(Block{data_, capacity_});
  py::capsule owner(record.get(), [](void *p) {
    std::unique_ptr<Block> block(static_cast<Block *>(p));
    GiveBack(block->data, block->capacity);
  });
  record.release();
  data_ = nullptr;
  capacity_ = 0;
  return owner;
}

}  // namespace ruvgif_python
