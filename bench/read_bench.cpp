// Open and GifRead against giflib's DGifOpen and DGifGetLine of the first
// image, both from the same bytes in memory: the files of the benchmark GIF
// set ($RUVGIF_BENCH_DIR, default /tmp/bench-gifs; made by
// make-bench-corpus.sh), or a few corpus files when the set is missing.
//
// One benchmark per file runs both readers in turn and reports Mpixel/s of
// both and their ratio; the last one, ReadVsGiflib/geomean, gives the
// geometric mean and the smallest of the ratios.
// Real measurements: ruvgif_bench --benchmark_filter=ReadVsGiflib
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "benchstream.h"
#include "benchsummary.h"
#include "ruvgif.h"

namespace {

struct File {
  std::string name;
  std::string path;
  std::vector<uint8_t> bytes;  // read when first measured
};

// Stand-ins on a fresh machine: an 8-bit photo, an interlaced image, a local
// colour table and a large flat image from the shared corpus.
constexpr const char *kFallback[] = {"image-gif/note.gif", "image-gif/samples_interlaced.gif",
                                     "image-gif/samples_test.gif", "giflib/solid2.gif"};

std::vector<File> ListFiles() {
  const char *env = std::getenv("RUVGIF_BENCH_DIR");
  const std::string dir = env != nullptr && *env != '\0' ? env : "/tmp/bench-gifs";
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".gif") == 0) names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<File> files;
  for (const std::string &n : names)
    files.push_back({n.substr(0, n.size() - 4), dir + "/" + n, {}});
  if (files.empty()) {
    for (const char *f : kFallback) {
      std::string name = f;
      name = name.substr(name.find('/') + 1);
      files.push_back(
          {name.substr(0, name.size() - 4), std::string(RUVGIF_CORPUS_DIR) + "/" + f, {}});
    }
  }
  return files;
}

bool Load(File *file) {
  if (file->bytes.empty()) {
    std::ifstream in(file->path, std::ios::binary);
    file->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return !file->bytes.empty();
}

// Our side: the open on a host-made memory stream, the read, the close.
struct RuvReader {
  ruvbench::MemoryReadStream stream;
  std::vector<uint8_t> buffer;
  uint32_t width = 0, height = 0;

  explicit RuvReader(const std::vector<uint8_t> &bytes) : stream(bytes) {}
  QKRC Read() {
    stream.Rewind();
    RUVHANDLER *pHandler = nullptr;
    QKRC rc = RuvOpenXio(stream.handle(), &pHandler, RUVOPEN_READ);
    if (rc != QK_OK) return rc;
    width = pHandler->ulWidth;
    height = pHandler->ulHeight;
    size_t stride = (size_t{width} * pHandler->ulBpp + 31) / 32 * 4;
    if (buffer.size() < stride * height) buffer.resize(stride * height);
    rc = GifRead(pHandler, buffer.data());
    GifClose(pHandler);
    return rc;
  }
};

// giflib's side: a memory read function, rows put in their place.
struct GiflibReader {
  const std::vector<uint8_t> *bytes;
  size_t pos = 0;
  std::vector<uint8_t> pixels;

  static int ReadMemory(GifFileType *gif, GifByteType *buffer, int n) {
    auto *self = static_cast<GiflibReader *>(gif->UserData);
    size_t count = std::min(static_cast<size_t>(n), self->bytes->size() - self->pos);
    std::memcpy(buffer, self->bytes->data() + self->pos, count);
    self->pos += count;
    return static_cast<int>(count);
  }

  bool Read() {
    pos = 0;
    int error = 0;
    GifFileType *gif = DGifOpen(this, ReadMemory, &error);
    if (gif == nullptr) return false;
    bool ok = false;
    GifRecordType type;
    while (DGifGetRecordType(gif, &type) == GIF_OK) {
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType *ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
        while (ext != nullptr && DGifGetExtensionNext(gif, &ext) == GIF_OK) {
        }
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) break;
      const int w = gif->Image.Width, h = gif->Image.Height;
      if (pixels.size() < size_t(w) * h) pixels.resize(size_t(w) * h);
      ok = true;
      const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      const int passes = gif->Image.Interlace ? 4 : 1;
      for (int p = 0; p < passes && ok; ++p) {
        for (int r = passes == 1 ? 0 : first[p]; r < h && ok; r += passes == 1 ? 1 : step[p]) {
          ok = DGifGetLine(gif, pixels.data() + size_t(r) * w, w) == GIF_OK;
        }
      }
      break;
    }
    DGifCloseFile(gif, &error);
    return ok;
  }
};

std::map<std::string, double> &Ratios() {
  static std::map<std::string, double> ratios;
  return ratios;
}

void BM_ReadVsGiflib(benchmark::State &state, File *file) {
  if (!Load(file)) {
    state.SkipWithError("cannot read the file");
    return;
  }
  RuvReader ours(file->bytes);
  GiflibReader peer{&file->bytes, 0, {}};
  if (ours.Read() != QK_OK || !peer.Read()) {
    state.SkipWithError("a reader failed");
    return;
  }
  using Clock = std::chrono::steady_clock;
  double ruvSeconds = 0, gifSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ours.Read();
    const auto t1 = Clock::now();
    peer.Read();
    const auto t2 = Clock::now();
    const double ruv = std::chrono::duration<double>(t1 - t0).count();
    const double gif = std::chrono::duration<double>(t2 - t1).count();
    ruvSeconds += ruv;
    gifSeconds += gif;
    state.SetIterationTime(ruv + gif);
  }
  const double mpix = double(ours.width) * ours.height * double(state.iterations()) / 1e6;
  state.counters["ruv_Mpx/s"] = mpix / ruvSeconds;
  state.counters["giflib_Mpx/s"] = mpix / gifSeconds;
  state.counters["speedup"] = gifSeconds / ruvSeconds;
  Ratios()[file->name] = gifSeconds / ruvSeconds;
}

void BM_ReadGeomean(benchmark::State &state) {
  std::vector<double> ratios;
  for (const auto &[name, ratio] : Ratios()) ratios.push_back(ratio);
  ReportSpeedups(state, ratios);
}

[[maybe_unused]] const bool kRegistered = [] {
  static std::vector<File> files = ListFiles();
  for (File &file : files) {
    benchmark::RegisterBenchmark(("ReadVsGiflib/" + file.name).c_str(), BM_ReadVsGiflib, &file)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("ReadVsGiflib/geomean", BM_ReadGeomean)
      ->UseManualTime()
      ->Iterations(1);
  return true;
}();

}  // namespace
