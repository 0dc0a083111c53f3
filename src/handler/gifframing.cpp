// Framing: the blocks of a GIF stream, the sub-block reader and the frame table.
#include "handler/gifframing.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <ruvgif.h>
#include "handler/gifhandler.h"
#include "platform/qkmem.h"
#include "platform/qkproc.h"
#include "xio/xiobase.h"

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kApplicationLabel = 0xFF;

constexpr uint8_t kInterlaceFlag = 0x40;
constexpr uint8_t kTransparencyFlag = 0x01;

constexpr uint32_t kFirstMoreFrames = 16;

// 16-bit little-endian field; 0 when it cannot be read completely.
uint32_t ReadWord(HXIO hXio, bool *pfComplete) noexcept {
  uint8_t ab[2];
  if (GifReadFully(hXio, ab, 2) != 2) {
    *pfComplete = false;
    return 0;
  }
  return ab[0] | static_cast<uint32_t>(ab[1]) << 8;
}

// One-byte field; 0 when it cannot be read.
uint8_t ReadField(HXIO hXio, bool *pfComplete) noexcept {
  uint8_t b = 0;
  if (XioReadByte(hXio, &b) == QK_OK) return b;
  *pfComplete = false;
  return 0;
}

// Fields of 1 or 2 bytes (little-endian) read in one go into aulValue, as
// reading each on its own would give them: a field that cannot be read
// completely is 0, and after a short read the fields behind the cut one are
// read one by one.
template <size_t N>
void ReadFields(HXIO hXio, const uint8_t (&acbField)[N], uint32_t (&aulValue)[N],
                bool *pfComplete) noexcept {
  uint8_t ab[2 * N];
  int32_t cbAll = 0;
  for (uint8_t cbField : acbField) cbAll += cbField;
  // A read filter may drop bytes, which the single-byte reads pass over:
  // through one, every field is read on its own.
  const bool fAtOnce = hXio != nullptr && hXio->pfnFilter == nullptr;
  const int32_t cb = fAtOnce ? GifReadFully(hXio, ab, cbAll) : 0;
  int32_t ib = 0;
  for (size_t i = 0; i < N; ++i) {
    if (ib + acbField[i] <= cb) {
      aulValue[i] = acbField[i] == 1 ? ab[ib] : ab[ib] | static_cast<uint32_t>(ab[ib + 1]) << 8;
    } else if (ib < cb) {
      aulValue[i] = 0;  // the cut one
      *pfComplete = false;
    } else {
      aulValue[i] = acbField[i] == 1 ? ReadField(hXio, pfComplete) : ReadWord(hXio, pfComplete);
    }
    ib += acbField[i];
  }
}

// A block introducer or extension label: false when not exactly one byte arrives.
bool ReadMarker(HXIO hXio, uint8_t *pb) noexcept {
  int32_t cbRead = 0;
  XioRead(hXio, pb, 1, &cbRead);
  return cbRead == 1;
}

bool SeekTo(HXIO hXio, uint32_t ulPos) noexcept {
  return ulPos <= static_cast<uint32_t>(INT32_MAX) &&
         XioSeek(hXio, static_cast<int32_t>(ulPos), 0) == QK_OK;
}

// The depth the image read delivers for a colour depth of 1 to 8 bits.
uint32_t MapDepth(uint32_t b) noexcept { return b == 1 ? 1 : b <= 4 ? 4 : 8; }

// A graphic control extension: the last one before an image is the one that
// applies to it. A first sub-block that is the terminator ends the extension
// and changes nothing.
void ReadGraphicControl(HXIO hXio, GIFCONTROL *pControl) noexcept {
  uint8_t ab[256];
  int32_t cb = GifReadSubBlock(hXio, ab);
  if (cb <= 0) return;
  pControl->bPacked = ab[0];
  pControl->usDelay = static_cast<uint16_t>(cb >= 3 ? ab[1] | ab[2] << 8 : 0);
  pControl->sTransparent =
      static_cast<int16_t>(cb >= 4 && (ab[0] & kTransparencyFlag) != 0 ? ab[3] : -1);
  GifSkipSubBlocks(hXio);
}

