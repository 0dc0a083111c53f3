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
#include "ruvgif.h"
#include "xio/xiobase.h"

namespace {

struct Image {
  std::string name;
  uint32_t width = 0, height = 0, bpp = 8;
  bool interlaced = false;
  std::vector<uint8_t> pixels;  // one a byte, top row first
  std::vector<uint8_t> buffer;  // the host's layout: bottom-up, padded rows
  std::vector<GifColorType> colors;
};

size_t Stride(uint32_t width, uint32_t bpp) { return (size_t{width} * bpp + 31) / 32 * 4; }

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
        row[x / 2] |= static_cast<uint8_t>((px[x] & 15) << (x % 2 ? 0 : 4));
      } else if (px[x] & 1) {
        row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
}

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
      im->bpp = map->BitsPerPixel <= 1 ? 1 : map->BitsPerPixel <= 4 ? 4 : 8;
      im->interlaced = si.ImageDesc.Interlace;
      im->pixels.assign(si.RasterBits, si.RasterBits + size_t{im->width} * im->height);
      im->colors.assign(map->Colors, map->Colors + map->ColorCount);
      im->colors.resize(size_t{1} << im->bpp);
    }
  }
  DGifCloseFile(gif, &err);
  return ok;
}

// Stand-ins for a fresh machine: smooth 8-bit, 4-bit blocks, 1-bit strokes, noise.
std::vector<Image> GeneratedImages() {
  std::vector<Image> images;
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
    return static_cast<uint8_t>(std::clamp(v + static_cast<int>(rng() % 9) - 4, 0.0, 255.0));
  });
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
      entries.push_back({im.name, "", std::make_unique<Image>(std::move(im))});
    }
  }
  return entries;
}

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

// The output of both writers: memory that keeps its capacity between runs.
struct Sink {
  std::vector<uint8_t> bytes;
};

int GiflibWrite(GifFileType *gif, const GifByteType *data, int n) {
  auto *sink = static_cast<Sink *>(gif->UserData);
  sink->bytes.insert(sink->bytes.end(), data, data + n);
  return n;
}

// Not inlined, so that callgrind-ipp.sh finds each writer's cost.
[[gnu::noinline]] size_t WriteGiflib(const Image &im, Sink *sink,
                                     std::vector<const uint8_t *> *rows) {
  sink->bytes.clear();
  int err = 0;
  GifFileType *gif = EGifOpen(sink, GiflibWrite, &err);
  ColorMapObject *map = GifMakeMapObject(1 << im.bpp, im.colors.data());
  const int bits = static_cast<int>(im.bpp);
  EGifPutScreenDesc(gif, static_cast<int>(im.width), static_cast<int>(im.height), bits, 0, map);
  EGifPutImageDesc(gif, 0, 0, static_cast<int>(im.width), static_cast<int>(im.height),
                   im.interlaced, nullptr);
  for (const uint8_t *row : *rows) {
    EGifPutLine(gif, const_cast<GifPixelType *>(row), static_cast<int>(im.width));
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return sink->bytes.size();
}

// A host-made layer that appends what is written to a Sink.
QKRC SinkWrite(XIOLAYER *layer, const void *data, int32_t cb, int32_t *pcbWritten) {
  auto *sink = reinterpret_cast<Sink *>(layer->aulBackend[0]);
  const auto *p = static_cast<const uint8_t *>(data);
  sink->bytes.insert(sink->bytes.end(), p, p + cb);
  if (pcbWritten != nullptr) *pcbWritten = cb;
  return QK_OK;
}

struct RuvWriter {
  HXIO hXio = nullptr;
  RUVHANDLER *handler = nullptr;

  RuvWriter(const Image &im, Sink *sink) {
    XioCreate(&hXio, XIO_WRITE);
    XIOLAYER layer{};
    layer.aulBackend[0] = reinterpret_cast<uintptr_t>(sink);
    layer.pfnWrite = SinkWrite;
    XioPushLayer(hXio, &layer, "memory", 0);
    RuvOpenXio(hXio, &handler, RUVOPEN_WRITE);
    const uint32_t attrs[4][2] = {{RUVATTR_WIDTH, im.width},
                                  {RUVATTR_HEIGHT, im.height},
                                  {RUVATTR_BPP, im.bpp},
                                  {RUVATTR_GIF_INTERLACE, im.interlaced}};
    for (const auto &a : attrs) GifSetAttr(handler, a[0], 4, &a[1]);
    std::vector<uint32_t> map(im.colors.size());
    for (size_t i = 0; i < map.size(); ++i) {
      map[i] =
          uint32_t{im.colors[i].Red} << 16 | uint32_t{im.colors[i].Green} << 8 | im.colors[i].Blue;
    }
    GifSetAttr(handler, RUVATTR_COLOR_MAP, static_cast<uint32_t>(4 * map.size()), map.data());
  }
  ~RuvWriter() {
    GifClose(handler);
    XioClose(hXio);
  }
  [[gnu::noinline]] QKRC Write(const Image &im, Sink *sink) {
    sink->bytes.clear();
    return GifWrite(handler, im.buffer.data());
  }
};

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
  ruvSink.bytes.reserve(im->pixels.size() * 2 + 4096);
  gifSink.bytes.reserve(im->pixels.size() * 2 + 4096);
  std::vector<const uint8_t *> rows;  // giflib takes the rows in stream order
  const uint32_t passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  for (const auto &pass : passes) {
    for (uint32_t r = im->interlaced ? pass[0] : 0; r < im->height;
         r += im->interlaced ? pass[1] : 1) {
      rows.push_back(im->pixels.data() + size_t{r} * im->width);
    }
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
    gifBytes = WriteGiflib(*im, &gifSink, &rows);
    const auto t2 = Clock::now();
    ruvBytes = ruvSink.bytes.size();
    const double ruv = std::chrono::duration<double>(t1 - t0).count();
    const double gif = std::chrono::duration<double>(t2 - t1).count();
    ruvSeconds += ruv;
    gifSeconds += gif;
    state.SetIterationTime(ruv + gif);
  }
  const double mpix = static_cast<double>(im->pixels.size()) * state.iterations() / 1e6;
  state.counters["ruv_Mpx/s"] = mpix / ruvSeconds;
  state.counters["giflib_Mpx/s"] = mpix / gifSeconds;
  state.counters["speedup"] = gifSeconds / ruvSeconds;
  state.counters["ruv_bytes"] = static_cast<double>(ruvBytes);
  state.counters["giflib_bytes"] = static_cast<double>(gifBytes);
  state.counters["size_ratio"] = static_cast<double>(ruvBytes) / static_cast<double>(gifBytes);
  Results()[im->name].speedup = gifSeconds / ruvSeconds;
}

void BM_WriteGeomean(benchmark::State &state) {
  std::vector<double> ratios;
  for (const auto &[name, r] : Results()) ratios.push_back(r.speedup);
  ReportSpeedups(state, ratios);
}

[[maybe_unused]] const bool kRegistered = [] {
  static std::vector<Entry> entries = ListImages();
  for (Entry &entry : entries) {
    benchmark::RegisterBenchmark(("WriteVsGiflib/" + entry.name).c_str(), BM_WriteVsGiflib, &entry)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("WriteVsGiflib/geomean", BM_WriteGeomean)
      ->UseManualTime()
      ->Iterations(1);
  return true;
}();

}  // namespace
