// Loading a DLL of Windows at run time, shared by the win32 implementations.
#pragma once

#include <windows.h>

namespace varnowlet::win32 {

// From the system folder only: a bare name would be looked up in the program's own folder
// first, where a planted file of that name (beside a downloaded exe) would run with the
// program's rights.
inline HMODULE load_system_library(const wchar_t* name) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace varnowlet::win32
