#!/usr/bin/env bash
# Installs what is missing, builds and runs the demo walk (demo-run.sh; --keep leaves it running). What apt and
# the compiler print goes to demo-setup.log; the terminal shows one line per stage.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
log="$root/demo-setup.log"
: > "$log"

# Copies the setup's output into the log and shows its stages: the lines of deps.sh and build.sh that start
# with "deps:" or "build:", and the build's progress (in place on a terminal, by quarters otherwise).
stages() {
  local line pct quarter=-1 tty=no
  [ -t 1 ] && tty=yes
  while IFS= read -r line; do
    printf '%s\n' "$line" >> "$log"
    case "$line" in
      deps:*|build:*)
        printf '%s\n' "$line"
        [ "${line#build: configured}" = "$line" ] || printf 'build: compiling (a first build takes a while)\n' ;;
      '['*'%]'*)
        pct=${line#[}
        pct=${pct%%\%]*}
        pct=${pct// /}
        case "$pct" in ''|*[!0-9]*) continue ;; esac
        if [ "$tty" = yes ]; then
          printf '\rbuild: %3d%% done' "$pct"
        elif [ $((pct / 25)) -gt "$quarter" ]; then
          quarter=$((pct / 25))
          printf 'build: %d%% done\n' "$pct"
        fi ;;
    esac
  done
  [ "$tty" = no ] || printf '\n'
}

echo "setup: the output of apt and of the compiler goes to $log"
if ! { "$root/scripts/deps.sh" 2>&1 && "$root/scripts/build.sh" "$root/build" 2>&1; } | stages; then
  echo "setup failed; the end of $log:"
  tail -n 40 "$log"
  exit 1
fi
echo "build: done"
echo "demo: starting"
exec "$root/scripts/demo-run.sh" "$root/build" "$@"
