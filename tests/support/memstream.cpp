/*
 * Puts test wrappers in front of a memory stream's operations by replacing the function pointers
 * in its stream structure. Each wrapper finds its object through the layer pointer, counts the
 * call or alters the request, and leaves the real work to the inherited operation.
 */
#include "support/memstream.h"

#include <algorithm>

namespace ruvtest {

MemStream::MemStream(std::vector<uint8_t> data, bool fWrite)
    : BasicMemoryStream(fWrite ? XIO_WRITE : XIO_READ), data_(std::move(data)), fWrite_(fWrite) {
  // Set in the body because the base class is constructed before data_ holds the bytes.
  in_ = data_;
  stream_.pfnDestroy = &MemStream::Destroy;
  stream_.pfnSaveLocation = &MemStream::SaveLocation;
  XIOLAYER &layer = stream_.aLayer[0];
  layer.pfnRead = &MemStream::Read;
  layer.pfnWrite = &MemStream::Write;
  layer.pfnSeek = &MemStream::Seek;
  layer.pfnTell = &MemStream::Tell;
  layer.pfnClose = &MemStream::Close;
}

MemStream *MemStream::From(XIOLAYER *pLayer) { return static_cast<MemStream *>(self(pLayer)); }

QKRC MemStream::Read(XIOLAYER *pLayer, void *pBuffer, int32_t cb, int32_t *pcbRead) {
  MemStream *s = From(pLayer);
  ++s->cReads_;
  const int32_t cbAsked = s->readChunk_ > 0 ? std::min(cb, s->readChunk_) : cb;
  QKRC rc = read(pLayer, pBuffer, cbAsked, pcbRead);
  // Short because the data ended (not because of the chunk limit): the end.
  if (rc == QK_OK && cbAsked < cb && s->pos_ == s->size()) rc = QKERR_NO_MORE_DATA;
  return rc;
}

QKRC MemStream::Write(XIOLAYER *pLayer, const void *pData, int32_t cb, int32_t *pcbWritten) {
  MemStream *s = From(pLayer);
  // Room before the failing byte: failAt_ 10 and pos_ 8 leave 2, so a write of 5 passes on 2 bytes
  // and returns failRc_. A negative count goes to the base unchanged.
  const size_t cbLeft = s->failAt_ > s->pos_ ? s->failAt_ - s->pos_ : 0;
  if (cb < 0 || static_cast<size_t>(cb) <= cbLeft) return write(pLayer, pData, cb, pcbWritten);
  write(pLayer, pData, static_cast<int32_t>(cbLeft), pcbWritten);
  return s->failRc_;
}

QKRC MemStream::Seek(XIOLAYER *pLayer, int32_t lOffset, int32_t lWhence) {
  ++From(pLayer)->cSeeks_;
  return seek(pLayer, lOffset, lWhence);
}

int32_t MemStream::Tell(XIOLAYER *pLayer) {
  ++From(pLayer)->cTells_;
  return tell(pLayer);
}

QKRC MemStream::Close(XIOLAYER *pLayer) {
  ++From(pLayer)->cCloses_;
  return close(pLayer);
}

QKRC MemStream::Destroy(HXIO hXio) {
  // Recorded before the stream is destroyed, and only when no users are left.
  if (hXio->cUsers <= 0) From(&hXio->aLayer[0])->fDestroyed_ = true;
  return destroy(hXio);
}

QKRC MemStream::SaveLocation(HXIO hXio, int32_t iSlot) {
  QKRC rc = save_location(hXio, iSlot);
  if (rc == QK_OK) From(&hXio->aLayer[0])->lastSlot_ = iSlot;
  return rc;
}

}  // namespace ruvtest
