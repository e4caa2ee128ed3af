#!/usr/bin/env bash
# Starts a GUI executable on the current X display, waits for its window titled "Varnowlet" and
# checks the window's inner size. Usage: check-window.sh EXE WIDTHxHEIGHT [TIMEOUT_SECONDS]
set -uo pipefail

exe=$1
want=$2
timeout=${3:-20}

"$exe" &
pid=$!

found=""
deadline=$((SECONDS + timeout))
while ((SECONDS < deadline)); do
  found=$(xwininfo -root -tree 2>/dev/null | grep -F '"Varnowlet":' | head -n 1)
  [[ -n $found ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.25
done

if kill -0 "$pid" 2>/dev/null; then
  alive=1
  kill "$pid" 2>/dev/null
else
  alive=0
fi
wait "$pid" 2>/dev/null

if [[ -z $found ]]; then
  echo "window check: no window titled Varnowlet within ${timeout}s (program $([[ $alive == 1 ]] && echo still running || echo exited))" >&2
  exit 1
fi
# The line reads: 0x200007 "Varnowlet": ("varnowlet" "Varnowlet")  1380x880+0+0  +0+0
size=$(grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' <<<"$found" | head -n 1 | cut -d+ -f1)
echo "window check: $found"
if [[ $size != "$want" ]]; then
  echo "window check: inner size is $size, expected $want" >&2
  exit 1
fi
if [[ $alive != 1 ]]; then
  echo "window check: the program exited while its window was expected to stay open" >&2
  exit 1
fi
echo "window check: ok ($size)"
