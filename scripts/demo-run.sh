#!/usr/bin/env bash
# The demo walk, from a build folder ($1): the development cloud over TLS with its own mosquitto, the weighing
# module and both printers simulated on pseudo-terminals, a private PulseAudio; the collector fills
# Config.ini, the agent connects and the cloud sends it one command of each kind; a receipt and a label go
# through the printer library. Everything runs on loopback inside demo-run/ and is stopped at the end;
# with --keep it stays up until Ctrl-C and the development cloud's client can drive it.
set -euo pipefail
build=${1:?usage: demo-run.sh BUILD_FOLDER [--keep]}
keep=no
[ "${2:-}" = --keep ] && keep=yes
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
demo="$root/demo-run"
sn=ZEL202400001234567
rm -rf "$demo"
term="$demo/terminal"   # the terminal's program folder, laid out as /opt/zelora
mkdir -p "$demo/run" "$demo/bin" "$demo/pulse" "$demo/sysfs" "$term/AppFiles/Config" "$term/ZELTempLog"
today=$(date +%Y_%m_%d)
log="$term/AppFiles/AppLog/$today/zelLog"
timeline="$demo/cloud-timeline.txt"

pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step() { printf '\n== %s\n' "$*"; }
note() { printf '   %s\n' "$*"; }
# Waits (at most $1 seconds) until the command in the remaining arguments succeeds.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
# (grep reads the files itself: an early end of grep -q would fail a pipeline under pipefail.)
log_has() { [ -f "$log" ] && grep -qF -- "$1" "$log"; }
log_lines() { if [ -f "$log" ]; then tr -d '\r' < "$log" | grep -vc '\] >> $' || true; else echo 0; fi; }
log_count() { if [ -f "$log" ]; then tr -d '\r' < "$log" | grep -cF -- "$1" || true; else echo 0; fi; }
# The agent's log lines written after line $1 (messages only), at most $2 of them, matching $3.
log_since() {
  tr -d '\r' < "$log" | grep -v '\] >> $' | tail -n +"$(($1 + 1))" | grep -E -- "${3:-.}" | head -n "${2:-8}" |
    cut -c1-160 | sed 's/^/     log  /' || true
}
timeline_lines() { wc -l < "$timeline"; }
timeline_since() { tail -n +"$(($1 + 1))" "$timeline" | grep -E -- "${2:-.}" | cut -c1-160 | sed 's/^/     cloud  /' || true; }
json_field() { sed -n "s/.*\"$2\":\"\{0,1\}\([^\",}]*\).*/\1/p" "$1"; }
client() { "$build/tools/devcloud/devcloud" "$@" --ready-file "$demo/cloud.json"; }

# One command of the cloud, shown as what was sent, what the agent did (its log) and what it answered.
# $1: what the command does; the rest: arguments of `devcloud send` after the serial number.
command_step() {
  local what=$1 mark tmark out rc=0
  shift
  mark=$(log_lines)
  tmark=$(timeline_lines)
  printf '\n-- %s\n' "$what"
  out=$(client send "$sn" "$@" --timeout 60) || rc=$?
  printf '%s\n' "$out" | sed 's/^/     /'
  sleep 0.3  # the agent's log worker writes its last lines just after the reply
  log_since "$mark" 6 'OrdExut|指令|TOrdExutClass|云端|HTTP文件下载|七牛|终端服务更新|AI'
  timeline_since "$tmark" 'replyCommand'
  return 0
}

step "Development cloud: Open API over HTTPS with its own test CA, control API, a private mosquitto"
"$build/tools/devcloud/devcloud" --https-port 0 --control-port 0 --mosquitto --state "$demo/cloud" \
  --ready-file "$demo/cloud.json" > "$timeline" 2>&1 &
pids+=($!)
wait_for 30 test -s "$demo/cloud.json" || { echo "the development cloud did not start"; cat "$timeline"; exit 1; }
base=$(json_field "$demo/cloud.json" base_url)
ca=$(json_field "$demo/cloud.json" ca_file)
control=$(json_field "$demo/cloud.json" control_port)
note "Open API $base, control API http://127.0.0.1:$control, CA $ca"

