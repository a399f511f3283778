#!/usr/bin/env bash
# Builds the Windows platform tests with MinGW-w64 (POSIX threads) and runs each under wine64 in a fresh prefix.
#   tests/windows/run.sh [build folder]      default: build-windows-tests/ in the checkout
# googletest is compiled once from Debian's sources (/usr/src/googletest) into the build folder. Wine gets a
# screen and a sound server of the run's own when Xvfb and pulseaudio are there (a virtual display with a gamma
# ramp, a null sink behind Core Audio); without them those tests report what is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build-windows-tests}
mkdir -p "$out/obj" "$out/gtest"
cxx=x86_64-w64-mingw32-g++-posix
flags=(-std=c++20 -O1 -Wall -Wextra -Werror -I"$root" -DASIO_STANDALONE)
gtest=/usr/src/googletest/googletest
libs=(-static -lwbemuuid -lole32 -loleaut32 -luuid -liphlpapi -lws2_32 -lgdi32 -luser32 -lshell32 -lpsapi)

if [[ ! -f $out/gtest/gtest-all.o ]]; then
  $cxx -std=c++20 -O1 -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest-all.cc" -o "$out/gtest/gtest-all.o"
  $cxx -std=c++20 -O1 -I"$gtest/include" -c "$gtest/src/gtest_main.cc" -o "$out/gtest/gtest_main.o"
fi

# The units under test: the agent's Windows facilities and the neutral code they build on.
units=(core/uUtf16.cpp core/uText.cpp platform/uChildProcess.cpp platform/uDisplay.cpp platform/uNetworkManager.cpp
       platform/uPowerControl.cpp platform/uCpuStat.cpp)
for f in uChildProcess uCpuStat uDesktopSession uDesktopUserInterface uDisplay uIcmpEcho uInstalledApps uNetAdapters \
         uNetworkManager uPowerControl uServiceManager uSoundVolume; do
  units+=("platform/windows/$f.cpp")
done
objs=()
for u in "${units[@]}"; do
  o=$out/obj/$(echo "${u%.cpp}" | tr / _).o
  if [[ ! -f $o || $root/$u -nt $o || -n $(find "$root/platform" "$root/core" -name '*.h' -newer "$o" -print -quit) ]]; then
    $cxx "${flags[@]}" -c "$root/$u" -o "$o"
  fi
  objs+=("$o")
done

# Tests with a main of their own (children in a role of the test program) do not link gtest_main.
tests=()
for t in "$root"/tests/windows/platform/test_*.cpp; do
  name=$(basename "${t%.cpp}")
  main=("$out/gtest/gtest_main.o")
  grep -q '^int main(' "$t" && main=()
  $cxx "${flags[@]}" -I"$gtest/include" "$t" "${objs[@]}" "$out/gtest/gtest-all.o" "${main[@]}" "${libs[@]}" \
    -o "$out/$name.exe"
  tests+=("$name")
done

run=$(mktemp -d /tmp/zel-wine.XXXXXX)
peers=()
cleanup() {
  WINEPREFIX=$run/prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  for pid in "${peers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$run"
}
trap cleanup EXIT
unset DISPLAY PULSE_SERVER
if command -v Xvfb >/dev/null; then
  # Xvfb picks a free display and writes its number into the pipe, which the read waits on.
  mkfifo "$run/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$run/display" >/dev/null 2>&1 &
  peers+=($!)
  read -r number <"$run/display"
  export DISPLAY=:$number
fi
if command -v pulseaudio >/dev/null; then
  mkdir -p "$run/pulse"
  HOME=$run/pulse XDG_RUNTIME_DIR=$run/pulse pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --disable-shm=yes --load="module-null-sink sink_name=zel_win_sink" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$run/pulse/native" >"$run/pulse.log" 2>&1 &
  peers+=($!)
  export PULSE_SERVER=unix:$run/pulse/native
  until pactl info >/dev/null 2>&1; do
    kill -0 "${peers[-1]}" 2>/dev/null || { unset PULSE_SERVER; break; }
  done
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=$run/prefix
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
failed=0
for name in "${tests[@]}"; do
  echo "== $name"
  if ! (cd "$out" && /usr/lib/wine/wine64 "$out/$name.exe"); then
    echo "FAILED: $name"
    failed=1
  fi
done
exit $failed
