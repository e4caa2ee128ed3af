// The libraries the program loads on first use rather than at start (OpenGL and DWM, linked
// for delay-loading) come from the system folder only. Neither is on Windows' list of known
// system libraries: imported at start, or loaded by bare name, they would be looked up in the
// program's own folder first, where a file planted beside a downloaded exe would run inside
// the program, elevated after "Restart as administrator".
#include <windows.h>

#include <delayimp.h>

#include <string>

#include "platform/system_library_win32.h"

namespace {

FARPROC WINAPI load_from_system_folder(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary) return nullptr;
    // Import names are plain ASCII.
    const std::string name = info->szDll;
    const std::wstring wide_name(name.begin(), name.end());
    // When this fails the loader's own attempt follows, and main has limited every load by bare
    // name to the system folder by then.
    void* module = varnowlet::win32::load_system_library(wide_name.c_str());
    return reinterpret_cast<FARPROC>(module);
}

} // namespace

// The delay-load helper asks this hook before it loads a library itself.
PfnDliHook __pfnDliNotifyHook2 = load_from_system_folder;
