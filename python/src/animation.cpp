// Animation encoding through the C++ interface's animation writer.
#include "animation.h"

#include <algorithm>
#include <string>

#include "encode.h"
#include "errors.h"
#include "ruvgif.hpp"

namespace py = pybind11;

namespace ruvgif_python {
namespace {

// Prefix of the messages raised here; Encode appends the zero-based frame number when adding a
// frame fails.
constexpr const char *kContext = "ruvgif.encode_animation";
constexpr uint64_t kMaxScreen = 65535;

// A caller's frame, checked, with the GIL held.
struct FrameRows {
  // Points into the caller's NumPy memory without owning it, so the AnimationFrame that holds the
  // array must outlive this record.
  IndexRows rows;
  std::vector<ruvgif::Rgb> palette;
  std::optional<uint8_t> transparent;
  uint32_t left, top, delay, disposal;
};

// The logical screen: as large as the frames reach.
ruvgif::AnimationWriteOptions Settings(const std::vector<FrameRows> &frames,
                                       const AnimationOptions &options) {
  // The sums are made in 64 bits because left and width are each 32-bit: left 4294967295 plus
  // width 2 would wrap to 1 and slip under the limit.
  uint64_t width = 0;
  uint64_t height = 0;
  for (const FrameRows &f : frames) {
    width = std::max(width, uint64_t{f.left} + f.rows.width);
    height = std::max(height, uint64_t{f.top} + f.rows.height);
  }
  // Must come before the narrowing casts below. Frames at left 10, width 100 and left 50, width 80
  // give a screen 130 wide.
  if (width > kMaxScreen || height > kMaxScreen) {
    FailArgument(kContext, "the frames reach past 65535 pixels, the largest GIF screen");
  }
  ruvgif::AnimationWriteOptions settings;
  if (options.loop) settings.loop = static_cast<uint16_t>(*options.loop);
  settings.screen_width = static_cast<uint32_t>(width);
  settings.screen_height = static_cast<uint32_t>(height);
  settings.minimize = options.optimize;
  return settings;
}

// Runs without the GIL, so it may touch only C++ data. A Failure thrown here unwinds through the
// caller's gil_scoped_release, which takes the GIL back before the exception is translated.
std::vector<std::byte> Encode(const std::vector<FrameRows> &frames,
                              const AnimationOptions &options) {
  std::error_code ec;
  ruvgif::AnimationWriter writer =
      ruvgif::AnimationWriter::create_in_memory(Settings(frames, options), ec);
  Check(ec, kContext);
  for (uint32_t k = 0; k < frames.size(); ++k) {
    const FrameRows &f = frames[k];
    ruvgif::Frame frame;
    // Pack picks depth and palette for each frame on its own, so frames may differ in bit depth.
    // The braces give the transparent index, no interlacing and GIF89a.
    frame.image = Pack(f.rows, f.palette, {f.transparent, false, true});
    frame.rect.left = f.left;
    frame.rect.top = f.top;
    frame.delay = f.delay;
    frame.disposal = f.disposal;
    writer.add(frame, ec);
    Check(ec, std::string(kContext) + ": frame " + std::to_string(k));
  }
  std::vector<std::byte> bytes = writer.finish(ec);
  Check(ec, kContext);
  return bytes;
}

}  // namespace

py::bytes EncodeAnimation(const std::vector<AnimationFrame> &frames,
                          const AnimationOptions &options) {
  if (frames.empty()) FailArgument(kContext, "an animation needs at least one frame");
  // All frames are checked and converted first, because that needs the GIL; a bad palette in the
  // last frame is thus refused before anything is encoded.
  std::vector<FrameRows> rows;
  rows.reserve(frames.size());
  for (const AnimationFrame &f : frames) {
    const auto &[indices, palette, transparent, left, top, delay, disposal] = f;
    rows.push_back({IndexRows::Of(indices), PaletteOf(palette), transparent, left, top, delay,
                    disposal});
  }
  std::vector<std::byte> bytes;
  {
    py::gil_scoped_release unlocked;
    bytes = Encode(rows, options);
  }
  // Copies the result into a Python object, which is why it waits until the GIL is held again.
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

}  // namespace ruvgif_python
