#!/bin/bash
# Instructions per pixel of each reader (ours, giflib, Wuffs) or, with
# MODE=write, each writer (ours, giflib) on every file of the benchmark set,
# counted by callgrind: one run of the benchmark per file, the inclusive cost
# of each side's read or write divided by its calls and the pixels of the
# first image.
# Usage: [MODE=write] bench/callgrind-ipp.sh [BENCH_PROGRAM] [SET_DIR]
set -euo pipefail
BENCH=${1:-build/release/bench/ruvgif_bench}
DIR=${2:-${RUVGIF_BENCH_DIR:-/tmp/bench-gifs}}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
if [ "${MODE:-read}" = write ]; then
  FILTER=WriteVsGiflib
  SIDES=('RuvWriter::Write(' 'WriteGiflib(')
else
  FILTER=ReadVsGiflib
  SIDES=('RuvReader::Read()' 'GiflibReader::Read()' 'WuffsReader::Read()')
fi
printf '%-22s %10s %10s %10s\n' file ours giflib wuffs
for f in "$DIR"/*.gif; do
  name=$(basename "$f" .gif)
  # Width and height of the logical screen, little-endian at offsets 6 and 8.
  read -r w h < <(od -An -tu2 -j6 -N4 "$f")
  RUVGIF_BENCH_DIR=$DIR valgrind --tool=callgrind --callgrind-out-file="$OUT/cg" \
    "$BENCH" --benchmark_filter="$FILTER/$name/" --benchmark_min_time=0 >/dev/null 2>&1
  callgrind_annotate --inclusive=yes --threshold=100 --tree=calling "$OUT/cg" |
    sed 's/( *[0-9.]*%)//' > "$OUT/ann"
  # The function's own line (marked *) carries its inclusive cost, its
  # callers' lines (marked >) how often it was called.
  total() {
    awk -v pat="$1" 'index($0, pat) && $2 == "*" { gsub(",", "", $1); print $1; exit }' "$OUT/ann"
  }
  calls() {
    awk -v pat="$1" 'index($0, pat) && $2 == ">" && match($0, /\(([0-9,]+)x\)/) {
      s = substr($0, RSTART + 1, RLENGTH - 3); gsub(",", "", s); n += s } END { print n + 0 }' "$OUT/ann"
  }
  row="$name"
  for fn in "${SIDES[@]}"; do
    total=$(total "$fn")
    n=$(calls "$fn")
    if [ -n "$total" ] && [ "$n" -gt 0 ]; then
      row="$row $(awk -v t="$total" -v n="$n" -v p=$((w * h)) 'BEGIN { printf "%.2f", t / n / p }')"
    else
      row="$row -"
    fi
  done
  printf '%-22s %10s %10s %10s\n' $row
done
