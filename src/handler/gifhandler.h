// The GIF handler record: the public header that hosts read, then the
// handler's private state, in one block allocated by the open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "handler/gifanim.h"
#include "handler/gifframing.h"
#include "handler/gifrows.h"
#include "handler/lzwdecode.h"
#include "handler/lzwencode.h"
#include "ruvgif/handler.h"
#include "ruvgif/xio.h"

// The record's image fields describe the selected frame's own image (frame 0
// after the open); the public header describes what the next GifRead writes.
struct GIFHANDLER {
  RUVHANDLER hdr;
  HXIO hXio;
  uint32_t ulImageWidth;
  uint32_t ulImageHeight;
  uint32_t ulImageBpp;
  uint32_t fInterlaced;
  int32_t lTransparent;
  uint32_t ulDataPos;
  uint32_t fGif89a;
  uint32_t aColorTable[256];  // 0x00RRGGBB: blue, green, red, 0 in memory
  uint32_t fColorMapSet;
  GIFDECODER decoder;
  GIFFRAMING framing;  // read: blocks, frames, where the stream stands
  GIFCANVAS canvas;    // read: the composited screen
  uint32_t iFrame;     // read: the selected frame
  uint32_t fCanvas;    // read: GifRead delivers the canvas
  uint32_t fTruncated;  // read: the last read's image data ended early
  uint32_t ulMaxPixels;  // read: the largest screen the canvas is made for
  uint32_t fBusy;       // a read or write is running: nested calls that change state are refused
  uint32_t fCanvasKept;   // read: the host's buffer keeps the last canvas read
  const uint8_t *pbKept;  // read: the buffer the last canvas read completed, or null
  uint32_t iKept;         // read: the frame that read showed
  GIFENCODER encoder;
  uint32_t fOwnStream;
  GIFANIMWRITE anim;  // frames and animations of a write handler
};

inline constexpr char kGifHandlerName[8] = {'R', 'U', 'V', ' ', 'G', 'I', 'F', '\0'};

// The handler check of every table function: null, or a record whose name is
// not exactly "RUV GIF", gives null.
GIFHANDLER *GifCheckHandler(RUVHANDLER *pHandler) noexcept;
