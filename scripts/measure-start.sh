#!/usr/bin/env bash
# Start-up cost of a program build on the current X display: the file's size, the time from the
# start until the first frame shows (the window holds drawn content: more than 16 colours), and
# the resident memory 5 s after the start. Several runs; one line each.
# Usage: measure-start.sh RUNS COMMAND...   (e.g. 3 wine build/windows/gui/varnowlet.exe)
set -uo pipefail

runs=$1
shift
program=${*: -1}
echo "size of $(basename "$program"): $(stat -c %s "$program") bytes"

now_ms() { date +%s%3N; }

for ((run = 1; run <= runs; run++)); do
  started=$(now_ms)
  "$@" >/dev/null 2>&1 &
  pid=$!
  first_frame=""
  deadline=$((SECONDS + 40))
  while ((SECONDS < deadline)); do
    window=$(xdotool search --name '^Varnowlet$' 2>/dev/null | head -n 1)
    if [[ -n $window ]]; then
      colours=$(import -window "$window" -format '%k' info: 2>/dev/null || echo 0)
      if ((colours > 16)); then
        first_frame=$(($(now_ms) - started))
        break
      fi
    fi
    sleep 0.02
  done
  sleep_left=$((5000 - ($(now_ms) - started)))
  ((sleep_left > 0)) && sleep "$(awk -v ms=$sleep_left 'BEGIN { print ms / 1000 }')"
  # The resident memory of the process tree that the command started (wine execs in place, but
  # may also start the program as a child).
  rss=0
  for p in $pid $(pgrep -P "$pid" 2>/dev/null); do
    kb=$(awk '/VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)
    rss=$((rss + ${kb:-0}))
  done
  echo "run $run: first frame after ${first_frame:-none} ms; resident $((rss / 1024)) MiB"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  sleep 1
done
