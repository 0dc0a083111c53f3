// cmake --install into a temporary prefix, then a small C host built against
// it with pkg-config and with find_package, as other projects build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Result;

// RUVGIF_SOURCE_DIR has to expand to a string literal, since the compiler joins it with the
// literal next to it.
const std::string kHost = RUVGIF_SOURCE_DIR "/tests/tools/install_host";
const std::string kRose = RUVGIF_SOURCE_DIR "/samples/rose.gif";

TEST(Install, AHostBuildsAgainstTheInstalledTreeBothWays) {
  ruvtest::ScratchDir dir;
  const std::string prefix = dir.file("prefix");
  const std::string lib = prefix + "/" RUVGIF_INSTALL_LIBDIR;
  // These programs are started through Run, which sets no trace directory, so each call that loads
  // the library is given this one.
  const tooltest::Env env{{"QKTRACEPATH", dir.path()}};
  // Installing copies what the build directory already holds, so the project must be built before
  // this test runs.
  Result r = tooltest::Run({RUVGIF_CMAKE, "--install", RUVGIF_BINARY_DIR, "--prefix", prefix});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  for (const std::string &file :
       {lib + "/libruvgif.so", lib + "/libruvgif.so.1", prefix + "/include/ruvgif.h",
        prefix + "/include/ruvgif.hpp", prefix + "/bin/ruvgif", lib + "/pkgconfig/ruvgif.pc",
        lib + "/cmake/ruvgif/ruvgifConfig.cmake", lib + "/cmake/ruvgif/ruvgifTargets.cmake"}) {
    EXPECT_TRUE(fs::exists(file)) << file;
  }
  // Counting the entries catches an extra header that the list above, which only looks for names,
  // would miss.
  size_t headers = 0;
  for (const auto &entry : fs::directory_iterator(prefix + "/include/ruvgif")) {
    ++headers;
    EXPECT_EQ(entry.path().extension(), ".h");
  }
  EXPECT_EQ(headers, 4u) << "handler.h, qkbase.h, qkrc.h, xio.h and nothing internal";

  // The installed command finds the installed library by itself.
  r = tooltest::Run({prefix + "/bin/ruvgif", "check", kRose}, env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  // pkg-config.
  r = tooltest::Run({"pkg-config", "--cflags", "--libs", "ruvgif"},
                    {{"PKG_CONFIG_PATH", lib + "/pkgconfig"}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string flags = r.out;
  // The output ends in a line break, which the shell would take as the end of the command, cutting
  // off the -rpath option that follows. Should only blanks come back, npos + 1 is 0 and the whole
  // string is erased.
  flags.erase(flags.find_last_not_of(" \n") + 1);
  const std::string built = dir.file("host-pkg-config");
  // A shell is needed because the flags hold several words in one string, which Run would pass on
  // as a single argument. They follow host.c so that the linker already knows which symbols it
  // needs when it reaches the library. The rpath lets the host find the library under the
  // temporary prefix at run time.
  r = tooltest::Run({"/bin/sh", "-c",
                     std::string(RUVGIF_C_COMPILER) +
                         " " RUVGIF_HOST_FLAGS " -std=c99 -Wall -Werror " + kHost + "/host.c -o " +
                         built + " " + flags + " -Wl,-rpath," + lib});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = tooltest::Run({built, kRose}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "70 x 46\n");

  // find_package(ruvgif) and ruvgif::ruvgif.
  const std::string build = dir.file("host-build");
  r = tooltest::Run({RUVGIF_CMAKE, "-S", kHost, "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix,
                     "-DCMAKE_C_COMPILER=" RUVGIF_C_COMPILER, "-DCMAKE_C_FLAGS=" RUVGIF_HOST_FLAGS,
                     "-DCMAKE_EXE_LINKER_FLAGS=" RUVGIF_HOST_FLAGS});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // CMake prints its warnings on stderr and still exits with 0, so an empty stderr is what shows
  // that the installed package files load without any.
  EXPECT_TRUE(r.err.empty()) << r.err;
  r = tooltest::Run({RUVGIF_CMAKE, "--build", build});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = tooltest::Run({build + "/host", kRose}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "70 x 46\n");
}

}  // namespace
