#!/usr/bin/env bash
# Builds the library and the ruvgif command, then runs it on the bundled
# samples: describes each GIF, decodes it to a BMP, encodes the BMP back to a
# GIF and checks the result. The outputs go to build/demo/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh build
mkdir -p build
echo "== building the library and the ruvgif command (log: build/demo.log)"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >build/demo.log 2>&1 ||
  { tail -n 40 build/demo.log; exit 1; }
cmake --build build/release -j"$(nproc)" --target ruvgif_cli >>build/demo.log 2>&1 ||
  { tail -n 40 build/demo.log; exit 1; }
tool=build/release/tools/ruvgif/ruvgif
out=build/demo
mkdir -p "$out"
# The library's trace file (written only on failures) goes beside the outputs.
export QKTRACEPATH=$root/$out

run() {
  echo "\$ ruvgif $*"
  "$tool" "$@"
  echo
}

run info samples/*.gif
for gif in samples/*.gif; do
  name=$(basename "$gif" .gif)
  run decode "$gif" "$out/$name.bmp"
done
for gif in samples/*.gif; do
  name=$(basename "$gif" .gif)
  # Keep the source's interlacing when encoding back.
  options=()
  if "$tool" info --json "$gif" | grep -q '"interlaced": true'; then options+=(--interlace); fi
  run encode "$out/$name.bmp" "$out/$name.gif" "${options[@]}"
done
run check "$out"/*.gif
for gif in samples/*.gif; do
  name=$(basename "$gif" .gif)
  "$tool" -q decode "$out/$name.gif" "$out/$name.again.bmp"
  if cmp -s "$out/$name.bmp" "$out/$name.again.bmp"; then
    echo "$name: the re-encoded GIF decodes to the same pixels and colours"
  else
    echo "$name: the re-encoded GIF decodes differently" >&2
    exit 1
  fi
done
echo
echo "Outputs are in $out/: NAME.bmp (decoded), NAME.gif (encoded back),"
echo "NAME.again.bmp (the encoded GIF decoded again). The command is $tool;"
echo "run '$tool --help' for more."
