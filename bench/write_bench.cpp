// GifWrite against giflib's EGifPutLine on the same images: the decoded pixels
// of the benchmark GIF set ($RUVGIF_BENCH_DIR, default /tmp/bench-gifs; made
// by make-bench-corpus.sh), or a few generated images when the set is missing.
//
// One benchmark per file runs both writers in turn, each into memory, and
// reports Mpixel/s and output bytes of both and their ratios; the last one,
// WriteVsGiflib/geomean, gives the geometric mean of the speed ratios.
// Real measurements: ruvgif_bench --benchmark_filter=WriteVsGiflib
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchset.h"
#include "benchsummary.h"
#include "benchwriters.h"

namespace {

using ruvbench::Image;
using ruvbench::RuvWriter;
using ruvbench::Sink;
using ruvbench::Stride;
using ruvbench::WriteGiflib;

// Builds the host's buffer from the top-first indices: rows go bottom up, each Stride bytes long.
// The zero fill matters, because the 4-bit and 1-bit cases only OR bits in.
void PackBuffer(Image &im) {
  const size_t stride = Stride(im.width, im.bpp);
  im.buffer.assign(stride * im.height, 0);
  for (uint32_t y = 0; y < im.height; ++y) {
    uint8_t *row = im.buffer.data() + (im.height - 1 - y) * stride;
    const uint8_t *px = im.pixels.data() + size_t{y} * im.width;
    for (uint32_t x = 0; x < im.width; ++x) {
      if (im.bpp == 8) {
        row[x] = px[x];
      } else if (im.bpp == 4) {
        // The even pixel takes the high half of the byte: index 3 at x = 4 sets 0x30 in row[2], at
        // x = 5 it sets 0x03 there.
        row[x / 2] |= static_cast<uint8_t>((px[x] & 15) << (x % 2 ? 0 : 4));
      } else if (px[x] & 1) {
        // The leftmost pixel is the top bit: x = 10 sets 0x20 in row[1].
        row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
}

// Takes the first image only. Fails when the file does not open or decode, holds no image, or has
// neither a local nor a global colour table.
bool LoadGif(const std::string &path, Image *im) {
  int err = 0;
  GifFileType *gif = DGifOpenFileName(path.c_str(), &err);
  if (gif == nullptr) return false;
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  if (ok) {
    const SavedImage &si = gif->SavedImages[0];
    const ColorMapObject *map = si.ImageDesc.ColorMap ? si.ImageDesc.ColorMap : gif->SColorMap;
    ok = map != nullptr;
    if (ok) {
      im->width = static_cast<uint32_t>(si.ImageDesc.Width);
      im->height = static_cast<uint32_t>(si.ImageDesc.Height);
      // Rounds up to a depth PackBuffer handles: a 3-bit table becomes 4 bits, and its 8 colours
      // are padded with zeroed entries to 16 below.
      im->bpp = map->BitsPerPixel <= 1 ? 1 : map->BitsPerPixel <= 4 ? 4 : 8;
      im->interlaced = si.ImageDesc.Interlace;
      // DGifSlurp has already put interlaced rows into top-first order, so the benchmark has to
      // rebuild the stream order for giflib's writer.
      im->pixels.assign(si.RasterBits, si.RasterBits + size_t{im->width} * im->height);
      im->colors.assign(map->Colors, map->Colors + map->ColorCount);
      im->colors.resize(size_t{1} << im->bpp);
    }
  }
  // Frees the raster and colour tables, so everything kept must have been copied by now.
  DGifCloseFile(gif, &err);
  return ok;
}

// Stand-ins for a fresh machine: smooth 8-bit, 4-bit blocks, 1-bit strokes, noise.
std::vector<Image> GeneratedImages() {
  std::vector<Image> images;
  // The fixed seed gives the same pixels on every run. The smooth and noise images draw from this
  // one generator, so reordering the make calls changes both.
  std::mt19937 rng(99);
  auto make = [&](const char *name, uint32_t w, uint32_t h, uint32_t bpp, auto pixel) {
    Image im;
    im.name = name;
    im.width = w;
    im.height = h;
    im.bpp = bpp;
    im.pixels.resize(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) im.pixels[size_t{y} * w + x] = pixel(x, y);
    }
    im.colors.resize(size_t{1} << bpp);
    images.push_back(std::move(im));
  };
  make("generated_smooth_256", 512, 512, 8, [&](uint32_t x, uint32_t y) {
    double v = 127.5 + 60 * std::sin(x / 37.0) + 60 * std::cos(y / 23.0);
    // The waves span 7.5 to 247.5 and the noise adds -4 to 4, so the clamp is only a guard.
    return static_cast<uint8_t>(std::clamp(v + static_cast<int>(rng() % 9) - 4, 0.0, 255.0));
  });
  // Tiles of 40 by 50 pixels: x = 100, y = 120 gives 2 + 3 * 2 = 8.
  make("generated_blocks_16", 512, 512, 4,
       [](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x / 40 + 3 * (y / 50)) % 16); });
  make("generated_strokes_2", 512, 512, 1, [](uint32_t x, uint32_t y) {
    return static_cast<uint8_t>((x * 7 + y * 3) % 97 < 2 ? 0 : 1);
  });
  make("generated_noise_256", 512, 512, 8,
       [&](uint32_t, uint32_t) { return static_cast<uint8_t>(rng()); });
  return images;
}

// The images to measure: the files of the set, decoded when first measured,
// or the generated ones.
struct Entry {
  std::string name;
  std::string path;  // empty: generated
  std::unique_ptr<Image> image;
};

std::vector<Entry> ListImages() {
  std::vector<Entry> entries;
  for (ruvbench::GifFile &f : ruvbench::SetFiles())
    entries.push_back({std::move(f.name), std::move(f.path), nullptr});
  if (entries.empty()) {
    for (Image &im : GeneratedImages()) {
      PackBuffer(im);
      // The name is copied before the move, as braced initialisers are evaluated left to right.
      entries.push_back({im.name, "", std::make_unique<Image>(std::move(im))});
    }
  }
  return entries;
}

// Decodes on the first call and keeps the result, so repeated runs of a benchmark share one image.
// Generated entries arrive with their image set and never reach LoadGif with their empty path. A
// failure leaves image null, and the next call tries again.
const Image *Load(Entry *entry) {
  if (entry->image == nullptr) {
    auto im = std::make_unique<Image>();
    im->name = entry->name;
    if (!LoadGif(entry->path, im.get())) return nullptr;
    PackBuffer(*im);
    entry->image = std::move(im);
  }
  return entry->image.get();
}

struct Result {
  double speedup = 0;
};
std::map<std::string, Result> &Results() {
  static std::map<std::string, Result> results;
  return results;
}

void BM_WriteVsGiflib(benchmark::State &state, Entry *entry) {
  const Image *im = Load(entry);
  if (im == nullptr) {
    state.SkipWithError("cannot decode the file");
    return;
  }
  Sink ruvSink, gifSink;
  // Room set aside up front keeps buffer growth out of the timings while the output fits.
  ruvSink.bytes.reserve(im->pixels.size() * 2 + 4096);
  gifSink.bytes.reserve(im->pixels.size() * 2 + 4096);
  std::vector<const uint8_t *> rows;  // giflib takes the rows in stream order
  // First row and step of each GIF interlace pass: a height of 10 gives rows 0, 8, 4, 2, 6, 1, 3,
  // 5, 7, 9.
  const uint32_t passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  for (const auto &pass : passes) {
    for (uint32_t r = im->interlaced ? pass[0] : 0; r < im->height;
         r += im->interlaced ? pass[1] : 1) {
      rows.push_back(im->pixels.data() + size_t{r} * im->width);
    }
    // A plain image is complete after one sweep; going on would list its rows four times.
    if (!im->interlaced) break;
  }
  RuvWriter writer(*im, &ruvSink);
  using Clock = std::chrono::steady_clock;
  double ruvSeconds = 0, gifSeconds = 0;
  size_t ruvBytes = 0, gifBytes = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (writer.Write(*im, &ruvSink) != QK_OK) state.SkipWithError("GifWrite failed");
    const auto t1 = Clock::now();
    gifBytes = WriteGiflib(*im, &gifSink, rows);
    const auto t2 = Clock::now();
    ruvBytes = ruvSink.bytes.size();
    const double ruv = std::chrono::duration<double>(t1 - t0).count();
    const double gif = std::chrono::duration<double>(t2 - t1).count();
    ruvSeconds += ruv;
    gifSeconds += gif;
    // The benchmark's own time is the sum of both writers; only the counters tell them apart.
    state.SetIterationTime(ruv + gif);
  }
  // Pixels over all iterations, in millions: ten writes of 512x512 make 2.62, and over 0.02
  // seconds that is 131 Mpixel/s.
  const double mpix = static_cast<double>(im->pixels.size()) * state.iterations() / 1e6;
  state.counters["ruv_Mpx/s"] = mpix / ruvSeconds;
  state.counters["giflib_Mpx/s"] = mpix / gifSeconds;
  // Above 1 when ours is faster: 3 seconds for giflib against 1.5 for ours gives 2.
  state.counters["speedup"] = gifSeconds / ruvSeconds;
  state.counters["ruv_bytes"] = static_cast<double>(ruvBytes);
  state.counters["giflib_bytes"] = static_cast<double>(gifBytes);
  state.counters["size_ratio"] = static_cast<double>(ruvBytes) / static_cast<double>(gifBytes);
  // A later run of the same image replaces the earlier ratio, so each name counts once in the
  // mean.
  Results()[im->name].speedup = gifSeconds / ruvSeconds;
}

// Sees only what BM_WriteVsGiflib has stored so far; an image that failed to load is left out.
void BM_WriteGeomean(benchmark::State &state) {
  std::vector<double> ratios;
  for (const auto &[name, r] : Results()) ratios.push_back(r.speedup);
  ReportSpeedups(state, ratios);
}

[[maybe_unused]] const bool kRegistered = [] {
  // Static because the registered benchmarks keep pointers to the entries after this initialiser
  // returns; the vector must not grow once they are taken.
  static std::vector<Entry> entries = ListImages();
  for (Entry &entry : entries) {
    benchmark::RegisterBenchmark(("WriteVsGiflib/" + entry.name).c_str(), BM_WriteVsGiflib, &entry)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  // Registered last, since benchmarks run in registration order by default and this one needs the
  // others' results.
  benchmark::RegisterBenchmark("WriteVsGiflib/geomean", BM_WriteGeomean)
      ->UseManualTime()
      ->Iterations(1);
  return true;
}();

}  // namespace
