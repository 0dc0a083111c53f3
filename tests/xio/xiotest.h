// Helpers of the stream tests: a memory-backed layer that a test pushes onto a
// library-made stream, and the capture of the default trace instance's lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/testfiles.h"
#include "support/tracecapture.h"
#include "trace/trace.h"
#include "xio/xiobase.h"

namespace xiotest {

// A layer's backend: bytes to read (or the bytes written), a position, what
// the tell answers, how many bytes a write accepts, and call counters.
struct MemLayer {
  std::vector<uint8_t> data;
  size_t pos = 0;
  int32_t tellOverride = INT32_MIN;  // INT32_MIN: answer pos
  bool okWithoutByte = false;        // reads answer QK_OK with nothing
  int32_t writeLimit = -1;           // -1: a write takes everything
  int32_t reads = 0, seeks = 0, tells = 0, closes = 0;

  explicit MemLayer(const std::string &text = "") : data(text.begin(), text.end()) {}

  static MemLayer *From(XIOLAYER *p) { return reinterpret_cast<MemLayer *>(p->aulBackend[0]); }

  static QKRC Read(XIOLAYER *p, void *pBuffer, int32_t cb, int32_t *pcbRead) {
    MemLayer *m = From(p);
    ++m->reads;
    if (m->okWithoutByte) {
      *pcbRead = 0;
      return QK_OK;
    }
    size_t n = std::min(static_cast<size_t>(cb), m->data.size() - m->pos);
    std::memcpy(pBuffer, m->data.data() + m->pos, n);
    m->pos += n;
    *pcbRead = static_cast<int32_t>(n);
    return n < static_cast<size_t>(cb) ? QKERR_NO_MORE_DATA : QK_OK;
  }
  static QKRC Write(XIOLAYER *p, const void *pData, int32_t cb, int32_t *pcbWritten) {
    MemLayer *m = From(p);
    int32_t n = m->writeLimit >= 0 ? std::min(cb, m->writeLimit) : cb;
    auto *pb = static_cast<const uint8_t *>(pData);
    m->data.insert(m->data.end(), pb, pb + n);
    if (pcbWritten != nullptr) *pcbWritten = n;
    return QK_OK;  // a short count with success: the stream has to notice
  }
  static QKRC Seek(XIOLAYER *p, int32_t lOffset, int32_t lWhence) {
    MemLayer *m = From(p);
    ++m->seeks;
    int64_t base = lWhence == 0 ? 0 : lWhence == 1 ? static_cast<int64_t>(m->pos) : m->data.size();
    int64_t target = base + lOffset;
    if (lWhence < 0 || lWhence > 2 || target < 0 || target > static_cast<int64_t>(m->data.size()))
      return QKERR_OUT_OF_RANGE;
    m->pos = static_cast<size_t>(target);
    return QK_OK;
  }
  static int32_t Tell(XIOLAYER *p) {
    MemLayer *m = From(p);
    ++m->tells;
    return m->tellOverride != INT32_MIN ? m->tellOverride : static_cast<int32_t>(m->pos);
  }
  static QKRC Close(XIOLAYER *p) {
    ++From(p)->closes;
    return QK_OK;
  }

  // A descriptor for XioPushLayer with all five operations.
  XIOLAYER Descriptor() {
    XIOLAYER layer{};
    layer.aulBackend[0] = reinterpret_cast<uintptr_t>(this);
    layer.pfnRead = Read;
    layer.pfnWrite = Write;
    layer.pfnSeek = Seek;
    layer.pfnTell = Tell;
    layer.pfnClose = Close;
    return layer;
  }
  QKRC Push(HXIO h, const char *pszName = "mem") {
    XIOLAYER layer = Descriptor();
    return XioPushLayer(h, &layer, pszName, 0);
  }
};

// Owns a stream made by XioCreate; closes it unless the test did.
struct Stream {
  HXIO h = nullptr;
  explicit Stream(uint32_t flMode = XIO_READ) { EXPECT_EQ(XioCreate(&h, flMode), QK_OK); }
  ~Stream() {
    if (h != nullptr) XioClose(h);
  }
  QKRC Close() {
    QKRC rc = XioClose(h);
    h = nullptr;
    return rc;
  }
  std::string Read(int32_t cb, QKRC expectRc = QK_OK) {
    std::string s(static_cast<size_t>(cb), '\0');
    int32_t cbRead = -1;
    EXPECT_EQ(XioRead(h, s.data(), cb, &cbRead), expectRc);
    s.resize(static_cast<size_t>(std::max(cbRead, 0)));
    return s;
  }
};

using ruvtest::TraceCapture;

}  // namespace xiotest
