#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them (or the ones named as arguments, e.g. bench_foundation).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
build="$here/build/bench"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKORA_BENCH=ON -DVELKORA_TESTS=OFF >/dev/null
cmake --build "$build"
cd "$build/bin"
targets=("$@")
((${#targets[@]})) || mapfile -t targets < <(ls bench_* 2>/dev/null)
# Only the Google Benchmark programs take its flags; the others read their own arguments (a duration, a
# size, a scenario) and would take the flag for one.
for t in "${targets[@]}"; do
  echo "== $t"
  if readelf -d "./$t" 2>/dev/null | grep -q 'NEEDED.*libbenchmark'; then
    "./$t" --benchmark_counters_tabular=true
  else
    "./$t"
  fi
done
