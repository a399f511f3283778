#!/usr/bin/env bash
# package-acceptance.sh [build folder]: the package as an operator meets it, under a real systemd.
# Builds the package of this checkout (1.0.5) and a later one (1.0.6, a second build folder), makes a broken
# 1.0.7 from it (its agent exits at once), and in a systemd sandbox (scripts/systemd-sandbox.sh) installs 1.0.5
# with apt-get; the service starts, reports to the development cloud, answers a command sent with `devcloud
# send` and stops with "程序终止" last in its log. Then a forced upgrade offer to 1.0.6 (the new agent reports,
# the rollback watch is content), and one to 1.0.7 (the watch reinstalls 1.0.6 by itself, the restored agent
# logs the rollback and tells the cloud in its next reply). Ends with apt-get purge, the sandbox and the cloud
# stopped. Root only; installs into this machine's /opt/zelora and /var/opt/zelora and purges them at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$root/pkg-run
sandbox="$root/scripts/systemd-sandbox.sh"
data=/var/opt/zelora
sn=ZC0102030405
v1=1.0.5 v2=1.0.6 v3=1.0.7

step() { printf '\n== %s\n' "$*"; }
note() { printf '   %s\n' "$*"; }
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.5
  done
}
fail() { echo "FAILED: $*" >&2; exit 1; }
# Any other command that ends the script under set -e says so as well.
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND" >&2' ERR
# A file shown beside a failure, when there is one.
show() { cat "$1" 2>/dev/null || true; }
in_sandbox() { "$sandbox" run "$@"; }

pids=()
cleanup() {
  set +e
  if dpkg-query -W zelora-terminal > /dev/null 2>&1; then
    in_sandbox env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 zelora-terminal \
      > "$work/purge.txt" 2>&1
  fi
  "$sandbox" stop
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
}

[ "$(id -u)" = 0 ] || fail "run as root: the package installs into /opt/zelora"
if dpkg-query -W -f='${Status}' zelora-terminal 2>/dev/null | grep -q installed; then
  fail "zelora-terminal is installed on this machine; purge it first"
fi
rm -rf "$work" && mkdir -p "$work"

step "Packages: $v1 from $build, $v2 from a second build, a broken $v3 whose agent exits at once"
"$root/scripts/build.sh" "$build" > "$work/build-v1.txt" 2>&1 || fail "build: see $work/build-v1.txt"
cmake --build "$build" --target package > "$work/package-v1.txt" 2>&1 || fail "package: see $work/package-v1.txt"
"$root/scripts/build.sh" "$root/build-v2" -DZEL_VERSION=$v2 > "$work/build-v2.txt" 2>&1 || fail "see $work/build-v2.txt"
cmake --build "$root/build-v2" --target package > "$work/package-v2.txt" 2>&1 || fail "see $work/package-v2.txt"
deb1=$(ls "$build"/zelora-terminal_${v1}_*.deb)
deb2=$(ls "$root"/build-v2/zelora-terminal_${v2}_*.deb)
dpkg-deb -R "$deb2" "$work/broken"
printf '#!/bin/sh\necho "this agent is broken" >&2\nexit 1\n' > "$work/broken/opt/zelora/ZelWinCloudService"
sed -i "s/^Version: $v2\$/Version: $v3/" "$work/broken/DEBIAN/control"
sed -i "s/$v2/$v3/g" "$work/broken/DEBIAN/preinst"
(cd "$work/broken" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | xargs -0 md5sum > DEBIAN/md5sums)
deb3="$work/zelora-terminal_${v3}_$(dpkg --print-architecture).deb"
dpkg-deb --root-owner-group -b "$work/broken" "$deb3" > /dev/null
note "${deb1##*/}, ${deb2##*/}, ${deb3##*/}"

trap cleanup EXIT
step "Development cloud with its mosquitto, the weighing module on a pseudo-terminal"
"$build/tools/devcloud/devcloud" --https-port 0 --control-port 0 --mosquitto --state "$work/cloud" \
  --ready-file "$work/cloud.json" > "$work/cloud-timeline.txt" 2>&1 &
