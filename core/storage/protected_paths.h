// The protected-path rule: what the storage tools never move.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/disk.h"

namespace varnowlet {

std::string normalise_for_compare(std::string_view path);
// The comparison form with prefixes, separators, "." and "..", trailing dots and spaces and
// case (fully folded) resolved: "c:\users\me". Roots lose their separator ("c:", "" for "/").
std::string canonical_for_compare(std::string_view path);
// True for system folders, roots and the profile's own folders, and for every spelling that is
// not a plain full path (wildcards, streams, relative or root-relative paths, shares, devices).
// An existing entry is also judged where the file system has it: its folders' links, short
// names and case resolved, and where it finally leads.
bool is_protected_path(std::string_view path);
bool is_protected_path(const std::filesystem::path& path);
inline bool is_protected_path(const std::string& path) {
    return is_protected_path(std::string_view(path));
}
inline bool is_protected_path(const char* path) {
    return is_protected_path(std::string_view(path));
}

// The rule's verdict on a path, with where the file system has it when it may be touched.
struct Judgement {
    bool is_protected = true;
    // Where the entry really is, when it exists.
    std::optional<platform::ResolvedPath> resolved;
};

// The rule on the text given and on every path the file system resolves it to: the entry
// itself (its folders' links followed, long names, stored case) and what it finally leads to.
Judgement judge(std::string_view text, const std::filesystem::path& path);

} // namespace varnowlet
