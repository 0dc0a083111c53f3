// The signature test, the handler check and the layout of the public records.
#include "handler/gifhandler.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "handler/ruvexport.h"
#include "ruvgif.h"

// Compile-time checks stop the build when a field of the public record moves or a record changes
// size, so hosts and handler agree on where each field lies. At run time GifCheck judges data by
// their first six bytes alone, and OpenRead passes it the signature it has just read.
// GifCheckHandler turns a host's pointer back into the private record, which GifRead does before
// it uses any state.
static_assert(std::endian::native == std::endian::little, "tags are compared as bytes");

// The public header is a binary interface: pin every offset on both targets.
#define RUV_AT(field, ilp32, lp64) \
  static_assert(offsetof(RUVHANDLER, field) == (sizeof(void *) == 4 ? (ilp32) : (lp64)), #field)
RUV_AT(szName, 0, 0);
RUV_AT(szExtension, 12, 12);
RUV_AT(szDescription, 16, 16);
RUV_AT(hFile, 80, 80);
RUV_AT(ulHandlerType, 84, 84);
RUV_AT(flOpen, 88, 88);
RUV_AT(fImageComplete, 92, 92);
RUV_AT(ulPlanes, 96, 96);
RUV_AT(ulWidth, 100, 100);
RUV_AT(ulHeight, 104, 104);
RUV_AT(ulBpp, 108, 108);
RUV_AT(ulCompression, 112, 112);
RUV_AT(ulImageType, 116, 116);
RUV_AT(ulXResolution, 120, 120);
RUV_AT(ulYResolution, 124, 124);
RUV_AT(ulTargetWidth, 128, 128);
RUV_AT(ulTargetHeight, 132, 132);
RUV_AT(aulReserved, 136, 136);
RUV_AT(progress, 144, 144);
RUV_AT(progress.pHandler, 144, 144);
// The pointer before this field takes 4 or 8 bytes, so the two layouts part here: 144 + 4 = 148,
// 144 + 8 = 152.
RUV_AT(progress.ulUser, 148, 152);
RUV_AT(progress.ulTotal, 152, 156);
RUV_AT(progress.ulDone, 156, 160);
RUV_AT(progress.ulStop, 160, 164);
RUV_AT(progress.pfnProgress, 164, 168);
RUV_AT(pfnClose, 168, 176);
RUV_AT(pfnRead, 172, 184);
RUV_AT(pfnWrite, 176, 192);
RUV_AT(pfnQueryAttr, 180, 200);
RUV_AT(pfnSetAttr, 184, 208);
RUV_AT(pfnReserved, 188, 216);
#undef RUV_AT
static_assert(sizeof(RUVHANDLER) == (sizeof(void *) == 4 ? 192 : 224));
static_assert(sizeof(RUVPROGRESS) == (sizeof(void *) == 4 ? 24 : 32));
// GifCheckHandler's cast from the public header to the whole record relies on this.
static_assert(offsetof(GIFHANDLER, hdr) == 0);

RUV_EXPORT uint32_t GifCheck(const void *pbData, uint32_t cbData) noexcept {
  if (pbData == nullptr || cbData < 6) return 0;
  return std::memcmp(pbData, "GIF87a", 6) == 0 || std::memcmp(pbData, "GIF89a", 6) == 0;
}
RUV_ALIAS(uint32_t, RuvCheck, GifCheck, (const void *pbData, uint32_t cbData));
RUV_ALIAS_ASM(uint32_t, RuvCheckUnderscore, "_RuvCheck", GifCheck,
              (const void *pbData, uint32_t cbData));

GIFHANDLER *GifCheckHandler(RUVHANDLER *pHandler) noexcept {
  if (pHandler == nullptr) return nullptr;
  // Eight bytes are compared, the closing zero included, so a longer name that merely begins the
  // same way is refused.
  if (std::memcmp(pHandler->szName, kGifHandlerName, sizeof kGifHandlerName) != 0) return nullptr;
  return reinterpret_cast<GIFHANDLER *>(pHandler);
}
