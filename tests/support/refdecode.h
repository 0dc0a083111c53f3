// The plain per-pixel reference decoder: the designed "next pixel" step, one
// pixel per call, with the designed fields (two carried bytes, a 24-bit code
// window, prefix and suffix tables and a pixel stack). It is what the pixels
// of a decode are; the library's decoder must give exactly the same.
//
// Beyond the design's letter it holds what the library holds: a code is taken
// only when the buffer holds all of it (a refill repeats while it does not),
// nothing is decoded once the end code has been taken or the data are used
// up, and a pixel is the low 8 bits of its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ruvtest {

class RefDecoder {
 public:
  // data: the sub-blocks that follow the minimum code size byte (and whatever
  // follows them); minCodeSize 2 to 11.
  RefDecoder(const uint8_t *data, size_t size, int minCodeSize);
  uint8_t NextPixel();

 private:
  int ReadSubBlock(uint8_t *buffer);
  void SkipSubBlocks();
  int GetCode();
  void ResetTable();

  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
  uint8_t abBlock_[260] = {};
  int cbBlock_ = 2, cBitsValid_ = 0, iBit_ = 0;
  bool fDone_ = false, fFresh_ = true;
  int minCodeBits_, clear_, end_, codeBits_ = 0, mask_ = 0, limit_ = 0, next_ = 0;
  std::vector<uint16_t> prefix_;
  std::vector<uint8_t> suffix_, stack_;
  size_t top_ = 0;
  int first_ = 0, old_ = 0;
};

// count pixels of a decode, in stream order.
std::vector<uint8_t> RefDecodePixels(const std::vector<uint8_t> &data, int minCodeSize,
                                     size_t count);

// The buffer GifRead fills: pixels in stream order, rows bottom-up with the
// stride of bpp (1, 4 or 8), packed, padding 0, rows put in interlace order.
std::vector<uint8_t> RefImageBuffer(const std::vector<uint8_t> &streamPixels, uint32_t width,
                                    uint32_t height, uint32_t bpp, bool interlaced);

size_t Stride(uint32_t width, uint32_t bpp);

}  // namespace ruvtest
