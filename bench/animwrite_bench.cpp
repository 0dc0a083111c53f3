// Animation write: 100 frames of 640 x 480 with partial updates (a still
// background of rectangles and three moving sprites, one palette), written
// into memory three ways in turn: ours with every frame whole, ours
// minimized (changed rectangles, smallest code sizes), and giflib's EGifSpew
// of the whole frames. Reports the time and bytes of each and their ratios,
// and the minimized size against gifsicle -O2 of the same frames (when
// gifsicle is on the PATH; run once, outside the timing). With
// RUVGIF_ANIM_BENCH_OUT set to a directory, the three files are left there
// (giflib.gif, ruvgif.gif, ruvgif-min.gif), e.g. for bench/anim_pillow.py.
// Real measurements: ruvgif_bench --benchmark_filter=WriteAnim
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ruvgif.hpp"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480, kFrames = 100;
constexpr uint16_t kDelay = 4;

struct Scene {
  std::vector<ruvgif::Frame> frames;        // bottom-up rows, as the library takes them
  std::vector<std::vector<uint8_t>> rows;   // the same, top row first, for giflib
  std::vector<GifColorType> colors;
  size_t gifsicleBytes = 0;                 // 0: gifsicle not run
};

std::vector<uint8_t> Background(std::mt19937 &rng) {
  std::vector<uint8_t> px(size_t{kWidth} * kHeight, 0);
  for (int i = 0; i < 400; ++i) {
    const uint32_t x0 = rng() % kWidth, y0 = rng() % kHeight;
    const uint32_t x1 = std::min<uint32_t>(kWidth, x0 + 5 + rng() % 56);
    const uint32_t y1 = std::min<uint32_t>(kHeight, y0 + 5 + rng() % 56);
    const uint8_t c = static_cast<uint8_t>(1 + rng() % 240);
    for (uint32_t y = y0; y < y1; ++y) {
      for (uint32_t x = x0; x < x1; ++x) px[size_t{y} * kWidth + x] = c;
    }
  }
  return px;
}

// Three discs of 48 pixels moving across the background.
void DrawSprites(uint32_t frame, std::vector<uint8_t> *px) {
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t x0 = (40 + 5 * frame + 150 * k) % (kWidth - 50);
    const uint32_t y0 = (60 + 3 * frame * (k + 1)) % (kHeight - 50);
    for (uint32_t y = 0; y < 48; ++y) {
      for (uint32_t x = 0; x < 48; ++x) {
        const int dx = static_cast<int>(2 * x) - 47, dy = static_cast<int>(2 * y) - 47;
        if (dx * dx + dy * dy <= 48 * 48) {
          (*px)[size_t{y0 + y} * kWidth + x0 + x] = static_cast<uint8_t>(250 + k);
        }
      }
    }
  }
}

