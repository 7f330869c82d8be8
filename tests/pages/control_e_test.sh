#!/bin/bash
# Control+E in the control app from its bundle, on a test display of its own (the shortcut is a key
# grab, which two clients cannot share): one press and release is reported twice, on the press and
# on the release, as a short press, a press held past the keyboard's auto-repeat, and after the home
# page has been left and shown again (its shortcut given back and registered anew).
# Usage: tests/pages/control_e_test.sh <build dir>
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:?build dir}"
work="$(mktemp -d)"
cleanup() {
  local status=$? live
  trap - EXIT
  set +e
  # Only jobs still running: the number of one that ended may belong to another process by now.
  live="$(jobs -p)"
  # shellcheck disable=SC2086
  [ -z "$live" ] || kill $live 2>/dev/null
  wait 2>/dev/null
  "$root/scripts/test-display" stop "$work/display" >/dev/null 2>&1
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() { echo "control_e_test: $*" >&2; cat "$work/app.log" >&2; exit 1; }

"$root/scripts/test-display" start "$work/display" >/dev/null 2>&1 || { echo "control_e_test: no test display" >&2; exit 1; }
eval "$("$root/scripts/test-display" env "$work/display")"
export QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export QUOR_RUN_USER_ROOT="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$QUOR_RUN_USER_ROOT/$(id -u)"
port="$(node -e "const s = require('net').createServer().listen(0, '127.0.0.1', () => {
  console.log(s.address().port); s.close(); })")"
QUOR_VELDRA_DEVTOOLS_PORT=$port "$build/QuorVeldra.app/Contents/MacOS/quor_veldra" >"$work/app.log" 2>&1 &

count() { grep -c -x "INFO: $1" "$work/app.log" || true; }
# Waits until the log holds `wanted` lines of both kinds, then a moment more for any extra one.
reports() {
  local wanted="$1"
  for _ in $(seq 50); do
    [ "$(count 'Shortcut Called')" -ge "$wanted" ] && break
    sleep 0.1
  done
  sleep 1
  [ "$(count 'KeyboardShortcut called Called')" -eq "$wanted" ] ||
    fail "$(count 'KeyboardShortcut called Called') reports of Control+E, wanted $wanted"
  [ "$(count 'Shortcut Called')" -eq "$wanted" ] || fail "$(count 'Shortcut Called') shortcut signals, wanted $wanted"
}
press() {
  xdotool keydown ctrl keydown e
  sleep "$1"
  xdotool keyup e keyup ctrl
}
home_shown() {
  for _ in $(seq 300); do
    [ "$(count 'App Initialized')" -ge "$1" ] && return 0
    sleep 0.1
  done
  fail "the home page did not come (${1}x)"
}

home_shown 1
press 0.1
reports 2
# Held past the auto-repeat delay: the server repeats the key, which counts once.
press 1.5
reports 4
# To the permissions page and back: the home page registers the shortcut again.
node - "$root/tools/node_modules" "$port" <<'JS'
const [, , modules, port] = process.argv;
const puppeteer = require(require("node:path").join(modules, "puppeteer-core"));
(async () => {
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  let page = null;
  for (let i = 0; i < 200 && !page; ++i) {
    for (const p of await browser.pages()) if (await p.$("#qv-root").catch(() => null)) page = p;
    if (!page) await new Promise((r) => setTimeout(r, 100));
  }
  const header = (last) =>
    page.evaluate((l) => {
      const title = [...document.querySelectorAll("div")].find((e) => (e.getAttribute("class") || "").includes("md:text-3xl"));
      const buttons = [...title.querySelectorAll("button")];
      (l ? buttons[buttons.length - 1] : buttons[0]).click();
    }, last);
  await header(true);
  await page.waitForFunction(() => document.body.innerText.includes("Contact Us"), { timeout: 20000 });
  await header(false);
  await page.waitForFunction(() => document.body.innerText.includes("Try Without Glasses"), { timeout: 20000 });
  browser.disconnect();
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
JS
home_shown 2
grep -q -x "INFO: Drop Called" "$work/app.log" || fail "the home page was not left"
press 0.1
reports 6
echo "control_e_test: each press and release reported twice"
