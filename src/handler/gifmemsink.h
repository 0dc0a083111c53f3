// A write stream into memory, for image data that is coded before it is
// known whether it goes out: the bytes collect in a buffer from the memory
// hooks, kept from one use to the next.
#pragma once

#include <cstdint>

#include "ruvgif/xio.h"

struct GIFMEMSINK {
  HXIO hXio;         // null until the first open
  uint8_t *pbData;   // cbData bytes written since the last reset
  uint32_t cbData;
  uint32_t cbCapacity;
};

// Makes the stream on first use and empties it. QKERR_OUT_OF_MEMORY when the
// stream cannot be made. The sink must not move while its stream exists.
QKRC GifMemSinkReset(GIFMEMSINK *pSink) noexcept;
// Closes the stream and releases the buffer.
void GifMemSinkRelease(GIFMEMSINK *pSink) noexcept;