// An application extension; a looping one (NETSCAPE2.0 or ANIMEXTS1.0) gives
// the loop count of its first data sub-block with id 1. The first one counts.
void ReadApplication(HXIO hXio, int32_t *plLoopCount) noexcept {
  uint8_t ab[256];
  int32_t cb = GifReadSubBlock(hXio, ab);
  if (cb <= 0) return;
  bool fLooping = cb == 11 && (std::memcmp(ab, "NETSCAPE2.0", 11) == 0 ||
                               std::memcmp(ab, "ANIMEXTS1.0", 11) == 0);
  while ((cb = GifReadSubBlock(hXio, ab)) > 0) {
    if (fLooping && cb >= 3 && ab[0] == 1 && *plLoopCount < 0) {
      *plLoopCount = ab[1] | ab[2] << 8;
    }
  }
}

// The blocks up to the next image separator, which it consumes: true there,
// false at the trailer or the end of the data. Graphic controls and looping
// extensions are kept; everything else is read and dropped.
bool WalkToImage(HXIO hXio, GIFFRAMING *pFraming) noexcept {
  uint8_t bIntroducer = 0;
  while (ReadMarker(hXio, &bIntroducer)) {
    if (bIntroducer == kTrailer) return false;
    if (bIntroducer == kImageSeparator) return true;
    if (bIntroducer != kExtensionIntroducer) continue;  // not a block: skipped
    uint8_t bLabel = 0;
    if (!ReadMarker(hXio, &bLabel)) return false;
    if (bLabel == kGraphicControlLabel) {
      ReadGraphicControl(hXio, &pFraming->control);
    } else if (bLabel == kApplicationLabel) {
      ReadApplication(hXio, &pFraming->lLoopCount);
    } else {
      GifSkipSubBlocks(hXio);  // comments are read and dropped the same way
    }
  }
  return false;
}

// An image descriptor behind its separator into walkImage, and its local
// table into aWalkTable over a copy of the global one (which the entries it
// cuts short keep).
void ReadDescriptor(HXIO hXio, GIFFRAMING &framing) noexcept {
  GIFIMAGE *pImage = &framing.walkImage;
  uint32_t ulDepth = framing.ulScreenDepth;
  bool fComplete = true;
  constexpr uint8_t kcbFields[] = {2, 2, 2, 2, 1};
  uint32_t aulField[std::size(kcbFields)];
  ReadFields(hXio, kcbFields, aulField, &fComplete);
  pImage->ulLeft = aulField[0];
  pImage->ulTop = aulField[1];
  pImage->ulWidth = aulField[2];
  pImage->ulHeight = aulField[3];
  const auto bPacked = static_cast<uint8_t>(aulField[4]);
  pImage->cEntries = framing.cGlobalEntries;
  if ((bPacked & kGifTableFlag) != 0) {
    ulDepth = (bPacked & 7u) + 1;
    pImage->cEntries = 1u << ulDepth;
    std::memcpy(framing.aWalkTable, framing.aGlobalTable, sizeof framing.aWalkTable);
    GifReadColorTable(framing.aWalkTable, 1 << ulDepth, hXio);
  }
  pImage->bPacked = bPacked;
  pImage->fComplete = fComplete;
  pImage->ulBpp = MapDepth(ulDepth);
  pImage->fInterlaced = (bPacked & kInterlaceFlag) != 0;
  // A failed tell gives kGifNoPosition, which no stream position can be; a
  // read then relies on the stream still standing here.
  pImage->ulDataPos = static_cast<uint32_t>(XioTell(hXio));
}

GIFFRAME *FrameAt(GIFFRAMING &framing, uint32_t i) noexcept {
  return i == 0 ? &framing.first : &framing.pMore[i - 1];
}

