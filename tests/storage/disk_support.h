// File-system helpers for the storage tests that differ between the systems.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace varnowlet::testing {

// Sets a file's or folder's last-access and last-write times (Unix seconds), links not followed.
bool set_file_times(const std::filesystem::path& path, std::int64_t access, std::int64_t write);

// Whether folders can nest 10,000 deep here (not under Wine, which maps every path onto the
// host's, limited to 4096 bytes).
bool deep_paths_supported();

// Creates root/d/d/... depth levels deep with a file "f" of 1 byte in every level whose depth is
// a multiple of every_nth. Returns the depth reached (the system may stop earlier).
int make_deep_tree(const std::filesystem::path& root, int depth, int every_nth);

// Cuts a tree made by make_deep_tree into chains of at most `levels` folders moved up to root,
// so the ordinary recursive removal can delete it.
void split_deep_tree(const std::filesystem::path& root, int levels);

// A symbolic link; false when the system refuses. Under Wine, whose own links are not real, the
// link is made on the host (Wine lists it as a reparse point).
bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                  bool folder);

// Renames a file or folder as any program of the user could; false when the system refuses
// (Windows refuses a folder held open without its deletion shared).
bool rename_entry(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames behind the system's rules where something below it can: under Wine the host's mv,
// which knows nothing of Windows' sharing. The ordinary rename on the stand-in; false on Windows.
bool force_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the links that make_symlink made, before the folders that hold them go: under Wine the
// ordinary removal would follow a host link and empty what it points at. Declare it after the
// temporary folder, so that it ends first.
class LinksMade {
  public:
    LinksMade() = default;
    LinksMade(const LinksMade&) = delete;
    LinksMade& operator=(const LinksMade&) = delete;
    ~LinksMade();
};

// The 8.3 short form of an existing path, when the system keeps one that differs.
std::optional<std::filesystem::path> short_path(const std::filesystem::path& path);

// Whether full paths of this system may be POSIX paths ("/x"); drive paths only on Windows.
bool posix_paths();

// A file of the given size: the first bytes from head, the rest zero (sparse where possible).
void make_file(const std::filesystem::path& file, std::uint64_t size, std::string_view head = {});

} // namespace varnowlet::testing
