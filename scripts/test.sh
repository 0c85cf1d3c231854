#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer, UndefinedBehaviorSanitizer and the
# libFuzzer targets (clang), and runs every test: unit, integration and a short run of each fuzzer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
build="$here/build/test"
jobs="${VELKORA_JOBS:-$(nproc)}"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVELKORA_SANITIZE=ON -DVELKORA_FUZZ=ON -DVELKORA_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
cd "$build"
# A test that fails is run once more; the output of its failed run stays in the log.
ctest --output-on-failure --repeat until-pass:2 -j "$jobs" "$@"
