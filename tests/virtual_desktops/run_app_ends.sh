#!/usr/bin/env bash
# Starts a test display with a window manager, then the walker (app_ends.cjs), which starts the
# control app again and again and ends it each way. Everything started here is stopped on exit.
#   run_app_ends.sh APP_BINARY ARTIFACT_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# shellcheck source=../../scripts/lib/pids.sh
. "$root/scripts/lib/pids.sh"
app="$(realpath "$1")"
out="$(realpath -m "$2")"

rm -rf "$out"
mkdir -p "$out/state/pids"
state="$out/state"
# Socket paths must stay short: the run folders live in /tmp.
run="$(mktemp -d /tmp/quor-ends.XXXXXX)"

cleanup() {
  local rc=$?
  for f in "$state"/pids/*; do [ -f "$f" ] && signal_recorded "$f" KILL; done
  "$root/scripts/test-display" stop "$state/display" >/dev/null 2>&1 || true
  rm -rf "$run"
  if [ $rc -eq 0 ]; then echo "app ends: passed"; else echo "app ends: FAILED (exit $rc); logs in $out"; fi
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ! "$root/scripts/test-display" start "$state/display" --wm >"$state/display.out" 2>&1; then cat "$state/display.out"; exit 1; fi
eval "$("$root/scripts/test-display" env "$state/display")"
export QT_QPA_PLATFORM=xcb

node "$here/app_ends.cjs" --app "$app" --out "$out" --state "$state" --run "$run" --root "$root"
