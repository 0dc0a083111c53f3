// RUVGIF for C++ hosts: a header-only C++20 interface over the C entries of
// ruvgif.h and nothing else (link libruvgif.so, e.g. `pkg-config --libs ruvgif`).
//
//   ruvgif::Image image = ruvgif::read("in.gif");      // throws ruvgif::Error
//   image.set_index(0, 0, 1);                           // (0, 0) is the top left
//   ruvgif::write("out.gif", image, {.interlace = true});
//
// Every failure is a std::error_code: the library's return codes belong to
// ruvgif::category() ("RUVERR_NOT_GIF: not a GIF file"); a file that cannot be
// opened gives the system's errno code. Each function that can fail throws
// ruvgif::Error, and has an overload taking a std::error_code & that reports
// instead of throwing. Only an exception thrown by the caller's own progress
// function passes through such an overload: it is rethrown once the library
// has returned.
//
// The pixels keep the library's layout: rows bottom-up, each padded to a
// multiple of 4 bytes, 1, 4 or 8 bits per pixel, leftmost pixel in the high
// bits. It is the pixel array of a Windows bitmap of the same depth.
#ifndef RUVGIF_HPP
#define RUVGIF_HPP

#ifndef __cplusplus
#error "ruvgif.hpp is the C++ interface of RUVGIF; C hosts include ruvgif.h"
#elif __cplusplus < 202002L
#error "ruvgif.hpp needs C++20"
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ruvgif.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ruvgif {

// ---------------------------------------------------------------------------
// Return codes

struct CodeInfo {
  QKRC code;
  std::string_view name;
  std::string_view text;
};

namespace detail {

inline constexpr CodeInfo kCodes[] = {
    {QK_OK, "QK_OK", "success"},
    {QKERR_ERROR, "QKERR_ERROR", "unspecified error"},
    {QKERR_ILLEGAL_PARAMETER, "QKERR_ILLEGAL_PARAMETER", "invalid argument"},
    {QKERR_ILLEGAL_HANDLE, "QKERR_ILLEGAL_HANDLE", "invalid handle"},
    {QKERR_ILLEGAL_FORMAT, "QKERR_ILLEGAL_FORMAT", "invalid format"},
    {QKERR_PARAMETER_MISMATCH, "QKERR_PARAMETER_MISMATCH", "arguments do not go together"},
    {QKERR_OUT_OF_RESOURCES, "QKERR_OUT_OF_RESOURCES", "out of resources"},
    {QKERR_OUT_OF_RANGE, "QKERR_OUT_OF_RANGE", "value out of range"},
    {QKERR_NOT_FOUND, "QKERR_NOT_FOUND", "not found"},
    {QKERR_NOT_SUPPORTED, "QKERR_NOT_SUPPORTED", "operation not supported"},
    {QKERR_BUSY, "QKERR_BUSY", "busy"},
    {QKERR_FILE_OPEN, "QKERR_FILE_OPEN", "cannot open the file"},
    {QKERR_FILE_READ, "QKERR_FILE_READ", "cannot read the file"},
    {QKERR_FILE_WRITE, "QKERR_FILE_WRITE", "cannot write the file"},
    {QKERR_DISK_FULL, "QKERR_DISK_FULL", "no space left on the device"},
    {QKERR_EXISTS, "QKERR_EXISTS", "already exists"},
    {QKERR_ILLEGAL_USAGE, "QKERR_ILLEGAL_USAGE", "operation not allowed in this mode"},
    {QKERR_INTERRUPTED, "QKERR_INTERRUPTED", "interrupted"},
    {QKERR_TIMEOUT, "QKERR_TIMEOUT", "timed out"},
    {QKERR_OWNER_DIED, "QKERR_OWNER_DIED", "the owner of a lock ended"},
    {QKERR_CANCELED, "QKERR_CANCELED", "cancelled"},
    {QKERR_FILE_CLOSE, "QKERR_FILE_CLOSE", "cannot close the file"},
    {QKERR_NOT_IMPLEMENTED, "QKERR_NOT_IMPLEMENTED", "not implemented"},
    {QKERR_FIREWALL, "QKERR_FIREWALL", "blocked by a firewall"},
    {QKERR_FILE_INFO, "QKERR_FILE_INFO", "cannot query the file"},
    {QKERR_ACCESS, "QKERR_ACCESS", "access denied"},
    {QKERR_FILE_ERASE, "QKERR_FILE_ERASE", "cannot remove the file"},
    {QKERR_FILE_COPY, "QKERR_FILE_COPY", "cannot copy the file"},
    {QKERR_MQUEUE_BUSY, "QKERR_MQUEUE_BUSY", "message queue busy"},
    {QKERR_DIRSEARCH_ALLOC, "QKERR_DIRSEARCH_ALLOC", "cannot start a directory search"},
    {QKERR_DIRSEARCH_OPEN, "QKERR_DIRSEARCH_OPEN", "cannot open the directory"},
    {QKERR_DIRSEARCH_NEXT, "QKERR_DIRSEARCH_NEXT", "cannot read the directory"},
    {QKERR_NOT_INITIALIZED, "QKERR_NOT_INITIALIZED", "not initialised"},
    {QKERR_IGNORED, "QKERR_IGNORED", "ignored"},
    {QKERR_ENUM_NOMOREDATA, "QKERR_ENUM_NOMOREDATA", "no more entries"},
    {QKERR_FILE_LOCKED, "QKERR_FILE_LOCKED", "the file is locked"},
    {QKERR_DRIVE_LOCKED, "QKERR_DRIVE_LOCKED", "the drive is locked"},
    {QKERR_SYNTAX, "QKERR_SYNTAX", "syntax error"},
    {QKERR_NOT_COMPLETE, "QKERR_NOT_COMPLETE", "not complete"},
    {QKERR_FILE_CREATE, "QKERR_FILE_CREATE", "cannot create the file"},
    {QKERR_NO_MORE_DATA, "QKERR_NO_MORE_DATA", "the data end too early"},
    {QKERR_NESTING, "QKERR_NESTING", "nested too deeply"},
    {QKERR_FILE_SHARING, "QKERR_FILE_SHARING", "sharing violation"},
    {QKERR_ARRAY_OVERFLOW, "QKERR_ARRAY_OVERFLOW", "array full"},
    {QKERR_OUT_OF_MEMORY, "QKERR_OUT_OF_MEMORY", "out of memory"},
    {QKERR_TYPE_MISMATCH, "QKERR_TYPE_MISMATCH", "type mismatch"},
    {QKERR_ILLEGAL_FUNCTION, "QKERR_ILLEGAL_FUNCTION", "invalid function"},
    {QKERR_HANDLE_BUSY, "QKERR_HANDLE_BUSY", "handle in use"},
    {QKERR_OBJECT_TOOLARGE, "QKERR_OBJECT_TOOLARGE", "object too large"},
    {QKERR_BUFFER_TOO_SMALL, "QKERR_BUFFER_TOO_SMALL", "buffer too small"},
    {QKERR_EMPTY_DOC, "QKERR_EMPTY_DOC", "empty document"},
    {QKERR_PROPERTY_NOT_SET, "QKERR_PROPERTY_NOT_SET", "property not set"},
    {QKERR_DEFAULTS_USED, "QKERR_DEFAULTS_USED", "defaults used"},
    {RUVERR_BAD_HANDLER, "RUVERR_BAD_HANDLER", "not a handler of this library"},
    {RUVERR_BAD_ATTRIBUTE, "RUVERR_BAD_ATTRIBUTE", "attribute not handled or value not accepted"},
    {RUVERR_NOT_SPECIFIED, "RUVERR_NOT_SPECIFIED", "bits per pixel or image type not set"},
    {RUVERR_BAD_COMBINATION, "RUVERR_BAD_COMBINATION",
     "bits per pixel and image type do not go together"},
    {RUVERR_NO_MEMORY, "RUVERR_NO_MEMORY", "out of memory"},
    {RUVERR_READ, "RUVERR_READ", "the image data cannot be read"},
    {RUVERR_NOT_GIF, "RUVERR_NOT_GIF", "not a GIF file"},
    {RUVERR_BAD_MODE, "RUVERR_BAD_MODE", "handler not opened for this"},
    {RUVERR_BAD_CODE_SIZE, "RUVERR_BAD_CODE_SIZE", "LZW minimum code size outside 2 to 11"},
    {RUVERR_BUFFER_TOO_SMALL, "RUVERR_BUFFER_TOO_SMALL", "buffer too small"},
    {RUVERR_NOTHING_WRITTEN, "RUVERR_NOTHING_WRITTEN", "closed before an image was written"},
    {RUVERR_BAD_COMPRESSION, "RUVERR_BAD_COMPRESSION", "compression not supported"},
    {RUVERR_NO_IMAGE, "RUVERR_NO_IMAGE", "the file holds no image"},
    {RUVERR_NO_PALETTE, "RUVERR_NO_PALETTE", "the image has no colour table"},
    {RUVERR_CANCELED, "RUVERR_CANCELED", "cancelled"},
};

constexpr const CodeInfo *find_code(QKRC rc) noexcept {
  for (const CodeInfo &info : kCodes) {
    if (info.code == rc) return &info;
  }
  return nullptr;
}

}  // namespace detail

// The name of a return code ("RUVERR_NOT_GIF"), empty for an unknown code.
constexpr std::string_view code_name(QKRC rc) noexcept {
  const CodeInfo *info = detail::find_code(rc);
  return info != nullptr ? info->name : std::string_view{};
}

// What a return code means, in words ("not a GIF file").
constexpr std::string_view code_text(QKRC rc) noexcept {
  const CodeInfo *info = detail::find_code(rc);
  return info != nullptr ? info->text : std::string_view{"unknown return code"};
}

class ErrorCategory final : public std::error_category {
 public:
  const char *name() const noexcept override { return "ruvgif"; }

  std::string message(int ev) const override {
    const QKRC rc = static_cast<QKRC>(ev);
    std::string_view name = code_name(rc);
    std::string text = name.empty() ? "code " + std::to_string(rc) : std::string(name);
    return text.append(": ").append(code_text(rc));
  }

  std::error_condition default_error_condition(int ev) const noexcept override {
    switch (static_cast<QKRC>(ev)) {
      case QKERR_ILLEGAL_PARAMETER:
        return std::errc::invalid_argument;
      case QKERR_NOT_SUPPORTED:
        return std::errc::not_supported;
      case QKERR_DISK_FULL:
        return std::errc::no_space_on_device;
      case QKERR_ACCESS:
        return std::errc::permission_denied;
      case QKERR_INTERRUPTED:
        return std::errc::interrupted;
      case QKERR_TIMEOUT:
        return std::errc::timed_out;
      case QKERR_OUT_OF_MEMORY:
      case RUVERR_NO_MEMORY:
        return std::errc::not_enough_memory;
      case QKERR_CANCELED:
      case RUVERR_CANCELED:
        return std::errc::operation_canceled;
      default:
        return {ev, *this};
    }
  }
};

// The category of the library's return codes.
inline const std::error_category &category() noexcept {
  static const ErrorCategory instance;
  return instance;
}

inline std::error_code make_error_code(QKRC rc) noexcept {
  return {static_cast<int>(rc), category()};
}

// What every throwing function of this interface throws. what() reads
// "CONTEXT: RUVERR_NOT_GIF: not a GIF file", CONTEXT naming the file or call.
class Error : public std::system_error {
 public:
  explicit Error(std::error_code ec, const std::string &context = "ruvgif")
      : std::system_error(ec, context) {}
  // The library's return code; QKERR_ERROR for a failure from outside the
  // library (a file that cannot be opened: see code()).
  QKRC rc() const noexcept {
    return code().category() == category() ? static_cast<QKRC>(code().value()) : QKERR_ERROR;
  }
};

// ---------------------------------------------------------------------------
// Values

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const Rgb &, const Rgb &) = default;
};

