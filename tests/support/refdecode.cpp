/*
 * Decodes GIF LZW data one pixel per call and lays pixels out as a packed bottom-up image for
 * comparison. NextPixel first hands out pixels waiting on a stack; when it is empty, it takes a
 * code and follows the prefix chain from the string's last pixel back to its first, stacking all
 * but the first, which it returns. GetCode refills its buffer from the sub-blocks when bits run
 * short.
 */
#include "support/refdecode.h"

#include <cstring>

#include "support/gifbuilder.h"

namespace ruvtest {

RefDecoder::RefDecoder(const uint8_t *data, size_t size, int minCodeSize)
    : data_(data),
      size_(size),
      minCodeBits_(minCodeSize),
      clear_(1 << minCodeSize),
      end_(clear_ + 1),
      prefix_(4096),
      suffix_(4096),
      stack_(4096) {
  ResetTable();
}

// A sub-block that cannot be read completely is a failure; its bytes are lost.
int RefDecoder::ReadSubBlock(uint8_t *buffer) {
  if (pos_ >= size_) return -1;
  int s = data_[pos_++];
  if (size_ - pos_ < static_cast<size_t>(s)) {
    pos_ = size_;
    return -1;
  }
  std::memcpy(buffer, data_ + pos_, static_cast<size_t>(s));
  pos_ += static_cast<size_t>(s);
  return s;
}

void RefDecoder::SkipSubBlocks() {
  uint8_t buffer[256];
  while (ReadSubBlock(buffer) > 0) {
  }
}

void RefDecoder::ResetTable() {
  codeBits_ = minCodeBits_ + 1;
  mask_ = (1 << codeBits_) - 1;
  // limit_ is 2^codeBits_: code size 2 makes clear_ 4, codes 3 bits wide and the limit 8.
  limit_ = 2 * clear_;
  next_ = clear_ + 2;
  top_ = 0;
}

int RefDecoder::GetCode() {
  if (fDone_) return end_;
  while (iBit_ + codeBits_ > cBitsValid_) {
    abBlock_[0] = abBlock_[cbBlock_ - 2];
    abBlock_[1] = abBlock_[cbBlock_ - 1];
    int s = ReadSubBlock(abBlock_ + 2);
    if (s <= 0) {
      fDone_ = true;
      return end_;
    }
    // The two carried bytes hold the unread tail: with 80 valid bits and iBit_ 75, the new
    // position is 11, and bits 11 to 15 are the five left over.
    iBit_ = iBit_ - cBitsValid_ + 16;
    cbBlock_ = s + 2;
    cBitsValid_ = cbBlock_ * 8;
  }
  int i = iBit_ / 8;
  // Three bytes suffice, as an offset of up to 7 plus a 12-bit code needs 19 bits.
  uint32_t window = abBlock_[i] | abBlock_[i + 1] << 8 | abBlock_[i + 2] << 16;
  int code = static_cast<int>(window >> (iBit_ % 8)) & mask_;
  iBit_ += codeBits_;
  return code;
}

uint8_t RefDecoder::NextPixel() {
  int c;
  if (fFresh_) {
    fFresh_ = false;
    c = clear_;
  } else {
    if (top_ > 0) return stack_[--top_];
    c = GetCode();
  }
  if (c == clear_) {
    ResetTable();
    // Repeated clear codes act as one. The code after them adds no entry, having no previous
    // string to extend.
    do {
      c = GetCode();
    } while (c == clear_);
    if (c > clear_) c = 0;
    first_ = old_ = c;
    return static_cast<uint8_t>(c);
  }
  if (c == end_) {
    if (!fDone_) {
      SkipSubBlocks();
      fDone_ = true;
    }
    return 0;
  }
  int in = c;
  // A code equal to next_ means the previous string followed by its own first pixel, so that pixel
  // is stacked and old_ is walked instead.
  if (c >= next_) {
    if (c > next_) in = 0;
    stack_[top_++] = static_cast<uint8_t>(first_);
    c = old_;
  }
  while (c >= clear_) {
    stack_[top_++] = suffix_[static_cast<size_t>(c)];
    c = prefix_[static_cast<size_t>(c)];
  }
  first_ = c;
  if (next_ < 4096) {
    prefix_[static_cast<size_t>(next_)] = static_cast<uint16_t>(old_);
    suffix_[static_cast<size_t>(next_)] = static_cast<uint8_t>(first_);
    ++next_;
    // With limit_ 8, adding entry 7 makes next_ 8, and the next code is read with 4 bits.
    if (next_ >= limit_ && codeBits_ < 12) {
      ++codeBits_;
      limit_ *= 2;
      mask_ = limit_ - 1;
    }
  }
  old_ = in;
  return static_cast<uint8_t>(first_);
}

std::vector<uint8_t> RefDecodePixels(const std::vector<uint8_t> &data, int minCodeSize,
                                     size_t count) {
  RefDecoder dec(data.data(), data.size(), minCodeSize);
  std::vector<uint8_t> pixels(count);
  for (size_t i = 0; i < count; ++i) pixels[i] = dec.NextPixel();
  return pixels;
}

size_t Stride(uint32_t width, uint32_t bpp) {
  return (static_cast<size_t>(width) * bpp + 31) / 32 * 4;
}

std::vector<uint8_t> RefImageBuffer(const std::vector<uint8_t> &streamPixels, uint32_t width,
                                    uint32_t height, uint32_t bpp, bool interlaced) {
  const size_t stride = Stride(width, bpp);
  std::vector<uint8_t> buffer(stride * height);
  size_t i = 0;
  for (uint32_t r : FileRowOrder(height, interlaced)) {
    // Rows are stored bottom-up: with height 4, row 0 starts at 3 * stride.
    uint8_t *row = buffer.data() + stride * (height - 1 - r);
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t p = streamPixels[i++];
      if (bpp == 8) {
        row[x] = p;
      } else if (bpp == 4) {
        row[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? (p & 0x0F) << 4 : p & 0x0F);
      } else if (p != 0) {
        // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
        row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return buffer;
}

}  // namespace ruvtest
