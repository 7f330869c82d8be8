#!/bin/bash
# Screenshots of the control app's pages in its real web view on a test display of our own:
# starts the display and the app, walks the pages (capture.mjs), plays the renderer's end of the
# socket, serves one newer release on loopback for the update page, and stops everything again.
# With --compare DIR the shots go to DIR and each is compared with its reference here, with a
# tolerance; the exit status is 1 when one differs, or when anything the run started is still
# running at its end.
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
# shellcheck source=../../scripts/lib/pids.sh
. "$root/scripts/lib/pids.sh"
# A port the system has just handed out, not a guess that another test may hold.
free_port() {
  node -e "const s = require('net').createServer().listen(0, '127.0.0.1', () => {
    console.log(s.address().port); s.close(); })"
}
pids=()
# Everything this run starts carries its run folder in its environment; none of it may outlive the
# run. The scan itself runs without it.
marker="QUOR_RUN_USER_ROOT=$work/run"
ours() {
  local found
  found="$(env -u QUOR_RUN_USER_ROOT grep -lsFzx -- "$marker" /proc/[0-9]*/environ 2>/dev/null || true)"
  found="${found//\/proc\//}"
  # shellcheck disable=SC2086 # one line of numbers
  echo ${found//\/environ/}
}
cleanup() {
  local status=$? live left=""
  trap - EXIT
  set +e
  # Only jobs still running: the number of one that ended may belong to another process by now.
  live="$(jobs -p)"
  [ -z "$live" ] || kill $live 2>/dev/null || true
  for f in "$work"/renderers/*; do
    if [ -e "$f" ]; then signal_recorded "$f"; fi
  done
  "$root/scripts/test-display" stop "$work/display" >/dev/null 2>&1 || true
  for _ in $(seq 100); do
    left="$(ours)"
    [ -n "$left" ] || break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    echo "capture: still running after the run:" >&2
    ps -o pid,args -p "${left// /,}" >&2 || true
    # shellcheck disable=SC2086
    kill -KILL $left 2>/dev/null || true
    status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# The bundle with a renderer that never connects, so the link page waits on "Connecting..." until
# the renderer's end below connects. The app leaves its renderer running when it ends; this one
# ends with the run: the cleanup signals it, and it ends by itself when this script ends.
cp -r "$build/QuorVeldra.app" "$work/QuorVeldra.app"
mkdir -p "$work/renderers"
for r in "$work"/QuorVeldra.app/Contents/Resources/assets/quor_tavrik-*; do
  cat >"$r" <<STAND_IN
#!/bin/bash
. "$root/scripts/lib/pids.sh"
record_pid "$work/renderers/\$\$" \$\$
exec python3 -c 'import os, select, sys; select.select([os.pidfd_open(int(sys.argv[1]))], [], [])' $$
STAND_IN
done
app="$work/QuorVeldra.app/Contents/MacOS/quor_veldra"

"$root/scripts/test-display" start "$work/display" >/dev/null 2>&1 || { echo "capture: no test display" >&2; exit 1; }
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
# A pixel differs when it is off by more than 10 %. Rendering noise would spread thinly over the
# page: at most 0.1 % of the pixels may differ, and at most 4 in any 16 by 16 square, where a missing
# 16-pixel icon or one changed letter of a label makes dozens.
square_limit=4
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
  compare -fuzz 10% "$ref" "$shot" -compose Src -highlight-color white -lowlight-color black \
    "$out/mask-$name" 2>/dev/null || true
  densest="$(convert "$out/mask-$name" -colorspace gray -statistic Mean 16x16 \
    -format '%[fx:round(maxima*256)]' info: 2>/dev/null || echo unknown)"
  echo "capture: $name: $differing pixels differ (at most $limit), $densest in the densest 16x16 square (at most $square_limit)"
  if ! [ "${differing%.*}" -le "$limit" ] 2>/dev/null; then failed=1; fi
  if ! [ "$densest" -le "$square_limit" ] 2>/dev/null; then failed=1; fi
done
exit $failed
