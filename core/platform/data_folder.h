// The per-user data folder that holds every JSON store: %APPDATA%\Varnowlet, or where the
// platform keeps user data when APPDATA is not set.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/os_error.h"

namespace varnowlet {

// The per-user folder of every JSON store (not created here).
std::filesystem::path data_dir();
// data_dir after creating it with all missing parents.
OsResult<std::filesystem::path> ensure_data_dir();
std::filesystem::path data_file(std::string_view file_name);

} // namespace varnowlet
