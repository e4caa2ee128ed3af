// The application icon, rasterised by the program itself, and its BMP and ICO export.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varnowlet::gui {

struct RgbaImage {
    std::vector<std::uint8_t> pixels; // top row first, R G B A, not premultiplied
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

RgbaImage render_icon(std::uint32_t size);

inline constexpr std::uint32_t bmp_sizes[] = {16, 24, 32, 48, 64, 128};
inline constexpr std::uint32_t ico_sizes[] = {16, 24, 32, 48, 64, 128, 256};

std::vector<std::uint8_t> bmp_file(const RgbaImage& image);
std::vector<std::uint8_t> ico_file(const std::vector<RgbaImage>& images);

// Writes icon-N.bmp for the six sizes and varnowlet.ico into the folder, printing each path;
// stops quietly at the first failure.
void dump_icons(const std::filesystem::path& folder);

} // namespace varnowlet::gui
