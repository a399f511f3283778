#!/usr/bin/env bash
# Idle cost of the agent on a desktop: the same measure as idle.sh, with the agent on a private Xvfb that has a
# tray host (trayer) and a notification server (dunst) on its own session bus, so the GTK interface is up.
# Usage: bench/agent/idle-desktop.sh <build folder> [seconds=30] [offline|connected|both=both]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build folder}
secs=${2:-30}
which=${3:-both}
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 2>/dev/null & pids+=($!)
exec 3>&-
until [ -s "$work/display" ]; do sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
exec 4>"$work/bus"
dbus-daemon --session --nofork --nopidfile --print-address=4 2>/dev/null & pids+=($!)
exec 4>&-
until [ -s "$work/bus" ]; do sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
dunst >/dev/null 2>&1 & pids+=($!)
trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true >/dev/null 2>&1 & pids+=($!)
until xdotool search --name '^panel$' >/dev/null 2>&1; do sleep 0.1; done
ZEL_IDLE_DESKTOP=1 "$here/idle.sh" "$build" "$secs" "$which"
