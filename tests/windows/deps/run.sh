#!/usr/bin/env bash
# Smoke test of the Windows libraries: builds deps_smoke and deps_gtest against the prefix of
# scripts/windows-deps.sh and runs them under Wine in a fresh prefix of their own. The cases:
#   HTTPS to 127.0.0.1 with the test CA as CURLOPT_CAINFO answers 200 with the body;
#   the same CA but the name "localhost" fails verification (curl 60): host names are checked;
#   with CURLSSLOPT_NATIVE_CA the CA is refused while Windows' ROOT store lacks it and accepted once it is added;
#   a zip written on Linux is read by libzip on Windows, which adds an entry that Linux reads back;
#   a GoogleTest/GoogleMock program passes.
# Prints one line per case; the exit status is the number of failed cases.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
host=x86_64-w64-mingw32
wine=/usr/lib/wine/wine64

prefix=$("$root/scripts/windows-deps.sh" | tail -n 1)
tmp=$(mktemp -d)
server=""
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  [ ! -d "$tmp/wine" ] || WINEPREFIX="$tmp/wine" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

cat >"$tmp/toolchain.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER /usr/bin/$host-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/$host-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/$host-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
if ! out=$(cmake -S "$here" -B "$tmp/build" -DCMAKE_TOOLCHAIN_FILE="$tmp/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DZEL_WINDOWS_DEPS_PREFIX="$prefix" 2>&1); then
  printf '%s\n' "$out" >&2
  exit 1
fi
cmake --build "$tmp/build" -j "$(nproc)" >/dev/null
bin=$tmp/build
# The compiler's own runtime goes beside the programs too.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do cp "$("$host-g++-posix" -print-file-name="$dll")" "$bin/"; done
cp "/usr/$host/lib/libwinpthread-1.dll" "$bin/"

export WINEPREFIX="$tmp/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
# run <expected exit status> <name> <program> <arguments...>: the output of the case is kept in $out.
failed=0
run() {
  local expected=$1 name=$2 rc=0
  shift 2
  # Windows' text mode ends lines with CR LF.
  out=$("$wine" "$@" 2>&1 | tr -d '\r'; exit "${PIPESTATUS[0]}") || rc=$?
  if [ "$rc" = "$expected" ]; then
    echo "ok - $name"
    return 0
  fi
  echo "FAIL - $name: exit $rc, expected $expected; output:"
  printf '%s\n' "$out" | sed 's/^/    /'
  failed=$((failed + 1))
  return 1
}
# check <name> <command...>: a case decided on the Linux side.
check() {
  local name=$1
  shift
  if "$@"; then echo "ok - $name"; else echo "FAIL - $name"; failed=$((failed + 1)); fi
}

# A CA and a server certificate for the address 127.0.0.1 only.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$tmp/ca.key" -out "$tmp/ca.pem" \
  -days 2 -subj /CN=zel-windows-deps-ca -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl x509 -in "$tmp/ca.pem" -outform der -out "$tmp/ca.der"
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$tmp/server.key" -out "$tmp/server.csr" \
  -subj /CN=127.0.0.1 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$tmp/server.ext"
openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -CAcreateserial -days 2 \
  -extfile "$tmp/server.ext" -out "$tmp/server.pem" 2>/dev/null
mkfifo "$tmp/port"
python3 "$here/tls_server.py" "$tmp/server.pem" "$tmp/server.key" >"$tmp/port" &
server=$!
read -r port <"$tmp/port"

smoke=$bin/deps_smoke.exe
if run 0 "HTTPS with CURLOPT_CAINFO" "$smoke" fetch "https://127.0.0.1:$port/" cainfo "$(winpath "$tmp/ca.pem")"; then
  check "the body arrives" grep -q '^zel windows deps$' <<<"$out"
fi
run 70 "a name the certificate does not carry is refused" \
  "$smoke" fetch "https://localhost:$port/" cainfo "$(winpath "$tmp/ca.pem")" || true
run 70 "CURLSSLOPT_NATIVE_CA refuses a CA the Windows store lacks" "$smoke" fetch "https://127.0.0.1:$port/" native || true
run 0 "the CA joins the ROOT store" "$smoke" trust "$(winpath "$tmp/ca.der")" || true
run 0 "CURLSSLOPT_NATIVE_CA accepts it from the Windows store" "$smoke" fetch "https://127.0.0.1:$port/" native || true

python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED).writestr("hello.txt", "hello from linux\n" * 50)' \
  "$tmp/linux.zip"
if run 0 "libzip reads a Linux zip and adds an entry" "$smoke" zip "$(winpath "$tmp/linux.zip")" hello.txt added.txt; then
  check "the entry's content arrives" test "$out" = "$(python3 -c 'print("hello from linux\n" * 50, end="")')"
  check "Linux reads the added entry back" python3 -c '
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
assert z.read("added.txt") == z.read("hello.txt")[::-1]' "$tmp/linux.zip"
fi
run 0 "GoogleTest and GoogleMock" "$bin/deps_gtest.exe" || true
exit "$failed"
