#!/usr/bin/env bash
# Runs one Windows test program under wine64 in a Wine prefix, a screen (Xvfb), a sound server (PulseAudio with
# a null sink, behind Core Audio) and a drive D: of its own, and ends with the program's exit status.
#   tests/windows/wine-run.sh [--desktop] <program.exe> [arguments...]
# --desktop: the program runs inside Wine's own desktop with its task bar and system tray
# (explorer /desktop=shell), the interface fonts linked to a Chinese-capable font as a Chinese Windows links its
# own; an argument naming an existing file of this machine is given as its Windows path (Z:...).
set -euo pipefail
desktop=0
if [[ ${1:-} == --desktop ]]; then desktop=1; shift; fi
program=$(realpath "$1")
shift
run=$(mktemp -d /tmp/zel-wine.XXXXXX)
peers=()
cleanup() {
  WINEPREFIX=$run/prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  for pid in "${peers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$run"
}
trap cleanup EXIT
unset DISPLAY PULSE_SERVER
# Xvfb picks a free display and writes its number into the pipe, which the read waits on.
mkfifo "$run/display"
# The screen is as large as Wine's desktop, so that the desktop is the whole screen.
screen=1280x800
((desktop)) && screen=1024x768
Xvfb -displayfd 3 -nolisten tcp -screen 0 ${screen}x24 3>"$run/display" >/dev/null 2>&1 &
peers+=($!)
read -r number <"$run/display"
export DISPLAY=:$number
mkdir -p "$run/pulse"
HOME=$run/pulse XDG_RUNTIME_DIR=$run/pulse pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --disable-shm=yes --load="module-null-sink sink_name=zel_win_sink" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$run/pulse/native" >"$run/pulse.log" 2>&1 &
peers+=($!)
export PULSE_SERVER=unix:$run/pulse/native
until pactl info >/dev/null 2>&1; do
  kill -0 "${peers[-1]}" 2>/dev/null || { echo "wine-run: pulseaudio ended: $(cat "$run/pulse.log")" >&2; exit 1; }
done
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=$run/prefix
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
# A drive D: of its own, where the console runs' output file goes.
mkdir -p "$run/drive-d"
ln -sfn "$run/drive-d" "$WINEPREFIX/dosdevices/d:"
cd "$(dirname "$program")"
if ((desktop)); then
  for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"; do
    /usr/lib/wine/wine64 reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
      /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f >/dev/null 2>&1
  done
  args=()
  for a in "$@"; do
    if [[ -e $a ]]; then args+=("Z:$(realpath "$a" | tr / '\\')"); else args+=("$a"); fi
    # A folder argument is where the program asks for screenshots: "<name>.request" becomes the picture <name>.
    if [[ -d $a ]]; then
      shots=$(realpath "$a")
      ( while sleep 0.1; do
          for r in "$shots"/*.request; do
            [[ -e $r ]] && import -window root "${r%.request}" && rm -f "$r"
          done
        done ) &
      peers+=($!)
    fi
  done
  # explorer's own exit status is not the program's: the test's last line says how it ended.
  /usr/lib/wine/wine64 explorer /desktop=shell,1024x768 "$program" "${args[@]}" | tee "$run/out.txt" || true
  grep -q '^PASSED' "$run/out.txt"
  exit
fi
/usr/lib/wine/wine64 "$program" "$@"
