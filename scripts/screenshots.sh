#!/usr/bin/env bash
# Screenshots of the real program under a virtual X display: one per start-screen name, the
# command palette and the keyboard map, and a keyboard walk driven with real key events
# (xdotool). Writes PNGs to build/screenshots/{linux,windows}/.
# Usage: screenshots.sh [linux|windows|both]   (default: linux; windows needs the Wine build)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/session.sh
source "$root/scripts/lib/session.sh"
which=${1:-linux}
out_root=$root/build/screenshots
screens=(dashboard autopilot processes tweaks games storage network benchmark journal system
  sessions)

# Runs inside xvfb-run: start the program, wait for its window, act, shoot, stop it.
session() {
  local out=$1
  shift
  rm -rf "$out"
  mkdir -p "$out"
  wait_window() { wait_for_window 90 >/dev/null || {
    echo "screenshots: no Varnowlet window" >&2
    return 1
  }; }
  shoot() { sleep 0.8; import -window root "$out/$1.png"; }
  focus() { xdotool search --name '^Varnowlet$' windowactivate --sync 2>/dev/null ||
    xdotool search --name '^Varnowlet$' windowfocus 2>/dev/null || true; }
  keys() {
    focus
    xdotool key --delay 120 "$@"
    sleep 0.4
  }

  # A first start also lets a fresh Wine prefix finish its set-up; it may take minutes.
  "$@" >/dev/null 2>&1 &
  local warm=$!
  local deadline=$((SECONDS + 300))
  until xdotool search --name '^Varnowlet$' >/dev/null 2>&1 || ((SECONDS > deadline)); do sleep 1; done
  kill "$warm" 2>/dev/null || true
  wait "$warm" 2>/dev/null || true
  sleep 1

  for name in "${screens[@]}"; do
    "$@" "$name" >"$out/start-$name.log" 2>&1 &
    local pid=$!
    wait_window
    # The game library is read at start: shoot its screen once the scan has come back.
    [[ $name == games ]] && sleep 3
    shoot "start-$name"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done

  "$@" >/dev/null 2>&1 &
  local pid=$!
  wait_window
  sleep 1
  # The walk: ctrl+1..ctrl+9 and ctrl+0 reach screens 0..9, the navigation reaches Sessions.
  local digit
  for digit in 1 2 3 4 5 6 7 8 9 0; do
    keys "ctrl+$digit"
    shoot "walk-ctrl-$digit"
  done
  # A click on the Sessions row of the navigation (the fourth row of the first group).
  local x y
  window_origin "$(wait_for_window)"
  xdotool mousemove $((x + 100)) $((y + 202)) click 1
  sleep 0.4
  shoot walk-nav-sessions
  xdotool mousemove $((x + 700)) $((y + 500))
  keys ctrl+k
  shoot palette
  xdotool type --delay 80 "games"
  sleep 0.3
  shoot palette-typed
  keys Return
  shoot walk-palette-games
  keys F1
  shoot keymap
  keys Escape
  shoot walk-keymap-closed
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true

  # Each step of the walk must show the same screen heading as the start with that name.
  heading() { convert "$out/$1.png" -crop 300x40+$((x + 188))+$((y + 64)) -threshold 50% \
    -format '%#' info:; }
  local failed=0 pair
  for pair in ctrl-1:dashboard ctrl-2:autopilot ctrl-3:processes ctrl-4:tweaks ctrl-5:games \
    ctrl-6:storage ctrl-7:network ctrl-8:benchmark ctrl-9:journal ctrl-0:system \
    nav-sessions:sessions palette-games:games keymap-closed:games; do
    if [[ $(heading "walk-${pair%%:*}") != $(heading "start-${pair##*:}") ]]; then
      echo "keyboard walk: walk-${pair%%:*} does not show ${pair##*:}" >&2
      failed=1
    fi
  done
  ((failed == 0)) && echo "keyboard walk: every step reached its screen"
  return $failed
}

# The fixture data folder (a journal with a few change sets) under the given roaming folder.
seed_data() {
  mkdir -p "$1"
  cp -r "$root/tests/fixtures/screens/Varnowlet" "$1/"
}

run_linux() {
  local exe=$root/build/linux/gui/varnowlet work=$root/build/screenshots-work/linux
  rm -rf "$work"
  make_throwaway_home "$work"
  seed_data "$work/appdata"
  throwaway_env "$work"
  (
    export "${home_env[@]}"
    in_virtual_display bash -c "source '$root/scripts/lib/session.sh'; $(declare -f session)
      screens=(${screens[*]}); session '$out_root/linux' '$exe'"
  )
}

run_windows() {
  local exe=$root/build/windows/gui/varnowlet.exe work=$root/build/screenshots-work/wine
  start_wine_prefix "$work"
  seed_data "$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Roaming"
  install_family_faces
  # Wine's desktop process must start inside the virtual display, or it keeps a 1024x768 desktop.
  wineserver -k >/dev/null 2>&1 || true
  local status=0
  in_virtual_display bash -c "source '$root/scripts/lib/session.sh'; $(declare -f session)
    screens=(${screens[*]}); session '$out_root/windows' wine '$exe'" || status=$?
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
  return $status
}

run_targets "$which" "$0 [linux|windows|both]"
ls "$out_root"/*/ | head -n 100
