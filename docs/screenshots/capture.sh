#!/bin/bash
# Screenshots of the control app's pages in its real web view on a test display of our own:
# starts the display and the app, walks the pages (capture.mjs), plays the renderer's end of the
# socket, serves one newer release on loopback for the update page, and stops everything again.
# Usage: docs/screenshots/capture.sh <build dir> (default build/debug)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/debug}"
app="$build/QuorVeldra.app/Contents/MacOS/quor_veldra"
out="$root/docs/screenshots"
work="$(mktemp -d)"
port=$((9300 + RANDOM % 500))
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$root/scripts/test-display" stop "$work/display" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/test-display" start "$work/display" >/dev/null
eval "$("$root/scripts/test-display" env "$work/display")"
export QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
openbox >/dev/null 2>&1 & pids+=($!)

run_app() {
  QUOR_VELDRA_DEVTOOLS_PORT=$port "$app" >"$work/app.log" 2>&1 & pids+=($!)
  for _ in $(seq 300); do
    curl -sf "http://127.0.0.1:$port/json/version" >/dev/null && return 0
    sleep 0.1
  done
  cat "$work/app.log" >&2
  return 1
}

# The renderer's end of the socket: connects once the page is ready for it and stays connected.
fake_renderer() {
  python3 - "$out/renderer.ready" <<'PY' & pids+=($!)
import glob, os, socket, sys, time
ready = sys.argv[1]
while not os.path.exists(ready):
    time.sleep(0.1)
os.remove(ready)
for _ in range(300):
    paths = glob.glob("/run/user/%d/quorveldra.sock" % os.getuid()) + glob.glob("/tmp/quorveldra-%d/quorveldra.sock" % os.getuid())
    for p in paths:
        try:
            s = socket.socket(socket.AF_UNIX)
            s.connect(p)
            while s.recv(1024):
                pass
            sys.exit(0)
        except OSError:
            pass
    time.sleep(0.1)
PY
}

run_app
fake_renderer
node "$out/capture.mjs" "$root/tools/node_modules" "$port" "$out" main
kill "${pids[-1]}" "${pids[-2]}" 2>/dev/null || true
sleep 1

# One newer release on loopback: the start page's check shows the update page.
cat >"$work/versions.json" <<'JSON'
{"linux_x86":{"version":"1.2.0","url":"https://quorveldra.example/download","checksum":"0","changelog":"Sharper screens and quicker start.","releaseDate":"2026-12-01","size":"42 MB"}}
JSON
mkdir -p "$work/www/api"
cp "$work/versions.json" "$work/www/api/versions"
http_port=$((port + 1000))
python3 -m http.server "$http_port" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 & pids+=($!)
export QUOR_VELDRA_UPDATE_URL="http://127.0.0.1:$http_port"
run_app
node "$out/capture.mjs" "$root/tools/node_modules" "$port" "$out" update
