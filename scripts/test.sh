#!/usr/bin/env bash
# Builds and tests both targets: Linux natively (tests, then the window under a virtual display),
# Windows cross-built with mingw-w64 and its tests run through ctest under a headless Wine.
# Exits non-zero on any failure. CTEST_PARALLEL_LEVEL is honoured (default: one test at a time).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# shellcheck source=lib/session.sh
source "$root/scripts/lib/session.sh"

linux_build=$root/build/linux
windows_build=$root/build/windows
wine_dir=$windows_build/wine

timings=()
step_name=""
step_started=0
total_started=$SECONDS

end_step() {
  if [[ -n $step_name ]]; then
    timings+=("$(printf '  %-26s %4d s' "$step_name" $((SECONDS - step_started)))")
    step_name=""
  fi
}
step() {
  end_step
  step_name=$1
  step_started=$SECONDS
  echo "==> $1"
}

wine_started=0
cleanup() {
  local status=$?
  if ((wine_started)); then
    wineserver -k >/dev/null 2>&1 || true
    # The prefix is about 700 MB: keep it only when asked or when something failed.
    if [[ ${KEEP_WINEPREFIX:-0} != 1 && $status == 0 ]]; then
      rm -rf "$wine_dir"
    fi
  fi
  end_step
  echo "==> timings"
  printf '%s\n' "${timings[@]}"
  printf '  %-26s %4d s\n' total $((SECONDS - total_started))
  if ((status == 0)); then
    echo "==> all checks passed"
  else
    echo "==> FAILED (status $status)" >&2
  fi
}
trap cleanup EXIT

# Runs ctest in a build folder; prints its summary lines, or everything when it fails.
run_ctest() {
  local label=$1 dir=$2 log=$2/ctest.log
  if ctest --test-dir "$dir" --output-on-failure --no-tests=error >"$log" 2>&1; then
    grep -E 'tests passed|tests failed|Total Test time' "$log" | sed "s/^/  $label: /"
  else
    cat "$log"
    echo "$label: ctest failed" >&2
    return 1
  fi
}

# The program as shipped: no debug information inside, a .gnu_debuglink to the file beside it.
check_shipped() {
  local program=$1 objdump=$2 sections
  sections=$("$objdump" -h "$program")
  if grep -q '\.debug_info' <<<"$sections"; then
    echo "$program still carries its debug information" >&2
    return 1
  fi
  if ! grep -q '\.gnu_debuglink' <<<"$sections" || [[ ! -s $program.debug ]]; then
    echo "$program has no linked debug file beside it ($program.debug)" >&2
    return 1
  fi
  echo "  shipped: $(basename "$program") $(stat -c %s "$program") bytes;" \
    "debug file $(basename "$program").debug $(stat -c %s "$program.debug") bytes"
}

# Windows' known system libraries (the KnownDLLs list, and ntdll): the loader takes them from
# the system folder whatever lies beside the program. Any other DLL imported at start is looked
# up in the program's own folder first, where a file planted beside a downloaded exe would run
# inside the program: such a DLL is loaded on first use from the system folder instead.
known_dlls=(advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32
  msctf msvcrt normaliz nsi ntdll ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32
  shlwapi user32 wldap32 ws2_32)
check_known_imports() {
  local program=$1 dlls=$2 dll
  for dll in $dlls; do
    if [[ " ${known_dlls[*]} " != *" $(basename "${dll,,}" .dll) "* ]]; then
      echo "$program imports $dll at start, not a known system library (imports: $dlls)" >&2
      return 1
    fi
  done
  echo "  PE32+ GUI x86-64; imports only known system libraries: $dlls"
}

step "install dependencies"
bash scripts/install-deps.sh

step "format check"
mapfile -t sources < <(find core gui tests -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)
unformatted=()
for f in "${sources[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if ((${#unformatted[@]})); then
  echo "  note: not clang-formatted: ${unformatted[*]}"
