#!/usr/bin/env bash
# Runs a Windows test executable under Wine for ctest. Output goes through a file, not ctest's
# pipe: Wine services that a test wakes (the desktop process, device services) inherit the
# standard streams and would otherwise hold the pipe open long after the test has ended.
# Wine 8 now and then stalls for good inside its server, with the test process and Wine's desktop
# process both waiting on it. Such a run is ended after WINE_TEST_TIMEOUT seconds (default 300;
# a whole run takes under two minutes even on a busy machine) and tried once more, naming every
# test this time so that a stall that repeats shows where it happens.
set -u
limit=${WINE_TEST_TIMEOUT:-300}
log=$(mktemp)
run() {
  timeout --kill-after=10 "$limit" wine "$@" </dev/null >"$log" 2>&1
}
run "$@"
status=$?
if ((status == 124 || status == 137)); then
  cat "$log"
  echo "wine-test: no end after ${limit} s; running again with every test named" >&2
  wineserver -k >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1
  args=()
  for arg in "$@"; do
    [[ $arg == --gtest_brief=1 ]] || args+=("$arg")
  done
  run "${args[@]}"
  status=$?
fi
cat "$log"
rm -f "$log"
exit $status
