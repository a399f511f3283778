#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1, extra CMake options after it).
# ZEL_BUILD_TARGET names one target to build instead of all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)" ${ZEL_BUILD_TARGET:+--target "$ZEL_BUILD_TARGET"}
