// One read handler over a GIF's bytes: frame selection, canvas mode, the
// pixel limit, the read into a caller's memory and the frame's attributes.
// Its calls need no GIL; each failure throws a Failure.
#ifndef RUVGIF_PYTHON_READER_H
#define RUVGIF_PYTHON_READER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arrays.h"
#include "ruvgif.hpp"

namespace ruvgif_python {

// The largest width x height a read allocates; nullopt for no limit.
using Limit = std::optional<uint64_t>;

// The C++ interface's limit, Pillow's decompression-bomb limit.
inline constexpr uint64_t kDefaultMaxPixels = ruvgif::kMaxPixels;

// GIF delays count hundredths of a second; the module speaks milliseconds.
inline constexpr uint32_t kMillisecondsPerDelayUnit = 10;

class Reader {
 public:
  // Borrows the bytes; canvas: every read gives the composited screen.
  Reader(std::span<const std::byte> bytes, const std::string &context, Limit limit, bool canvas);

  // Selects the frame the next read gives; a frame past the last one is the
  // caller's error.
  void Select(uint32_t frame);
  // What the next read writes (taken before any query can touch the
  // header), refused when it is past the pixel limit.
  const Geometry &NextRead() const;
  const Geometry &geometry() const noexcept { return geometry_; }
  // Decodes into geometry().bytes() bytes at target.
  void Read(uint8_t *target);

  uint32_t Query(uint32_t attr) const;
  int32_t QuerySigned(uint32_t attr) const;
  std::vector<ruvgif::Rgb> Palette() const;
  std::optional<uint8_t> Transparent() const;
  bool Interlaced() const;
  const std::string &context() const noexcept { return context_; }

 private:
  void Set(uint32_t attr, uint32_t value);
  void TakeGeometry();

  ruvgif::Handler handler_;
  std::string context_;
  Limit limit_;
  Geometry geometry_;
};

// "GIF87a" or "GIF89a", from the signature of bytes a handler opened.
std::string Version(std::span<const std::byte> bytes);

}  // namespace ruvgif_python

#endif
