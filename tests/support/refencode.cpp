/*
 * Builds reference GIF output, from LZW codes up to a whole one-image file, and decodes such data
 * back to pixels. The encoder extends the current string while a hash table knows it, then emits
 * its code and packs the bits, lowest first, into length-prefixed sub-blocks. Construction already
 * emits the clear code, and Finish must follow the last pixel to write out the pending string and
 * bits. The decoder rebuilds strings from its own tables and shares no state with the encoder.
 */
#include "support/refencode.h"

#include <algorithm>

namespace ruvtest {

namespace {

// More slots than the 4096 possible codes, so a free slot is always left and the probe loop in
// AddPixel ends.
constexpr int kSlots = 5003;

class RefEncoder {
 public:
  RefEncoder(int initBits, std::vector<uint8_t> *out, std::vector<RefCode> *codes)
      : out_(out), codes_(codes), hashCode_(kSlots), hashPrefix_(kSlots), hashSuffix_(kSlots) {
    initBits_ = initBits;
    codeBits_ = initBits;
    maxCode_ = (1 << initBits) - 1;
    clearCode_ = 1 << (initBits - 1);
    endCode_ = clearCode_ + 1;
    nextCode_ = clearCode_ + 2;
    PutCode(clearCode_);
  }

  void AddPixel(int p) {
    if (fresh_) {
      stringCode_ = p;
      fresh_ = false;
      return;
    }
    int h = p * 16 + stringCode_;
    // One subtraction is enough: the largest sum, 255 * 16 + 4095 = 8175, becomes 3172.
    if (h >= kSlots) h -= kSlots;
    // A zero in hashCode_ marks a free slot; stored codes start at clearCode_ + 2, so none is
    // zero.
    if (hashCode_[h] != 0 && hashPrefix_[h] == stringCode_ && hashSuffix_[h] == (p & 0xFF)) {
      stringCode_ = hashCode_[h];
      return;
    }
    if (hashCode_[h] != 0) {
      // The step is fixed by the first slot. As 5003 is prime, the probe can reach every slot
      // before it repeats.
      int d = h == 0 ? 1 : kSlots - h;
      for (;;) {
        h -= d;
        if (h < 0) h += kSlots;
        if (hashCode_[h] == 0) break;
        if (hashPrefix_[h] == stringCode_ && hashSuffix_[h] == (p & 0xFF)) {
          stringCode_ = hashCode_[h];
          return;
        }
      }
    }
    PutCode(stringCode_);
    if (nextCode_ < 4096) {
      // Here h is the free slot where the search ended, and the entry stands for the string just
      // emitted plus p.
      hashCode_[h] = nextCode_;
      hashPrefix_[h] = stringCode_;
      hashSuffix_[h] = static_cast<uint8_t>(p);
      ++nextCode_;
    } else {
      ClearTable();
    }
    stringCode_ = p;
  }

  void Finish() {
    // Without pixels there is no pending string. Code size 2 then gives only clear and end, 4 | 5
    // << 3 = 0x2C, in one byte.
    if (!fresh_) PutCode(stringCode_);
    PutCode(endCode_);
    if (bits_ > 0) StoreByte(bitBuf_ & 0xFF);
    Flush();
  }

