/*
 * Walks the GIF block by block with one offset, decoding no pixels. Walk reads the signature,
 * screen and global table size, then moves from block to block, and SubBlocks advances the same
 * offset over their data. Damage is no error: the walk ends and returns what it has gathered so
 * far.
 */
#include "gifwalk.h"

#include <cstring>

namespace gifwalk {

namespace {

constexpr size_t kHeader = 6;
constexpr size_t kScreen = 7;
constexpr size_t kDescriptor = 10;
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kComment = 0xFE;
// A comment is cut after this many bytes: info shows text, not payloads.
constexpr size_t kCommentLimit = 65536;

// The top bit says a table exists and the low three bits give its size: 0x80 means 2 entries, 0x87
// means 256.
uint32_t TableEntries(uint8_t flags) { return (flags & 0x80) != 0 ? 2u << (flags & 7) : 0; }

// Skips data sub-blocks from at, collecting their bytes when asked; false
// when the bytes end before the terminator.
bool SubBlocks(std::span<const uint8_t> b, size_t &at, std::string *text) {
  while (at < b.size()) {
    const size_t n = b[at++];
    if (n == 0) return true;
    // Since at never exceeds the size here, the subtraction cannot wrap, as at + n might.
    if (n > b.size() - at) return false;
    if (text != nullptr && text->size() < kCommentLimit) {
      text->append(reinterpret_cast<const char *>(b.data() + at),
                   std::min(n, kCommentLimit - text->size()));
    }
    at += n;
  }
  return false;
}

}  // namespace

Structure Walk(std::span<const uint8_t> b) {
  Structure s;
  s.version = "unknown";
  if (b.size() >= kHeader &&
      (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0)) {
    s.version.assign(reinterpret_cast<const char *>(b.data()), kHeader);
  }
  if (b.size() < kHeader + kScreen) return s;
  s.globalTable = TableEntries(b[10]);
  size_t at = kHeader + kScreen + 3 * size_t{s.globalTable};
  while (at < b.size()) {
    const uint8_t kind = b[at++];
    if (kind == kTrailer) {
      s.trailer = true;
      break;
    }
    if (kind == kExtension) {
      if (at >= b.size()) break;
      const uint8_t label = b[at++];
      std::string comment;
      if (!SubBlocks(b, at, label == kComment ? &comment : nullptr)) {
        // A comment cut off by the end of the bytes is still kept.
        if (label == kComment) s.comments.push_back(comment);
        break;
      }
      if (label == kComment) s.comments.push_back(comment);
    } else if (kind == kImage) {
      if (b.size() - at < kDescriptor - 1) break;
      const uint32_t local = TableEntries(b[at + 8]);
      s.localTables.push_back(local);
      // The offset may land past the end; SubBlocks then returns false without reading.
      at += kDescriptor - 1 + 3 * size_t{local} + 1;  // descriptor, table, code size
      if (!SubBlocks(b, at, nullptr)) break;
    } else {
      break;
    }
  }
  return s;
}

}  // namespace gifwalk
