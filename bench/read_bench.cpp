// Open and GifRead against giflib's DGifOpen and DGifGetLine of the first
// image and, when it is built in, Wuffs decoding the first frame to palette
// indices, all from the same bytes in memory: the files of the benchmark GIF
// set ($RUVGIF_BENCH_DIR, default /tmp/bench-gifs; made by
// make-bench-corpus.sh), or a few corpus files when the set is missing.
//
// One benchmark per file runs the readers in turn and reports Mpixel/s of
// each and our speed over each peer's; the last one, ReadVsGiflib/geomean,
// gives the geometric mean and the smallest of the ratios.
// ReadSmall/memory and ReadSmall/descriptor read a 16x16 GIF the way a host
// reading many icons does, from a host-made memory stream and from a file
// descriptor opened for each read, and report microseconds per file.
// Real measurements: ruvgif_bench --benchmark_filter='Read(VsGiflib|Small)'
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "benchreaders.h"
#include "benchset.h"
#include "benchsummary.h"
#include "ruvgif.h"
#include "wuffspeer.h"

namespace {

using ruvbench::GifFile;
using ruvbench::GiflibReader;
using ruvbench::Load;
using ruvbench::RuvReader;

// Stand-ins on a fresh machine: an 8-bit photo, an interlaced image, a local
// colour table and a large flat image from the shared corpus.
constexpr const char *kFallback[] = {"image-gif/note.gif", "image-gif/samples_interlaced.gif",
                                     "image-gif/samples_test.gif", "giflib/solid2.gif"};

std::vector<GifFile> ListFiles() {
  std::vector<GifFile> files = ruvbench::SetFiles();
  if (files.empty()) {
    for (const char *f : kFallback) files.push_back(ruvbench::CorpusFile(f));
  }
  return files;
}

// Wuffs's side: the whole file in memory (read from the descriptor first
// for the descriptor variant), one decoder per file.
struct WuffsReader {
  const std::vector<uint8_t> *bytes;
  std::vector<uint8_t> pixels, work, file;
  uint32_t width = 0, height = 0;

  [[gnu::noinline]] bool Read() {
    return ruvbench::WuffsDecode(bytes->data(), bytes->size(), &pixels, &work, &width, &height);
  }
  bool ReadFile(const char *path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (file.size() < 65536) file.resize(65536);
    const ssize_t cb = read(fd, file.data(), file.size());
    close(fd);
    return cb > 0 && ruvbench::WuffsDecode(file.data(), static_cast<size_t>(cb), &pixels, &work,
                                           &width, &height);
  }
};

// Speed ratios of the files, ours over each peer.
std::map<std::string, double> &Ratios() {
  static std::map<std::string, double> ratios;
  return ratios;
}
std::map<std::string, double> &WuffsRatios() {
  static std::map<std::string, double> ratios;
  return ratios;
}

// The seconds each reader spent over the run, the three timed one after the
// other in every round, so that they meet the same machine load.
struct Seconds {
  double ruv = 0, gif = 0, wuffs = 0;
};

template <typename Ours, typename Peer, typename Wuffs>
Seconds TimeSideBySide(benchmark::State &state, Ours ours, Peer peer, Wuffs wuffs) {
  using Clock = std::chrono::steady_clock;
  Seconds total;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ours();
    const auto t1 = Clock::now();
    peer();
    const auto t2 = Clock::now();
    wuffs();
    const auto t3 = Clock::now();
    const double ruv = std::chrono::duration<double>(t1 - t0).count();
    const double gif = std::chrono::duration<double>(t2 - t1).count();
    const double wuf = std::chrono::duration<double>(t3 - t2).count();
    total.ruv += ruv;
    total.gif += gif;
    total.wuffs += wuf;
    state.SetIterationTime(ruv + gif + wuf);
  }
  return total;
}

void BM_ReadVsGiflib(benchmark::State &state, GifFile *file) {
  if (!Load(file)) {
    state.SkipWithError("cannot read the file");
    return;
  }
  const bool fWuffs = ruvbench::WuffsBuiltIn();
  RuvReader ours(file->bytes);
  GiflibReader peer{{file->bytes.data(), file->bytes.size()}, {}};
  WuffsReader wuffs{&file->bytes, {}, {}, {}};
  if (ours.Read() != QK_OK || !peer.Read() || (fWuffs && !wuffs.Read())) {
    state.SkipWithError("a reader failed");
    return;
  }
  // The peers must agree on the indices, or one of them measures something else.
  const size_t cPixels = size_t{ours.width} * ours.height;
  if (fWuffs && !std::equal(peer.pixels.begin(), peer.pixels.begin() + cPixels,
                            wuffs.pixels.begin() + 1024)) {
    state.SkipWithError("giflib and Wuffs decode different indices");
    return;
  }
  const auto [ruvSeconds, gifSeconds, wuffsSeconds] = TimeSideBySide(
      state, [&] { ours.Read(); }, [&] { peer.Read(); },
      [&] {
        if (fWuffs) wuffs.Read();
      });
  const double mpix = double(ours.width) * ours.height * double(state.iterations()) / 1e6;
  state.counters["ruv_Mpx/s"] = mpix / ruvSeconds;
  state.counters["giflib_Mpx/s"] = mpix / gifSeconds;
  state.counters["speedup"] = gifSeconds / ruvSeconds;
  Ratios()[file->name] = gifSeconds / ruvSeconds;
  if (fWuffs) {
    state.counters["wuffs_Mpx/s"] = mpix / wuffsSeconds;
    state.counters["vs_wuffs"] = wuffsSeconds / ruvSeconds;
    WuffsRatios()[file->name] = wuffsSeconds / ruvSeconds;
  }
}

