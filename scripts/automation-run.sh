#!/usr/bin/env bash
# Runs the real program for about 60 s under a virtual X display on the stand-in, with auto-boost,
# ProBalance and a rule switched on, while a small real child program plays a library game.
# Then closes the window the way a window manager would and prints what the files and the
# processes say. With --minimised the window is taken off the screen (unmapped, as a window
# manager does when it iconifies; Xvfb has none) before the game starts, and the program's
# processor share is measured while it is away.
# Usage: automation-run.sh [seconds] [--minimised]   (Linux build; needs xvfb, xdotool, python3)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/session.sh
source "$root/scripts/lib/session.sh"
if [[ ${1:-} == --session ]]; then
  inside=1
  seconds=$2
else
  inside=0
  seconds=${1:-60}
  minimised=0
  [[ ${2:-} == --minimised ]] && minimised=1
  export minimised
fi
nice_of() { awk '{print $19}' "/proc/$1/stat" 2>/dev/null || echo gone; }

session() {
  throwaway_env "$work"
  env "${home_env[@]}" "$exe" games >"$work/program.log" 2>&1 &
  local program=$!
  local window
  window=$(wait_for_window 40 "$program") || {
    echo "automation run: no window" >&2
    kill "$program"
    return 1
  }
  "$work/helper.exe" 600 &
  local helper=$!
  sleep 3
  if ((minimised)); then
    xdotool windowunmap "$window"
    echo "window taken off the screen"
  fi
  # The game plays for most of the run and exits before the window closes.
  "$games/runner.exe" $((seconds - 20)) &
  local game=$!
  sleep 8
  if ((!minimised)); then
    import -window root "$work/games-screen.png" 2>/dev/null || true
    xdotool search --name '^Varnowlet$' windowfocus 2>/dev/null || true
    xdotool key ctrl+3 2>/dev/null || true
  fi
  local cpu_start span=$((seconds / 2 - 8))
  cpu_start=$(awk '{print $14 + $15}' "/proc/$program/stat")
  sleep $span
  echo "processor share over $span s: $(awk -v a="$cpu_start" -v t="$(getconf CLK_TCK)" -v s=$span \
    '{printf "%.2f %% of one core", 100 * ($14 + $15 - a) / t / s}' "/proc/$program/stat")"
  echo "mid-run: game nice $(nice_of $game), helper nice $(nice_of $helper)"
  import -window root "$work/mid-run.png" 2>/dev/null || true
  wait "$game" || true
  sleep $((seconds / 2 - 17))
  echo "after the game: helper nice $(nice_of $helper)"
  local status=0
  close_program "automation run" "$program" "$window" || status=1
  wait "$program" || true
  kill "$helper" 2>/dev/null || true
  return $status
}

if ((inside)); then
  session
  exit
fi

exe=$root/build/linux/gui/varnowlet
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
appdata=$work/appdata
data=$appdata/Varnowlet
games=$work/games/Runner
make_throwaway_home "$work"
mkdir -p "$data" "$games"
# The game and a helper the rule holds down: copies of sleep under names of their own.
cp /bin/sleep "$games/runner.exe"
# The library takes only executables of a game's size as its main one.
truncate -s 2M "$games/runner.exe"
cp /bin/sleep "$work/helper.exe"

python3 - "$data" "$games" <<'EOF'
import json, sys
data, games = sys.argv[1], sys.argv[2]
def sz(text):
    return {"vtype": 1, "data": list((text + "\0").encode("utf-16-le"))}
def key(values=None, subkeys=None):
    return {"values": [dict(name=n, **v) for n, v in (values or {}).items()],
            "subkeys": subkeys or {}}
runner = key({"DisplayName": sz("Runner"), "Publisher": sz("Ubisoft"),
              "InstallLocation": sz(games)})
path = ["SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Uninstall"]
hkcu = key(subkeys={"Runner": runner})
for name in reversed(path):
    hkcu = key(subkeys={name: hkcu})
state = {"registry": {"HKLM": key(), "HKCU": hkcu}}
json.dump(state, open(f"{data}/standin-machine.json", "w"), indent=2)
json.dump({"enabled": True}, open(f"{data}/watch.json", "w"))
json.dump({"enabled": True, "log": [], "exclusions": [], "boost_foreground": False},
          open(f"{data}/probalance.json", "w"))
json.dump([{"exe": "helper.exe", "level": "Idle", "cores": None, "enabled": True,
            "created": 1}], open(f"{data}/rules.json", "w"))
EOF

export work appdata games exe
in_virtual_display bash "$0" --session "$seconds"
echo "--- watch.json"; cat "$data/watch.json"; echo
echo "--- journal.json (id, origin)"
python3 - "$data/journal.json" <<'EOF'
import json, sys
try:
    journal = json.load(open(sys.argv[1]))
except FileNotFoundError:
    print("(no journal.json)")
    sys.exit()
for entry in journal.get("entries", []):
    print(entry["id"], entry["origin"], len(entry["restore"]), "restore operations")
EOF
echo "--- notices the program printed"; cat "$work/program.log" || true
mkdir -p "$root/build/automation-run" && cp "$work"/*.png "$root/build/automation-run/" 2>/dev/null || true
