#!/usr/bin/env bash
# Installs the udev rules that give the logged-in user access to the glasses' hidraw nodes, when missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="$root/scripts/udev/70-quorveldra-glasses.rules"
dst="/etc/udev/rules.d/70-quorveldra-glasses.rules"
[ -f "$src" ] || exit 0
if [ -f "$dst" ] && cmp -s "$src" "$dst"; then
  echo "udev: glasses rules already installed"
  exit 0
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "udev: installing $dst"
$sudo install -m 0644 "$src" "$dst"
if command -v udevadm >/dev/null 2>&1; then
  $sudo udevadm control --reload-rules 2>/dev/null || true
  $sudo udevadm trigger --subsystem-match=hidraw 2>/dev/null || true
fi
