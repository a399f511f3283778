#!/usr/bin/env bash
# Idle cost of the agent: CPU time per second and resident memory while it runs with nothing to do.
#  - offline: no cloud is reachable (the Open API and the probe point at a closed loopback port);
#  - connected: against the development cloud and its mosquitto, reachable, subscribed, nothing happening;
#    mosquitto_sub idles on the same broker beside it (keep-alive 10 s, as the agent).
# Usage: bench/agent/idle.sh <build folder> [seconds=62] [offline|connected|both=both]
# ZEL_IDLE_THREADS=1 adds the connected agent's CPU time and wake-ups per thread; ZEL_IDLE_SMAPS=<file> keeps
# the connected agent's memory map (/proc/<pid>/smaps) at the end.
# (62 s holds two heartbeats of the 31 s rhythm; the 301 s reports fall outside unless the period is longer.)
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
secs=${2:-62}
which=${3:-both}
dir=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
# shellcheck source=bench/agent/devcloud.sh
. "$(dirname "$0")/devcloud.sh"
tck=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# CPU milliseconds of process $1 over $secs seconds, its thread wake-ups (context switches, "-" when not
# counted) and its resident KiB at the end. perf counts in nanoseconds, threads that come and go included;
# without it the kernel's clock ticks serve (10 ms steps).
measure() {
  local pid=$1 t0 t1 out
  if command -v perf >/dev/null && out=$(perf stat -x, -e task-clock,context-switches -p "$pid" -- sleep "$secs" 2>&1) &&
     grep -q task-clock <<<"$out"; then
    local ms cs
    ms=$(awk -F, '/task-clock/ {printf "%.1f", $1}' <<<"$out")
    cs=$(awk -F, '/context-switches/ {print $1}' <<<"$out")
    echo "$ms $cs $(awk '/VmRSS/ {print $2}' "/proc/$pid/status")"
    return
  fi
  t0=$(cpu_ticks "$pid")
  sleep "$secs"
  t1=$(cpu_ticks "$pid")
  echo "$(( (t1 - t0) * 1000 / tck )) - $(awk '/VmRSS/ {print $2}' "/proc/$pid/status")"
}
# Per thread of process $1: "tid name cpu_ns timeslices" (/proc/<pid>/task/*/schedstat), for ZEL_IDLE_THREADS=1.
threads() {
  local t
  for t in /proc/"$1"/task/*; do
    printf '%s %s %s\n' "${t##*/}" "$(tr ' ' '_' < "$t/comm")" "$(awk '{print $1, $3}' "$t/schedstat")"
  done 2>/dev/null
}
# The difference of two thread snapshots, busiest first: threads that came and went in between are not seen.
thread_report() {
  join <(sort "$1") <(sort "$2") | awk '{ms = ($6 - $3) / 1e6; n = $7 - $4;
    if (n > 0) printf "    thread %-7s %-16s %8.2f ms %5d wake-ups\n", $1, $2, ms, n}' | sort -k4 -rn
}
report() {  # name cpu_ms wakeups rss_kib
  printf '  %-20s CPU %8.1f ms over %d s = %6.3f ms per second, %6s wake-ups, resident %6d KiB\n' "$1" "$2" \
    "$secs" "$(echo "scale=3; $2 / $secs" | bc)" "$3" "$4"
}
# A fresh agent folder in $1 with Agent.ini body $2.
make_agent() {
  mkdir -p "$1/AppFiles/Config" "$1/run"
  cp "$build/agent/ZelWinCloudService" "$1/"
  cp "$build/agent/"*.png "$1/" 2>/dev/null || true
  printf '[ScaleInfo]\r\nZEL_Scale_MachineNo=ZEL202400001234567\r\n\r\n[LabPrtInfo]\r\nZEL_LabPrt_Version=L1\r\n\r\n[PosPrtInfo]\r\nZEL_PosPrt_Version=P1\r\n' > "$1/AppFiles/Config/Config.ini"
  printf '%s' "$2" > "$1/AppFiles/Config/Agent.ini"
}
start_agent() {
  # Headless unless idle-desktop.sh put a desktop around it (ZEL_IDLE_DESKTOP=1).
  local display=
  [ "${ZEL_IDLE_DESKTOP:-}" = 1 ] && display=$DISPLAY
  (cd "$1" && ZEL_RUNTIME_DIR="$1/run" LANG=C.UTF-8 DISPLAY=$display exec "$1/ZelWinCloudService" >/dev/null 2>&1) &
  pids+=($!)
  agent=$!
}

if [ "$which" = offline ] || [ "$which" = both ]; then
  make_agent "$dir/offline" $'[OpenApi]\r\nBaseUrl=https://127.0.0.1:9\r\n[Network]\r\nProbeUrl=http://127.0.0.1:9/\r\nPingTarget=127.0.0.1\r\nIpEchoUrl=http://127.0.0.1:9/\r\n'
  start_agent "$dir/offline"
  sleep 3
  echo "Offline idle over ${secs} s (no cloud reachable)"
  report "ZelWinCloudService" $(measure "$agent")
  kill "$agent"
fi

if [ "$which" = connected ] || [ "$which" = both ]; then
  start_devcloud
  # A terminal trusts the system's roots (some 140 certificates); the development CA joins a copy of them, so
  # every handshake has a bundle of a terminal's size to load.
  if [ -r /etc/ssl/certs/ca-certificates.crt ]; then
    cat /etc/ssl/certs/ca-certificates.crt "$ca" > "$dir/bundle.pem"
    ca=$dir/bundle.pem
  fi
  # The probe asks the control server (plain HTTP on loopback), which answers HEAD with 200.
  make_agent "$dir/connected" "$(printf '[OpenApi]\r\nBaseUrl=%s\r\nKey=ZelWinCloud2024K\r\nIV=ZelWinCloud2024V\r\nCaFile=%s\r\n[Network]\r\nProbeUrl=http://127.0.0.1:%s/control/status\r\nPingTarget=127.0.0.1\r\nIpEchoUrl=http://127.0.0.1:%s/control/status\r\n' "$base" "$ca" "$control" "$control")"
  start_agent "$dir/connected"
  log="$dir/connected/AppFiles/AppLog/*/zelLog"  # a folder a day: a run over midnight has two
  wait_for "$log" "Mqtt->连接确认成功" 60
  wait_for "$log" "线程终止！一次性数据更新完毕!" 60
  mosquitto_sub -h 127.0.0.1 -p "$port" -u "$user" -P "$pass" -t bench/idle -k 10 -i mosquitto_sub_idle >/dev/null 2>&1 &
  pids+=($!)
  sub=$!
  sleep 3
  echo "Connected idle over ${secs} s (development cloud and its mosquitto, subscribed, keep-alive 10 s)"
  # Both measured over the same seconds.
  measure "$sub" > "$dir/sub.txt" &
  m=$!
  if [ "${ZEL_IDLE_THREADS:-}" = 1 ]; then threads "$agent" > "$dir/threads0.txt"; fi
  a=$(measure "$agent")
  if [ "${ZEL_IDLE_THREADS:-}" = 1 ]; then threads "$agent" > "$dir/threads1.txt"; fi
  if [ -n "${ZEL_IDLE_SMAPS:-}" ]; then cat "/proc/$agent/smaps" > "$ZEL_IDLE_SMAPS"; fi
  wait "$m"
  report "ZelWinCloudService" $a
  if [ "${ZEL_IDLE_THREADS:-}" = 1 ]; then thread_report "$dir/threads0.txt" "$dir/threads1.txt"; fi
  report "mosquitto_sub" $(cat "$dir/sub.txt")
fi
