# shellcheck shell=bash disable=SC2034,SC2154  # the caller sets the inputs and reads the results
# Sourced by the agent benchmarks. The caller sets `build` (the build folder), `dir` (its scratch folder) and
# `pids` (the processes its cleanup ends).

wait_for() {  # file (a glob may name several) text seconds
  local end=$((SECONDS + $3))
  # shellcheck disable=SC2086  # the glob is meant to expand
  until grep -qsF -- "$2" $1; do
    [ $SECONDS -lt $end ] || { echo "timed out waiting for '$2' in $1" >&2; return 1; }
    sleep 0.2
  done
}

# Starts the development cloud with its mosquitto in $dir/cloud and sets what a terminal needs to reach it:
# base (the Open API's address), ca (its CA file), control (the control port), port (mosquitto's) and the
# broker's user and pass.
start_devcloud() {
  mkdir -p "$dir/cloud"
  (cd "$dir/cloud" && exec "$build/tools/devcloud/devcloud" --mosquitto --quiet --https-port 0 --control-port 0 \
    --state state --ready-file ready.json >/dev/null 2>&1) &
  pids+=($!)
  wait_for "$dir/cloud/ready.json" base_url 30
  local ready mqtt answers
  ready=$(cat "$dir/cloud/ready.json")
  field() { sed -n "s/.*\"$1\":\"\\{0,1\\}\\([^,\"}]*\\).*/\\1/p" <<<"$ready"; }
  base=$(field base_url) ca=$(field ca_file) control=$(field control_port)
  mqtt=$(curl -s "http://127.0.0.1:$control/control/mqtt")
  port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' <<<"$mqtt")
  answers=$(curl -s "http://127.0.0.1:$control/control/answers")
  user=$(sed -n 's/.*"username":"\([^"]*\)".*/\1/p' <<<"$answers")
  pass=$(sed -n 's/.*"password":"\([^"]*\)".*/\1/p' <<<"$answers")
}
