// Framing of a GIF stream: the blocks, the one sub-block reader (extensions
// and image data alike), and the frame table that the walk over the blocks
// fills. Nothing here decodes pixels.
#pragma once

#include <cstdint>

#include "handler/lzwdecode.h"
#include "ruvgif/qkrc.h"
#include "ruvgif/xio.h"

struct GIFHANDLER;

inline constexpr uint32_t kGifNoPosition = 0xFFFFFFFFu;  // what a failed tell gives
// In the packed field of the screen or of an image descriptor: a table follows.
inline constexpr uint8_t kGifTableFlag = 0x80;

// One image of the file as the walk found it; never its pixels.
struct GIFFRAME {
  uint32_t ulDescPos;  // the byte behind the image separator
  uint32_t ulDataPos;  // the minimum code size byte
  uint16_t usLeft, usTop, usWidth, usHeight;
  uint8_t bPacked;    // the descriptor's packed field
  uint8_t bControl;   // the graphic control packed field (0 without one)
  uint16_t usDelay;   // hundredths of a second (0 without a graphic control)
  int16_t sTransparent;  // -1: none
};

// An image descriptor read with its colour table: what a read of it needs.
struct GIFIMAGE {
  uint32_t ulLeft, ulTop, ulWidth, ulHeight;
  uint32_t ulBpp;        // the depth the read delivers: 1, 4 or 8
  uint32_t cEntries;     // entries of the frame's own table (local, else global; 0: none)
  uint32_t fInterlaced;
  uint32_t ulDataPos;
  uint8_t bPacked;
  uint8_t fComplete;  // all nine descriptor bytes arrived
};

// The graphic control extension that applies to the next image.
struct GIFCONTROL {
  uint8_t bPacked;
  uint16_t usDelay;
  int16_t sTransparent;
};

// Image data: whole sub-blocks, several at a time, fed to the decoder.
inline constexpr uint32_t kGifDataBytes = 8 * 255 + 1;
struct GIFDATA {
  HXIO hXio;
  int32_t fEnd;       // the terminator was reached or a sub-block could not be read
  int32_t fNextSize;  // bNextSize holds the size byte of the next sub-block
  uint8_t bNextSize;
  uint8_t ab[kGifDataBytes];  // data bytes, then the next size byte
};

// Where the stream stands, so a stream that cannot seek still reads on.
enum GIFSTAND : uint32_t {
  kGifStandLost = 0,  // unknown: only a seek can place it
  kGifStandAtData,    // at frame iStand's minimum code size byte
  kGifStandInData,    // inside frame iStand's sub-blocks, as GIFDATA left them
  kGifStandBehind,    // right behind frame iStand's terminator
  kGifStandEnd,       // at the trailer or the end of the data: no further frame
};

struct GIFFRAMING {
  uint32_t ulScreenWidth, ulScreenHeight;
  uint32_t ulScreenDepth;  // colour resolution of the screen's table, 1 to 8
  uint8_t bScreenPacked, bBackground;
  int32_t lLoopCount;         // -1: no looping extension seen
  uint32_t cGlobalEntries;    // 0: no global table
  uint32_t aGlobalTable[256];  // as the open read it
  GIFCONTROL control;          // read since the last image
  GIFFRAME first;              // frame 0 lives in the record ...
  GIFFRAME *pMore;             // ... the others in a table through the hooks
  uint32_t cFrames;            // frames known
  uint32_t cMoreAlloc;         // entries of pMore
  uint32_t fComplete;          // every frame is known
  uint32_t fNoSeek;            // the stream is known not to seek (a pipe): only reading on
  uint32_t fAskSeek;           // the host's descriptor is still to be asked whether it seeks
  GIFSTAND eStand;
  uint32_t iStand;
  uint32_t iWalk;       // the frame walkImage and aWalkTable describe
  GIFIMAGE walkImage;   // the descriptor read last
  uint32_t aWalkTable[256];  // its local table (written only when it has one)
  GIFDATA data;
};

// Reads cb bytes, going on after short reads until they are all there or the
// stream reports an end, an error or no progress. Returns the count that arrived.
int32_t GifReadFully(HXIO hXio, void *pBuffer, int32_t cb) noexcept;

// Reads cEntries (at most 256) colour-table entries (red, green, blue) into
// aColorTable as blue, green, red, 0; bytes that cannot be read keep the
// entry's old value.
void GifReadColorTable(uint32_t *aColorTable, int32_t cEntries, HXIO hXio) noexcept;

// Reads one sub-block into pbBuffer (at least 255 bytes): its size, 0 for the
// terminator, or -1 when the size byte or the data cannot be read completely.
int32_t GifReadSubBlock(HXIO hXio, uint8_t *pbBuffer) noexcept;

// Reads and drops sub-blocks up to and including the terminator, or up to a
// sub-block that cannot be read.
void GifSkipSubBlocks(HXIO hXio) noexcept;

// Image data from the stream standing at the first sub-block's size byte.
void GifDataStart(GIFDATA *pData, HXIO hXio) noexcept;
// Feeds pDec the next whole sub-blocks; false when there are none (the
// terminator, or a sub-block cut short: only whole sub-blocks are decoded).
bool GifDataFeed(GIFDATA *pData, GIFDECODER *pDec) noexcept;
// Reads and drops the rest of the sub-blocks.
void GifDataSkip(GIFDATA *pData) noexcept;

// Parses the stream of pGif->hXio, standing right behind the signature, up to
// the first image descriptor and its local colour table. QK_OK with the image
// fields of the record filled and frame 0 known, or RUVERR_NO_IMAGE.
QKRC GifParseAfterSignature(GIFHANDLER *pGif) noexcept;

// The colour table of the descriptor read last: its local one, else the global one.
inline const uint32_t *GifWalkTable(const GIFFRAMING &framing) noexcept {
  const bool fLocal = (framing.walkImage.bPacked & kGifTableFlag) != 0;
  return fLocal ? framing.aWalkTable : framing.aGlobalTable;
}

// Frame i of those known (i < cFrames).
const GIFFRAME &GifFrame(const GIFFRAMING &framing, uint32_t i) noexcept;

// Walks the blocks until frame i is known or the frames end. QK_OK (known),
// RUVERR_NO_IMAGE (fewer frames), RUVERR_READ (the stream stands elsewhere and
// cannot seek), RUVERR_NO_MEMORY.
QKRC GifFindFrame(GIFHANDLER *pGif, uint32_t i) noexcept;

// Reads frame i's descriptor and table (i known) into walkImage and
// aWalkTable, the stream then standing at its data. RUVERR_READ when the
// stream cannot be placed there.
QKRC GifLoadFrame(GIFHANDLER *pGif, uint32_t i) noexcept;

// Places the stream at frame i's minimum code size byte: a seek, or where it
// stands. False when neither can.
bool GifSeekToData(GIFHANDLER *pGif, uint32_t i) noexcept;

// Whether the stream is known not to seek: a host's descriptor is asked at
// the first need, so an open and a read of the first frame make no call for it.
bool GifNoSeek(GIFHANDLER *pGif) noexcept;

// Whether the stream can be placed at all (a seek to where it stands).
bool GifStreamSeeks(HXIO hXio) noexcept;

// Releases the frame table.
void GifFramingRelease(GIFFRAMING *pFraming) noexcept;
