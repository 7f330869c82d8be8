#!/usr/bin/env bash
# The quick loop, for use between edits: the format check, the debug build, and every test that needs
# no display (labels "unit" and "threads"), in a couple of minutes. Installs nothing: run
# scripts/deps.sh (or scripts/test.sh) once on a new machine first. The full run is scripts/test.sh.
#   check.sh [CTEST ARGS...]     e.g. check.sh -R MessageFramer   (more ctest filters narrow it)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

echo "check: format of every tracked C++ file (clang-format-14)"
git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.cc' '*.cxx' '*.hh' | xargs -0 -r clang-format-14 --dry-run --Werror

echo "check: debug build"
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$(nproc)"

echo "check: the tests that need no display"
ctest --preset debug --label-exclude 'display|e2e|webview' "$@"
