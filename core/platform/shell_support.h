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

// Shows a message that ends the start-up where the user sees it: a message box on Windows,
// whose program has no console; nothing elsewhere, where the standard error stream shows it.
void show_start_failure(std::string_view text);

} // namespace varnowlet::platform
