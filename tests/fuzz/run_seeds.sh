#!/usr/bin/env bash
# run_seeds.sh <fuzz target> <seed folder> <scratch folder> <seconds>
# Runs a libFuzzer target on a fresh scratch corpus plus the committed seeds (which stay untouched: libFuzzer
# writes new inputs into the first folder only). Any crash, time-out, leak or out-of-memory ends non-zero.
set -euo pipefail
target=$1 seeds=$2 scratch=$3 seconds=$4
rm -rf "$scratch" && mkdir -p "$scratch"
cd "$scratch"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$scratch/" "$scratch" "$seeds"
