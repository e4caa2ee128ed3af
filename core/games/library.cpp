/*
 * Builds the game library from eight sources: Steam libraries, Epic manifests, GOG and uninstall
 * registry entries, a table of standalone games, fixed paths, XboxGames folders and the Minecraft
 * folder. Each source returns GameEntry values with an id, a launcher label, an install folder
 * and, when one is found, an executable. Named executables go through accept_named_exe; otherwise
 * pick_game_exe scores the folder. scan_game_library joins the sources in a fixed order, and
 * finish_library keeps the first entry per normalised install folder, then orders by last played
 * and name.
 */
#include "games/library.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "common/unicode.h"
#include "common/util.h"
#include "games/exe_pick.h"
#include "games/game_files.h"
#include "storage/disk.h"

namespace varnowlet {

namespace files = game_files;

namespace {

// Appends the fields in GameEntry's order; size 0 and no last_played are the defaults for sources
// that do not know them.
void add_entry(std::vector<GameEntry>& games, std::string id, std::string name,
               std::string launcher, std::string install_dir, std::optional<std::string> exe,
               std::uint64_t size = 0, std::optional<std::uint64_t> last_played = std::nullopt) {
    games.push_back(GameEntry{std::move(id), std::move(name), std::move(launcher),
                              std::move(install_dir), std::move(exe), size, last_played});
}

// Keeps only the path of pick_game_exe's choice and drops its size.
std::optional<std::string> picked_path(std::string_view folder, std::string_view name) {
    if (auto picked = pick_game_exe(folder, name)) {
        return std::move(picked->path);
    }
    return std::nullopt;
}

// An executable that launcher data names, when it is safe to start; else the scoring walk.
std::optional<std::string> named_or_picked(std::string_view install_dir, std::string_view named,
                                           std::string_view game_name) {
    if (auto accepted = accept_named_exe(install_dir, named)) {
        return accepted;
    }
    return picked_path(install_dir, game_name);
}

// Removes any run of quotes at either end, not just a matched pair, so ""C:\g"" becomes C:\g.
std::string_view strip_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '"') {
        text.remove_suffix(1);
    }
    return text;
}

// Cuts at the first comma, e.g. an icon text "C:\g\game.exe,0" becomes "C:\g\game.exe".
std::string_view before_comma(std::string_view text) { return text.substr(0, text.find(',')); }

} // namespace

// A size of zero means unknown and shows as "-".
std::string GameEntry::size_text() const { return size == 0 ? "-" : format_bytes(size); }

std::optional<std::string> GameEntry::exe_file_name() const {
    if (!exe) {
        return std::nullopt;
    }
    return std::string(files::file_name(*exe));
}

// ---- text rules

std::string game_slug(std::string_view name) {
    // Only lower-cases and turns spaces into hyphens; "Rocket League" becomes "rocket-league", and
    // other characters stay.
    std::string slug = unicode::to_lower(name);
    std::ranges::replace(slug, ' ', '-');
    return slug;
}

// Splits at both kinds of slash and is true only for a component that is exactly "..". "a\..\b" is
// true, "a..b" and an empty path are false.
bool has_parent_step(std::string_view path) {
    std::size_t start = 0;
    for (;;) {
        const auto end = path.find_first_of("\\/", start);
        if (path.substr(start, end - start) == "..") {
            return true;
        }
        if (end == std::string_view::npos) {
            return false;
        }
        start = end + 1;
    }
}

// True only for a non-empty path that stays under the folder it is joined to: no leading slash, no
// colon and no ".." component.
bool is_plain_relative_folder(std::string_view name) {
    // A drive letter ("C:", "C:dir") and a stream name both hold a colon.
    return !name.empty() && name.front() != '\\' && name.front() != '/' &&
           name.find(':') == std::string_view::npos && !has_parent_step(name);
}

