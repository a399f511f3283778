#!/usr/bin/env bash
# The fuzzing pass: every fuzz target built with clang in the ASan/UBSan tree (scripts/asan-tree.sh) and run
# ~20 s on its committed seeds (two at a time); a crash, a leak at exit, an out-of-memory or a target that no
# longer builds fails it. See docs/fuzzing.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
fuzz_start=$SECONDS
"$root/scripts/asan-tree.sh" fuzz_targets
( cd "$root/build-fuzz" && ctest -L fuzz --output-on-failure -j "$(nproc)" )
echo "Fuzzing pass: $((SECONDS - fuzz_start)) s"
