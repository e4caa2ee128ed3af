// Moving a path to the Recycle Bin and showing it in Explorer, for the screens: a move is
// refused for every protected path.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace varnowlet {

std::expected<void, std::string> recycle_path(const std::filesystem::path& path);
std::expected<void, std::string> show_in_explorer(const std::filesystem::path& path);

} // namespace varnowlet