// Returns 0 for anything that is not plain decimal digits after trimming and an optional '+', and
// for overflow, so 0 also means unknown. "  +42 " gives 42, and "4x" gives 0.
std::uint64_t read_game_number(std::string_view text) {
    text = unicode::trim_white_space(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return 0;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // value is at most (max - digit) / 10 exactly when value * 10 + digit still fits in 64
        // bits.
        if (value > (UINT64_MAX - digit) / 10) {
            return 0;
        }
        value = value * 10 + digit;
    }
    return value;
}

// Reads little-endian UTF-16 units up to the first zero unit; an odd last byte is ignored. The
// bytes 41 00 42 00 00 00 give "AB".
std::string registry_bytes_text(const std::vector<std::uint8_t>& bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    return utf16_to_utf8(units);
}

// Any failure, an absent value, or fewer than 2 bytes gives "", which the callers treat as
// missing. The value type is not checked.
std::string registry_text(Hive hive, std::string_view key_path, std::string_view value_name) {
    const auto value = reg_read_value(hive, key_path, value_name);
    if (!value || !*value || (*value)->bytes.size() < 2) {
        return {};
    }
    return registry_bytes_text((*value)->bytes);
}

// ---- frame

bool game_order(const GameEntry& a, const GameEntry& b) {
    const std::uint64_t la = a.last_played.value_or(0);
    const std::uint64_t lb = b.last_played.value_or(0);
    if (la != lb) {
        return la > lb;
    }
    return unicode::to_lower(a.name) < unicode::to_lower(b.name);
}

// The first entry per normalised install folder survives, so scan_game_library's source order
// decides between duplicates.
std::vector<GameEntry> finish_library(std::vector<GameEntry> joined) {
    std::vector<GameEntry> kept;
    std::unordered_set<std::string> seen;
    for (auto& game : joined) {
        if (seen.insert(normalise_game_path(game.install_dir)).second) {
            kept.push_back(std::move(game));
        }
    }
    // Lower-case the names once, not in every comparison.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        keys.emplace_back(unicode::to_lower(kept[i].name), i);
    }
    // The same order as game_order, on names lower-cased once. stable_sort keeps the source order
    // for equal keys.
    std::ranges::stable_sort(keys, [&](const auto& a, const auto& b) {
        const std::uint64_t la = kept[a.second].last_played.value_or(0);
        const std::uint64_t lb = kept[b.second].last_played.value_or(0);
        if (la != lb) {
            return la > lb;
        }
        return a.first < b.first;
    });
    std::vector<GameEntry> ordered;
    ordered.reserve(kept.size());
    for (const auto& key : keys) {
        ordered.push_back(std::move(kept[key.second]));
    }
    return ordered;
}

std::vector<GameEntry> scan_game_library() {
    std::vector<GameEntry> joined;
    // This order decides which source wins when two of them name the same install folder.
    for (auto source : {steam_games, epic_games, gog_games, uninstall_games, standalone_games,
                        fixed_path_games, xbox_games, minecraft_games}) {
        auto found = source();
        std::ranges::move(found, std::back_inserter(joined));
    }
    return finish_library(std::move(joined));
}

// ---- Steam

namespace {

// Tried in addition to the registry's SteamPath, each only when it exists.
constexpr std::array<std::string_view, 4> steam_fixed_roots = {
    "C:\\Program Files (x86)\\Steam", "C:\\Program Files\\Steam", "D:\\Steam", "E:\\Steam"};
// Manifests with one of these app ids are skipped.
constexpr std::array<std::string_view, 4> steam_runtime_apps = {"228980", "1070560", "1391110",
                                                                "1628350"};
// A lower-cased name that contains any of these words is skipped.
constexpr std::array<std::string_view, 4> steam_tool_words = {
    "redistributable", "steam linux runtime", "proton", "steamworks"};

// Each pair of backslashes becomes one, as in the quoted values of libraryfolders.vdf; three in a
// row become two.
std::string single_backslashes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            ++i;
        }
    }
    return out;
}

