#!/usr/bin/env bash
# Screenshots of names in many scripts: the Games screen and a game's profile editor with a
# library seeded by bench/seed_games, and the Processes screen with a process whose file name is
# in those scripts. Writes PNGs to build/screenshots/names-{linux,windows}/.
# Usage: screenshots-names.sh [linux|windows|both]   (default: linux)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/session.sh
source "$root/scripts/lib/session.sh"
which=${1:-linux}
out_root=$root/build/screenshots
proc_name='原神 Ōkami Метро 한국'

# Runs inside xvfb-run: $1 the output folder, $2 the text to find on the Processes screen (may
# be empty: under Wine the list holds only Wine's few processes), $3 the seconds to let the
# library scan finish, then the program command.
session() {
  local out=$1 pid_text=$2 settle=$3
  shift 3
  rm -rf "$out"
  mkdir -p "$out"
  wait_window() {
    local deadline=$((SECONDS + 300))
    until xdotool search --name '^Varnowlet$' >/dev/null 2>&1; do
      ((SECONDS < deadline)) || { echo "no Varnowlet window" >&2; return 1; }
      sleep 0.25
    done
  }
  shoot() { sleep 1; import -window root "$out/$1.png"; }
  click() {
    local geometry x y
    geometry=$(xdotool search --name '^Varnowlet$' getwindowgeometry --shell | head -n 3)
    x=$(sed -n 's/^X=//p' <<<"$geometry")
    y=$(sed -n 's/^Y=//p' <<<"$geometry")
    xdotool mousemove $((x + $1)) $((y + $2)) click 1
    sleep 0.5
  }

  "$@" games >/dev/null 2>&1 &
  local app=$!
  wait_window
  # The library scan comes back after a few seconds (longer under Wine).
  sleep "$settle"
  shoot games
  # The fourth title of the list (原神) opens its profile editor.
  click 400 335
  shoot profile-editor
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true

  "$@" processes >/dev/null 2>&1 &
  app=$!
  wait_window
  sleep 3
  if [[ -n $pid_text ]]; then
    click 330 206
    xdotool type --delay 60 "$pid_text"
    xdotool mousemove_relative 0 400
  fi
  sleep 2.5
  shoot processes
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}

run_linux() {
  local bin=$root/build/linux work=$root/build/screenshots-work/names-linux
  rm -rf "$work"
  mkdir -p "$work"/{appdata,home}
  export APPDATA=$work/appdata HOME=$work/home
  "$bin/bench/seed_games"
  cp /bin/sleep "$work/$proc_name"
  "$work/$proc_name" 600 &
  local child=$!
  local status=0
  xvfb-run -a -s "$virtual_screen" \
    bash -c "$(declare -f session); session '$out_root/names-linux' '$child' 4 '$bin/gui/varnowlet'" ||
    status=$?
  kill "$child" 2>/dev/null || true
  wait "$child" 2>/dev/null || true
  return $status
}

run_windows() {
  local bin=$root/build/windows work=$root/build/screenshots-work/names-wine
  start_wine_prefix "$work"
  local fonts=$WINEPREFIX/drive_c/windows/Fonts
  mkdir -p "$fonts"
  echo "Fonts folder of the fresh prefix (no CJK face):"
  ls "$fonts"
  # The Linux faces under the Windows file names of the three families, and the Noto CJK
  # collection under its own name, as a user who installed it would have it.
  install_family_faces
  cp /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc "$fonts/"
  wine "$bin/bench/seed_games.exe" </dev/null
  cp "$bin/tests/varnowlet_sleeper.exe" "$work/$proc_name.exe"
  wineserver -k >/dev/null 2>&1 || true
  local status=0
  xvfb-run -a -s "$virtual_screen" bash -c "
    wine '$work/$proc_name.exe' 600 </dev/null >/dev/null 2>&1 &
    sleep 3
    $(declare -f session)
    session '$out_root/names-windows' '' 25 wine '$bin/gui/varnowlet.exe'" || status=$?
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
  return $status
}

run_targets "$which" "$0 [linux|windows|both]"
ls "$out_root"/names-*/