// Enters the frame just walked onto as frame cFrames.
bool AddFrame(GIFFRAMING &framing, uint32_t ulDescPos) noexcept {
  const uint32_t i = framing.cFrames;
  if (i > 0 && i - 1 >= framing.cMoreAlloc) {
    const uint32_t cNew = framing.cMoreAlloc == 0 ? kFirstMoreFrames : framing.cMoreAlloc * 2;
    if (cNew > UINT32_MAX / sizeof(GIFFRAME)) return false;
    void *p = QkMemQueryHooks()->pfnRealloc(framing.pMore, cNew * sizeof(GIFFRAME));
    if (p == nullptr) return false;
    framing.pMore = static_cast<GIFFRAME *>(p);
    framing.cMoreAlloc = cNew;
  }
  const GIFIMAGE &img = framing.walkImage;
  GIFFRAME &f = *FrameAt(framing, i);
  f.ulDescPos = ulDescPos;
  f.ulDataPos = img.ulDataPos;
  f.usLeft = static_cast<uint16_t>(img.ulLeft);
  f.usTop = static_cast<uint16_t>(img.ulTop);
  f.usWidth = static_cast<uint16_t>(img.ulWidth);
  f.usHeight = static_cast<uint16_t>(img.ulHeight);
  f.bPacked = img.bPacked;
  f.bControl = framing.control.bPacked;
  f.usDelay = framing.control.usDelay;
  f.sTransparent = framing.control.sTransparent;
  framing.control = GIFCONTROL{0, 0, -1};
  framing.cFrames = i + 1;
  framing.iWalk = i;
  return true;
}

// Reads the descriptor behind a separator into the walk buffers.
void ReadWalkDescriptor(HXIO hXio, GIFFRAMING &framing) noexcept {
  framing.iWalk = UINT32_MAX;
  ReadDescriptor(hXio, framing);
}

// Colour-table entries four at a time where the processor shuffles bytes
// (nearly every x86 one): the twelve file bytes of four entries turned into
// their table order in one step. Returns how many entries it converted (a
// multiple of 4; 0 elsewhere); the scalar step does the rest.
#if defined(__SSE2__)
[[gnu::target("ssse3")]] int32_t ShuffleFour(uint32_t *aColorTable, const uint8_t *pbFile,
                                             int32_t cWhole) noexcept {
  const __m128i kOrder = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  int32_t i = 0;
  for (; i + 4 <= cWhole; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pbFile + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(aColorTable + i), _mm_shuffle_epi8(v, kOrder));
  }
  return i;
}

int32_t ShuffleEntries(uint32_t *aColorTable, const uint8_t *pbFile, int32_t cWhole) noexcept {
  static const bool fShuffles = [] {
    __builtin_cpu_init();  // in case this runs before the constructors
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return fShuffles ? ShuffleFour(aColorTable, pbFile, cWhole) : 0;
}
#else
int32_t ShuffleEntries(uint32_t *, const uint8_t *, int32_t) noexcept { return 0; }
#endif

// Places the stream right behind frame i's terminator.
QKRC GoBehind(GIFHANDLER *pGif, uint32_t i) noexcept {
  GIFFRAMING &fr = pGif->framing;
  const bool fHere = fr.iStand == i;
  if (fHere && fr.eStand == kGifStandBehind) return QK_OK;
  if (fHere && fr.eStand == kGifStandInData) {
    GifDataSkip(&fr.data);
  } else {
    if (GifNoSeek(pGif) && !(fHere && fr.eStand == kGifStandAtData)) return RUVERR_READ;
    if (!GifSeekToData(pGif, i)) return RUVERR_READ;
    uint8_t bCodeSize = 0;
    if (XioReadByte(pGif->hXio, &bCodeSize) == QK_OK) {
      GifDataStart(&fr.data, pGif->hXio);
      GifDataSkip(&fr.data);
    }
  }
  fr.eStand = kGifStandBehind;
  fr.iStand = i;
  return QK_OK;
}

}  // namespace

int32_t GifReadFully(HXIO hXio, void *pBuffer, int32_t cb) noexcept {
  auto *pb = static_cast<uint8_t *>(pBuffer);
  int32_t cbDone = 0;
  while (cbDone < cb) {
    int32_t cbRead = 0;
    QKRC rc = XioRead(hXio, pb + cbDone, cb - cbDone, &cbRead);
    cbRead = std::clamp(cbRead, 0, cb - cbDone);
    cbDone += cbRead;
    if (rc != QK_OK || cbRead == 0) break;
  }
  return cbDone;
}

