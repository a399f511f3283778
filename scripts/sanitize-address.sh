#!/usr/bin/env bash
# The ASan/UBSan pass: the unit-test programs built with -DZEL_SANITIZE=ON and run with leak detection.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
ZEL_BUILD_TARGET=unit_tests "$root/scripts/build.sh" "$root/build-asan" -DZEL_SANITIZE=ON
( cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest -L unit --output-on-failure -j "$(nproc)" --timeout 300 )
