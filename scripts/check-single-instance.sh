#!/usr/bin/env bash
# Two starts of the program on the current X display: the first opens its window, the second
# (and a second --auto start) must end with status 0 within the time limit, leaving exactly one
# window titled "Varnowlet", the first copy still running.
# With SINGLE_INSTANCE_LOCK naming the lock file of the data folder (the Linux build's flock),
# a second start is also made while a new first copy is still starting up, as soon as it holds
# the lock: it must end with 0 and the first window must come to the front once it is there.
# Usage: check-single-instance.sh COMMAND...   (e.g. build/linux/gui/varnowlet, or wine X.exe)
set -uo pipefail
# shellcheck source=lib/session.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/session.sh"

timeout=${SINGLE_INSTANCE_TIMEOUT:-30}

windows() { xwininfo -root -tree 2>/dev/null | grep -cF '"Varnowlet":'; }
window_shown() { (($(windows) >= 1)); }

# Starts the first copy in the background (its pid in $first) and waits until READY (a command)
# succeeds, checking every PAUSE seconds; ends the check with FAILURE when it never does.
start_first() {
  local ready=$1 failure=$2 pause=$3 deadline
  shift 3
  "$@" >/dev/null 2>&1 &
  first=$!
  deadline=$((SECONDS + timeout))
  until "$ready"; do
    if ((SECONDS >= deadline)) || ! kill -0 "$first" 2>/dev/null; then
      echo "single instance: $failure" >&2
      kill "$first" 2>/dev/null
      exit 1
    fi
    sleep "$pause"
  done
}

start_first window_shown "the first copy opened no window" 0.25 "$@"
sleep 2
window=$(xdotool search --name '^Varnowlet$' 2>/dev/null | head -n 1)
# Focus away from the window, so that a request to come forward shows in the focus.
xdotool windowfocus "$(xwininfo -root | awk '/Window id/ {print $4}')" 2>/dev/null || true

failed=0
second_start() {
  local label=$1
  shift
  local started=$SECONDS status
  timeout "$timeout" "$@" >/dev/null 2>"${SECOND_START_ERRORS:-/dev/null}"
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

# Whether a process holds the flock of FILE: read from /proc/locks, so that looking never takes
# the lock from under the program.
lock_held() {
  local inode
  inode=$(stat -c %i "$1" 2>/dev/null) || return 1
  awk -v inode="$inode" '$2 == "FLOCK" { n = split($6, id, ":"); if (id[n] == inode) found = 1 }
    END { exit !found }' /proc/locks
}

the_lock_is_held() { lock_held "$SINGLE_INSTANCE_LOCK"; }

if [[ -n ${SINGLE_INSTANCE_LOCK:-} ]]; then
  root_window=$(xwininfo -root | awk '/Window id/ {print $4}')
  xdotool windowfocus "$root_window" 2>/dev/null || true
  start_first the_lock_is_held "the new first copy never took the lock" 0.01 "$@"
  early_windows=$(windows)
  early_errors=$(mktemp)
  SECOND_START_ERRORS=$early_errors second_start \
    "a start while the first copy starts up ($early_windows windows then)" "$@"
  if grep -q 'could not ask the running copy' "$early_errors"; then
    echo "single instance: the starting copy did not hear the early start:" \
      "$(cat "$early_errors")" >&2
    failed=1
  fi
  rm -f "$early_errors"
  window=$(wait_for_window "$timeout" "$first") || window=""
  # The request waits for the window's loop; give it a moment to act on it.
  for _ in $(seq 40); do
    [[ -n $window && $(xdotool getwindowfocus 2>/dev/null) == "$window" ]] && break
    sleep 0.25
  done
  focused=$(xdotool getwindowfocus 2>/dev/null || true)
  if [[ -n $window && $focused == "$window" ]]; then
    echo "single instance: the starting copy came to the front for the early start"
  else
    echo "single instance: the starting copy did not come to the front for a start during" \
      "its start-up" >&2
    failed=1
  fi
  kill "$first" 2>/dev/null
  wait "$first" 2>/dev/null
fi

((failed == 0)) && echo "single instance: ok"
exit $failed
