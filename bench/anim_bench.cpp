// Every frame of an animation, side by side with the peers, from the same
// bytes in memory: the two animations of the benchmark set's anim/ folder
// ($RUVGIF_BENCH_DIR/anim, default /tmp/bench-gifs/anim; made by
// make-bench-corpus.sh), or a few animated corpus files when it is missing,
// and always the corpus's animation of many small rectangles on a larger
// screen, where the canvas's copy to the host weighs most.
//
// AnimRaw/<file>: every frame's own image (open, select, GifRead) against
// giflib's DGifSlurp. AnimCanvas/<file>: every frame composited to BGRA
// (canvas mode) against DGifSlurp plus the compositor a giflib host has to
// write, and against Wuffs decoding the same frames to BGRA with the
// disposal its host applies (when the shared Wuffs source was found at
// configure time); composite_share is the canvas's extra time over the raw
// decode. The kept column (speedup_wuffs_kept) reads the same canvases into
// a buffer the host keeps, as Wuffs's host does (RUVATTR_GIF_CANVAS_KEPT). AnimCpp/<file>: ruvgif::Animation's frames (RGBA, top row first)
// against the canvas reads under it; cpp_overhead is the share it adds.
// The summaries give geometric means and minimums of the ratios.
// Real measurements: ruvgif_bench --benchmark_filter=Anim
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "benchset.h"
#include "benchstream.h"
#include "benchsummary.h"
#include "peers/giflibanim/giflibanim.h"
#include "ruvgif.h"
#include "ruvgif.hpp"
#if RUVGIF_HAVE_WUFFS
#include "wuffs_frames.h"
#endif

namespace {

using Anim = ruvbench::GifFile;
using ruvbench::Load;

// Stand-ins on a fresh machine: a small animation of every disposal from
// the shared corpus.
constexpr const char *kFallback[] = {"pygif-test-suite/dispose-restore-previous.gif"};
// From the corpus in every run: 380 small frames on a 472x298 screen.
constexpr const char *kSmallRects = "image-gif/samples_gifplayer-muybridge.gif";

std::vector<Anim> ListAnimations() {
  std::vector<Anim> anims = ruvbench::SetFiles("anim");
  if (anims.empty()) {
    for (const char *f : kFallback) anims.push_back(ruvbench::CorpusFile(f));
  }
  anims.push_back(ruvbench::CorpusFile(kSmallRects));
  return anims;
}

// Our side: open on a host-made memory stream, every frame read into one
// host buffer (raw or canvas), close. With kept, the host tells the canvas
// reads that its buffer keeps the last frame (only changes are written).
struct RuvFrames {
  ruvbench::MemoryReadStream stream;
  std::vector<uint8_t> buffer;
  uint32_t frames = 0;
  uint64_t pixels = 0;  // of the images delivered

  explicit RuvFrames(const std::vector<uint8_t> &bytes) : stream(bytes) {}
  bool Read(bool canvas, bool kept = false) {
    stream.Rewind();
    RUVHANDLER *h = nullptr;
    if (RuvOpenXio(stream.handle(), &h, RUVOPEN_READ) != QK_OK) return false;
    const uint32_t on = canvas ? 1 : 0, keep = kept ? 1 : 0;
    bool ok = GifSetAttr(h, RUVATTR_GIF_CANVAS, sizeof on, &on) == QK_OK &&
              GifSetAttr(h, RUVATTR_GIF_CANVAS_KEPT, sizeof keep, &keep) == QK_OK &&
              GifQueryAttr(h, RUVATTR_GIF_FRAME_COUNT, sizeof frames, &frames) == QK_OK;
    pixels = 0;
    for (uint32_t k = 0; ok && k < frames; ++k) {
      if (k > 0) ok = GifSetAttr(h, RUVATTR_GIF_FRAME, sizeof k, &k) == QK_OK;
      const size_t stride = ruvbench::Stride(h->ulWidth, h->ulBpp);
      if (buffer.size() < stride * h->ulHeight) buffer.resize(stride * h->ulHeight);
      ok = ok && GifRead(h, buffer.data()) == QK_OK;
      pixels += uint64_t{h->ulWidth} * h->ulHeight;
    }
    GifClose(h);
    return ok;
  }
};

// giflib's side: DGifSlurp from memory, and for the canvas the compositor
// over its frames.
struct GiflibFrames {
  explicit GiflibFrames(const std::vector<uint8_t> &data) : input{data.data(), data.size()} {}
  ruvpeer::MemoryInput input;
  int frames = 0;
  std::vector<uint8_t> last;  // the last canvas, RGBA top row first