// The registry root comes first and is kept without an existence check; the fixed roots are kept
// only when they exist. Each root counts as a library itself, together with every existing "path"
// in its libraryfolders.vdf. Duplicates by normalised path keep the first one.
std::vector<std::string> steam_libraries() {
    std::vector<std::string> roots;
    if (auto path = reg_read_string(Hive::Hkcu, "Software\\Valve\\Steam", "SteamPath")) {
        roots.push_back(std::move(*path));
    }
    for (const auto root : steam_fixed_roots) {
        if (files::exists(root)) {
            roots.emplace_back(root);
        }
    }
    std::vector<std::string> libraries;
    for (const auto& root : roots) {
        libraries.push_back(root);
        const auto text = files::read_text(files::join(root, "steamapps\\libraryfolders.vdf"));
        if (!text) {
            continue;
        }
        for (const auto value : quoted_values(*text, "\"path\"")) {
            std::string library = single_backslashes(value);
            if (files::exists(library)) {
                libraries.push_back(std::move(library));
            }
        }
    }
    std::vector<std::string> unique;
    std::unordered_set<std::string> seen;
    for (auto& library : libraries) {
        if (seen.insert(normalise_game_path(library)).second) {
            unique.push_back(std::move(library));
        }
    }
    return unique;
}

void read_app_manifest(const std::string& library, const std::string& steamapps,
                       const std::string& file_name, std::vector<GameEntry>& games) {
    const auto text = files::read_text(files::join(steamapps, file_name));
    if (!text) {
        return;
    }
    const auto name = quoted_value(*text, "\"name\"");
    const auto folder_name = quoted_value(*text, "\"installdir\"");
    if (!name || name->empty() || !folder_name || !is_plain_relative_folder(*folder_name)) {
        return; // a folder outside the library is never one of its games
    }
    // The app id lies between "appmanifest_" (12 bytes) and ".acf" (4 bytes):
    // "appmanifest_440.acf" gives "440".
    const std::string app_id = file_name.substr(12, file_name.size() - 12 - 4);
    if (std::ranges::find(steam_runtime_apps, app_id) != steam_runtime_apps.end()) {
        return;
    }
    const std::string lower_name = unicode::to_lower(*name);
    if (std::ranges::any_of(steam_tool_words, [&](std::string_view word) {
            return lower_name.find(word) != std::string::npos;
        })) {
        return;
    }
    // A missing field reads as "", which gives 0; a LastPlayed of 0 is stored as none.
    const std::uint64_t size = read_game_number(quoted_value(*text, "\"SizeOnDisk\"").value_or(""));
    const std::uint64_t played =
        read_game_number(quoted_value(*text, "\"LastPlayed\"").value_or(""));
    // A game's folder is <library>\steamapps\common\<installdir>.
    const std::string folder = files::join(files::join(library, "steamapps\\common"), *folder_name);
    if (!files::exists(folder)) {
        return;
    }
    add_entry(games, "steam:" + app_id, std::string(*name), "Steam", folder,
              picked_path(folder, *name), size,
              played == 0 ? std::nullopt : std::optional<std::uint64_t>(played));
}

} // namespace

std::vector<GameEntry> steam_games() {
    std::vector<GameEntry> games;
    for (const auto& library : steam_libraries()) {
        const std::string steamapps = files::join(library, "steamapps");
        const auto entries = files::list(steamapps);
        if (!entries) {
            continue;
        }
        for (const auto& entry : *entries) {
            const std::string& name = entry.name;
            // Only files named appmanifest_*.acf are read as manifests.
            if (name.size() >= 12 && name.starts_with("appmanifest_") && name.ends_with(".acf")) {
                read_app_manifest(library, steamapps, name, games);
            }
        }
    }
    return games;
}

// ---- Epic

namespace {

// Gives "" when the document is not an object, the key is missing, or its value is not a string.
std::string json_text(const nlohmann::json& document, const char* key) {
    if (!document.is_object()) {
        return {};
    }
    const auto found = document.find(key);
    if (found == document.end() || !found->is_string()) {
        return {};
    }
    return found->get<std::string>();
}

// Needs exactly "item" after the last dot, with case, and at least one byte before the dot, so
// ".item" alone is refused.
bool has_item_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    return name.substr(dot + 1) == "item";
}

} // namespace

