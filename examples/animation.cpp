// Prints every frame of an animated GIF: its delay, where it lies and the
// composited screen's top-left pixel.
#include <cstdio>
#include <ruvgif.hpp>

int main(int argc, char **argv) try {
  if (argc != 2) return std::fprintf(stderr, "usage: %s IN.gif\n", argv[0]), 2;
  ruvgif::Animation animation = ruvgif::Animation::open(argv[1]);
  std::printf("%u x %u, %u frames\n", animation.width(), animation.height(),
              animation.frame_count());
  for (const ruvgif::Frame &frame : animation) {
    const ruvgif::Rgba p = frame.canvas.pixel(0, 0);
    std::printf("%u: %u ms at %u,%u, top left #%02X%02X%02X alpha %u\n", frame.index,
                frame.delay * 10, frame.rect.left, frame.rect.top, p.r, p.g, p.b, p.a);
  }
  return 0;
} catch (const ruvgif::Error &e) {
  std::fprintf(stderr, "%s\n", e.what());
  return 1;
}
