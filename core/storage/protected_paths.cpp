// The protected-path rule: which paths the storage tools never move, judged on the text given
// and on where the file system resolves it.
#include "storage/protected_paths.h"

#include <algorithm>

#include "common/unicode.h"
#include "common/util.h"
#include "platform/api.h"
#include "storage/walk.h"

namespace varnowlet {

namespace fs = std::filesystem;

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower_ascii(text[i]) != lower_ascii(prefix[i])) {
            return false;
        }
    }
    return true;
}

bool is_drive(std::string_view text) {
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
}

struct Canonical {
    std::string text;
    bool absolute = false;
    bool root = false;    // a drive root, the root of the current drive or a network share
    bool unknown = false; // a device or volume name that cannot be compared
};

// Windows drops trailing dots and spaces from every name; a name of dots only is "." or "..".
std::string trim_name(std::string_view name) {
    if (name == "..") {
        return std::string(name);
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        name.remove_suffix(1);
    }
    return std::string(name);
}

Canonical canonicalise(std::string_view path) {
    std::string text(path);
    std::replace(text.begin(), text.end(), '/', '\\');
    Canonical result;
    std::string_view rest = text;
    std::string prefix;
    if (starts_with_ci(rest, "\\\\?\\") || starts_with_ci(rest, "\\\\.\\") ||
        starts_with_ci(rest, "\\??\\")) {
        rest.remove_prefix(4);
        if (starts_with_ci(rest, "unc\\")) {
            rest.remove_prefix(4);
            text = "\\\\" + std::string(rest);
            rest = text;
        } else if (!is_drive(rest)) {
            result.unknown = true;
            result.text = unicode::fold_case(normalise_for_compare(path));
            return result;
        }
    }
    std::vector<std::string> parts;
    std::size_t fixed = 0; // parts that ".." cannot remove
    if (rest.starts_with("\\\\")) {
        result.absolute = true;
        rest.remove_prefix(2);
        for (int i = 0; i < 2; ++i) {
            while (rest.starts_with('\\')) {
                rest.remove_prefix(1);
            }
            const auto end = std::min(rest.find('\\'), rest.size());
            prefix += "\\" + std::string(rest.substr(0, end));
            rest.remove_prefix(end);
        }
        prefix = "\\" + prefix;
    } else if (is_drive(rest)) {
        prefix = std::string(rest.substr(0, 2));
        rest.remove_prefix(2);
        result.absolute = rest.starts_with('\\');
    } else {
        result.absolute = rest.starts_with('\\');
    }
    while (!rest.empty()) {
        const auto end = std::min(rest.find('\\'), rest.size());
        const std::string name = trim_name(rest.substr(0, end));
        rest.remove_prefix(end);
        if (!rest.empty()) {
            rest.remove_prefix(1);
        }
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            if (parts.size() > fixed) {
                parts.pop_back();
            } else if (!result.absolute) {
                parts.push_back(name);
                fixed = parts.size();
            }
            continue;
        }
        parts.push_back(name);
    }
    result.root = result.absolute && parts.empty();
    result.text = prefix;
    for (const auto& part : parts) {
        result.text += '\\';
        result.text += part;
    }
    // The file system ignores case beyond ASCII too ("ZOË" is "Zoë").
    result.text = unicode::fold_case(result.text);
    return result;
}

// A variable's folder in comparison form, as written and as the file system resolves it (the
// two differ when the value holds a link or a short name).
std::vector<std::string> env_canonical(std::string_view name) {
    auto value = platform::env_var(name);
    if (!value || value->empty()) {
        return {};
    }
    std::vector<std::string> forms{canonicalise(*value).text};
    if (auto resolved = platform::resolve_path(path_from_utf8(*value))) {
        for (const auto* path : {&resolved->entry, &resolved->target}) {
            if (!path->empty()) {
                auto form = canonicalise(display_text(*path)).text;
                if (std::find(forms.begin(), forms.end(), form) == forms.end()) {
                    forms.push_back(std::move(form));
                }
            }
        }
    }
    return forms;
}

// True when folder lies strictly below path (both in comparison form).
bool is_strict_ancestor(std::string_view path, std::string_view folder) {
    return folder.size() > path.size() && folder.starts_with(path) && folder[path.size()] == '\\';
}

