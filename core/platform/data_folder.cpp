/*
 * Picks the per-user folder for the JSON stores. It uses APPDATA plus "Varnowlet" when that
 * variable is set and non-empty, otherwise the platform's default data parent plus that name, and
 * otherwise a bare "Varnowlet" relative to the current folder. ensure_data_dir creates the folder
 * with its parents, and data_file only joins a name onto it.
 */
#include "platform/data_folder.h"

#include "common/util.h"
#include "platform/api.h"

namespace varnowlet {

namespace {

constexpr std::string_view data_folder_name = "Varnowlet";

} // namespace

std::filesystem::path data_dir() {
    if (auto appdata = platform::env_var("APPDATA"); appdata && !appdata->empty()) {
        return path_from_utf8(*appdata) / data_folder_name;
    }
    if (auto parent = platform::default_data_parent()) {
        return *parent / data_folder_name;
    }
    return std::filesystem::path(data_folder_name);
}

OsResult<std::filesystem::path> ensure_data_dir() {
    auto folder = data_dir();
    if (auto made = platform::create_directories(folder); !made) {
        return std::unexpected(made.error());
    }
    return folder;
}

std::filesystem::path data_file(std::string_view file_name) {
    return data_dir() / path_from_utf8(file_name);
}

} // namespace varnowlet