 private:
  void PutCode(int c) {
    if (codes_ != nullptr) codes_->push_back({c, codeBits_});
    // At most 7 bits wait from earlier codes, so a 12-bit code fills no more than 19 bits of the
    // int.
    bitBuf_ |= c << bits_;
    bits_ += codeBits_;
    while (bits_ >= 8) {
      StoreByte(bitBuf_ & 0xFF);
      bitBuf_ >>= 8;
      bits_ -= 8;
    }
    // Runs before AddPixel counts its new entry, which keeps step with a decoder one entry behind.
    // From 3 bits, nextCode_ is 8 after the second data code, yet the third still goes out in 3
    // bits and the width grows after it.
    if (nextCode_ > maxCode_) {
      ++codeBits_;
      // nextCode_ stops at 4096, so this limit keeps the width from passing 12.
      maxCode_ = codeBits_ == 12 ? 4096 : (1 << codeBits_) - 1;
    }
  }
  void StoreByte(int b) {
    block_[1 + blockLen_] = static_cast<uint8_t>(b);
    if (++blockLen_ == 255) Flush();
  }
  void Flush() {
    // An empty block must not be written, since a zero length would read as the terminator.
    if (blockLen_ == 0) return;
    block_[0] = static_cast<uint8_t>(blockLen_);
    out_->insert(out_->end(), block_, block_ + blockLen_ + 1);
    blockLen_ = 0;
  }
  void ClearTable() {
    for (int &c : hashCode_) c = 0;
    // Reset before PutCode so that the clear code does not widen the codes. It still goes out at
    // the old width, which the decoder is using at that point; the width drops only afterwards.
    nextCode_ = clearCode_ + 2;
    PutCode(clearCode_);
    codeBits_ = initBits_;
    maxCode_ = (1 << initBits_) - 1;
  }

