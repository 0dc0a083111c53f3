#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a number of seconds, all at once,
# seeded with the shared corpus and the regression files.
# Usage: scripts/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
corpus=${RUVGIF_CORPUS_DIR:-$root/../shared/corpus}
pids=()
names=()
for bin in "$build"/fuzz/*_fuzz; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  work=$build/fuzz-work/$name
  mkdir -p "$work/corpus"
  seeds=("$work/corpus")
  [ -d "$corpus" ] && seeds+=("$corpus")
  [ -d "$root/fuzz/regressions/$name" ] && seeds+=("$root/fuzz/regressions/$name")
  echo "== fuzz $name for ${seconds}s"
  (cd "$work" && "$bin" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "${seeds[@]}" >"$work/log" 2>&1) &
  pids+=($!)
  names+=("$name")
done
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: no crash ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
      "$build/fuzz-work/${names[$i]}/log" || true))"
  else
    echo "fuzz ${names[$i]}: FAILED" >&2
    tail -n 60 "$build/fuzz-work/${names[$i]}/log" >&2
    status=1
  fi
done
exit $status
