// A lean host-made read stream over bytes in memory for the benchmarks: the
// stream object is built by hand, as a host with its own implementation of
// the stream layout would, with one layer that copies from the bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ruvgif.h"

namespace ruvbench {

class MemoryReadStream {
 public:
  explicit MemoryReadStream(const std::vector<uint8_t> &bytes) : bytes_(&bytes) {
    std::memcpy(&stream_.ulTag, "XIO", 4);
    stream_.pfnDestroy = [](HXIO) -> QKRC { return QK_OK; };
    stream_.pfnReset = [](HXIO) -> QKRC { return QK_OK; };
    stream_.pfnSaveLocation = [](HXIO, int32_t) -> QKRC { return QK_OK; };
    stream_.flMode = XIO_READ | XIO_AUTOPOP;
    stream_.iLayer = 0;
    stream_.cUsers = 1;
    XIOLAYER &layer = stream_.aLayer[0];
    layer.aulBackend[0] = reinterpret_cast<uintptr_t>(this);
    layer.pfnRead = Read;
    layer.pfnSeek = Seek;
    layer.pfnTell = Tell;
  }
  MemoryReadStream(const MemoryReadStream &) = delete;
  MemoryReadStream &operator=(const MemoryReadStream &) = delete;

  HXIO handle() { return &stream_; }
  void Rewind() { pos_ = 0; }

 private:
  static MemoryReadStream *From(XIOLAYER *layer) {
    return reinterpret_cast<MemoryReadStream *>(layer->aulBackend[0]);
  }
  static QKRC Read(XIOLAYER *layer, void *buffer, int32_t cb, int32_t *pcbRead) {
    MemoryReadStream *self = From(layer);
    size_t left = self->bytes_->size() - self->pos_;
    size_t n = std::min(left, static_cast<size_t>(std::max(cb, 0)));
    std::memcpy(buffer, self->bytes_->data() + self->pos_, n);
    self->pos_ += n;
    if (pcbRead != nullptr) *pcbRead = static_cast<int32_t>(n);
    return n < static_cast<size_t>(cb) ? QKERR_NO_MORE_DATA : QK_OK;
  }
  static QKRC Seek(XIOLAYER *layer, int32_t offset, int32_t whence) {
    MemoryReadStream *self = From(layer);
    int64_t base = whence == 0   ? 0
                   : whence == 1 ? static_cast<int64_t>(self->pos_)
                                 : static_cast<int64_t>(self->bytes_->size());
    int64_t target = base + offset;
    if (whence < 0 || whence > 2 || target < 0 ||
        target > static_cast<int64_t>(self->bytes_->size())) {
      return QKERR_ILLEGAL_PARAMETER;
    }
    self->pos_ = static_cast<size_t>(target);
    return QK_OK;
  }
  static int32_t Tell(XIOLAYER *layer) { return static_cast<int32_t>(From(layer)->pos_); }

  XIOSTREAM stream_{};
  const std::vector<uint8_t> *bytes_;
  size_t pos_ = 0;
};

}  // namespace ruvbench
