#!/usr/bin/env bash
# Idle cost of the agent: CPU time per second and resident memory while it runs with nothing to do.
# Usage: bench/agent/idle.sh <build folder> [seconds]
set -euo pipefail
build=${1:?build folder}
secs=${2:-30}
dir=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$dir"' EXIT
cp "$build/agent/ZelWinCloudService" "$dir/"
cp "$build/agent/"*.png "$dir/" 2>/dev/null || true
mkdir -p "$dir/AppFiles/Config" "$dir/run"
printf '[ScaleInfo]\r\nZEL_Scale_MachineNo=ZEL202400001234567\r\n\r\n[LabPrtInfo]\r\nZEL_LabPrt_Version=L1\r\n\r\n[PosPrtInfo]\r\nZEL_PosPrt_Version=P1\r\n' > "$dir/AppFiles/Config/Config.ini"
# No cloud is reachable: the Open API points at a closed loopback port.
printf '[OpenApi]\r\nBaseUrl=https://127.0.0.1:9\r\n[Network]\r\nProbeUrl=http://127.0.0.1:9/\r\nPingTarget=127.0.0.1\r\nIpEchoUrl=http://127.0.0.1:9/\r\n' > "$dir/AppFiles/Config/Agent.ini"
ZEL_RUNTIME_DIR="$dir/run" "$dir/ZelWinCloudService" 2>/dev/null & pid=$!
# Start-up work (device probing, on a desktop GTK's and the fonts' loading) is left out of the measure.
sleep "${ZEL_IDLE_WARMUP:-3}"
tck=$(getconf CLK_TCK)
read -r u0 s0 < <(awk '{print $14, $15}' /proc/$pid/stat)
sleep "$secs"
read -r u1 s1 < <(awk '{print $14, $15}' /proc/$pid/stat)
rss=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
cpu_ms=$(( ( (u1 + s1) - (u0 + s0) ) * 1000 / tck ))
echo "idle agent over ${secs} s: CPU ${cpu_ms} ms total ($(echo "scale=3; $cpu_ms / $secs" | bc 2>/dev/null || echo "$cpu_ms/$secs") ms per second), resident ${rss} KiB"
