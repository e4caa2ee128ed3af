# Shared set-up of the scripts that run the real program: the virtual display, a throwaway data
# folder, a Wine prefix, and the window steps (wait for it, find it, close it as a window manager
# would). Sourced, never run: `source "$root/scripts/lib/session.sh"`.

# The screen every run uses: without a window manager Wine puts a 1380x880 client area at +4+23.
# -noreset: by default Xvfb resets whenever its last client leaves, and a program that connects
# during such a reset (between two short-lived xdotool calls, say) is refused its display.
virtual_screen="-screen 0 1600x1000x24 -noreset"

# Runs a command on a fresh virtual X display.
in_virtual_display() {
  xvfb-run -a -s "$virtual_screen" "$@"
}

# Creates a throwaway home under DIR (appdata, home, xdg) for the program to write into.
make_throwaway_home() {
  mkdir -p "$1"/{appdata,home,xdg}
}

# Sets home_env to the environment that points every per-user folder into the throwaway home
# DIR, so a run writes nothing into the user's folders: the data folder is DIR/appdata/Varnowlet.
# Used as `env "${home_env[@]}" program &`, so that $! is the program itself.
throwaway_env() {
  local dir=$1
  home_env=(APPDATA="$dir/appdata" HOME="$dir/home" XDG_DATA_HOME="$dir/xdg"
    XDG_CONFIG_HOME="$dir/xdg" XDG_CACHE_HOME="$dir/xdg/cache")
}

# Creates a Wine prefix under DIR and starts its server and services, headless and
# self-contained: Wine writes menus, trash and its socket under HOME, TMPDIR and the XDG folders,
# so those point into DIR too. Exports the environment for later wine commands.
start_wine_prefix() {
  local dir=$1
  # A server left over from an earlier run of this prefix would hold the old prefix open.
  WINEPREFIX=$dir/prefix wineserver -k >/dev/null 2>&1 || true
  rm -rf "$dir"
  mkdir -p "$dir"/{prefix,home,tmp,data,config}
  export WINEPREFIX=$dir/prefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export HOME=$dir/home TMPDIR=$dir/tmp
  export XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config
  # Wine's services inherit the standard streams of the command that starts them; on pipes they
  # stall every later piped run (ctest), so start them detached from all three. The server needs
  # the prefix folder to exist; wineboot fills it.
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot -i </dev/null >/dev/null 2>&1
  wine winecfg -v win10 </dev/null >/dev/null 2>&1
  # A crashing program would otherwise wait on the debugger's dialog for ever.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1
}

# Prints the id of the program's window once it is there; fails after SECONDS (default 40), or at
# once when the program PID, if given, has ended without one.
wait_for_window() {
  local deadline=$((SECONDS + ${1:-40})) program=${2:-} window
  while ((SECONDS < deadline)); do
    window=$(xdotool search --name '^Varnowlet$' 2>/dev/null | head -n 1) && [[ -n $window ]] && {
      echo "$window"
      return 0
    }
    if [[ -n $program ]] && ! kill -0 "$program" 2>/dev/null; then
      echo "the program ended before its window appeared" >&2
      return 1
    fi
    sleep 0.25
  done
  return 1
}

# Sets x and y to the screen position of the window's client area.
window_origin() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$1")
  x=$(sed -n 's/^X=//p' <<<"$geometry")
  y=$(sed -n 's/^Y=//p' <<<"$geometry")
}

# Closes the window as a window manager does: WM_DELETE_WINDOW, so the program's exit runs.
close_window() {
  python3 - "$1" <<'EOF'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
display = x.XOpenDisplay(None)
window = int(sys.argv[1])
protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
delete = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
class Event(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_char * 96)]
event = Event()
event.type = 33  # ClientMessage
event.window = window
event.message_type = protocols
event.format = 32
event.data[0] = delete
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.c_void_p]
x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush.argtypes = [ctypes.c_void_p]
x.XFlush(display)
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
x.XCloseDisplay(display)
EOF
}

# Closes the window and waits up to 20 s for the program to leave; kills it and fails when it
# does not. LABEL starts the messages.
close_program() {
  local label=$1 program=$2 window=$3
  close_window "$window" || echo "$label: could not ask the window to close" >&2
  local _
  for _ in $(seq 1 80); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.25
  done
  if kill -0 "$program" 2>/dev/null; then
    echo "$label: the program did not close" >&2
    kill "$program"
    return 1
  fi
}

# The Linux faces under the Windows file names of the three families, in the prefix's Fonts
# folder, so that pictures taken under Wine show real text.
install_family_faces() {
  local fonts=$WINEPREFIX/drive_c/windows/Fonts
  mkdir -p "$fonts"
  cp /usr/share/fonts/truetype/opendin/OSP-DIN.ttf "$fonts/bahnschrift.ttf"
  cp /usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf "$fonts/segoeui.ttf"
  cp /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$fonts/consola.ttf"
}

# Calls the script's run_linux, run_windows or both, as WHICH says; USAGE on anything else.
run_targets() {
  local which=$1 usage=$2
  case $which in
  linux) run_linux ;;
  windows) run_windows ;;
  both)
    run_linux
    run_windows
    ;;
  *)
    echo "usage: $usage" >&2
    exit 2
    ;;
  esac
}
