#!/usr/bin/env bash
# Every test: installs what is missing, checks the format of the C++ files, builds the debug preset,
# builds the release preset and starts its bundle once, builds the libFuzzer targets (clang), the
# tree under address and undefined-behaviour sanitizers and the threaded tests under the thread
# sanitizer, runs the fuzzers for a bounded time, the tests under both sanitizers, then CTest on the
# debug build (unit tests, tests on the test display, end to end).
# Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

bash scripts/deps.sh

# Formatting first, so a stray difference fails in seconds.
echo "test: checking the format of every tracked C++ file (clang-format-14)"
git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.cc' '*.cxx' '*.hh' | xargs -0 -r clang-format-14 --dry-run --Werror

echo "test: configuring and building the debug preset"
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"

# The build that run.sh makes, started as run.sh starts it.
echo "test: configuring and building the release preset"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
echo "test: starting the release bundle on a test display"
bash scripts/smoke-release.sh build/release

echo "test: configuring and building the fuzz targets (clang, libFuzzer)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

# Everything under address and undefined-behaviour sanitizers: libraries, both programs and their
# tests (the web view's test too, with Chromium's own leaks and type mismatches left unreported).
echo "test: configuring and building everything with sanitizers (asan preset)"
cmake --preset asan -DQUOR_COMPONENTS= >/dev/null
cmake --build --preset asan -j "$jobs"

# The threaded code under the thread sanitizer: the tests labelled "threads" and what they start.
echo "test: configuring and building the threaded tests with the thread sanitizer (tsan preset)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"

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

echo "test: running the tests under sanitizers (all but the end-to-end suite)"
ctest --preset asan

echo "test: running the threaded tests under the thread sanitizer"
ctest --preset tsan

echo "test: running ctest"
ctest --preset debug
