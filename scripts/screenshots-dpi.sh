#!/usr/bin/env bash
# The Windows build under Wine on a 1920x1080 virtual display at 96, 120 and 144 DPI (Wine's
# LogPixels in a throwaway prefix): one screenshot each, with the window's geometry, to show
# sharp text, the window inside the screen and the same layout in points.
# Writes build/screenshots/dpi/dpi-N.png. Usage: screenshots-dpi.sh [DPI...]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
exe=$root/build/windows/gui/varnowlet.exe
out=$root/build/screenshots/dpi
work=$root/build/screenshots-work/dpi
dpis=("$@")
((${#dpis[@]})) || dpis=(96 120 144)
rm -rf "$work" "$out"
mkdir -p "$out" "$work"/{prefix,home,tmp,data,config}
export WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME=$work/home TMPDIR=$work/tmp XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot -i </dev/null >/dev/null 2>&1
wine winecfg -v win10 </dev/null >/dev/null 2>&1
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
cp /usr/share/fonts/truetype/opendin/OSP-DIN.ttf "$fonts/bahnschrift.ttf"
cp /usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf "$fonts/segoeui.ttf"
cp /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$fonts/consola.ttf"

shoot() {
  local dpi=$1
  wine "$exe" dashboard >/dev/null 2>&1 &
  local pid=$! window="" deadline=$((SECONDS + 120))
  until window=$(xdotool search --name '^Varnowlet$' 2>/dev/null | head -n 1) && [[ -n $window ]]; do
    ((SECONDS < deadline)) || { echo "no window at $dpi DPI" >&2; return 1; }
    sleep 0.25
  done
  sleep 4
  import -window root "$out/dpi-$dpi.png"
  echo "$dpi DPI: $(xwininfo -id "$window" | awk '/Absolute upper-left X|Absolute upper-left Y|Width|Height/ {printf "%s=%s ", $(NF-1), $NF}')"
  kill "$pid" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  wait "$pid" 2>/dev/null || true
}

for dpi in "${dpis[@]}"; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    </dev/null >/dev/null 2>&1
  wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
    /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1 || true
  xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "$(declare -f shoot); exe='$exe' out='$out' shoot $dpi"
done
wineserver -k >/dev/null 2>&1 || true
rm -rf "$work"
ls "$out"
