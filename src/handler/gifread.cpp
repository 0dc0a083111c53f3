// GifRead: the first image, de-interlaced, into the host's bottom-up buffer.
#include "handler/ruvexport.h"
#include "handler/ruvgif.h"
#include "ruvgif.h"

RUV_EXPORT QKRC GifRead(RUVHANDLER *, uint8_t *) noexcept { return QKERR_NOT_IMPLEMENTED; }
