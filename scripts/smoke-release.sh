#!/usr/bin/env bash
# Starts the release bundle as run.sh does, on its own test display with a window manager and a
# temporary home (the user's own settings and log stay untouched), until the control app's log says
# "App Initialized" and its web view shows the home page; then stops it. Exits non-zero when the
# bundle is missing, ends early, or either sign does not come in time.
#   smoke-release.sh [BUILD_DIR]        (default: build/release)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/release}")"
app="$build/QuorVeldra.app/Contents/MacOS/quor_veldra"
wait_seconds="${QUOR_SMOKE_SECONDS:-90}"

say() { echo "smoke: $*"; }

if [ ! -x "$app" ]; then
  say "no release bundle at $app"
  exit 1
fi

work="$(mktemp -d /tmp/quor-smoke.XXXXXX)"
state="$work/display"
app_pid=""
started_at=$SECONDS

cleanup() {
  local rc=$?
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill "$app_pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$app_pid" 2>/dev/null || true
  fi
  "$root/scripts/test-display" stop "$state" >/dev/null 2>&1 || true
  if [ $rc -eq 0 ]; then
    rm -rf "$work"
  else
    say "FAILED (exit $rc); the app's output and log:"
    tail -n 40 "$work/app.out" 2>/dev/null || true
    tail -n 40 "$log" 2>/dev/null || true
    say "everything is kept in $work"
  fi
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ! "$root/scripts/test-display" start "$state" --wm >"$work/display.out" 2>&1; then cat "$work/display.out"; exit 1; fi
eval "$("$root/scripts/test-display" env "$state")"
export QT_QPA_PLATFORM=xcb

home="$work/home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache"
# The socket folder of this run, and an update check that stays on loopback (a closed port).
export QUOR_RUN_USER_ROOT="$work/run" QUOR_VELDRA_UPDATE_URL="http://127.0.0.1:9/"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$QUOR_RUN_USER_ROOT/$(id -u)"
port="$(node -e "const s = require('net').createServer().listen(0, '127.0.0.1', () => {
  console.log(s.address().port); s.close(); })")"
export QUOR_VELDRA_DEVTOOLS_PORT="$port"
log="$XDG_CONFIG_HOME/quor_veldra/log/quor_veldra_rCURRENT.log"

say "starting $app on $DISPLAY"
(cd "$home" && exec "$app") >"$work/app.out" 2>&1 </dev/null &
app_pid=$!

deadline=$((SECONDS + wait_seconds))
until [ -f "$log" ] && grep -q "App Initialized" "$log"; do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid" && rc=0 || rc=$?
    app_pid=""
    say "the control app ended (exit $rc) before its log said \"App Initialized\""
    exit 1
  fi
  if [ $SECONDS -ge $deadline ]; then
    say "no \"App Initialized\" in $log after ${wait_seconds}s"
    exit 1
  fi
  sleep 0.2
done
say "the log says \"App Initialized\" after $((SECONDS - started_at))s"

# The web view: its page must show the home page's text, applied through the bridge.
NODE_PATH="$root/tools/node_modules" node - "$port" "$wait_seconds" <<'EOF'
const puppeteer = require('puppeteer-core');
const [port, seconds] = process.argv.slice(2).map(Number);
const want = 'Waiting for smart glasses to connect...';
(async () => {
  const end = Date.now() + seconds * 1000;
  let last = '';
  while (Date.now() < end) {
    try {
      const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
      const [page] = await browser.pages();
      if (page) last = await page.evaluate(() => (document.body ? document.body.innerText : ''));
      browser.disconnect();
      if (last.includes(want)) process.exit(0);
    } catch (e) {
      last = String(e.message || e);
    }
    await new Promise((r) => setTimeout(r, 300));
  }
  console.error(`smoke: the web view does not show "${want}"; last seen: ${JSON.stringify(last.slice(0, 400))}`);
  process.exit(1);
})();
EOF
say "the web view shows the home page after $((SECONDS - started_at))s"

if ! kill -0 "$app_pid" 2>/dev/null; then
  say "the control app ended by itself"
  exit 1
fi
kill "$app_pid"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then
  say "the control app did not end within 10s of SIGTERM"
  exit 1
fi
app_pid=""
say "passed in $((SECONDS - started_at))s"
