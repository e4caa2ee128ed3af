#!/usr/bin/env bash
# Under Wine, in a throwaway prefix on a virtual display: the real Windows program with auto-boost
# on, its window minimised through the Win32 call (bench/window_tool.exe; Xvfb has no window
# manager and Wine ignores "start /min" without one), then a library game started and left to
# exit. Checks that the minimised window draws nothing while the program keeps working: the game
# is boosted within the watcher's pace and released when it exits, and the window draws again once
# restored. Measures the minimised program's processor share over 20 s (and the wineserver's).
# Prints PASS/FAIL per check and exits non-zero when any failed.
# Usage: automation-run-wine.sh [GAME-SECONDS]   (default 40; needs the Windows build in
# build/windows, xvfb, xdotool, python3)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/session.sh
source "$root/scripts/lib/session.sh"

# The watcher's pace (gui/shell/ticks.h) and what Wine adds to it: starting a process and one
# poll of the tool.
watcher_seconds=2
slack_seconds=0.6
measure_seconds=20
game_title="Ōkami HD" # the first title bench/seed_games writes (C:\Games\1001)

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN {printf "%.2f", b - a}'; }
at_most() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a <= b)}'; }

failed=0
verdict() {
  local ok=$1
  shift
  if ((ok)); then
    echo "PASS  $*"
  else
    echo "FAIL  $*"
    failed=1
  fi
}

