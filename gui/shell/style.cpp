#include "shell/style.h"

#include <cstring>

#include <imgui.h>

#include "kit/theme.h"
#include "platform/api.h"
#include "platform/shell_support.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// Baked once per family; drawing scales them to the kit's sizes.
float base_size(std::string_view family) {
    if (family == "display") return 34;
    if (family == "body") return 18;
    return 16;
}

// Latin, the dashes and middle dot, arrows, the warning sign and the replacement character.
constexpr ImWchar glyph_ranges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x2027, 0x2190,
                                    0x2193, 0x26A0, 0x26A0, 0xFFFD, 0xFFFD, 0};

ImVec4 colour(Rgba c) { return ImGui::ColorConvertU32ToFloat4(to_im_colour(c)); }

} // namespace

void install_fonts(float scale) {
    ImGuiIO& io = ImGui::GetIO();
    ImFontConfig fallback;
    fallback.SizePixels = 13.0f * scale;
    io.Fonts->AddFontDefault(&fallback);
    io.FontGlobalScale = 1.0f / scale;
    for (const auto& file : platform::font_files()) {
        const auto bytes = platform::read_file(file.path);
        if (!bytes || bytes->empty()) continue;
        void* data = IM_ALLOC(bytes->size());
        std::memcpy(data, bytes->data(), bytes->size());
        ImFontConfig config;
        std::strncpy(config.Name, file.family, sizeof config.Name - 1);
        config.OversampleH = 2;
        ImFont* font =
            io.Fonts->AddFontFromMemoryTTF(data, static_cast<int>(bytes->size()),
                                           base_size(file.family) * scale, &config, glyph_ranges);
        if (font && std::string_view(file.family) == "body") io.FontDefault = font;
    }
}

void rebuild_fonts(float scale) {
    ImGui::GetIO().Fonts->Clear();
    install_fonts(scale);
}

void install_style() {
    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = {8, 8};
    style.FramePadding = {12, 6};
    style.WindowPadding = {0, 0};
    style.PopupRounding = 6;
    style.ScrollbarSize = 10;
    style.ScrollbarRounding = 6;
    style.GrabMinSize = 12;
    style.FrameRounding = 6;
    style.GrabRounding = 6;
    style.ChildRounding = 6;
    style.WindowRounding = 8;
    style.WindowBorderSize = 1;
    style.FrameBorderSize = 1;
    style.PopupBorderSize = 1;

    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = colour(TEXT);
    c[ImGuiCol_TextDisabled] = colour(MUTED);
    c[ImGuiCol_WindowBg] = colour(CARD);
    c[ImGuiCol_ChildBg] = colour(BG);
    c[ImGuiCol_PopupBg] = colour(CARD);
    c[ImGuiCol_Border] = colour(LINE);
    c[ImGuiCol_BorderShadow] = {0, 0, 0, 0};
    c[ImGuiCol_FrameBg] = colour(BG_DEEP);
    c[ImGuiCol_FrameBgHovered] = colour(RAISED_HOVER);
    c[ImGuiCol_FrameBgActive] = colour(RAISED_ACTIVE);
    c[ImGuiCol_Button] = colour(RAISED);
    c[ImGuiCol_ButtonHovered] = colour(RAISED_HOVER);
    c[ImGuiCol_ButtonActive] = colour(RAISED_ACTIVE);
    c[ImGuiCol_Header] = colour(RAISED);
    c[ImGuiCol_HeaderHovered] = colour(RAISED_HOVER);
    c[ImGuiCol_HeaderActive] = colour(RAISED_ACTIVE);
    c[ImGuiCol_Separator] = colour(LINE);
    c[ImGuiCol_ScrollbarBg] = {0, 0, 0, 0};
    c[ImGuiCol_ScrollbarGrab] = colour(RAISED);
    c[ImGuiCol_ScrollbarGrabHovered] =
        ImVec4(colour(RAISED_HOVER).x, colour(RAISED_HOVER).y, colour(RAISED_HOVER).z, 0.6f);
    c[ImGuiCol_ScrollbarGrabActive] =
        ImVec4(colour(RAISED_ACTIVE).x, colour(RAISED_ACTIVE).y, colour(RAISED_ACTIVE).z, 0.6f);
    c[ImGuiCol_TextSelectedBg] = colour(LIME_DIM);
    c[ImGuiCol_TableRowBgAlt] = colour(RAISED);
    c[ImGuiCol_NavHighlight] = colour(LIME);
    c[ImGuiCol_CheckMark] = colour(LIME);
    c[ImGuiCol_SliderGrab] = colour(LIME_DIM);
    c[ImGuiCol_SliderGrabActive] = colour(LIME);
    c[ImGuiCol_ModalWindowDimBg] = {0, 0, 0, 150.0f / 255.0f};
}

} // namespace varnowlet::gui