// Rows transferred so far, of all rows of the current read or write.
struct Progress {
  uint32_t done = 0;
  uint32_t total = 0;
};

// Called after every row; returning false cancels the transfer, which then
// fails with RUVERR_CANCELED.
using ProgressFunction = std::function<bool(const Progress &)>;

// The most pixels an image (or a canvas) of this interface may have: it
// allocates what a file says it needs, and a file of a few bytes can claim
// 65535 x 65535 pixels. The default is Pillow's decompression-bomb limit. A
// larger image is refused before anything is allocated, with
// QKERR_OBJECT_TOOLARGE.
inline constexpr uint64_t kMaxPixels = 178956970;

struct ReadOptions {
  ProgressFunction progress{};
  uint64_t max_pixels = kMaxPixels;
};

struct Image;

struct WriteOptions {
  bool gif89a = false;                   // "GIF89a" rather than "GIF87a"
  bool interlace = false;                // rows stored in the four interlace passes
  std::optional<uint8_t> transparent{};  // a transparent index (always GIF89a)
  ProgressFunction progress{};

  // Keeps what a read image had: its interlacing and transparent index.
  static WriteOptions from(const Image &image);
};

namespace detail {

// Bytes of one row of width pixels at bpp bits, padded to a multiple of 4, in
// 64 bits so that no width and depth wrap, also where size_t has 32.
constexpr uint64_t row_bytes(uint32_t width, uint32_t bpp) noexcept {
  return (uint64_t{width} * bpp + 31) / 32 * 4;
}

// The start of a call on an object: ec cleared, or the bad-handler error
// when the object is not open (moved from, closed or never opened).
inline bool ready(bool open, std::error_code &ec) noexcept {
  ec.clear();
  if (!open) ec = make_error_code(RUVERR_BAD_HANDLER);
  return open;
}

}  // namespace detail

// Bytes of one row of width pixels at bpp bits, padded to a multiple of 4.
constexpr size_t row_stride(uint32_t width, uint32_t bpp) noexcept {
  return static_cast<size_t>(detail::row_bytes(width, bpp));
}

// One image in the library's layout.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bpp = 8;                      // 1, 4 or 8
  size_t stride = 0;                     // row_stride(width, bpp)
  std::vector<uint8_t> pixels{};         // height rows of stride bytes, bottom row first
  std::vector<Rgb> palette{};            // 2^bpp entries when read; at most 256
  std::optional<uint8_t> transparent{};  // transparent colour index, if any
  bool interlaced = false;               // the file stores its rows interlaced

  // A zeroed image with a black palette of 2^bpp entries.
  static Image create(uint32_t width, uint32_t height, uint32_t bpp) {
    if (bpp != 1 && bpp != 4 && bpp != 8) {
      throw Error(make_error_code(RUVERR_BAD_ATTRIBUTE), "ruvgif::Image::create: bits per pixel");
    }
    Image image;
    image.width = width;
    image.height = height;
    image.bpp = bpp;
    image.stride = row_stride(width, bpp);
    image.pixels.assign(image.stride * height, 0);
    image.palette.assign(size_t{1} << bpp, Rgb{});
    return image;
  }

  // Row y, counted from the top.
  std::span<uint8_t> row(uint32_t y) {
    check_row(y);
    return {pixels.data() + (height - 1 - static_cast<size_t>(y)) * stride, stride};
  }
  std::span<const uint8_t> row(uint32_t y) const {
    check_row(y);
    return {pixels.data() + (height - 1 - static_cast<size_t>(y)) * stride, stride};
  }

  // The colour index at column x of row y; (0, 0) is the top left.
  uint8_t index(uint32_t x, uint32_t y) const {
    check(x, y);
    const uint8_t byte = row(y)[static_cast<size_t>(x) * bpp / 8];
    switch (bpp) {
      case 1:
        return (byte >> (7 - x % 8)) & 1;
      case 4:
        return x % 2 == 0 ? byte >> 4 : byte & 0x0F;
      default:
        return byte;
    }
  }

  void set_index(uint32_t x, uint32_t y, uint8_t value) {
    check(x, y);
    uint8_t &byte = row(y)[static_cast<size_t>(x) * bpp / 8];
    switch (bpp) {
      case 1: {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
        byte = static_cast<uint8_t>((value & 1) ? byte | bit : byte & ~bit);
        break;
      }
      case 4:
        byte = x % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | (value & 0x0F) << 4)
                          : static_cast<uint8_t>((byte & 0xF0) | (value & 0x0F));
        break;
      default:
        byte = value;
    }
  }

 private:
  void check_row(uint32_t y) const {
    if (y >= height || stride < row_stride(width, bpp) ||
        (stride != 0 && pixels.size() / stride < height)) {
      throw std::out_of_range("ruvgif::Image: row outside the image");
    }
  }
  void check(uint32_t x, uint32_t y) const {
    if (x >= width) throw std::out_of_range("ruvgif::Image: pixel outside the image");
    check_row(y);
  }
};

inline WriteOptions WriteOptions::from(const Image &image) {
  WriteOptions options;
  options.gif89a = image.transparent.has_value();
  options.interlace = image.interlaced;
  options.transparent = image.transparent;
  return options;
}

// Values an attribute query or set carries: 32-bit integers (any integral
// type, converted), or pointers (the progress callback), pointer-sized.
template <typename T>
concept AttributeValue = std::integral<T> || std::is_pointer_v<T>;

namespace detail {

// Throws the error a non-throwing overload reported.
inline void throw_if(const std::error_code &ec, const std::string &context) {
  if (!ec) return;
  // The library never gives this code: it is the pixel limit of this header.
  if (ec == make_error_code(QKERR_OBJECT_TOOLARGE)) {
    throw Error(ec, context + ": more pixels than max_pixels allows");
  }
  throw Error(ec, context);
}

inline std::error_code errno_code() noexcept { return {errno, std::system_category()}; }

// The progress function of the transfer running on this thread. The library
// calls back synchronously on the caller's thread, so a thread-local link
// reaches the right function without a pointer in the record (whose user
// value is 32-bit).
class ProgressScope {
 public:
  explicit ProgressScope(const ProgressFunction *fn) noexcept : fn_(fn), outer_(current_) {
    current_ = this;
  }
  ~ProgressScope() { current_ = outer_; }
  ProgressScope(const ProgressScope &) = delete;
  ProgressScope &operator=(const ProgressScope &) = delete;

  // Rethrows what the caller's progress function threw, if it did.
  void rethrow() const {
    if (thrown_) std::rethrow_exception(thrown_);
  }

  static uint32_t callback(RUVPROGRESS *progress) noexcept {
    ProgressScope *scope = current_;
    if (scope == nullptr || scope->fn_ == nullptr || !*scope->fn_) return 0;
    try {
      return (*scope->fn_)(Progress{progress->ulDone, progress->ulTotal}) ? 0u : 1u;
    } catch (...) {
      scope->thrown_ = std::current_exception();
      return 1u;
    }
  }

 private:
  const ProgressFunction *fn_;
  ProgressScope *outer_;
  std::exception_ptr thrown_;
  static inline thread_local ProgressScope *current_ = nullptr;
};

// A stream made by this host in the library's stream layout: one layer of
// this header's own operations over memory. Reading borrows the caller's
// bytes; writing collects the bytes in a vector. A derived class may wrap the
// layer's operations (the project's tests count calls and inject failures).
template <typename Byte>
class BasicMemoryStream {
 public:
  static std::unique_ptr<BasicMemoryStream> reader(std::span<const Byte> bytes) {
    std::unique_ptr<BasicMemoryStream> s(new BasicMemoryStream(XIO_READ));
    s->in_ = bytes;
    return s;
  }
  static std::unique_ptr<BasicMemoryStream> writer() {
    return std::unique_ptr<BasicMemoryStream>(new BasicMemoryStream(XIO_WRITE));
  }
  BasicMemoryStream(const BasicMemoryStream &) = delete;
  BasicMemoryStream &operator=(const BasicMemoryStream &) = delete;

  HXIO handle() noexcept { return &stream_; }
  std::vector<Byte> take() noexcept { return std::exchange(out_, {}); }

 protected:
  explicit BasicMemoryStream(uint32_t mode) noexcept {
    std::memcpy(&stream_.ulTag, "XIO", 4);
    stream_.pfnDestroy = &destroy;
    stream_.pfnReset = &reset;
    stream_.pfnSaveLocation = &save_location;
    stream_.flMode = mode | XIO_AUTOPOP;
    stream_.iLayer = 0;
    stream_.cUsers = 1;
    XIOLAYER &layer = stream_.aLayer[0];
    layer.aulBackend[0] = reinterpret_cast<uintptr_t>(this);
    layer.pszName = name_;
    layer.fBomPending = 1;
    layer.lLine = 1;
    layer.lColumn = 1;
    layer.pfnRead = &read;
    layer.pfnWrite = &write;
    layer.pfnSeek = &seek;
    layer.pfnTell = &tell;
    layer.pfnClose = &close;
  }

