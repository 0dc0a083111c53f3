// The common attribute query of the family's handlers.
#include "handler/ruvqattr.h"

#include <cstring>

#include "trace/trace.h"

namespace {

constexpr const char *kSource = "ruvqattr.c";

// Both texts are string literals, so the entry that a lookup returns stays valid for as long as
// the program runs.
struct COMPRESSIONNAME {
  uint32_t ulId;
  const char *pszDisplay;
  const char *pszShort;
};

// Searched by id only. RUVCOMP_JPEG and RUVCOMP_JPEG2 carry the same two texts, so a text cannot
// be mapped back to a single id.
constexpr COMPRESSIONNAME kCompressionNames[] = {
    {RUVCOMP_NONE, "- uncompressed -", "NONE"},
    {RUVCOMP_RLE, "Run Length Encoding", "RLE"},
    {RUVCOMP_LZW, "Lempel-Ziv & Welch", "LZW"},
    {RUVCOMP_PACKBITS, "Packbits", "PACKBITS"},
    {RUVCOMP_CCITT, "CCITT RLE Modified Huffman", "CCITT"},
    {RUVCOMP_FAXG3, "FAX Group 3", "FAXG3"},
    {RUVCOMP_FAXG4, "FAX Group 4", "FAXG4"},
    {RUVCOMP_MMR, "Tzo MMR", "MMR"},
    {RUVCOMP_IPFIX, "Info Process Fix", "IPFIX"},
    {RUVCOMP_JPEG, "JPEG", "JPEG"},
    {RUVCOMP_PCD, "Kodak Photo-CD", "PCD"},
    {RUVCOMP_JPEG2, "JPEG", "JPEG"},
};
constexpr const char *kUnknownCompression = "- unknown -";

// A linear search that returns null for an id outside the table; the two name queries turn that
// null into RUVERR_BAD_COMPRESSION.
constexpr const COMPRESSIONNAME *FindCompression(uint32_t ulId) noexcept {
  for (const COMPRESSIONNAME &name : kCompressionNames) {
    if (name.ulId == ulId) return &name;
  }
  return nullptr;
}

// Selects the buffer rule in RuvQueryCommonAttr: text is cut to fit and needs one byte at least,
// while other values must fit whole. A text attribute numbered outside both ranges would get the
// 4-byte rule instead.
constexpr bool IsTextAttr(uint32_t ulAttr) noexcept {
  return (ulAttr >= RUVATTR_EXTENSION && ulAttr <= RUVATTR_DESCRIPTION) ||
         (ulAttr >= 24 && ulAttr <= RUVATTR_COMPRESSION_SHORT_NAME);
}

// Bits per pixel and image type that go together.
constexpr bool IsValidCombination(uint32_t ulBpp, uint32_t ulType) noexcept {
  // Only depths of 1, 4, 8 and 24 pass, which also keeps the shift by ulBpp in QueryColorMap
  // within 32 bits.
  switch (ulBpp) {
    case 1:
      return ulType == RUVTYPE_BW || ulType == RUVTYPE_GREY || ulType == RUVTYPE_PALETTE;
    case 4:
    case 8:
      return ulType == RUVTYPE_GREY || ulType == RUVTYPE_PALETTE;
    case 24:
      return ulType == RUVTYPE_RGB || ulType == RUVTYPE_RGB16 || ulType == RUVTYPE_RGB32;
    default:
      return false;
  }
}

constexpr bool IsRgbType(uint32_t ulType) noexcept {
  return ulType == RUVTYPE_RGB || ulType == RUVTYPE_RGB16 || ulType == RUVTYPE_RGB32;
}

// Copies at most cbBuffer bytes of the text (cbText bytes at most, the size of
// its field), pads with NUL bytes and terminates at cbBuffer - 1.
void PutText(void *pBuffer, uint32_t cbBuffer, const char *pszText, size_t cbText) noexcept {
  char *psz = static_cast<char *>(pBuffer);
  // The smaller of field and buffer bounds the scan, so a field filled to its last byte without a
  // NUL is not read past its end. Literals come with SIZE_MAX, which leaves cbBuffer as the bound.
  size_t cb = strnlen(pszText, cbText < cbBuffer ? cbText : cbBuffer);
  std::memcpy(psz, pszText, cb);
  std::memset(psz + cb, 0, cbBuffer - cb);
  // Matters when the text fills the buffer: "PACKBITS" into 5 bytes is copied as "PACKB" and
  // becomes "PACK". The index needs cbBuffer to be at least 1, which RuvQueryCommonAttr checks
  // before it gets here.
  psz[cbBuffer - 1] = '\0';
}

// Copied bytewise, so the caller's buffer needs no particular alignment; the 4 bytes of room were
// checked at the start of the query.
void PutValue(void *pBuffer, uint32_t ulValue) noexcept { std::memcpy(pBuffer, &ulValue, 4); }

// Grey and black-and-white maps are computed, palette maps are copied from the handler's table. It
// relies on the caller having passed IsValidCombination, so beyond the RGB test the depth is 1, 4
// or 8.
QKRC QueryColorMap(const RUVHANDLER *pHandler, uint32_t cbBuffer, void *pBuffer,
                   const uint32_t *pColorTable) noexcept {
  if (IsRgbType(pHandler->ulImageType)) return RUVERR_NO_PALETTE;
  const uint32_t cEntries = 1u << pHandler->ulBpp;
  // Dividing the size avoids multiplying the count. At 8 bits per pixel 256 entries are needed:
  // 1023 / 4 gives 255 and fails, 1024 bytes are enough.
  if (cbBuffer / 4 < cEntries) return RUVERR_BUFFER_TOO_SMALL;
  uint8_t *pb = static_cast<uint8_t *>(pBuffer);
  if (pHandler->ulImageType == RUVTYPE_BW || pHandler->ulImageType == RUVTYPE_GREY) {
    // Spreads the levels evenly from 0 to 255: the step is 255 for 2 entries, 17 for 16 and 1 for
    // 256. The division leaves no remainder at these depths, so the last entry is exactly 255.
    const uint32_t ulStep = 255 / (cEntries - 1);
    for (uint32_t i = 0; i < cEntries; ++i) {
      std::memset(pb + 4 * i, static_cast<int>(i * ulStep), 3);  // byte 3 stays
    }
    return QK_OK;
  }
  if (pColorTable == nullptr) return RUVERR_NO_PALETTE;
  // Takes just the entries the depth can address, for example 64 bytes of the 256-entry table at 4
  // bits per pixel.
  std::memcpy(pb, pColorTable, 4 * cEntries);
  return QK_OK;
}

// Width and height as queries answer them: the target size where one is set.
uint32_t AnsweredWidth(const RUVHANDLER &h) noexcept {
  return h.ulTargetWidth != 0 ? h.ulTargetWidth : h.ulWidth;
}
uint32_t AnsweredHeight(const RUVHANDLER &h) noexcept {
  return h.ulTargetHeight != 0 ? h.ulTargetHeight : h.ulHeight;
}
// The further 24-bit colour types are answered as the first.
uint32_t AnsweredType(const RUVHANDLER &h) noexcept {
  return IsRgbType(h.ulImageType) ? RUVTYPE_RGB : h.ulImageType;
}

// The attributes answered by one 32-bit value of the public header.
struct VALUEATTR {
  uint32_t ulAttr;
  uint32_t (*pfnValue)(const RUVHANDLER &h) noexcept;
};

// The target size affects only the plain attributes, the FILE ones keep the stored size. With 24
// bits, a width of 100 and a target width of 10, RUVATTR_BYTES_PER_LINE gives 32 and
// RUVATTR_FILE_BYTES_PER_LINE gives 300.
constexpr VALUEATTR kValueAttrs[] = {
    {RUVATTR_HANDLER_TYPE, [](const RUVHANDLER &h) noexcept { return h.ulHandlerType; }},
    {RUVATTR_BYTES_PER_LINE,
     [](const RUVHANDLER &h) noexcept { return RuvStride(AnsweredWidth(h), h.ulBpp); }},
    {RUVATTR_IMAGE_COMPLETE, [](const RUVHANDLER &h) noexcept { return h.fImageComplete; }},
    {RUVATTR_ROWS_DONE, [](const RUVHANDLER &h) noexcept { return h.progress.ulDone; }},
    {RUVATTR_WIDTH, AnsweredWidth},
    {RUVATTR_HEIGHT, AnsweredHeight},
    {RUVATTR_TARGET_WIDTH, [](const RUVHANDLER &h) noexcept { return h.ulTargetWidth; }},
    {RUVATTR_TARGET_HEIGHT, [](const RUVHANDLER &h) noexcept { return h.ulTargetHeight; }},
    {RUVATTR_BPP, [](const RUVHANDLER &h) noexcept { return h.ulBpp; }},
    {RUVATTR_COMPRESSION, [](const RUVHANDLER &h) noexcept { return h.ulCompression; }},
    {RUVATTR_PLANES, [](const RUVHANDLER &h) noexcept { return h.ulPlanes; }},
    {RUVATTR_XRESOLUTION, [](const RUVHANDLER &h) noexcept { return h.ulXResolution; }},
    {RUVATTR_YRESOLUTION, [](const RUVHANDLER &h) noexcept { return h.ulYResolution; }},
    {RUVATTR_IMAGE_TYPE, AnsweredType},
    {RUVATTR_FILE_BYTES_PER_LINE,
     [](const RUVHANDLER &h) noexcept { return RuvStride(h.ulWidth, h.ulBpp); }},
    {RUVATTR_FILE_WIDTH, [](const RUVHANDLER &h) noexcept { return h.ulWidth; }},
    {RUVATTR_FILE_HEIGHT, [](const RUVHANDLER &h) noexcept { return h.ulHeight; }},
    {RUVATTR_FILE_BPP, [](const RUVHANDLER &h) noexcept { return h.ulBpp; }},
    {RUVATTR_FILE_XRESOLUTION, [](const RUVHANDLER &h) noexcept { return h.ulXResolution; }},
    {RUVATTR_FILE_YRESOLUTION, [](const RUVHANDLER &h) noexcept { return h.ulYResolution; }},
    {RUVATTR_FILE_IMAGE_TYPE, AnsweredType},
    {RUVATTR_PROGRESS_USER, [](const RUVHANDLER &h) noexcept { return h.progress.ulUser; }},
};

}  // namespace

