// What the program's window needs of the system: font files, its own environment and the
// command line as Unicode text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnowlet::platform {

struct FontFile {
    const char* family; // "display", "body" or "mono"
    std::filesystem::path path;
};

// In family order display, body, mono. A file may be missing: the caller skips it.
std::vector<FontFile> font_files();

// Sets a variable in this process's environment (UTF-8 text).
void set_env_var(std::string_view name, std::string_view value);

// The arguments after the program path as UTF-8; on Windows read as UTF-16 from the system.
std::vector<std::string> program_arguments(int argc, char** argv);

} // namespace varnowlet::platform
