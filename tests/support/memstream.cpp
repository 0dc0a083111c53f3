#include "support/memstream.h"

#include <algorithm>
#include <cstring>

namespace ruvtest {

namespace {

char g_szLayerName[] = "memory";

}  // namespace

MemStream::MemStream(std::vector<uint8_t> data, bool fWrite) : data_(std::move(data)) {
  std::memcpy(&stream_.ulTag, "XIO", 4);
  stream_.pfnDestroy = &MemStream::Destroy;
  stream_.pfnReset = &MemStream::Reset;
  stream_.pfnSaveLocation = &MemStream::SaveLocation;
  stream_.flMode = (fWrite ? XIO_WRITE : XIO_READ) | XIO_AUTOPOP;
  stream_.iLayer = 0;
  stream_.cUsers = 1;

  XIOLAYER &layer = stream_.aLayer[0];
  layer.aulBackend[0] = reinterpret_cast<uintptr_t>(this);
  layer.pszName = g_szLayerName;  // static: no release operation
  layer.fBomPending = 1;
  layer.lLine = 1;
  layer.lColumn = 1;
  layer.pfnRead = &MemStream::Read;
  layer.pfnWrite = &MemStream::Write;
  layer.pfnSeek = &MemStream::Seek;
  layer.pfnTell = &MemStream::Tell;
  layer.pfnClose = &MemStream::Close;
}

MemStream::~MemStream() = default;

MemStream *MemStream::From(XIOLAYER *pLayer) {
  return reinterpret_cast<MemStream *>(pLayer->aulBackend[0]);
}

QKRC MemStream::Read(XIOLAYER *pLayer, void *pBuffer, int32_t cb, int32_t *pcbRead) {
  MemStream *self = From(pLayer);
  ++self->cReads_;
  size_t avail = self->data_.size() - std::min(self->pos_, self->data_.size());
  size_t n = std::min(static_cast<size_t>(std::max(cb, 0)), avail);
  if (self->readChunk_ > 0) n = std::min(n, static_cast<size_t>(self->readChunk_));
  if (n > 0) std::memcpy(pBuffer, self->data_.data() + self->pos_, n);
  self->pos_ += n;
  if (pcbRead != nullptr) *pcbRead = static_cast<int32_t>(n);
  // Short because the data ended (not because of the chunk limit): the end.
  return n < static_cast<size_t>(cb) && n == avail ? QKERR_NO_MORE_DATA : QK_OK;
}

QKRC MemStream::Write(XIOLAYER *pLayer, const void *pData, int32_t cb, int32_t *pcbWritten) {
  MemStream *self = From(pLayer);
  size_t n = static_cast<size_t>(std::max(cb, 0));
  QKRC rc = QK_OK;
  if (self->pos_ + n > self->failAt_) {
    n = self->failAt_ > self->pos_ ? self->failAt_ - self->pos_ : 0;
    rc = self->failRc_;
  }
  if (self->data_.size() < self->pos_ + n) self->data_.resize(self->pos_ + n);
  if (n > 0) std::memcpy(self->data_.data() + self->pos_, pData, n);
  self->pos_ += n;
  if (pcbWritten != nullptr) *pcbWritten = static_cast<int32_t>(n);
  return rc;
}

QKRC MemStream::Seek(XIOLAYER *pLayer, int32_t lOffset, int32_t lWhence) {
  MemStream *self = From(pLayer);
  ++self->cSeeks_;
  int64_t base = 0;
  switch (lWhence) {
    case 0:
      base = 0;
      break;
    case 1:
      base = static_cast<int64_t>(self->pos_);
      break;
    case 2:
      base = static_cast<int64_t>(self->data_.size());
      break;
    default:
      return QKERR_ILLEGAL_PARAMETER;
  }
  int64_t target = base + lOffset;
  if (target < 0 || target > static_cast<int64_t>(self->data_.size())) return QKERR_OUT_OF_RANGE;
  self->pos_ = static_cast<size_t>(target);
  return QK_OK;
}

int32_t MemStream::Tell(XIOLAYER *pLayer) {
  MemStream *self = From(pLayer);
  ++self->cTells_;
  return static_cast<int32_t>(self->pos_);
}

QKRC MemStream::Close(XIOLAYER *pLayer) {
  ++From(pLayer)->cCloses_;
  return QK_OK;
}

// The object is the test's own member: destroying it (once no use remains)
// only invalidates the tag.
QKRC MemStream::Destroy(HXIO hXio) {
  if (hXio->cUsers > 0) return QK_OK;
  MemStream *self = From(&hXio->aLayer[0]);
  self->fDestroyed_ = true;
  hXio->ulTag = 0;
  return QK_OK;
}

// Closes every layer (a test may push the library's own layers above ours;
// their operations release what they hold) and forgets the history.
QKRC MemStream::Reset(HXIO hXio) {
  for (; hXio->iLayer >= 0; --hXio->iLayer) {
    XIOLAYER &layer = hXio->aLayer[hXio->iLayer];
    if (layer.pfnClose != nullptr) layer.pfnClose(&layer);
    if (layer.pfnFreeName != nullptr) layer.pfnFreeName(layer.pszName);
    layer.pszName = nullptr;
  }
  hXio->iHistCur = 0;
  hXio->iHistNew = 0;
  return QK_OK;
}

QKRC MemStream::SaveLocation(HXIO hXio, int32_t iSlot) {
  if (iSlot < 1 || iSlot > XIO_LOCATION_SLOTS) return QKERR_OUT_OF_RANGE;
  const XIOHISTENTRY &entry = hXio->aHistory[hXio->iHistCur];
  hXio->aLocation[iSlot - 1].lLine = entry.lLine;
  hXio->aLocation[iSlot - 1].lColumn = entry.lColumn;
  From(&hXio->aLayer[0])->lastSlot_ = iSlot;
  return QK_OK;
}

}  // namespace ruvtest
