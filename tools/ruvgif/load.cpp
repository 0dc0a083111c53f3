/*
 * Tells an input's format by its first bytes and turns it into GIF bytes or a decoded picture.
 * Both entry points begin with Start, which opens the reader and takes in just enough to recognise
 * the format; the chosen branch reads on through the same reader, so nothing is opened twice. On
 * failure a helper fills why and returns false, and its callers hand that false straight up. The
 * limits cap both the bytes read and the pixels accepted.
 */
#include "load.h"

#include <algorithm>
#include <cstring>

#include "bmp.h"
#include "gifread.h"
#include "input.h"
#include "png.h"

namespace load {

namespace {

constexpr uint64_t kMinInputBound = uint64_t{1} << 30;
constexpr size_t kSignatureBytes = 8;

bool IsGif(std::span<const uint8_t> head) {
  // The size test must come first, or memcmp would read past a head shorter than six bytes.
  return head.size() >= 6 &&
         (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
}

bool ReaderFailed(const input::Reader &reader, report::Failure &why) {
  why = report::FailureOf(reader.ErrorName(), reader.Error());
  return false;
}

// The start of the input; an empty input is refused here.
bool Start(input::Reader &reader, const std::string &path, report::Failure &why) {
  if (!reader.Open(path)) return ReaderFailed(reader, why);
  // The result is not tested because Fill also returns false when the input merely ends within
  // eight bytes; only Error() tells a real failure.
  reader.Fill(kSignatureBytes);
  if (!reader.Error().empty()) return ReaderFailed(reader, why);
  if (reader.Bytes().empty()) {
    why = report::FailureOf("EMPTY", "the input is empty");
    return false;
  }
  return true;
}

bool NotGif(report::Failure &why) {
  why = report::FailureOf(ruvgif::make_error_code(RUVERR_NOT_GIF));
  return false;
}

bool ReadBmp(input::Reader &reader, const picture::Limits &limits, picture::Picture &out,
             report::Failure &why) {
  reader.Fill(bmp::kHeadBytes);
  if (!reader.Error().empty()) return ReaderFailed(reader, why);
  std::string error;
  const uint64_t total = bmp::BytesNeeded(reader.Bytes(), limits.maxPixels, error);
  if (total == 0) {
    why = report::FailureOf("BAD_BMP", error);
    return false;
  }
  // Tested before reading on, so headers that promise too much are refused without fetching the
  // pixel data.
  if (total > limits.maxBytes) {
    why = report::FailureOf("EFBIG", "the BMP's headers promise " + input::ByteCount(total) +
                                         ", more than the " + input::ByteCount(limits.maxBytes) +
                                         " ruvgif reads");
    return false;
  }
  // Only a regular file has a known size. A pipe gives -1 and skips this test, so one that ends
  // early reaches bmp::Parse with just the bytes that arrived.
  if (reader.KnownSize() >= 0 && total > static_cast<uint64_t>(reader.KnownSize())) {
    why = report::FailureOf("BAD_BMP", "BMP pixel data cut short: the headers promise " +
                                           std::to_string(total) + " bytes, the file holds " +
                                           std::to_string(reader.KnownSize()));
    return false;
  }
  reader.Fill(total);
  if (!reader.Error().empty()) return ReaderFailed(reader, why);
  const std::vector<uint8_t> file = reader.Take();
  bmp::ParseResult parsed = bmp::Parse(file, limits.maxPixels);
  if (!parsed.ok) {
    why = report::FailureOf("BAD_BMP", parsed.error);
    return false;
  }
  out = std::move(parsed.picture);
  return true;
}

bool ReadGifFrame(input::Reader &reader, const picture::Limits &limits, picture::Picture &out,
                  report::Failure &why, uint32_t *frames) {
  if (!reader.FillAll(limits.maxBytes)) return ReaderFailed(reader, why);
  // Declared before gif, so it is destroyed after it; gif needs these bytes for as long as it
  // lives.
  const std::vector<uint8_t> bytes = reader.Take();
  gifread::File gif;
  std::error_code ec;
  std::optional<bool> truncated;
  if (gif.Open(bytes, ec)) {
    if (frames != nullptr) *frames = gif.Facts().frames;
    const gifread::FrameFacts f = gif.Frame();
    if (uint64_t{f.width} * f.height > limits.maxPixels) {
      why = report::FailureOf("TOO_MANY_PIXELS", std::to_string(f.width) + " x " +
                                                     std::to_string(f.height) +
                                                     " pixels, more than --max-pixels " +
                                                     std::to_string(limits.maxPixels));
      return false;
    }
    out.indexed = gif.ReadRaw(nullptr, truncated, ec);
  }
  // Serves both steps above: ec holds the error of a failed Open or of a failed ReadRaw.
  if (ec) {
    why = report::FailureOf(ec);
    return false;
  }
  return true;
}

}  // namespace

// With 178956970 pixels the sum is 715827880 + 1048576 = 716876456 bytes, below 1 GiB, so the
// floor of 1073741824 wins. The product cannot overflow for values from --max-pixels, which stay
// below 2^56.
picture::Limits LimitsFor(uint64_t maxPixels) {
  picture::Limits limits;
  limits.maxPixels = maxPixels;
  // Room for the largest true-colour bitmap the pixel limit lets through.
  limits.maxBytes = std::max(kMinInputBound, maxPixels * 4 + (uint64_t{1} << 20));
  return limits;
}

bool Gif(const std::string &path, const picture::Limits &limits, std::vector<uint8_t> &bytes,
         gifread::File &gif, report::Failure &why) {
  input::Reader reader;
  if (!Start(reader, path, why)) return false;
  if (!IsGif(reader.Bytes())) return NotGif(why);
  if (!reader.FillAll(limits.maxBytes)) return ReaderFailed(reader, why);
  bytes = reader.Take();
  std::error_code ec;
  if (!gif.Open(bytes, ec)) {
    why = report::FailureOf(ec);
    return false;
  }
  return true;
}

bool Picture(const std::string &path, const picture::Limits &limits, picture::Picture &out,
             report::Failure &why, uint32_t *frames) {
  if (frames != nullptr) *frames = 1;
  input::Reader reader;
  if (!Start(reader, path, why)) return false;
  // A view into the reader's own buffer, which may move as it grows: a branch that reads on must
  // return without using head again.
  const std::span<const uint8_t> head = reader.Bytes();
  if (IsGif(head)) return ReadGifFrame(reader, limits, out, why, frames);
  if (png::IsPng(head)) {
    png::ReadResult r = png::Read(reader, limits);
    if (!r.ok) {
      why = report::FailureOf("BAD_PNG", r.error);
      return false;
    }
    out = std::move(r.picture);
    return true;
  }
  if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M')
    return ReadBmp(reader, limits, out, why);
  why = report::FailureOf("UNKNOWN_FORMAT", "not a GIF, PNG or BMP file");
  return false;
}

}  // namespace load