  static BasicMemoryStream *self(XIOLAYER *layer) noexcept {
    return reinterpret_cast<BasicMemoryStream *>(layer->aulBackend[0]);
  }
  size_t size() const noexcept { return in_.empty() ? out_.size() : in_.size(); }

  static QKRC read(XIOLAYER *layer, void *buffer, int32_t cb, int32_t *pcbRead) noexcept {
    BasicMemoryStream *s = self(layer);
    if (cb < 0 || buffer == nullptr) return QKERR_ILLEGAL_PARAMETER;
    const size_t avail = s->in_.size() - std::min(s->pos_, s->in_.size());
    const size_t n = std::min(static_cast<size_t>(cb), avail);
    if (n > 0) std::memcpy(buffer, s->in_.data() + s->pos_, n);
    s->pos_ += n;
    if (pcbRead != nullptr) *pcbRead = static_cast<int32_t>(n);
    return n < static_cast<size_t>(cb) ? QKERR_NO_MORE_DATA : QK_OK;
  }

  static QKRC write(XIOLAYER *layer, const void *data, int32_t cb, int32_t *pcbWritten) noexcept {
    BasicMemoryStream *s = self(layer);
    if (pcbWritten != nullptr) *pcbWritten = 0;
    if (cb < 0 || (data == nullptr && cb > 0)) return QKERR_ILLEGAL_PARAMETER;
    const size_t n = static_cast<size_t>(cb);
    try {
      if (s->out_.size() < s->pos_ + n) s->out_.resize(s->pos_ + n);
    } catch (const std::bad_alloc &) {
      return QKERR_OUT_OF_MEMORY;
    }
    if (n > 0) std::memcpy(s->out_.data() + s->pos_, data, n);
    s->pos_ += n;
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return QK_OK;
  }

  static QKRC seek(XIOLAYER *layer, int32_t offset, int32_t whence) noexcept {
    BasicMemoryStream *s = self(layer);
    int64_t base = 0;
    if (whence == 1) {
      base = static_cast<int64_t>(s->pos_);
    } else if (whence == 2) {
      base = static_cast<int64_t>(s->size());
    } else if (whence != 0) {
      return QKERR_ILLEGAL_PARAMETER;
    }
    const int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(s->size())) return QKERR_OUT_OF_RANGE;
    s->pos_ = static_cast<size_t>(target);
    return QK_OK;
  }

  static int32_t tell(XIOLAYER *layer) noexcept {
    const size_t pos = self(layer)->pos_;
    return pos <= INT32_MAX ? static_cast<int32_t>(pos) : -1;
  }

  static QKRC close(XIOLAYER *) noexcept { return QK_OK; }

  // The object belongs to its stream: destroying only invalidates it.
  static QKRC destroy(HXIO hXio) noexcept {
    if (hXio->cUsers <= 0) hXio->ulTag = 0;
    return QK_OK;
  }

  static QKRC reset(HXIO hXio) noexcept {
    for (; hXio->iLayer >= 0; --hXio->iLayer) {
      XIOLAYER &layer = hXio->aLayer[hXio->iLayer];
      if (layer.pfnClose != nullptr) layer.pfnClose(&layer);
      if (layer.pfnFreeName != nullptr) layer.pfnFreeName(layer.pszName);
      layer.pszName = nullptr;
    }
    hXio->iHistCur = 0;
    hXio->iHistNew = 0;
    return QK_OK;
  }

  static QKRC save_location(HXIO hXio, int32_t slot) noexcept {
    if (slot < 1 || slot > XIO_LOCATION_SLOTS) return QKERR_OUT_OF_RANGE;
    const XIOHISTENTRY &entry = hXio->aHistory[hXio->iHistCur];
    hXio->aLocation[slot - 1].lLine = entry.lLine;
    hXio->aLocation[slot - 1].lColumn = entry.lColumn;
    return QK_OK;
  }

  XIOSTREAM stream_{};
  std::span<const Byte> in_;
  std::vector<Byte> out_;
  size_t pos_ = 0;
  char name_[7] = "memory";
};
using MemoryStream = BasicMemoryStream<std::byte>;