pids+=($!)
wait_for 30 test -s "$work/cloud.json" || fail "the development cloud did not start"
field() { sed -n "s/.*\"$1\":\"\{0,1\}\([^\",}]*\).*/\1/p" "$work/cloud.json"; }
base=$(field base_url) ca=$(field ca_file) control=$(field control_port)
client() { "$build/tools/devcloud/devcloud" "$@" --ready-file "$work/cloud.json"; }
"$build/tools/simulators/scale/ZelScaleSimulator" --serial "$sn" < /dev/null > "$work/scale.txt" 2>&1 &
pids+=($!)
wait_for 30 test -s "$work/scale.txt" || fail "the weighing module simulator did not start"
scale_tty=$(head -n 1 "$work/scale.txt")
note "Open API $base, weighing module $scale_tty"

step "systemd sandbox (PID 1 of its own namespace)"
"$sandbox" stop
"$sandbox" start

step "apt-get install ./${deb1##*/} (Agent.ini prepared beforehand, as a terminal's image would have it)"
mkdir -p "$data/AppFiles/Config"
cat > "$data/AppFiles/Config/Agent.ini" <<INI
[OpenApi]
BaseUrl=$base
Key=ZelWinCloud2024K
IV=ZelWinCloud2024V
CaFile=$ca

[Network]
PingTarget=127.0.0.1
IpEchoUrl=http://127.0.0.1:$control/control/status
ProbeUrl=http://127.0.0.1:$control/control/status

[Ports]
COM2=$scale_tty

[Platform]
CodePage=UTF-8

[Install]
RollbackSeconds=40
INI
chmod 600 "$data/AppFiles/Config/Agent.ini"
in_sandbox env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb1" > "$work/install-v1.txt" 2>&1 \
  || { show "$work/install-v1.txt"; fail "apt-get install"; }
note "$(grep -E '^(Setting up|Unpacking) zelora' "$work/install-v1.txt" | tr '\n' ' ')"
in_sandbox systemctl --no-pager status zelgetserialmsgservice.service zelwincloudservice.service 2>&1 \
  | grep -E '●|Active:' | sed 's/^ */   /'

