// Animations for the write tests: frames as a host hands them over, written
// through the handler's attributes, and random animations that exercise
// positions, disposals, transparency and colour maps. Failures come back as
// results, for the tests to judge.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

#include "ruvgif.h"
#include "support/animframe.h"
#include "support/memstream.h"

namespace ruvtest {

struct HostAnim {
  int32_t loop = -1;            // -1: no loop extension
  uint32_t screenWidth = 0;     // 0: from the first frame
  uint32_t screenHeight = 0;
  bool minimize = false;
  std::vector<HostFrame> frames;
};


// What writing an animation gave: each GifWrite's result (or the failed
// set's, when its attributes were refused), the stream's size after each,
// the close result (QKERR_ERROR when the handler could not be set up), the
// bytes, and the frame count the handler answered before the close.
struct HostAnimResult {
  std::vector<QKRC> writes;
  std::vector<size_t> sizes;  // stream bytes after each GifWrite
  QKRC close = QK_OK;
  uint32_t frameCount = 0;
  std::vector<uint8_t> bytes;
};

// Writes the animation (animation 1) through a host-made memory stream that
// fails at byte failAt; progress (if set) is the callback of every frame.
HostAnimResult WriteAnim(const HostAnim &anim, size_t failAt = SIZE_MAX,
                     PFNRUVPROGRESS progress = nullptr);


// A write handler on the stream with the settings made; null when that fails.
RUVHANDLER *OpenWriter(MemStream &stream,
                       std::initializer_list<std::pair<uint32_t, uint32_t>> settings = {});

// The file of one frame written as a still; empty when a step fails.
std::vector<uint8_t> WriteStill(const HostFrame &frame, bool minimize);

// A random animation: frames of 1, 4 or 8 bits inside the screen, some
// covering it, some transparent, some with their own colour map; a few
// frames repeat the previous one in part, so that differencing has work.
HostAnim RandomAnim(std::mt19937 &rng, uint32_t maxSide);

}  // namespace ruvtest
