// The write side of frames and animations: the settings a host makes for the
// next frame and the file, and what the handler keeps between the frames of
// one file. Embedded in the handler record as one block that the open leaves
// zero; zero is every default (no animation, no loop extension, frames at
// 0,0 with no delay and no disposal, the designed tables and code size).
#pragma once

#include <cstdint>

#include "handler/gifmemsink.h"
#include "handler/lzwencode.h"
#include "ruvgif/qkrc.h"

struct GIFHANDLER;

// Ways of writing a changed rectangle that are tried side by side.
inline constexpr int kGifTrials = 3;

struct GIFANIMWRITE {
  // Settings (attributes); persist until changed.
  uint32_t fAnimation;      // every GifWrite adds a frame, GifClose ends the file
  uint32_t fLoop;           // a loop extension goes after the global table
  uint32_t ulLoopCount;     // its count, 0 forever
  uint32_t ulScreenWidth;   // 0: the first frame's extent
  uint32_t ulScreenHeight;  //
  uint32_t ulLeft;          // position of the next frame on the screen
  uint32_t ulTop;
  uint32_t ulDelay;       // hundredths of a second
  uint32_t ulDisposal;    // 0 to 3
  uint32_t fLocalTable;   // the next frame carries its colour map as a local table
  uint32_t fMinimize;     // smallest tables and code sizes; differencing in animations
  // The file being written.
  uint32_t cFrames;       // frames (or, without animation, whole files) completed
  uint32_t fStarted;      // some GifWrite put bytes on the stream
  QKRC rcSticky;          // an animation's first failure; it ends the file
  uint32_t ulFileWidth;   // the logical screen of the animation
  uint32_t ulFileHeight;
  uint32_t ulPrevDisposal;  // the disposal of the frame written last
  uint32_t cGlobalBits;   // size of its global table as a power of two; 0: none
  uint32_t aGlobal[256];  // its entries, as aColorTable holds them
  // Differencing: what a decoder shows under the next frame, one 0xAARRGGBB
  // value a screen pixel (alpha 0: nothing drawn); null when frames go out whole.
  uint32_t *pulCanvas;
  // The ways of writing a changed rectangle are coded side by side, and the
  // best of them again with choices (into the last sink).
  GIFENCODER aTrial[kGifTrials];
  GIFMEMSINK aSink[kGifTrials + 1];
};

// Whether ulAttr is one of the write-side frame and animation ids and the
// handler writes (a read handler leaves them to the read side).
bool GifAnimHandlesAttr(const GIFHANDLER *pGif, uint32_t ulAttr) noexcept;
QKRC GifAnimSetAttr(GIFHANDLER *pGif, uint32_t ulAttr, uint32_t ulValue) noexcept;
// Stores the 32-bit answer at pBuffer (which holds 4 bytes).
QKRC GifAnimQueryAttr(const GIFHANDLER *pGif, uint32_t ulAttr, void *pBuffer) noexcept;

// The first step of a close, while the stream is still open: ends an
// animation with its trailer and releases what the frames kept. Gives the
// animation's result: its first failure, RUVERR_NOTHING_WRITTEN without a
// frame, or the trailer's write; QK_OK for anything but an animation.
QKRC GifAnimClose(GIFHANDLER *pGif) noexcept;

// The per-frame limit of the differencing canvas, in screen pixels; larger
// screens get their frames written whole.
inline constexpr uint64_t kGifCanvasMaxPixels = uint64_t{1} << 24;
