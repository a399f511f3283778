#!/usr/bin/env bash
# The ThreadSanitizer pass: the unit tests, and the integration tests that start the agent program and the MQTT
# client against mosquitto, built with -DZEL_SANITIZE=thread. Reports go to files (children's too) and any
# file fails the pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
tsan_start=$SECONDS
tsan_build="$root/build-tsan"
ZEL_BUILD_TARGET=unit_tests "$root/scripts/build.sh" "$tsan_build" -DZEL_SANITIZE=thread
cmake --build "$tsan_build" -j "$(nproc)" --target test_agent_startup test_session_e2e mqtt_broker_test
rm -rf "$tsan_build/tsan-reports" && mkdir -p "$tsan_build/tsan-reports"
tsan_status=0
export TSAN_OPTIONS="log_path=$tsan_build/tsan-reports/tsan suppressions=$root/tests/tsan.supp second_deadlock_stack=1"
( cd "$tsan_build" && ctest -L unit --output-on-failure -j "$(nproc)" --timeout 600 ) || tsan_status=1
( cd "$tsan_build" && ctest -R '^(AgentStartup|MQTTBrokerTest|MQTTTlsTest|SessionEndToEnd)\.' \
    --output-on-failure -j "$(nproc)" --timeout 600 ) || tsan_status=1
unset TSAN_OPTIONS
if compgen -G "$tsan_build/tsan-reports/tsan*" >/dev/null; then
  cat "$tsan_build"/tsan-reports/tsan* >&2
  tsan_status=1
fi
echo "ThreadSanitizer pass: $((SECONDS - tsan_start)) s"
[ "$tsan_status" = 0 ] || { echo "ThreadSanitizer pass failed" >&2; exit 1; }
