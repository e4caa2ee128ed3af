// What the program's window needs of the system: font files, its own environment and the
// command line as Unicode text.
#pragma once

#include <cstdint>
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

// Which code points a fallback face is asked for: any, or only one script's blocks (so that a
// large face is read only when a text of its script is shown).
enum class FontScript : std::uint8_t { Any, Cjk, Hangul };

struct FallbackFont {
    std::filesystem::path path;
    int face = 0; // the face inside a collection (.ttc)
    FontScript script = FontScript::Any;
};

// The faces asked, in order, for the code points the three families lack. Files may be missing.
std::vector<FallbackFont> fallback_font_files();

// Sets a variable in this process's environment (UTF-8 text).
void set_env_var(std::string_view name, std::string_view value);

// Shows a message that ends the start-up where the user sees it: a message box on Windows,
// whose program has no console; nothing elsewhere, where the standard error stream shows it.
void show_start_failure(std::string_view text);

} // namespace varnowlet::platform
