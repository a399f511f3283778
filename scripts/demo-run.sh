#!/usr/bin/env bash
# Runs the demo from a build folder ($1): the agent installed in a fresh folder, its log shown as it grows.
set -euo pipefail
build=${1:?build folder}
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/demo-run"
rm -rf "$demo"
mkdir -p "$demo/run"
cp "$build/agent/ZelWinCloudService" "$demo/"
export ZEL_RUNTIME_DIR="$demo/run"
log="$demo/AppFiles/AppLog/$(date +%Y_%m_%d)/zelLog"

echo "== Agent in $demo (no devices, no Config.ini): it reads the devices, finds no serial number and ends"
"$demo/ZelWinCloudService" || true
sleep 0.2
echo "== $log"
tr -d '\r' < "$log" | grep -v '\] >> $'

echo
echo "== Agent with stored device data: runs until SIGTERM"
cat > "$demo/AppFiles/Config/Config.ini" <<'INI'
[ScaleInfo]
ZEL_Scale_MachineNo=ZEL202400001234567
ZEL_Scale_FullValue=15
ZEL_Scale_FullType=III
ZEL_Scale_AdGravity=9.7940
ZEL_Scale_ApGravity=9.8000

[LabPrtInfo]
ZEL_LabPrt_Version=L2.1

[PosPrtInfo]
ZEL_PosPrt_Version=P1.0
INI
"$demo/ZelWinCloudService" & pid=$!
sleep 3
kill -TERM "$pid"
wait "$pid" || true
tr -d '\r' < "$log" | grep -v '\] >> $' | tail -n 20
