#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer, UndefinedBehaviorSanitizer and the
# libFuzzer targets (clang), and runs every test once: unit, integration and a short run of each fuzzer.
# Meanwhile it builds the program with g++ as the README's run command does, and starts it once, and the
# tests of code that runs on several threads with ThreadSanitizer, which then run once more.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Each phase says how long it took, so a slow run shows where its time went.
started=$SECONDS
phase_start=$SECONDS
phase() {
  echo "test: $1 took $(( SECONDS - phase_start )) s ($(( SECONDS - started )) s in all)"
  phase_start=$SECONDS
}
"$here/scripts/install-deps.sh"
phase "installing"
build="$here/build/test"
jobs="${VELKORA_JOBS:-$(nproc)}"
# Tests run half as many at once as there are cores: an end-to-end test starts two programs, X servers and
# buses of its own, and a core each oversubscribes the machine.
test_jobs="${VELKORA_TEST_JOBS:-$(( jobs > 3 ? jobs / 2 : 2 ))}"
# Compile-cache entries are shared between clones of the project: paths inside it hash as relative ones.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Line tables are all the sanitizers' reports need (file and line per frame); full debug information
# makes every compile and link slower and the test binaries several times larger.
debug_info=(-DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only)
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${debug_info[@]}" \
  -DVELKORA_SANITIZE=ON -DVELKORA_FUZZ=ON -DVELKORA_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
phase "the AddressSanitizer build"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
status=0

# The README's run command builds with Debian's default compiler: the program must build there too,
# warning-free. The tests of code that runs on several threads are built once more with ThreadSanitizer.
# Both builds run while the tests do, at the scheduler's idle priority: the end-to-end tests spend much
# of their time waiting on programs, servers and timers, and an idle-priority build runs only on a core no
# test wants at that moment. Their output goes to a log that is shown once the tests are over.
gcc_build="$here/build/gcc"
tsan="$here/build/tsan"
later_log="$here/build/later-builds.log"
idle=(chrt --idle 0)
"${idle[@]}" true 2>/dev/null || idle=(nice -n 19)
(
  later=0
  if ! { CC=gcc CXX=g++ cmake -S "$here" -B "$gcc_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKORA_TESTS=OFF \
           -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_C_FLAGS=-Werror >/dev/null &&
         "${idle[@]}" cmake --build "$gcc_build" -j "$jobs" --target velkora; }; then
    echo "test: the program does not build with g++"
    later=1
  elif ! version=$("$gcc_build/bin/velkora" --version 2>&1) || [[ "$version" != "velkora "* ]]; then
    # It starts too: a fault of static initialisation or of linking shows here as it would to a new user.
    echo "test: the program built with g++ does not start: $version"
    later=1
  fi
  echo "test: the g++ build ended after $(( SECONDS - started )) s"
  if ! { CC=clang CXX=clang++ cmake -S "$here" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${debug_info[@]}" \
           -DVELKORA_TSAN=ON -DVELKORA_TESTS=ON >/dev/null &&
         "${idle[@]}" cmake --build "$tsan" -j "$jobs" --target velkora_tests; }; then
    echo "test: the ThreadSanitizer build failed"
    later=$(( later | 2 ))
  fi
  echo "test: the ThreadSanitizer build ended after $(( SECONDS - started )) s"
  exit "$later"
) >"$later_log" 2>&1 &
later_builds=$!

# ctest starts the tests that took longest first, by the times of its last run; a new build folder
# starts from the times kept in tests/test-costs.txt (ctest's own format: name, runs, seconds), so the
# two-computer walk and the program tests do not start last and leave a core idle at the end.
costs="$build/Testing/Temporary/CTestCostData.txt"
if [[ ! -s "$costs" ]]; then
  mkdir -p "$(dirname "$costs")"
  cp "$here/tests/test-costs.txt" "$costs"
fi
# Every test runs once: a test that fails now and then is a fault to find, never one to run again.
(cd "$build" && ctest --output-on-failure -j "$test_jobs" "$@") || status=$?
phase "the AddressSanitizer tests"

later=0
wait "$later_builds" || later=$?
cat "$later_log"
phase "waiting for the g++ and ThreadSanitizer builds"
(( later & 1 )) && status=1
# The log above says which build failed.
(( later & 2 )) && exit 1
# The tests of code that runs on several threads, once more under ThreadSanitizer.
# ThreadSanitizer sleeps a whole second at every process exit by default (for races with threads still
# running then); every test is its own process, and the tests join their threads, so a short pause is kept.
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$here/tests/tsan.supp:second_deadlock_stack=1:atexit_sleep_ms=50}"
(cd "$tsan" && ctest --output-on-failure -j "$test_jobs" "$@") || status=$?
phase "the ThreadSanitizer tests"
exit "$status"
