// The power-management library's seven functions, looked up at run time. Windows only: the
// table is complete or absent, loaded once for the whole process and never unloaded.
#pragma once

#include <windows.h>

#include <optional>

namespace varnowlet::win32 {

struct PowerApi {
    LONG(WINAPI* call_nt_power_information)(int, PVOID, ULONG, PVOID, ULONG) = nullptr;
    DWORD(WINAPI* get_active_scheme)(HKEY, GUID**) = nullptr;
    DWORD(WINAPI* set_active_scheme)(HKEY, const GUID*) = nullptr;
    DWORD(WINAPI* read_ac_value_index)
    (HKEY, const GUID*, const GUID*, const GUID*, LPDWORD) = nullptr;
    DWORD(WINAPI* read_dc_value_index)
    (HKEY, const GUID*, const GUID*, const GUID*, LPDWORD) = nullptr;
    DWORD(WINAPI* write_ac_value_index)
    (HKEY, const GUID*, const GUID*, const GUID*, DWORD) = nullptr;
    DWORD(WINAPI* write_dc_value_index)
    (HKEY, const GUID*, const GUID*, const GUID*, DWORD) = nullptr;
};

// The first call loads the library; every later call, from any thread, returns the same table.
const std::optional<PowerApi>& power_api();

} // namespace varnowlet::win32
