// Uses every template and overload of ruvgif.hpp, so that strict warnings see
// all of it instantiated.
#include "ruvgif.hpp"

// Has external linkage and feeds its results into the return value, so the compiler does not
// complain about an unused function or unused values. It has to compile; the file names in it are
// placeholders.
int UseEverything(std::span<const std::byte> bytes) {
  std::error_code ec;
  ruvgif::Handler h = ruvgif::Handler::open_read(bytes, ec);
  if (!h) h = ruvgif::Handler::open_read("in.gif");
  // One query throws on failure and the other reports through the code, each with a different
  // result type.
  const uint32_t w = h.query<uint32_t>(RUVATTR_WIDTH) + h.query<int32_t>(RUVATTR_HEIGHT, ec);
  // A plain int and a uint8_t make the template convert from a signed and from a narrow type,
  // where conversion warnings would appear.
  h.set(RUVATTR_PROGRESS_USER, 7);
  h.set(RUVATTR_PROGRESS_USER, uint8_t{7}, ec);
  h.set(RUVATTR_PROGRESS_CALLBACK, h.query<PFNRUVPROGRESS>(RUVATTR_PROGRESS_CALLBACK), ec);
  std::vector<ruvgif::Rgb> colours = h.palette();
  std::optional<uint8_t> t = h.transparent();
  ruvgif::Image image = h.read_image([](const ruvgif::Progress &p) { return p.done < p.total; });
  h.read(image.pixels, ec);
  image.set_index(0, 0, image.index(0, 0));
  ruvgif::write("out.gif", image, ruvgif::WriteOptions::from(image), ec);
  ruvgif::write("out.gif", image, {.gif89a = true, .interlace = true});
  std::vector<std::byte> out = ruvgif::write_to_memory(image, ec);
  ruvgif::Handler w2 = ruvgif::Handler::open_write("x.gif", ec);
  w2.write(image, {.transparent = 3});
  w2.write(std::span<const uint8_t>(image.pixels), ec);
  ruvgif::Image again = ruvgif::read(std::span<const std::byte>(out), ruvgif::ReadOptions{}, ec);
  const std::error_code closed = h.close();
  try {
    ruvgif::read("missing.gif");
  } catch (const ruvgif::Error &e) {
    return static_cast<int>(e.rc()) + static_cast<int>(ruvgif::code_name(e.rc()).size());
  }
  return static_cast<int>(w + colours.size() + t.value_or(0) + again.width + closed.value()) +
         static_cast<int>(h.stride() + h.width() + h.height() + h.bpp() + h.interlaced());
}

// The animation part: every overload, the iterator as a range.
static_assert(std::input_iterator<ruvgif::Animation::iterator>);
// The end of the range is the standard sentinel, so the iterator has to be comparable with it in
// both orders.
static_assert(std::sentinel_for<std::default_sentinel_t, ruvgif::Animation::iterator>);

size_t UseAnimations(std::span<const std::byte> bytes) {
  std::error_code ec;
  ruvgif::Animation a = ruvgif::Animation::open("in.gif");
  // Designated initializers must follow the order in which the members are declared, so reordering
  // the options struct breaks this line and the ones like it.
  ruvgif::Animation b = ruvgif::Animation::open(
      "in.gif", {.format = ruvgif::PixelFormat::bgra, .raw = true, .max_pixels = 1u << 20}, ec);
  ruvgif::Animation c = ruvgif::Animation::open(bytes, {.canvas = false, .raw = true});
  // The empty braces have to select the options parameter without ambiguity. The assignment
  // replaces an animation that is already open.
  a = ruvgif::Animation::open(bytes, {}, ec);
  size_t n = a.frame_count() + a.width() + a.height() + a.background() + a.loop_count().value_or(0);
  for (const ruvgif::Frame &f : b) {
    n += f.index + f.delay + f.disposal + f.rect.left + f.rect.top + f.rect.width + f.rect.height;
    n += f.truncated + f.canvas.row(0).size() + f.canvas.pixel(0, 0).a + f.image.pixels.size();
  }
  ruvgif::Frame out = c.frame(0);
  // This overload fills a frame the caller already has, where the line above returns a new one.
  c.frame(1, out, ec);
  // The unsigned number selects a frame. The four reads combine a path or memory with the presence
  // of options and of an error code, so a new overload that makes one of them ambiguous shows up
  // here.
  ruvgif::Image i = ruvgif::read("in.gif", 2u);
  ruvgif::Image j = ruvgif::read("in.gif", 2u, {.max_pixels = 10}, ec);
  ruvgif::Image k = ruvgif::read(bytes, 3u, ruvgif::ReadOptions{});
  ruvgif::Image l = ruvgif::read(bytes, 3u, {}, ec);
  ruvgif::Handler h = ruvgif::Handler::open_read(bytes);
  h.set_max_pixels(h.max_pixels() / 2);
  return n + i.width + j.width + k.width + l.width + static_cast<bool>(c) + a.options().raw;
}
