#!/usr/bin/env bash
# Installs every Debian package and npm tool the build, the programs and the tests need.
# Idempotent: packages already present are left alone, and nothing is fetched when all are there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-14 libclang-rt-14-dev clang-format-14
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginecore6-bin
  qt6-webchannel-dev qt6-svg-dev libqt6opengl6-dev libgl-dev libegl-dev qcoro-qt6-dev
  libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev libxcb-xfixes0-dev libxcb-xtest0-dev libxcb-damage0-dev
  libxcb-xinput-dev libxcb-keysyms1-dev libxcb-image0-dev libpixman-1-dev libx11-xcb-dev
  libhidapi-dev libusb-1.0-0-dev nlohmann-json3-dev libspdlog-dev libfmt-dev zlib1g-dev libglm-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the capture benchmark's peer (ffmpeg x11grab on the same display)
  ffmpeg
  # test display and what tests drive on it
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-utils xauth xdotool
  libgl1-mesa-dri mesa-utils openbox trayer imagemagick fonts-dejavu-core xdg-utils
  # a local HTTP/2 server over TLS for the update check, and its certificate
  nghttp2-server openssl
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${#missing[@]} Debian packages: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "deps: all Debian packages present"
fi

# Node.js may come from outside Debian (then its npm is already there); install Debian's only when absent.
if ! command -v npm >/dev/null 2>&1; then
  echo "deps: installing Debian's nodejs and npm"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends nodejs npm
fi

# npm tools (Tailwind CLI, idiomorph, lucide icons, puppeteer-core) are pinned in tools/package.json.
if [ -f "$here/tools/package.json" ]; then
  if [ ! -d "$here/tools/node_modules" ] || [ "$here/tools/package.json" -nt "$here/tools/node_modules/.stamp" ]; then
    echo "deps: installing npm tools into tools/node_modules"
    (cd "$here/tools" && npm install --no-audit --no-fund --loglevel=error && touch node_modules/.stamp)
  else
    echo "deps: npm tools present"
  fi
fi
