#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need; safe to run again.
# With list names as arguments (e.g. "windows"), only the packages of scripts/packages/<name>.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here"/packages/*.txt)
if [ $# -gt 0 ]; then
  lists=()
  for name in "$@"; do lists+=("$here/packages/$name.txt"); done
fi
pkgs=$(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
missing=()
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  echo "deps: installing ${#missing[@]} missing packages"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "deps: all packages present"
fi
