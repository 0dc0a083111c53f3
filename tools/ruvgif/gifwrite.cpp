/*
 * Writes GIFs by setting attributes on a library handler and then handing it the pixels. Still
 * does this once on a handler that writes to memory. Animation keeps one handler open on a
 * MemoryFile from Begin to Finish, and each Add sets the frame's attributes before its pixels go
 * out. Both paths share WriteImage, and in both the first failing step stops the rest and becomes
 * the error code.
 */
#include "gifwrite.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace gifwrite {

namespace {

QKRC Set(RUVHANDLER *h, uint32_t attr, uint32_t value) {
  return h->pfnSetAttr(h, attr, sizeof value, &value);
}

}  // namespace

// A write handler on an anonymous memory file: the library writes its
// trailer at the close, after which the bytes are read back.
class Animation::MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("ruvgif", MFD_CLOEXEC)) {}
  // The handler goes first, because its close still writes to the descriptor. This also covers an
  // animation that was never finished.
  ~MemoryFile() {
    if (handler_ != nullptr) handler_->pfnClose(handler_);
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &operator=(const MemoryFile &) = delete;

  RUVHANDLER *Open(std::error_code &ec) {
    if (fd_ < 0) {
      ec = {errno, std::system_category()};
      return nullptr;
    }
    const QKRC rc = GifOpen(fd_, &handler_, RUVOPEN_WRITE, 0);
    if (rc != QK_OK) {
      // A null handler keeps the destructor from closing one that never opened.
      handler_ = nullptr;
      ec = ruvgif::make_error_code(rc);
    }
    return handler_;
  }

  std::vector<uint8_t> Close(std::error_code &ec) {
    const QKRC rc = handler_->pfnClose(handler_);
    // Cleared before the result is looked at, so the destructor cannot close the handler a second
    // time, even after a failed close.
    handler_ = nullptr;
    if (rc != QK_OK) {
      if (!ec) ec = ruvgif::make_error_code(rc);
      return {};
    }
    // An error the caller already holds is kept and yields no bytes, though the handler is closed
    // all the same.
    if (ec) return {};
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    size_t done = 0;
    while (done < bytes.size()) {
      // pread takes its own offset, so the position lseek left at the end does not matter. Short
      // reads advance done and loop; a read of 0 bytes before the expected size is reported as
      // EIO.
      const ssize_t n =
          ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) {
        ec = {n < 0 ? errno : EIO, std::system_category()};
        return {};
      }
      done += static_cast<size_t>(n);
    }
    return bytes;
  }

 private:
  int fd_;
  RUVHANDLER *handler_ = nullptr;
};

namespace {

// Geometry, colour table and transparency of one image, then its pixels.
QKRC WriteImage(RUVHANDLER *h, const ruvgif::Image &image, bool interlace, progress::Bar *bar) {
  QKRC rc = Set(h, RUVATTR_WIDTH, image.width);
  if (rc == QK_OK) rc = Set(h, RUVATTR_HEIGHT, image.height);
  if (rc == QK_OK) rc = Set(h, RUVATTR_BPP, image.bpp);
  if (rc == QK_OK) rc = Set(h, RUVATTR_IMAGE_TYPE, RUVTYPE_PALETTE);
  if (rc == QK_OK && !image.palette.empty()) {
    uint8_t raw[256 * 4] = {};
    // The library takes blue, green, red and a spare zero byte per entry. Entries past 256 are
    // dropped, and a palette of 4 colours sends 16 bytes.
    for (size_t i = 0; i < image.palette.size() && i < 256; ++i) {
      raw[4 * i] = image.palette[i].b;
      raw[4 * i + 1] = image.palette[i].g;
      raw[4 * i + 2] = image.palette[i].r;
    }
    const size_t entries = std::min<size_t>(image.palette.size(), 256);
    rc = h->pfnSetAttr(h, RUVATTR_COLOR_MAP, static_cast<uint32_t>(4 * entries), raw);
  }
  // UINT32_MAX stands for no transparent index. It is sent explicitly, so in an animation an
  // opaque frame does not rely on what the frame before it had set.
  const uint32_t transparent = image.transparent ? *image.transparent : UINT32_MAX;
  if (rc == QK_OK) rc = Set(h, RUVATTR_GIF_TRANSPARENT, transparent);
  if (rc == QK_OK) rc = Set(h, RUVATTR_GIF_INTERLACE, interlace ? 1u : 0u);
  if (rc != QK_OK) return rc;
  const progress::Hook hook(h, bar);
  return h->pfnWrite(h, image.pixels.data());
}

}  // namespace