std::vector<GameEntry> epic_games() {
    std::vector<GameEntry> games;
    const auto program_data = platform::env_var("ProgramData");
    if (!program_data) {
        return games;
    }
    const std::string folder =
        files::join(*program_data, "Epic\\EpicGamesLauncher\\Data\\Manifests");
    const auto entries = files::list(folder);
    if (!entries) {
        return games;
    }
    for (const auto& entry : *entries) {
        if (!entry.name_valid || !has_item_extension(entry.name)) {
            continue;
        }
        const auto text = files::read_text(files::join(folder, entry.name));
        // Text that starts with the UTF-8 byte order mark is skipped rather than parsed.
        if (!text || text->starts_with("\xEF\xBB\xBF")) {
            continue;
        }
        // Parsing without exceptions: bad JSON gives a discarded value instead of throwing.
        const auto document = nlohmann::json::parse(*text, nullptr, false);
        if (document.is_discarded()) {
            continue;
        }
        const std::string name = json_text(document, "DisplayName");
        const std::string install = json_text(document, "InstallLocation");
        const std::string launch = json_text(document, "LaunchExecutable");
        // The install folder must be named, hold no ".." component, and exist.
        if (name.empty() || install.empty() || has_parent_step(install) ||
            !files::exists(install)) {
            continue;
        }
        // LaunchExecutable is joined under the install folder and checked by accept_named_exe,
        // with the scoring walk as the fallback.
        std::optional<std::string> exe =
            launch.empty() ? picked_path(install, name)
                           : named_or_picked(install, files::join(install, launch), name);
        // The id comes from the display name, so two manifests with the same name get the same id.
        add_entry(games, "epic:" + game_slug(name), name, "Epic", install, std::move(exe));
    }
    return games;
}

// ---- GOG

std::vector<GameEntry> gog_games() {
    std::vector<GameEntry> games;
    // Both the 32-bit registry view and the native one are read, in that order.
    const std::array<std::string, 2> keys = {"SOFTWARE\\WOW6432Node\\" + std::string(gog_games_key),
                                             "SOFTWARE\\" + std::string(gog_games_key)};
    for (const auto& key : keys) {
        for (const auto& subkey : reg_list_subkeys(Hive::Hklm, key)) {
            const std::string path = key + "\\" + subkey;
            const std::string name = registry_text(Hive::Hklm, path, "gameName");
            const std::string install = registry_text(Hive::Hklm, path, "path");
            const std::string exe = registry_text(Hive::Hklm, path, "exe");
            if (name.empty() || install.empty()) {
                continue;
            }
            // The id is "gog:" plus the registry subkey name. A named exe is joined under the
            // install path before it is checked.
            add_entry(games, "gog:" + subkey, name, "GOG", install,
                      exe.empty() ? picked_path(install, name)
                                  : named_or_picked(install, files::join(install, exe), name));
        }
    }
    return games;
}

// ---- uninstall entries

