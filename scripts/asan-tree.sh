#!/usr/bin/env bash
# Builds the given targets in build-fuzz/, the one ASan/UBSan tree: clang, every library of ours instrumented
# with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage (cmake/ZelWarnings.cmake). The
# fuzzing pass builds `fuzz_targets` in it and the ASan/UBSan pass `sanitize_tests`, so the libraries compile
# once for both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || { echo "usage: $0 <target>..." >&2; exit 2; }
CC=clang CXX=clang++ ZEL_BUILD_TARGET="$*" "$root/scripts/build.sh" "$root/build-fuzz" -DZEL_FUZZ=ON
