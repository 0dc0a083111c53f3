// Cost against size: one picture like a photograph after palette reduction
// (scaleimage.h) at 0.25, 1, 4, 16 and 64 Mpixel, read from memory and
// written into memory by us and by giflib in turn (benchreaders.h,
// benchwriters.h). Scale/read/<size> and Scale/write/<size> report ns per
// pixel of each side; _linear, each side's time over its time on as many
// pixels in 0.25 Mpixel images, timed in the same rounds (1 when the cost
// grows as the pixels do); our speed over giflib's; the bytes per pixel of
// the GIF; and the peak heap each side holds beyond its output during one
// whole read or write (_peak_KB; absent where a sanitizer owns malloc, see
// heapcount.h). Scale/summary gives the _linear farthest from 1 of each side
// and our largest peak. Sizes up to $RUVGIF_BENCH_SCALE_MAX_MPIXEL Mpixel
// are measured (default 4, which keeps the smoke run short).
// Real measurements: RUVGIF_BENCH_SCALE_MAX_MPIXEL=64 ruvgif_bench --benchmark_filter=Scale
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "benchreaders.h"
#include "benchwriters.h"
#include "heapcount.h"
#include "scaleimage.h"

namespace {

using ruvbench::GiflibReader;
using ruvbench::HeapUse;
using ruvbench::Image;
using ruvbench::RuvReader;
using ruvbench::RuvWriter;
using ruvbench::Sink;

constexpr uint32_t kSides[] = {512, 1024, 2048, 4096, 8192};
constexpr uint32_t kBaseSide = kSides[0];
constexpr double kDefaultMaxMpixel = 4;
// Base runs in each round of a larger case: 4 Mpixel, enough for a steady
// time per pixel.
constexpr uint32_t kBaseRuns = 16;
// Rounds of each case beyond the default sizes, each seconds long: enough
// for a median.
constexpr int kLargeRounds = 5;

double Mpixel(uint32_t side) { return double(side) * side / double(1 << 20); }

double MaxMpixel() {
  const char *env = std::getenv("RUVGIF_BENCH_SCALE_MAX_MPIXEL");
  char *end = nullptr;
  const double v = env != nullptr ? std::strtod(env, &end) : 0;
  return end != env && v > 0 ? v : kDefaultMaxMpixel;
}

// One size: the picture and the GIF our writer makes of it, made when first measured.
struct Case {
  uint32_t side = 0;
  Image image;
  std::vector<const uint8_t *> rows;  // the picture's rows top first, as giflib takes them
  std::vector<uint8_t> gif;
};

bool Make(Case *c) {
  if (!c->gif.empty()) return true;
  c->image = ruvbench::ScaleImage(c->side);
  c->rows.clear();
  const size_t stride = ruvbench::Stride(c->side, c->image.bpp);
  for (uint32_t y = 0; y < c->side; ++y) {
    c->rows.push_back(c->image.buffer.data() + (c->side - 1 - y) * stride);
  }
  Sink sink;
  {
    RuvWriter writer(c->image, &sink);
    if (writer.Write(c->image, &sink) != QK_OK) return false;
  }
  c->gif = std::move(sink.bytes);
  return true;
}

enum Op { kRead, kWrite };
constexpr const char *kOpName[] = {"read", "write"};

// One side's whole read or write of a case, as a host does it for one file.
using Run = std::function<void()>;

struct Measured {
  double ruvLinear = 1, gifLinear = 1;
  int64_t ruvPeak = 0;
};
std::array<std::map<uint32_t, Measured>, 2> &Results() {
  static std::array<std::map<uint32_t, Measured>, 2> results;
  return results;
}

// Seconds of one round: each side on the case once and on base runs of the
// base case, half of them before and half after, so that a slow drift of
// the machine (other programs, the processor's clock) meets both alike.
struct Round {
  double ruv = 0, gif = 0, ruvBase = 0, gifBase = 0;
};

std::vector<Round> TimeRounds(benchmark::State &state, const Run &ours, const Run &peer,
                              const Run &oursBase, const Run &peerBase, uint32_t cBaseRuns) {
  using Clock = std::chrono::steady_clock;
  const auto time = [](const Run &run) {
    const auto t = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - t).count();
  };
  std::vector<Round> rounds;
  for (auto _ : state) {
    Round r;
    const auto base = [&](uint32_t n) {
      for (uint32_t i = 0; i < n; ++i) {
        r.ruvBase += time(oursBase);
        r.gifBase += time(peerBase);
      }
    };
    base(cBaseRuns / 2);
    r.ruv = time(ours);
    r.gif = time(peer);
    base(cBaseRuns - cBaseRuns / 2);
    state.SetIterationTime(r.ruv + r.gif);
    rounds.push_back(r);
  }
  return rounds;
}

