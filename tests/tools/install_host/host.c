/* A host built against an installed RUVGIF: prints the size of a GIF. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <ruvgif.h>

int main(int argc, char **argv) {
  if (GifCheck("GIF89a", 6) != 1) return 3;
  int fd = argc == 2 ? open(argv[1], O_RDONLY) : -1;
  RUVHANDLER *h = NULL;
  QKRC rc = GifOpen(fd, &h, RUVOPEN_READ, 0);
  if (rc != QK_OK) {
    printf("open: 0x%X\n", (unsigned)rc);
    return 1;
  }
  printf("%u x %u\n", (unsigned)h->ulWidth, (unsigned)h->ulHeight);
  rc = GifClose(h);
  close(fd);
  return rc == QK_OK ? 0 : 1;
}
