// The game library: the installed games, found afresh on every scan from the launchers' data,
// the uninstall entries and known game folders. Nothing of it is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace varnowlet {

// One detected game.
struct GameEntry {
    std::string id;       // profile key; its form depends on the source ("steam:570", ...)
    std::string name;     // as the source gives it
    std::string launcher; // "Steam", "Epic", "GOG", "EA", ..., "Installed", "Minecraft"
    std::string install_dir;
    std::optional<std::string> exe;           // full path of the main executable
    std::uint64_t size = 0;                   // bytes; 0 when the source gives none
    std::optional<std::uint64_t> last_played; // Unix seconds (Steam only)

    // "-" for size 0, else the size in the shared byte format.
    std::string size_text() const;
    // The file name of exe (after its last '\' or '/').
    std::optional<std::string> exe_file_name() const;

    bool operator==(const GameEntry&) const = default;
};

// Scans every source and returns the games in library order. Never fails.
std::vector<GameEntry> scan_game_library();

// The sort predicate of the library: most recently played first, then by lower-cased name.
bool game_order(const GameEntry& a, const GameEntry& b);

// Drops later entries of an already listed folder, then sorts stably with game_order.
std::vector<GameEntry> finish_library(std::vector<GameEntry> joined);

// ---- the sources, in scan order

std::vector<GameEntry> steam_games();
std::vector<GameEntry> epic_games();
std::vector<GameEntry> gog_games();
std::vector<GameEntry> uninstall_games();
std::vector<GameEntry> standalone_games();
std::vector<GameEntry> fixed_path_games();
std::vector<GameEntry> xbox_games();
std::vector<GameEntry> minecraft_games();

// GOG's games key below SOFTWARE (and SOFTWARE\WOW6432Node).
inline constexpr std::string_view gog_games_key = "GOG.com\\Games";

// ---- text rules shared by the sources

// The name lower-cased (full Unicode mapping) with every space replaced by '-'.
std::string game_slug(std::string_view name);
// An unsigned decimal number with optional '+', white space trimmed; 0 for anything else.
std::uint64_t read_game_number(std::string_view text);
// A path with a ".." part, with either separator.
bool has_parent_step(std::string_view path);
// A folder name that stays inside the folder it is joined to: not empty, not absolute or
// root-relative, no drive letter, no ".." part. Steam's installdir must be one.
bool is_plain_relative_folder(std::string_view name);
// A registry value's bytes as UTF-16LE text up to the first NUL; empty when absent or short.
std::string registry_text(Hive hive, std::string_view key_path, std::string_view value_name);
std::string registry_bytes_text(const std::vector<std::uint8_t>& bytes);

} // namespace varnowlet
