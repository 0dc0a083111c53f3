/* Prints the size and depth of a GIF and the colour of its top-left pixel. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <ruvgif.h>

int main(int argc, char **argv) {
  int fd = argc == 2 ? open(argv[1], O_RDONLY) : -1;
  RUVHANDLER *h = NULL;
  QKRC rc = GifOpen(fd, &h, RUVOPEN_READ, 0);
  if (rc != QK_OK) {
    fprintf(stderr, "not a GIF I can open (code 0x%X)\n", (unsigned)rc);
    return 1;
  }
  /* Image type 4 (palette) makes the colour map the file's own colours at
     every depth; a 1-bit image would otherwise answer black and white. */
  uint32_t stride = 0, colours[256] = {0}, type = RUVTYPE_PALETTE;
  h->pfnSetAttr(h, RUVATTR_IMAGE_TYPE, sizeof type, &type);
  h->pfnQueryAttr(h, RUVATTR_BYTES_PER_LINE, sizeof stride, &stride);
  h->pfnQueryAttr(h, RUVATTR_COLOR_MAP, sizeof colours, colours);
  uint8_t *pixels = calloc((size_t)stride * h->ulHeight + 1, 1);
  rc = pixels != NULL ? h->pfnRead(h, pixels) : RUVERR_NO_MEMORY;
  if (rc == QK_OK && h->ulHeight > 0) {
    /* Rows are stored bottom-up: the top row is the last one. */
    unsigned top = pixels[(size_t)stride * (h->ulHeight - 1)] >> (8 - h->ulBpp);
    printf("%u x %u, %u bits per pixel, top-left colour #%06X\n", (unsigned)h->ulWidth,
           (unsigned)h->ulHeight, (unsigned)h->ulBpp, (unsigned)(colours[top] & 0xFFFFFF));
  }
  free(pixels);
  h->pfnClose(h);
  close(fd);
  return rc == QK_OK ? 0 : 1;
}
