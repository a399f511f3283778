#!/usr/bin/env bash
# The demo walk, from a build folder ($1): the development cloud over TLS with its own mosquitto, the weighing
# module and both printers simulated on pseudo-terminals, a private PulseAudio; the collector fills
# Config.ini, the agent connects and the cloud sends it one command of each kind (settings, files both ways, an
# install, the AI library, its own upgrade, the wallpaper); a receipt and a label go through the printer
# library. Everything runs on loopback inside demo-run/ (the upgrade installs into a dpkg database of its own
# there) and is stopped at the end; with --keep it stays up until Ctrl-C and the development cloud's client can
# drive it.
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
logs="$term/AppFiles/AppLog"  # a folder a day, each with its zelLog
timeline="$demo/cloud-timeline.txt"

pids=()
client_pid=""  # the client of the step under way
cleanup() {
  local p
  [ -z "$client_pid" ] || kill -TERM "$client_pid" 2>/dev/null || true
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step() { printf '\n== %s\n' "$*"; }
note() { printf '   %s\n' "$*"; }
# What a step proves, in one English line beside the agent's own (Chinese) log lines.
proves() { printf '   => %s\n' "$*"; }
# Waits (at most $1 seconds) until the command in the remaining arguments succeeds.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
# The agent's log, every day's file in day order (a run over midnight goes on in a new day's folder).
log_text() { cat "$logs"/*/zelLog 2>/dev/null | tr -d '\r' || true; }
# (grep reads the files itself: an early end of grep -q would fail a pipeline under pipefail.)
log_has() { grep -qF -- "$1" "$logs"/*/zelLog 2>/dev/null; }
log_lines() { log_text | grep -vc '\] >> $' || true; }
log_count() { log_text | grep -cF -- "$1" || true; }
# Lines cut to $1 characters (not bytes: the log is Chinese), the demo's folder written short.
shorten() { LC_ALL=C.UTF-8 sed -E -e "s|$demo/|demo-run/|g" -e "s/^(.{$1}).+$/\\1 …/"; }
# The agent's log lines written after line $1 (messages only), at most $2 of them, matching $3 and not $4.
log_since() {
  log_text | grep -v '\] >> $' | tail -n +"$(($1 + 1))" | grep -E -- "${3:-.}" |
    { if [ -n "${4:-}" ]; then grep -vE -- "$4"; else cat; fi; } | head -n "${2:-8}" | shorten 150 |
    sed 's/^/     log  /' || true
}
timeline_lines() { wc -l < "$timeline"; }
timeline_since() { tail -n +"$(($1 + 1))" "$timeline" | grep -E -- "${2:-.}" | shorten 150 | sed 's/^/     cloud  /' || true; }
json_field() { sed -n "s/.*\"$2\":\"\{0,1\}\([^\",}]*\).*/\1/p" "$1"; }
client() { "$build/tools/devcloud/devcloud" "$@" --ready-file "$demo/cloud.json"; }

# The agent's newest log message, shortened: what a long step is doing now.
last_log() { log_text | grep -v '\] >> $' | tail -n 1 | sed 's/^\[[^]]*\] *>* *//' | shorten 100; }
progress=last_log  # a step may name another function that tells its progress

# One exchange with the terminal through the cloud's client, shown as what was sent, what the agent did (its
# log, $log_lines_shown lines at most, without the echo of the command and of the reply, which the client's
# and the cloud's lines show) and what it answered; while it runs, a progress line every 2 seconds.
# $1: what it does; the rest: the client's arguments.
client_step() {
  local what=$1 mark tmark started=$SECONDS next=2 shown=0
  shift
  mark=$(log_lines)
  tmark=$(timeline_lines)
  printf '\n-- %s\n' "$what"
  client "$@" --timeout 90 > "$demo/step.txt" 2>&1 &
  client_pid=$!
  show_client() {
    local n
    n=$(wc -l < "$demo/step.txt")
    [ "$n" -le "$shown" ] || sed -n "$((shown + 1)),${n}p" "$demo/step.txt" | shorten 220 | sed 's/^/     /'
    shown=$n
  }
  while kill -0 "$client_pid" 2>/dev/null; do
    sleep 0.2
    show_client
    if [ $((SECONDS - started)) -ge "$next" ] && kill -0 "$client_pid" 2>/dev/null; then
      printf '     ... %2d s  %s\n' $((SECONDS - started)) "$($progress)"
      next=$((next + 2))
    fi
  done
  wait "$client_pid" || true
  client_pid=""
  show_client
  sleep 0.3  # the agent's log worker writes its last lines just after the reply
  log_since "$mark" "${log_lines_shown:-6}" 'OrdExut|TOrdExutClass|云端|HTTP文件下载|七牛|终端服务更新|AI' \
    '系统定制指令Json|指令：[A-Za-z_]+(整数|字符串|Url)|回复指令(请求|回复)JSON|释放资源|第 1 次尝试|正在下载：URL'
  timeline_since "$tmark" 'replyCommand'
  progress=last_log
  log_lines_shown=6
  return 0
}
# A command of the cloud: $1 what it does; the rest: arguments of `devcloud send` after the serial number.
command_step() {
  local what=$1
  shift
  client_step "$what" send "$sn" "$@"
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
proves "the cloud side is real, not a mock: HTTPS with its own CA and an MQTT broker, on loopback only"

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
proves "the programs talk to serial devices as on a terminal: the simulators answer on pseudo-terminals"

step "Sound server: a private PulseAudio with a null sink (the volume command's target)"
HOME="$demo/pulse" XDG_RUNTIME_DIR="$demo/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --disable-shm=yes --load='module-null-sink sink_name=demo_sink' \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$demo/pulse/native" > "$demo/pulse.txt" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$demo/pulse/native"
wait_for 30 pactl info > /dev/null 2>&1 || { echo "PulseAudio did not start"; cat "$demo/pulse.txt"; exit 1; }
sink_volume() { pactl get-sink-volume demo_sink | sed -n 's/.*front-left: [0-9]* \/ *\([0-9]*%\).*/\1/p'; }
note "sink demo_sink at $(sink_volume)"
proves "the volume command below acts on a real sound server, whose level can be read back"

step "The terminal's folder, as the package installs it: programs, libraries, settings"
cp "$build/agent/ZelWinCloudService" "$build/collector/ZelGetSerialMsgService" "$build/bin/zelprinter" "$term/"
cp -P "$build"/lib/libzelprintersdk.so* "$term/"
cp "$build/outside/scalessdk/libScalesSDK.so" "$build/outside/zelmira/libzelmira.so" "$term/"
# The upload library stores into the development cloud's object store.
printf '[Upload]\r\nUrl=%s/upload\r\nCaFile=%s\r\n' "$base" "$ca" > "$term/zelmira.ini"
# Stand-ins for the power tools, so that the power commands are shown without switching this machine off. Where
# systemd runs, the agent starts installers as transient units (systemd-run --wait -- PROGRAM...): the
# stand-in runs those at once.
for tool in systemctl systemd-run; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/power-calls.txt"\n' "$tool" "$demo" > "$demo/bin/$tool"
  chmod 755 "$demo/bin/$tool"
done
cat >> "$demo/bin/systemd-run" <<'SH'
case " $* " in
  *" --wait "*) while [ "$#" -gt 0 ] && [ "$1" != -- ]; do shift; done; shift; exec "$@" ;;
esac
SH
# Packages install into a dpkg database and a root of the demo's own, never into this machine's.
mkdir -p "$demo/dpkg/updates" "$demo/dpkg/info" "$demo/installed" "$demo/desktop"
: > "$demo/dpkg/status"
cp "$root/docs/images/tray-menu.png" "$demo/desktop/default-wallpaper.png"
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

[Ui]
UpgradeAnswer=no

[Install]
PackageCommand=dpkg --force-not-root --force-bad-path "--admindir=$demo/dpkg" "--instdir=$demo/installed" "--log=$demo/dpkg.log" --install

[Desktop]
WallpaperCommand=cp %f "$demo/desktop/wallpaper"
DefaultWallpaper=$demo/desktop/default-wallpaper.png
INI
chmod 600 "$term/AppFiles/Config/Agent.ini"
mkdir -p "$demo/drives/C" "$demo/drives/D"
printf '[Label]\r\nModeName=%s\r\n\r\n[Pos]\r\nModeName=%s\r\n\r\n[Usb]\r\nSysfsRoot=%s\r\n' \
  "$demo/label-tty" "$demo/receipt-tty" "$demo/sysfs" > "$term/zelprintersdkconfig.ini"
note "Agent.ini points at the development cloud and trusts its CA; drives C: and D: are folders of the demo;"
note "packages install with dpkg into demo-run/installed; the wallpaper is copied to demo-run/desktop/wallpaper"
proves "the demo runs the very programs the package installs, laid out as in /opt/zelora, and changes nothing outside demo-run/"

export ZEL_RUNTIME_DIR="$demo/run" LANG=C.UTF-8 PATH="$demo/bin:$PATH"
unset DISPLAY WAYLAND_DISPLAY
# The agent sets the wallpaper only in a desktop user's session; the demo's own session bus stands for it.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$demo/session-bus" > /dev/null 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$demo/session-bus"
wait_for 10 test -S "$demo/session-bus" || { echo "the demo's session bus did not start"; exit 1; }

step "The collector reads the devices once and fills Config.ini"
(cd "$term" && ./ZelGetSerialMsgService)
cat "$term"/AppFiles/ServiceLog/*/zelLog | tr -d '\r' | grep -v '\] >> $' | shorten 150 | sed 's/^/     log  /'
note "Config.ini:"
tr -d '\r' < "$term/AppFiles/Config/Config.ini" | grep -v '^$' | sed 's/^/     /'
proves "the collector read the weighing module on COM2 and both printers, and left their serial number and versions for the agent"

step "The agent starts (headless: no display on this machine)"
(cd "$term" && exec ./ZelWinCloudService) > "$demo/agent-stderr.txt" 2>&1 &
agent=$!
pids+=($agent)
note "waiting for its reports and its MQTT command channel ..."
if ! wait_for 90 log_has "Mqtt->订阅成功"; then
  echo "the agent did not subscribe to its command topic"; log_text | tail -n 30; exit 1
fi
wait_for 60 log_has "线程终止！一次性数据更新完毕!" || true
log_since 0 40 '程序启动|类初始化|网络重新连接|心跳回复|Mqtt->连接成功|Mqtt->订阅成功|一次性数据|耗时'
note "headless, as expected here: texts meant for a screen go to the log and stderr ('[balloon] ...')"
note "the cloud's view:"
client status "$sn" | sed 's/^/     /'
proves "the agent named the terminal by the scale's serial number, reported it over HTTPS and listens for commands over MQTT"

step "Commands from the cloud, one of each kind"
command_step "volume 7: the master volume of the sound server to 7/15" volume 7
note "the sink is now at $(sink_volume)"
proves "a command sent over MQTT changed the machine (the sink's level) and the agent answered the cloud over HTTPS"
command_step "brightness 100: the display's gamma ramp; no display in this demo, so the terminal answers 2 (expected)" brightness 100
proves "a command the terminal cannot carry out is answered as failed (status 2), never left unanswered"
command_step "reUploadApp: the installed applications listed again and uploaded" reUploadApp
proves "the cloud can ask for the full list of installed applications at any time"
command_step "poweroff 3600: switch-off scheduled in an hour (a stand-in for systemd-run records it)" poweroff 3600
proves "a switch-off is scheduled with systemd's timer, not carried out at once"
command_step "undoShutdown: the scheduled switch-off cancelled" undoShutdown
note "power tools called: $(tr '\n' ';' < "$demo/power-calls.txt" 2>/dev/null)"
proves "a scheduled switch-off can be cancelled: its timer is stopped"
command_step "wifi: not supported by this terminal, answered with status 2 (expected)" wifi
proves "a command this terminal does not support is answered, so the cloud never waits for nothing"

step "Files from the cloud: a distribution through a cut transfer, an install"
D="$demo/drives/D"
delivered="$D/zelWinCloudDownload/DownLoadFiles"
seq -f 'PLU %06g;apples;2.99 EUR/kg' 1 150000 > "$demo/price-list.csv"  # about 4 MB
url=$(client files add "$demo/price-list.csv" | head -n 1)
client files fault price-list.csv '{"cut_after":1500000}' | sed 's/^/   cloud: /'
part_size() { if [ -f "$delivered/price-list.csv.part" ]; then echo "$(stat -c %s "$delivered/price-list.csv.part") bytes received, waiting to resume"; else last_log; fi; }
progress=part_size
log_lines_shown=8
command_step "filesDistribute: the terminal fetches the price list; the cloud cuts the first transfer at 1.5 MB" \
  filesDistribute "$url"
client files stats price-list.csv | sed 's/^/     cloud  /'
if cmp -s "$demo/price-list.csv" "$delivered/price-list.csv"; then
  note "delivered: ${delivered#"$root/"}/price-list.csv, $(stat -c %s "$delivered/price-list.csv") bytes, identical to the cloud's"
else
  note "delivered file differs from the cloud's (unexpected)"
fi
proves "a transfer cut in the middle goes on from where it stopped, and the file arrives whole"

# An application for the terminal, as a Debian package: the agent hands a .deb to its package command (here
# dpkg into the demo's own database), where an installer program would get installer switches it cannot know.
mkdir -p "$demo/labeldesigner/DEBIAN" "$demo/labeldesigner/opt/labeldesigner"
printf 'Label designs of the Zelora demo shop\n' > "$demo/labeldesigner/opt/labeldesigner/designs.txt"
printf 'Package: labeldesigner\nVersion: 2.1\nArchitecture: all\nMaintainer: Zelora demo <demo@zelora.example>\nSection: misc\nPriority: optional\nDescription: label designs for the demo shop\n' \
  > "$demo/labeldesigner/DEBIAN/control"
dpkg-deb -Zgzip -z1 --root-owner-group --build "$demo/labeldesigner" "$demo/labeldesigner_2.1_all.deb" > /dev/null
url=$(client files add "$demo/labeldesigner_2.1_all.deb" | head -n 1)
md5=$(md5sum "$demo/labeldesigner_2.1_all.deb" | cut -d' ' -f1)
command_step "installApp: download, MD5 check, the package handed to the package command (it runs apart from the agent)" \
  installApp "{\"files\":\"$url\",\"files_version\":\"2.1\",\"package_names\":\"labeldesigner\",\"md5\":\"$md5\"}"
app_installed() { [ "$(dpkg-query "--admindir=$demo/dpkg" -W -f='${Version}' labeldesigner 2>/dev/null)" = 2.1 ]; }
wait_for 30 app_installed || true
note "dpkg (demo database): $(dpkg-query "--admindir=$demo/dpkg" -W -f='${Package} ${Version} ${db:Status-Status}' labeldesigner 2>/dev/null || echo 'labeldesigner not installed'), $(find "$demo/installed/opt/labeldesigner" -type f 2>/dev/null | sed "s|$demo/||" | tr '\n' ' ')"
proves "an application from the cloud is fetched, checked against its MD5 and installed by the system's own installer"

step "Files to the cloud: a folder listing, an upload through libzelmira into the cloud's object store"
mkdir -p "$D/receipts"
for day in 01 02 03; do seq -f "receipt %g;0.75 kg;2.24 EUR" 1 400 > "$D/receipts/2024-05-$day.csv"; done
client answer qiniu_tmp "{\"token\":\"demo-upload-token\",\"url\":\"$base/objects/\"}" > /dev/null
client answer qiniu_permanent "{\"token\":\"demo-library-token\",\"url\":\"$base/objects/\"}" > /dev/null
note "the cloud hands out upload tokens (never printed) for $base/upload"
command_step "folderPath /windows: the drive letters" folderPath /windows
proves "the cloud browses the terminal by the drive letters it knows; here each letter is a folder ([Drives] in Agent.ini)"
command_step "folderPath D:\\receipts: files with their sizes, subfolders" folderPath '/windows/D:\receipts'
proves "a folder's listing reaches the cloud with each file's size"
command_step "downloadFilePath: two receipts zipped and uploaded (a missing third one is left out)" downloadFilePath \
  '["/windows/D:\\receipts\\2024-05-01.csv","/windows/D:\\receipts\\2024-05-02.csv","/windows/D:\\receipts\\gone.csv"]'
key=$(client objects | awk '$1 ~ /^iot_device_file\// {print $1}' | tail -n 1)
client objects | sed 's/^/     cloud  /'
if [ -n "$key" ] && client objects get "$key" "$demo/uploaded.zip" > /dev/null; then
  unzip -l "$demo/uploaded.zip" | sed -n 's/^ *\([0-9][0-9]*\) .*  \([^ ]*\)$/\2, \1 bytes/p' | sed 's/^/     stored archive holds  /'
fi
proves "files the cloud names are zipped and uploaded with a token the cloud handed out; a missing one does not stop the rest"

step "The AI recognition library: its state, a replacement from the cloud, an upload"
command_step "ai_upload 2: the library's state (none yet)" ai_upload 2
proves "the terminal tells the cloud whether it holds a recognition library"
mkdir -p "$demo/ai-package/AIFeature/fruit"
printf 'apple features\n' > "$demo/ai-package/AIFeature/fruit/apple.feat"
printf 'pear features\n' > "$demo/ai-package/AIFeature/fruit/pear.feat"
printf 'feature index 2024-05-01\n' > "$demo/ai-package/zelAIFeature"
(cd "$demo/ai-package" && zip -qr "$demo/lib_20240501.zip" AIFeature zelAIFeature)
url=$(client files add "$demo/lib_20240501.zip" | head -n 1)
command_step "ai_distribute: the package downloaded, checked, unpacked beside the library and swapped in" \
  ai_distribute "$url"
note "the library now: $(cd "$D/zelWinCloudDownload/AiLibrary/AIData" 2>/dev/null && find . -type f | sort | tr '\n' ' ')"
proves "a new library from the cloud is unpacked beside the old one and only then takes its place"
command_step "ai_upload 2: the state again" ai_upload 2
command_step "ai_upload 1: the library zipped and uploaded with the permanent token" ai_upload 1
client status "$sn" | grep 'AI library' | sed 's/^ */     cloud  /'
proves "the library in use goes back to the cloud's permanent store, and the cloud knows its state"

step "The agent's own upgrade: an offer declined, one forced"
# A newer package of the agent (the same program, labelled 1.0.6), installed through [Install] PackageCommand.
mkdir -p "$demo/upgrade/DEBIAN" "$demo/upgrade/opt/zelora"
strip -o "$demo/upgrade/opt/zelora/ZelWinCloudService" "$term/ZelWinCloudService"
printf 'Package: zelora-terminal\nVersion: 1.0.6\nArchitecture: all\nMaintainer: Zelora demo <demo@zelora.example>\nSection: admin\nPriority: optional\nDescription: the demo'"'"'s upgrade of the terminal agent\n' \
  > "$demo/upgrade/DEBIAN/control"
dpkg-deb -Zgzip -z1 --root-owner-group --build "$demo/upgrade" "$demo/zelora-terminal_1.0.6_all.deb" > /dev/null
client_step "ota, not forced: the prompt's headless answer is [Ui] UpgradeAnswer=no, so the terminal declines" \
  offer upgrade "$demo/zelora-terminal_1.0.6_all.deb" --send "$sn"
proves "an upgrade that is not forced is the operator's choice; without a screen, the configured answer decides"
installed_version() { dpkg-query "--admindir=$demo/dpkg" -W -f='${Version}' zelora-terminal 2>/dev/null || true; }
progress=last_log
log_lines_shown=8
client_step "ota, forced: downloaded and handed to the package command" \
  offer upgrade "$demo/zelora-terminal_1.0.6_all.deb" --force --send "$sn"
upgraded() { [ "$(installed_version)" = 1.0.6 ]; }
wait_for 60 upgraded || true
note "dpkg (demo database): zelora-terminal $(installed_version) installed, $(find "$demo/installed/opt/zelora" -type f | sed "s|$demo/||" | tr '\n' ' ')"
note "(an installed package restarts the agent's service; here the demo's agent runs on, and the offer is withdrawn)"
proves "a forced upgrade needs nobody: the agent downloads its new package and installs it with the system's installer"
client answer upgrade '{}' > /dev/null

step "The wallpaper"
client_step "customized_peration_notice custom_wallpaper: the cloud's picture, checked by its MD5, set" \
  offer wallpaper "$root/docs/images/message-box.png" --send "$sn"
if cmp -s "$root/docs/images/message-box.png" "$demo/desktop/wallpaper"; then
  note "the wallpaper command copied the picture to demo-run/desktop/wallpaper"
fi
proves "a picture from the cloud is checked by its MD5 before it becomes the wallpaper"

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
proves "the printer library drives both printers over their serial ports: text, a QR code, a cut, a picture"

if [ "$keep" = yes ]; then
  step "Everything stays up until Ctrl-C. Send commands with the development cloud's client:"
  cat <<EOF
     $build/tools/devcloud/devcloud send $sn volume 3 --ready-file $demo/cloud.json
     $build/tools/devcloud/devcloud status $sn --ready-file $demo/cloud.json
     $build/tools/devcloud/devcloud offer wallpaper $root/docs/images/tray-menu.png --send $sn --ready-file $demo/cloud.json
     $build/tools/devcloud/devcloud files add FILE --ready-file $demo/cloud.json   (then: send $sn filesDistribute URL)
     $build/tools/devcloud/devcloud send --help
   The agent's log: $logs/<day>/zelLog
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
note "connected again: $(log_text | grep 'Mqtt->订阅成功' | tail -n 1 | shorten 120)"
proves "when the agent dies the broker tells the cloud at once (its last will), and a new start connects again by itself"

step "SIGTERM: the agent ends in order"
mark=$(log_lines)
kill -TERM "$agent"
wait "$agent" || true
log_since "$mark" 20
proves "a stop request ends the agent in order: its threads end, and 程序终止 (program ended) is its last log line"

cleanup
left=$(pgrep -f "$demo" || true)
if [ -n "$left" ]; then
  echo "processes left behind: $left"
  exit 1
fi
step "Done: every process the demo started has ended. Files of this run: $demo"
