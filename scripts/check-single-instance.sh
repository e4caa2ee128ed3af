#!/usr/bin/env bash
# Two starts of the program on the current X display: the first opens its window, the second
# (and a second --auto start) must end with status 0 within the time limit, leaving exactly one
# window titled "Varnowlet", the first copy still running.
# Usage: check-single-instance.sh COMMAND...   (e.g. build/linux/gui/varnowlet, or wine X.exe)
set -uo pipefail

timeout=${SINGLE_INSTANCE_TIMEOUT:-30}

windows() { xwininfo -root -tree 2>/dev/null | grep -cF '"Varnowlet":'; }

"$@" >/dev/null 2>&1 &
first=$!
deadline=$((SECONDS + timeout))
until (($(windows) >= 1)); do
  if ((SECONDS >= deadline)) || ! kill -0 "$first" 2>/dev/null; then
    echo "single instance: the first copy opened no window" >&2
    kill "$first" 2>/dev/null
    exit 1
  fi
  sleep 0.25
done
sleep 2
window=$(xdotool search --name '^Varnowlet$' 2>/dev/null | head -n 1)
# Focus away from the window, so that a request to come forward shows in the focus.
xdotool windowfocus "$(xwininfo -root | awk '/Window id/ {print $4}')" 2>/dev/null || true

failed=0
second_start() {
  local label=$1
  shift
  local started=$SECONDS status
  timeout "$timeout" "$@" >/dev/null 2>&1
  status=$?
  sleep 1
  local count
  count=$(windows)
  echo "single instance: $label ended with status $status after $((SECONDS - started - 1)) s;" \
    "windows titled Varnowlet: $count"
  if ((status != 0)); then
    echo "single instance: $label ended with status $status, expected 0" >&2
    failed=1
  fi
  if ((count != 1)); then
    echo "single instance: $count windows after $label, expected 1" >&2
    failed=1
  fi
  if ! kill -0 "$first" 2>/dev/null; then
    echo "single instance: the first copy ended after $label" >&2
    failed=1
  fi
}
second_start "the second start" "$@"
focused=$(xdotool getwindowfocus 2>/dev/null || true)
if [[ -n $window && $focused == "$window" ]]; then
  echo "single instance: the first window took the focus after the second start"
else
  echo "single instance: note: the first window did not take the keyboard focus (no window manager?)"
fi
second_start "a second --auto start" "$@" --auto

kill "$first" 2>/dev/null
wait "$first" 2>/dev/null
((failed == 0)) && echo "single instance: ok"
exit $failed
