// Fonts and the toolkit style installed once at start-up.
#pragma once

#include <filesystem>
#include <optional>

namespace varnowlet::gui {

// The Windows fonts folder (from the system folder, not a fixed drive), or on Linux the folder
// of the Debian font packages; none when it cannot be found.
std::optional<std::filesystem::path> fonts_folder();

// Loads the three families; a file that cannot be read is skipped silently.
void install_fonts();
void install_style();

} // namespace varnowlet::gui
