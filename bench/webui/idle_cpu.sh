#!/bin/bash
# CPU of the control app's whole process tree (the app and its web-engine helper processes) on each
# page a user can leave open: home without glasses, the permissions page, the desktop chooser and
# the desktops list. Each variant's release bundle is started on a test display of our own with a
# temporary home and run folder, walked through the pages (idle_cpu.mjs over DevTools) and left
# alone on each for the measuring window. Variants take turns within each round, so that a machine
# shared with other work loads them alike; the table gives per page the median of the rounds and
# their spread.
#
# Usage: bench/webui/idle_cpu.sh [--rounds N] [--seconds S] [VARIANT...]
#   VARIANT is LABEL=BUILD, optionally followed by ::VAR=VALUE items set in the app's environment.
#   BUILD is a build folder holding QuorVeldra.app, or @REF: that git revision of this repository,
#   built once with the release preset under build/idle-ref-<commit>.
#   Default: before=@main after=build/release (the release preset of this tree, built beforehand).
# Example: bench/webui/idle_cpu.sh --rounds 3 before=@a3bd883 after=build/release
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
rounds=3
seconds=10
variants=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    *) variants+=("$1"); shift ;;
  esac
done
[ ${#variants[@]} -gt 0 ] || variants=("before=@main" "after=build/release")

# The bundle of a git revision, built with the release preset in a folder of its own.
bundle_of_ref() {
  local ref="$1" commit dir
  commit="$(git -C "$root" rev-parse --short "$ref^{commit}")"
  dir="$root/build/idle-ref-$commit"
  if [ ! -x "$dir/src/build/release/QuorVeldra.app/Contents/MacOS/quor_veldra" ]; then
    echo "idle: building $ref ($commit) in $dir" >&2
    rm -rf "$dir"
    mkdir -p "$dir/src"
    git -C "$root" archive "$commit" | tar -x -C "$dir/src"
    ln -s "$root/tools/node_modules" "$dir/src/tools/node_modules"
    (cd "$dir/src" && cmake --preset release >"$dir/configure.log" 2>&1 &&
      cmake --build --preset release -j 6 --target quor_veldra >"$dir/build.log" 2>&1) ||
      { echo "idle: building $ref failed; see $dir/*.log" >&2; exit 1; }
  fi
  echo "$dir/src/build/release"
}

work="$(mktemp -d)"
cleanup() {
  # Only jobs still running: the number of one that ended may belong to another process by now.
  local live
  live="$(jobs -p)"
  [ -z "$live" ] || kill $live 2>/dev/null || true
  "$root/scripts/test-display" stop "$work/display" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

labels=()
declare -A bundle envs
for v in "${variants[@]}"; do
  label="${v%%=*}"
  rest="${v#*=}"
  build="${rest%%::*}"
  extra=""
  [ "$build" = "$rest" ] || extra="${rest#*::}"
  if [[ "$build" == @* ]]; then build="$(bundle_of_ref "${build#@}")"; fi
  build="$(cd "$root" && realpath -m "$build")"
  [ -x "$build/QuorVeldra.app/Contents/MacOS/quor_veldra" ] || { echo "idle: no bundle in $build" >&2; exit 1; }
  # A copy whose renderer never connects by itself: the desktops page gets its link from the
  # renderer's end played below.
  mkdir -p "$work/bundles/$label"
  cp -r "$build/QuorVeldra.app" "$work/bundles/$label/"
  for r in "$work/bundles/$label"/QuorVeldra.app/Contents/Resources/assets/quor_tavrik-*; do
    printf '#!/bin/sh\nexec sleep 3600\n' >"$r"
  done
  labels+=("$label")
  bundle[$label]="$work/bundles/$label/QuorVeldra.app/Contents/MacOS/quor_veldra"
  envs[$label]="$extra"
done

"$root/scripts/test-display" start "$work/display" >/dev/null 2>&1 || { echo "idle: no test display" >&2; exit 1; }
eval "$("$root/scripts/test-display" env "$work/display")"
export QT_QPA_PLATFORM=xcb
openbox --sm-disable >/dev/null 2>&1 &

free_port() {
  node -e "const s = require('net').createServer().listen(0, '127.0.0.1', () => {
    console.log(s.address().port); s.close(); })"
}

# The renderer's end of the socket: connects once the page is ready for it and stays connected.
fake_renderer() {
  python3 - "$1" "$2" <<'PY' &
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
  fake_pid=$!
}

# One walk of one variant; appends "label page percent" lines to the results.
walk() {
  local label="$1" run="$work/run-$label-$2" port
  mkdir -p "$run/home/.config" "$run/home/.local/share" "$run/run/$(id -u)"
  port="$(free_port)"
  (
    export HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share"
    export QUOR_RUN_USER_ROOT="$run/run" QUOR_VELDRA_DEVTOOLS_PORT="$port"
    if [ -n "${envs[$label]}" ]; then
      local item
      IFS=$'\n'
      for item in ${envs[$label]//::/$'\n'}; do export "$item"; done
      unset IFS
    fi
    exec "${bundle[$label]}" >"$run/app.log" 2>&1
  ) &
  local app_pid=$!
  local up=0
  for _ in $(seq 300); do
    if curl -sf "http://127.0.0.1:$port/json/version" >/dev/null; then up=1; break; fi
    sleep 0.1
  done
  if [ $up -eq 0 ]; then
    cat "$run/app.log" >&2
    kill "$app_pid" 2>/dev/null || true
    return 1
  fi
  fake_renderer "$run/renderer.ready" "$run/run/$(id -u)"
  node "$root/bench/webui/idle_cpu.mjs" "$root/tools/node_modules" "$port" "$app_pid" "$seconds" \
    "$run/renderer.ready" | while read -r _ page percent; do
    echo "$label $page $percent" | tee -a "$work/results" >&2
  done
  kill "$fake_pid" "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  wait "$fake_pid" 2>/dev/null || true
}

for round in $(seq "$rounds"); do
  for label in "${labels[@]}"; do
    echo "idle: round $round, $label" >&2
    walk "$label" "$round"
  done
done

# Per page and variant: median of the rounds, then min-max.
echo
echo "Control app idle: CPU of the whole process tree over ${seconds} s, % of one core (median, min-max of $rounds rounds)"
python3 - "$work/results" "${labels[@]}" <<'PY'
import statistics, sys
path, labels = sys.argv[1], sys.argv[2:]
rows = {}
for line in open(path):
    label, page, value = line.split()
    rows.setdefault(page, {}).setdefault(label, []).append(float(value))
print(f"{'page':<12}" + "".join(f"{l:>24}" for l in labels))
for page in ["home", "permissions", "chooser", "desktops"]:
    cells = []
    for l in labels:
        v = rows.get(page, {}).get(l, [])
        cells.append(f"{statistics.median(v):.1f} ({min(v):.1f}-{max(v):.1f})" if v else "-")
    print(f"{page:<12}" + "".join(f"{c:>24}" for c in cells))
PY
