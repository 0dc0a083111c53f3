// The attribute query shared by the format handlers of the family: every
// attribute that follows from the public header of the handler record alone.
#pragma once

#include <cstdint>

#include "ruvgif/handler.h"

// Bytes per row of an image of the family: rows padded to whole 32-bit words.
constexpr uint32_t RuvStride(uint32_t ulWidth, uint32_t ulBpp) noexcept {
  return (ulWidth * ulBpp + 31) / 32 * 4;
}

// Answers ulAttr into the cbBuffer bytes at pBuffer. pColorTable is the
// handler's table of 256 colour entries (blue, green, red, 0), or null when it
// has none. RUVERR_BAD_ATTRIBUTE means the id is not a common attribute; the
// handler then answers it itself (the buffer check has been made by then). A
// query that passes the checks sets a width or height of 0 to 1.
QKRC RuvQueryCommonAttr(RUVHANDLER *pHandler, uint32_t ulAttr, uint32_t cbBuffer, void *pBuffer,
                        const uint32_t *pColorTable) noexcept;
