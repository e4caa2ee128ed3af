#!/usr/bin/env bash
# The real program idle under a virtual display (Mesa's software renderer), per state: unfocused,
# focused and still, focused with ambient motion; on the Dashboard and on the System screen.
# Per state: frames a second reaching the screen, counted from outside by X damage events
# (scripts/frame-counter.c); frames a second built and presented, from the program's own counts;
# processor share of one core of the whole process and of its main thread; the main thread's time
# per frame building it (the program's own work) and per frame presenting it (the renderer and
# the swap); resident memory.
# With --steady the machine's figures are held still, so that nothing the program samples
# changes: the run gets its own process namespace (the process count stays put) and frozen copies
# of the processor, memory and clock files of /proc (needs root); each run first fills the
# charts' histories with the window focused. This measures the window when nothing on screen
# changes; the System screen still lists live processes, its own among them.
# Usage: bench-idle.sh [SECONDS] [linux|windows|both] [--steady]   (default 20 s, both; windows
# needs the Wine build in build/windows)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/session.sh
source "$root/scripts/lib/session.sh"
steady=0
args=()
for arg in "$@"; do
  if [[ $arg == --steady ]]; then steady=1; else args+=("$arg"); fi
done
seconds=${args[0]:-20}
which=${args[1]:-both}
if ((steady)) && [[ -z ${VARNOWLET_IDLE_STEADY:-} ]]; then
  frozen=$root/build/idle-frozen
  mkdir -p "$frozen"
  for file in stat meminfo cpuinfo; do cat "/proc/$file" >"$frozen/$file"; done
  exec unshare --mount --pid --fork --mount-proc bash -c '
    for file in stat meminfo cpuinfo; do mount --bind "$1/$file" "/proc/$file"; done
    shift
    VARNOWLET_IDLE_STEADY=1 exec bash "$@"' _ "$frozen" "$0" "$@"
fi
# The histories the charts draw fill at one sample per 0.3 s while focused.
warm_up=4
((steady)) && warm_up=45
work=$root/build/bench-idle
rm -rf "$work"
mkdir -p "$work"
cc -O2 -o "$work/frame-counter" "$root/scripts/frame-counter.c" -lXdamage -lX11

