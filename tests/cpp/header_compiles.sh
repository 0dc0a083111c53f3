#!/bin/sh
# Compiles a translation unit that uses all of ruvgif.hpp with g++ and with
# clang++ and the given flags; then checks that a C compiler stops at the
# header's #error. Usage: header_compiles.sh INCLUDE_DIR TU FLAGS...
set -eu
include=$1
tu=$2
shift 2
for cxx in g++ clang++; do
  if ! command -v "$cxx" >/dev/null; then
    echo "$cxx is not installed" >&2
    exit 1
  fi
  "$cxx" "$@" -I"$include" -c "$tu" -o /dev/null
  echo "$cxx: ruvgif.hpp compiles with $*"
done
if printf '#include "ruvgif.hpp"\n' | cc -std=c99 -I"$include" -x c -fsyntax-only - 2>err.$$; then
  echo "a C compiler accepted ruvgif.hpp" >&2
  rm -f err.$$
  exit 1
fi
grep -q 'ruvgif.hpp is the C++ interface of RUVGIF; C hosts include ruvgif.h' err.$$ || {
  cat err.$$ >&2
  rm -f err.$$
  exit 1
}
rm -f err.$$
echo "cc: stops at the #error for C"
