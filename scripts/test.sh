#!/usr/bin/env bash
# Builds and runs the whole test suite: LP64 Release, LP64 with Address- and
# UndefinedBehaviorSanitizer, ILP32 (-m32), the threaded tests under
# ThreadSanitizer, and the fuzz targets for a short run. Warnings are errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
jobs=$(nproc)
fuzz_seconds=${RUVGIF_FUZZ_SECONDS:-60}

build() {
  local name=$1
  shift
  local log="build/$name.log"
  mkdir -p build
  echo "== build $name"
  if ! { cmake -S . -B "build/$name" "$@" && cmake --build "build/$name" -j"$jobs"; } >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "build $name failed (full log: $log)" >&2
    exit 1
  fi
}

check() {
  local name=$1
  shift
  echo "== test $name"
  ctest --test-dir "build/$name" --output-on-failure -j"$jobs" "$@"
}

build release -DCMAKE_BUILD_TYPE=Release
check release
build asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUVGIF_SANITIZE=address,undefined -DRUVGIF_BENCH=OFF
check asan -LE bench
build m32 -DCMAKE_BUILD_TYPE=Release -DRUVGIF_M32=ON
check m32
build tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUVGIF_SANITIZE=thread -DRUVGIF_BENCH=OFF \
  -DRUVGIF_PEERS=OFF
check tsan -R Threaded
if [ -f fuzz/CMakeLists.txt ]; then
  build fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DRUVGIF_FUZZ=ON -DRUVGIF_TESTS=OFF -DRUVGIF_BENCH=OFF
  scripts/fuzz.sh build/fuzz "$fuzz_seconds"
fi
# The Python package: pip builds it from this tree into build/python/site
# (nothing is installed into the system), then its pytest suite runs on it.
python=${RUVGIF_PYTHON:-/usr/bin/python3}
echo "== python"
rm -rf build/python/site
if ! CMAKE_BUILD_PARALLEL_LEVEL="$jobs" "$python" -m pip install -q --disable-pip-version-check \
  --no-build-isolation --no-deps --target build/python/site . >build/python.log 2>&1; then
  tail -n 60 build/python.log
  echo "python build failed (full log: build/python.log)" >&2
  exit 1
fi
PYTHONPATH="$root/build/python/site" "$python" -m pytest -q -p no:cacheprovider tests/python
echo "all configurations passed"