// Bytes of a whole image, or nullopt when they cannot be addressed.
inline std::optional<size_t> image_bytes(uint32_t width, uint32_t height, uint32_t bpp) noexcept {
  const uint64_t bytes = row_bytes(width, bpp) * height;
  if (bytes > static_cast<uint64_t>(PTRDIFF_MAX)) return std::nullopt;
  return static_cast<size_t>(bytes);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Handler

// Owns one open handler (and the file or memory stream under it). Move-only;
// the destructor closes it. A handler opened on bytes borrows them: they must
// outlive it.
class Handler {
 public:
  Handler() noexcept = default;
  ~Handler() { close(); }
  Handler(Handler &&other) noexcept { take(other); }
  Handler &operator=(Handler &&other) noexcept {
    if (this != &other) {
      close();
      take(other);
    }
    return *this;
  }
  Handler(const Handler &) = delete;
  Handler &operator=(const Handler &) = delete;

  // Opens a GIF file for reading.
  static Handler open_read(const std::filesystem::path &path) {
    std::error_code ec;
    Handler h = open_read(path, ec);
    detail::throw_if(ec, path.string());
    return h;
  }
  static Handler open_read(const std::filesystem::path &path, std::error_code &ec) noexcept {
    return open_file(path, O_RDONLY, RUVOPEN_READ, ec);
  }

  // Opens GIF bytes in memory for reading; the bytes must outlive the handler.
  static Handler open_read(std::span<const std::byte> bytes) {
    std::error_code ec;
    Handler h = open_read(bytes, ec);
    detail::throw_if(ec, "ruvgif::Handler::open_read");
    return h;
  }
  static Handler open_read(std::span<const std::byte> bytes, std::error_code &ec) noexcept {
    try {
      return open_stream(detail::MemoryStream::reader(bytes), RUVOPEN_READ, ec);
    } catch (const std::bad_alloc &) {
      ec = make_error_code(RUVERR_NO_MEMORY);
      return {};
    }
  }

  // Creates (or truncates) a file and opens it for writing one image.
  static Handler open_write(const std::filesystem::path &path) {
    std::error_code ec;
    Handler h = open_write(path, ec);
    detail::throw_if(ec, path.string());
    return h;
  }
  static Handler open_write(const std::filesystem::path &path, std::error_code &ec) noexcept {
    return open_file(path, O_WRONLY | O_CREAT | O_TRUNC, RUVOPEN_WRITE, ec);
  }

  // Opens a handler that writes into memory; take_bytes() gives the result.
  static Handler open_write_memory() {
    std::error_code ec;
    Handler h = open_write_memory(ec);
    detail::throw_if(ec, "ruvgif::Handler::open_write_memory");
    return h;
  }
  static Handler open_write_memory(std::error_code &ec) noexcept {
    try {
      return open_stream(detail::MemoryStream::writer(), RUVOPEN_WRITE, ec);
    } catch (const std::bad_alloc &) {
      ec = make_error_code(RUVERR_NO_MEMORY);
      return {};
    }
  }

  // Closes the handler and gives the library's close result (for example
  // RUVERR_NOTHING_WRITTEN for a write handler that wrote no image). Closing
  // an empty handler gives success.
  std::error_code close() noexcept {
    std::error_code ec;
    if (handler_ != nullptr) {
      const QKRC rc = handler_->pfnClose(handler_);
      handler_ = nullptr;
      if (rc != QK_OK) ec = make_error_code(rc);
    }
    if (fd_ >= 0) {
      if (::close(fd_) != 0 && !ec) ec = detail::errno_code();
      fd_ = -1;
    }
    stream_.reset();
    return ec;
  }

  explicit operator bool() const noexcept { return handler_ != nullptr; }
  RUVHANDLER *get() const noexcept { return handler_; }

  // Attribute query: integers travel as 32 bits, pointers pointer-sized.
  template <AttributeValue T>
  T query(uint32_t attr) const {
    std::error_code ec;
    T value = query<T>(attr, ec);
    detail::throw_if(ec, "ruvgif::Handler::query(" + std::to_string(attr) + ")");
    return value;
  }
  template <AttributeValue T>
  T query(uint32_t attr, std::error_code &ec) const noexcept {
    if (!detail::ready(handler_ != nullptr, ec)) return T{};
    if constexpr (std::is_pointer_v<T>) {
      T value{};
      const QKRC rc = handler_->pfnQueryAttr(handler_, attr, sizeof value, &value);
      return rc == QK_OK ? value : fail<T>(ec, rc);
    } else {
      uint32_t value = 0;
      const QKRC rc = handler_->pfnQueryAttr(handler_, attr, sizeof value, &value);
      if (rc != QK_OK) return fail<T>(ec, rc);
      // A signed type reads the value as signed 32 bits (-1: no transparent index).
      if constexpr (std::is_signed_v<T>) return static_cast<T>(static_cast<int32_t>(value));
      return static_cast<T>(value);
    }
  }

  // Attribute set, with the same value widths as query.
  template <AttributeValue T>
  void set(uint32_t attr, T value) {
    std::error_code ec;
    set(attr, value, ec);
    detail::throw_if(ec, "ruvgif::Handler::set(" + std::to_string(attr) + ")");
  }
  template <AttributeValue T>
  void set(uint32_t attr, T value, std::error_code &ec) noexcept {
    if (!detail::ready(handler_ != nullptr, ec)) return;
    QKRC rc;
    if constexpr (std::is_pointer_v<T>) {
      rc = handler_->pfnSetAttr(handler_, attr, sizeof value, &value);
    } else {
      const uint32_t v = static_cast<uint32_t>(value);
      rc = handler_->pfnSetAttr(handler_, attr, sizeof v, &v);
    }
    if (rc != QK_OK) {
      ec = make_error_code(rc);
    } else if (reading() && (attr == RUVATTR_GIF_FRAME || attr == RUVATTR_GIF_CANVAS)) {
      // A frame selection or a canvas switch changes what a read delivers.
      remember_geometry();
    }
  }

  // read_image refuses an image of more pixels than this (kMaxPixels unless
  // set) with QKERR_OBJECT_TOOLARGE, before allocating.
  uint64_t max_pixels() const noexcept { return max_pixels_; }
  void set_max_pixels(uint64_t limit) noexcept { max_pixels_ = limit; }

  // Geometry: for a read handler what the next read delivers (the first
  // image after the open, else the selected frame or the canvas); for a write
  // handler what has been set.
  uint32_t width() const noexcept { return reading() ? read_.width : header(&RUVHANDLER::ulWidth); }
  uint32_t height() const noexcept {
    return reading() ? read_.height : header(&RUVHANDLER::ulHeight);
  }
  uint32_t bpp() const noexcept { return reading() ? read_.bpp : header(&RUVHANDLER::ulBpp); }
  size_t stride() const noexcept { return row_stride(width(), bpp()); }

  // The colour table: 2^bpp entries. For a 1-bit read image these are the
  // file's two colours, not the black and white of its image type.
  std::vector<Rgb> palette() const {
    std::error_code ec;
    std::vector<Rgb> colours = palette(ec);
    detail::throw_if(ec, "ruvgif::Handler::palette");
    return colours;
  }
  std::vector<Rgb> palette(std::error_code &ec) const noexcept {
    if (!detail::ready(handler_ != nullptr, ec)) return {};
    const uint32_t depth = bpp();
    if (depth == 0 || depth > 8) return fail<std::vector<Rgb>>(ec, RUVERR_NO_PALETTE);
    const uint32_t count = 1u << depth;
    // The colour map answers a grey ramp for the black-and-white image type;
    // ask for it as a palette image, then put the type back.
    const uint32_t type = handler_->ulImageType;
    if (type == RUVTYPE_BW) {
      const QKRC rc = set32(RUVATTR_IMAGE_TYPE, RUVTYPE_PALETTE);
      if (rc != QK_OK) return fail<std::vector<Rgb>>(ec, rc);
    }
    uint8_t raw[256 * 4] = {};
    const QKRC rc = handler_->pfnQueryAttr(handler_, RUVATTR_COLOR_MAP, 4 * count, raw);
    if (type == RUVTYPE_BW) set32(RUVATTR_IMAGE_TYPE, type);
    if (rc != QK_OK) return fail<std::vector<Rgb>>(ec, rc);
    try {
      std::vector<Rgb> colours(count);
      for (uint32_t i = 0; i < count; ++i) {
        colours[i] = Rgb{raw[4 * i + 2], raw[4 * i + 1], raw[4 * i]};
      }
      return colours;
    } catch (const std::bad_alloc &) {
      return fail<std::vector<Rgb>>(ec, RUVERR_NO_MEMORY);
    }
  }

  // The transparent colour index (read: from the file's graphic control
  // extension; write: as set), or nullopt.
  std::optional<uint8_t> transparent() const {
    std::error_code ec;
    std::optional<uint8_t> index = transparent(ec);
    detail::throw_if(ec, "ruvgif::Handler::transparent");
    return index;
  }
  std::optional<uint8_t> transparent(std::error_code &ec) const noexcept {
    const int32_t index = query<int32_t>(RUVATTR_GIF_TRANSPARENT, ec);
    if (ec || index < 0 || index > 255) return std::nullopt;
    return static_cast<uint8_t>(index);
  }

  bool interlaced() const {
    std::error_code ec;
    bool on = interlaced(ec);
    detail::throw_if(ec, "ruvgif::Handler::interlaced");
    return on;
  }
  bool interlaced(std::error_code &ec) const noexcept {
    return query<uint32_t>(RUVATTR_GIF_INTERLACE, ec) != 0;
  }

  // Decodes the image into a caller's buffer of at least stride() * height()
  // bytes.
  void read(std::span<uint8_t> buffer, const ProgressFunction &progress = {}) {
    std::error_code ec;
    read(buffer, progress, ec);
    detail::throw_if(ec, "ruvgif::Handler::read");
  }
  void read(std::span<uint8_t> buffer, std::error_code &ec) { read(buffer, {}, ec); }
  void read(std::span<uint8_t> buffer, const ProgressFunction &progress, std::error_code &ec) {
    if (!detail::ready(handler_ != nullptr, ec)) return;
    const std::optional<size_t> need = detail::image_bytes(width(), height(), bpp());
    if (!need || buffer.size() < *need) {
      ec = make_error_code(RUVERR_BUFFER_TOO_SMALL);
      return;
    }
    // An image without pixels still needs an address to write nothing to.
    uint8_t none[4];
    transfer(progress, ec,
             [&] { return handler_->pfnRead(handler_, buffer.empty() ? none : buffer.data()); });
  }

  // Decodes the image (or the selected frame) with its colour table and
  // properties; a canvas has none: read() it, or use Animation.
  Image read_image(const ProgressFunction &progress = {}) {
    std::error_code ec;
    Image image = read_image(progress, ec);
    detail::throw_if(ec, "ruvgif::Handler::read_image");
    return image;
  }
  Image read_image(std::error_code &ec) { return read_image({}, ec); }
  Image read_image(const ProgressFunction &progress, std::error_code &ec) {
    ec.clear();
    Image image;
    image.width = width();
    image.height = height();
    image.bpp = bpp();
    image.stride = stride();
    if (uint64_t{image.width} * image.height > max_pixels_) {
      return fail<Image>(ec, QKERR_OBJECT_TOOLARGE);
    }
    const std::optional<size_t> bytes = detail::image_bytes(image.width, image.height, image.bpp);
    if (!bytes) return fail<Image>(ec, RUVERR_NO_MEMORY);
    try {
      image.pixels.assign(*bytes, 0);
    } catch (const std::bad_alloc &) {
      return fail<Image>(ec, RUVERR_NO_MEMORY);
    }
    image.palette = palette(ec);
    if (!ec) image.transparent = transparent(ec);
    if (!ec) image.interlaced = interlaced(ec);
    if (!ec) read(image.pixels, progress, ec);
    return ec ? Image{} : image;
  }

  // Sets the geometry, colour table and options of the image and writes it.
  void write(const Image &image, const WriteOptions &options = {}) {
    std::error_code ec;
    write(image, options, ec);
    detail::throw_if(ec, "ruvgif::Handler::write");
  }
  void write(const Image &image, std::error_code &ec) { write(image, {}, ec); }
  void write(const Image &image, const WriteOptions &options, std::error_code &ec) {
    ec.clear();
    if (image.bpp != 1 && image.bpp != 4 && image.bpp != 8) {
      ec = make_error_code(RUVERR_BAD_ATTRIBUTE);
      return;
    }
    const std::optional<size_t> need = detail::image_bytes(image.width, image.height, image.bpp);
    if (image.stride != row_stride(image.width, image.bpp) || !need ||
        image.pixels.size() < *need || image.palette.size() > 256) {
      ec = make_error_code(QKERR_ILLEGAL_PARAMETER);
      return;
    }
    set(RUVATTR_WIDTH, image.width, ec);
    if (!ec) set(RUVATTR_HEIGHT, image.height, ec);
    if (!ec) set(RUVATTR_BPP, image.bpp, ec);
    if (!ec) set(RUVATTR_IMAGE_TYPE, RUVTYPE_PALETTE, ec);
    if (!ec && !image.palette.empty()) {
      uint8_t raw[256 * 4] = {};
      for (size_t i = 0; i < image.palette.size(); ++i) {
        raw[4 * i] = image.palette[i].b;
        raw[4 * i + 1] = image.palette[i].g;
        raw[4 * i + 2] = image.palette[i].r;
      }
      const QKRC rc = handler_->pfnSetAttr(handler_, RUVATTR_COLOR_MAP,
                                           static_cast<uint32_t>(4 * image.palette.size()), raw);
      if (rc != QK_OK) ec = make_error_code(rc);
    }
    if (!ec) set(RUVATTR_GIF_VERSION, options.gif89a ? 89u : 87u, ec);
    if (!ec && options.transparent) set(RUVATTR_GIF_TRANSPARENT, *options.transparent, ec);
    if (!ec) set(RUVATTR_GIF_INTERLACE, options.interlace ? 1u : 0u, ec);
    if (!ec) write(std::span<const uint8_t>(image.pixels), options.progress, ec);
  }

  // Writes a buffer of stride() * height() bytes with the attributes as set.
  void write(std::span<const uint8_t> buffer, const ProgressFunction &progress = {}) {
    std::error_code ec;
    write(buffer, progress, ec);
    detail::throw_if(ec, "ruvgif::Handler::write");
  }
  void write(std::span<const uint8_t> buffer, std::error_code &ec) { write(buffer, {}, ec); }
  void write(std::span<const uint8_t> buffer, const ProgressFunction &progress,
             std::error_code &ec) {
    if (!detail::ready(handler_ != nullptr, ec)) return;
    const std::optional<size_t> need = detail::image_bytes(width(), height(), bpp());
    if (bpp() <= 8 && (!need || buffer.size() < *need)) {
      ec = make_error_code(RUVERR_BUFFER_TOO_SMALL);
      return;
    }
    const uint8_t none[4] = {};
    transfer(progress, ec,
             [&] { return handler_->pfnWrite(handler_, buffer.empty() ? none : buffer.data()); });
  }

  // The bytes a memory write handler has written so far (moved out).
  std::vector<std::byte> take_bytes() noexcept {
    return stream_ != nullptr ? stream_->take() : std::vector<std::byte>{};
  }

 private:
  struct ReadGeometry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bpp = 0;
  };

  template <typename T>
  static T fail(std::error_code &ec, QKRC rc) noexcept {
    ec = make_error_code(rc);
    return T{};
  }

  QKRC set32(uint32_t attr, uint32_t value) const noexcept {
    return handler_->pfnSetAttr(handler_, attr, sizeof value, &value);
  }

  bool reading() const noexcept {
    return handler_ != nullptr && (handler_->flOpen & RUVOPEN_READ) != 0;
  }
  uint32_t header(uint32_t RUVHANDLER::*field) const noexcept {
    return handler_ != nullptr ? handler_->*field : 0;
  }

  void take(Handler &other) noexcept {
    handler_ = std::exchange(other.handler_, nullptr);
    fd_ = std::exchange(other.fd_, -1);
    stream_ = std::move(other.stream_);
    read_ = other.read_;
    max_pixels_ = other.max_pixels_;
  }

  // The geometry a read delivers, taken before any query can change the
  // public header (a query stores 1 over a width or height of 0).
  void remember_geometry() noexcept {
    read_ = {handler_->ulWidth, handler_->ulHeight, handler_->ulBpp};
  }

  static Handler open_file(const std::filesystem::path &path, int flags, uint32_t mode,
                           std::error_code &ec) noexcept {
    ec.clear();
    Handler h;
    h.fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (h.fd_ < 0) {
      ec = detail::errno_code();
      return {};
    }
    return opened(h, GifOpen(h.fd_, &h.handler_, mode, 0), mode, ec);
  }

  static Handler open_stream(std::unique_ptr<detail::MemoryStream> stream, uint32_t mode,
                             std::error_code &ec) noexcept {
    ec.clear();
    Handler h;
    h.stream_ = std::move(stream);
    return opened(h, RuvOpenXio(h.stream_->handle(), &h.handler_, mode), mode, ec);
  }

  // The end of an open that returned rc: h on success, else the error.
  static Handler opened(Handler &h, QKRC rc, uint32_t mode, std::error_code &ec) noexcept {
    if (rc != QK_OK) {
      h.handler_ = nullptr;
      ec = make_error_code(rc);
      return {};
    }
    if (mode == RUVOPEN_READ) h.remember_geometry();
    return std::move(h);
  }

  // Runs one read or write with the progress function hooked in.
  template <typename Call>
  void transfer(const ProgressFunction &progress, std::error_code &ec, Call call) {
    PFNRUVPROGRESS callback = progress ? &detail::ProgressScope::callback : nullptr;
    set(RUVATTR_PROGRESS_CALLBACK, callback, ec);
    if (ec) return;
    detail::ProgressScope scope(&progress);
    const QKRC rc = call();
    if (rc != QK_OK) ec = make_error_code(rc);
    scope.rethrow();
  }

  RUVHANDLER *handler_ = nullptr;
  int fd_ = -1;
  std::unique_ptr<detail::MemoryStream> stream_;
  ReadGeometry read_;
  uint64_t max_pixels_ = kMaxPixels;
};

