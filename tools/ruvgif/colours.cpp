/*
 * Turns an RGBA picture into an image with a colour table. ToIndexed first flattens the alpha to 0
 * or 255, then tries an exact table. Only when the picture needs more colours than allowed does it
 * go on to libimagequant, and a build without RUVGIF_WITH_IMAGEQUANT returns an error at that
 * point instead. The flattening has to come first, since the lookup keys tell a transparent pixel
 * by an alpha of exactly 0.
 */
#include "colours.h"

#include <algorithm>
#include <unordered_map>

#if defined(RUVGIF_WITH_IMAGEQUANT)
#include <libimagequant.h>

#include <memory>
#endif

namespace colours {

namespace {

// Colours are keyed as 0xRRGGBB; the transparent entry as a key no opaque
// colour has.
constexpr uint32_t kTransparentKey = 0x01000000;

// Any alpha other than 0 counts as opaque here, so BinaryAlpha must have run. Red 255, green 128,
// blue 0 gives 0xFF8000.
uint32_t KeyOf(const uint8_t *p) {
  if (p[3] == 0) return kTransparentKey;
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

void BinaryAlpha(picture::Rgba &rgba) {
  for (size_t i = 0; i < rgba.pixels.size(); i += 4) {
    if (rgba.pixels[i + 3] < kAlphaThreshold) {
      // The colour is cleared along with the alpha, so that see-through pixels of different
      // colours become identical. Alpha 127 ends as 0, alpha 128 as 255.
      std::fill_n(rgba.pixels.begin() + static_cast<ptrdiff_t>(i), 4, 0);
    } else {
      rgba.pixels[i + 3] = 255;
    }
  }
}

// The exact table, or false when the picture has more colours than allowed.
bool Exact(const picture::Rgba &rgba, uint32_t maxColours, Result &result) {
  std::unordered_map<uint32_t, uint8_t> table;
  std::vector<ruvgif::Rgb> palette;
  std::optional<uint8_t> transparent;
  const size_t count = static_cast<size_t>(rgba.width) * rgba.height;
  std::vector<uint8_t> indices(count);
  // No key reaches this value, so the first pixel goes through the table; after it, a run of equal
  // pixels costs one lookup.
  uint32_t lastKey = UINT32_MAX;
  uint8_t lastIndex = 0;
  const uint8_t *p = rgba.pixels.data();
  for (size_t i = 0; i < count; ++i, p += 4) {
    const uint32_t key = KeyOf(p);
    if (key != lastKey) {
      auto [it, added] = table.try_emplace(key, static_cast<uint8_t>(palette.size()));
      if (added) {
        // Tested before the entry is pushed, so exactly maxColours entries fit, the transparent
        // one included. With a limit of 256 the 257th new key returns here, before its index,
        // wrapped to 0 in eight bits, is used; result is still untouched.
        if (palette.size() == maxColours) return false;
        if (key == kTransparentKey) {
          transparent = static_cast<uint8_t>(palette.size());
          palette.push_back({});
        } else {
          palette.push_back({p[0], p[1], p[2]});
        }
      }
      lastKey = key;
      lastIndex = it->second;
    }
    indices[i] = lastIndex;
  }
  // A picture without pixels still gets a table of one black entry.
  if (palette.empty()) palette.push_back({});
  result.image = picture::FromIndices(rgba.width, rgba.height, indices, std::move(palette));
  result.image.transparent = transparent;
  result.ok = true;
  return true;
}

}  // namespace

#if defined(RUVGIF_WITH_IMAGEQUANT)

namespace {

struct AttrFree {
  void operator()(liq_attr *a) const { liq_attr_destroy(a); }
};
struct ImageFree {
  void operator()(liq_image *i) const { liq_image_destroy(i); }
};
struct ResultFree {
  void operator()(liq_result *r) const { liq_result_destroy(r); }
};

}  // namespace

bool QuantizerAvailable() { return true; }

Result ToIndexed(picture::Rgba &rgba, const Options &options) {
  Result result;
  BinaryAlpha(rgba);
  if (Exact(rgba, options.maxColours, result)) return result;
  std::unique_ptr<liq_attr, AttrFree> attr(liq_attr_create());
  if (!attr || liq_set_max_colors(attr.get(), static_cast<int>(options.maxColours)) != LIQ_OK) {
    result.error = "cannot reduce the colours: the quantizer refused its settings";
    return result;
  }
  // The library reads the pixels in place, so rgba must outlive this handle and stay unchanged
  // until then.
  std::unique_ptr<liq_image, ImageFree> image(
      liq_image_create_rgba(attr.get(), rgba.pixels.data(), static_cast<int>(rgba.width),
                            static_cast<int>(rgba.height), 0));
  liq_result *raw = nullptr;
  if (!image || liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) {
    result.error = "cannot reduce the colours of the picture";
    return result;
  }
  std::unique_ptr<liq_result, ResultFree> quantized(raw);
  liq_set_dithering_level(quantized.get(), options.dither ? 1.0f : 0.0f);
  std::vector<uint8_t> indices(static_cast<size_t>(rgba.width) * rgba.height);
  if (liq_write_remapped_image(quantized.get(), image.get(), indices.data(), indices.size()) !=
      LIQ_OK) {
    result.error = "cannot reduce the colours of the picture";
    return result;
  }
  // Fetched after the remapping, which may still refine the colours. The table belongs to the
  // quantized result, hence the copy into palette.
  const liq_palette *table = liq_get_palette(quantized.get());
  std::vector<ruvgif::Rgb> palette;
  std::optional<uint8_t> transparent;
  for (unsigned i = 0; i < table->count; ++i) {
    const liq_color &c = table->entries[i];
    if (c.a == 0 && !transparent) transparent = static_cast<uint8_t>(i);
    palette.push_back(c.a == 0 ? ruvgif::Rgb{} : ruvgif::Rgb{c.r, c.g, c.b});
  }
  result.image = picture::FromIndices(rgba.width, rgba.height, indices, std::move(palette));
  result.image.transparent = transparent;
  result.reduced = true;
  result.ok = true;
  return result;
}

#else

bool QuantizerAvailable() { return false; }

Result ToIndexed(picture::Rgba &rgba, const Options &options) {
  Result result;
  BinaryAlpha(rgba);
  if (!Exact(rgba, options.maxColours, result)) {
    result.error = "the picture has more than " + std::to_string(options.maxColours) +
                   " colours, and this build of ruvgif lacks libimagequant to reduce them";
  }
  return result;
}

#endif

}  // namespace colours
