#!/usr/bin/env bash
# A sanitizer pass (see docs/ci.md):
#   address  AddressSanitizer with LeakSanitizer, and UndefinedBehaviorSanitizer, over every unit test and the
#            integration tests marked SANITIZE, with the programs those start: `sanitize_tests` built in the
#            tree the fuzzing pass shares (build-fuzz/, scripts/asan-tree.sh);
#   thread   ThreadSanitizer over the tests marked THREADS (label `threads`), those that run code on more than
#            one thread: only `thread_tests` is built, in build-tsan/.
# Reports go to files (log_path), so that a report of a program a test starts is not lost with its output, and
# any report fails the pass, even one from a test that passed. Each test's time limit (scaled for the sanitizer
# in cmake/ZelTest.cmake) only bounds a hung test. Ends with the wall time of the pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
case "$kind" in
  address) dir="$root/build-fuzz" labels='^(unit|sanitize)$' ;;
  thread) dir="$root/build-tsan" labels='^threads$' ;;
  *) echo "usage: $0 address|thread" >&2; exit 2 ;;
esac
"$root/scripts/deps.sh"
start=$SECONDS
if [ "$kind" = address ]; then
  "$root/scripts/asan-tree.sh" sanitize_tests
else
  ZEL_BUILD_TARGET=thread_tests "$root/scripts/build.sh" "$dir" -DZEL_SANITIZE=thread
fi
reports="$dir/sanitizer-reports"
rm -rf "$reports" && mkdir -p "$reports"
# log_exe_name: a report file is named <kind>.<program>.<pid>, so it says which program wrote it.
if [ "$kind" = address ]; then
  export ASAN_OPTIONS="detect_leaks=1 log_path=$reports/asan log_exe_name=1"
  export UBSAN_OPTIONS="print_stacktrace=1 log_path=$reports/ubsan log_exe_name=1"
else
  export TSAN_OPTIONS="log_path=$reports/tsan log_exe_name=1 suppressions=$root/tests/tsan.supp second_deadlock_stack=1"
fi
status=0
( cd "$dir" && ctest -L "$labels" --output-on-failure -j "$(nproc)" ) || status=1
# "Unable to get registers from thread N." is LeakSanitizer's word that it could not read a thread's registers
# while its leak check at a program's exit held the threads still: the thread was ending, or the program was
# being killed. A leak the check finds is reported in the same file; a file with nothing but such lines holds
# no finding, so it is shown and not counted.
# (The line starts "==<program>==<pid>==" with log_exe_name.)
only_unreadable_threads='^(==[^=]+)?==[0-9]+==Unable to get registers from thread [0-9]+\.$'
for f in "$reports"/*; do
  [ -e "$f" ] || continue
  name=${f##*/}
  if [ -s "$f" ] && ! grep -Eqv -- "$only_unreadable_threads" "$f"; then
    echo "==== sanitizer note $name (no finding): $(tr '\n' ' ' < "$f")" >&2
    continue
  fi
  echo "==== sanitizer report $name" >&2
  cat "$f" >&2
  status=1
done
echo "Sanitizer pass $kind: $((SECONDS - start)) s"
[ "$status" = 0 ] || { echo "Sanitizer pass $kind failed" >&2; exit 1; }
