#include "shell/style.h"

namespace varnowlet::gui {

std::optional<std::filesystem::path> fonts_folder() { return std::nullopt; }
void install_fonts() {}
void install_style() {}

} // namespace varnowlet::gui
