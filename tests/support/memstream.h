// A host-made memory stream: the C++ interface's own memory stream (built by
// hand in the stream layout, as a host with its own implementation would),
// with the layer's operations wrapped for tests. Reads can be limited to small
// chunks, writes can be made to fail at a chosen byte, and the calls that
// reach the layer are counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ruvgif.hpp"

namespace ruvtest {

class MemStream : public ruvgif::detail::BasicMemoryStream<uint8_t> {
 public:
  // A read stream over a copy of data, or (data empty, fWrite) a write stream.
  explicit MemStream(std::vector<uint8_t> data, bool fWrite = false);
  static MemStream Writer() { return MemStream({}, true); }
  MemStream(MemStream &&) = delete;

  // Bytes written so far (write stream), or the data being read.
  const std::vector<uint8_t> &bytes() const { return fWrite_ ? out_ : data_; }
  // Each read delivers at most cb bytes (0: no limit).
  void SetReadChunk(int32_t cb) { readChunk_ = cb; }
  // The write that would store byte number k (0-based) stores only the bytes
  // before it and fails with rc (QKERR_DISK_FULL by default); later writes fail.
  void FailWritesAt(size_t k, QKRC rc = QKERR_DISK_FULL) {
    failAt_ = k;
    failRc_ = rc;
  }
  // Number of read, seek and tell calls that reached the layer.
  int32_t reads() const { return cReads_; }
  int32_t seeks() const { return cSeeks_; }
  int32_t tells() const { return cTells_; }
  // Number of close calls that reached the layer.
  int32_t closes() const { return cCloses_; }
  // The layer's own position (next byte read or written).
  size_t position() const { return pos_; }
  // The last slot given to the host's save-location operation (0: none).
  int32_t lastSlot() const { return lastSlot_; }
  // Whether the host's destroy operation ran (it never should for RuvOpenXio).
  bool destroyed() const { return fDestroyed_; }

 private:
  static MemStream *From(XIOLAYER *pLayer);
  static QKRC Read(XIOLAYER *pLayer, void *pBuffer, int32_t cb, int32_t *pcbRead);
  static QKRC Write(XIOLAYER *pLayer, const void *pData, int32_t cb, int32_t *pcbWritten);
  static QKRC Seek(XIOLAYER *pLayer, int32_t lOffset, int32_t lWhence);
  static int32_t Tell(XIOLAYER *pLayer);
  static QKRC Close(XIOLAYER *pLayer);
  static QKRC Destroy(HXIO hXio);
  static QKRC SaveLocation(HXIO hXio, int32_t iSlot);

  std::vector<uint8_t> data_;
  bool fWrite_;
  int32_t readChunk_ = 0;
  size_t failAt_ = SIZE_MAX;
  QKRC failRc_ = QKERR_DISK_FULL;
  int32_t cReads_ = 0, cSeeks_ = 0, cTells_ = 0, cCloses_ = 0;
  int32_t lastSlot_ = 0;
  bool fDestroyed_ = false;
};

}  // namespace ruvtest