// Runs in a fixed order: check and clear the buffer, check what the attribute depends on, fill in
// a missing geometry, then answer from kValueAttrs or the switch. An early return leaves the
// handler record unchanged.
QKRC RuvQueryCommonAttr(RUVHANDLER *pHandler, uint32_t ulAttr, uint32_t cbBuffer, void *pBuffer,
                        const uint32_t *pColorTable) noexcept {
  if (pBuffer == nullptr) return QKERR_ILLEGAL_PARAMETER;
  if (IsTextAttr(ulAttr)) {
    if (cbBuffer == 0) return RUVERR_BUFFER_TOO_SMALL;
    // Cleared before any later check can fail, so a failing query leaves an empty text or a zero
    // value rather than the caller's old bytes.
    static_cast<char *>(pBuffer)[0] = '\0';
  } else if (ulAttr == RUVATTR_PROGRESS_CALLBACK) {
    // A pointer-sized value.
    if (cbBuffer < sizeof(PFNRUVPROGRESS)) return RUVERR_BUFFER_TOO_SMALL;
    std::memset(pBuffer, 0, sizeof(PFNRUVPROGRESS));
  } else if (ulAttr != RUVATTR_COLOR_MAP) {
    if (cbBuffer < 4) return RUVERR_BUFFER_TOO_SMALL;
    std::memset(pBuffer, 0, 4);
  }

  // These three depend on image type and depth together. The two compression attributes are only
  // checked here: they have no case below and end in RUVERR_BAD_ATTRIBUTE, so the handler answers
  // them knowing the combination is valid.
  if (ulAttr == RUVATTR_SUPPORTED_COMPRESSIONS || ulAttr == RUVATTR_DEFAULT_COMPRESSION ||
      ulAttr == RUVATTR_COLOR_MAP) {
    if (pHandler->ulImageType == 0) {
      TrcError(nullptr, kSource, __LINE__,
               "Image type has to be specified to query RUVATTR_SUPPORTED_COMPRESSIONS / "
               "RUVATTR_DEFAULT_COMPRESSION / RUVATTR_COLOR_MAP");
      return RUVERR_NOT_SPECIFIED;
    }
    if (pHandler->ulBpp == 0) {
      TrcError(nullptr, kSource, __LINE__,
               "Bpp have to be specified to query RUVATTR_SUPPORTED_COMPRESSIONS / "
               "RUVATTR_DEFAULT_COMPRESSION / RUVATTR_COLOR_MAP");
      return RUVERR_NOT_SPECIFIED;
    }
    if (!IsValidCombination(pHandler->ulBpp, pHandler->ulImageType)) {
      return RUVERR_BAD_COMBINATION;
    }
  }

  // A host that queries before it sets the geometry gets (and keeps) 1 x 1.
  if (pHandler->ulWidth == 0) pHandler->ulWidth = 1;
  if (pHandler->ulHeight == 0) pHandler->ulHeight = 1;

  // Comes after the geometry is filled in, so a row length asked for with no width set is that of
  // one pixel: 4 bytes at 24 bits.
  for (const VALUEATTR &attr : kValueAttrs) {
    if (attr.ulAttr == ulAttr) {
      PutValue(pBuffer, attr.pfnValue(*pHandler));
      return QK_OK;
    }
  }
  const RUVHANDLER &h = *pHandler;
  const COMPRESSIONNAME *pName = FindCompression(h.ulCompression);
  switch (ulAttr) {
    case RUVATTR_EXTENSION:
      PutText(pBuffer, cbBuffer, h.szExtension, sizeof h.szExtension);
      return QK_OK;
    case RUVATTR_DESCRIPTION:
      PutText(pBuffer, cbBuffer, h.szDescription, sizeof h.szDescription);
      return QK_OK;
    // An unknown id still fills the buffer with the placeholder text, and the return code reports
    // the failure; a caller may show the text either way.
    case RUVATTR_COMPRESSION_NAME:
      PutText(pBuffer, cbBuffer, pName != nullptr ? pName->pszDisplay : kUnknownCompression,
              SIZE_MAX);
      return pName != nullptr ? QK_OK : RUVERR_BAD_COMPRESSION;
    case RUVATTR_COMPRESSION_SHORT_NAME:
      PutText(pBuffer, cbBuffer, pName != nullptr ? pName->pszShort : "", SIZE_MAX);
      return pName != nullptr ? QK_OK : RUVERR_BAD_COMPRESSION;
    case RUVATTR_COLOR_MAP:
      return QueryColorMap(pHandler, cbBuffer, pBuffer, pColorTable);
    case RUVATTR_PROGRESS_CALLBACK:
      std::memcpy(pBuffer, &h.progress.pfnProgress, sizeof h.progress.pfnProgress);
      return QK_OK;
    case RUVATTR_OS_HANDLE:
      std::memcpy(pBuffer, &h.hFile, 4);
      return QK_OK;
    default:
      // Reached with the buffer checked, its first bytes cleared and the geometry filled in, so
      // the handler can go on to its own attributes.
      return RUVERR_BAD_ATTRIBUTE;
  }
}
