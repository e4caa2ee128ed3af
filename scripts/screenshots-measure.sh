#!/usr/bin/env bash
# Screenshots of real work in the real window on the stand-in, under a virtual X display: a drive
# scan while it runs and after it, a benchmark and a proof run while they run and after them, and
# the line test. Clicks land at the buttons' places in the default 1380x880 window.
# Usage: screenshots-measure.sh   (writes PNGs to build/screenshots/measure/)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/session.sh
source "$root/scripts/lib/session.sh"
out=$root/build/screenshots/measure
work=$root/build/screenshots-work/measure
rm -rf "$work"
make_throwaway_home "$work"
mkdir -p "$out"
cp -r "$root/tests/fixtures/screens/." "$work/appdata/"

walk() {
  local exe=$1 out=$2
  "$exe" storage >"$out/program.log" 2>&1 &
  local pid=$!
  local window x y
  window=$(wait_for_window 40 "$pid") || true
  sleep 1.5
  window_origin "$window"
  shoot() { import -window root "$out/$1.png"; }
  click() { xdotool mousemove $((x + $1)) $((y + $2)) click 1; }
  key() {
    xdotool search --name '^Varnowlet$' windowfocus 2>/dev/null || true
    xdotool key "$1"
  }

  click 287 176 # "Scan this drive" on the first drive card
  sleep 1.2
  shoot storage-scanning
  sleep 4
  shoot storage-scanning-later
  xdotool mousemove $((x + 900)) $((y + 820))
  local waited=0
  while ((waited < 240)); do
    sleep 5
    waited=$((waited + 5))
    shoot storage-now
    # The progress card's red Stop button is gone once the scan has delivered.
    if ! convert "$out/storage-now.png" -crop 60x30+$((x + 1320))+$((y + 140)) -format '%[fx:maxima.r>0.8&&maxima.g<0.45]' info: | grep -q 1; then
      break
    fi
  done
  rm -f "$out/storage-now.png"
  sleep 1
  shoot storage-scanned

  key ctrl+8
  sleep 1
  click 256 147 # "Run suite"
  sleep 0.3
  shoot benchmark-running
  sleep 0.5
  shoot benchmark-running-later
  sleep 60
  shoot benchmark-done
  click 1307 248 # "Prove it"
  sleep 4
  shoot proof-running
  sleep 40
  shoot proof-running-later
  sleep 140
  shoot proof-done

  key ctrl+7
  sleep 1
  click 253 147 # "Run test"
  sleep 1
  shoot network-running
  sleep 45
  shoot network-done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

throwaway_env "$work"
(
  export "${home_env[@]}"
  in_virtual_display bash -c "source '$root/scripts/lib/session.sh'; $(declare -f walk)
    walk '$root/build/linux/gui/varnowlet' '$out'"
)
ls "$out"