  bool Read(bool canvas) {
    input.pos = 0;
    int error = 0;
    GifFileType *gif = ruvpeer::GiflibOpen(&input, &error);
    if (gif == nullptr) return false;
    const bool ok = DGifSlurp(gif) == GIF_OK;
    frames = gif->ImageCount;
    if (ok && canvas) {
      ruvpeer::Compositor compositor(gif->SWidth, gif->SHeight);
      for (int i = 0; i < gif->ImageCount; ++i) {
        compositor.Draw(ruvpeer::SavedFrameInfo(gif, i), gif->SavedImages[i].RasterBits);
      }
      last = compositor.Rgba();
    }
    DGifCloseFile(gif, &error);
    return ok;
  }
};

#if RUVGIF_HAVE_WUFFS
struct WuffsFrames {
  explicit WuffsFrames(const std::vector<uint8_t> &data) : bytes(&data) {}
  const std::vector<uint8_t> *bytes;
  std::vector<uint8_t> canvas, saved, workbuf;
  uint32_t width = 0, height = 0;
  int frames = 0;

  bool Open() {
    size_t work = 0;
    if (!WuffsScreen(bytes->data(), bytes->size(), &width, &height, &work)) return false;
    canvas.resize(size_t{width} * height * 4);
    saved.resize(canvas.size());
    workbuf.resize(std::max<size_t>(work, 1));
    return true;
  }
  bool Read() {
    frames = WuffsDecodeFrames(bytes->data(), bytes->size(), canvas.data(), saved.data(),
                               workbuf.data(), workbuf.size());
    return frames >= 0;
  }
};
#endif

// Whether our last canvas (BGRA bottom-up) shows what a top-down RGBA or
// BGRA canvas shows.
bool SameCanvas(const std::vector<uint8_t> &ours, const std::vector<uint8_t> &topDown,
                uint32_t width, uint32_t height, bool rgba) {
  const size_t stride = size_t{width} * 4;
  if (ours.size() < stride * height || topDown.size() < stride * height) return false;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t *a = ours.data() + (height - 1 - y) * stride;
    const uint8_t *b = topDown.data() + y * stride;
    for (size_t i = 0; i < stride; i += 4) {
      if (a[i + 3] != b[i + 3]) return false;
      if (a[i + 3] == 0) continue;
      const bool same = rgba ? a[i] == b[i + 2] && a[i + 1] == b[i + 1] && a[i + 2] == b[i]
                             : std::memcmp(a + i, b + i, 3) == 0;
      if (!same) return false;
    }
  }
  return true;
}

// Ratios by kind and file (a benchmark function runs more than once).
std::map<std::string, std::map<std::string, double>> &Ratios() {
  static std::map<std::string, std::map<std::string, double>> ratios;
  return ratios;
}

using Clock = std::chrono::steady_clock;

