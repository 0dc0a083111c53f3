// The GIF stream parser: from the byte after the signature up to the first
// image descriptor and its local colour table, and the sub-block reader and
// skipper that extensions and the image data share.
#pragma once

#include <cstdint>

#include "handler/gifhandler.h"
#include "ruvgif/xio.h"

// Reads cb bytes, going on after short reads until they are all there or the
// stream reports an end, an error or no progress. Returns the count that arrived.
int32_t GifReadFully(HXIO hXio, void *pBuffer, int32_t cb) noexcept;

// Reads cEntries colour-table entries (red, green, blue) into aColorTable as
// blue, green, red, 0; bytes that cannot be read keep the entry's old value.
void GifReadColorTable(uint32_t *aColorTable, int32_t cEntries, HXIO hXio) noexcept;

// Reads one sub-block into pbBuffer (at least 255 bytes): its size, 0 for the
// terminator, or -1 when the size byte or the data cannot be read completely.
int32_t GifReadSubBlock(HXIO hXio, uint8_t *pbBuffer) noexcept;

// Reads and drops sub-blocks up to and including the terminator, or up to a
// sub-block that cannot be read.
void GifSkipSubBlocks(HXIO hXio) noexcept;

// Parses the stream of pGif->hXio, standing right behind the signature, up to
// the first image descriptor and its local colour table. QK_OK with the image
// fields of the record filled, or RUVERR_NO_IMAGE.
QKRC GifParseAfterSignature(GIFHANDLER *pGif) noexcept;