std::vector<double> Values(const std::map<std::string, double> &ratios) {
  std::vector<double> values;
  for (const auto &[name, ratio] : ratios) values.push_back(ratio);
  return values;
}

void BM_ReadGeomean(benchmark::State &state) {
  ReportSpeedups(state, Values(Ratios()));
  if (ruvbench::WuffsBuiltIn()) AddSpeedups(state, Values(WuffsRatios()), "wuffs_");
}

// A 16x16 icon of 256 colours, written by giflib.
std::vector<uint8_t> SmallGif() {
  std::vector<uint8_t> bytes;
  int error = 0;
  GifFileType *gif = EGifOpen(&bytes, [](GifFileType *g, const GifByteType *pb, int cb) {
    auto *out = static_cast<std::vector<uint8_t> *>(g->UserData);
    out->insert(out->end(), pb, pb + cb);
    return cb;
  }, &error);
  GifColorType colors[256];
  for (int i = 0; i < 256; ++i) {
    colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                 static_cast<GifByteType>(i * 7)};
  }
  ColorMapObject *map = GifMakeMapObject(256, colors);
  EGifPutScreenDesc(gif, 16, 16, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, 16, 16, false, nullptr);
  for (int y = 0; y < 16; ++y) {
    GifPixelType row[16];
    for (int x = 0; x < 16; ++x) {
      const int dx = x - 8, dy = y - 8;
      row[x] = static_cast<GifPixelType>(dx * dx + dy * dy < 40 ? 17 * ((x + y) % 5) : 200);
    }
    EGifPutLine(gif, row, 16);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return bytes;
}

// The small GIF, in memory and in a file of its own (removed at exit).
struct SmallFile {
  std::vector<uint8_t> bytes = SmallGif();
  std::string path;
  SmallFile() {
    char name[] = "/tmp/ruvgif-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
      path = name;
    }
    if (fd >= 0) close(fd);
  }
  ~SmallFile() {
    if (!path.empty()) unlink(path.c_str());
  }
};

void BM_ReadSmall(benchmark::State &state, bool fDescriptor) {
  static SmallFile small;
  if (fDescriptor && small.path.empty()) {
    state.SkipWithError("cannot write the file");
    return;
  }
  const bool fWuffs = ruvbench::WuffsBuiltIn();
  const char *path = small.path.c_str();
  RuvReader ours(small.bytes);
  GiflibReader peer{{small.bytes.data(), small.bytes.size()}, {}};
  WuffsReader wuffs{&small.bytes, {}, {}, {}};
  auto readOurs = [&] { return fDescriptor ? ours.ReadFile(path) : ours.Read(); };
  auto readPeer = [&] { return fDescriptor ? peer.ReadFile(path) : peer.Read(); };
  auto readWuffs = [&] { return !fWuffs || (fDescriptor ? wuffs.ReadFile(path) : wuffs.Read()); };
  if (readOurs() != QK_OK || !readPeer() || !readWuffs()) {
    state.SkipWithError("a reader failed");
    return;
  }
  // Each timed step reads the file many times, so the clock's own cost fades.
  constexpr int kReads = 100;
  auto many = [](auto read) {
    return [read] {
      for (int i = 0; i < kReads; ++i) read();
    };
  };
  const auto [ruvSeconds, gifSeconds, wuffsSeconds] =
      TimeSideBySide(state, many(readOurs), many(readPeer), many(readWuffs));
  const double cReads = double(state.iterations()) * kReads;
  state.counters["ruv_us"] = ruvSeconds * 1e6 / cReads;
  state.counters["giflib_us"] = gifSeconds * 1e6 / cReads;
  state.counters["speedup"] = gifSeconds / ruvSeconds;
  if (fWuffs) {
    state.counters["wuffs_us"] = wuffsSeconds * 1e6 / cReads;
    state.counters["vs_wuffs"] = wuffsSeconds / ruvSeconds;
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  if (!ruvbench::WuffsBuiltIn()) std::fprintf(stderr, "%s\n", ruvbench::WuffsMissingWhy());
  static std::vector<GifFile> files = ListFiles();
  for (GifFile &file : files) {
    benchmark::RegisterBenchmark(("ReadVsGiflib/" + file.name).c_str(), BM_ReadVsGiflib, &file)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("ReadVsGiflib/geomean", BM_ReadGeomean)
      ->UseManualTime()
      ->Iterations(1);
  benchmark::RegisterBenchmark("ReadSmall/memory", BM_ReadSmall, false)->UseManualTime();
  benchmark::RegisterBenchmark("ReadSmall/descriptor", BM_ReadSmall, true)->UseManualTime();
  return true;
}();

}  // namespace