void GifReadColorTable(uint32_t *aColorTable, int32_t cEntries, HXIO hXio) noexcept {
  // Room behind the last entry for the word load of the scalar step and the
  // 16-byte load of the shuffle.
  uint8_t abFile[256 * 3 + 4];
  const int32_t cb = GifReadFully(hXio, abFile, cEntries * 3);
  abFile[cb] = 0;
  const int32_t cWhole = cb / 3;
  const int32_t cShuffled = ShuffleEntries(aColorTable, abFile, cWhole);
  const uint8_t *pb = abFile + 3 * cShuffled;
  // File order red, green, blue; table order blue, green, red, 0: the bytes
  // reversed in a word load of the entry and the next byte, moved down.
  for (uint32_t *pEntry = aColorTable + cShuffled; pEntry != aColorTable + cWhole;
       ++pEntry, pb += 3) {
    uint32_t ulFile;
    std::memcpy(&ulFile, pb, sizeof ulFile);
    *pEntry = __builtin_bswap32(ulFile) >> 8;
  }
  // An entry cut short keeps the old bytes the file does not give.
  auto *pbEntry = reinterpret_cast<uint8_t *>(aColorTable + cWhole);
  for (int32_t j = 0; j < cb % 3; ++j) pbEntry[2 - j] = pb[j];
}

int32_t GifReadSubBlock(HXIO hXio, uint8_t *pbBuffer) noexcept {
  uint8_t bSize = 0;
  if (XioReadByte(hXio, &bSize) != QK_OK) return -1;
  if (bSize > 0 && GifReadFully(hXio, pbBuffer, bSize) != bSize) return -1;
  return bSize;
}

void GifSkipSubBlocks(HXIO hXio) noexcept {
  uint8_t ab[256];
  while (GifReadSubBlock(hXio, ab) > 0) {
  }
}

void GifDataStart(GIFDATA *pData, HXIO hXio) noexcept {
  pData->hXio = hXio;
  pData->fEnd = 0;
  pData->fNextSize = 0;
}

namespace {

// One sub-block's data to pb together with the size byte of the next one, in
// one read. Its size, or 0 at the end (from then on there is no further input).
int32_t NextDataBlock(GIFDATA *pData, uint8_t *pb) noexcept {
  if (pData->fEnd) return 0;
  uint8_t bSize = 0;
  if (pData->fNextSize) {
    bSize = pData->bNextSize;
  } else if (XioReadByte(pData->hXio, &bSize) != QK_OK) {
    bSize = 0;
  }
  const int32_t cbRead = bSize > 0 ? GifReadFully(pData->hXio, pb, bSize + 1) : 0;
  if (cbRead < bSize || bSize == 0) {
    pData->fEnd = 1;
    pData->fNextSize = 0;
    return 0;
  }
  pData->fNextSize = cbRead > bSize;
  pData->bNextSize = pb[bSize];
  return bSize;
}

}  // namespace

bool GifDataFeed(GIFDATA *pData, GIFDECODER *pDec) noexcept {
  uint32_t cb = 0;
  while (cb + 256 <= kGifDataBytes) {
    const int32_t cbBlock = NextDataBlock(pData, pData->ab + cb);
    if (cbBlock == 0) break;
    cb += static_cast<uint32_t>(cbBlock);
  }
  if (cb == 0) return false;
  GifDecoderFeed(pDec, pData->ab, cb);
  return true;
}

void GifDataSkip(GIFDATA *pData) noexcept {
  while (NextDataBlock(pData, pData->ab) > 0) {
  }
}

