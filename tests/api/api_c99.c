/* The public header as a C99 host sees it: it compiles under -std=c99
 * -pedantic, the records have the sizes and offsets of the binary interface,
 * and the entries link against libruvgif.so. */
#include <stddef.h>
#include <stdio.h>

#include "ruvgif.h"

/* C99 has no static assertion: an array of negative size stops the build. */
#define RUV_C_ASSERT(name, cond)   typedef char ruv_assert_##name[(cond) ? 1 : -1]
#define RUV_BY_TARGET(ilp32, lp64) (sizeof(void *) == 4 ? (ilp32) : (lp64))

RUV_C_ASSERT(rc_is_32bit, sizeof(QKRC) == 4);
RUV_C_ASSERT(handles_are_32bit, sizeof(HMTX) == 4 && sizeof(HEV) == 4);
RUV_C_ASSERT(handler_size, sizeof(RUVHANDLER) == RUV_BY_TARGET(192, 224));
RUV_C_ASSERT(progress_at_144, offsetof(RUVHANDLER, progress) == 144);
RUV_C_ASSERT(progress_size, sizeof(RUVPROGRESS) == RUV_BY_TARGET(24, 32));
RUV_C_ASSERT(pfnClose_offset, offsetof(RUVHANDLER, pfnClose) == RUV_BY_TARGET(168, 176));
RUV_C_ASSERT(stack_size, sizeof(QKSTACK) == RUV_BY_TARGET(32, 48));
RUV_C_ASSERT(stack_pItems, offsetof(QKSTACK, pItems) == RUV_BY_TARGET(16, 24));
RUV_C_ASSERT(stack_cAlloc, offsetof(QKSTACK, cAlloc) == RUV_BY_TARGET(28, 44));
RUV_C_ASSERT(datetime_size, sizeof(QKDATETIME) == 8);
RUV_C_ASSERT(hooks_size, sizeof(QKMEMHOOKS) == 6 * sizeof(void (*)(void)));
RUV_C_ASSERT(layer_size, sizeof(XIOLAYER) == RUV_BY_TARGET(88, 152));
RUV_C_ASSERT(stream_size, sizeof(XIOSTREAM) == RUV_BY_TARGET(1372, 2120));
RUV_C_ASSERT(stream_aLayer, offsetof(XIOSTREAM, aLayer) == RUV_BY_TARGET(472, 568));
RUV_C_ASSERT(stream_hmtxUsers, offsetof(XIOSTREAM, hmtxUsers) == RUV_BY_TARGET(1360, 2096));

int main(void) {
  static const char abGif[] = "GIF89a";
  static const char abNot[] = "GIF88a";
  if (GifCheck(abGif, 6) != 1 || RuvCheck(abGif, 6) != 1 || GifCheck(abNot, 6) != 0) {
    fputs("signature test through the shared library failed\n", stderr);
    return 1;
  }
  return 0;
}
