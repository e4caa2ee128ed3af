#!/usr/bin/env bash
# A new user's walk through the whole program on the stand-in, under a virtual X display: every
# screen, a drive scan, a benchmark, a proof run, a tweak applied and undone from the Journal, and a
# process rule kept. A screenshot after each step; then the window is closed the way a window
# manager closes it (so the exit steps run) and every store file is printed for checking.
# Clicks land at the controls' places in the default 1380x880 window.
# Usage: user-walk.sh   (VARNOWLET_EXE picks another build; PNGs go to build/screenshots/walk/)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/session.sh
source "$root/scripts/lib/session.sh"
if [[ ${1:-} == --session ]]; then
  inside=1
else
  inside=0
fi

session() {
  local started=$SECONDS
  throwaway_env "$work"
  env "${home_env[@]}" "$exe" >"$out/program.log" 2>&1 &
  local program=$!
  local window
  window=$(wait_for_window 40 "$program") || { echo "user walk: no window" >&2; kill "$program"; return 1; }
  # A process for the rule: a copy of sleep under a name of its own.
  "$work/walkhelper" 900 &
  local helper=$!
  sleep 2
  local x y step=0
  window_origin "$window"
  shoot() {
    step=$((step + 1))
    import -window root "$out/$(printf '%02d' "$step")-$1.png"
    echo "$(printf '%4d' $((SECONDS - started)))s  $(printf '%02d' "$step")-$1"
  }
  # ImGui takes a press as a click only where the pointer still is on the next frame: rest there.
  click() {
    xdotool mousemove $((x + $1)) $((y + $2))
    sleep 0.3
    xdotool click 1
    sleep 0.6
  }
  park() { xdotool mousemove $((x + 900)) $((y + 860)); }
  key() {
    xdotool windowfocus "$window" 2>/dev/null || true
    xdotool key "$1"
  }

  # Every screen: ctrl+1..ctrl+9 and ctrl+0, then the Sessions row of the navigation.
  park
  local digit
  for digit in 1 2 3 4 5 6 7 8 9 0; do
    key "ctrl+$digit"
    sleep 4
    shoot "screen-ctrl-$digit"
  done
  click 64 201
  sleep 4
  shoot screen-sessions

  # A drive scan of C: (the root folder on the stand-in); stopped if it runs past two minutes.
  key ctrl+6
  sleep 1
  click 287 176 # "Scan this drive" on the first drive card
  park
  sleep 3
  shoot storage-scanning
  local waited=0 probe=$work/probe.png
  while :; do
    sleep 5
    waited=$((waited + 5))
    import -window root "$probe"
    # The progress card's red Stop button is gone once the scan has delivered.
    if ! convert "$probe" -crop 60x30+$((x + 1320))+$((y + 140)) \
      -format '%[fx:maxima.r>0.8&&maxima.g<0.45]' info: | grep -q 1; then
      break
    fi
    if ((waited >= 120)); then
      shoot storage-before-stop
      click 1350 155 # "Stop"
      sleep 3
      break
    fi
  done
  echo "       scan ran about ${waited}s"
  sleep 1
  shoot storage-scanned
  click 230 258 # the largest folder, one level deeper
  park
  sleep 3
  shoot storage-deeper
  sleep 20

  # A benchmark, then a proof run.
  key ctrl+8
  sleep 1
  click 256 147 # "Run suite"
  park
  sleep 2
  shoot benchmark-running
  sleep 60
  shoot benchmark-done
  click 1307 248 # "Prove it"
  park
  sleep 3
  shoot proof-running
  sleep 60
  shoot proof-done

  # The line test on the Network screen.
  key ctrl+7
  sleep 1
  click 253 147 # "Run test"
  park
  sleep 2
  shoot network-running
  sleep 60
  shoot network-done

  # A tweak applied on the Tweaks screen ("Make sure Game Mode is on"), seen in the Journal,
  # then undone from the Journal.
  key ctrl+4
  sleep 2
  shoot tweaks-before
  click 1284 800 # "apply" on the Game Mode row
  park
  sleep 4
  shoot tweak-applied
  # Measured again with the tweak on, as the Benchmark screen suggests.
  key ctrl+8
  sleep 1
  click 256 147 # "Run suite"
  park
  sleep 60
  shoot benchmark-with-tweak
  key ctrl+9
  sleep 2
  shoot journal-with-tweak
  click 1318 163 # "undo" on the first change set
  park
  sleep 4
  shoot journal-after-undo
  key ctrl+4
  sleep 2
  shoot tweaks-after-undo

  # A rule: find the helper process, open it, keep its rule.
  key ctrl+3
  sleep 2
  click 331 207 # the find field
  xdotool type --delay 80 walkhelper
  sleep 2
  click 247 276 # the first row
  sleep 1.5
  shoot processes-helper-open
  click 289 342 # "Keep this rule"
  park
  sleep 4
  shoot processes-rule-kept

  # A last look round, as a new user would before closing.
  for digit in 1 2 5 6 7 8 9 0; do
    key "ctrl+$digit"
    sleep 20
    shoot "again-ctrl-$digit"
  done
  click 64 201
  sleep 20
  shoot again-sessions
  key ctrl+3
  sleep 20
  shoot again-ctrl-3

  local status=0
  close_program "user walk" "$program" "$window" || status=1
  wait "$program" || echo "user walk: the program exited with status $?"
  kill "$helper" 2>/dev/null || true
  echo "walk ran $((SECONDS - started))s"
  return $status
}

if ((inside)); then
  session
  exit
fi

exe=${VARNOWLET_EXE:-$root/build/linux/gui/varnowlet}
out=$root/build/screenshots/walk
work=$root/build/user-walk
rm -rf "$work" "$out"
make_throwaway_home "$work"
mkdir -p "$out"
cp /bin/sleep "$work/walkhelper"

export work out exe
status=0
in_virtual_display bash "$0" --session || status=$?
data=$work/appdata/Varnowlet
for store in journal benchmark proofs rules watch autopilot probalance sessions standin-machine; do
  echo "--- $store.json"
  if [[ -f $data/$store.json ]]; then
    cat "$data/$store.json"
    echo
  else
    echo "(none)"
  fi
done
echo "--- other files in the data folder"
(cd "$data" && find . -type f | sort)
echo "--- what the program printed"
cat "$out/program.log"
exit $status
