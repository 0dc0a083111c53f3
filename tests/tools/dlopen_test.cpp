// A host of the handler family: it loads libruvgif.so by path, resolves the
// twelve entries by name, opens a file through the open entry and does all
// the rest through the function table of the record. It links nothing of the
// library, so every call goes through what the loader found.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ruvgif.h"

namespace {

constexpr const char *kTraces = RUVGIF_BINARY_DIR "/scratch/dlopen-traces";

using OpenFn = QKRC (*)(int32_t, RUVHANDLER **, uint32_t, uint32_t);
using CheckFn = uint32_t (*)(const void *, uint32_t);

class Loaded : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(kTraces);
    setenv("QKTRACEPATH", kTraces, 1);
    lib_ = dlopen(RUVGIF_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (lib_ != nullptr) dlclose(lib_);
  }
  void *Entry(const char *name) { return dlsym(lib_, name); }
  void *lib_ = nullptr;
};

TEST_F(Loaded, ExportsTheTwelveEntriesAndNothingElse) {
  const char *names[] = RUV_EXPORT_NAMES;
  static_assert(sizeof names / sizeof names[0] == RUV_EXPORT_COUNT);
  std::map<std::string, void *> entries;
  for (const char *name : names) {
    entries[name] = Entry(name);
    EXPECT_NE(entries[name], nullptr) << name;
  }
  // The family names are the handler's own functions under another name.
  EXPECT_EQ(entries["RuvOpen"], entries["GifOpen"]);
  EXPECT_EQ(entries["_RuvOpen"], entries["GifOpen"]);
  EXPECT_EQ(entries["RuvCheck"], entries["GifCheck"]);
  EXPECT_EQ(entries["_RuvCheck"], entries["GifCheck"]);
  for (const char *hidden : {"XioRead", "XioCreate", "TrcError", "QkMemQueryHooks"}) {
    EXPECT_EQ(Entry(hidden), nullptr) << hidden << " must stay inside the library";
  }
}

TEST_F(Loaded, DecodesAFileThroughTheRecordsFunctionTable) {
  const auto check = reinterpret_cast<CheckFn>(Entry("RuvCheck"));
  const auto open = reinterpret_cast<OpenFn>(Entry("RuvOpen"));
  ASSERT_NE(check, nullptr);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(check("GIF89a", 6), 1u);
  EXPECT_EQ(check("GIF89", 5), 0u);

  const int fd = ::open(RUVGIF_SOURCE_DIR "/samples/checker-1bit.gif", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  RUVHANDLER *h = nullptr;
  ASSERT_EQ(open(fd, &h, RUVOPEN_READ, 0), QK_OK);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->szName, "RUV GIF");
  EXPECT_EQ(h->pfnRead, reinterpret_cast<PFNRUVREAD>(Entry("GifRead")));
  EXPECT_EQ(h->ulWidth, 96u);
  EXPECT_EQ(h->ulHeight, 64u);
  EXPECT_EQ(h->ulBpp, 1u);

  uint32_t stride = 0;
  ASSERT_EQ(h->pfnQueryAttr(h, RUVATTR_BYTES_PER_LINE, sizeof stride, &stride), QK_OK);
  EXPECT_EQ(stride, 12u);
  std::vector<uint8_t> pixels(stride * h->ulHeight, 0xAA);
  ASSERT_EQ(h->pfnRead(h, pixels.data()), QK_OK);
  EXPECT_EQ(h->progress.ulDone, 64u);

  // Squares of 15 pixels, white (1) at the top left; rows bottom-up.
  int wrong = 0;
  for (uint32_t y = 0; y < 64; ++y) {
    const uint8_t *row = pixels.data() + (63 - y) * stride;
    for (uint32_t x = 0; x < 96; ++x) {
      const int bit = (row[x / 8] >> (7 - x % 8)) & 1;
      wrong += bit != ((x / 15 + y / 15) % 2 == 0 ? 1 : 0);
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(h->pfnClose(h), QK_OK);
  EXPECT_EQ(::close(fd), 0) << "the file handle stays the host's";
}

}  // namespace