log() { ls -t "$data"/AppFiles/AppLog/*/zelLog 2>/dev/null | head -n 1; }
heartbeats() { client status "$sn" 2>/dev/null | sed -n 's/.*heartbeats \([0-9]*\).*/\1/p' | head -n 1; }
more_heartbeats() { local n; n=$(heartbeats); [ -n "$n" ] && [ "$n" -gt "$1" ]; }
version() { dpkg-query -W -f='${Version}' zelora-terminal 2>/dev/null || true; }

# Commands reach the agent only once it has subscribed to its topic: the number of subscriptions it logged.
subscriptions() { cat "$data"/AppFiles/AppLog/*/zelLog 2>/dev/null | grep -cF 'Mqtt->订阅成功' || true; }
more_subscriptions() { [ "$(subscriptions)" -gt "$1" ]; }

[ "$(readlink /opt/zelora/cache)" = "$data/cache" ] && [ -d "$data/cache" ] \
  || fail "the MQTT cache is not the data folder $data/cache"

step "The service reports to the cloud and subscribes to its commands"
wait_for 180 more_heartbeats 0 || fail "no heartbeat reached the cloud"
wait_for 180 more_subscriptions 0 || fail "the agent did not subscribe to its command topic"
client status "$sn" | sed 's/^/   cloud  /'

step "A command sent with devcloud send"
# A command published before the agent subscribed is lost (MQTT keeps none for a topic nobody holds).
subscribed() { grep -qF "Send_Command_$sn Success" "$(log)" 2>/dev/null; }
wait_for 120 subscribed || fail "the agent did not subscribe to its command topic"
note "devcloud send $sn folderPath /windows"
client send "$sn" folderPath /windows | sed 's/^/   cloud  /'

step "systemctl stop: SIGTERM, the orderly end"
in_sandbox systemctl stop zelwincloudservice.service
last=$(tr -d '\r' < "$(log)" | grep -v '\] >> $' | tail -n 1)
note "last log line: $last"
case "$last" in *程序终止*) ;; *) fail "the log does not end with 程序终止" ;; esac
n=$(heartbeats) s=$(subscriptions)
in_sandbox systemctl start zelwincloudservice.service
wait_for 180 more_heartbeats "$n" || fail "no heartbeat after the restart"
wait_for 180 more_subscriptions "$s" || fail "no subscription after the restart"

# A main loop stopped on purpose (ZEL_DEBUG_STALL_MAIN_LOOP_AFTER): the watchdog ends the agent and systemd
# starts it again; then the drop-in goes and the agent reports as before.
watchdog_restart() {
  local unit=zelwincloudservice.service dropin=/run/systemd/system/zelwincloudservice.service.d
  step "A hung main loop: the watchdog ends the agent, systemd starts it again"
  in_sandbox sh -c "mkdir -p $dropin && printf '[Service]\nEnvironment=ZEL_DEBUG_STALL_MAIN_LOOP_AFTER=5\nWatchdogSec=10\n' > $dropin/stall.conf"
  in_sandbox systemctl daemon-reload
  in_sandbox systemctl restart "$unit"
  restarts() { in_sandbox systemctl show -p NRestarts --value "$unit"; }
  local before
  before=$(restarts)
  caught() { in_sandbox journalctl --no-pager -o cat -u "$unit" | grep -qF 'Watchdog timeout'; }
  wait_for 120 caught || fail "the watchdog did not catch the hung main loop"
  restarted() { [ "$(restarts)" -gt "$before" ]; }
  wait_for 120 restarted || fail "systemd did not start the agent again after the watchdog"
  in_sandbox journalctl --no-pager -o cat -u "$unit" | grep -F 'Watchdog timeout' | head -n 1 | sed 's/^/   journal  /'
  note "restarts: $before -> $(restarts)"
  in_sandbox rm -f "$dropin/stall.conf"
  in_sandbox systemctl daemon-reload
  local subs
  subs=$(grep -cF "Send_Command_$sn Success" "$(log)" || true)
  in_sandbox systemctl restart "$unit"
  local n
  n=$(heartbeats)
  wait_for 180 more_heartbeats "$n" || fail "no heartbeat after the watchdog's restart"
  # Commands that follow need the restarted agent's subscription.
  resubscribed() { [ "$(grep -cF "Send_Command_$sn Success" "$(log)" || true)" -gt "$subs" ]; }
  wait_for 120 resubscribed || fail "the restarted agent did not subscribe to its command topic"
}
watchdog_restart

step "A forced upgrade offer: $v1 -> $v2"
s=$(subscriptions)
client offer upgrade "$deb2" --force --send "$sn" | sed 's/^/   cloud  /'
on_v2() { [ "$(version)" = "$v2" ] && grep -qF "upgrade $v1 -> $v2: the new agent reports" "$data/upgrade.log" 2>/dev/null; }
wait_for 300 on_v2 || { show "$data/upgrade.log"; fail "the upgrade to $v2 did not report"; }
note "installed: $(version); kept for a rollback: $(ls "$data/packages")"
sed 's/^/   watch  /' "$data/upgrade.log"

step "A forced upgrade to a broken package: $v2 -> $v3, rolled back by the watch"
wait_for 180 more_subscriptions "$s" || fail "the upgraded agent did not subscribe to its command topic"
client offer upgrade "$deb3" --force --send "$sn" | sed 's/^/   cloud  /'
# The cloud withdraws the offer, so the restored agent is not offered the broken version again.
client answer upgrade '{}' > /dev/null
rolled_back() { [ "$(version)" = "$v2" ] && grep -qF "rolled back to $v2" "$data/upgrade.log" 2>/dev/null; }
wait_for 400 rolled_back || { show "$data/upgrade.log"; fail "no rollback"; }
sed 's/^/   watch  /' "$data/upgrade.log" | tail -n 4
in_sandbox journalctl --no-pager -o cat -u zelwincloudservice.service | grep -F 'this agent is broken' | head -n 2 \
  | sed 's/^/   journal  /'
restored() { grep -qF "已回滚到版本$v2" "$data"/AppFiles/AppLog/*/zelLog 2>/dev/null; }
wait_for 180 restored || fail "the restored agent did not log the rollback"
note "agent log: $(cat "$data"/AppFiles/AppLog/*/zelLog | grep -F "已回滚到版本$v2" | tr -d '\r' | head -n 1)"
told() { grep -F "已回滚到版本$v2" "$work/cloud-timeline.txt" | grep -F replyCommand; }
wait_for 60 told > /dev/null || fail "no reply told the cloud of the rollback"
told | head -n 1 | sed 's/^/   cloud  /'
note "installed: $(version); $v3 marked as failed: $(ls "$data/packages" | grep failed || true)"

step "apt-get purge"
in_sandbox env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 zelora-terminal \
  > "$work/purge.txt" 2>&1 || { show "$work/purge.txt"; fail "apt-get purge"; }
note "left behind: $(ls -A /opt/zelora "$data" 2>/dev/null | tr '\n' ' ')"
[ ! -e "$data/cache" ] || fail "purge left the MQTT cache $data/cache"
echo
echo "Package acceptance passed"
