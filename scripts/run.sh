#!/usr/bin/env bash
# The main job: installs what is missing, builds the release preset and starts the control app.
# Without a DISPLAY it first starts the project's test display (with a window manager) and runs there.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/deps.sh
bash scripts/install-udev-rules.sh || echo "run: could not install the glasses' udev rules (continuing)"

echo "run: configuring and building the release preset"
cmake --preset release >/dev/null
cmake --build --preset release

build="$root/build/release"
if [ -z "${DISPLAY:-}" ]; then
  state="$build/run-display"
  scripts/test-display start "$state" --wm >/dev/null
  eval "$(scripts/test-display env "$state")"
  echo "run: no DISPLAY was set; started the test display $DISPLAY"
  echo "run: look at it with:  DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY import -window root screenshot.png"
  echo "run: stop it with:     scripts/test-display stop $state"
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"

app="$build/QuorVeldra.app/Contents/MacOS/quor_veldra"
renderer="$build/quor_tavrik/quor_tavrik"
if [ -x "$app" ]; then
  echo "run: starting $app"
  exec "$app"
elif [ -x "$renderer" ]; then
  echo "run: the control app is not built yet; starting the renderer $renderer"
  exec "$renderer"
else
  echo "run: built everything that exists so far; neither program is built yet, so nothing is started"
fi