// ---------------------------------------------------------------------------
// Whole images

namespace detail {

// Frame 0 is what a handler reads after the open, as designed; another frame
// is selected first (an index past the last frame gives RUVERR_NO_IMAGE).
inline Image read_frame(Handler &h, uint32_t frame, const ReadOptions &options,
                        std::error_code &ec) {
  if (ec) return {};
  if (frame != 0) h.set(RUVATTR_GIF_FRAME, frame, ec);
  if (ec) return {};
  h.set_max_pixels(options.max_pixels);
  return h.read_image(options.progress, ec);
}

}  // namespace detail

inline Image read(const std::filesystem::path &path, const ReadOptions &options,
                  std::error_code &ec) {
  Handler h = Handler::open_read(path, ec);
  return detail::read_frame(h, 0, options, ec);
}
inline Image read(const std::filesystem::path &path, std::error_code &ec) {
  return read(path, ReadOptions{}, ec);
}
inline Image read(const std::filesystem::path &path, const ReadOptions &options = {}) {
  std::error_code ec;
  Image image = read(path, options, ec);
  detail::throw_if(ec, path.string());
  return image;
}

inline Image read(std::span<const std::byte> bytes, const ReadOptions &options,
                  std::error_code &ec) {
  Handler h = Handler::open_read(bytes, ec);
  return detail::read_frame(h, 0, options, ec);
}
inline Image read(std::span<const std::byte> bytes, std::error_code &ec) {
  return read(bytes, ReadOptions{}, ec);
}
inline Image read(std::span<const std::byte> bytes, const ReadOptions &options = {}) {
  std::error_code ec;
  Image image = read(bytes, options, ec);
  detail::throw_if(ec, "ruvgif::read");
  return image;
}

// Writes a GIF file; on failure a regular file of that name is removed (it
// was truncated when the write began).
inline void write(const std::filesystem::path &path, const Image &image,
                  const WriteOptions &options, std::error_code &ec) {
  Handler h = Handler::open_write(path, ec);
  if (ec) return;
  h.write(image, options, ec);
  const std::error_code closed = h.close();
  if (!ec) ec = closed;
  std::error_code ignored;
  if (ec && std::filesystem::is_regular_file(path, ignored)) std::filesystem::remove(path, ignored);
}
inline void write(const std::filesystem::path &path, const Image &image, std::error_code &ec) {
  write(path, image, WriteOptions{}, ec);
}
inline void write(const std::filesystem::path &path, const Image &image,
                  const WriteOptions &options = {}) {
  std::error_code ec;
  write(path, image, options, ec);
  detail::throw_if(ec, path.string());
}

// The bytes of a GIF file of the image.
inline std::vector<std::byte> write_to_memory(const Image &image, const WriteOptions &options,
                                              std::error_code &ec) {
  Handler h = Handler::open_write_memory(ec);
  if (ec) return {};
  h.write(image, options, ec);
  std::vector<std::byte> bytes = h.take_bytes();
  const std::error_code closed = h.close();
  if (!ec) ec = closed;
  return ec ? std::vector<std::byte>{} : bytes;
}
inline std::vector<std::byte> write_to_memory(const Image &image, std::error_code &ec) {
  return write_to_memory(image, WriteOptions{}, ec);
}
inline std::vector<std::byte> write_to_memory(const Image &image,
                                              const WriteOptions &options = {}) {
  std::error_code ec;
  std::vector<std::byte> bytes = write_to_memory(image, options, ec);
  detail::throw_if(ec, "ruvgif::write_to_memory");
  return bytes;
}

// ---------------------------------------------------------------------------
// Frames of an animation

// One frame's own image, as the file stores it (no compositing): its
// rectangle's colour indices with the colour table it decodes with.
inline Image read(const std::filesystem::path &path, uint32_t frame, const ReadOptions &options,
                  std::error_code &ec) {
  Handler h = Handler::open_read(path, ec);
  return detail::read_frame(h, frame, options, ec);
}
inline Image read(const std::filesystem::path &path, uint32_t frame,
                  const ReadOptions &options = {}) {
  std::error_code ec;
  Image image = read(path, frame, options, ec);
  detail::throw_if(ec, path.string() + ": frame " + std::to_string(frame));
  return image;
}
inline Image read(std::span<const std::byte> bytes, uint32_t frame, const ReadOptions &options,
                  std::error_code &ec) {
  Handler h = Handler::open_read(bytes, ec);
  return detail::read_frame(h, frame, options, ec);
}
inline Image read(std::span<const std::byte> bytes, uint32_t frame,
                  const ReadOptions &options = {}) {
  std::error_code ec;
  Image image = read(bytes, frame, options, ec);
  detail::throw_if(ec, "ruvgif::read: frame " + std::to_string(frame));
  return image;
}

// Channel order of a canvas.
enum class PixelFormat { rgba, bgra };

struct Rgba {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;
  friend bool operator==(const Rgba &, const Rgba &) = default;
};

// The logical screen as 32-bit pixels: rows top row first, width * 4 bytes
// each, channels in the order of format. Alpha is 0 where no frame has
// painted, else 255.
struct Canvas {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelFormat format = PixelFormat::rgba;
  std::vector<uint8_t> pixels{};

  size_t stride() const noexcept { return size_t{width} * 4; }

  // Row y, counted from the top.
  std::span<const uint8_t> row(uint32_t y) const {
    if (y >= height || pixels.size() / 4 / std::max(width, 1u) < height) {
      throw std::out_of_range("ruvgif::Canvas: row outside the canvas");
    }
    return {pixels.data() + y * stride(), stride()};
  }

  // The pixel at column x of row y; (0, 0) is the top left.
  Rgba pixel(uint32_t x, uint32_t y) const {
    if (x >= width) throw std::out_of_range("ruvgif::Canvas: pixel outside the canvas");
    const uint8_t *p = row(y).data() + size_t{x} * 4;
    return format == PixelFormat::rgba ? Rgba{p[0], p[1], p[2], p[3]}
                                       : Rgba{p[2], p[1], p[0], p[3]};
  }
};

// Where a frame's own image lies on the logical screen; it may reach past
// the screen's edges (what lies outside is not drawn).
struct Rect {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const Rect &, const Rect &) = default;
};

struct Frame {
  uint32_t index = 0;     // 0-based, every image of the file counts
  uint32_t delay = 0;     // hundredths of a second; 0 without a graphic control extension
  uint32_t disposal = 0;  // as stored: 0 or 1 keep, 2 clear to transparent, 3 restore
  Rect rect{};
  bool truncated = false;  // the image data ended early; the rest is filled as a read fills it
  Canvas canvas{};         // the screen after this frame (AnimationOptions::canvas)
  Image image{};           // the frame's own image (AnimationOptions::raw)
};

struct AnimationOptions {
  PixelFormat format = PixelFormat::rgba;
  bool canvas = true;                // each frame drawn over those before it, as browsers show them
  bool raw = false;                  // each frame's own image as well (one more decode a frame)
  uint64_t max_pixels = kMaxPixels;  // of the screen (canvas) and of each frame's own image
};

namespace detail {

// The library's canvas is BGRA with the bottom row first: copied top row
// first, blue and red swapped on the way for RGBA.
// A pixel's bytes 0 and 2 swapped, the pixel loaded as a native word.
constexpr uint32_t swap_red_blue_word(uint32_t v) noexcept {
  constexpr bool little = std::endian::native == std::endian::little;
  constexpr uint32_t kept = little ? 0xFF00FF00u : 0x00FF00FFu;
  return (v & kept) | (little ? (v >> 16 & 0xFFu) | (v & 0xFFu) << 16
                              : (v >> 16 & 0xFF00u) | (v & 0xFF00u) << 16);
}

#if defined(__SSE2__)
// Bytes 0 and 2 of each of four pixels swapped (x86, little-endian).
inline __m128i swap_red_blue_vector(__m128i v) noexcept {
  const __m128i kept = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
  const __m128i low = _mm_set1_epi32(0xFF);
  return _mm_or_si128(_mm_and_si128(v, kept),
                      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                   _mm_slli_epi32(_mm_and_si128(v, low), 16)));
}
#endif

// Rows a and b exchanged (a may be b), blue and red swapped on the way when
// asked; four pixels a vector where the compiler is not left to find that.
inline void swap_rows(uint8_t *a, uint8_t *b, size_t pixels, bool swap_red_blue) noexcept {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= pixels * 4; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
    if (swap_red_blue) {
      x = swap_red_blue_vector(x);
      y = swap_red_blue_vector(y);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(a + i), y);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(b + i), x);
  }