step "Simulated devices on pseudo-terminals: weighing module, label printer, receipt printer"
"$build/tools/simulators/scale/ZelScaleSimulator" --serial "$sn" < /dev/null > "$demo/scale.txt" 2>&1 &
pids+=($!)
"$build/bin/zel_label_printer_sim" --link "$demo/label-tty" --record "$demo/label-received.bin" \
  > "$demo/label-sim.txt" 2>&1 &
pids+=($!)
"$build/bin/zel_receipt_printer_sim" --link "$demo/receipt-tty" --record "$demo/receipt-received.bin" \
  > "$demo/receipt-sim.txt" 2>&1 &
pids+=($!)
wait_for 30 test -s "$demo/scale.txt"
wait_for 30 test -e "$demo/label-tty"
wait_for 30 test -e "$demo/receipt-tty"
scale_tty=$(head -n 1 "$demo/scale.txt")
note "weighing module $scale_tty (COM2), label printer $demo/label-tty, receipt printer $demo/receipt-tty"

step "Sound server: a private PulseAudio with a null sink (the volume command's target)"
HOME="$demo/pulse" XDG_RUNTIME_DIR="$demo/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --disable-shm=yes --load='module-null-sink sink_name=demo_sink' \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$demo/pulse/native" > "$demo/pulse.txt" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$demo/pulse/native"
wait_for 30 pactl info > /dev/null 2>&1 || { echo "PulseAudio did not start"; cat "$demo/pulse.txt"; exit 1; }
sink_volume() { pactl get-sink-volume demo_sink | sed -n 's/.*front-left: [0-9]* \/ *\([0-9]*%\).*/\1/p'; }
note "sink demo_sink at $(sink_volume)"

step "The terminal's folder, as the package installs it: programs, libraries, settings"
cp "$build/agent/ZelWinCloudService" "$build/collector/ZelGetSerialMsgService" "$build/bin/zelprinter" "$term/"
cp -P "$build"/lib/libzelprintersdk.so* "$term/"
cp "$build/outside/scalessdk/libScalesSDK.so" "$term/"
# Stand-ins for the power tools, so that the power commands are shown without switching this machine off.
for tool in systemctl systemd-run; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/power-calls.txt"\n' "$tool" "$demo" > "$demo/bin/$tool"
  chmod 755 "$demo/bin/$tool"
done
cat > "$term/AppFiles/Config/Agent.ini" <<INI
[OpenApi]
BaseUrl=$base
Key=ZelWinCloud2024K
IV=ZelWinCloud2024V
CaFile=$ca

[Network]
PingTarget=127.0.0.1
IpEchoUrl=http://127.0.0.1:$control/control/status
ProbeUrl=http://127.0.0.1:$control/control/status

[Drives]
C=$demo/drives/C/
D=$demo/drives/D/

[Ports]
COM2=$scale_tty

[Platform]
CodePage=UTF-8
INI
chmod 600 "$term/AppFiles/Config/Agent.ini"
mkdir -p "$demo/drives/C" "$demo/drives/D"
printf '[Label]\r\nModeName=%s\r\n\r\n[Pos]\r\nModeName=%s\r\n\r\n[Usb]\r\nSysfsRoot=%s\r\n' \
  "$demo/label-tty" "$demo/receipt-tty" "$demo/sysfs" > "$term/zelprintersdkconfig.ini"
note "Agent.ini points at the development cloud and trusts its CA; drives C: and D: are folders of the demo"

export ZEL_RUNTIME_DIR="$demo/run" LANG=C.UTF-8 PATH="$demo/bin:$PATH"
unset DISPLAY WAYLAND_DISPLAY

step "The collector reads the devices once and fills Config.ini"
(cd "$term" && ./ZelGetSerialMsgService)
tr -d '\r' < "$term/AppFiles/ServiceLog/$today/zelLog" | grep -v '\] >> $' | cut -c1-160 | sed 's/^/     log  /'
note "Config.ini:"
tr -d '\r' < "$term/AppFiles/Config/Config.ini" | grep -v '^$' | sed 's/^/     /'

