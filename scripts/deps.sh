#!/usr/bin/env bash
# Installs the Debian packages one or more purposes need, when missing.
# Usage: scripts/deps.sh [PURPOSE...]   (default: all)
#   build   the library and the ruvgif command: a C++20 compiler and CMake
#   test    the tests: googletest, giflib, 32-bit libraries, Pillow, ImageMagick
#   fuzz    the libFuzzer targets: clang with its runtime
#   bench   the benchmarks: Google Benchmark, giflib, gifsicle
#   tools   the command's PNG support: libspng, libimagequant, pkg-config
#   python  the Python package: pybind11, NumPy, pytest
#   all     every purpose
# As root it installs what is missing; otherwise it prints the apt-get line.
set -euo pipefail

declare -A needs=(
  [build]="cmake make g++"
  [test]="googletest libgif-dev g++-multilib clang pkg-config python3 python3-pil imagemagick
          giflib-tools"
  [fuzz]="clang libclang-rt-14-dev"
  [bench]="libbenchmark-dev libgif-dev gifsicle"
  [tools]="libspng-dev libimagequant-dev pkg-config"
  [python]="pybind11-dev python3-dev python3-numpy python3-pytest python3-pip python3-setuptools
            python3-imageio"
)
# What to install where there is no dpkg (other distributions, macOS).
declare -A elsewhere=(
  [build]="CMake 3.25 or later, GCC 12 or Clang 14 or later (C++20), make or ninja"
  [test]="the googletest sources (set GTEST_SOURCE_DIR) or an installed GTest, giflib, a 32-bit
          C++ runtime for -m32, clang, pkg-config, Python 3 with Pillow, ImageMagick, giflib's tools"
  [fuzz]="clang with its libFuzzer and sanitizer runtimes"
  [bench]="Google Benchmark, giflib, gifsicle"
  [tools]="libspng, libimagequant, pkg-config"
  [python]="pybind11, the Python 3 headers, NumPy, pytest, pip, setuptools, imageio"
)

purposes=("$@")
[ ${#purposes[@]} -eq 0 ] && purposes=(all)
if [ "${purposes[*]}" = all ]; then purposes=(build test fuzz bench tools python); fi
packages=()
for purpose in "${purposes[@]}"; do
  if [ -z "${needs[$purpose]+set}" ]; then
    echo "deps.sh: unknown purpose '$purpose' (build, test, fuzz, bench, tools, python or all)" >&2
    exit 2
  fi
  read -r -a list <<<"${needs[$purpose]//$'\n'/ }"
  packages+=("${list[@]}")
done

if ! command -v dpkg-query >/dev/null; then
  echo "deps.sh: no dpkg here; install these yourself:" >&2
  for purpose in "${purposes[@]}"; do
    echo "  $purpose: $(echo ${elsewhere[$purpose]})" >&2
  done
  exit 0
fi

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages (for ${purposes[*]}): ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
