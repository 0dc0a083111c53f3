// GifQueryAttr and GifSetAttr: the handler's attributes.
#include "handler/ruvexport.h"
#include "handler/ruvgif.h"
#include "ruvgif.h"

RUV_EXPORT QKRC GifQueryAttr(RUVHANDLER *, uint32_t, uint32_t, void *) noexcept {
  return QKERR_NOT_IMPLEMENTED;
}
RUV_EXPORT QKRC GifSetAttr(RUVHANDLER *, uint32_t, uint32_t, const void *) noexcept {
  return QKERR_NOT_IMPLEMENTED;
}
