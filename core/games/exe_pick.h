// Choosing a game's main executable inside its folder, and the folder keys of the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnowlet {

struct PickedExe {
    std::string path; // path text of the executable
    std::uint64_t size = 0;
    bool operator==(const PickedExe&) const = default;
};

// Walks the folder (six levels deep) and returns the best scoring executable; none when no
// file qualifies. Folders that cannot be listed add nothing.
std::optional<PickedExe> pick_game_exe(std::string_view folder, std::string_view game_name);

// The words of a name: lower-cased, split at every character that is neither a letter nor a
// number, pieces of up to 2 bytes dropped.
std::vector<std::string> name_words(std::string_view text);

// The duplicate key of a folder: '/' as '\', no trailing '\', lower-cased.
std::string normalise_game_path(std::string_view folder);

// True when the lower-cased file name holds one of the words of uninstallers, installers,
// crash reporters, servers and tools.
bool has_skip_word(std::string_view lower_file_name);

// An executable named by launcher data or an uninstall entry, accepted only when it is a
// regular ".exe" file (not a link) inside the install folder, reached without ".." and without
// passing a linked folder, and not an uninstaller or tool by its name. Returns the candidate's
// path text when accepted.
std::optional<std::string> accept_named_exe(std::string_view install_dir,
                                            std::string_view candidate);

} // namespace varnowlet
