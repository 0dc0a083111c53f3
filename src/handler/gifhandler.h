// The GIF handler record: the public header that hosts read, then the
// handler's private state, in one block allocated by the open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "handler/gifanim.h"
#include "handler/lzwdecode.h"
#include "handler/lzwencode.h"
#include "ruvgif/handler.h"
#include "ruvgif/xio.h"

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
  GIFENCODER encoder;
  uint32_t fOwnStream;
  GIFANIMWRITE anim;  // frames and animations of a write handler
};

inline constexpr char kGifHandlerName[8] = {'R', 'U', 'V', ' ', 'G', 'I', 'F', '\0'};

// The handler check of every table function: null, or a record whose name is
// not exactly "RUV GIF", gives null.
GIFHANDLER *GifCheckHandler(RUVHANDLER *pHandler) noexcept;
