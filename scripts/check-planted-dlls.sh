#!/usr/bin/env bash
# Plants opengl32.dll and dwmapi.dll beside a copy of the Windows program, as a drive-by download
# would in the Downloads folder, tells Wine to prefer such native copies to its own, and starts
# the program on the current X display under the running Wine prefix. The window must open and
# neither planted DLL may be loaded: each leaves a marker file when it is.
# Usage: check-planted-dlls.sh EXE PLANTED_DLL_FOLDER WORK_FOLDER
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/session.sh
source "$root/scripts/lib/session.sh"

exe=$1
planted=$2
work=$3
names=(opengl32 dwmapi)

rm -rf "$work"
mkdir -p "$work/downloads" "$work/markers"
cp "$exe" "$work/downloads/"
for name in "${names[@]}"; do
  cp "$planted/$name.dll" "$work/downloads/" || exit 1
done
VARNOWLET_PLANTED_MARKER_DIR=$(winepath -w "$work/markers")
export VARNOWLET_PLANTED_MARKER_DIR
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}opengl32,dwmapi=n,b"

wine "$work/downloads/$(basename "$exe")" >/dev/null 2>&1 &
program=$!
failed=0
if window=$(wait_for_window 40 "$program"); then
  # A few frames, so that the program has made its OpenGL calls.
  sleep 2
  # The program's window, shown and at its size: not a message box titled Varnowlet (an OpenGL
  # failure shows one) while the program's own window stays hidden.
  shown=""
  for id in $(xdotool search --onlyvisible --name '^Varnowlet$' 2>/dev/null); do
    size=$(xdotool getwindowgeometry --shell "$id" | sed -n 's/^\(WIDTH\|HEIGHT\)=//p' |
      paste -sd x)
    [[ $size == 1380x880 ]] && shown=$id
  done
  if ! kill -0 "$program" 2>/dev/null; then
    echo "planted DLLs: the program ended after opening its window" >&2
    failed=1
  elif [[ -z $shown ]]; then
    echo "planted DLLs: no 1380x880 window titled Varnowlet is shown" >&2
    failed=1
  else
    echo "planted DLLs: the window opened"
  fi
  close_program "planted DLLs" "$program" "$window" || failed=1
else
  echo "planted DLLs: no window titled Varnowlet within 40 s" >&2
  failed=1
  kill "$program" 2>/dev/null
fi
wait "$program" 2>/dev/null

for name in "${names[@]}"; do
  # The marker bears the name the DLL was loaded by, in whatever case the program asked for.
  if [[ -n $(find "$work/markers" -iname "$name.dll.loaded") ]]; then
    echo "planted DLLs: the $name.dll beside the program was loaded" >&2
    failed=1
  else
    echo "planted DLLs: the $name.dll beside the program was not loaded"
  fi
done
((failed == 0)) && echo "planted DLLs: ok"
exit $failed
