#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1, extra CMake options after it).
# ZEL_BUILD_TARGET names the targets to build (separated by spaces) instead of all. ccache is used when it is installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Paths inside the checkout are hashed relative to it, and the build folder's own path not at all, so that
  # another clone of the same commit (CI's fresh clone) finds what this one compiled.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi
# Configure output is kept quiet, but an error shows in full.
if ! out=$(cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" 2>&1); then
  printf '%s\n' "$out" >&2
  exit 1
fi
echo "build: configured $dir"
targets=()
[ -z "${ZEL_BUILD_TARGET:-}" ] || read -r -a targets <<< "$ZEL_BUILD_TARGET"
cmake --build "$dir" -j "$(nproc)" ${targets[@]:+--target "${targets[@]}"}