std::vector<uint8_t> Still(const ruvgif::Image &image, const Settings &settings, progress::Bar *bar,
                           std::error_code &ec) {
  ec.clear();
  ruvgif::Handler handler = ruvgif::Handler::open_write_memory(ec);
  if (ec) return {};
  RUVHANDLER *h = handler.get();
  // A transparent index forces version 89 even when the settings do not ask for it.
  QKRC rc = Set(h, RUVATTR_GIF_VERSION, settings.gif89a || image.transparent ? 89u : 87u);
  if (rc == QK_OK && settings.minimize) rc = Set(h, RUVATTR_GIF_MINIMIZE, 1);
  if (rc == QK_OK) rc = WriteImage(h, image, settings.interlace, bar);
  if (rc != QK_OK) {
    ec = ruvgif::make_error_code(rc);
    return {};
  }
  std::vector<std::byte> bytes = handler.take_bytes();
  ec = handler.close();
  if (ec) return {};
  const auto *begin = reinterpret_cast<const uint8_t *>(bytes.data());
  return {begin, begin + bytes.size()};
}

Animation::Animation() : file_(new MemoryFile) {}

// Deleting the memory file closes the handler if Finish was not called, and then the descriptor.
Animation::~Animation() { delete file_; }

// Must succeed before Add is called, since Add uses the handler without a check. The interlace
// setting is remembered here because it is applied with each frame.
bool Animation::Begin(const Settings &settings, std::error_code &ec) {
  ec.clear();
  handler_ = file_->Open(ec);
  if (handler_ == nullptr) return false;
  interlace_ = settings.interlace;
  RUVHANDLER *h = handler_;
  QKRC rc = Set(h, RUVATTR_GIF_VERSION, 89);
  if (rc == QK_OK) rc = Set(h, RUVATTR_GIF_ANIMATION, 1);
  // A negative loop leaves the attribute unset, while 0 is sent as a real value.
  if (rc == QK_OK && settings.loop >= 0) {
    rc = Set(h, RUVATTR_GIF_LOOP_COUNT, static_cast<uint32_t>(settings.loop));
  }
  // A screen width of 0 leaves both dimensions to the library, whatever the height says.
  if (rc == QK_OK && settings.screenWidth != 0) {
    rc = Set(h, RUVATTR_GIF_SCREEN_WIDTH, settings.screenWidth);
    if (rc == QK_OK) rc = Set(h, RUVATTR_GIF_SCREEN_HEIGHT, settings.screenHeight);
  }
  if (rc == QK_OK && settings.minimize) rc = Set(h, RUVATTR_GIF_MINIMIZE, 1);
  if (rc != QK_OK) ec = ruvgif::make_error_code(rc);
  return rc == QK_OK;
}

bool Animation::Add(const Frame &f, progress::Bar *bar, std::error_code &ec) {
  RUVHANDLER *h = handler_;
  QKRC rc = Set(h, RUVATTR_GIF_FRAME_LEFT, f.left);
  if (rc == QK_OK) rc = Set(h, RUVATTR_GIF_FRAME_TOP, f.top);
  if (rc == QK_OK) rc = Set(h, RUVATTR_GIF_DELAY, f.delay);
  if (rc == QK_OK) rc = Set(h, RUVATTR_GIF_DISPOSAL, f.disposal);
  if (rc == QK_OK) rc = WriteImage(h, f.image, interlace_, bar);
  if (rc != QK_OK) ec = ruvgif::make_error_code(rc);
  return rc == QK_OK;
}

// Without an open handler this returns no bytes and leaves ec alone, so a second call is harmless.
// An ec still set from a failed Add makes Close discard the data.
std::vector<uint8_t> Animation::Finish(std::error_code &ec) {
  if (handler_ == nullptr) return {};
  handler_ = nullptr;
  return file_->Close(ec);
}

}  // namespace gifwrite
