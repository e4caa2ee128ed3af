// Platform operations built only from other platform operations, the same on every system.
#include "platform/api.h"
#include "common/util.h"

namespace varnowlet {

std::string OsError::message() const { return text + " (os error " + std::to_string(code) + ")"; }

namespace platform {

bool restart_elevated() {
    const auto self = executable_path();
    if (!self) {
        return false;
    }
    return shell_execute_runas(path_to_utf8(*self), "");
}

} // namespace platform
} // namespace varnowlet
