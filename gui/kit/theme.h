// The fixed dark theme: named colours (premultiplied RGBA), fading, and the three font families.
#pragma once

#include <cstdint>
#include <string_view>

struct ImFont;

namespace varnowlet::gui {

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Rgba&) const = default;
};

namespace theme {
inline constexpr Rgba BG{10, 11, 13};
inline constexpr Rgba BG_DEEP{7, 8, 10};
inline constexpr Rgba PANEL{12, 14, 16};
inline constexpr Rgba PANEL_ALT{13, 15, 18};
inline constexpr Rgba CHART_BG{12, 14, 17};
inline constexpr Rgba CARD{16, 18, 21};
inline constexpr Rgba RAISED{22, 25, 29};
inline constexpr Rgba RAISED_HOVER{30, 34, 39};
inline constexpr Rgba RAISED_ACTIVE{38, 43, 49};
inline constexpr Rgba LINE{32, 36, 42};
inline constexpr Rgba LINE_STRONG{52, 58, 66};
inline constexpr Rgba TEXT{232, 235, 238};
inline constexpr Rgba TEXT_DIM{138, 146, 155};
inline constexpr Rgba MUTED{96, 104, 113};
inline constexpr Rgba LIME{194, 242, 74};
inline constexpr Rgba LIME_DIM{96, 124, 40};
inline constexpr Rgba AMBER{240, 168, 60};
inline constexpr Rgba RED{229, 72, 77};
inline constexpr Rgba BLUE{110, 158, 220};
inline constexpr Rgba GREEN{126, 214, 142};
inline constexpr Rgba CYAN{96, 222, 232};
} // namespace theme

// All four premultiplied channels scaled by the factor: c * f + 0.5, truncated, clamped.
Rgba fade(Rgba colour, float factor);

// The toolkit blends unpremultiplied colours: divide the channels by alpha.
std::uint32_t to_im_colour(Rgba colour);

enum class Family : std::uint8_t { Display, Body, Mono };

// The loaded face of a family, falling back to body and then the toolkit's default font
// (a missing display face draws with the body face).
ImFont* family_font(Family family);
const char* family_name(Family family);

// The five named text styles that replace the toolkit's own: size in points and family.
enum class TextStyle : std::uint8_t { Heading, Body, Button, Small, Monospace };
struct TextStyleSpec {
    Family family;
    float size;
};
TextStyleSpec text_style(TextStyle style);

} // namespace varnowlet::gui
