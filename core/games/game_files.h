// The file-system view of the game sources: paths as Windows path texts, joined the Windows
// way, looked at through the platform's folder listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnowlet::game_files {

// One entry of a folder listing, its name as UTF-8 (nullopt-like empty when not valid).
struct Entry {
    std::string name;
    bool name_valid = true;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool real_folder = false; // a folder that is not a link or junction
};

// The platform's path join on path texts: a drive-qualified second part replaces the first, a
// rooted one keeps only the first part's drive.
std::string join(std::string_view base, std::string_view part);
// The parent folder's text; none when the path has no parent.
std::optional<std::string> parent(std::string_view path);
std::string_view file_name(std::string_view path);

bool exists(std::string_view path);
// A folder that is not a link or junction.
bool is_folder(std::string_view path);
// Neither a folder nor a link or junction.
bool is_file(std::string_view path);
// The entries in the order the system lists them; none when the folder cannot be listed.
std::optional<std::vector<Entry>> list(std::string_view folder);
// The whole file as UTF-8 text; none when it cannot be read or is not valid UTF-8.
std::optional<std::string> read_text(std::string_view file);

// ASCII letters compared without case, every other byte exactly.
bool equal_ascii_nocase(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view text);

} // namespace varnowlet::game_files