# Runs inside the virtual display. $1: label; $2: start screen; $3: focused|unfocused;
# $4: ambient setting (true|false); $5: the program's roaming folder; the rest: the command.
measure() {
  local label=$1 screen=$2 focus=$3 ambient=$4 roaming=$5
  shift 5
  mkdir -p "$roaming/Varnowlet"
  printf '%s' "$ambient" >"$roaming/Varnowlet/ui-ambient.json"
  local counts=$work/counts-$label
  rm -f "$counts"
  local counts_arg=$counts
  [[ $1 == wine ]] && counts_arg=$(winepath -w "$counts" 2>/dev/null)
  VARNOWLET_FRAME_COUNTS=$counts_arg "$@" "$screen" >/dev/null 2>&1 &
  local launcher=$!
  local deadline=$((SECONDS + 120)) window=""
  until window=$(xdotool search --name '^Varnowlet$' 2>/dev/null | head -n 1) && [[ -n $window ]]; do
    ((SECONDS < deadline)) || { echo "$label: no window" >&2; kill $launcher; return 1; }
    sleep 0.2
  done
  # Under Wine the program is the process running varnowlet.exe, not the launcher.
  local pid=$launcher
  [[ $1 == wine ]] && pid=$(pgrep -n -f 'varnowlet\.exe')
  # The window takes the focus when it first shows: settle that before setting the state.
  sleep 1
  if ((warm_up > 4)); then
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    sleep "$warm_up"
  fi
  if [[ $focus == focused ]]; then
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  elif [[ $1 == wine ]]; then
    # xdotool cannot take the X focus from a Wine window (BadMatch without a window manager):
    # a small window of the tool's own holds the foreground through the run, then ends.
    wine "${2%/gui/*}/bench/window_tool.exe" focus-away $((seconds + 5)) >/dev/null 2>&1 &
  else
    xdotool windowfocus "$(xwininfo -root | awk '/Window id/ {print $4}')" 2>/dev/null || true
  fi
  sleep 4
  # Under Wine the first thread is the loader's; the Windows main thread is named after it.
  local main=$pid
  if [[ $1 == wine ]]; then
    local task
    for task in /proc/$pid/task/*; do
      [[ $(cat "$task/comm") == varnowlet.exe ]] && { main=${task##*/}; break; }
    done
  fi
  # The program rewrites the file after every frame: read again when caught between the two.
  read_counts() {
    local line _
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      line=$(tr -d '\r' <"$counts" 2>/dev/null) || true
      [[ $line == built*present_us* ]] && { awk '{print $2, $4, $6, $8}' <<<"$line"; return; }
      sleep 0.01
    done
    echo "0 0 0 0"
  }
  local tick cpu0 main0 built0 presented0 build0 present0 cpu1 main1 built1 presented1 build1
  local present1 damage rss
  tick=$(getconf CLK_TCK)
  read -r built0 presented0 build0 present0 < <(read_counts)
  cpu0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  # The main thread's run time in nanoseconds: its tick counts are too coarse for a few frames.
  main0=$(awk '{print $1}' "/proc/$pid/task/$main/schedstat")
  damage=$("$work/frame-counter" "$seconds")
  cpu1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  main1=$(awk '{print $1}' "/proc/$pid/task/$main/schedstat")
  read -r built1 presented1 build1 present1 < <(read_counts)
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  "$work/frame-counter" --close "$window" || true
  local wait_until=$((SECONDS + 20))
  while kill -0 "$pid" 2>/dev/null && ((SECONDS < wait_until)); do sleep 0.2; done
  kill "$pid" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
  awk -v l="$label" -v s="$seconds" -v t="$tick" -v d="$damage" -v cpu=$((cpu1 - cpu0)) \
    -v m=$((main1 - main0)) -v b=$((built1 - built0)) -v p=$((presented1 - presented0)) \
    -v bu=$((build1 - build0)) -v pu=$((present1 - present0)) -v r="$rss" 'BEGIN {
      printf "%-31s screen %5.2f/s  built %5.2f/s  presented %5.2f/s  CPU %5.2f %%  main %5.2f %%  main/frame %5.2f ms  build %5.2f ms  present %6.2f ms  RSS %6.1f MiB\n",
        l, d / s, b / s, p / s, 100 * cpu / t / s, 100 * m / 1e9 / s, (b > 0 ? m / 1e6 / b : 0),
        (b > 0 ? bu / b / 1000 : 0), (p > 0 ? pu / p / 1000 : 0), r / 1024 }'
}

states() {
  local target=$1 roaming=$2
  shift 2
  local screen state focus ambient
  for screen in dashboard system; do
    for state in unfocused:unfocused:true focused-still:focused:false \
      focused-ambient:focused:true; do
      IFS=: read -r label focus ambient <<<"$state"
      measure "$target-$screen-$label" "$screen" "$focus" "$ambient" "$roaming" "$@"
    done
  done
}

echo "pace: unfocused 1 frame/s; focused still 3.33/s (300 ms); focused with ambient motion"
echo "9.09/s (110 ms); the Dashboard's gauges ask 62.5/s (16 ms) while they ease. 'screen' is"
echo "counted from X damage, 'built'/'presented' are the program's own; ${seconds} s each;"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "'main/frame' is the main thread's processor time per frame built; 'build' and 'present'"
echo "its wall time per frame building it and per frame presenting it."
((steady)) && echo "steady: the machine's figures held still; ${warm_up} s of focused warm-up per run"

run_linux() {
  local dir=$work/linux
  mkdir -p "$dir"/{appdata,home,data,config}
  env APPDATA="$dir/appdata" HOME="$dir/home" XDG_DATA_HOME="$dir/data" \
    XDG_CONFIG_HOME="$dir/config" work="$work" seconds="$seconds" warm_up="$warm_up" \
    xvfb-run -a -s "$virtual_screen" bash -c "
      $(declare -f measure states)
      states linux '$dir/appdata' '$root/build/linux/gui/varnowlet'"
}

run_windows() {
  local dir=$work/wine
  start_wine_prefix "$dir"
  wineserver -k >/dev/null 2>&1 || true
  local roaming=$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Roaming
  local status=0
  work="$work" seconds="$seconds" warm_up="$warm_up" xvfb-run -a -s "$virtual_screen" bash -c "
      $(declare -f measure states)
      states wine '$roaming' wine '$root/build/windows/gui/varnowlet.exe'" || status=$?
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$dir"
  return $status
}

run_targets "$which" "$0 [SECONDS] [linux|windows|both] [--steady]"
