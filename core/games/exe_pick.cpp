/*
 * Picks a game's main executable by walking its folder depth-first with an explicit stack, keeping
 * .exe files of at least 64 KiB whose names hold no skip word, scoring them against the words of
 * the game's name and taking the highest score, then the largest size. Skipped folder names and
 * linked folders are not entered. accept_named_exe instead checks a given path: strictly below the
 * install folder by case-insensitive parts, reached through entries reporting as folders, ending
 * at a file.
 */
#include "games/exe_pick.h"

#include <algorithm>
#include <array>

#include "common/unicode.h"
#include "games/game_files.h"

namespace varnowlet {

namespace {

// Depth 0 is the given folder, so folders down to six levels below it are listed; deeper ones are
// popped and dropped.
constexpr std::size_t deepest_listed = 6;
constexpr std::uint64_t smallest_candidate = 65536;
constexpr std::uint64_t large_build = 8388608;

// Compared with the whole lower-cased folder name, unlike skip_words, which match anywhere in a
// file name.
constexpr std::array<std::string_view, 10> skipped_folders = {
    "docs",       "tools",      "redist",        "support",       "battleye",
    "thirdparty", "installers", "_commonredist", "easyanticheat", "redistributable",
};

constexpr std::array<std::string_view, 20> skip_words = {
    "unins",    "setup",  "install", "crash",     "report",         "redist",     "dxsetup",
    "vcredist", "dotnet", "directx", "eula",      "benchmark_tool", "editor",     "server",
    "hlds",     "hltv",   "srcds",   "dedicated", "config",         "diagnostic",
};

struct Candidate {
    std::string path;
    std::uint64_t size = 0;
    int score = 0;
};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

int score_file(std::string_view file_name, std::string_view lower_name, std::uint64_t size,
               const std::vector<std::string>& game_words) {
    int score = 0;
    const auto file_words = name_words(file_name);
    for (const auto& game_word : game_words) {
        const bool found = std::ranges::any_of(file_words, [&](const std::string& word) {
            // A game word counts once, when any file word contains it or lies inside it. For game
            // "Space Race 2" (words space, race) and a 50 MB SpaceRace-Win64-Shipping.exe (words
            // spacerace, win64, shipping, exe): +20 +20, +25 for the suffix and +5 for size give
            // 70.
            return contains(word, game_word) || contains(game_word, word);
        });
        if (found) {
            score += 20;
        }
    }
    if (contains(lower_name, "launcher")) {
        score -= 10;
    }
    if (lower_name.ends_with("-win64-shipping.exe") ||
        lower_name.ends_with("-win32-shipping.exe")) {
        score += 25;
    }
    if (size > large_build) {
        score += 5;
    }
    return score;
}

} // namespace

bool has_skip_word(std::string_view lower_file_name) {
    return std::ranges::any_of(
        skip_words, [&](std::string_view word) { return contains(lower_file_name, word); });
}

std::vector<std::string> name_words(std::string_view text) {
    const std::string lower = unicode::to_lower(text);
    std::vector<std::string> words;
    std::string piece;
    const auto flush = [&] {
        // Length is in bytes, so a single character of three UTF-8 bytes is kept while "of" or "2"
        // is dropped.
        if (piece.size() > 2) {
            words.push_back(piece);
        }
        piece.clear();
    };
    for (std::size_t pos = 0; pos < lower.size();) {
        const std::size_t start = pos;
        const auto cp = unicode::decode_utf8(lower, pos);
        // A byte sequence that does not decode also ends the current word.
        if (cp && (unicode::is_letter(*cp) || unicode::is_number(*cp))) {
            piece.append(lower, start, pos - start);
        } else {
            flush();
        }
    }
    flush();
    return words;
}

std::optional<PickedExe> pick_game_exe(std::string_view folder, std::string_view game_name) {
    const auto game_words = name_words(game_name);
    std::vector<std::pair<std::string, std::size_t>> stack{{std::string(folder), 0}};
    std::vector<Candidate> candidates;
    while (!stack.empty()) {
        auto [current, depth] = std::move(stack.back());
        stack.pop_back();
        if (depth > deepest_listed) {
            continue;
        }
        const auto entries = game_files::list(current);
        if (!entries) {
            continue;
        }
        for (const auto& entry : *entries) {
            if (entry.real_folder) {
                const std::string lower =
                    entry.name_valid ? unicode::to_lower(entry.name) : std::string();
                if (std::ranges::find(skipped_folders, lower) == skipped_folders.end()) {
                    stack.emplace_back(game_files::join(current, entry.name), depth + 1);
                }
                continue;
            }
            if (!entry.name_valid || entry.size < smallest_candidate) {
                continue;
            }
            const std::string lower = unicode::to_lower(entry.name);
            if (!lower.ends_with(".exe") || has_skip_word(lower)) {
                continue;
            }
            candidates.push_back({game_files::join(current, entry.name), entry.size,
                                  score_file(entry.name, lower, entry.size, game_words)});
        }
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    // stable_sort keeps discovery order among equal score and size, so the first such file found
    // wins.
    std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        return a.size > b.size;
    });
    return PickedExe{std::move(candidates.front().path), candidates.front().size};
}