#endif
  for (; i < pixels * 4; i += 4) {
    uint32_t x, y;
    std::memcpy(&x, a + i, 4);
    std::memcpy(&y, b + i, 4);
    if (swap_red_blue) {
      x = swap_red_blue_word(x);
      y = swap_red_blue_word(y);
    }
    std::memcpy(a + i, &y, 4);
    std::memcpy(b + i, &x, 4);
  }
}

// Row from copied to row to, blue and red swapped on the way when asked.
inline void copy_row(const uint8_t *from, uint8_t *to, size_t pixels, bool swap_red_blue) noexcept {
  if (!swap_red_blue) {
    std::memcpy(to, from, pixels * 4);
    return;
  }
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= pixels * 4; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), swap_red_blue_vector(x));
  }
#endif
  for (; i < pixels * 4; i += 4) {
    uint32_t x;
    std::memcpy(&x, from + i, 4);
    x = swap_red_blue_word(x);
    std::memcpy(to + i, &x, 4);
  }
}

// The library's canvas (screen: canvas.stride() * canvas.height bytes) into
// canvas, whose pixels have that size.
inline void canvas_from_screen(const std::vector<uint8_t> &screen, Canvas &canvas) noexcept {
  const size_t stride = canvas.stride();
  const bool rgba = canvas.format == PixelFormat::rgba;
  for (uint32_t y = 0; y < canvas.height; ++y) {
    copy_row(screen.data() + (canvas.height - 1 - y) * stride, canvas.pixels.data() + y * stride,
             canvas.width, rgba);
  }
}

// A whole regular file as bytes; a failure gives the system's errno code.
// Anything else is refused (invalid_argument): a device or pipe could block
// the open or never end.
inline std::vector<std::byte> read_file(const std::filesystem::path &path, std::error_code &ec) {
  ec.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    ec = errno_code();
    return {};
  }
  std::vector<std::byte> bytes;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ec = errno_code();
  } else if (S_ISDIR(st.st_mode)) {
    ec = std::make_error_code(std::errc::is_a_directory);
  } else if (!S_ISREG(st.st_mode)) {
    ec = std::make_error_code(std::errc::invalid_argument);
  }
  try {
    size_t size = 0;
    while (!ec) {
      if (bytes.size() - size < 65536) bytes.resize(size + 65536 + size / 2);
      const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ec = errno_code();
      if (n <= 0) break;
      size += static_cast<size_t>(n);
    }
    bytes.resize(size);
  } catch (const std::bad_alloc &) {
    ec = make_error_code(RUVERR_NO_MEMORY);
  }
  ::close(fd);
  return ec ? std::vector<std::byte>{} : bytes;
}

}  // namespace detail

// Every frame of a GIF, in order, each as the composited screen (what a
// browser shows) and, when asked, as its own image:
//
//   ruvgif::Animation animation = ruvgif::Animation::open("in.gif");
//   for (const ruvgif::Frame &frame : animation) show(frame.canvas, frame.delay);
//
// A regular file is read into memory at the open (anything else is refused
// with invalid_argument: read a pipe's bytes and open them); the frames are decoded as they
// are reached, one decode each when taken in order (a jump back replays from
// frame 0). Iteration is single-pass: begin() starts again at frame 0, and
// the frame an iterator gives is overwritten when it advances. Move-only.
class Animation {
 public:
  class iterator;

  Animation() = default;
  Animation(Animation &&) noexcept = default;
  Animation &operator=(Animation &&other) noexcept {
    if (this != &other) {
      // The handlers borrow the bytes: they go first.
      canvas_.close();
      frames_.close();
      bytes_ = std::move(other.bytes_);
      options_ = other.options_;
      frames_ = std::move(other.frames_);
      canvas_ = std::move(other.canvas_);
      screen_ = std::move(other.screen_);
      info_ = other.info_;
    }
    return *this;
  }

  static Animation open(const std::filesystem::path &path, const AnimationOptions &options = {}) {
    std::error_code ec;
    Animation animation = open(path, options, ec);
    detail::throw_if(ec, path.string());
    return animation;
  }
  static Animation open(const std::filesystem::path &path, const AnimationOptions &options,
                        std::error_code &ec) {
    std::vector<std::byte> bytes = detail::read_file(path, ec);
    return ec ? Animation{} : open_bytes(std::move(bytes), options, ec);
  }

  // Opens a copy of the bytes.
  static Animation open(std::span<const std::byte> bytes, const AnimationOptions &options = {}) {
    std::error_code ec;
    Animation animation = open(bytes, options, ec);
    detail::throw_if(ec, "ruvgif::Animation::open");
    return animation;
  }
  static Animation open(std::span<const std::byte> bytes, const AnimationOptions &options,
                        std::error_code &ec) {
    ec.clear();
    try {
      return open_bytes({bytes.begin(), bytes.end()}, options, ec);
    } catch (const std::bad_alloc &) {
      ec = make_error_code(RUVERR_NO_MEMORY);
      return {};
    }
  }

  explicit operator bool() const noexcept { return static_cast<bool>(frames_); }

  // Images in the file (each image descriptor counts, also one whose data
  // are cut short).
  uint32_t frame_count() const noexcept { return info_.count; }
  // Times to play: 0 forever, n times; nullopt when the file does not say.
  std::optional<uint32_t> loop_count() const noexcept { return info_.loop; }
  // The logical screen, the size of every canvas.
  uint32_t width() const noexcept { return info_.width; }
  uint32_t height() const noexcept { return info_.height; }
  // The background colour index of the screen (browsers draw transparency).
  uint32_t background() const noexcept { return info_.background; }
  const AnimationOptions &options() const noexcept { return options_; }

  // Frame index (random access); out of range gives RUVERR_NO_IMAGE.
  Frame frame(uint32_t index) {
    Frame out;
    std::error_code ec;
    frame(index, out, ec);
    detail::throw_if(ec, "ruvgif::Animation: frame " + std::to_string(index));
    return out;
  }
  // The same into out, reusing its buffers.
  void frame(uint32_t index, Frame &out, std::error_code &ec) {
    if (!detail::ready(static_cast<bool>(frames_), ec)) return;
    try {
      read_frame(index, out, ec);
    } catch (const std::bad_alloc &) {
      ec = make_error_code(RUVERR_NO_MEMORY);
    }
  }

  iterator begin();
  std::default_sentinel_t end() const noexcept { return {}; }

 private:
  static Animation open_bytes(std::vector<std::byte> bytes, const AnimationOptions &options,
                              std::error_code &ec) {
    Animation a;
    a.bytes_ = std::move(bytes);
    a.options_ = options;
    a.frames_ = Handler::open_read(a.bytes_, ec);
    Info &info = a.info_;
    if (!ec) info.count = a.frames_.query<uint32_t>(RUVATTR_GIF_FRAME_COUNT, ec);
    int32_t loop = -1;
    if (!ec) loop = a.frames_.query<int32_t>(RUVATTR_GIF_LOOP_COUNT, ec);
    if (!ec) info.width = a.frames_.query<uint32_t>(RUVATTR_GIF_SCREEN_WIDTH, ec);
    if (!ec) info.height = a.frames_.query<uint32_t>(RUVATTR_GIF_SCREEN_HEIGHT, ec);
    if (!ec) info.background = a.frames_.query<uint32_t>(RUVATTR_GIF_BACKGROUND, ec);
    if (!ec && loop >= 0) info.loop = static_cast<uint32_t>(loop);
    if (!ec && options.canvas) a.open_canvas(ec);
    return ec ? Animation{} : std::move(a);
  }

  // The canvas comes from a second handler over the same bytes, so that the
  // frames' own images and rectangles are read without disturbing it.
  void open_canvas(std::error_code &ec) {
    const uint64_t pixels = uint64_t{info_.width} * info_.height;
    if (pixels > options_.max_pixels) {
      ec = make_error_code(QKERR_OBJECT_TOOLARGE);
      return;
    }
    canvas_ = Handler::open_read(bytes_, ec);
    if (!ec) {
      // The library has a screen limit of its own: it follows this one.
      canvas_.set(RUVATTR_GIF_MAX_PIXELS,
                  static_cast<uint32_t>(std::min<uint64_t>(options_.max_pixels, UINT32_MAX)), ec);
    }
    if (!ec) canvas_.set(RUVATTR_GIF_CANVAS, 1u, ec);
    // Only its reads write screen_: frames read in order change what changed.
    if (!ec) canvas_.set(RUVATTR_GIF_CANVAS_KEPT, 1u, ec);
  }

  void read_frame(uint32_t index, Frame &out, std::error_code &ec) {
    if (index >= info_.count) {
      ec = make_error_code(RUVERR_NO_IMAGE);
      return;
    }
    frames_.set(RUVATTR_GIF_FRAME, index, ec);
    if (ec) return;
    out.index = index;
    out.rect.width = frames_.width();
    out.rect.height = frames_.height();
    out.rect.left = frames_.query<uint32_t>(RUVATTR_GIF_FRAME_LEFT, ec);
    if (!ec) out.rect.top = frames_.query<uint32_t>(RUVATTR_GIF_FRAME_TOP, ec);
    if (!ec) out.delay = frames_.query<uint32_t>(RUVATTR_GIF_DELAY, ec);
    if (!ec) out.disposal = frames_.query<uint32_t>(RUVATTR_GIF_DISPOSAL, ec);
    out.truncated = false;
    if (!ec && options_.raw) {
      frames_.set_max_pixels(options_.max_pixels);
      out.image = frames_.read_image(ec);
      if (!ec) out.truncated = frames_.query<uint32_t>(RUVATTR_GIF_TRUNCATED, ec) != 0;
    }
    if (!ec && options_.canvas) read_canvas(index, out, ec);
  }

  void read_canvas(uint32_t index, Frame &out, std::error_code &ec) {
    canvas_.set(RUVATTR_GIF_FRAME, index, ec);
    if (ec) return;
    Canvas &canvas = out.canvas;
    canvas.width = canvas_.width();
    canvas.height = canvas_.height();
    canvas.format = options_.format;
    const std::optional<size_t> bytes = detail::image_bytes(canvas.width, canvas.height, 32);
    if (canvas_.bpp() != 32 || !bytes || canvas.width != info_.width ||
        canvas.height != info_.height) {
      ec = make_error_code(QKERR_ERROR);
      return;
    }
    canvas.pixels.resize(*bytes);
    screen_.resize(*bytes);
    canvas_.read(screen_, ec);
    if (ec) return;
    out.truncated = out.truncated || canvas_.query<uint32_t>(RUVATTR_GIF_TRUNCATED, ec) != 0;
    detail::canvas_from_screen(screen_, canvas);
  }

