/*
 * Builds the background's lines in painting order and paints them over a theme fill, then darkens
 * the edges. ambient_lines is pure geometry: a 52-pixel grid above a horizon at 68% of the height,
 * fifteen rows below it, 23 rays from the horizon's centre and, when animate is set, a band placed
 * by phase. paint_ambient draws those lines, then the vignette.
 */
#include "shell/ambient.h"

#include <algorithm>
#include <cmath>

#include "kit/widgets.h"

namespace varnowlet::gui {
namespace {

constexpr Rgba strong_line{27, 33, 41, 255};
constexpr Rgba faint_line{15, 18, 23, 140};

// Scales one channel and rounds it into 0..255: 194 at strength 0.03 gives 5.82, so 6.
std::uint8_t band_channel(float value, float strength) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value * strength), 0L, 255L));
}

} // namespace

std::vector<AmbientLine> ambient_lines(const AmbientRect& r, float phase, bool animate) {
    std::vector<AmbientLine> lines;
    const float w = r.right - r.left;
    const float h = r.bottom - r.top;
    const float hy = r.top + h * 0.68f;
    int count = 0;
    // Every fourth line is the strong colour.
    for (float x = r.left + 52; x < r.right - 1; x += 52)
        lines.push_back({x, r.top, x, hy, ++count % 4 == 0 ? strong_line : faint_line});
    count = 0;
    for (float y = r.top + 52; y < hy - 1; y += 52)
        lines.push_back({r.left, y, r.right, y, ++count % 4 == 0 ? strong_line : faint_line});
    for (int i = 0; i < 15; ++i) {
        // The 2.4 power crowds the rows toward the horizon; i = 14 lands on the bottom edge.
        const float y = hy + (r.bottom - hy) * std::pow(static_cast<float>(i + 1) / 15.0f, 2.4f);
        lines.push_back({r.left, y, r.right, y, faint_line});
    }
    const float vx = (r.left + r.right) / 2;
    for (int i = 0; i <= 22; ++i)
        lines.push_back(
            {vx, hy, r.left + w * static_cast<float>(i) / 22.0f, r.bottom, Rgba{14, 16, 21, 126}});
    lines.push_back({r.left, hy, r.right, hy, Rgba{10, 22, 23, 26}});
    lines.push_back({r.left, hy + 1, r.right, hy + 1, Rgba{41, 50, 61, 230}});
    if (animate) {
        const float p = phase * 0.055f;
        const float f = p - std::floor(p);
        // The band's centre sweeps from 8% to 92% of the height, repeating every 1/0.055, about
        // 18.2, units of phase.
        const float cy = r.top + h * (f * 0.84f + 0.08f);
        for (int k = -16; k <= 16; ++k) {
            // Strength falls from 0.03 at k = 0 to 0 at k = ±16, whose alpha-0 lines paint_ambient
            // skips.
            const float s = 0.03f * (1.0f - static_cast<float>(std::abs(k)) * 0.0625f);
            const float y = cy + static_cast<float>(k) * 1.7f;
            lines.push_back({r.left, y, r.right, y,
                             Rgba{band_channel(194, s), band_channel(242, s), band_channel(74, s),
                                  band_channel(255, s)}});
        }
    }
    return lines;
}

void paint_ambient(const AmbientRect& r, float phase, bool animate) {
    ImDrawList* list = painter();
    list->AddRectFilled({r.left, r.top}, {r.right, r.bottom}, im(theme::BG));
    for (const auto& line : ambient_lines(r, phase, animate))
        if (line.colour.a > 0)
            list->AddLine({line.x0, line.y0}, {line.x1, line.y1}, im(line.colour));

    const ImVec2 centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    const ImVec2 rim[8] = {{r.left, r.top},     {centre.x, r.top},   {r.right, r.top},
                           {r.right, centre.y}, {r.right, r.bottom}, {centre.x, r.bottom},
                           {r.left, r.bottom},  {r.left, centre.y}};
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    const ImU32 clear = IM_COL32(0, 0, 0, 0);
    const ImU32 dark = IM_COL32(0, 0, 0, 110);
    // Nine vertices and 24 indices: eight triangles from the clear centre to the dark rim, with k
    // % 8 closing the ring.
    list->PrimReserve(24, 9);
    const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    list->PrimWriteVtx(centre, uv, clear);
    for (const auto& point : rim)
        list->PrimWriteVtx(point, uv, dark);
    for (int k = 1; k <= 8; ++k) {
        list->PrimWriteIdx(base);
        list->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
        list->PrimWriteIdx(static_cast<ImDrawIdx>(base + (k % 8) + 1));
    }
}

} // namespace varnowlet::gui