std::string normalise_game_path(std::string_view folder) {
    std::string text(folder);
    std::ranges::replace(text, '/', '\\');
    // "C:/Games/Foo/" becomes "c:\games\foo", and a bare "C:\" becomes "c:".
    while (!text.empty() && text.back() == '\\') {
        text.pop_back();
    }
    return unicode::to_lower(text);
}

namespace {

std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = path.find_first_of("\\/");
        // Every separator yields a part, so "a\b/" gives a, b and an empty last part, and an empty
        // path gives one empty part.
        parts.push_back(path.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        path.remove_prefix(at + 1);
    }
}

// The path's parts after the install folder, when it lies strictly inside it.
std::optional<std::vector<std::string_view>> parts_below(std::string_view install_dir,
                                                         std::string_view candidate) {
    auto base = split_path(install_dir);
    while (!base.empty() && base.back().empty()) {
        base.pop_back(); // trailing separators
    }
    const auto path = split_path(candidate);
    // An empty install folder, or a candidate with no part beyond it, is refused.
    if (base.empty() || path.size() <= base.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (unicode::to_lower(base[i]) != unicode::to_lower(path[i])) {
            return std::nullopt;
        }
    }
    // For install "C:\G\" and candidate "c:\g\bin\x.exe", base is C: and G, and the parts kept are
    // bin and x.exe.
    std::vector<std::string_view> parts(path.begin() + static_cast<std::ptrdiff_t>(base.size()),
                                        path.end());
    for (const auto part : parts) {
        // No "." or "..", no empty parts, no stream names or drive letters inside.
        if (part.empty() || part == "." || part == ".." || contains(part, ":")) {
            return std::nullopt;
        }
    }
    return parts;
}

} // namespace

std::optional<std::string> accept_named_exe(std::string_view install_dir,
                                            std::string_view candidate) {
    const auto parts = parts_below(install_dir, candidate);
    if (!parts) {
        return std::nullopt;
    }
    const std::string lower_name = unicode::to_lower(parts->back());
    if (!lower_name.ends_with(".exe") || has_skip_word(lower_name)) {
        return std::nullopt;
    }
    // Every folder on the way must be a real folder, so no link leads out of the install folder.
    std::string walked(install_dir);
    while (!walked.empty() && (walked.back() == '\\' || walked.back() == '/')) {
        walked.pop_back();
    }
    // Folder parts are checked one at a time from the install folder down; the file itself is
    // checked last.
    for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
        walked = game_files::join(walked, (*parts)[i]);
        if (!game_files::is_folder(walked)) {
            return std::nullopt;
        }
    }
    if (!game_files::is_file(game_files::join(walked, parts->back()))) {
        return std::nullopt;
    }
    // The candidate text is returned as given, with its own casing and separators, not the rebuilt
    // path.
    return std::string(candidate);
}

} // namespace varnowlet
