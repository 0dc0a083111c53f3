/*
 * Steps through a GIF's blocks without decoding any pixels and collects what their headers say.
 * Control fields go into a pending frame record, which the next image descriptor completes and
 * stores before a fresh record begins. Data that run out or an unknown block byte end the walk
 * with ok still false, keeping the frames found so far.
 */
#include "support/gifwalk.h"

#include <cstring>

namespace ruvtest {

FileSeen Walk(const std::vector<uint8_t> &b) {
  FileSeen f;
  if (b.size() < 13) return f;
  f.version.assign(b.begin(), b.begin() + 6);
  f.width = b[6] | b[7] << 8;
  f.height = b[8] | b[9] << 8;
  size_t p = 13;
  if ((b[10] & 0x80) != 0) {
    f.globalBits = (b[10] & 7) + 1;
    // A colour takes three bytes, so a size field of 7 gives 8 bits and skips 768 bytes.
    p += 3u << f.globalBits;
  }
  FrameSeen next{};
  next.transparent = -1;
  const auto skipBlocks = [&] {
    while (p < b.size() && b[p] != 0) p += 1 + b[p];
    // Steps over the terminator; cut-off data leave p past the end.
    ++p;
  };
  while (p < b.size()) {
    if (b[p] == 0x3B) {
      f.ok = p + 1 == b.size();
      return f;
    }
    if (b[p] == 0x21 && p + 2 < b.size()) {
      if (b[p + 1] == 0xF9 && p + 7 < b.size()) {
        next.control = true;
        next.disposal = b[p + 3] >> 2 & 7;
        next.delay = b[p + 4] | b[p + 5] << 8;
        next.transparent = (b[p + 3] & 1) ? b[p + 6] : -1;
      } else if (b[p + 1] == 0xFF && p + 18 < b.size() &&
                 std::memcmp(&b[p + 3], "NETSCAPE2.0", 11) == 0) {
        f.loop = b[p + 16] | b[p + 17] << 8;
      }
      p += 2;
      skipBlocks();
    } else if (b[p] == 0x2C && p + 10 < b.size()) {
      next.left = b[p + 1] | b[p + 2] << 8;
      next.top = b[p + 3] | b[p + 4] << 8;
      next.width = b[p + 5] | b[p + 6] << 8;
      next.height = b[p + 7] | b[p + 8] << 8;
      next.localBits = (b[p + 9] & 0x80) ? (b[p + 9] & 7) + 1 : 0;
      p += 10 + (next.localBits ? 3u << next.localBits : 0);
      if (p >= b.size()) return f;
      next.codeSize = b[p++];
      skipBlocks();
      f.frames.push_back(next);
      next = FrameSeen{};
      next.transparent = -1;
    } else {
      return f;
    }
  }
  return f;
}

}  // namespace ruvtest
