#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer, UndefinedBehaviorSanitizer and the
# libFuzzer targets (clang), and runs every test once: unit, integration and a short run of each fuzzer.
# Then builds the tests of code that runs on several threads with ThreadSanitizer and runs them, and builds
# the program with g++ as the README's run command does.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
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
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
status=0

# The README's run command builds with Debian's default compiler: the program must build there too, warning-free.
gcc_build="$here/build/gcc"
if ! { CC=gcc CXX=g++ cmake -S "$here" -B "$gcc_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKORA_TESTS=OFF \
         -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_C_FLAGS=-Werror >/dev/null &&
       cmake --build "$gcc_build" -j "$jobs" --target velkora; }; then
  echo "test: the program does not build with g++" >&2
  status=1
fi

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

# The tests of code that runs on several threads, once more under ThreadSanitizer.
tsan="$here/build/tsan"
CC=clang CXX=clang++ cmake -S "$here" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${debug_info[@]}" \
  -DVELKORA_TSAN=ON -DVELKORA_TESTS=ON >/dev/null
cmake --build "$tsan" -j "$jobs" --target velkora_tests
# ThreadSanitizer sleeps a whole second at every process exit by default (for races with threads still
# running then); every test is its own process, and the tests join their threads, so a short pause is kept.
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$here/tests/tsan.supp:second_deadlock_stack=1:atexit_sleep_ms=50}"
(cd "$tsan" && ctest --output-on-failure -j "$test_jobs" "$@") || status=$?
exit "$status"