  std::vector<std::byte> bytes_;  // declared first: the handlers borrow it
  AnimationOptions options_;
  Handler frames_;  // frame selection, rectangles, timing, own images
  Handler canvas_;  // the composited screen
  std::vector<uint8_t> screen_;  // what canvas_ read last, kept for the next frame's read
  struct Info {
    uint32_t count = 0;
    std::optional<uint32_t> loop;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t background = 0;
  } info_;
};

// Reads the frames in order; a failure to read one throws ruvgif::Error.
class Animation::iterator {
 public:
  using value_type = Frame;
  using difference_type = std::ptrdiff_t;
  using iterator_concept = std::input_iterator_tag;

  iterator() = default;

  const Frame &operator*() const noexcept { return frame_; }
  const Frame *operator->() const noexcept { return &frame_; }
  iterator &operator++() {
    if (++next_ < animation_->frame_count()) read();
    return *this;
  }
  void operator++(int) { ++*this; }
  friend bool operator==(const iterator &it, std::default_sentinel_t) noexcept {
    return it.animation_ == nullptr || it.next_ >= it.animation_->frame_count();
  }

 private:
  friend class Animation;
  explicit iterator(Animation *animation) : animation_(animation) {
    if (animation_->frame_count() > 0) read();
  }
  void read() {
    std::error_code ec;
    animation_->frame(next_, frame_, ec);
    detail::throw_if(ec, "ruvgif::Animation: frame " + std::to_string(next_));
  }

  Animation *animation_ = nullptr;
  uint32_t next_ = 0;
  Frame frame_{};
};

inline Animation::iterator Animation::begin() { return iterator(this); }

// ---------------------------------------------------------------------------
// Writing animations
//
//   ruvgif::AnimationWriter out = ruvgif::AnimationWriter::create("out.gif", {.loop = 0});
//   for (const ruvgif::Frame &frame : frames) out.add(frame);   // throws ruvgif::Error
//   out.finish();                                               // the trailer

// Settings of an animation as a whole, for writing. Each frame's place,
// delay and disposal come with its Frame (rect.left, rect.top, delay,
// disposal, image: pixels, colour table, transparent index, interlacing).
struct AnimationWriteOptions {
  std::optional<uint16_t> loop{};  // loops (0: forever); nullopt: no loop extension
  uint32_t screen_width = 0;       // the logical screen; 0: the first frame's extent
  uint32_t screen_height = 0;
  bool minimize = false;           // smallest tables and code sizes, changed rectangles only
  bool local_tables = false;       // every frame carries its colour table
  ProgressFunction progress{};     // rows of each frame
};

// Writes an animation frame by frame, to a file or into memory. finish()
// ends the file; a writer destroyed before that leaves no file behind.
class AnimationWriter {
 public:
  AnimationWriter() noexcept = default;
  AnimationWriter(AnimationWriter &&) noexcept = default;
  AnimationWriter &operator=(AnimationWriter &&other) noexcept {
    if (this != &other) {
      discard();
      handler_ = std::move(other.handler_);
      path_ = std::move(other.path_);
      progress_ = std::move(other.progress_);
    }
    return *this;
  }
  AnimationWriter(const AnimationWriter &) = delete;
  AnimationWriter &operator=(const AnimationWriter &) = delete;
  ~AnimationWriter() { discard(); }

  // Creates (or truncates) a file for the animation.
  static AnimationWriter create(const std::filesystem::path &path,
                                const AnimationWriteOptions &options = {}) {
    std::error_code ec;
    AnimationWriter writer = create(path, options, ec);
    detail::throw_if(ec, path.string());
    return writer;
  }
  static AnimationWriter create(const std::filesystem::path &path, const AnimationWriteOptions &options,
                                std::error_code &ec) {
    AnimationWriter writer;
    writer.handler_ = Handler::open_write(path, ec);
    if (ec) return {};
    writer.path_ = path;
    writer.start(options, ec);
    return ec ? AnimationWriter{} : std::move(writer);
  }

  // An animation in memory; finish() gives its bytes.
  static AnimationWriter create_in_memory(const AnimationWriteOptions &options = {}) {
    std::error_code ec;
    AnimationWriter writer = create_in_memory(options, ec);
    detail::throw_if(ec, "ruvgif::AnimationWriter::create_in_memory");
    return writer;
  }
  static AnimationWriter create_in_memory(const AnimationWriteOptions &options, std::error_code &ec) {
    AnimationWriter writer;
    writer.handler_ = Handler::open_write_memory(ec);
    if (ec) return {};
    writer.start(options, ec);
    return ec ? AnimationWriter{} : std::move(writer);
  }

  // Adds the next frame (its index, rect size, truncated flag and canvas are
  // not used). A frame that does not fit the screen, or a delay above 65535
  // or a disposal above 3, is refused and the animation goes on; a failed
  // write ends it.
  void add(const Frame &frame) {
    std::error_code ec;
    add(frame, ec);
    detail::throw_if(ec, "ruvgif::AnimationWriter::add");
  }
  void add(const Frame &frame, std::error_code &ec) {
    if (!detail::ready(static_cast<bool>(handler_), ec)) return;
    handler_.set(RUVATTR_GIF_FRAME_LEFT, frame.rect.left, ec);
    if (!ec) handler_.set(RUVATTR_GIF_FRAME_TOP, frame.rect.top, ec);
    if (!ec) handler_.set(RUVATTR_GIF_DELAY, frame.delay, ec);
    if (!ec) handler_.set(RUVATTR_GIF_DISPOSAL, frame.disposal, ec);
    // Transparency belongs to the frame: clear what an earlier one set.
    if (!ec) handler_.set(RUVATTR_GIF_TRANSPARENT, -1, ec);
    WriteOptions options;
    options.gif89a = true;
    options.interlace = frame.image.interlaced;
    options.transparent = frame.image.transparent;
    options.progress = progress_;
    if (!ec) handler_.write(frame.image, options, ec);
  }

  // Frames written so far.
  uint32_t frames() const noexcept {
    std::error_code ec;
    return handler_ ? handler_.query<uint32_t>(RUVATTR_GIF_FRAME_COUNT, ec) : 0;
  }

  // Ends the animation: the trailer, and the file closed. For a writer in
  // memory, the bytes of the file. On failure a file is removed.
  std::vector<std::byte> finish() {
    std::error_code ec;
    std::vector<std::byte> bytes = finish(ec);
    detail::throw_if(ec, path_.empty() ? std::string("ruvgif::AnimationWriter::finish")
                                       : path_.string());
    return bytes;
  }
  std::vector<std::byte> finish(std::error_code &ec) {
    if (!detail::ready(static_cast<bool>(handler_), ec)) return {};
    Handler handler = std::move(handler_);
    // The close writes the trailer, the file's last byte, into a stream that
    // it then releases: the bytes before it are taken first.
    std::vector<std::byte> bytes = handler.take_bytes();
    ec = handler.close();
    remove_file_if(ec);
    if (ec) return {};
    if (!bytes.empty()) bytes.push_back(std::byte{0x3B});
    return bytes;
  }

 private:
  void start(const AnimationWriteOptions &options, std::error_code &ec) {
    progress_ = options.progress;
    handler_.set(RUVATTR_GIF_ANIMATION, 1u, ec);
    if (!ec && options.loop) handler_.set(RUVATTR_GIF_LOOP_COUNT, *options.loop, ec);
    if (!ec) handler_.set(RUVATTR_GIF_SCREEN_WIDTH, options.screen_width, ec);
    if (!ec) handler_.set(RUVATTR_GIF_SCREEN_HEIGHT, options.screen_height, ec);
    if (!ec) handler_.set(RUVATTR_GIF_MINIMIZE, options.minimize ? 1u : 0u, ec);
    if (!ec) handler_.set(RUVATTR_GIF_LOCAL_TABLE, options.local_tables ? 1u : 0u, ec);
  }

  void remove_file_if(const std::error_code &ec) noexcept {
    std::error_code ignored;
    if (ec && !path_.empty() && std::filesystem::is_regular_file(path_, ignored)) {
      std::filesystem::remove(path_, ignored);
    }
    path_.clear();
  }

  // A writer that was not finished leaves nothing behind.
  void discard() noexcept {
    if (!handler_) return;
    handler_.close();
    remove_file_if(make_error_code(RUVERR_CANCELED));
  }

  Handler handler_;
  std::filesystem::path path_;
  ProgressFunction progress_;
};

