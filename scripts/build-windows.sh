#!/usr/bin/env bash
# Cross-compiles the Windows programs with MinGW-w64 into build-windows/ (or the folder given as $1): the 64-bit
# tree, the 32-bit printer library in build-windows/x86/, and the zip of what was built,
# build-windows/zelora-terminal-windows-<version>.zip. ZEL_WINDOWS_DEPS_PREFIX names the folder of the Windows
# builds of libcurl, OpenSSL and libzip; unset, scripts/windows-deps.sh (when the tree has it) builds or finds
# them; without them the programs that need them (the collector, zelmira) are left out.
# ZEL_BUILD_TARGET names one target of the 64-bit tree to build instead of all (no zip then).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "${1:-$root/build-windows}")
shift || true
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi
if [[ -z ${ZEL_WINDOWS_DEPS_PREFIX:-} && -f $root/scripts/windows-deps.sh ]]; then
  ZEL_WINDOWS_DEPS_PREFIX=$(bash "$root/scripts/windows-deps.sh")
fi
deps=()
[[ -n ${ZEL_WINDOWS_DEPS_PREFIX:-} ]] && deps=(-DZEL_WINDOWS_DEPS_PREFIX="$ZEL_WINDOWS_DEPS_PREFIX")

configure() {  # folder, toolchain, options...
  local out
  if ! out=$(cmake -S "$root" -B "$1" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "${launcher[@]}" "${@:3}" 2>&1); then
    printf '%s\n' "$out" >&2
    exit 1
  fi
  printf '%s\n' "$out" | grep -E '^-- Windows:' || true
  echo "build-windows: configured $1"
}

configure "$dir" mingw-x86_64.cmake "${deps[@]}" "$@"
if [[ -n ${ZEL_BUILD_TARGET:-} ]]; then
  exec cmake --build "$dir" -j "$(nproc)" --target "$ZEL_BUILD_TARGET"
fi
cmake --build "$dir" -j "$(nproc)"
configure "$dir/x86" mingw-i686.cmake -DZEL_PRINTERSDK_ONLY=ON
cmake --build "$dir/x86" -j "$(nproc)" --target zelprintersdk

# The zip: the programs and libraries built, the DLLs they import, the agent's icons, x86/zelprintersdk.dll. Test
# programs stay out.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
stage=$dir/zip-stage
rm -rf "$stage"
mkdir -p "$stage/x86"
for f in "$dir"/bin/*.exe "$dir"/bin/*.dll "$dir"/bin/*.png; do
  [[ -e $f ]] || continue
  case $(basename "$f") in
    ZelWinCloudService.exe | ZelGetSerialMsgService.exe | zelprinter.exe | *.dll) cp "$f" "$stage/" ;;
    ZelWinCloudService.png | AppUpdate.png) cp "$f" "$stage/" ;;  # the agent's icons, beside it
  esac
done
cp "$dir/x86/bin/zelprintersdk.dll" "$stage/x86/"
zip=$dir/zelora-terminal-windows-$version.zip
rm -f "$zip"
(cd "$stage" && zip -qr "$zip" .)
echo "build-windows: $zip"
(cd "$stage" && find . -type f | sort | sed 's|^\./|  |')
