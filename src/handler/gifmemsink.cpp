// The memory write stream: one layer whose write appends to a growing buffer.
#include "handler/gifmemsink.h"

#include <cstring>

#include "platform/qkmem.h"
#include "xio/xiobase.h"

namespace {

// Bytes written to the stream are appended to one block that the sink owns, found through the
// sink's address in the layer's backend slot. GifMemSinkReset comes before the first write; later
// calls only set the count to zero, so stream and block are reused until GifMemSinkRelease.
QKRC SinkWrite(XIOLAYER *pLayer, const void *pData, int32_t cb, int32_t *pcbWritten) noexcept {
  auto *pSink = reinterpret_cast<GIFMEMSINK *>(pLayer->aulBackend[0]);
  *pcbWritten = 0;
  const uint64_t cbNeed = uint64_t{pSink->cbData} + static_cast<uint32_t>(cb);
  // With at most 2147483647 bytes needed, the doubling below still fits 32 bits; a negative cb,
  // converted to unsigned, also fails here.
  if (cbNeed > UINT32_MAX / 2) return QKERR_OUT_OF_MEMORY;
  if (cbNeed > pSink->cbCapacity) {
    // A need of 100 bytes gives 4096, one of 3000 gives 6000.
    const uint32_t cbNew = static_cast<uint32_t>(cbNeed * 2 > 4096 ? cbNeed * 2 : 4096);
    void *pNew = QkMemRealloc(pSink->pbData, cbNew);
    if (pNew == nullptr) return QKERR_OUT_OF_MEMORY;
    pSink->pbData = static_cast<uint8_t *>(pNew);
    pSink->cbCapacity = cbNew;
  }
  std::memcpy(pSink->pbData + pSink->cbData, pData, static_cast<uint32_t>(cb));
  pSink->cbData = static_cast<uint32_t>(cbNeed);
  *pcbWritten = cb;
  return QK_OK;
}

}  // namespace

QKRC GifMemSinkReset(GIFMEMSINK *pSink) noexcept {
  pSink->cbData = 0;
  if (pSink->hXio != nullptr) return QK_OK;
  HXIO hXio = nullptr;
  QKRC rc = XioCreate(&hXio, XIO_WRITE);
  if (rc != QK_OK) return rc;
  XIOLAYER layer{};
  layer.aulBackend[0] = reinterpret_cast<uintptr_t>(pSink);
  layer.pfnWrite = SinkWrite;
  rc = XioPushLayer(hXio, &layer, "memory", 0);
  if (rc != QK_OK) {
    XioClose(hXio);
    return rc;
  }
  // Stored only once the layer is in place, so after a failure the next reset tries again.
  pSink->hXio = hXio;
  return QK_OK;
}

void GifMemSinkRelease(GIFMEMSINK *pSink) noexcept {
  if (pSink->hXio != nullptr) XioClose(pSink->hXio);
  QkMemFree(pSink->pbData);
  *pSink = GIFMEMSINK{};
}
