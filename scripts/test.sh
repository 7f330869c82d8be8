#!/usr/bin/env bash
# Every test: installs what is missing, builds the debug preset (and the libFuzzer targets with clang),
# runs the fuzzers for a bounded time, then CTest (unit tests, tests on the test display, end to end).
# Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

bash scripts/deps.sh

echo "test: configuring and building the debug preset"
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"

echo "test: configuring and building the fuzz targets (clang, libFuzzer)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

fuzz_seconds="${QUOR_FUZZ_SECONDS:-20}"
if [ -f build/fuzz/fuzzers.txt ]; then
  while read -r binary corpus; do
    [ -n "$binary" ] || continue
    work="$(mktemp -d)"
    [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
    echo "test: fuzzing $(basename "$binary") for ${fuzz_seconds}s"
    if ! "$binary" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$work" >"$work.log" 2>&1; then
      tail -n 40 "$work.log"
      echo "test: fuzzer $(basename "$binary") failed"
      exit 1
    fi
    rm -rf "$work" "$work.log"
  done <build/fuzz/fuzzers.txt
fi

echo "test: running ctest"
ctest --preset debug
