#!/usr/bin/env bash
# Builds the library and the ruvgif command and runs it on the bundled samples.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
mkdir -p build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >build/demo.log 2>&1
cmake --build build/release -j"$(nproc)" --target ruvgif_cli >>build/demo.log 2>&1 ||
  { tail -n 40 build/demo.log; exit 1; }
tool=build/release/tools/ruvgif/ruvgif
out=build/demo
mkdir -p "$out"
"$tool" check samples/*.gif