  std::vector<uint8_t> *out_;
  std::vector<RefCode> *codes_;
  std::vector<int> hashCode_, hashPrefix_;
  std::vector<uint8_t> hashSuffix_;
  uint8_t block_[256] = {};
  int blockLen_ = 0;
  int bits_ = 0;
  int bitBuf_ = 0;
  int initBits_, codeBits_, maxCode_, clearCode_, endCode_, nextCode_;
  int stringCode_ = 0;
  bool fresh_ = true;
};

std::vector<uint8_t> Run(int minCodeSize, const std::vector<uint8_t> &pixels,
                         std::vector<RefCode> *codes) {
  std::vector<uint8_t> out;
  RefEncoder enc(minCodeSize + 1, &out, codes);
  for (uint8_t p : pixels) enc.AddPixel(p);
  enc.Finish();
  return out;
}

void Put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

std::vector<uint8_t> RefEncode(int minCodeSize, const std::vector<uint8_t> &pixels) {
  return Run(minCodeSize, pixels, nullptr);
}

std::vector<RefCode> RefEncodeCodes(int minCodeSize, const std::vector<uint8_t> &pixels) {
  std::vector<RefCode> codes;
  Run(minCodeSize, pixels, &codes);
  return codes;
}

std::vector<uint8_t> RefDecode(int minCodeSize, const std::vector<uint8_t> &subBlocks) {
  std::vector<uint8_t> data;
  // Joins the sub-blocks up to the terminator; a cut-off last block contributes the bytes it has.
  for (size_t i = 0; i < subBlocks.size() && subBlocks[i] != 0;) {
    size_t n = subBlocks[i++];
    for (size_t k = 0; k < n && i < subBlocks.size(); ++k) data.push_back(subBlocks[i++]);
  }
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  // Entry c is the string of prefix[c] followed by suffix[c]; roots have no prefix.
  std::vector<int> prefix(4096, -1);
  std::vector<uint8_t> suffix(4096), first(4096);
  for (int c = 0; c < clear; ++c) suffix[c] = first[c] = static_cast<uint8_t>(c);
  int next = clear + 2;
  int bits = minCodeSize + 1;
  size_t bitPos = 0;
  // A negative prev means no string precedes, as at the start and after a clear, so no entry is
  // added for the next code.
  int prev = -1;
  std::vector<uint8_t> out, string;
  while (bitPos + bits <= data.size() * 8) {
    int code = 0;
    for (int b = 0; b < bits; ++b, ++bitPos) {
      code |= ((data[bitPos / 8] >> (bitPos % 8)) & 1) << b;
    }
    if (code == clear) {
      next = clear + 2;
      bits = minCodeSize + 1;
      prev = -1;
      continue;
    }
    if (code == end) break;
    if (code > next || (code == next && prev < 0)) break;  // a broken code
    const bool known = code < next;
    const int walk = known ? code : prev;
    string.clear();
    for (int c = walk; c >= 0; c = prefix[c]) string.push_back(suffix[c]);
    std::reverse(string.begin(), string.end());
    // The code names the entry about to be made. For codes 4, 1, 6 at code size 2, next is 6 and
    // prev is 1 when 6 arrives, so it yields 1 1.
    if (!known) string.push_back(first[prev]);
    out.insert(out.end(), string.begin(), string.end());
    if (prev >= 0 && next < 4096) {
      prefix[next] = prev;
      suffix[next] = string[0];
      first[next] = first[prev];
      ++next;
    }
    if (next == (1 << bits) && bits < 12) ++bits;
    prev = code;
  }
  return out;
}

std::vector<int> SubBlockCounts(const std::vector<uint8_t> &subBlocks) {
  std::vector<int> counts;
  for (size_t i = 0; i < subBlocks.size() && subBlocks[i] != 0; i += subBlocks[i] + 1u) {
    counts.push_back(subBlocks[i]);
  }
  return counts;
}

std::vector<uint8_t> RefGifStream(const RefGif &gif) {
  const char *sig = gif.gif89a ? "GIF89a" : "GIF87a";
  std::vector<uint8_t> out;
  out.reserve(64);
  out.insert(out.end(), sig, sig + 6);
  Put16(out, gif.width);
  Put16(out, gif.height);
  const uint32_t b = gif.bpp;
  // Sets the global table flag and puts bpp - 1 in both the colour resolution and the table size:
  // 8 bits give 0xF7.
  out.push_back(static_cast<uint8_t>(0x80 | ((b - 1) << 4) | (b - 1)));
  out.push_back(0);
  out.push_back(0);
  const uint32_t n = 1u << b;
  for (uint32_t i = 0; i < n; ++i) {
    if (gif.colorMap) {
      // A map shorter than the table is filled up with black.
      uint32_t e = i < gif.colorMap->size() ? (*gif.colorMap)[i] : 0;
      out.push_back(static_cast<uint8_t>(e >> 16));
      out.push_back(static_cast<uint8_t>(e >> 8));
      out.push_back(static_cast<uint8_t>(e));
    } else {
      // A grey ramp from black to white: 2 bits give 0, 85, 170 and 255. It needs bpp of at least
      // 1, or n - 1 would be zero.
      uint8_t v = static_cast<uint8_t>(i * 255 / (n - 1));
      out.insert(out.end(), 3, v);
    }
  }
  if (gif.gif89a && gif.transparent >= 0) {
    const uint8_t gce[8] = {0x21, 0xF9, 0x04, 0x01, 0, 0, static_cast<uint8_t>(gif.transparent), 0};
    out.insert(out.end(), gce, gce + 8);
  }
  out.push_back(0x2C);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, gif.width);
  Put16(out, gif.height);
  out.push_back(gif.interlaced ? 0x40 : 0x00);
  // One-bit images use code size 2, the smallest that GIF allows.
  const int minCodeSize = b > 1 ? static_cast<int>(b) : 2;
  out.push_back(static_cast<uint8_t>(minCodeSize));
  std::vector<uint8_t> data = RefEncode(minCodeSize, gif.pixels);
  out.insert(out.end(), data.begin(), data.end());
  // RefEncode leaves out the sub-block terminator, so it is added here before the trailer.
  out.push_back(0x00);
  out.push_back(0x3B);
  return out;
}

std::vector<uint32_t> GifRowOrder(uint32_t height, bool interlaced) {
  std::vector<uint32_t> rows;
  if (!interlaced) {
    for (uint32_t r = 0; r < height; ++r) rows.push_back(r);
    return rows;
  }
  // Start row and step of each pass: height 10 gives 0 8, then 4, then 2 6, then 1 3 5 7 9.
  const uint32_t passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  for (const auto &pass : passes) {
    for (uint32_t r = pass[0]; r < height; r += pass[1]) rows.push_back(r);
  }
  return rows;
}

}  // namespace ruvtest