namespace {

// One uninstall key and the hive it lives in.
struct UninstallKey {
    std::string_view path;
    Hive hive;
};

// Both hives, each in the native and the 32-bit view.
constexpr std::array<UninstallKey, 4> uninstall_keys = {{
    {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", Hive::Hklm},
    {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", Hive::Hkcu},
    {"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall", Hive::Hklm},
    {"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall", Hive::Hkcu},
}};

// Display names that, trimmed and lower-cased, equal one of these are skipped, as they are
// launchers themselves.
constexpr std::array<std::string_view, 10> launcher_applications = {
    "ea app",          "origin",
    "ubisoft connect", "uplay",
    "battle.net",      "rockstar games launcher",
    "amazon games",    "bethesda.net launcher",
    "riot client",     "xbox"};

// An uninstall entry is kept only when its lower-cased publisher contains one of these words.
constexpr std::array<std::string_view, 16> publisher_words = {"electronic arts",
                                                              "ubisoft",
                                                              "blizzard",
                                                              "rockstar",
                                                              "amazon games",
                                                              "bethesda",
                                                              "cd projekt",
                                                              "warner bros",
                                                              "2k games",
                                                              "take-two",
                                                              "bandai namco",
                                                              "square enix",
                                                              "sega",
                                                              "paradox interactive",
                                                              "xbox game studios",
                                                              "riot games"};

struct PublisherLabel {
    std::string_view word;
    std::string_view label;
};

// The first row whose word is in the publisher wins. A publisher in publisher_words without a row
// here, such as "sega", gets the "Installed" label.
constexpr std::array<PublisherLabel, 7> publisher_labels = {{
    {"electronic arts", "EA"},
    {"ubisoft", "Ubisoft"},
    {"blizzard", "Battle.net"},
    {"rockstar", "Rockstar"},
    {"riot games", "Riot"},
    {"amazon", "Amazon"},
    {"xbox", "Xbox"},
}};

std::string_view label_of(std::string_view publisher) {
    for (const auto& row : publisher_labels) {
        if (publisher.find(row.word) != std::string_view::npos) {
            return row.label;
        }
    }
    return "Installed";
}

// Calls visit with the hive, the full subkey path and the subkey name, in uninstall_keys order.
template <class Visit> void for_each_uninstall_entry(Visit visit) {
    for (const auto& key : uninstall_keys) {
        for (const auto& subkey : reg_list_subkeys(key.hive, key.path)) {
            visit(key.hive, std::string(key.path) + "\\" + subkey, subkey);
        }
    }
}

} // namespace

std::vector<GameEntry> uninstall_games() {
    std::vector<GameEntry> games;
    // Filters in order: a name, not a launcher, a known publisher, an existing install folder,
    // then an executable.
    for_each_uninstall_entry([&](Hive hive, const std::string& path, const std::string& subkey) {
        const std::string name = registry_text(hive, path, "DisplayName");
        if (name.empty()) {
            return;
        }
        const std::string trimmed = unicode::to_lower(unicode::trim_white_space(name));
        if (std::ranges::find(launcher_applications, trimmed) != launcher_applications.end()) {
            return;
        }
        const std::string publisher = unicode::to_lower(registry_text(hive, path, "Publisher"));
        if (std::ranges::none_of(publisher_words, [&](std::string_view word) {
                return publisher.find(word) != std::string::npos;
            })) {
            return;
        }
        // InstallLocation first; "Install Dir" only when the first is empty.
        std::string install(strip_quotes(registry_text(hive, path, "InstallLocation")));
        if (install.empty()) {
            install = strip_quotes(registry_text(hive, path, "Install Dir"));
        }
        if (install.empty() || !files::is_folder(install)) {
            return;
        }
        const std::string icon_text = registry_text(hive, path, "DisplayIcon");
        // The icon index after a comma is cut off before the path is checked.
        const std::string icon(before_comma(strip_quotes(icon_text)));
        std::optional<std::string> exe;
        // The icon names the executable only when it is a safe one inside the install folder:
        // these keys (HKCU's in particular) are writable by any program of the user.
        if (unicode::to_lower(icon).ends_with(".exe") && files::exists(icon)) {
            exe = accept_named_exe(install, icon);
        }
        if (!exe) {
            exe = picked_path(install, name);
        }
        // Unlike the Epic and GOG entries, an uninstall entry without an executable is left out.
        if (!exe) {
            return;
        }
        const std::string_view label = label_of(publisher);
        // The id is the lower-cased label and subkey, e.g. "ubisoft:" plus the subkey name.
        add_entry(games, unicode::to_lower(label) + ":" + unicode::to_lower(subkey), name,
                  std::string(label), install, std::move(exe));
    });
    return games;
}

// ---- the standalone-game table

namespace {

// match is a lower-case text searched for in the lower-cased uninstall DisplayName; folder is the
// folder name tried under each drive root.
struct StandaloneGame {
    std::string_view id;
    std::string_view name;
    std::string_view exe;
    std::string_view folder;
    std::string_view match;
};

constexpr std::array<StandaloneGame, 2> standalone_table = {{
    {"battlestate:escape-from-tarkov", "Escape from Tarkov", "EscapeFromTarkov.exe",
     "Escape from Tarkov", "escape from tarkov"},
    {"battlestate:escape-from-tarkov-arena", "Escape from Tarkov: Arena",
     "EscapeFromTarkovArena.exe", "Escape from Tarkov Arena", "tarkov: arena"},
}};

// Lower-case folder names the drive walk never enters.
constexpr std::array<std::string_view, 9> never_entered = {"users",
                                                           "windows",
                                                           "appdata",
                                                           "programdata",
                                                           "$recycle.bin",
                                                           "node_modules",
                                                           "program files",
                                                           "program files (x86)",
                                                           "system volume information"};

// The walk gives up after this many folders were checked.
constexpr std::size_t walk_folder_limit = 20000;
// Folders at depth 0 to 2 are listed. Their children, down to depth 3, are checked for the
// executable but not listed.
constexpr std::size_t walk_deepest_listed = 2;

// The folder must be a real folder and the executable a regular file in it.
bool holds_exe(const std::string& folder, std::string_view exe) {
    return files::is_folder(folder) && files::is_file(files::join(folder, exe));
}

// For each uninstall entry whose name contains the row's match, adds the trimmed InstallLocation
// and the folder of DisplayIcon, as candidates in registry order.
std::vector<std::string> registry_candidates(const StandaloneGame& row) {
    std::vector<std::string> candidates;
    for_each_uninstall_entry([&](Hive hive, const std::string& path, const std::string&) {
        const std::string name = unicode::to_lower(registry_text(hive, path, "DisplayName"));
        if (name.find(row.match) == std::string::npos) {
            return;
        }
        const std::string install(
            unicode::trim_white_space(strip_quotes(registry_text(hive, path, "InstallLocation"))));
        if (!install.empty()) {
            candidates.push_back(install);
        }
        const std::string icon_text = registry_text(hive, path, "DisplayIcon");
        // The comma part is cut first and the quotes stripped after, so "\"C:\g\g.exe\",0" gives
        // C:\g\g.exe.
        const std::string icon(strip_quotes(before_comma(icon_text)));
        if (auto folder = files::parent(icon)) {
            candidates.push_back(std::move(*folder));
        }
    });
    return candidates;
}

// Depth-first with an explicit stack: the last folder pushed is checked next, and the first folder
// holding the executable is returned. Only entries marked real_folder are entered, so links and
// junctions are not followed.
std::optional<std::string> walk_drive(const std::string& root, std::string_view exe) {
    std::vector<std::pair<std::string, std::size_t>> stack{{root, 0}};
    std::size_t count = 0;
    while (!stack.empty()) {
        auto [folder, depth] = std::move(stack.back());
        stack.pop_back();
        if (count >= walk_folder_limit) {
            return std::nullopt;
        }
        if (holds_exe(folder, exe)) {
            return folder;
        }
        if (depth <= walk_deepest_listed) {
            if (const auto entries = files::list(folder)) {
                for (const auto& entry : *entries) {
                    if (!entry.real_folder) {
                        continue;
                    }
                    const std::string lower = unicode::to_lower(entry.name);
                    // The skip list is compared against the lower-cased name.
                    if (std::ranges::find(never_entered, lower) == never_entered.end()) {
                        stack.emplace_back(files::join(folder, entry.name), depth + 1);
                    }
                }
            }
        }
        // count grows for each folder checked, and the limit is tested before the next check.
        ++count;
    }
    return std::nullopt;
}

std::vector<std::string> fixed_roots() {
    std::vector<std::string> roots;
    for (const auto& drive : platform::list_drives()) {
        // Only drives whose kind is "Fixed" are walked.
        if (std::string_view(drive.kind) == "Fixed") {
            roots.push_back(drive.root);
        }
    }
    return roots;
}

// The drives are listed only when the registry does not know the game.
std::optional<std::string> find_standalone(const StandaloneGame& row,
                                           std::optional<std::vector<std::string>>& roots) {
    // Three stages, cheapest first: registry candidates, then fixed folder patterns under each
    // root, then a full walk of each root. roots is shared across rows and filled at most once, on
    // the first row that gets past the registry.
    for (const auto& candidate : registry_candidates(row)) {
        if (holds_exe(candidate, row.exe)) {
            return candidate;
        }
    }
    if (!roots) {
        roots = fixed_roots();
    }
    for (const auto& root : *roots) {
        const std::string folder(row.folder);
        for (const std::string& pattern :
             {root + folder, root + "Battlestate Games/" + folder, root + "Games/" + folder,
              root + "tarky", root + "Tarkov"}) {
            if (holds_exe(pattern, row.exe)) {
                return pattern;
            }
        }
    }
    for (const auto& root : *roots) {
        if (auto found = walk_drive(root, row.exe)) {
            return found;
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<GameEntry> standalone_games() {
    std::vector<GameEntry> games;
    std::optional<std::vector<std::string>> roots;
    for (const auto& row : standalone_table) {
        if (auto folder = find_standalone(row, roots)) {
            // The executable is the table's file name inside the found folder.
            add_entry(games, std::string(row.id), std::string(row.name), "Battlestate", *folder,
                      files::join(*folder, row.exe));
        }
    }
    return games;
}

// ---- fixed paths

namespace {

// A full executable path, its game name and the launcher label.
struct FixedExe {
    std::string_view path;
    std::string_view name;
    std::string_view label;
};

constexpr std::array<FixedExe, 2> fixed_exes = {{
    {"C:\\Riot Games\\League of Legends\\Game\\League of Legends.exe", "League of Legends", "Riot"},
    {"C:\\Riot Games\\VALORANT\\live\\ShooterGame\\Binaries\\Win64\\VALORANT-Win64-Shipping.exe",
     "VALORANT", "Riot"},
}};

} // namespace

std::vector<GameEntry> fixed_path_games() {
    std::vector<GameEntry> games;
    for (const auto& row : fixed_exes) {
        if (!files::exists(row.path)) {
            continue;
        }
        // The executable's own folder becomes the install folder.
        auto folder = files::parent(row.path);
        if (!folder) {
            continue;
        }
        // The id is "riot:" plus the slug, e.g. "riot:league-of-legends".
        add_entry(games, unicode::to_lower(row.label) + ":" + game_slug(row.name),
                  std::string(row.name), std::string(row.label), std::move(*folder),
                  std::string(row.path));
    }
    return games;
}

// ---- XboxGames folders

namespace {

// Looks only at the top level: entries that are not real folders, with valid names and an "exe"
// extension in any ASCII case. Equal sizes go to the one listed later, because of >=.
std::optional<PickedExe> largest_top_level_exe(const std::string& content) {
    const auto entries = files::list(content);
    if (!entries) {
        return std::nullopt;
    }
    std::optional<PickedExe> best;
    for (const auto& entry : *entries) {
        if (entry.real_folder || !entry.name_valid) {
            continue;
        }
        const auto dot = entry.name.rfind('.');
        if (dot == std::string::npos || dot == 0 ||
            !files::equal_ascii_nocase(std::string_view(entry.name).substr(dot + 1), "exe")) {
            continue;
        }
        if (!best || entry.size >= best->size) {
            best = PickedExe{files::join(content, entry.name), entry.size};
        }
    }
    return best;
}

} // namespace

std::vector<GameEntry> xbox_games() {
    std::vector<GameEntry> games;
    // Only drives C to G are looked at, in that order.
    for (const char letter : {'C', 'D', 'E', 'F', 'G'}) {
        const std::string root = std::string(1, letter) + ":\\XboxGames";
        if (!files::is_folder(root)) {
            continue;
        }
        const auto entries = files::list(root);
        if (!entries) {
            continue;
        }
        for (const auto& entry : *entries) {
            // A game folder counts only when its Content folder holds MicrosoftGame.Config.
            const std::string content = files::join(files::join(root, entry.name), "Content");
            if (!files::is_folder(content) ||
                !files::exists(files::join(content, "MicrosoftGame.Config"))) {
                continue;
            }
            // A folder named "gamesave", in any ASCII case, and names that are not valid UTF-8 are
            // skipped.
            if (!entry.name_valid || files::equal_ascii_nocase(entry.name, "gamesave")) {
                continue;
            }
            // The scoring walk first; the largest top-level executable only when it finds nothing.
            auto chosen = pick_game_exe(content, entry.name);
            if (!chosen) {
                chosen = largest_top_level_exe(content);
            }
            if (!chosen) {
                continue;
            }
            // The Content folder is the install folder, and the size is that of the chosen
            // executable.
            add_entry(games, "xbox:" + game_slug(entry.name), entry.name, "Xbox", content,
                      std::move(chosen->path), chosen->size);
        }
    }
    return games;
}

// ---- Minecraft

namespace {

// folder_bytes lists folders down to this depth; anything deeper is not counted.
constexpr std::size_t minecraft_deepest_listed = 4;

struct RuntimeExe {
    std::string path;
    std::int64_t modified = 0;
};

// The bin folder's entry of that name (Windows names match without ASCII case).
std::optional<std::int64_t> modified_in(const std::vector<files::Entry>& entries,
                                        std::string_view name) {
    for (const auto& entry : entries) {
        if (files::equal_ascii_nocase(entry.name, name)) {
            return entry.modified;
        }
    }
    return std::nullopt;
}

std::optional<RuntimeExe> newest_runtime(const std::vector<std::string>& folders) {
    std::optional<RuntimeExe> best;
    for (const auto& folder : folders) {
        const auto components = files::list(folder);
        if (!components) {
            continue;
        }
        for (const auto& component : *components) {
            const std::string bin =
                files::join(files::join(files::join(folder, component.name), "windows-x64"),
                            component.name + "\\bin");
            const auto entries = files::list(bin);
            if (!entries) {
                continue;
            }
            for (const std::string_view exe : {"javaw.exe", "java.exe"}) {
                const auto modified = modified_in(*entries, exe);
                if (modified && (!best || *modified > best->modified)) {
                    best = RuntimeExe{files::join(bin, exe), *modified};
                }
            }
        }
    }
    return best;
}

// Sums the listed sizes of every entry that is not a real folder, so a link counts with its listed
// size and is not entered.
std::uint64_t folder_bytes(const std::string& folder) {
    std::uint64_t total = 0;
    std::vector<std::pair<std::string, std::size_t>> stack{{folder, 0}};
    while (!stack.empty()) {
        auto [current, depth] = std::move(stack.back());
        stack.pop_back();
        if (depth > minecraft_deepest_listed) {
            continue;
        }
        const auto entries = files::list(current);
        if (!entries) {
            continue;
        }
        for (const auto& entry : *entries) {
            if (entry.real_folder) {
                stack.emplace_back(files::join(current, entry.name), depth + 1);
            } else {
                total += entry.size;
            }
        }
    }
    return total;
}

} // namespace

std::vector<GameEntry> minecraft_games() {
    std::vector<GameEntry> games;
    const auto app_data = platform::env_var("APPDATA");
    if (!app_data) {
        return games;
    }
    // Both APPDATA and a .minecraft\versions folder are needed for an entry.
    const std::string game_folder = files::join(*app_data, ".minecraft");
    std::vector<std::string> runtime_folders;
    if (const auto local = platform::env_var("LOCALAPPDATA")) {
        // The runtime folder under LOCALAPPDATA is tried before the one under .minecraft; with
        // equal times, the first folder's runtime is kept.
        runtime_folders.push_back(files::join(
            *local, "Packages\\Microsoft.4297127D64EC6_8wekyb3d8bbwe\\LocalCache\\Local\\runtime"));
    }
    runtime_folders.push_back(files::join(game_folder, "runtime"));
    const auto runtime = newest_runtime(runtime_folders);
    if (!files::is_folder(files::join(game_folder, "versions"))) {
        return games;
    }
    // The id "minecraft:java" makes is_watch_only true, and the executable is the newest Java
    // runtime, or none when there is none.
    add_entry(games, "minecraft:java", "Minecraft", "Minecraft", game_folder,
              runtime ? std::optional<std::string>(runtime->path) : std::nullopt,
              folder_bytes(game_folder));
    return games;
}

} // namespace varnowlet
