/*
 * Decodes and encodes PNG through libspng, or refuses with one fixed sentence when built without
 * it. Read pulls bytes through ReadStream, checks the pixel count before it allocates any image,
 * then takes one of two paths: palette images with at most one fully transparent entry keep their
 * indices, the others are decoded to RGBA. Both writers only prepare a header and tightly packed
 * rows and leave the encoding to Encode. Failures travel as text, in ReadResult::error or the
 * error parameter.
 */
#include "png.h"

#include <cstring>

#if defined(RUVGIF_WITH_SPNG)
#include <spng.h>

#include <cstdlib>
#include <memory>
#endif

namespace png {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

// The size test comes first, so a head shorter than the signature is never compared.
bool IsPng(std::span<const uint8_t> head) {
  return head.size() >= sizeof kSignature && std::memcmp(head.data(), kSignature, 8) == 0;
}

#if defined(RUVGIF_WITH_SPNG)

namespace {

struct CtxFree {
  void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

// Chunks beyond the image data are limited, so that a file of huge text
// chunks cannot take the memory.
constexpr size_t kChunkLimit = size_t{64} << 20;

struct Stream {
  input::Reader &reader;
  uint64_t at = 0;
};

// libspng's read callback: it delivers exactly length bytes or an error code. Fill is given the
// absolute end of the wanted range, so a 25-byte read at offset 8 asks for 33 bytes and leaves at
// = 33. When Fill fails, an empty Error means the input simply ended.
int ReadStream(spng_ctx *, void *user, void *dest, size_t length) {
  Stream &s = *static_cast<Stream *>(user);
  if (!s.reader.Fill(s.at + length)) {
    return s.reader.Error().empty() ? SPNG_IO_EOF : SPNG_IO_ERROR;
  }
  std::memcpy(dest, s.reader.Bytes().data() + s.at, length);
  s.at += length;
  return 0;
}

// The reader's own message wins, because libspng knows a failed read only as a general I/O error.
std::string Why(int rc, const input::Reader &reader) {
  if (!reader.Error().empty()) return reader.Error();
  if (rc == SPNG_IO_EOF || rc == SPNG_EOF) return "PNG file cut short";
  return std::string("not a PNG ruvgif can read: ") + spng_strerror(rc);
}

// The transparent index of a palette PNG when its transparency is one fully
// transparent entry, else -1 (more than that asks for RGBA); none: -2.
int SingleTransparent(spng_ctx *ctx) {
  spng_trns trns{};
  if (spng_get_trns(ctx, &trns) != 0) return -2;
  int found = -2;
  // Entries the tRNS chunk leaves out are opaque, so only the listed ones matter. Alphas 255, 0,
  // 255 give 1; a single 128, or two zeros, give -1.
  for (uint32_t i = 0; i < trns.n_type3_entries; ++i) {
    if (trns.type3_alpha[i] == 255) continue;
    if (trns.type3_alpha[i] != 0 || found >= 0) return -1;
    found = static_cast<int>(i);
  }
  return found;
}

ReadResult Refused(std::string why) {
  ReadResult r;
  r.error = std::move(why);
  return r;
}

}  // namespace

bool Available() { return true; }

ReadResult Read(input::Reader &reader, const picture::Limits &limits) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return Refused("out of memory");
  Stream stream{reader};
  spng_set_png_stream(ctx.get(), ReadStream, &stream);
  spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkLimit);
  spng_ihdr ihdr{};
  int rc = spng_get_ihdr(ctx.get(), &ihdr);
  if (rc != 0) return Refused(Why(rc, reader));
  // Widened before multiplying: 70000 x 70000 is 4.9 billion pixels, which would wrap in 32 bits
  // and slip under the limit.
  const uint64_t pixels = uint64_t{ihdr.width} * ihdr.height;
  if (pixels > limits.maxPixels) {
    return Refused(std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) + " is " +
                   std::to_string(pixels) + " pixels, more than --max-pixels " +
                   std::to_string(limits.maxPixels));
  }
  ReadResult result;
  if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
    // Read before any decoding, because a context decodes its image once. With -1 the block below
    // is skipped and the same context is still fresh for the RGBA path.
    const int transparent = SingleTransparent(ctx.get());
    spng_plte plte{};
    rc = spng_get_plte(ctx.get(), &plte);
    if (rc != 0) return Refused(Why(rc, reader));
    if (transparent != -1) {
      // Decoded in the file's own packing, then one index a pixel.
      size_t packedBytes = 0;
      rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &packedBytes);
      std::vector<uint8_t> packed(rc == 0 ? packedBytes : 0);
      if (rc == 0) rc = spng_decode_image(ctx.get(), packed.data(), packed.size(), SPNG_FMT_PNG, 0);
      if (rc != 0) return Refused(Why(rc, reader));
      const uint32_t depth = ihdr.bit_depth;
      // Each packed row is padded to a whole byte, so 10 pixels at 2 bits take 3 bytes. libspng
      // rejects a zero height with the header, which keeps this division valid.
      const size_t rowBytes = packed.size() / ihdr.height;
      std::vector<uint8_t> indices(static_cast<size_t>(pixels));
      for (uint32_t y = 0; y < ihdr.height; ++y) {
        const uint8_t *row = packed.data() + rowBytes * y;
        uint8_t *out = indices.data() + static_cast<size_t>(y) * ihdr.width;
        for (uint32_t x = 0; x < ihdr.width; ++x) {
          // PNG puts the leftmost pixel in the high bits. At depth 2, x = 5 starts at bit 10: byte
          // 1, shift 8 - 2 - 2 = 4, mask 3. At depth 8 the shift is 0 and the mask 255.
          const size_t bit = static_cast<size_t>(x) * depth;
          out[x] =
              static_cast<uint8_t>((row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1));
        }
      }
      std::vector<ruvgif::Rgb> palette(plte.n_entries);
      for (uint32_t i = 0; i < plte.n_entries; ++i) {
        palette[i] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue};
      }
      for (uint8_t &i : indices) {
        if (i >= palette.size()) i = 0;  // an index past the table reads as the first colour
      }
      // The library's layout has no 2-bit form, so 2-bit files are widened to 4 bits; the index
      // values stay the same.
      ruvgif::Image image = picture::FromIndices(ihdr.width, ihdr.height, indices, palette,
                                                 ihdr.bit_depth == 1   ? 1
                                                 : ihdr.bit_depth <= 4 ? 4
                                                                       : 8);
      if (transparent >= 0) image.transparent = static_cast<uint8_t>(transparent);
      result.picture.indexed = std::move(image);
      result.ok = true;
      return result;
    }
  }
  size_t bytes = 0;
  rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &bytes);
  if (rc != 0) return Refused(Why(rc, reader));
  picture::Rgba &rgba = result.picture.rgba;
  rgba.width = ihdr.width;
  rgba.height = ihdr.height;
  rgba.pixels.resize(bytes);
  // SPNG_DECODE_TRNS turns the tRNS chunk into alpha; without it, partly transparent palettes and
  // colour-keyed images would come out opaque.
  rc = spng_decode_image(ctx.get(), rgba.pixels.data(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  if (rc != 0) return Refused(Why(rc, reader));
  result.ok = true;
  return result;
}

namespace {

// Shared by both writers. data must hold the rows top first, without padding beyond whole bytes,
// in exactly the depth and colour type of ihdr, as SPNG_FMT_PNG means no conversion. Once a step
// fails, rc holds its code and the later steps are skipped, so the message names the first
// failure.
std::vector<uint8_t> Encode(spng_ihdr ihdr, const spng_plte *plte, const spng_trns *trns,
                            const std::vector<uint8_t> &data, std::string &error) {
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) {
    error = "out of memory";
    return {};
  }
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  int rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc == 0 && plte != nullptr) rc = spng_set_plte(ctx.get(), const_cast<spng_plte *>(plte));
  if (rc == 0 && trns != nullptr) rc = spng_set_trns(ctx.get(), const_cast<spng_trns *>(trns));
  if (rc == 0) {
    rc = spng_encode_image(ctx.get(), data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  size_t size = 0;
  void *buffer = rc == 0 ? spng_get_png_buffer(ctx.get(), &size, &rc) : nullptr;
  if (buffer == nullptr) {
    error = std::string("cannot make the PNG: ") + spng_strerror(rc);
    return {};
  }
  const uint8_t *begin = static_cast<const uint8_t *>(buffer);
  // spng_get_png_buffer hands the buffer over to the caller, so it is copied into the vector and
  // then freed here; freeing the context would not release it.
  std::vector<uint8_t> out(begin, begin + size);
  std::free(buffer);
  return out;
}

}  // namespace

std::vector<uint8_t> WriteIndexed(const ruvgif::Image &image, std::string &error) {
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = static_cast<uint8_t>(image.bpp);
  ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
  spng_plte plte{};
  plte.n_entries = static_cast<uint32_t>(std::min<size_t>(image.palette.size(), 256));
  for (uint32_t i = 0; i < plte.n_entries; ++i) {
    plte.entries[i] = {image.palette[i].r, image.palette[i].g, image.palette[i].b, 255};
  }
  spng_trns trns{};
  if (image.transparent) {
    // tRNS lists alphas from entry 0 up to the last one that matters: transparent index 5 needs 6
    // entries, five of 255 and then a 0.
    trns.n_type3_entries = *image.transparent + 1u;
    std::memset(trns.type3_alpha, 255, sizeof trns.type3_alpha);
    trns.type3_alpha[*image.transparent] = 0;
  }
  // PNG rows: top row first, each as many bytes as its pixels need.
  const size_t rowBytes = (static_cast<size_t>(image.width) * image.bpp + 7) / 8;
  std::vector<uint8_t> data(rowBytes * image.height);
  for (uint32_t y = 0; y < image.height; ++y) {
    std::memcpy(data.data() + rowBytes * y, image.row(y).data(), rowBytes);
  }
  return Encode(ihdr, &plte, image.transparent ? &trns : nullptr, data, error);
}

std::vector<uint8_t> WriteRgba(const picture::Rgba &image, std::string &error) {
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  return Encode(ihdr, nullptr, nullptr, image.pixels, error);
}

#else

namespace {

// The stand-alone functions below keep the signatures of the libspng ones, so callers build
// unchanged and get this sentence as an ordinary error.
constexpr const char *kMissing = "PNG files need libspng, which this build of ruvgif lacks";

}  // namespace

bool Available() { return false; }

ReadResult Read(input::Reader &, const picture::Limits &) {
  ReadResult r;
  r.error = kMissing;
  return r;
}

std::vector<uint8_t> WriteIndexed(const ruvgif::Image &, std::string &error) {
  error = kMissing;
  return {};
}

std::vector<uint8_t> WriteRgba(const picture::Rgba &, std::string &error) {
  error = kMissing;
  return {};
}

#endif

}  // namespace png
