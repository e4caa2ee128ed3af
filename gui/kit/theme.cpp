/*
 * Turns the theme's premultiplied colours into the form the toolkit draws with, and finds the
 * loaded font faces. fade scales all four channels alike, so a faded colour stays premultiplied,
 * and to_im_colour divides alpha back out only at the very end. family_font looks faces up in the
 * toolkit's atlas by the family names, falling back to the body face and then to the current font.
 */
#include "kit/theme.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <imgui.h>

namespace varnowlet::gui {
namespace {

std::uint8_t scale(std::uint8_t channel, float factor) {
    // The product is kept exact: LIME's alpha faded by 0.9 is 229.49999..., which truncates to
    // 229 after adding a half.
    const double value = static_cast<double>(channel) * static_cast<double>(factor) + 0.5;
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
}

constexpr std::array<const char*, 3> family_names{"display", "body", "mono"};

// The atlas names each loaded face after its family; no lookup table of our own.
ImFont* loaded_font(Family family) {
    const char* name = family_names[static_cast<std::size_t>(family)];
    if (!ImGui::GetCurrentContext()) return nullptr;
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
        if (font->ConfigData && std::string_view(font->ConfigData->Name) == name) return font;
    return nullptr;
}

} // namespace

Rgba fade(Rgba colour, float factor) {
    return {scale(colour.r, factor), scale(colour.g, factor), scale(colour.b, factor),
            scale(colour.a, factor)};
}

std::uint32_t to_im_colour(Rgba colour) {
    // Alpha 0 is fully transparent and would divide by zero below.
    if (colour.a == 0) return 0;
    const auto unpremultiply = [&](std::uint8_t c) {
        // Rounds to nearest: fade(LIME, 0.6f) is {116, 145, 44, 153}, and its red becomes (116 *
        // 255 + 76) / 153 = 193; the min caps any channel larger than alpha at 255.
        return static_cast<std::uint32_t>(std::min(255, (c * 255 + colour.a / 2) / colour.a));
    };
    return IM_COL32(unpremultiply(colour.r), unpremultiply(colour.g), unpremultiply(colour.b),
                    colour.a);
}

const char* family_name(Family family) { return family_names[static_cast<std::size_t>(family)]; }

TextStyleSpec text_style(TextStyle style) {
    switch (style) {
    case TextStyle::Heading:
        return {Family::Display, 22.0f};
    case TextStyle::Body:
        return {Family::Body, 13.5f};
    case TextStyle::Button:
        return {Family::Body, 13.0f};
    case TextStyle::Small:
        return {Family::Body, 11.0f};
    case TextStyle::Monospace:
        return {Family::Mono, 12.0f};
    }
    // Reached only for a value outside the five enumerators.
    return {Family::Body, 13.5f};
}

ImFont* family_font(Family family) {
    if (auto* font = loaded_font(family)) return font;
    if (auto* body = loaded_font(Family::Body)) return body;
    return ImGui::GetFont();
}

} // namespace varnowlet::gui
