// Power-management calls through powrprof.dll, loaded at run time so that a system without it
// (or without one of its functions) still runs, only without power control.
#include <windows.h>

#include "platform/power.h"
#include "platform/power_api_win32.h"
#include "platform/system_library_win32.h"

namespace varnowlet {

namespace win32 {

namespace {

// GetProcAddress gives a generic function pointer; going through void* keeps the conversion
// to the real signature free of -Wcast-function-type.
template <class F> bool look_up(HMODULE module, const char* name, F& slot) {
    // A missing export returns false and leaves the slot untouched.
    FARPROC address = GetProcAddress(module, name);
    if (!address) {
        return false;
    }
    void* raw = reinterpret_cast<void*>(address);
    slot = reinterpret_cast<F>(raw);
    return true;
}

std::optional<PowerApi> load_power_api() {
    HMODULE module = win32::load_system_library(L"powrprof.dll");
    if (!module) {
        return std::nullopt;
    }
    PowerApi api;
    // The && chain stops at the first missing function. The module is never freed, so the stored
    // pointers stay valid for the life of the process.
    const bool complete =
        look_up(module, "CallNtPowerInformation", api.call_nt_power_information) &&
        look_up(module, "PowerGetActiveScheme", api.get_active_scheme) &&
        look_up(module, "PowerSetActiveScheme", api.set_active_scheme) &&
        look_up(module, "PowerReadACValueIndex", api.read_ac_value_index) &&
        look_up(module, "PowerReadDCValueIndex", api.read_dc_value_index) &&
        look_up(module, "PowerWriteACValueIndex", api.write_ac_value_index) &&
        look_up(module, "PowerWriteDCValueIndex", api.write_dc_value_index);
    // A partial table is discarded, so callers only need to test has_value and never check
    // individual pointers.
    return complete ? std::optional(api) : std::nullopt;
}

} // namespace

const std::optional<PowerApi>& power_api() {
    // A function-local static is initialised once, thread-safely.
    static const std::optional<PowerApi> api = load_power_api();
    // A failed load is cached as well, so the library is not tried again later in the process.
    return api;
}

} // namespace win32

namespace {

// The fields are copied one by one, so nothing depends on the two GUID types sharing a memory
// layout.
GUID to_win(const Guid& guid) {
    GUID out{};
    out.Data1 = guid.data1;
    out.Data2 = guid.data2;
    out.Data3 = guid.data3;
    for (std::size_t i = 0; i < 8; ++i) {
        out.Data4[i] = guid.data4[i];
    }
    return out;
}

Guid from_win(const GUID& guid) {
    Guid out;
    out.data1 = guid.Data1;
    out.data2 = guid.Data2;
    out.data3 = guid.Data3;
    for (std::size_t i = 0; i < 8; ++i) {
        out.data4[i] = guid.Data4[i];
    }
    return out;
}

} // namespace

namespace power {

bool available() { return win32::power_api().has_value(); }

std::optional<Guid> active_scheme() {
    const auto& api = win32::power_api();
    if (!api) {
        return std::nullopt;
    }
    GUID* active = nullptr;
    // A null root key selects the system's default power settings. The call allocates the returned
    // GUID.
    if (api->get_active_scheme(nullptr, &active) != ERROR_SUCCESS || !active) {
        return std::nullopt;
    }
    const Guid result = from_win(*active);
    // The result is copied out before the allocated GUID is released.
    LocalFree(active);
    return result;
}

bool set_active_scheme(const Guid& plan) {
    const auto& api = win32::power_api();
    if (!api) {
        return false;
    }
    const GUID guid = to_win(plan);
    // Any return other than ERROR_SUCCESS is reported as false.
    return api->set_active_scheme(nullptr, &guid) == ERROR_SUCCESS;
}

std::optional<std::uint32_t> read_value(PowerLine line, const Guid& plan, const Guid& subgroup,
                                        const Guid& setting) {
    const auto& api = win32::power_api();
    if (!api) {
        return std::nullopt;
    }
    // The API takes pointers to GUIDs, so the converted values are kept in locals for the duration
    // of the call.
    const GUID p = to_win(plan);
    const GUID g = to_win(subgroup);
    const GUID s = to_win(setting);
    DWORD value = 0;
    // Both function pointers share one signature, so the AC or DC one is chosen once and called
    // the same way.
    const auto read = line == PowerLine::ac ? api->read_ac_value_index : api->read_dc_value_index;
    if (read(nullptr, &p, &g, &s, &value) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool write_value(PowerLine line, const Guid& plan, const Guid& subgroup, const Guid& setting,
                 std::uint32_t value) {
    const auto& api = win32::power_api();
    if (!api) {
        return false;
    }
    const GUID p = to_win(plan);
    const GUID g = to_win(subgroup);
    const GUID s = to_win(setting);
    const auto write =
        line == PowerLine::ac ? api->write_ac_value_index : api->write_dc_value_index;
    // For example, with line dc this calls PowerWriteDCValueIndex, and any error code gives false.
    return write(nullptr, &p, &g, &s, value) == ERROR_SUCCESS;
}

} // namespace power

} // namespace varnowlet
