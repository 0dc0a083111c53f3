// GifClose: ends the life of a handler record.
#include "handler/ruvexport.h"
#include "handler/ruvgif.h"
#include "ruvgif.h"

RUV_EXPORT QKRC GifClose(RUVHANDLER *) noexcept { return QKERR_NOT_IMPLEMENTED; }
