#!/usr/bin/env bash
# Runs a Windows test executable under Wine for ctest. Output goes through a file, not ctest's
# pipe: Wine services that a test wakes (the desktop process, device services) inherit the
# standard streams and would otherwise hold the pipe open long after the test has ended.
set -u
log=$(mktemp)
wine "$@" </dev/null >"$log" 2>&1
status=$?
cat "$log"
rm -f "$log"
exit $status
