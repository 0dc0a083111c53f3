// The GIF test suite of the corpus: each .conf names a file's displayed
// frames, their delays, the loop count and each frame's expected RGBA pixels
// (a .png). The suite shows an image without a delay together with the
// images after it, up to and including one with a delay (or the last), as
// one displayed frame, unless it forces animation; its frame is the canvas
// after the last image of the group.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/framereader.h"
#include "support/testfiles.h"

#if RUVGIF_HAVE_SPNG
#include <spng.h>
#endif

namespace {

using Section = std::map<std::string, std::string>;

std::map<std::string, Section> ParseConf(const std::string &path) {
  std::map<std::string, Section> conf;
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) {
      const size_t bare = line.find(" =");
      if (bare != std::string::npos) conf[section][line.substr(0, bare)] = "";
      continue;
    }
    conf[section][line.substr(0, eq)] = line.substr(eq + 3);
  }
  return conf;
}

std::vector<std::string> Split(const std::string &list) {
  std::vector<std::string> items;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

#if RUVGIF_HAVE_SPNG
// The pixels of a PNG as RGBA (transparency chunks applied), top row first.
std::vector<uint8_t> ReadPngRgba(const std::string &path, uint32_t *width, uint32_t *height) {
  const std::vector<uint8_t> bytes = ruvtest::ReadWholeFile(path);
  spng_ctx *ctx = spng_ctx_new(0);
  std::vector<uint8_t> out;
  spng_ihdr ihdr{};
  size_t size = 0;
  if (spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
      spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
    out.resize(size);
    if (spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
      out.clear();
  }
  spng_ctx_free(ctx);
  *width = ihdr.width;
  *height = ihdr.height;
  return out;
}
#endif

struct Group {
  uint32_t last;   // the image whose canvas the displayed frame is
  uint32_t delay;  // that image's delay
};

// The suite's displayed frames over the images we read.
std::vector<Group> Groups(ruvtest::FrameReader &reader, uint32_t count, bool forceAnimation) {
  std::vector<Group> groups;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(reader.Select(i), QK_OK);
    const uint32_t delay = reader.Query(RUVATTR_GIF_DELAY);
    if (forceAnimation || delay != 0 || i + 1 == count) groups.push_back({i, delay});
  }
  return groups;
}

// The suite's loop count as the loop attribute gives it. Its 0 is a file
// without a loop extension; one file without it plays forever in the suite
// (a GIF87a file of several images), but the attribute says what the file
// holds.
int32_t ExpectedLoop(const std::string &conf, const std::string &text) {
  if (conf == "gif87a-animation.conf") return -1;
  if (text == "infinite") return 0;
  const int32_t n = std::stoi(text);
  return n == 0 ? -1 : n;
}

void CheckSuiteFile(const std::string &dir, const std::string &confName) {
  SCOPED_TRACE(confName);
  std::map<std::string, Section> conf = ParseConf(dir + "/" + confName);
  Section &config = conf["config"];
  const std::vector<uint8_t> bytes = ruvtest::ReadWholeFile(dir + "/" + config["input"]);
  const std::vector<std::string> frames = Split(config["frames"]);
  ruvtest::FrameReader reader(bytes);
  if (reader.rcOpen() != QK_OK) {
    // Opening refuses what holds no image as designed; the suite shows such
    // files as one empty frame or none.
    EXPECT_EQ(reader.rcOpen(), RUVERR_NO_IMAGE);
    return;
  }
  EXPECT_EQ(reader.Query(RUVATTR_GIF_SCREEN_WIDTH), std::stoul(config["width"]));
  EXPECT_EQ(reader.Query(RUVATTR_GIF_SCREEN_HEIGHT), std::stoul(config["height"]));
  EXPECT_EQ(reader.QuerySigned(RUVATTR_GIF_LOOP_COUNT),
            ExpectedLoop(confName, config["loop-count"]));
  const uint32_t count = reader.Query(RUVATTR_GIF_FRAME_COUNT);
  const std::vector<Group> groups = Groups(reader, count, config["force-animation"] == "yes");
  if (frames.empty()) return;  // the suite finds the file broken; we read what it holds
  ASSERT_EQ(groups.size(), frames.size());
  ASSERT_EQ(reader.SetCanvas(true), QK_OK);
  for (size_t k = 0; k < frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    Section &frame = conf[frames[k]];
    EXPECT_EQ(groups[k].delay, frame.count("delay") ? std::stoul(frame["delay"]) : 0u);
#if RUVGIF_HAVE_SPNG
    std::string png = frame["pixels"];
    png = dir + "/" + png.substr(0, png.rfind('.')) + ".png";
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> want = ruvtest::ShownRgba(ReadPngRgba(png, &width, &height));
    ASSERT_FALSE(want.empty()) << png;
    ASSERT_EQ(reader.Select(groups[k].last), QK_OK);
    const ruvtest::FrameRead got = reader.Read();
    ASSERT_EQ(got.rc, QK_OK);
    ASSERT_EQ(got.width, width);
    ASSERT_EQ(got.height, height);
    EXPECT_EQ(ruvtest::CanvasRgba(got.pixels, got.width, got.height), want);
#endif
  }
}

TEST(Suite, EveryFileGivesItsFramesDelaysAndLoopCount) {
  if (!ruvtest::HaveCorpus()) GTEST_SKIP() << ruvtest::CorpusMissing();
  const std::string dir = ruvtest::CorpusDir() + "/pygif-test-suite";
  std::vector<std::string> confs;
  for (const std::string &gif : ruvtest::CorpusGifs()) {
    if (gif.rfind(dir + "/", 0) != 0) continue;
    confs.push_back(gif.substr(dir.size() + 1, gif.size() - dir.size() - 5) + ".conf");
  }
  if (confs.empty()) GTEST_SKIP() << "no test suite in " << dir;
#if !RUVGIF_HAVE_SPNG
  std::cout << "libspng missing: canvases are not compared, only delays and loop counts\n";
#endif
  for (const std::string &conf : confs) {
    if (std::ifstream(dir + "/" + conf)) CheckSuiteFile(dir, conf);
  }
}

}  // namespace
