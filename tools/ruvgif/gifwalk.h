// What a GIF file holds beside its pixels, found by walking its blocks: the
// version, the colour tables as stored (their entry counts), comments. The
// walk reads the bytes it is given and stops at the trailer, at the end of
// the bytes or at the first block it does not understand.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gifwalk {

struct Structure {
  std::string version;                // "GIF87a", "GIF89a" or "unknown"
  uint32_t globalTable = 0;           // entries of the global table, 0 without one
  std::vector<uint32_t> localTables;  // per image: entries of its local table, 0 without one
  std::vector<std::string> comments;  // the comment extensions, in file order
  bool trailer = false;               // the walk reached the trailer
};

Structure Walk(std::span<const uint8_t> gif);

}  // namespace gifwalk