tool() { wine "$bin/bench/window_tool.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }

# Pids of this prefix's processes whose command line matches PATTERN.
prefix_pids() {
  local dir pid
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    { tr '\0' ' ' <"$dir/cmdline"; } 2>/dev/null | grep -qE "$1" || continue
    { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    echo "$pid"
  done
}

# Processor ticks (user + system) of the pids, summed.
ticks_of() {
  local total=0 pid
  for pid in "$@"; do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

share() { awk -v d="$1" -v t="$(getconf CLK_TCK)" -v s="$2" 'BEGIN {printf "%.2f", 100 * d / t / s}'; }

# "built N presented M" as "N M", the file being rewritten after every frame.
read_counts() {
  local line _
  for _ in $(seq 1 20); do
    line=$(tr -d '\r' <"$work/counts" 2>/dev/null) || true
    [[ $line == built*presented* ]] && {
      awk '{print $2, $4}' <<<"$line"
      return
    }
    sleep 0.01
  done
  echo "0 0"
}

# The priority word of the game's process, "gone" when there is none.
game_priority() {
  local line
  line=$(tool priority game.exe | head -n 1) || true
  [[ $line == pid* ]] && awk '{print $3}' <<<"$line" || echo gone
}

# The number of the game's recorded sessions (one per boost), and of those that ended.
game_sessions() {
  python3 - "$roaming/sessions.json" "$game_title" <<'EOF'
import json, sys
try:
    sessions = json.load(open(sys.argv[1], encoding="utf-8"))
except (FileNotFoundError, ValueError):
    sessions = []
mine = [s for s in sessions if s["game"] == sys.argv[2]]
print(len(mine), sum(1 for s in mine if s.get("ended")))
EOF
}

session_ended() { (($(game_sessions | awk '{print $2}') >= 1)); }

session() {
  wineserver -p </dev/null >/dev/null 2>&1
  local counts_path
  counts_path=$(winepath -w "$work/counts" 2>/dev/null)
  VARNOWLET_FRAME_COUNTS=$counts_path wine "$bin/gui/varnowlet.exe" games \
    </dev/null >"$work/program.log" 2>&1 &
  local launcher=$!
  local window
  window=$(wait_for_window 90) || {
    echo "wine automation run: no window" >&2
    return 1
  }
  local -a program
  local wineserver_pid
  mapfile -t program < <(prefix_pids '(^|[\\/])varnowlet\.exe( |$)')
  wineserver_pid=$(prefix_pids '^/usr/lib/wine/wineserver' | head -n 1)
  ((${#program[@]} > 0)) || {
    echo "wine automation run: the program's process is not found" >&2
    return 1
  }
  echo "program processes: ${program[*]}; wineserver: $wineserver_pid"
  sleep 5

  local result
  result=$(tool minimise VarnowletWindow) || true
  [[ $result == "iconic yes"* ]] && ok=1 || ok=0
  verdict "$ok" "window minimised by ShowWindow(SW_MINIMIZE): $result"
  echo "X map state after minimising: $(xwininfo -id "$window" | awk '/Map State/ {print $3}')" \
    "(Wine leaves it mapped without a window manager)"
  sleep 2

  local built0 presented0
  read -r built0 presented0 < <(read_counts)
  local started seen_at="" seen_word="" boosted_at="" word
  started=$(now)
  wine 'C:\Games\1001\game.exe' "$game_seconds" </dev/null >/dev/null 2>&1 &
  local game=$!
  local deadline=$((SECONDS + 15))
  while ((SECONDS < deadline)); do
    word=$(game_priority)
    if [[ $word != gone && -z $seen_at ]]; then
      seen_at=$(since "$started")
      seen_word=$word
    fi
    if [[ $word == above_normal || $word == high ]]; then
      boosted_at=$(since "$started")
      break
    fi
    sleep 0.1
  done
  echo "game priority before the watcher's tick: ${seen_word:-not seen} (process listed after" \
    "${seen_at:-?} s)"
  echo "game priority boosted: ${word:-?} after ${boosted_at:-never} s from its start"
  ok=0
  [[ -n $boosted_at && -n $seen_at ]] &&
    at_most "$(awk -v a="$boosted_at" -v b="$seen_at" 'BEGIN {print a - b}')" \
      "$(awk -v a=$watcher_seconds -v b=$slack_seconds 'BEGIN {print a + b}')" && ok=1
  verdict "$ok" "game boosted within the watcher's pace (${watcher_seconds} s + ${slack_seconds} s):" \
    "listed at ${seen_at:-?} s, ${word:-?} at ${boosted_at:-never} s"

  # The minimised program alone: nothing of this script but the X damage counter runs.
  local cpu0 server0 cpu1 server1 built1 presented1 damage
  cpu0=$(ticks_of "${program[@]}")
  server0=$(ticks_of "$wineserver_pid")
  damage=$("$work/frame-counter" "$measure_seconds")
  cpu1=$(ticks_of "${program[@]}")
  server1=$(ticks_of "$wineserver_pid")
  read -r built1 presented1 < <(read_counts)
  local during
  during=$(game_priority)
  echo "processor share over $measure_seconds s while minimised, the game boosted:" \
    "program $(share $((cpu1 - cpu0)) "$measure_seconds") % of one core," \
    "wineserver $(share $((server1 - server0)) "$measure_seconds") %"
  echo "frames while minimised (from the game's start, about $((measure_seconds + 3)) s):" \
    "built $((built1 - built0)), presented $((presented1 - presented0))"
  verdict $((presented1 == presented0 && damage == 0)) "minimised window draws nothing:" \
    "$((presented1 - presented0)) frames presented, $damage frames of X damage in $measure_seconds s"
  verdict $((built1 > built0)) "minimised program keeps running its frame logic:" \
    "$((built1 - built0)) frames built"
  [[ $during == above_normal || $during == high ]] && ok=1 || ok=0
  verdict "$ok" "game still boosted at the end of the span: $during"

  wait "$game" || true
  local exited released_at="" after
  exited=$(now)
  deadline=$((SECONDS + 15))
  while ((SECONDS < deadline)); do
    if session_ended; then
      released_at=$(since "$exited")
      break
    fi
    sleep 0.1
  done
  after=$(game_priority)
  echo "game priority after it exited: $after"
  ok=0
  [[ -n $released_at ]] &&
    at_most "$released_at" "$(awk -v a=$watcher_seconds -v b=$slack_seconds 'BEGIN {print a + b}')" &&
    ok=1
  verdict "$ok" "boost released within the watcher's pace after the game exited:" \
    "session closed ${released_at:-never} s after the exit"
  local sessions
  sessions=$(game_sessions | awk '{print $1}')
  verdict $((sessions == 1)) "boosted once for the whole game: $sessions session(s) recorded"

  result=$(tool state VarnowletWindow) || true
  [[ $result == "iconic yes"* ]] && ok=1 || ok=0
  verdict "$ok" "window still minimised after the game: $result"
  local presented2
  read -r _ presented2 < <(read_counts)
  result=$(tool restore VarnowletWindow) || true
  sleep 2
  local presented3
  read -r _ presented3 < <(read_counts)
  [[ $result == "iconic no"* ]] && ((presented3 > presented2)) && ok=1 || ok=0
  verdict "$ok" "restored window draws again: $result; $((presented3 - presented2)) frames presented" \
    "within 2 s"

  close_program "wine automation run" "$launcher" "$window" || failed=1
  wait "$launcher" || true
  return $failed
}

if [[ ${1:-} == --session ]]; then
  session
  exit
fi

game_seconds=${1:-40}
((game_seconds >= measure_seconds + 10)) || {
  echo "usage: $0 [GAME-SECONDS]   (at least $((measure_seconds + 10)))" >&2
  exit 2
}
bin=$root/build/windows
for file in gui/varnowlet.exe bench/window_tool.exe bench/seed_games.exe \
  tests/varnowlet_sleeper.exe; do
  [[ -f $bin/$file ]] || {
    echo "$bin/$file is missing: build the Windows target first" >&2
    exit 1
  }
done
work=$root/build/automation-run-wine
start_wine_prefix "$work/wine"
rm -f "$work/counts" "$work/program.log"
cc -O2 -o "$work/frame-counter" "$root/scripts/frame-counter.c" -lXdamage -lX11
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work/wine"' EXIT
# The library: GOG entries in the registry, the first one's executable a program that sleeps.
wine "$bin/bench/seed_games.exe" </dev/null >/dev/null 2>&1
mkdir -p "$WINEPREFIX/drive_c/Games/1001"
cp "$bin/tests/varnowlet_sleeper.exe" "$WINEPREFIX/drive_c/Games/1001/game.exe"
roaming=$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Roaming/Varnowlet
mkdir -p "$roaming"
echo '{"enabled": true}' >"$roaming/watch.json"
# Wine's desktop must start inside the virtual display: a fresh server there.
wineserver -k >/dev/null 2>&1 || true

export work bin roaming game_seconds game_title
status=0
in_virtual_display bash "$0" --session || status=$?
echo "--- journal.json (name, origin)"
python3 - "$roaming/journal.json" <<'EOF' || true
import json, sys
try:
    journal = json.load(open(sys.argv[1], encoding="utf-8"))
except FileNotFoundError:
    print("(no journal.json)")
    sys.exit()
for entry in journal.get("entries", []):
    print(entry.get("name"), "|", entry.get("origin"), "|", len(entry.get("restore", [])),
          "restore operations")
EOF
echo "--- sessions.json (game, started, ended, samples, notes)"
python3 - "$roaming/sessions.json" <<'EOF' || true
import json, sys
try:
    sessions = json.load(open(sys.argv[1], encoding="utf-8"))
except FileNotFoundError:
    print("(no sessions.json)")
    sys.exit()
for s in sessions:
    print(s["game"], s["started"], s.get("ended"), len(s.get("samples", [])), "samples;",
          "; ".join(s.get("notes", [])))
EOF
if ((status == 0)); then
  echo "==> wine automation run: PASS"
else
  echo "==> wine automation run: FAIL" >&2
fi
exit $status
