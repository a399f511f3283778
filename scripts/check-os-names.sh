#!/usr/bin/env bash
# Checks that operating-system knowledge stays below platform/: outside platform/linux/, platform/windows/,
# packaging/, scripts/, tests/, tools/, bench/ and docs/, no line of C or C++ source (comments included) names a
# Linux path (/proc, /sys, /var, /etc, /run, /dev, /usr, /bin), a Linux tool (nmcli, systemctl, systemd-run, setsid,
# dpkg, apt-get, gsettings), an operating-system header (<unistd.h>, <sys/...>, <windows.h>, ...) or a header of
# a platform backend ("platform/linux/...", "platform/windows/..."). Each backend names its own system only:
# platform/linux/ includes no Windows header (nor one of platform/windows/), platform/windows/ no Linux or POSIX
# header (nor one of platform/linux/).
# Files still waiting for their move are listed in scripts/os-names-allowed.txt, one path a line; a file not
# listed there fails the check with its offending lines. A listed file that no longer offends is reported so
# that its line can go.
#   scripts/check-os-names.sh          check the tree
#   scripts/check-os-names.sh FILE...  check these files only (paths from the repository root)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
allowed_list=$root/scripts/os-names-allowed.txt
cd "$root"

exempt='^(packaging|scripts|tests|tools|bench|docs)/'
paths='(^|[^A-Za-z0-9_.~-])/(proc|sys|var|etc|run|dev|usr|bin)([^A-Za-z0-9_-]|$)'
tools='(^|[^A-Za-z0-9_-])(nmcli|systemctl|systemd-run|setsid|dpkg|apt-get|gsettings)([^A-Za-z0-9_]|$)'
# System headers of each backend's system: Linux's (and POSIX's) and Windows'. Outside the backends neither kind;
# in platform/linux/ no Windows header, in platform/windows/ no Linux header.
linux_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*(<(unistd|fcntl|termios|dlfcn|pthread|poll|ifaddrs|pwd|grp|spawn|dirent|netdb|syslog|sched|semaphore|langinfo|iconv|strings|malloc|mntent|signal|wait|utmp|elf|link|execinfo)\.h>|<(sys|netinet|arpa|net|linux|asm|gio|gtk|gdk|gdk-pixbuf|X11|pulse|libnotify|systemd)/|<glib[^>]*>|"platform/linux/)'
windows_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*(<(windows|winsock2|ws2tcpip|iphlpapi|icmpapi|shlobj|shellapi|tlhelp32|psapi|winreg|winternl|wincrypt|mmdeviceapi|endpointvolume|wbemidl|setupapi|objbase|combaseapi|io|direct|process|bcrypt|initguid|usbprint|winioctl|winsvc|wtsapi32|userenv|shlwapi|knownfolders|powrprof|comdef|wlanapi|netioapi)\.h>|"platform/windows/)'


if (($#)); then
  files=("$@")
else
  mapfile -t files < <(
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      git ls-files -co --exclude-standard
    else
      find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||'
    fi | grep -E '\.(h|hpp|c|cc|cpp)$' | sort -u)
fi

declare -A allowed=()
if [[ -f $allowed_list ]]; then
  while IFS= read -r line; do
    line=${line%%#*}
    line=$(echo "$line" | xargs)
    [[ -n $line ]] && allowed[$line]=1
  done <"$allowed_list"
fi

bad=0
declare -A offends=()
for f in "${files[@]}"; do
  [[ -f $f ]] || continue
  [[ $f =~ $exempt ]] && continue
  if [[ $f == platform/linux/* ]]; then
    hits=$( { grep -nE "$windows_headers" "$f" | sed 's/^/a Windows header: /'; } || true)
    where="platform/windows/"
  elif [[ $f == platform/windows/* ]]; then
    # <fcntl.h> and <signal.h> are headers of Windows' C library too.
    hits=$( { grep -nE "$linux_headers" "$f" | grep -vE '<(fcntl|signal)\.h>' | sed 's/^/a Linux header: /'; } || true)
    where="platform/linux/"
  else
    hits=$( { grep -nE "$paths" "$f" | sed 's/^/a Linux path: /';
              grep -nE "$tools" "$f" | sed 's/^/a Linux tool: /';
              grep -nE "$linux_headers|$windows_headers" "$f" | sed 's/^/an operating-system header: /'; } || true)
    where="platform/"
  fi
  [[ -z $hits ]] && continue
  offends[$f]=1
  [[ -n ${allowed[$f]:-} ]] && continue
  bad=1
  while IFS= read -r h; do
    kind=${h%%: *}
    rest=${h#*: }
    echo "$f:${rest%%:*}: names $kind outside $where: ${rest#*:}"
  done <<<"$hits"
done

if (($# == 0)); then
  for f in "${!allowed[@]}"; do
    [[ -z ${offends[$f]:-} ]] && echo "check-os-names: $f no longer names the system; take it out of scripts/os-names-allowed.txt"
  done
fi

if ((bad)); then
  echo "check-os-names: failed (operating-system code belongs in platform/linux/ or platform/windows/ behind an interface of platform/)"
  exit 1
fi
echo "check-os-names: no new operating-system name outside platform/ (${#allowed[@]} files still listed)"
