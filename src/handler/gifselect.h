// Frame selection and the read handler's frame attributes: which frame the
// next GifRead delivers, in which form, and the one geometry that the public
// header and the attributes then describe.
#pragma once

#include <cstdint>

#include "handler/gifhandler.h"

inline constexpr uint32_t kGifDefaultMaxPixels = 1u << 28;

// The header (width, height, depth, image type) from the selection and mode.
void GifSetHeaderGeometry(GIFHANDLER *pGif) noexcept;

// Frame i's descriptor and the rectangle the read delivers for it. The
// selected frame comes from the record; frame i from the frame table.
struct GIFFRAMEINFO {
  GIFIMAGE image;
  const uint32_t *aTable;
  int32_t lTransparent;
  uint32_t ulDisposal;
};
QKRC GifFrameInfo(GIFHANDLER *pGif, uint32_t i, GIFFRAMEINFO *pInfo) noexcept;

// A read handler's answer for ulAttr: RUVERR_BAD_ATTRIBUTE when the id is none
// of its own (the caller goes on), else the result.
QKRC GifQueryReadAttr(GIFHANDLER *pGif, uint32_t ulAttr, uint32_t *pulValue) noexcept;
QKRC GifSetReadAttr(GIFHANDLER *pGif, uint32_t ulAttr, const void *pValue,
                    bool *pfHandled) noexcept;
