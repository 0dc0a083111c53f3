/*
 * Turns AnimSpec descriptions into the bytes of GIF files and supplies the set of descriptions
 * that tests run through. MakeAnimation writes signature, screen, global table and loop extension,
 * then hands each frame to AddFrame, which gets the compressed pixels from FrameData. Table
 * colours come from a depth and a seed alone, so FrameTable can recompute what a file holds
 * without parsing it. Pixels and random choices derive from fixed seeds too, so that each run
 * builds the same bytes.
 */
#include "support/animbuilder.h"

#include <algorithm>
#include <random>

#include "support/gifbuilder.h"

namespace ruvtest {

namespace {

// A GIF table of 2^(N+1) entries is announced as N, so depth 8 gives 7; depth 0 has no code, and
// callers test for it first.
uint8_t SizeCode(int depth) { return static_cast<uint8_t>(depth - 1); }

constexpr uint8_t kGlobalSeed = 0;
// Tied to the frame's position so that FrameTable finds the same colours again from the frame
// alone.
uint8_t LocalSeed(const AnimFrame &f) { return static_cast<uint8_t>(f.left + 77); }

void AddFrame(GifBuilder &gif, const AnimFrame &f, int globalDepth) {
  if (f.gce) {
    // Disposal sits in bits 2 to 4 and the transparency flag in bit 0: disposal 2 with a
    // transparent index gives 9. Without transparency the index byte is 0 and the clear flag keeps
    // it from counting.
    const uint8_t packed = static_cast<uint8_t>((f.disposal & 7) << 2 | (f.transparent >= 0));
    gif.GraphicControl(packed, f.delay, static_cast<uint8_t>(std::max(f.transparent, 0)));
  }
  uint8_t packed = f.interlaced ? 0x40 : 0;
  if (f.localDepth > 0) packed |= static_cast<uint8_t>(0x80 | SizeCode(f.localDepth));
  gif.Descriptor(f.left, f.top, f.width, f.height, packed);
  if (f.localDepth > 0) gif.Table(TestColors(1 << f.localDepth, LocalSeed(f)));
  int codeSize = 0;
  // FrameData also settles codeSize, so it runs before the byte that precedes its data is written.
  const std::vector<uint8_t> data = FrameData(f, globalDepth, &codeSize);
  gif.Byte(static_cast<uint8_t>(codeSize)).Bytes(data);
}

// Pixels below 2^bits, in a pattern that differs from frame to frame.
std::vector<uint8_t> Pixels(uint16_t width, uint16_t height, int bits, uint32_t seed) {
  return MakePixels(width, height, bits, static_cast<Pattern>(seed % 3), seed);
}

AnimFrame Frame(uint16_t left, uint16_t top, uint16_t width, uint16_t height, int disposal,
                uint32_t seed, int bits = 8) {
  AnimFrame f;
  f.left = left;
  f.top = top;
  f.width = width;
  f.height = height;
  f.disposal = disposal;
  f.delay = static_cast<uint16_t>(seed % 4 * 5);
  // Follows the bits of the pixels, not a table's depth, so that indices past a small table still
  // encode.
  f.codeSize = std::max(2, bits);
  f.pixels = Pixels(width, height, bits, seed);
  return f;
}

AnimSpec Named(const std::string &name, uint16_t width, uint16_t height,
               std::vector<AnimFrame> frames) {
  AnimSpec plan;
  plan.name = name;
  plan.width = width;
  plan.height = height;
  plan.loop = 0;
  plan.frames = std::move(frames);
  return plan;
}

// The order of the picks is part of the result: one more or one fewer shifts all later picks for
// that seed.
AnimSpec Random(uint32_t seed) {
  std::mt19937 rng(seed);
  const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  AnimSpec plan;
  plan.name = "random " + std::to_string(seed);
  plan.width = static_cast<uint16_t>(1 + pick(40));
  plan.height = static_cast<uint16_t>(1 + pick(40));
  plan.globalDepth = static_cast<int>(pick(9));
  plan.loop = static_cast<int>(pick(3)) - 1;
  const uint32_t count = 1 + pick(8);
  for (uint32_t i = 0; i < count; ++i) {
    AnimFrame f;
    // Up to 7 past the screen's width, and sizes start at 0, so empty frames and frames wholly
    // outside can occur.
    f.left = static_cast<uint16_t>(pick(plan.width + 8u));
    f.top = static_cast<uint16_t>(pick(plan.height + 8u));
    f.width = static_cast<uint16_t>(pick(plan.width + 4u));
    f.height = static_cast<uint16_t>(pick(plan.height + 4u));
    f.gce = pick(5) != 0;
    f.disposal = static_cast<int>(pick(5) == 0 ? pick(8) : pick(4));
    f.delay = static_cast<uint16_t>(pick(3) * 10);
    // Without a global table a local one is always tried, but depth 0 can still come up and leaves
    // the frame with no table.
    f.localDepth = pick(3) == 0 || plan.globalDepth == 0 ? static_cast<int>(pick(9)) : 0;
    f.interlaced = pick(3) == 0;
    const int depth = f.localDepth > 0 ? f.localDepth : std::max(plan.globalDepth, 1);
    // Now and then indices past the table.
    const int bits = std::min(8, depth + (pick(4) == 0 ? 1 : 0));
    f.codeSize = std::max(2, bits);
    // Drawn below 2^bits, so it can lie past the table as well; with gce off, AddFrame does not
    // write it.
    f.transparent = pick(3) == 0 ? static_cast<int>(pick(1u << bits)) : -1;
    f.pixels = Pixels(f.width, f.height, bits, seed * 31 + i);
    plan.frames.push_back(std::move(f));
  }
  // Only the last frame may be cut, since MakeAnimation stops at the first cut frame.
  if (pick(4) == 0) plan.frames.back().cutAfter = pick(20);
  return plan;
}

}  // namespace

std::vector<Rgb> FrameTable(const AnimSpec &plan, const AnimFrame &frame) {
  if (frame.localDepth > 0) return TestColors(1 << frame.localDepth, LocalSeed(frame));
  if (plan.globalDepth > 0) return TestColors(1 << plan.globalDepth, kGlobalSeed);
  return {};
}

std::vector<uint8_t> FrameData(const AnimFrame &f, int globalDepth, int *codeSize) {
  const int depth = f.localDepth > 0 ? f.localDepth : std::max(globalDepth, 1);
  *codeSize = f.codeSize > 0 ? f.codeSize : std::max(2, depth);
  std::vector<uint8_t> filePixels;
  for (uint32_t r : FileRowOrder(f.height, f.interlaced)) {
    auto row = f.pixels.begin() + static_cast<ptrdiff_t>(r) * f.width;
    filePixels.insert(filePixels.end(), row, row + f.width);
  }
  std::vector<uint8_t> lzw = LzwEncode(filePixels, *codeSize);
  // A cut frame always loses at least its last byte and the terminator.
  const bool cut = f.cutAfter != SIZE_MAX;
  // With 12 bytes of LZW data a cutAfter of 20 keeps 11; empty data is handled apart because
  // size() - 1 would wrap.
  if (cut) lzw.resize(std::min(f.cutAfter, lzw.empty() ? 0 : lzw.size() - 1));
  return SubBlocks(lzw, 255, !cut);
}

std::vector<uint8_t> MakeAnimation(const AnimSpec &plan) {
  GifBuilder gif;
  gif.Signature("GIF89a");
  const uint8_t packed =
      plan.globalDepth > 0 ? static_cast<uint8_t>(0x80 | SizeCode(plan.globalDepth)) : 0;
  gif.Screen(plan.width, plan.height, packed, plan.background);
  if (plan.globalDepth > 0) gif.Table(TestColors(1 << plan.globalDepth, kGlobalSeed));
  if (plan.loop >= 0) {
    gif.Extension(0xFF,
                  {{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'},
                   {1, static_cast<uint8_t>(plan.loop), static_cast<uint8_t>(plan.loop >> 8)}});
  }
  for (const AnimFrame &f : plan.frames) {
    AddFrame(gif, f, plan.globalDepth);
    // Nothing may follow a cut frame, not even the trailer, so later frames are dropped.
    if (f.cutAfter != SIZE_MAX) return gif.bytes();
  }
  gif.Trailer();
  return gif.bytes();
}

std::vector<AnimSpec> CoverageAnimations() {
  std::vector<AnimSpec> set;
  set.push_back(Named("keep", 16, 12,
                      {Frame(0, 0, 16, 12, 0, 1), Frame(3, 2, 6, 5, 1, 2), Frame(8, 6, 8, 6, 0, 3),
                       Frame(1, 1, 4, 4, 1, 4)}));
  set.push_back(Named("clear to transparent", 16, 12,
                      {Frame(0, 0, 16, 12, 2, 5), Frame(3, 2, 6, 5, 2, 6), Frame(8, 6, 8, 6, 1, 7),
                       Frame(0, 0, 2, 2, 2, 8)}));
  set.push_back(
      Named("restore", 16, 12,
            {Frame(0, 0, 16, 12, 3, 9), Frame(3, 2, 6, 5, 3, 10), Frame(4, 3, 9, 8, 1, 11),
             Frame(2, 2, 5, 5, 3, 12), Frame(0, 0, 16, 12, 0, 13)}));
  set.push_back(Named("undefined disposals", 9, 9,
                      {Frame(0, 0, 9, 9, 4, 14), Frame(2, 2, 4, 4, 5, 15), Frame(1, 1, 3, 3, 6, 16),
                       Frame(0, 0, 9, 9, 7, 17), Frame(3, 3, 3, 3, 0, 18)}));
  {
    AnimSpec s = Named("local tables", 20, 10,
                       {Frame(0, 0, 20, 10, 1, 19, 3), Frame(2, 1, 10, 6, 1, 20, 2),
                        Frame(5, 3, 12, 7, 1, 21, 8), Frame(0, 0, 3, 3, 1, 22, 4)});
    s.globalDepth = 3;
    s.frames[1].localDepth = 2;
    s.frames[2].localDepth = 8;
    s.frames[3].localDepth = 1;
    // Frame built 4-bit indices, but a table of two entries needs them below 2. The code size
    // stays 4.
    s.frames[3].pixels = Pixels(3, 3, 1, 5);
    set.push_back(s);
  }
  {
    // Only the first frame is without a table; the second brings four local entries.
    AnimSpec s =
        Named("no tables at all", 6, 6, {Frame(0, 0, 6, 6, 0, 23, 2), Frame(1, 1, 4, 4, 0, 24, 2)});
    s.globalDepth = 0;
    s.frames[1].localDepth = 2;
    set.push_back(s);
  }
  {
    AnimSpec s = Named(
        "transparency", 12, 12,
        {Frame(0, 0, 12, 12, 1, 25, 2), Frame(0, 0, 12, 12, 1, 26, 2), Frame(4, 4, 8, 8, 2, 27, 2),
         Frame(0, 0, 12, 12, 3, 28, 2), Frame(2, 0, 8, 12, 1, 29, 2)});
    s.globalDepth = 2;
    s.frames[0].transparent = 1;
    s.frames[1].transparent = 0;
    s.frames[2].transparent = 3;
    s.frames[3].transparent = 2;
    set.push_back(s);
  }
  set.push_back(
      Named("partly and wholly outside", 10, 8,
            {Frame(6, 5, 9, 7, 0, 30), Frame(0, 6, 12, 4, 2, 31), Frame(8, 0, 30, 30, 3, 32),
             Frame(10, 8, 4, 4, 1, 33), Frame(200, 300, 5, 5, 2, 34), Frame(0, 0, 10, 8, 0, 35)}));
  // Noise makes an entry of nearly every code: frames that need more of the
  // decoder's table than the one before, frames larger than the screen.
  set.push_back(Named("small frame then noise larger than the screen", 12, 10,
                      {Frame(1, 1, 3, 2, 1, 48), Frame(0, 0, 40, 35, 1, 51),
                       Frame(4, 3, 5, 4, 0, 54)}));
  set.push_back(Named("first frame noise larger than the screen", 6, 5,
                      {Frame(0, 0, 30, 20, 0, 57), Frame(1, 1, 2, 2, 0, 60)}));
  {
    std::vector<AnimFrame> frames;
    // Heights 1, 4, 7, 10 and 13: the shortest has a row in the first pass only, and h % 4 varies
    // the disposal and the left offset.
    for (uint16_t h = 1; h <= 13; h += 3) {
      frames.push_back(Frame(static_cast<uint16_t>(h % 4), 0, 7, h, h % 4, 36 + h));
      frames.back().interlaced = true;
    }
    set.push_back(Named("interlaced", 12, 14, std::move(frames)));
  }
  {
    // Indices can reach 7 against 4 global entries, then 15 against 8 local ones.
    AnimSpec s = Named("indices past the table", 8, 8,
                       {Frame(0, 0, 8, 8, 1, 41, 3), Frame(2, 2, 5, 5, 1, 42, 4)});
    s.globalDepth = 2;
    s.frames[1].localDepth = 3;
    set.push_back(s);
  }
  for (size_t cut : {0, 1, 7}) {
    AnimSpec s =
        Named("last frame cut after " + std::to_string(cut) + " bytes", 14, 9,
              {Frame(0, 0, 14, 9, 1, 43), Frame(2, 1, 10, 7, 2, 44), Frame(1, 1, 12, 8, 3, 45)});
    // A cut of 0 leaves no sub-block at all: the file ends right after the code size byte.
    s.frames.back().cutAfter = cut;
    s.frames.back().interlaced = cut == 7;
    set.push_back(s);
  }
  {
    // Frames that fill a screen wider than a batch of rows holds 40 of: a
    // frame kept as indices is decoded more than a batch at a time; the last
    // is cut in its second batch.
    AnimSpec s = Named("covering frames of more rows than a batch", 2100, 40,
                       {Frame(0, 0, 2100, 40, 1, 46), Frame(0, 0, 2100, 40, 1, 47),
                        Frame(5, 30, 100, 6, 1, 48), Frame(0, 0, 2100, 40, 0, 49)});
    int codeSize = 0;
    // Measured while cutAfter is still unset, so the size is that of the whole frame. It counts
    // the length bytes too, which puts the cut slightly past 7/8 of the LZW data.
    s.frames.back().cutAfter = FrameData(s.frames.back(), s.globalDepth, &codeSize).size() * 7 / 8;
    set.push_back(s);
  }
  for (uint32_t seed = 1; seed <= 60; ++seed) set.push_back(Random(seed));
  return set;
}

}  // namespace ruvtest
