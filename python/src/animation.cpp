// Animation encoding through the C entries: the write handler keeps the
// file open across frames and its close writes the trailer, so the memory
// stream must outlive the close (the C++ interface's handler drops it).
#include "animation.h"

#include <algorithm>
#include <memory>
#include <string>

#include "encode.h"
#include "errors.h"
#include "ruvgif.hpp"

namespace py = pybind11;

namespace ruvgif_python {
namespace {

constexpr const char *kContext = "ruvgif.encode_animation";
constexpr uint64_t kMaxScreen = 65535;

struct PackedFrame {
  ruvgif::Image image;
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t delay = 0;
  uint32_t disposal = 0;
};

// A caller's frame, checked, with the GIL held.
struct FrameRows {
  IndexRows rows;
  std::vector<ruvgif::Rgb> palette;
  std::optional<uint8_t> transparent;
  uint32_t left, top, delay, disposal;
};

// Closes the handler on every way out that did not close it.
class Writer {
 public:
  Writer() : stream_(ruvgif::detail::MemoryStream::writer()) {
    const QKRC rc = RuvOpenXio(stream_->handle(), &handler_, RUVOPEN_WRITE);
    if (rc != QK_OK) {
      handler_ = nullptr;
      Fail(rc, kContext);
    }
  }
  ~Writer() {
    if (handler_ != nullptr) handler_->pfnClose(handler_);
  }
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  void Set(uint32_t attr, uint32_t value, const std::string &what) {
    const QKRC rc = handler_->pfnSetAttr(handler_, attr, sizeof value, &value);
    if (rc != QK_OK) Fail(rc, kContext, what);
  }

  void Frame(const PackedFrame &f, uint32_t k) {
    const std::string what = "frame " + std::to_string(k);
    const ruvgif::Image &image = f.image;
    Set(RUVATTR_WIDTH, image.width, what);
    Set(RUVATTR_HEIGHT, image.height, what);
    Set(RUVATTR_BPP, image.bpp, what);
    Set(RUVATTR_IMAGE_TYPE, RUVTYPE_PALETTE, what);
    uint8_t map[256 * 4] = {};
    for (size_t i = 0; i < image.palette.size(); ++i) {
      map[4 * i] = image.palette[i].b;
      map[4 * i + 1] = image.palette[i].g;
      map[4 * i + 2] = image.palette[i].r;
    }
    const uint32_t bytes = static_cast<uint32_t>(4 * image.palette.size());
    QKRC rc = handler_->pfnSetAttr(handler_, RUVATTR_COLOR_MAP, bytes, map);
    if (rc != QK_OK) Fail(rc, kContext, what + ": colour table");
    Set(RUVATTR_GIF_TRANSPARENT,
        image.transparent ? uint32_t{*image.transparent} : static_cast<uint32_t>(-1), what);
    Set(RUVATTR_GIF_FRAME_LEFT, f.left, what + ": left");
    Set(RUVATTR_GIF_FRAME_TOP, f.top, what + ": top");
    Set(RUVATTR_GIF_DELAY, f.delay, what + ": delay");
    Set(RUVATTR_GIF_DISPOSAL, f.disposal, what + ": disposal");
    rc = handler_->pfnWrite(handler_, image.pixels.data());
    if (rc != QK_OK) Fail(rc, kContext, what);
  }

  std::vector<std::byte> Close() {
    const QKRC rc = handler_->pfnClose(handler_);
    handler_ = nullptr;
    if (rc != QK_OK) Fail(rc, kContext);
    return stream_->take();
  }

 private:
  std::unique_ptr<ruvgif::detail::MemoryStream> stream_;
  RUVHANDLER *handler_ = nullptr;
};

std::vector<std::byte> Encode(const std::vector<FrameRows> &frames,
                              const AnimationOptions &options) {
  uint64_t screen_width = 0;
  uint64_t screen_height = 0;
  for (const FrameRows &f : frames) {
    screen_width = std::max(screen_width, uint64_t{f.left} + f.rows.width);
    screen_height = std::max(screen_height, uint64_t{f.top} + f.rows.height);
  }
  if (screen_width > kMaxScreen || screen_height > kMaxScreen) {
    FailArgument(kContext, "the frames reach past 65535 pixels, the largest GIF screen");
  }
  Writer writer;
  writer.Set(RUVATTR_GIF_ANIMATION, 1, "animation");
  writer.Set(RUVATTR_GIF_VERSION, 89, "version");
  if (options.loop) writer.Set(RUVATTR_GIF_LOOP_COUNT, *options.loop, "loop");
  writer.Set(RUVATTR_GIF_SCREEN_WIDTH, static_cast<uint32_t>(screen_width), "screen width");
  writer.Set(RUVATTR_GIF_SCREEN_HEIGHT, static_cast<uint32_t>(screen_height), "screen height");
  writer.Set(RUVATTR_GIF_MINIMIZE, options.optimize ? 1 : 0, "optimize");
  for (uint32_t k = 0; k < frames.size(); ++k) {
    const FrameRows &f = frames[k];
    PackedFrame packed{Pack(f.rows, f.palette, {f.transparent, false, true}), f.left, f.top,
                       f.delay, f.disposal};
    writer.Frame(packed, k);
  }
  return writer.Close();
}

}  // namespace

py::bytes EncodeAnimation(const std::vector<AnimationFrame> &frames,
                          const AnimationOptions &options) {
  if (frames.empty()) FailArgument(kContext, "an animation needs at least one frame");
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
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

}  // namespace ruvgif_python
