// A DLL that bears the name of a system library (built as opengl32.dll and dwmapi.dll) and is
// planted beside the program, as a drive-by download would plant one beside a downloaded exe.
// When loaded it leaves a marker file, NAME.loaded, in the folder that
// VARNOWLET_PLANTED_MARKER_DIR names, so that a check sees it ran even when the program goes on.
#include <windows.h>

#include <cwchar>

namespace {

void leave_marker(HMODULE module) {
    wchar_t folder[MAX_PATH];
    const DWORD folder_length =
        GetEnvironmentVariableW(L"VARNOWLET_PLANTED_MARKER_DIR", folder, MAX_PATH);
    wchar_t own_path[MAX_PATH];
    const DWORD path_length = GetModuleFileNameW(module, own_path, MAX_PATH);
    if (folder_length == 0 || folder_length >= MAX_PATH || path_length == 0 ||
        path_length >= MAX_PATH)
        return;
    const wchar_t* slash = std::wcsrchr(own_path, L'\\');
    wchar_t marker[2 * MAX_PATH];
    std::swprintf(marker, 2 * MAX_PATH, L"%ls\\%ls.loaded", folder, slash ? slash + 1 : own_path);
    HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) leave_marker(instance);
    return TRUE;
}
