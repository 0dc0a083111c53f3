// Wuffs as a benchmark peer: the first frame decoded to one palette index a
// pixel. Built in only when the single-file release was found at configure
// time; it is never part of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ruvbench {

// Whether the peer is built in; when not, a line that says why.
bool WuffsBuiltIn();
const char *WuffsMissingWhy();

// One decoder from allocation to release, as a host decoding one file does:
// the first frame of the GIF in data, one index a pixel, into *pPixels (whose
// first 1024 bytes take the palette). *pWork is the decoder's scratch, kept
// between calls. False on any failure.
bool WuffsDecode(const uint8_t *pbData, size_t cbData, std::vector<uint8_t> *pPixels,
                 std::vector<uint8_t> *pWork, uint32_t *pulWidth, uint32_t *pulHeight);

}  // namespace ruvbench