step "The agent starts (headless: no display on this machine)"
(cd "$term" && exec ./ZelWinCloudService) > "$demo/agent-stderr.txt" 2>&1 &
agent=$!
pids+=($agent)
note "waiting for its reports and its MQTT command channel ..."
if ! wait_for 90 log_has "Mqtt->订阅成功"; then
  echo "the agent did not subscribe to its command topic"; tail -n 30 "$log" 2>/dev/null | tr -d '\r'; exit 1
fi
wait_for 60 log_has "线程终止！一次性数据更新完毕!" || true
log_since 0 40 '程序启动|类初始化|网络重新连接|心跳回复|Mqtt->连接成功|Mqtt->订阅成功|一次性数据|耗时'
note "headless, as expected here: texts meant for a screen go to the log and stderr ('[balloon] ...')"
note "the cloud's view:"
client status "$sn" | sed 's/^/     /'

step "Commands from the cloud, one of each kind"
command_step "volume 7: the master volume of the sound server to 7/15" volume 7
note "the sink is now at $(sink_volume)"
command_step "brightness 100: the display's gamma ramp; no display in this demo, so the terminal answers 2 (expected)" brightness 100
command_step "reUploadApp: the installed applications listed again and uploaded" reUploadApp
command_step "poweroff 3600: switch-off scheduled in an hour (a stand-in for systemd-run records it)" poweroff 3600
command_step "undoShutdown: the scheduled switch-off cancelled" undoShutdown
note "power tools called: $(tr '\n' ';' < "$demo/power-calls.txt" 2>/dev/null)"
command_step "wifi: not supported by this terminal, answered with status 2 (expected)" wifi

step "A receipt and a label through the printer library"
(
  cd "$term"
  ./zelprinter text "Zelora demo receipt" --align center --bold &&
    ./zelprinter qr "https://example.com/r/1" && ./zelprinter cut
) | sed 's/^/     /' || echo "     (receipt step failed)"
printf 'BM\x36\x0c\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x40\x00\x00\x00\x10\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x00\x0c\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
  > "$demo/label.bmp"
head -c 3072 /dev/zero >> "$demo/label.bmp"
(cd "$term" && ./zelprinter image "$demo/label.bmp" --printer label) | sed 's/^/     /' ||
  echo "     (label step failed)"
note "bytes received: receipt printer $(stat -c %s "$demo/receipt-received.bin" 2>/dev/null || echo 0)," \
  "label printer $(stat -c %s "$demo/label-received.bin" 2>/dev/null || echo 0)"

if [ "$keep" = yes ]; then
  step "Everything stays up until Ctrl-C. Send commands with the development cloud's client:"
  cat <<EOF
     $build/tools/devcloud/devcloud send $sn volume 3 --ready-file $demo/cloud.json
     $build/tools/devcloud/devcloud status $sn --ready-file $demo/cloud.json
     $build/tools/devcloud/devcloud send --help
   The agent's log: $log
EOF
  while kill -0 "$agent" 2>/dev/null; do sleep 1; done
  exit 0
fi

step "A crash: the agent killed without warning; the broker hands its last will to the cloud"
tmark=$(timeline_lines)
kill -KILL "$agent"
wait "$agent" 2>/dev/null || true
will_read() { tail -n +"$((tmark + 1))" "$timeline" | grep -c "last will of $sn" > /dev/null; }
wait_for 30 will_read || true
timeline_since "$tmark" 'last will'
note "systemd would start it again; here the demo does"
(cd "$term" && exec ./ZelWinCloudService) >> "$demo/agent-stderr.txt" 2>&1 &
agent=$!
pids+=($agent)
subscribed_again() { [ "$(log_count 'Mqtt->订阅成功')" -ge 2 ]; }
wait_for 90 subscribed_again || true
note "connected again: $(tr -d '\r' < "$log" | grep 'Mqtt->订阅成功' | tail -n 1 | cut -c1-120)"

step "SIGTERM: the agent ends in order"
mark=$(log_lines)
kill -TERM "$agent"
wait "$agent" || true
log_since "$mark" 20

cleanup
left=$(pgrep -f "$demo" || true)
if [ -n "$left" ]; then
  echo "processes left behind: $left"
  exit 1
fi
step "Done: every process the demo started has ended. Files of this run: $demo"
