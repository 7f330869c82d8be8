#!/usr/bin/env bash
# End-to-end run of the control app on its own test display with a window manager: starts the display
# and a test-pattern window on DUMMY0, then the step walker (which starts and drives the app through
# its web view). Everything started here is stopped on exit, also on failure.
#   run_e2e.sh APP_BINARY ARTIFACT_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# shellcheck source=../../scripts/lib/pids.sh
. "$root/scripts/lib/pids.sh"
app="$(realpath "$1")"
out="$(realpath -m "$2")"

rm -rf "$out"
mkdir -p "$out"
state="$out/state"
mkdir -p "$state"

cleanup() {
  local rc=$?
  # Processes the walker or this script started record their ids here.
  if [ -d "$state/pids" ]; then
    for f in "$state"/pids/*; do
      [ -f "$f" ] && signal_recorded "$f" TERM
    done
    sleep 0.5
    for f in "$state"/pids/*; do
      [ -f "$f" ] && signal_recorded "$f" KILL
    done
  fi
  "$root/scripts/test-display" stop "$state/display" >/dev/null 2>&1 || true
  if [ $rc -eq 0 ]; then echo "e2e: all steps passed; screenshots in $out"; else echo "e2e: FAILED (exit $rc); screenshots and logs in $out"; fi
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$state/pids"
if ! "$root/scripts/test-display" start "$state/display" --wm >"$state/display.out" 2>&1; then cat "$state/display.out"; exit 1; fi
eval "$("$root/scripts/test-display" env "$state/display")"
export QT_QPA_PLATFORM=xcb

# The known pattern on the desktop: four solid quadrants in colours nothing else on the display uses.
pattern="$state/pattern.png"
convert -size 960x540 xc:'#ff00ff' xc:'#00ffff' +append \
  \( -size 960x540 xc:'#ffff00' xc:'#00ff00' +append \) -append "$pattern"
display -geometry 1920x1080+0+0 -title quor_e2e_pattern -borderwidth 0 "$pattern" \
  >"$state/pattern.log" 2>&1 &
record_pid "$state/pids/pattern" $!

# An XEmbed tray host at the bottom of DUMMY0, for the tray icon.
trayer --edge bottom --align left --margin 600 --widthtype request --height 24 --SetDockType true \
  --SetPartialStrut false --expand false >"$state/trayer.log" 2>&1 &
record_pid "$state/pids/trayer" $!

node "$here/steps.cjs" --app "$app" --out "$out" --state "$state" --root "$root"