else
  echo "  ${#sources[@]} files formatted"
fi

step "include check"
bash scripts/check-includes.sh

step "linux configure+build"
cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$linux_build"

check_shipped "$linux_build/gui/varnowlet" objdump

step "linux tests"
run_ctest linux "$linux_build"

step "linux window check"
check_dir=$linux_build/window-check
rm -rf "$check_dir"
make_throwaway_home "$check_dir"
throwaway_env "$check_dir"
(
  export "${home_env[@]}"
  in_virtual_display bash scripts/check-window.sh "$linux_build/gui/varnowlet" 1380x880 20
)

step "linux two starts"
rm -rf "$check_dir"
mkdir -p "$check_dir"/{appdata,data,config,home}
env APPDATA="$check_dir/appdata" XDG_DATA_HOME="$check_dir/data" \
  XDG_CONFIG_HOME="$check_dir/config" HOME="$check_dir/home" \
  SINGLE_INSTANCE_LOCK="$check_dir/appdata/Varnowlet/varnowlet.lock" \
  xvfb-run -a -s "$virtual_screen" \
  bash scripts/check-single-instance.sh "$linux_build/gui/varnowlet"

step "windows configure"
cmake -S . -B "$windows_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

step "wine prefix"
# Test discovery runs the test executables at build time, so the prefix comes first.
unset DISPLAY WAYLAND_DISPLAY
wine_started=1
start_wine_prefix "$wine_dir"

step "windows build"
cmake --build "$windows_build"

step "windows executable check"
exe=$windows_build/gui/varnowlet.exe
headers=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -qE '^Magic[[:space:]]+020b' <<<"$headers" || {
  echo "$exe is not a PE32+ executable" >&2
  exit 1
}
grep -qE '^Subsystem[[:space:]]+0+2[[:space:]]' <<<"$headers" || {
  echo "$exe is not a GUI-subsystem executable" >&2
  exit 1
}
dlls=$(grep -E 'DLL Name:' <<<"$headers" | awk '{print $3}' | sort -u | tr '\n' ' ')
if grep -qiE 'libstdc|libgcc|libwinpthread|mingw' <<<"$dlls"; then
  echo "$exe imports toolchain DLLs (not statically linked): $dlls" >&2
  exit 1
fi
check_known_imports "$exe" "$dlls"
check_shipped "$exe" x86_64-w64-mingw32-objdump
# The embedded application manifest: without it Windows stretches the window on a high-DPI screen.
manifest=$(strings -a "$exe" | sed -n '/<assembly /,/<\/assembly>/p')
for part in 'PerMonitorV2' '<longPathAware[^>]*>true<' 'level="asInvoker"' \
  '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a'; do
  grep -q -- "$part" <<<"$manifest" || {
    echo "$exe: the application manifest lacks $part" >&2
    exit 1
  }
done
echo "  manifest: per-monitor DPI v2, long paths, Windows 10/11, asInvoker"

step "windows tests (wine)"
run_ctest windows "$windows_build"

step "windows two starts (wine)"
# Wine's desktop process must start inside the virtual display: a fresh server for this step.
wineserver -k >/dev/null 2>&1 || true
xvfb-run -a -s "$virtual_screen" bash scripts/check-single-instance.sh wine "$exe"
wineserver -k >/dev/null 2>&1 || true
# A start during the first copy's start-up reaches it through a broadcast, which needs a desktop.
xvfb-run -a -s "$virtual_screen" bash scripts/wine-test.sh \
  "$windows_build/tests/varnowlet_tests.exe" --gtest_filter='WindowsFrontRequests.*' --gtest_brief=1
wineserver -k >/dev/null 2>&1 || true

step "windows planted DLLs (wine)"
in_virtual_display bash scripts/check-planted-dlls.sh "$exe" "$windows_build/tests/planted" \
  "$windows_build/planted-check"
wineserver -k >/dev/null 2>&1 || true
end_step