namespace detail {

// A minimized write of frames the host holds all of sees every one before
// the first goes out, which a writer fed frame by frame cannot. Where the
// frames are 8-bit and draw at most 256 colours between them (255 with
// transparency), they are written with one colour table of those colours,
// in the order that lets the most frames code their changes with the lowest
// indices of the global table: so with short codes and without a local
// table of their own.
struct SharedColors {
  std::array<Rgb, 256> palette{};
  std::vector<std::array<uint8_t, 256>> index;  // each frame's index into it
  uint8_t transparent = 0;                      // the index of transparent pixels
};

// The pixels of an 8-bit frame's row y (0 at the top), when its buffer holds them.
inline const uint8_t *shared_row(const Image &image, uint32_t y) noexcept {
  return image.pixels.data() + (image.height - 1 - size_t{y}) * image.stride;
}

// Each frame's indices as numbers of the colours of all frames (number 0
// the first frame's colour 0, which some decoders fill the screen with; -1
// for the transparent index); false when a frame is not 8-bit in a whole
// buffer.
inline bool number_colors(std::span<const Frame> frames, std::vector<std::array<int32_t, 256>> *numbers,
                          std::vector<Rgb> *colors) {
  std::unordered_map<uint32_t, int32_t> known;
  const auto number_of = [&](const Rgb &rgb) {
    const auto [it, added] = known.emplace(uint32_t{rgb.r} << 16 | uint32_t{rgb.g} << 8 | rgb.b,
                                           static_cast<int32_t>(colors->size()));
    if (added) colors->push_back(rgb);
    return it->second;
  };
  number_of(frames[0].image.palette.empty() ? Rgb{} : frames[0].image.palette[0]);
  for (const Frame &frame : frames) {
    const Image &image = frame.image;
    if (image.bpp != 8 || image.stride < image.width ||
        image.pixels.size() / std::max<size_t>(image.stride, 1) < image.height) {
      return false;
    }
    std::array<int32_t, 256> number;
    for (uint32_t c = 0; c < 256; ++c) {
      number[c] = image.transparent && *image.transparent == c
                      ? -1
                      : number_of(c < image.palette.size() ? image.palette[c] : Rgb{});
    }
    numbers->push_back(number);
  }
  return true;
}

// As the frames are shown (a frame disposed to the background clears its
// place): the colours each frame draws over another colour beneath, and
// into *drawn those it draws at all.
inline std::vector<std::vector<int32_t>> changed_colors(
    std::span<const Frame> frames, const std::vector<std::array<int32_t, 256>> &numbers,
    const AnimationWriteOptions &options, std::vector<std::vector<int32_t>> *drawn) {
  uint64_t width = options.screen_width, height = options.screen_height;
  for (const Frame &frame : frames) {
    if (options.screen_width == 0) width = std::max<uint64_t>(width, uint64_t{frame.rect.left} + frame.image.width);
    if (options.screen_height == 0) height = std::max<uint64_t>(height, uint64_t{frame.rect.top} + frame.image.height);
  }
  std::vector<std::vector<int32_t>> changed;
  if (width * height > kMaxPixels) return changed;
  std::vector<int32_t> screen(static_cast<size_t>(width * height), -1);  // -1: nothing drawn
  for (size_t i = 0; i < frames.size(); ++i) {
    const Frame &frame = frames[i];
    const Image &image = frame.image;
    const std::array<int32_t, 256> &number = numbers[i];
    const uint64_t left = std::min<uint64_t>(frame.rect.left, width);
    const auto w = static_cast<uint32_t>(std::min<uint64_t>(image.width, width - left));
    std::array<bool, 256> drew{}, over{};
    for (uint32_t y = 0; y < image.height && frame.rect.top + uint64_t{y} < height; ++y) {
      const uint8_t *row = shared_row(image, y);
      int32_t *under = screen.data() + (frame.rect.top + y) * width + left;
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t c = row[x];
        drew[c] = true;
        if (number[c] < 0 || under[x] == number[c]) continue;
        over[c] = true;
        if (frame.disposal < 2) under[x] = number[c];
      }
      if (frame.disposal == 2) std::fill_n(under, w, -1);
    }
    std::vector<int32_t> colors, all;
    for (uint32_t c = 0; c < 256; ++c) {
      if (over[c]) colors.push_back(number[c]);
      if (drew[c] && number[c] >= 0) all.push_back(number[c]);
    }
    changed.push_back(std::move(colors));
    drawn->push_back(std::move(all));
  }
  return changed;
}

// The places of the colours drawn, in the order first drawn (colour 0 first),
// and the colour of transparent pixels (the colour of the transparent index,
// which decoders that fill with that index show: one for all frames); empty
// when they do not fit one table, with a place of its own for transparent
// pixels.
inline std::vector<int32_t> shared_places(std::span<const Frame> frames,
                                          const std::vector<std::vector<int32_t>> &drawn,
                                          size_t color_count, std::optional<Rgb> *transparent) {
  for (const Frame &frame : frames) {
    const Image &image = frame.image;
    if (!image.transparent) continue;
    const Rgb rgb = *image.transparent < image.palette.size() ? image.palette[*image.transparent] : Rgb{};
    if (transparent->value_or(rgb) != rgb) return {};
    *transparent = rgb;
  }
  std::vector<int32_t> place(color_count, -1);
  place[0] = 0;
  int32_t count = 1;
  for (const std::vector<int32_t> &colors : drawn) {
    for (const int32_t n : colors) {
      if (place[static_cast<size_t>(n)] < 0) place[static_cast<size_t>(n)] = count++;
    }
  }
  if (static_cast<size_t>(count) > (transparent->has_value() ? 255u : 256u)) return {};
  return place;
}

// The table position of each shared colour: number 0 at 0, then those of
// the frames that change the fewest colours first, and the first frame's
// last among those in use, since the global table ends after the first
// frame's highest index.
inline std::array<uint8_t, 256> shared_order(std::vector<std::vector<uint8_t>> changed) {
  const std::vector<uint8_t> first = changed[0];
  std::stable_sort(changed.begin(), changed.end(),
                   [](const auto &a, const auto &b) { return a.size() < b.size(); });
  std::array<uint8_t, 256> order{};
  std::array<bool, 256> placed{};
  uint32_t next = 0;
  const auto place = [&](uint8_t c) {
    if (placed[c]) return;
    placed[c] = true;
    order[c] = static_cast<uint8_t>(next++);
  };
  place(0);
  for (const std::vector<uint8_t> &colors : changed) std::for_each(colors.begin(), colors.end(), place);
  if (!first.empty()) {
    const uint8_t highest = *std::max_element(
        first.begin(), first.end(), [&](uint8_t a, uint8_t b) { return order[a] < order[b]; });
    for (uint32_t c = 1; c < 256 && highest != 0; ++c) {
      if (placed[c] && order[c] == next - 1) std::swap(order[c], order[highest]);
    }
  }
  for (uint32_t c = 0; c < 256; ++c) place(static_cast<uint8_t>(c));
  return order;
}

// The shared table of the frames, or nullopt to write them as they are.
inline std::optional<SharedColors> shared_colors(std::span<const Frame> frames,
                                                 const AnimationWriteOptions &options) {
  if (!options.minimize || options.local_tables || frames.size() < 2) return std::nullopt;
  std::vector<std::array<int32_t, 256>> numbers;
  std::vector<Rgb> colors;
  if (!number_colors(frames, &numbers, &colors)) return std::nullopt;
  std::vector<std::vector<int32_t>> drawn;
  const std::vector<std::vector<int32_t>> changed = changed_colors(frames, numbers, options, &drawn);
  if (changed.empty()) return std::nullopt;
  std::optional<Rgb> transparent;
  const std::vector<int32_t> place = shared_places(frames, drawn, colors.size(), &transparent);
  if (place.empty()) return std::nullopt;
  std::vector<std::vector<uint8_t>> changed_places;
  for (const std::vector<int32_t> &numbers_changed : changed) {
    std::vector<uint8_t> places;
    for (const int32_t n : numbers_changed) places.push_back(static_cast<uint8_t>(place[static_cast<size_t>(n)]));
    changed_places.push_back(std::move(places));
  }
  const std::array<uint8_t, 256> order = shared_order(changed_places);
  SharedColors shared;
  const auto count = static_cast<size_t>(*std::max_element(place.begin(), place.end()) + 1);
  // Past the colours in use: a place of its own for transparent pixels.
  shared.transparent = static_cast<uint8_t>(count < 256 ? count : 0);
  for (size_t n = 0; n < colors.size(); ++n) {
    if (place[n] >= 0) shared.palette[order[static_cast<size_t>(place[n])]] = colors[n];
  }
  if (transparent) shared.palette[shared.transparent] = *transparent;
  for (const std::array<int32_t, 256> &number : numbers) {
    std::array<uint8_t, 256> index{};
    for (uint32_t c = 0; c < 256; ++c) {
      const int32_t n = number[c];
      const int32_t at = n < 0 ? -1 : place[static_cast<size_t>(n)];
      index[c] = at < 0 ? shared.transparent : order[static_cast<size_t>(at)];
    }
    shared.index.push_back(index);
  }
  return shared;
}

// Frame i with its indices into the shared table.
inline Frame shared_frame(const Frame &frame, const SharedColors &shared, size_t i) {
  Frame out;
  out.delay = frame.delay;
  out.disposal = frame.disposal;
  out.rect = frame.rect;
  Image &image = out.image;
  image.width = frame.image.width;
  image.height = frame.image.height;
  image.bpp = frame.image.bpp;
  image.stride = frame.image.stride;
  image.interlaced = frame.image.interlaced;
  image.pixels.resize(frame.image.pixels.size());
  std::transform(frame.image.pixels.begin(), frame.image.pixels.end(), image.pixels.begin(),
                 [&index = shared.index[i]](uint8_t v) { return index[v]; });
  image.palette.assign(shared.palette.begin(), shared.palette.end());
  if (frame.image.transparent) image.transparent = shared.transparent;
  return out;
}

// Adds the frames, with a shared table where one is made (above).
inline void add_frames(AnimationWriter &writer, std::span<const Frame> frames,
                       const AnimationWriteOptions &options, std::error_code &ec) {
  const std::optional<SharedColors> shared = shared_colors(frames, options);
  for (size_t i = 0; !ec && i < frames.size(); ++i) {
    if (shared) {
      writer.add(shared_frame(frames[i], *shared, i), ec);
    } else {
      writer.add(frames[i], ec);
    }
  }
}

}  // namespace detail

// Writes the frames as one animation file.
inline void write_animation(const std::filesystem::path &path, std::span<const Frame> frames,
                            const AnimationWriteOptions &options, std::error_code &ec) {
  AnimationWriter writer = AnimationWriter::create(path, options, ec);
  if (!ec) detail::add_frames(writer, frames, options, ec);
  if (!ec) writer.finish(ec);
}
inline void write_animation(const std::filesystem::path &path, std::span<const Frame> frames,
                            const AnimationWriteOptions &options = {}) {
  std::error_code ec;
  write_animation(path, frames, options, ec);
  detail::throw_if(ec, path.string());
}

// The bytes of an animation of the frames.
inline std::vector<std::byte> write_animation_to_memory(std::span<const Frame> frames,
                                                        const AnimationWriteOptions &options,
                                                        std::error_code &ec) {
  AnimationWriter writer = AnimationWriter::create_in_memory(options, ec);
  if (!ec) detail::add_frames(writer, frames, options, ec);
  return ec ? std::vector<std::byte>{} : writer.finish(ec);
}
inline std::vector<std::byte> write_animation_to_memory(std::span<const Frame> frames,
                                                        const AnimationWriteOptions &options = {}) {
  std::error_code ec;
  std::vector<std::byte> bytes = write_animation_to_memory(frames, options, ec);
  detail::throw_if(ec, "ruvgif::write_animation_to_memory");
  return bytes;
}

}  // namespace ruvgif

#endif
