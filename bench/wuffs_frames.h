/* Wuffs decoding every frame of an animation to a BGRA canvas, with the
 * disposal a Wuffs host applies itself: the benchmarks' second baseline. */
#ifndef RUVGIF_BENCH_WUFFS_FRAMES_H
#define RUVGIF_BENCH_WUFFS_FRAMES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The screen and the work buffer size of GIF bytes; 0 on failure. */
int WuffsScreen(const uint8_t *data, size_t size, uint32_t *width, uint32_t *height,
                size_t *workbufLen);

/* Decodes every frame over canvas (width x height x 4 bytes, BGRA, top row
 * first, cleared to transparent first); saved is as large, for frames that
 * restore what was under them. Gives the frames decoded, or -1. */
int WuffsDecodeFrames(const uint8_t *data, size_t size, uint8_t *canvas, uint8_t *saved,
                      uint8_t *workbuf, size_t workbufLen);

#ifdef __cplusplus
}
#endif

#endif
