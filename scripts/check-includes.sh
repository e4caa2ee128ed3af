#!/usr/bin/env bash
# Fails when a source file of core/ or gui/ includes a header from a folder above its own.
# Includes name their folder ("tweaks/engine.h"); a name without a folder is the file's own.
#
# The floors, lowest first. A folder may include its own folder and any folder on a lower floor,
# never a neighbour on its own floor; folders joined by '+' are one room (the shell runs the
# screens and the screens read the shell's state).
#   0 common              text, Unicode, JSON: needs nothing of ours
#   1 platform            every call into the system, the data folder and the document store
#   2 tweaks storage      the engine and journal; the disk tools
#   3 measure games       proof runs apply tweaks; the library reads disks and flags tweaks
#   4 automation          drives games, tweaks and processes by ticks
#   5 kit                 gui: theme, widgets, text helpers over the core's types
#   6 shell+screens       gui: the App and the screens
# tests/ and bench/ stand above every floor and are not checked.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

floors=(
  "common"
  "platform"
  "tweaks storage"
  "measure games"
  "automation"
  "kit"
  "shell+screens"
)

# One awk over every file: "floor room" per folder, then the include lines.
mapfile -t files < <(find core gui -mindepth 2 \( -name '*.cpp' -o -name '*.h' \) | sort)
awk -v floors="$(printf '%s\n' "${floors[@]}")" '
  BEGIN {
    n = split(floors, levels, "\n")
    for (level = 1; level <= n; level++) {
      rooms = split(levels[level], room_list, " ")
      for (r = 1; r <= rooms; r++) {
        members = split(room_list[r], folder_list, "+")
        for (m = 1; m <= members; m++) {
          floor_of[folder_list[m]] = level - 1
          room_of[folder_list[m]] = room_list[r]
        }
      }
    }
  }
  FNR == 1 {
    split(FILENAME, parts, "/")
    own = parts[2]
    files++
    if (!(own in floor_of)) {
      print FILENAME ": folder \"" own "\" stands on no floor (add it to scripts/check-includes.sh)"
      faults++
    }
  }
  /^[ \t]*#[ \t]*include[ \t]*"/ {
    target = $0
    sub(/^[^"]*"/, "", target)
    sub(/".*$/, "", target)
    if (index(target, "/") == 0 || !(own in floor_of)) next # a file of its own folder
    to = substr(target, 1, index(target, "/") - 1)
    if (!(to in floor_of)) {
      print FILENAME ":" FNR ": includes \"" target "\" from \"" to "\", which is no floor of the program"
      faults++
    } else if (room_of[to] != room_of[own] && floor_of[to] >= floor_of[own]) {
      print FILENAME ":" FNR ": includes \"" target "\": " own " (floor " floor_of[own] \
        ") may not include " to " (floor " floor_of[to] ")"
      faults++
    }
  }
  END {
    if (faults) {
      print "include check: " faults " upward or unknown includes" > "/dev/stderr"
      exit 1
    }
    print "  include check: " files " files, no include runs upward"
  }
' "${files[@]}"
