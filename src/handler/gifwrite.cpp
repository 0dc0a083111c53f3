// GifWrite: one complete GIF stream from the host's bottom-up buffer.
#include "handler/ruvexport.h"
#include "handler/ruvgif.h"
#include "ruvgif.h"

RUV_EXPORT QKRC GifWrite(RUVHANDLER *, const uint8_t *) noexcept { return QKERR_NOT_IMPLEMENTED; }
