// The Wuffs peer (see wuffspeer.h). Its implementation is compiled into
// wuffs_frames.c; here only its declarations are seen.
#include "wuffspeer.h"

#include <cstdlib>

#if RUVGIF_HAVE_WUFFS
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include RUVGIF_WUFFS_HEADER
#endif

namespace ruvbench {

#if RUVGIF_HAVE_WUFFS

// Decodes the first frame to palette indices through the Wuffs C API, or stands in with stubs of
// the same signatures when Wuffs is not built in. In WuffsDecode, status carries the outcome from
// step to step: after a failure the later decoding steps are skipped, and control still reaches
// the one free. The caller owns both vectors, so their storage can serve the next call.
bool WuffsBuiltIn() { return true; }
const char *WuffsMissingWhy() { return ""; }

bool WuffsDecode(const uint8_t *pbData, size_t cbData, std::vector<uint8_t> *pPixels,
                 std::vector<uint8_t> *pWork, uint32_t *pulWidth, uint32_t *pulHeight) {
  auto *dec = static_cast<wuffs_gif__decoder *>(std::malloc(sizeof__wuffs_gif__decoder()));
  if (dec == nullptr) return false;
  bool ok = false;
  wuffs_base__status status =
      wuffs_gif__decoder__initialize(dec, sizeof__wuffs_gif__decoder(), WUFFS_VERSION,
                                     WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED);
  wuffs_base__io_buffer src =
      wuffs_base__ptr_u8__reader(const_cast<uint8_t *>(pbData), cbData, true);
  wuffs_base__image_config config{};
  if (wuffs_base__status__is_ok(&status)) {
    status = wuffs_gif__decoder__decode_image_config(dec, &config, &src);
  }
  if (wuffs_base__status__is_ok(&status)) {
    const uint32_t w = wuffs_base__pixel_config__width(&config.pixcfg);
    const uint32_t h = wuffs_base__pixel_config__height(&config.pixcfg);
    // Must come before the pixel buffer is set up, as this format makes it hold a palette and one
    // byte a pixel.
    wuffs_base__pixel_config__set(&config.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                  WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
    // The palette comes first, then the indices: 100 x 50 pixels need 1024 + 5000 = 6024 bytes.
    const size_t cb = WUFFS_BASE__PIXEL_FORMAT__INDEXED__PALETTE_BYTE_LENGTH + size_t{w} * h;
    // The vector only grows, so after a larger image its size exceeds this one's; take the extent
    // from the width and height.
    if (pPixels->size() < cb) pPixels->resize(cb);
    const uint64_t cbWork = wuffs_gif__decoder__workbuf_len(dec).max_incl;
    if (pWork->size() < cbWork) pWork->resize(static_cast<size_t>(cbWork));
    wuffs_base__pixel_buffer pixels{};
    status = wuffs_base__pixel_buffer__set_from_slice(
        &pixels, &config.pixcfg, wuffs_base__make_slice_u8(pPixels->data(), pPixels->size()));
    wuffs_base__frame_config frame{};
    if (wuffs_base__status__is_ok(&status)) {
      status = wuffs_gif__decoder__decode_frame_config(dec, &frame, &src);
    }
    if (wuffs_base__status__is_ok(&status)) {
      status = wuffs_gif__decoder__decode_frame(
          dec, &pixels, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
          wuffs_base__make_slice_u8(pWork->data(), pWork->size()), nullptr);
    }
    // Width and height are set even when the frame itself fails, but stay untouched when the image
    // config could not be read.
    ok = wuffs_base__status__is_ok(&status);
    *pulWidth = w;
    *pulHeight = h;
  }
  std::free(dec);
  return ok;
}

#else

bool WuffsBuiltIn() { return false; }
const char *WuffsMissingWhy() {
  // RUVGIF_WUFFS_MISSING has to expand to a string literal, since it is joined to its neighbours
  // at compile time.
  return "Wuffs column left out: " RUVGIF_WUFFS_MISSING " was not found when the benchmarks "
         "were configured";
}
bool WuffsDecode(const uint8_t *, size_t, std::vector<uint8_t> *, std::vector<uint8_t> *,
                 uint32_t *, uint32_t *) {
  return false;
}

#endif

}  // namespace ruvbench
