#!/usr/bin/env bash
# Installs what is missing, builds the Windows programs (for the tests that run them under Wine) and the Linux
# tree, and runs every test; ends with CTest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build-windows.sh" "$root/build-windows"
"$root/scripts/build.sh" "$root/build"
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" --timeout 300
