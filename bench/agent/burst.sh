#!/usr/bin/env bash
# Resident memory of the agent before and after a burst of large and malformed MQTT messages: commands just
# under the packet limit (parsed, logged cut, answered), packets far above it (refused as they stream past),
# payloads that are no UTF-8, broken and deeply nested JSON. The agent runs against the development cloud and
# its mosquitto; the burst goes to its command topic through mosquitto_pub.
# Usage: bench/agent/burst.sh <build folder> [rounds=3] [MaxPacketBytes=default]
# ZEL_BURST_LOG=<file> keeps the agent's log of the run; ZEL_BURST_SMAPS=<prefix> keeps its memory map
# (/proc/<pid>/smaps) at idle and after the burst as <prefix>.idle and <prefix>.after.
# Prints the idle resident memory (after one small command of the burst's kinds), the peak during the burst
# and the level once every command has been answered and the agent is idle again, with the ratio of the last
# to the first.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
rounds=${2:-3}
limit=${3:-}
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
sn=ZEL202400001234567

rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
hwm() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
# The lowest of five readings a second apart: a reading taken in a log write or a heartbeat's exchange is not
# the level the process settles at.
settled_rss() {
  local low=999999999 r i
  for i in 1 2 3 4 5; do
    r=$(rss "$1"); [ "$r" -lt "$low" ] && low=$r
    sleep 1
  done
  echo "$low"
}

start_devcloud

a="$dir/agent"
mkdir -p "$a/AppFiles/Config" "$a/run"
cp "$build/agent/ZelWinCloudService" "$a/"
printf '[ScaleInfo]\r\nZEL_Scale_MachineNo=%s\r\n\r\n[LabPrtInfo]\r\nZEL_LabPrt_Version=L1\r\n\r\n[PosPrtInfo]\r\nZEL_PosPrt_Version=P1\r\n' "$sn" > "$a/AppFiles/Config/Config.ini"
printf '[OpenApi]\r\nBaseUrl=%s\r\nKey=ZelWinCloud2024K\r\nIV=ZelWinCloud2024V\r\nCaFile=%s\r\n[Network]\r\nProbeUrl=http://127.0.0.1:%s/control/status\r\nPingTarget=127.0.0.1\r\nIpEchoUrl=http://127.0.0.1:%s/control/status\r\n' \
  "$base" "$ca" "$control" "$control" > "$a/AppFiles/Config/Agent.ini"
[ -n "$limit" ] && printf '[Mqtt]\r\nMaxPacketBytes=%s\r\n' "$limit" >> "$a/AppFiles/Config/Agent.ini"
(cd "$a" && ZEL_RUNTIME_DIR="$a/run" LANG=C.UTF-8 DISPLAY= exec "$a/ZelWinCloudService" >/dev/null 2>&1) &
pids+=($!)
agent=$!
log="$a/AppFiles/AppLog/*/zelLog"
wait_for "$log" "Mqtt->连接确认成功" 60
wait_for "$log" "线程终止！一次性数据更新完毕!" 60
topic="Send_Command_$sn"
pub() { mosquitto_pub -h 127.0.0.1 -p "$port" -u "$user" -P "$pass" -t "$topic" -q 0 "$@"; }
# The idle level is that of an agent that has answered commands of the burst's kinds once, small: the first
# command's thread, exchange and connection cost what they cost whatever the message's size.
pub -m '{"Command":{"folderPath":"D:/nothing"},"message_sign":"warm-path"}'
pub -m '{"Command":{"wifi":1},"message_sign":"warm-wifi"}'
wait_for "$log" '"message_sign":"warm-path","Reply"' 30
wait_for "$log" '"message_sign":"warm-wifi","Reply"' 30
sleep 3
idle=$(settled_rss "$agent")
if [ -n "${ZEL_BURST_SMAPS:-}" ]; then cat "/proc/$agent/smaps" > "$ZEL_BURST_SMAPS.idle"; fi

# The payloads, written once.
p="$dir/payloads"
mkdir -p "$p"
python3 - "$p" <<'PY'
import sys, os
d = sys.argv[1]
def w(name, data):
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)
w("near_limit", b'{"Command":{"folderPath":"' + b"x" * (1000 * 1000) + b'"},"message_sign":"near"}')
w("above_limit", b'{"Command":{"folderPath":"' + b"y" * (8 << 20) + b'"},"message_sign":"above"}')
w("huge", b'{"Command":{"folderPath":"' + b"z" * (60 << 20) + b'"},"message_sign":"huge"}')
w("not_utf8", b'{"Command":{"wifi":1},"message_sign":"' + b"\xff\xfe" * (400 * 1000) + b'"}')
w("broken_json", b'{"Command":{"folderPath":"' + b"q" * (900 * 1000))
w("nested", b"[" * (900 * 1000))
PY
for ((r = 1; r <= rounds; r++)); do
  for f in near_limit above_limit not_utf8 broken_json nested near_limit huge not_utf8 broken_json nested; do
    pub -f "$p/$f"
  done
done
peak=$(hwm "$agent")
# Every command of the burst answered: the near-limit ones (two a round) and the marker sent last.
pub -m '{"Command":{"wifi":1},"message_sign":"burst-end"}'
want=$((2 * rounds))
end=$((SECONDS + 120))
until [ "$(grep -aoF '"message_sign":"near","Reply"' $log | wc -l)" -ge "$want" ] && grep -qaF '"message_sign":"burst-end","Reply"' $log; do
  [ $SECONDS -lt $end ] || { echo "timed out waiting for the burst's replies" >&2; exit 1; }
  sleep 0.5
done
sleep 3
after=$(settled_rss "$agent")
if [ -n "${ZEL_BURST_SMAPS:-}" ]; then cat "/proc/$agent/smaps" > "$ZEL_BURST_SMAPS.after"; fi
refused=$( (grep -aoF '报文过大，已丢弃' $log || true) | wc -l)
dropped=$( (grep -aoF '指令不是UTF-8文本，已丢弃' $log || true) | wc -l)
logkib=$(du -ck $log | awk 'END {print $1}')
if [ -n "${ZEL_BURST_LOG:-}" ]; then cat $log > "$ZEL_BURST_LOG"; fi
echo "Burst of $rounds rounds (each: 2 commands of 1 MB, an 8 MB and a 60 MB message, 2 of 800 kB no UTF-8, 2 broken and 2 nested JSON of 900 kB)${limit:+, MaxPacketBytes=$limit}"
printf '  resident idle %6d KiB, peak %6d KiB, after %6d KiB: %.1f %% of idle\n' "$idle" "$peak" "$after" \
  "$(echo "scale=3; 100 * $after / $idle" | bc)"
echo "  refused above the limit: $refused; dropped as no UTF-8: $dropped; log: $logkib KiB"
