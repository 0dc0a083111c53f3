// Reads a GIF, draws a diagonal in colour 0 and writes it back interlaced.
#include <cstdio>
#include <ruvgif.hpp>

int main(int argc, char **argv) try {
  if (argc != 3) return std::fprintf(stderr, "usage: %s IN.gif OUT.gif\n", argv[0]), 2;
  ruvgif::Image image = ruvgif::read(argv[1]);
  for (uint32_t i = 0; i < image.width && i < image.height; ++i) image.set_index(i, i, 0);
  ruvgif::write(argv[2], image, {.gif89a = true, .interlace = true});
  std::printf("%s: %u x %u, %zu colours\n", argv[2], image.width, image.height,
              image.palette.size());
  return 0;
} catch (const ruvgif::Error &e) {
  std::fprintf(stderr, "%s\n", e.what());
  return 1;
}
