/* Compiled only into the benchmark program, from the shared peer source. */
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include RUVGIF_WUFFS_SOURCE

#include <stdlib.h>
#include <string.h>

#include "wuffs_frames.h"

/* Walks a GIF in two calls: WuffsScreen reads no further than the image config and reports the
   sizes a caller needs for its buffers, then WuffsDecodeFrames starts again on the bytes with a
   decoder of its own and draws into those buffers. Both go through Open, which must initialize the
   decoder before it reads the config. No state outlives a call; within one, canvas carries the
   picture from frame to frame, and Rows applies each frame's disposal to it. */
static int Open(wuffs_gif__decoder *dec, wuffs_base__io_buffer *src, wuffs_base__image_config *ic) {
  wuffs_base__status st =
      wuffs_gif__decoder__initialize(dec, sizeof__wuffs_gif__decoder(), WUFFS_VERSION,
                                     WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED);
  if (!wuffs_base__status__is_ok(&st)) return 0;
  st = wuffs_gif__decoder__decode_image_config(dec, ic, src);
  return wuffs_base__status__is_ok(&st);
}

int WuffsScreen(const uint8_t *data, size_t size, uint32_t *width, uint32_t *height,
                size_t *workbufLen) {
  wuffs_gif__decoder *dec = wuffs_gif__decoder__alloc();
  wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t *)data, size, true);
  wuffs_base__image_config ic = {0};
  /* The null test comes first, so Open never sees a failed allocation; on failure the three
     outputs stay untouched. */
  int ok = dec != NULL && Open(dec, &src, &ic);
  if (ok) {
    *width = wuffs_base__pixel_config__width(&ic.pixcfg);
    *height = wuffs_base__pixel_config__height(&ic.pixcfg);
    *workbufLen = (size_t)wuffs_gif__decoder__workbuf_len(dec).max_incl;
  }
  free(dec);
  return ok;
}

/* Rows [y0, y1) of columns [x0, x1): cleared, saved or put back. */
static void Rows(uint8_t *canvas, uint8_t *saved, uint32_t stride, wuffs_base__rect_ie_u32 r,
                 int op) {
  /* An empty rectangle must leave here: the unsigned subtraction below would wrap, and last starts
     out empty. */
  if (r.min_incl_x >= r.max_excl_x || r.min_incl_y >= r.max_excl_y) return;
  const size_t n = (size_t)(r.max_excl_x - r.min_incl_x) * 4;
  for (uint32_t y = r.min_incl_y; y < r.max_excl_y; ++y) {
    /* With a stride of 40 and columns 2 to 5, row 3 starts at byte 3 * 40 + 2 * 4 = 128 and n is
       12. */
    uint8_t *row = canvas + (size_t)y * stride + (size_t)r.min_incl_x * 4;
    uint8_t *keep = saved + (size_t)y * stride + (size_t)r.min_incl_x * 4;
    if (op == 0) memset(row, 0, n);
    if (op == 1) memcpy(keep, row, n);
    if (op == 2) memcpy(row, keep, n);
  }
}

int WuffsDecodeFrames(const uint8_t *data, size_t size, uint8_t *canvas, uint8_t *saved,
                      uint8_t *workbuf, size_t workbufLen) {
  wuffs_gif__decoder *dec = wuffs_gif__decoder__alloc();
  wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t *)data, size, true);
  wuffs_base__image_config ic = {0};
  if (dec == NULL || !Open(dec, &src, &ic)) {
    free(dec);
    return -1;
  }
  const uint32_t w = wuffs_base__pixel_config__width(&ic.pixcfg);
  const uint32_t h = wuffs_base__pixel_config__height(&ic.pixcfg);
  /* Keeps the size but asks for four bytes a pixel; this must precede the pixel buffer, which
     takes its format from the config. */
  wuffs_base__pixel_config__set(&ic.pixcfg, WUFFS_BASE__PIXEL_FORMAT__BGRA_NONPREMUL,
                                WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
  wuffs_base__pixel_buffer pb;
  wuffs_base__status st = wuffs_base__pixel_buffer__set_from_slice(
      &pb, &ic.pixcfg, wuffs_base__make_slice_u8(canvas, (size_t)w * h * 4));
  memset(canvas, 0, (size_t)w * h * 4);
  int frames = 0;
  wuffs_base__animation_disposal lastDisposal = WUFFS_BASE__ANIMATION_DISPOSAL__NONE;
  wuffs_base__rect_ie_u32 last = wuffs_base__empty_rect_ie_u32();
  const wuffs_base__rect_ie_u32 screen = wuffs_base__make_rect_ie_u32(0, 0, w, h);
  while (wuffs_base__status__is_ok(&st)) {
    wuffs_base__frame_config fc = {0};
    st = wuffs_gif__decoder__decode_frame_config(dec, &fc, &src);
    if (st.repr == wuffs_base__note__end_of_data || !wuffs_base__status__is_ok(&st)) break;
    /* A frame is disposed of only once another one follows, so the last frame stays on the canvas
       as drawn. */
    if (lastDisposal == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_BACKGROUND) {
      Rows(canvas, saved, w * 4, last, 0);
    } else if (lastDisposal == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_PREVIOUS) {
      Rows(canvas, saved, w * 4, last, 2);
    }
    /* Rows does no bounds check of its own, so the frame is clipped first: columns 8 to 14 on a
       screen 10 wide become 8 to 10. */
    last = wuffs_base__rect_ie_u32__intersect(&screen, wuffs_base__frame_config__bounds(&fc));
    lastDisposal = wuffs_base__frame_config__disposal(&fc);
    /* Saved after the previous disposal and before decoding, so the copy holds just what this
       frame will cover. */
    if (lastDisposal == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_PREVIOUS) {
      Rows(canvas, saved, w * 4, last, 1);
    }
    const wuffs_base__pixel_blend blend = wuffs_base__frame_config__overwrite_instead_of_blend(&fc)
                                              ? WUFFS_BASE__PIXEL_BLEND__SRC
                                              : WUFFS_BASE__PIXEL_BLEND__SRC_OVER;
    st = wuffs_gif__decoder__decode_frame(dec, &pb, &src, blend,
                                          wuffs_base__make_slice_u8(workbuf, workbufLen), NULL);
    if (wuffs_base__status__is_ok(&st)) ++frames;
  }
  free(dec);
  /* Only a clean end of data gives the count; an error after three good frames still gives -1. */
  return st.repr == wuffs_base__note__end_of_data ? frames : -1;
}