constexpr std::string_view protected_fragments[] = {
    "windows\\system32",          "windows\\winsxs",        "windows\\syswow64",
    "program files\\windowsapps", "programdata\\microsoft", "windows\\servicing"};

constexpr std::string_view profile_children[] = {
    "desktop", "documents", "pictures", "videos", "music", "onedrive", "appdata\\roaming"};

// Folders that are protected themselves, so that none of their parents may be emptied either.
std::vector<std::string> protected_folders() {
    std::vector<std::string> folders;
    for (const auto& system_root : env_canonical("SystemRoot")) {
        folders.push_back(system_root);
        for (const auto child : {"system32", "winsxs", "syswow64", "servicing"}) {
            folders.push_back(system_root + "\\" + child);
        }
    }
    for (const auto& profile : env_canonical("USERPROFILE")) {
        folders.push_back(profile);
        for (const auto child : profile_children) {
            folders.push_back(profile + "\\" + std::string(child));
        }
    }
    for (const auto& program_data : env_canonical("ProgramData")) {
        folders.push_back(program_data + "\\microsoft");
    }
    for (const auto& program_files : env_canonical("ProgramFiles")) {
        folders.push_back(program_files + "\\windowsapps");
    }
    return folders;
}

// Characters that the listing and the shell expand as wildcards (the "?" of the "\\?\" prefix
// is none).
bool has_wildcard(std::string_view text) {
    if (text.starts_with("\\\\?\\")) {
        text.remove_prefix(4);
    }
    return text.find_first_of("*?<>\"") != text.npos;
}

// A colon past the drive's own names a stream ("x::$INDEX_ALLOCATION", "x:name").
bool has_stream_syntax(std::string_view text) {
    if (text.starts_with("\\\\?\\")) {
        text.remove_prefix(4);
    }
    if (is_drive(text)) {
        text.remove_prefix(2);
    }
    return text.find(':') != text.npos;
}

// Spellings that are refused before anything is looked up: the system would expand them, open
// something other than the entry they seem to name, or resolve them against a current folder.
bool is_unsafe_spelling(std::string_view text) {
    return has_wildcard(text) || has_stream_syntax(text) || !platform::is_full_path_text(text);
}

// The protected-path rule on one spelling.
bool matches_rule(std::string_view path, const std::vector<std::string>& folders) {
    const Canonical canonical = canonicalise(path);
    // What cannot be placed, and every root in any spelling, is never touched.
    if (canonical.unknown || !canonical.absolute || canonical.root) {
        return true;
    }
    const std::string& n = canonical.text;
    if (n.size() <= 3 || normalise_for_compare(path).size() <= 3) {
        return true;
    }
    for (const auto fragment : protected_fragments) {
        if (n.find(fragment) != std::string::npos) {
            return true;
        }
    }
    for (const auto& folder : folders) {
        if (n == folder || is_strict_ancestor(n, folder)) {
            return true;
        }
    }
    return false;
}

} // namespace

Judgement judge(std::string_view text, const fs::path& path) {
    Judgement judgement;
    if (is_unsafe_spelling(text)) {
        return judgement;
    }
    const auto folders = protected_folders();
    if (matches_rule(text, folders)) {
        return judgement;
    }
    auto resolved = platform::resolve_path(path);
    if (!resolved) {
        // Nothing there: the text alone decides. There but not resolvable: never touched.
        judgement.is_protected = resolved.error() != platform::ResolveError::missing;
        return judgement;
    }
    for (const auto* spelling : {&resolved->entry, &resolved->target}) {
        if (!spelling->empty()) {
            const auto spelled = display_text(*spelling);
            if (is_unsafe_spelling(spelled) || matches_rule(spelled, folders)) {
                return judgement;
            }
        }
    }
    judgement.is_protected = false;
    judgement.resolved = std::move(*resolved);
    return judgement;
}

std::string normalise_for_compare(std::string_view path) {
    std::string text(path);
    std::transform(text.begin(), text.end(), text.begin(), lower_ascii);
    while (!text.empty() && (text.back() == '\\' || text.back() == '/')) {
        text.pop_back();
    }
    return text;
}

std::string canonical_for_compare(std::string_view path) { return canonicalise(path).text; }

bool is_protected_path(std::string_view path) {
    return judge(path, path_from_utf8(path)).is_protected;
}

bool is_protected_path(const fs::path& path) {
    return judge(display_text(path), path).is_protected;
}
} // namespace varnowlet