int SpewOut(GifFileType *gif, const GifByteType *data, int n) {
  auto *out = static_cast<std::vector<uint8_t> *>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// giflib: the whole frames, each with its delay, and the loop extension.
size_t WriteGiflib(const Scene &scene, std::vector<uint8_t> *out) {
  out->clear();
  int err = 0;
  GifFileType *gif = EGifOpen(out, SpewOut, &err);
  gif->SWidth = kWidth;
  gif->SHeight = kHeight;
  gif->SColorResolution = 8;
  gif->SBackGroundColor = 0;
  gif->SColorMap = GifMakeMapObject(256, scene.colors.data());
  const unsigned char loop[3] = {1, 0, 0};
  GifAddExtensionBlock(&gif->ExtensionBlockCount, &gif->ExtensionBlocks,
                       APPLICATION_EXT_FUNC_CODE, 11,
                       reinterpret_cast<unsigned char *>(const_cast<char *>("NETSCAPE2.0")));
  GifAddExtensionBlock(&gif->ExtensionBlockCount, &gif->ExtensionBlocks, CONTINUE_EXT_FUNC_CODE,
                       3, const_cast<unsigned char *>(loop));
  for (const std::vector<uint8_t> &px : scene.rows) {
    SavedImage *saved = GifMakeSavedImage(gif, nullptr);
    saved->ImageDesc.Width = kWidth;
    saved->ImageDesc.Height = kHeight;
    saved->RasterBits = static_cast<GifByteType *>(malloc(px.size()));
    std::copy(px.begin(), px.end(), saved->RasterBits);
    GraphicsControlBlock gcb{};
    gcb.DelayTime = kDelay;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    EGifGCBToSavedExtension(&gcb, gif, gif->ImageCount - 1);
  }
  // EGifSpew closes the file and frees its own copy of the colour map, but
  // not the map given, the images or the file's extension blocks: those go
  // here, from a shell that holds them.
  GifFileType kept{};
  kept.SColorMap = gif->SColorMap;
  kept.SavedImages = gif->SavedImages;
  kept.ImageCount = gif->ImageCount;
  kept.ExtensionBlocks = gif->ExtensionBlocks;
  kept.ExtensionBlockCount = gif->ExtensionBlockCount;
  EGifSpew(gif);
  GifFreeMapObject(kept.SColorMap);
  GifFreeSavedImages(&kept);
  GifFreeExtensions(&kept.ExtensionBlockCount, &kept.ExtensionBlocks);
  return out->size();
}

size_t RunGifsicle(const Scene &scene) {
  if (std::system("gifsicle --version > /dev/null 2>&1") != 0) return 0;
  const std::string in = "/tmp/ruvgif-anim-bench-in.gif", out = "/tmp/ruvgif-anim-bench-out.gif";
  std::vector<uint8_t> bytes;
  WriteGiflib(scene, &bytes);
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                            static_cast<std::streamsize>(bytes.size()));
  size_t size = 0;
  if (std::system(("gifsicle -O2 " + in + " -o " + out).c_str()) == 0) {
    std::ifstream result(out, std::ios::binary | std::ios::ate);
    size = static_cast<size_t>(result.tellg());
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  return size;
}

const Scene &TheScene() {
  static const Scene scene = [] {
    Scene s;
    std::mt19937 rng(99);
    s.colors.resize(256);
    for (GifColorType &c : s.colors) {
      c = {static_cast<GifByteType>(rng()), static_cast<GifByteType>(rng()),
           static_cast<GifByteType>(rng())};
    }
    const std::vector<uint8_t> background = Background(rng);
    for (uint32_t i = 0; i < kFrames; ++i) {
      std::vector<uint8_t> px = background;
      DrawSprites(i, &px);
      ruvgif::Frame frame;
      frame.image = ruvgif::Image::create(kWidth, kHeight, 8);
      for (size_t c = 0; c < 256; ++c) {
        frame.image.palette[c] = {s.colors[c].Red, s.colors[c].Green, s.colors[c].Blue};
      }
      for (uint32_t y = 0; y < kHeight; ++y) {
        std::copy_n(px.begin() + static_cast<long>(y) * kWidth, kWidth, frame.image.row(y).begin());
      }
      frame.delay = kDelay;
      frame.disposal = 1;
      s.frames.push_back(std::move(frame));
      s.rows.push_back(std::move(px));
    }
    s.gifsicleBytes = RunGifsicle(s);
    return s;
  }();
  return scene;
}

template <typename Write>
double Seconds(Write write) {
  const auto start = std::chrono::steady_clock::now();
  write();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AnimWrite(benchmark::State &state) {
  const Scene &scene = TheScene();
  double full = 0, minimized = 0, giflib = 0;
  size_t fullBytes = 0, minimizedBytes = 0, giflibBytes = 0;
  std::vector<uint8_t> giflibOut;
  for (auto _ : state) {
    full += Seconds([&] {
      fullBytes = ruvgif::write_animation_to_memory(scene.frames, {.loop = 0}).size();
    });
    minimized += Seconds([&] {
      minimizedBytes =
          ruvgif::write_animation_to_memory(scene.frames, {.loop = 0, .minimize = true}).size();
    });
    giflib += Seconds([&] { giflibBytes = WriteGiflib(scene, &giflibOut); });
    state.SetIterationTime(full + minimized + giflib);
  }
  const double n = static_cast<double>(state.iterations());
  if (const char *dir = std::getenv("RUVGIF_ANIM_BENCH_OUT"); dir != nullptr) {
    const auto save = [dir](const char *name, const auto &bytes) {
      std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
          .write(reinterpret_cast<const char *>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    };
    save("giflib.gif", giflibOut);
    save("ruvgif.gif", ruvgif::write_animation_to_memory(scene.frames, {.loop = 0}));
    save("ruvgif-min.gif",
         ruvgif::write_animation_to_memory(scene.frames, {.loop = 0, .minimize = true}));
  }
  state.counters["ruv_full_ms"] = 1e3 * full / n;
  state.counters["ruv_min_ms"] = 1e3 * minimized / n;
  state.counters["giflib_ms"] = 1e3 * giflib / n;
  state.counters["speedup_full"] = giflib / full;
  state.counters["speedup_min"] = giflib / minimized;
  state.counters["ruv_full_bytes"] = static_cast<double>(fullBytes);
  state.counters["ruv_min_bytes"] = static_cast<double>(minimizedBytes);
  state.counters["giflib_bytes"] = static_cast<double>(giflibBytes);
  state.counters["full_vs_giflib"] = static_cast<double>(fullBytes) / static_cast<double>(giflibBytes);
  if (scene.gifsicleBytes != 0) {
    state.counters["gifsicle_O2_bytes"] = static_cast<double>(scene.gifsicleBytes);
    state.counters["min_vs_gifsicle"] =
        static_cast<double>(minimizedBytes) / static_cast<double>(scene.gifsicleBytes);
  }
}
BENCHMARK(BM_AnimWrite)->Name("WriteAnim/640x480x100")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
