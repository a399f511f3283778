#!/usr/bin/env bash
# Installs what is missing, builds and runs the demo walk (demo-run.sh; --keep leaves it running).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
exec "$root/scripts/demo-run.sh" "$root/build" "$@"
