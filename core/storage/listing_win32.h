// Reading a directory listing to its end on Windows. Kept apart from the listing itself so that
// tests can drive it with a failing step.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>

namespace varnowlet::platform::detail {

// Hands the first entry and every following one to on_entry; `next` is FindNextFileW or a
// stand-in for it. The listing is complete only when the system says there are no more files:
// any other failure cuts it short and is the error.
template <class Next, class OnEntry>
std::expected<void, std::uint32_t> read_listing(WIN32_FIND_DATAW& data, Next&& next,
                                                OnEntry&& on_entry) {
    do {
        on_entry(data);
    } while (next(data));
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) {
        return std::unexpected(static_cast<std::uint32_t>(error));
    }
    return {};
}

} // namespace varnowlet::platform::detail
