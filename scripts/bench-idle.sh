#!/usr/bin/env bash
# The real program idle under a virtual display: CPU share of one core over 20 s and resident
# memory, unfocused, focused with ambient motion, and focused without it.
# Usage: bench-idle.sh [SECONDS] [START-SCREEN]   (Linux build; software OpenGL under Xvfb)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/session.sh
source "$root/scripts/lib/session.sh"
seconds=${1:-20}
# The start screen; the Dashboard adds its live gauges, which move while the machine is busy.
screen=${2:-system}
exe=$root/build/linux/gui/varnowlet
work=$root/build/bench-idle
rm -rf "$work"
mkdir -p "$work"

measure() {
  local label=$1 focus=$2 ambient=$3 seconds=$4 exe=$5 work=$6 screen=$7
  local appdata=$work/$label
  mkdir -p "$appdata/Varnowlet"
  printf '%s' "$ambient" >"$appdata/Varnowlet/ui-ambient.json"
  APPDATA=$appdata "$exe" "$screen" >/dev/null 2>&1 &
  local pid=$!
  local window
  window=$(wait_for_window 30) || { echo "no window" >&2; kill $pid; return 1; }
  if [[ $focus == focused ]]; then
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  else
    # The root window takes the keyboard focus away.
    xdotool windowfocus "$(xwininfo -root | awk '/Window id/ {print $4}')" 2>/dev/null || true
  fi
  sleep 3
  local tick start end rss
  tick=$(getconf CLK_TCK)
  start=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$seconds"
  end=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  awk -v l="$label" -v d=$((end - start)) -v t="$tick" -v s="$seconds" -v r="$rss" \
    'BEGIN { printf "%-26s CPU %6.2f %% of one core   RSS %6.1f MiB\n", l, 100 * d / t / s, r / 1024 }'
}
in_virtual_display bash -c "
  source '$root/scripts/lib/session.sh'
  $(declare -f measure)
  measure unfocused unfocused true $seconds '$exe' '$work' $screen
  measure focused-ambient focused true $seconds '$exe' '$work' $screen
  measure focused-still focused false $seconds '$exe' '$work' $screen
"
