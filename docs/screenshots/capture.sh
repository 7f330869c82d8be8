#!/bin/bash
# Screenshots of the control app's pages in its real web view on a test display of our own:
# starts the display and the app, walks the pages (capture.mjs), plays the renderer's end of the
# socket, serves one newer release on loopback for the update page, and stops everything again.
# With --compare DIR the shots go to DIR and each is compared with its reference here, with a
# tolerance; the exit status is 1 when one differs.
# Usage: docs/screenshots/capture.sh [<build dir> (default build/debug)] [--compare DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/debug"
compare=""
while [ $# -gt 0 ]; do
  case "$1" in
    --compare) compare="$(realpath -m "$2")"; shift 2 ;;
    *) build="$1"; shift ;;
  esac
done
refs="$root/docs/screenshots"
out="$refs"
if [ -n "$compare" ]; then out="$compare"; rm -rf "$out"; mkdir -p "$out"; fi
work="$(mktemp -d)"
# A port the system has just handed out, not a guess that another test may hold.
free_port() {
  node -e "const s = require('net').createServer().listen(0, '127.0.0.1', () => {
    console.log(s.address().port); s.close(); })"
}
pids=()
cleanup() {
  # Only jobs still running: the number of one that ended may belong to another process by now.
  local live
  live="$(jobs -p)"
  [ -z "$live" ] || kill $live 2>/dev/null || true
  "$root/scripts/test-display" stop "$work/display" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The bundle with a renderer that never connects, so the link page waits on "Connecting..." until
# the renderer's end below connects.
cp -r "$build/QuorVeldra.app" "$work/QuorVeldra.app"
for r in "$work"/QuorVeldra.app/Contents/Resources/assets/quor_tavrik-*; do
  printf '#!/bin/sh\nexec sleep 600\n' >"$r"
done
app="$work/QuorVeldra.app/Contents/MacOS/quor_veldra"

# Another test display starting at the same moment can take the same free number; try again then.
for attempt in 1 2 3 4 5; do
  if "$root/scripts/test-display" start "$work/display" >/dev/null 2>&1; then break; fi
  "$root/scripts/test-display" stop "$work/display" >/dev/null 2>&1 || true
  [ "$attempt" -lt 5 ] || { echo "capture: no test display" >&2; exit 1; }
  sleep "$attempt"
done
eval "$("$root/scripts/test-display" env "$work/display")"
export QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export QUOR_RUN_USER_ROOT="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$QUOR_RUN_USER_ROOT/$(id -u)"
openbox >/dev/null 2>&1 & pids+=($!)

run_app() {
  port="$(free_port)"
  QUOR_VELDRA_DEVTOOLS_PORT=$port "$app" >"$work/app.log" 2>&1 & pids+=($!)
  app_pid=$!
  for _ in $(seq 300); do
    curl -sf "http://127.0.0.1:$port/json/version" >/dev/null && return 0
    sleep 0.1
  done
  cat "$work/app.log" >&2
  return 1
}

# The renderer's end of the socket: connects once the page is ready for it and stays connected.
fake_renderer() {
  python3 - "$work/renderer.ready" "$QUOR_RUN_USER_ROOT/$(id -u)" <<'PY' & pids+=($!)
import glob, os, socket, sys, time
ready, run_dir = sys.argv[1], sys.argv[2]
while not os.path.exists(ready):
    time.sleep(0.1)
for _ in range(300):
    for path in glob.glob(os.path.join(run_dir, "*.sock")):
        try:
            s = socket.socket(socket.AF_UNIX)
            s.connect(path)
            while s.recv(1024):
                pass
            sys.exit(0)
        except OSError:
            pass
    time.sleep(0.1)
PY
}

run_app
main_app=$app_pid
fake_renderer
node "$refs/capture.mjs" "$root/tools/node_modules" "$port" "$out" main "$work/renderer.ready"
kill "${pids[-1]}" "$main_app" 2>/dev/null || true
wait "$main_app" 2>/dev/null || true

# One newer release on loopback: the start page's check shows the update page.
mkdir -p "$work/www/api"
cat >"$work/www/api/versions" <<'JSON'
{"linux_x86":{"version":"1.2.0","url":"https://quorveldra.example/download","checksum":"0","changelog":"Sharper screens and quicker start.","releaseDate":"2026-12-01","size":"42 MB"}}
JSON
http_port="$(free_port)"
python3 -m http.server "$http_port" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 & pids+=($!)
export QUOR_VELDRA_UPDATE_URL="http://127.0.0.1:$http_port"
run_app
node "$refs/capture.mjs" "$root/tools/node_modules" "$port" "$out" update

[ -n "$compare" ] || exit 0
# At most 0.1 % of the pixels may differ by more than 10 % (font hinting; a switch thumb out of place is more).
failed=0
for ref in "$refs"/*.png; do
  name="$(basename "$ref")"
  shot="$out/$name"
  if [ ! -f "$shot" ]; then echo "capture: no shot $name" >&2; failed=1; continue; fi
  size="$(identify -format '%wx%h' "$ref")"
  if [ "$(identify -format '%wx%h' "$shot")" != "$size" ]; then echo "capture: $name is not $size" >&2; failed=1; continue; fi
  limit=$(( ${size%x*} * ${size#*x} / 1000 ))
  differing="$(compare -metric AE -fuzz 10% "$ref" "$shot" "$out/diff-$name" 2>&1 >/dev/null || true)"
  differing="${differing%% *}"
  echo "capture: $name: $differing pixels differ (at most $limit)"
  if ! [ "${differing%.*}" -le "$limit" ] 2>/dev/null; then failed=1; fi
done
exit $failed
