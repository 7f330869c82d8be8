#!/usr/bin/env bash
# Which devices the glasses' udev rules hand to the logged-in user: each case is a device (kernel
# name, subsystem, and the vendor and product of its USB device, as sysfs writes them) and whether
# some rule tags it "uaccess". Match keys are compared as udev does, by glob; a key this check does
# not know fails it, so the rules cannot grow past what is checked here.
set -euo pipefail
rules="${1:?rules file}"

granted() {  # kernel subsystem vendor product
  local kernel="$1" subsystem="$2" vendor="$3" product="$4" line rest key op value actual all ok
  while IFS= read -r line; do
    [[ -z "$line" || "$line" == \#* ]] && continue
    ok=1
    all=0
    rest="$line"
    while [[ "$rest" =~ ^[[:space:],]*([A-Za-z]+(\{[A-Za-z]+\})?)(==|\+=|=)\"([^\"]*)\"(.*)$ ]]; do
      key="${BASH_REMATCH[1]}" op="${BASH_REMATCH[3]}" value="${BASH_REMATCH[4]}" rest="${BASH_REMATCH[5]}"
      if [[ "$op" != "==" ]]; then
        [[ "$key" == TAG && "$op" == "+=" && "$value" == uaccess ]] && all=1
        continue
      fi
      case "$key" in
        KERNEL) actual="$kernel" ;;
        SUBSYSTEM) actual="$subsystem" ;;
        "ATTRS{idVendor}") actual="$vendor" ;;
        "ATTRS{idProduct}") actual="$product" ;;
        *) echo "unknown match key $key in: $line"; exit 2 ;;
      esac
      # shellcheck disable=SC2053 # the rule's value is a glob
      [[ "$actual" == $value ]] || ok=0
    done
    if [[ -n "${rest//[[:space:]]/}" ]]; then echo "cannot read: $line"; exit 2; fi
    if ((ok && all)); then return 0; fi
  done <"$rules"
  return 1
}

failures=0
check() {  # expected kernel subsystem vendor product what
  local got=no
  if granted "$2" "$3" "$4" "$5"; then got=yes; fi
  if [[ "$got" != "$1" ]]; then
    echo "FAIL: $6 ($4:$5, $3 $2): granted $got, expected $1"
    failures=$((failures + 1))
  fi
}

check yes hidraw3 hidraw 3318 0424 "XREAL Air, HID node"
check yes 3-1 usb 3318 0432 "XREAL Air 2 Pro, USB device"
check yes hidraw4 hidraw 3318 0438 "XREAL One, HID node"
check yes hidraw0 hidraw 0486 573c "Nreal Light controller, HID node"
check yes 1-2 usb 0486 573c "Nreal Light controller, USB device"
check yes hidraw1 hidraw 05a9 0680 "Nreal Light IMU camera, HID node"
check yes 1-2.1 usb 05a9 0680 "Nreal Light IMU camera, USB device"
check no hidraw2 hidraw 0486 0185 "keyboard of the same vendor as the controller"
check no 1-3 usb 0486 0185 "keyboard of the same vendor, USB device"
check no hidraw5 hidraw 05a9 4519 "webcam of the same vendor as the camera"
check no 1-4 usb 05a9 4519 "webcam of the same vendor, USB device"
check no hidraw6 hidraw 046d c52b "a device of another maker"

if ((failures)); then exit 1; fi
echo "udev rules: every case as expected"