// The median of f over the rounds: a round that met a burst of other work
// moves it little.
template <typename F>
double Median(const std::vector<Round> &rounds, F f) {
  std::vector<double> v;
  for (const Round &r : rounds) v.push_back(f(r));
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double KB(int64_t cb) { return static_cast<double>(cb) / 1024; }

// Times both sides on the case (and on the base case unless it is the
// base), counts the heap of one run of each and reports.
void Measure(benchmark::State &state, Op op, const Case &c, const Run &ours, const Run &peer,
             const Run &oursBase, const Run &peerBase) {
  // The output is there from the first run: the count holds what each
  // side takes beyond it.
  const HeapUse ruvHeap = ruvbench::CountHeap(ours);
  const HeapUse gifHeap = ruvbench::CountHeap(peer);
  const double pixels = double(c.side) * c.side, basePixels = double(kBaseSide) * kBaseSide;
  const uint32_t cBaseRuns =
      c.side == kBaseSide ? 0 : std::min(kBaseRuns, static_cast<uint32_t>(pixels / basePixels));
  const std::vector<Round> rounds = TimeRounds(state, ours, peer, oursBase, peerBase, cBaseRuns);
  // Per pixel of the case over per pixel of the base runs.
  const double scale = cBaseRuns * basePixels / pixels;
  Measured m;
  if (cBaseRuns > 0) {
    m.ruvLinear = Median(rounds, [&](const Round &r) { return r.ruv / r.ruvBase * scale; });
    m.gifLinear = Median(rounds, [&](const Round &r) { return r.gif / r.gifBase * scale; });
  }
  m.ruvPeak = ruvHeap.peak;
  state.counters["Mpixel"] = Mpixel(c.side);
  state.counters["rounds"] = static_cast<double>(rounds.size());
  state.counters["ruv_ns/px"] = Median(rounds, [](const Round &r) { return r.ruv; }) * 1e9 / pixels;
  state.counters["giflib_ns/px"] =
      Median(rounds, [](const Round &r) { return r.gif; }) * 1e9 / pixels;
  state.counters["ruv_linear"] = m.ruvLinear;
  state.counters["giflib_linear"] = m.gifLinear;
  state.counters["speedup"] = Median(rounds, [](const Round &r) { return r.gif / r.ruv; });
  // Our GIF of the picture, the one read and the one written.
  state.counters["gif_B/px"] = static_cast<double>(c.gif.size()) / pixels;
  if (ruvbench::HeapCounted()) {
    state.counters["ruv_peak_KB"] = KB(ruvHeap.peak);
    state.counters["giflib_peak_KB"] = KB(gifHeap.peak);
  }
  Results()[op][c.side] = m;
}

// giflib's rows against the picture's.
bool SameRows(const std::vector<uint8_t> &pixels, const Case &c) {
  for (uint32_t y = 0; y < c.side; ++y) {
    if (std::memcmp(pixels.data() + size_t{y} * c.side, c.rows[y], c.side) != 0) return false;
  }
  return true;
}

// Both readers of a case, each keeping its pixel buffer from the first read.
struct Readers {
  RuvReader ours;
  GiflibReader peer;
  explicit Readers(const Case &c) : ours(c.gif), peer{{c.gif.data(), c.gif.size()}, {}} {}
  // The first read of each, which must give back the picture, or one of
  // them measures something else.
  bool Check(const Case &c) {
    return ours.Read() == QK_OK && peer.Read() && ours.buffer == c.image.buffer &&
           SameRows(peer.pixels, c);
  }
};

void BM_ScaleRead(benchmark::State &state, Case *c, Case *base) {
  if (!Make(c) || !Make(base)) {
    state.SkipWithError("GifWrite failed");
    return;
  }
  Readers own(*c), at(*base);
  if (!own.Check(*c) || !at.Check(*base)) {
    state.SkipWithError("a reader failed or decoded other pixels");
    return;
  }
  const Run ours = [&] { own.ours.Read(); }, peer = [&] { own.peer.Read(); };
  const Run oursBase = [&] { at.ours.Read(); }, peerBase = [&] { at.peer.Read(); };
  Measure(state, kRead, *c, ours, peer, oursBase, peerBase);
}

// Both writers of a case, each into a sink that keeps the capacity of its
// first write, the size of its output. A whole write each time, as a host
// writing one file does: open, attributes, write, close.
struct Writers {
  const Case *c;
  Sink ruvSink, gifSink;
  QKRC Ours() {
    RuvWriter writer(c->image, &ruvSink);
    return writer.Write(c->image, &ruvSink);
  }
  size_t Peer() { return ruvbench::WriteGiflib(c->image, &gifSink, c->rows); }
  // The first write of each; ours must make the bytes it made before.
  bool Check() { return Ours() == QK_OK && Peer() != 0 && ruvSink.bytes == c->gif; }
};

void BM_ScaleWrite(benchmark::State &state, Case *c, Case *base) {
  if (!Make(c) || !Make(base)) {
    state.SkipWithError("GifWrite failed");
    return;
  }
  Writers own{c, {}, {}}, at{base, {}, {}};
  if (!own.Check() || !at.Check()) {
    state.SkipWithError("a writer failed");
    return;
  }
  const Run ours = [&] { own.Ours(); }, peer = [&] { own.Peer(); };
  const Run oursBase = [&] { at.Ours(); }, peerBase = [&] { at.Peer(); };
  Measure(state, kWrite, *c, ours, peer, oursBase, peerBase);
  state.counters["giflib_B/px"] =
      static_cast<double>(own.gifSink.bytes.size()) / (double(c->side) * c->side);
}

void BM_ScaleSummary(benchmark::State &state) {
  for (auto _ : state) state.SetIterationTime(1e-9);
  const auto farther = [](double a, double b) {
    return std::abs(a - 1) >= std::abs(b - 1) ? a : b;
  };
  for (Op op : {kRead, kWrite}) {
    const std::string name = kOpName[op];
    Measured worst;
    for (const auto &[side, m] : Results()[op]) {
      worst.ruvLinear = farther(worst.ruvLinear, m.ruvLinear);
      worst.gifLinear = farther(worst.gifLinear, m.gifLinear);
      worst.ruvPeak = std::max(worst.ruvPeak, m.ruvPeak);
    }
    state.counters[name + "_ruv_linear_worst"] = worst.ruvLinear;
    state.counters[name + "_giflib_linear_worst"] = worst.gifLinear;
    if (ruvbench::HeapCounted()) state.counters[name + "_ruv_peak_KB_max"] = KB(worst.ruvPeak);
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  static std::vector<Case> cases;
  const double max = MaxMpixel();
  for (uint32_t side : kSides) {
    // The base size always, the others up to the largest asked for.
    if (side == kBaseSide || Mpixel(side) <= max) cases.push_back({side, {}, {}, {}});
  }
  for (Op op : {kRead, kWrite}) {
    for (Case &c : cases) {
      const std::string name = std::string("Scale/") + kOpName[op] + "/" + std::to_string(c.side) +
                               "x" + std::to_string(c.side);
      auto *b = benchmark::RegisterBenchmark(
          name.c_str(), op == kRead ? BM_ScaleRead : BM_ScaleWrite, &c, &cases.front());
      b->UseManualTime()->Unit(benchmark::kMillisecond);
      if (Mpixel(c.side) > kDefaultMaxMpixel) b->Iterations(kLargeRounds);
    }
  }
  benchmark::RegisterBenchmark("Scale/summary", BM_ScaleSummary)->UseManualTime()->Iterations(1);
  return true;
}();

}  // namespace