template <typename F>
double Seconds(F f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_AnimRaw(benchmark::State &state, Anim *anim) {
  if (!Load(anim)) return state.SkipWithError("cannot read the file");
  RuvFrames ours(anim->bytes);
  GiflibFrames peer(anim->bytes);
  if (!ours.Read(false) || !peer.Read(false)) return state.SkipWithError("a reader failed");
  if (static_cast<int>(ours.frames) != peer.frames)
    return state.SkipWithError("frame counts differ");
  double ruv = 0, gif = 0;
  for (auto _ : state) {
    const double a = Seconds([&] { ours.Read(false); });
    const double b = Seconds([&] { peer.Read(false); });
    ruv += a;
    gif += b;
    state.SetIterationTime(a + b);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["frames"] = ours.frames;
  state.counters["ruv_ms"] = ruv / n * 1e3;
  state.counters["giflib_ms"] = gif / n * 1e3;
  state.counters["ruv_Mpx/s"] = static_cast<double>(ours.pixels) * n / ruv / 1e6;
  state.counters["speedup_giflib"] = gif / ruv;
  Ratios()["raw_giflib"][anim->name] = gif / ruv;
}

void BM_AnimCanvas(benchmark::State &state, Anim *anim) {
  if (!Load(anim)) return state.SkipWithError("cannot read the file");
  RuvFrames ours(anim->bytes), kept(anim->bytes), raw(anim->bytes);
  GiflibFrames peer(anim->bytes);
  if (!ours.Read(true) || !kept.Read(true, true) || !raw.Read(false) || !peer.Read(true)) {
    return state.SkipWithError("a reader failed");
  }
  RUVHANDLER *h = nullptr;
  ruvbench::MemoryReadStream probe(anim->bytes);
  if (RuvOpenXio(probe.handle(), &h, RUVOPEN_READ) != QK_OK) return state.SkipWithError("open");
  uint32_t width = 0, height = 0;
  GifQueryAttr(h, RUVATTR_GIF_SCREEN_WIDTH, sizeof width, &width);
  GifQueryAttr(h, RUVATTR_GIF_SCREEN_HEIGHT, sizeof height, &height);
  GifClose(h);
  state.counters["giflib_agrees"] = SameCanvas(ours.buffer, peer.last, width, height, true);
  state.counters["kept_agrees"] = SameCanvas(kept.buffer, peer.last, width, height, true);
#if RUVGIF_HAVE_WUFFS
  WuffsFrames wuffs(anim->bytes);
  const bool haveWuffs = wuffs.Open() && wuffs.Read();
  if (haveWuffs) {
    state.counters["wuffs_agrees"] = SameCanvas(ours.buffer, wuffs.canvas, width, height, false);
  }
#else
  const bool haveWuffs = false;
#endif
  double ruv = 0, ruvKept = 0, ruvRaw = 0, gif = 0, wuf = 0;
  for (auto _ : state) {
    const double a = Seconds([&] { ours.Read(true); });
    const double k = Seconds([&] { kept.Read(true, true); });
    const double r = Seconds([&] { raw.Read(false); });
    const double b = Seconds([&] { peer.Read(true); });
    double c = 0;
#if RUVGIF_HAVE_WUFFS
    if (haveWuffs) c = Seconds([&] { wuffs.Read(); });
#endif
    ruv += a;
    ruvKept += k;
    ruvRaw += r;
    gif += b;
    wuf += c;
    state.SetIterationTime(a + k + r + b + c);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["frames"] = ours.frames;
  state.counters["ruv_ms"] = ruv / n * 1e3;
  state.counters["ruv_kept_ms"] = ruvKept / n * 1e3;
  state.counters["giflib_ms"] = gif / n * 1e3;
  state.counters["speedup_giflib"] = gif / ruv;
  state.counters["composite_share"] = (ruv - ruvRaw) / ruvRaw;
  Ratios()["canvas_giflib"][anim->name] = gif / ruv;
  Ratios()["composite_share"][anim->name] = (ruv - ruvRaw) / ruvRaw;
  if (haveWuffs) {
    state.counters["wuffs_ms"] = wuf / n * 1e3;
    state.counters["speedup_wuffs"] = wuf / ruv;
    state.counters["speedup_wuffs_kept"] = wuf / ruvKept;
    Ratios()["canvas_wuffs"][anim->name] = wuf / ruv;
    Ratios()["canvas_wuffs_kept"][anim->name] = wuf / ruvKept;
  } else {
    state.SetLabel("Wuffs not compiled in (no ../shared/peers/wuffs-v0.4.c at configure time)");
  }
}

void BM_AnimCpp(benchmark::State &state, Anim *anim) {
  if (!Load(anim)) return state.SkipWithError("cannot read the file");
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte *>(anim->bytes.data()),
                                         anim->bytes.size());
  RuvFrames c(anim->bytes);
  if (!c.Read(true)) return state.SkipWithError("the canvas read failed");
  uint64_t sum = 0;
  double cpp = 0, plain = 0;
  for (auto _ : state) {
    const double a = Seconds([&] {
      ruvgif::Animation animation = ruvgif::Animation::open(bytes);
      for (const ruvgif::Frame &frame : animation) sum += frame.canvas.pixels[0];
    });
    const double b = Seconds([&] { c.Read(true); });
    cpp += a;
    plain += b;
    state.SetIterationTime(a + b);
  }
  benchmark::DoNotOptimize(sum);
  const double n = static_cast<double>(state.iterations());
  state.counters["cpp_ms"] = cpp / n * 1e3;
  state.counters["c_canvas_ms"] = plain / n * 1e3;
  state.counters["cpp_overhead"] = (cpp - plain) / plain;
}

void BM_AnimSummary(benchmark::State &state, const char *key) {
  std::vector<double> ratios;
  for (const auto &[name, ratio] : Ratios()[key]) ratios.push_back(ratio);
  ReportSpeedups(state, ratios);
}

[[maybe_unused]] const bool kRegistered = [] {
  static std::vector<Anim> anims = ListAnimations();
  for (Anim &anim : anims) {
    benchmark::RegisterBenchmark(("AnimRaw/" + anim.name).c_str(), BM_AnimRaw, &anim)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("AnimRaw/summary_vs_giflib", BM_AnimSummary, "raw_giflib")
      ->UseManualTime()
      ->Iterations(1);
  for (Anim &anim : anims) {
    benchmark::RegisterBenchmark(("AnimCanvas/" + anim.name).c_str(), BM_AnimCanvas, &anim)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (Anim &anim : anims) {
    benchmark::RegisterBenchmark(("AnimCpp/" + anim.name).c_str(), BM_AnimCpp, &anim)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (const char *key :
       {"canvas_giflib", "canvas_wuffs", "canvas_wuffs_kept", "composite_share"}) {
    benchmark::RegisterBenchmark((std::string("AnimCanvas/summary_") + key).c_str(), BM_AnimSummary,
                                 key)
        ->UseManualTime()
        ->Iterations(1);
  }
  return true;
}();

}  // namespace
