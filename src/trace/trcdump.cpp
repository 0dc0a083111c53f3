// Memory dumps: hexadecimal lines of 8 bytes, text lines of 60.
#include <cstdio>

#include "trace/trcinst.h"

namespace {

constexpr uint32_t kHexBytes = 8;
constexpr uint32_t kTextBytes = 60;

// Bytes 0 to 31 show as "."; every other value as itself.
char Shown(uint8_t b) noexcept { return b < 32 ? '.' : static_cast<char>(b); }

// "    %08X  " and, for a hexadecimal line, a column per byte, blanks for the
// missing ones and two blanks; then the bytes as characters.
size_t FormatDumpLine(char *pszLine, size_t cbLine, uint32_t ulOffset, const uint8_t *pb,
                      uint32_t cb, bool fHex) noexcept {
  int cch = std::snprintf(pszLine, cbLine, "    %08X  ", ulOffset);
  auto ich = static_cast<size_t>(cch);
  if (fHex) {
    for (uint32_t i = 0; i < kHexBytes; ++i) {
      if (i < cb) {
        std::snprintf(pszLine + ich, cbLine - ich, "%02X ", pb[i]);
      } else {
        std::snprintf(pszLine + ich, cbLine - ich, "   ");
      }
      ich += 3;
    }
    pszLine[ich++] = ' ';
    pszLine[ich++] = ' ';
  }
  for (uint32_t i = 0; i < cb; ++i) pszLine[ich++] = Shown(pb[i]);
  pszLine[ich] = '\0';
  return ich;
}

}  // namespace

int32_t TrcDumpHex(HTRC hTrc, const char *pszFile, int32_t lLine, const void *pData,
                   uint32_t cb) noexcept {
  if (TrcIsSuppressed() || pData == nullptr) return 0;
  const auto *pb = static_cast<const uint8_t *>(pData);
  char szLine[4 + 8 + 2 + 3 * kHexBytes + 2 + kHexBytes + 1];
  for (uint32_t ib = 0; ib < cb; ib += kHexBytes) {
    uint32_t cbLine = cb - ib < kHexBytes ? cb - ib : kHexBytes;
    FormatDumpLine(szLine, sizeof szLine, ib, pb + ib, cbLine, true);
    TrcLow(hTrc, pszFile, lLine, "%s", szLine);
  }
  return 0;
}

int32_t TrcDumpText(HTRC hTrc, const char *pszFile, int32_t lLine, const void *pData,
                    uint32_t cb) noexcept {
  if (TrcIsSuppressed() || pData == nullptr) return 0;
  const auto *pb = static_cast<const uint8_t *>(pData);
  char szLine[4 + 8 + 2 + kTextBytes + 1];
  for (uint32_t ib = 0; ib < cb; ib += kTextBytes) {
    uint32_t cbLine = cb - ib < kTextBytes ? cb - ib : kTextBytes;
    FormatDumpLine(szLine, sizeof szLine, ib, pb + ib, cbLine, false);
    TrcInfo(hTrc, pszFile, lLine, "%s", szLine);
  }
  return 0;
}