QKRC GifParseAfterSignature(GIFHANDLER *pGif) noexcept {
  HXIO hXio = pGif->hXio;
  GIFFRAMING &fr = pGif->framing;
  bool fComplete = true;
  constexpr uint8_t kcbFields[] = {2, 2, 1, 1, 1};  // the last: the pixel aspect ratio
  uint32_t aulField[std::size(kcbFields)];
  ReadFields(hXio, kcbFields, aulField, &fComplete);
  fr.ulScreenWidth = aulField[0];
  fr.ulScreenHeight = aulField[1];
  fr.bScreenPacked = static_cast<uint8_t>(aulField[2]);
  fr.bBackground = static_cast<uint8_t>(aulField[3]);
  fr.lLoopCount = -1;
  fr.control = GIFCONTROL{0, 0, -1};
  fr.ulScreenDepth = (fr.bScreenPacked & 7u) + 1;
  if ((fr.bScreenPacked & kGifTableFlag) != 0) {
    fr.cGlobalEntries = 1u << fr.ulScreenDepth;
    GifReadColorTable(pGif->aColorTable, static_cast<int32_t>(fr.cGlobalEntries), hXio);
  }
  std::memcpy(fr.aGlobalTable, pGif->aColorTable, sizeof fr.aGlobalTable);
  fr.data.hXio = hXio;

  if (!WalkToImage(hXio, &fr)) {
    fr.eStand = kGifStandEnd;
    return RUVERR_NO_IMAGE;
  }
  const auto ulDescPos = static_cast<uint32_t>(XioTell(hXio));
  ReadWalkDescriptor(hXio, fr);
  AddFrame(fr, ulDescPos);  // frame 0 needs no allocation
  fr.eStand = kGifStandAtData;
  fr.iStand = 0;
  return QK_OK;
}

const GIFFRAME &GifFrame(const GIFFRAMING &framing, uint32_t i) noexcept {
  return i == 0 ? framing.first : framing.pMore[i - 1];
}

QKRC GifFindFrame(GIFHANDLER *pGif, uint32_t i) noexcept {
  GIFFRAMING &fr = pGif->framing;
  while (fr.cFrames <= i) {
    if (fr.fComplete) return RUVERR_NO_IMAGE;
    QKRC rc = GoBehind(pGif, fr.cFrames - 1);
    if (rc != QK_OK) return rc;
    HXIO hXio = pGif->hXio;
    if (!WalkToImage(hXio, &fr)) {
      fr.fComplete = 1;
      fr.eStand = kGifStandEnd;
      continue;
    }
    const auto ulDescPos = static_cast<uint32_t>(XioTell(hXio));
    ReadWalkDescriptor(hXio, fr);
    // A cut descriptor ends the frames; a cut table or data does not.
    if (!fr.walkImage.fComplete) {
      fr.fComplete = 1;
      fr.eStand = kGifStandEnd;
      continue;
    }
    if (!AddFrame(fr, ulDescPos)) {
      fr.eStand = kGifStandLost;
      return RUVERR_NO_MEMORY;
    }
    fr.eStand = kGifStandAtData;
    fr.iStand = fr.cFrames - 1;
  }
  return QK_OK;
}

QKRC GifLoadFrame(GIFHANDLER *pGif, uint32_t i) noexcept {
  GIFFRAMING &fr = pGif->framing;
  if (fr.iWalk == i && fr.eStand == kGifStandAtData && fr.iStand == i) return QK_OK;
  if (GifNoSeek(pGif) || !SeekTo(pGif->hXio, GifFrame(fr, i).ulDescPos)) return RUVERR_READ;
  ReadWalkDescriptor(pGif->hXio, fr);
  fr.iWalk = i;
  fr.eStand = kGifStandAtData;
  fr.iStand = i;
  return QK_OK;
}

bool GifSeekToData(GIFHANDLER *pGif, uint32_t i) noexcept {
  GIFFRAMING &fr = pGif->framing;
  if (SeekTo(pGif->hXio, GifFrame(fr, i).ulDataPos)) return true;
  return fr.eStand == kGifStandAtData && fr.iStand == i;
}

bool GifNoSeek(GIFHANDLER *pGif) noexcept {
  GIFFRAMING &fr = pGif->framing;
  if (fr.fAskSeek != 0) {
    // A descriptor without a position (a pipe, a socket): frames are reached
    // only by reading on, whatever its buffer could give back.
    fr.fNoSeek = QkFileTell(pGif->hdr.hFile) < 0;
    fr.fAskSeek = 0;
  }
  return fr.fNoSeek != 0;
}

bool GifStreamSeeks(HXIO hXio) noexcept {
  const int32_t lPos = XioTell(hXio);
  return lPos >= 0 && XioSeek(hXio, lPos, 0) == QK_OK;
}

void GifFramingRelease(GIFFRAMING *pFraming) noexcept {
  QkMemQueryHooks()->pfnFree(pFraming->pMore);
  pFraming->pMore = nullptr;
  pFraming->cMoreAlloc = 0;
}
