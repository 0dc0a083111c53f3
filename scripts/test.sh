#!/usr/bin/env bash
# Builds and runs the whole test suite, one step per configuration: LP64
# Release, LP64 with Address- and UndefinedBehaviorSanitizer, ILP32 (-m32), the
# threaded tests under ThreadSanitizer, the fuzz targets for a short run, the
# release tests on a copy of the repository without ../shared, an install
# without the test toolchain, and the Python package with its pytest suite.
# Warnings are errors. Every step runs even when an earlier one failed; the
# end names the failed steps.
# Usage: scripts/test.sh [STEP...]   (default: every step)
#   RUVGIF_JOBS            parallel jobs (default: nproc)
#   RUVGIF_FUZZ_SECONDS    length of the fuzz run (default: 60)
#   RUVGIF_REQUIRE_CORPUS  ON: fail instead of skipping the tests that read the corpus (CI)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh build test fuzz bench tools python
jobs=${RUVGIF_JOBS:-$(nproc)}
fuzz_seconds=${RUVGIF_FUZZ_SECONDS:-60}
tests_on=(-DRUVGIF_TESTS=ON "-DRUVGIF_REQUIRE_CORPUS=${RUVGIF_REQUIRE_CORPUS:-OFF}")
# What an install must not need: googletest, Google Benchmark and giflib.
hide_test_toolchain=(-DGTEST_SOURCE_DIR=/nonexistent/googletest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                     -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON)

# build NAME [CMAKE_ARGS...]: configures and builds build/NAME (log: build/NAME.log).
build() {
  local name=$1
  shift
  local log="build/$name.log"
  mkdir -p build
  echo "== build $name"
  if ! { cmake -S "${source:-.}" -B "build/$name" "$@" && cmake --build "build/$name" -j"$jobs"; } \
    >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "build $name failed (full log: $log)" >&2
    return 1
  fi
}

# config NAME [CMAKE_ARGS...] [-- CTEST_ARGS...]: builds one configuration with
# its tests and runs them.
config() {
  local name=$1 cmake_args=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    cmake_args+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  build "$name" "${tests_on[@]}" "${cmake_args[@]}" || return 1
  echo "== test $name"
  ctest --test-dir "build/$name" --output-on-failure -j"$jobs" "$@"
}

fuzz() {
  build fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DRUVGIF_FUZZ=ON -DRUVGIF_TESTS=OFF -DRUVGIF_BENCH=OFF &&
    scripts/fuzz.sh build/fuzz "$fuzz_seconds"
}

# The release tests on the repository's files alone, as a clone has them,
# where no ../shared is: the corpus tests skip.
# Outside a git checkout, the tree itself with a corpus directory that is not there.
no_shared() {
  local copy=build/no-shared-src
  if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    config no-shared -DCMAKE_BUILD_TYPE=Release -DRUVGIF_REQUIRE_CORPUS=OFF \
      "-DRUVGIF_CORPUS_DIR=$root/build/no-shared/no-corpus"
    return
  fi
  rm -rf "$copy"
  mkdir -p "$copy"
  git ls-files -z | tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$copy" ||
    return 1
  source=$copy config no-shared -DCMAKE_BUILD_TYPE=Release -DRUVGIF_REQUIRE_CORPUS=OFF
}

# Build and install with googletest, Google Benchmark and giflib hidden: the
# tests are left out with a message saying what they need, and asking for them
# stops the configure with the package to install.
install_minimal() {
  local prefix=$root/build/minimal-prefix
  rm -rf build/minimal build/minimal-tests "$prefix"
  build minimal -DCMAKE_BUILD_TYPE=Release "${hide_test_toolchain[@]}" || return 1
  grep -q "RUVGIF_TESTS is off: it needs googletest" build/minimal.log ||
    { echo "configure did not say why the tests are off" >&2; return 1; }
  cmake --install build/minimal --prefix "$prefix" >>build/minimal.log || return 1
  [ -n "$(find "$prefix" -name libruvgif.so)" ] && [ -f "$prefix/include/ruvgif.h" ] ||
    { echo "the install lacks the library or its header" >&2; return 1; }
  if cmake -S . -B build/minimal-tests -DRUVGIF_TESTS=ON "${hide_test_toolchain[@]}" \
    >build/minimal-tests.log 2>&1; then
    echo "RUVGIF_TESTS=ON without googletest configured" >&2
    return 1
  fi
  grep -q "googletest" build/minimal-tests.log && grep -q "RUVGIF_TESTS=OFF" build/minimal-tests.log ||
    { echo "configure did not name the package or the option" >&2; return 1; }
  echo "installed without the test toolchain into $prefix"
}

# The Python package: pip builds it from this tree into build/python/site
# (nothing is installed into the system), then its pytest suite runs on it.
python_package() {
  local python=${RUVGIF_PYTHON:-/usr/bin/python3}
  rm -rf build/python/site
  mkdir -p build
  echo "== build python"
  if ! CMAKE_BUILD_PARALLEL_LEVEL="$jobs" "$python" -m pip install -q --disable-pip-version-check \
    --no-build-isolation --no-deps --target build/python/site . >build/python.log 2>&1; then
    tail -n 60 build/python.log
    echo "build python failed (full log: build/python.log)" >&2
    return 1
  fi
  echo "== test python"
  PYTHONPATH="$root/build/python/site" "$python" -m pytest -q -p no:cacheprovider tests/python
}

selected=("$@")
ran=()
failed=()
# step NAME COMMAND...: runs one step (every step, or those named on the command line).
step() {
  local name=$1
  shift
  if [ ${#selected[@]} -gt 0 ] && [[ " ${selected[*]} " != *" $name "* ]]; then return 0; fi
  ran+=("$name")
  echo "==== step $name"
  "$@" || { failed+=("$name"); echo "==== step $name FAILED" >&2; }
}

step release config release -DCMAKE_BUILD_TYPE=Release -DRUVGIF_BENCH=ON -DRUVGIF_PEERS=ON
step asan config asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUVGIF_SANITIZE=address,undefined \
  -DRUVGIF_BENCH=OFF -DRUVGIF_PEERS=ON -- -LE bench
step m32 config m32 -DCMAKE_BUILD_TYPE=Release -DRUVGIF_M32=ON
step tsan config tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUVGIF_SANITIZE=thread -DRUVGIF_BENCH=OFF \
  -DRUVGIF_PEERS=OFF -- -R Threaded
step fuzz fuzz
step no-shared no_shared
step install install_minimal
step python python_package

if [ ${#ran[@]} -eq 0 ]; then
  echo "no step named ${selected[*]}" >&2
  exit 2
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed steps: ${failed[*]} (of ${ran[*]})" >&2
  exit 1
fi
echo "all steps passed: ${ran[*]}"
