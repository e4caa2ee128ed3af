/*
 * Handles Windows-style path text (either separator, optional drive letter) and reaches the file
 * system only through the platform layer. Each query first maps the text with host_path; an empty
 * result or a failed platform call gives no value or false. Listings convert each name to UTF-8
 * and record whether it is valid and whether the entry is a folder that is not a link, which the
 * executable walk relies on to stay out of linked folders.
 */
#include "games/game_files.h"

#include <exception>

#include "common/util.h"
#include "platform/api.h"
#include "platform/host_path.h"
#include "storage/disk.h"

namespace varnowlet::game_files {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_drive(std::string_view text) {
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

std::optional<platform::EntryKind> kind_of(std::string_view path) {
    if (path.empty()) {
        return std::nullopt;
    }
    const auto host = platform::host_path(path);
    if (host.empty()) {
        return std::nullopt;
    }
    const auto info = platform::entry_info(host);
    if (!info) {
        return std::nullopt;
    }
    return info->kind;
}

} // namespace

std::string join(std::string_view base, std::string_view part) {
    // Cases in order: join("", x) and join(C:\a, D:\b) return the part; join(C:\a, \b) gives C:\b
    // and join(a, \b) gives \b; join(C:, x) gives C:x with no separator added; join(C:\a, x) gives
    // C:\a\x.
    if (base.empty() || has_drive(part)) {
        return std::string(part);
    }
    if (!part.empty() && is_separator(part.front())) {
        return std::string(has_drive(base) ? base.substr(0, 2) : std::string_view()) +
               std::string(part);
    }
    std::string joined(base);
    if (!is_separator(joined.back()) && !(joined.size() == 2 && has_drive(joined))) {
        joined.push_back('\\');
    }
    joined += part;
    return joined;
}

std::optional<std::string> parent(std::string_view path) {
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && is_separator(trimmed.back())) {
        trimmed.remove_suffix(1);
    }
    const auto at = trimmed.find_last_of("\\/");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view folder = trimmed.substr(0, at);
    if (folder.empty() || (folder.size() == 2 && has_drive(folder))) {
        // The root keeps its separator: the parent of C:\x is C:\.
        folder = trimmed.substr(0, at + 1);
    }
    if (folder == trimmed) {
        return std::nullopt;
    }
    return std::string(folder);
}

std::string_view file_name(std::string_view path) {
    const auto at = path.find_last_of("\\/");
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

bool exists(std::string_view path) { return kind_of(path).has_value(); }

// A kind_of with no value compares unequal to any kind, so unreachable paths are neither folders
// nor files.
bool is_folder(std::string_view path) { return kind_of(path) == platform::EntryKind::folder; }

bool is_file(std::string_view path) { return kind_of(path) == platform::EntryKind::file; }

std::optional<std::vector<Entry>> list(std::string_view folder) {
    const auto host = platform::host_path(folder);
    if (host.empty()) {
        return std::nullopt;
    }
    auto listed = platform::list_folder(host);
    if (!listed) {
        return std::nullopt;
    }
    std::vector<Entry> entries;
    entries.reserve(listed->size());
    for (const auto& item : *listed) {
        Entry entry;
        try {
            entry.name = path_to_utf8(item.name);
        } catch (const std::exception&) {
            continue; // a name that is not valid UTF-16 cannot be named in a path text
        }
        entry.name_valid = is_valid_utf8(entry.name);
        entry.size = item.size;
        entry.modified = item.modified;
        // Links are never marked as real folders, whatever they point to.
        entry.real_folder = item.is_folder && !item.is_link;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::string> read_text(std::string_view file) {
    const auto host = platform::host_path(file);
    if (host.empty()) {
        return std::nullopt;
    }
    auto bytes = platform::read_file(host);
    // Unreadable files and files that are not valid UTF-8 both give no value.
    if (!bytes || !is_valid_utf8(*bytes)) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    // Sizes are compared first, so unequal lengths return before any copy is made.
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

} // namespace varnowlet::game_files
