#!/usr/bin/env bash
# Runs the demo from a build folder ($1): the development cloud with its MQTT broker, a receipt printer
# simulator, the agent installed in a fresh folder; a command sent over MQTT and answered, a receipt printed
# through the printer library. Everything stays on loopback.
set -euo pipefail
build=${1:?build folder}
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/demo-run"
rm -rf "$demo"
mkdir -p "$demo/run" "$demo/agent/AppFiles/Config" "$demo/printer"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
export ZEL_RUNTIME_DIR="$demo/run"
today=$(date +%Y_%m_%d)
log="$demo/agent/AppFiles/AppLog/$today/zelLog"
showlog() { tr -d '\r' < "$log" | grep -v '\] >> $' | tail -n "${1:-40}" | cut -c1-200; }

echo "== Development cloud (HTTPS Open API, control API, private mosquitto)"
"$build/tools/devcloud/devcloud" --https-port 0 --control-port 0 --mosquitto --state "$demo/cloud" \
  --ready-file "$demo/cloud.json" > "$demo/cloud-timeline.txt" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$demo/cloud.json" ] && break; sleep 0.1; done
base=$(python3 -c "import json;print(json.load(open('$demo/cloud.json'))['base_url'])")
ca=$(python3 -c "import json;print(json.load(open('$demo/cloud.json'))['ca_file'])")
control=$(python3 -c "import json;print(json.load(open('$demo/cloud.json'))['control_port'])")
echo "   Open API $base, control http://127.0.0.1:$control"

echo "== The agent in a fresh folder, trusting the cloud's test CA"
cp "$build/agent/ZelWinCloudService" "$demo/agent/"
cat > "$demo/agent/AppFiles/Config/Agent.ini" <<INI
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
C=/
D=$demo/agent/drives/D/
INI
chmod 600 "$demo/agent/AppFiles/Config/Agent.ini"
# The upload library beside the agent, sending to the cloud's object store.
cp "$build/outside/zelmira/libzelmira.so" "$demo/agent/"
printf '[Upload]\r\nUrl=%s/upload\r\nCaFile=%s\r\n' "$base" "$ca" > "$demo/agent/zelmira.ini"
for kind in qiniu_tmp qiniu_permanent; do
  curl -s -X PUT "http://127.0.0.1:$control/control/answers/$kind" \
    -d "{\"token\":\"demo-$kind-token\",\"url\":\"$base/objects/\"}" > /dev/null
done
mkdir -p "$demo/agent/drives/D/docs"
echo "weighing log" > "$demo/agent/drives/D/docs/scale.log"
printf 'price list\n' > "$demo/agent/drives/D/docs/prices.csv"
# The weighing module and printers are not attached in this demo: their data is stored as the collector would.
printf '[ScaleInfo]\r\nZEL_Scale_MachineNo=ZEL202400001234567\r\nZEL_Scale_FullValue=15\r\nZEL_Scale_FullType=III\r\nZEL_Scale_AdGravity=9.7940\r\nZEL_Scale_ApGravity=9.8000\r\n\r\n[LabPrtInfo]\r\nZEL_LabPrt_Version=L2.1\r\n\r\n[PosPrtInfo]\r\nZEL_PosPrt_Version=P1.0\r\n' \
  > "$demo/agent/AppFiles/Config/Config.ini"
"$demo/agent/ZelWinCloudService" 2> "$demo/agent-stderr.txt" &
agent=$!
pids+=($agent)
sleep 8
echo "== Cloud timeline so far"
cat "$demo/cloud-timeline.txt" | tail -n 15

echo "== The cloud sends a 'wifi' command over MQTT; the agent answers it over the Open API"
curl -s -X POST "http://127.0.0.1:$control/control/mqtt/publish" \
  -d '{"sn":"ZEL202400001234567","payload":"{\"Command\":{\"wifi\":1},\"message_sign\":\"demo-1\"}"}' > /dev/null || true
sleep 3
curl -s "http://127.0.0.1:$control/control/terminals/ZEL202400001234567" | python3 -c \
  "import json,sys; t=json.load(sys.stdin); print('   heartbeats:', t.get('heartbeats')); print('   replies:', json.dumps(t.get('replies'), ensure_ascii=False))" || true

send() {  # sign, command object as JSON
  curl -s -X POST "http://127.0.0.1:$control/control/mqtt/publish" \
    -d "$(python3 -c "import json,sys; print(json.dumps({'sn':'ZEL202400001234567','payload':json.dumps({'Command':json.loads(sys.argv[2]),'message_sign':sys.argv[1]})}))" "$1" "$2")" > /dev/null
}
reply() {  # sign
  for _ in $(seq 100); do
    r=$(curl -s "http://127.0.0.1:$control/control/terminals/ZEL202400001234567" | python3 -c \
      "import json,sys; t=json.load(sys.stdin); print(next((json.dumps(r, ensure_ascii=False) for r in t.get('replies', []) if r['message_sign']=='$1'), ''))")
    [ -n "$r" ] && { echo "   reply: $r" | cut -c1-300; return; }
    sleep 0.2
  done
  echo "   (no reply to $1)"
}
echo "== Folder listings: the drives, then D:\\docs"
send demo-f1 '{"folderPath":"/windows"}'; reply demo-f1
send demo-f2 '{"folderPath":"/windows/D:\\docs"}'; reply demo-f2
echo "== File upload: D:\\docs\\scale.log and prices.csv zipped and stored through libzelmira.so"
send demo-u1 '{"downloadFilePath":["/windows/D:\\docs\\scale.log","/windows/D:\\docs\\prices.csv"]}'; reply demo-u1
curl -s "http://127.0.0.1:$control/control/objects" | python3 -c \
  "import json,sys; [print('   stored:', o['key'], o['size'], 'bytes') for o in json.load(sys.stdin)]"
key=$(curl -s "http://127.0.0.1:$control/control/objects" | python3 -c "import json,sys; print(json.load(sys.stdin)[0]['key'])")
curl -s "http://127.0.0.1:$control/control/objects/$key" -o "$demo/stored.zip" && unzip -l "$demo/stored.zip" | sed 's/^/   /'
echo "== AI library state"
send demo-a1 '{"ai_upload":2}'; reply demo-a1

echo "== A receipt through the printer library to the receipt printer simulator"
"$build/bin/zel_receipt_printer_sim" --link "$demo/printer/receipt-tty" \
  --record "$demo/printer/received.bin" > "$demo/printer/sim.txt" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$demo/printer/receipt-tty" ] && break; sleep 0.1; done
cp -P "$build"/lib/libzelprintersdk.so* "$build/bin/zelprinter" "$demo/printer/"
printf '[Pos]\r\nModeName=%s\r\n' "$demo/printer/receipt-tty" > "$demo/printer/zelprintersdkconfig.ini"
( cd "$demo/printer" && LD_LIBRARY_PATH=. ./zelprinter text "Zelora demo receipt" && ./zelprinter qr "https://example.com/r/1" \
  && ./zelprinter cut ) || echo "   (printer step failed)"
sleep 1
echo "   bytes received by the simulator: $(stat -c %s "$demo/printer/received.bin" 2>/dev/null || echo 0)"

echo "== SIGTERM: the agent shuts down in order"
kill -TERM "$agent"
wait "$agent" || true
showlog 45
