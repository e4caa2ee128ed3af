// Platform operations built only from other platform operations, the same on every system.
#include "platform/api.h"
#include "common/util.h"

namespace varnowlet {

namespace platform {

OsResult<void> write_all(std::string_view bytes,
                         const std::function<OsResult<std::size_t>(std::string_view)>& write_some) {
    while (!bytes.empty()) {
        const auto put = write_some(bytes);
        if (!put) {
            return std::unexpected(put.error());
        }
        if (*put == 0 || *put > bytes.size()) {
            return std::unexpected(os_error(os_code::write_fault));
        }
        bytes.remove_prefix(*put);
    }
    return {};
}

std::u16string to_wide(std::string_view text) {
    std::u16string wide = utf8_to_utf16(text);
    wide.push_back(u'\0');
    return wide;
}

bool restart_elevated() {
    const auto self = executable_path();
    if (!self) {
        return false;
    }
    return shell_execute_runas(path_to_utf8(*self), "");
}

} // namespace platform
} // namespace varnowlet
