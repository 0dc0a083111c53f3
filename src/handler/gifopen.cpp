// Opening a handler on a file handle or on a host's stream.
#include "handler/ruvexport.h"
#include "handler/ruvgif.h"
#include "ruvgif.h"

RUV_EXPORT QKRC RuvOpenXio(HXIO, RUVHANDLER **, uint32_t) noexcept { return QKERR_NOT_IMPLEMENTED; }

RUV_EXPORT QKRC GifOpen(int32_t, RUVHANDLER **, uint32_t, uint32_t) noexcept {
  return QKERR_NOT_IMPLEMENTED;
}
RUV_ALIAS(QKRC, RuvOpen, GifOpen,
          (int32_t hFile, RUVHANDLER **ppHandler, uint32_t flOpen, uint32_t ulReserved));
RUV_ALIAS_ASM(QKRC, RuvOpenUnderscore, "_RuvOpen", GifOpen,
              (int32_t hFile, RUVHANDLER **ppHandler, uint32_t flOpen, uint32_t ulReserved));
