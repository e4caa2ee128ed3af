// Linux: the faces of the Debian font packages that install-deps.sh installs.
#include "platform/shell_support.h"

#include <cstdlib>

namespace varnowlet::platform {

std::vector<FontFile> font_files() {
    const std::filesystem::path root = "/usr/share/fonts/truetype";
    return {{"display", root / "opendin" / "OSP-DIN.ttf"},
            {"body", root / "open-sans" / "OpenSans-Regular.ttf"},
            {"mono", root / "dejavu" / "DejaVuSansMono.ttf"}};
}

void set_env_var(std::string_view name, std::string_view value) {
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void show_start_failure(std::string_view) {}

} // namespace varnowlet::platform
