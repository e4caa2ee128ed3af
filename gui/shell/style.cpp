/*
 * Sets spacing, padding, rounding and border widths on the current ImGui context's style, then
 * fills its colour slots from theme colours converted to float RGBA. It needs an ImGui context to
 * exist first. Colour slots not assigned here keep whatever values the style already had.
 */
#include "shell/style.h"

#include <imgui.h>

#include "kit/theme.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// Goes through the packed 32-bit colour and back, giving components in 0..1.
ImVec4 colour(Rgba c) { return ImGui::ColorConvertU32ToFloat4(to_im_colour(c)); }

} // namespace

void install_style() {
    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = {8, 8};
    style.FramePadding = {12, 6};
    // Zero window padding puts window content flush against the window edge.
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
    // Fully transparent: no border shadow is drawn.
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
    // Keeps RAISED_HOVER's red, green and blue but fixes alpha at 0.6 whatever the theme alpha is.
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
    // Black at 150/255 alpha, about 0.59.
    c[ImGuiCol_ModalWindowDimBg] = {0, 0, 0, 150.0f / 255.0f};
}

} // namespace varnowlet::gui
