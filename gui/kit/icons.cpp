/*
 * Paints line icons for the navigation slugs, and the application's hexagon mark, straight into an
 * ImGui draw list. Grid maps a 24-unit design grid onto 17 px from the icon's top-left corner and
 * draws every stroke 1.5 px wide, so each icon is a short list of grid shapes picked by comparing
 * the slug. paint_logo_mark claims its own square through allocate and draws inside it.
 */
#include "kit/icons.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace varnowlet::gui {
namespace {

constexpr float stroke = 1.5f;
// Converts grid units to pixels: 24 units span 17 px, so grid position 12 lands 8.5 px from the
// origin.
constexpr float unit = 17.0f / 24.0f;

struct Grid {
    ImDrawList* list;
    ImVec2 origin;
    ImU32 colour;

    // Only positions and radii are scaled; the stroke width and rect rounding stay in pixels.
    ImVec2 at(float gx, float gy) const { return {origin.x + gx * unit, origin.y + gy * unit}; }
    void line(float x0, float y0, float x1, float y1) const {
        list->AddLine(at(x0, y0), at(x1, y1), colour, stroke);
    }
    void polyline(std::initializer_list<ImVec2> grid_points) const {
        std::vector<ImVec2> points;
        for (const auto& p : grid_points)
            points.push_back(at(p.x, p.y));
        list->AddPolyline(points.data(), static_cast<int>(points.size()), colour, 0, stroke);
    }
    // Angles are in degrees with y pointing down, so 180 to 360 sweeps over the top. points_count
    // must be at least 2, because each step divides by points_count - 1.
    void arc(float cx, float cy, float r, float from_deg, float to_deg, int points_count) const {
        std::vector<ImVec2> points;
        for (int i = 0; i < points_count; ++i) {
            const float deg = from_deg + (to_deg - from_deg) * static_cast<float>(i) /
                                             static_cast<float>(points_count - 1);
            const float rad = deg * std::numbers::pi_v<float> / 180.0f;
            points.push_back(at(cx + r * std::cos(rad), cy + r * std::sin(rad)));
        }
        list->AddPolyline(points.data(), static_cast<int>(points.size()), colour, 0, stroke);
    }
    void rect(float x0, float y0, float x1, float y1, float rounding) const {
        list->AddRect(at(x0, y0), at(x1, y1), colour, rounding, 0, stroke);
    }
    void circle(float cx, float cy, float r) const {
        list->AddCircle(at(cx, cy), r * unit, colour, 0, stroke);
    }
    void dot(float cx, float cy, float r) const {
        list->AddCircleFilled(at(cx, cy), r * unit, colour);
    }
};

} // namespace

void paint_nav_icon(ImDrawList* list, ImVec2 min, ImVec2 max, std::string_view slug, Rgba colour) {
    const Grid g{list, min, im(colour)};
    // Slugs that match no branch fall through to the final branch.
    if (slug == "dashboard") {
        g.arc(12, 14, 8, 180, 360, 21);
        g.line(12, 14, 16.5f, 9.5f);
    } else if (slug == "boost") {
        g.polyline({{13, 2}, {4, 14}, {11, 14}, {10, 22}, {20, 10}, {13, 10}, {13, 2}});
    } else if (slug == "processes") {
        g.polyline({{2, 12}, {5.5f, 12}, {9, 3.5f}, {15, 20.5f}, {18.5f, 12}, {22, 12}});
    } else if (slug == "tweaks") {
        g.line(4, 8, 20, 8);
        g.line(4, 16, 20, 16);
        g.circle(9, 8, 2.4f);
        g.circle(15, 16, 2.4f);
    } else if (slug == "games") {
        g.rect(3, 8, 21, 18, 4);
        g.line(7.5f, 13, 10.5f, 13);
        g.line(9, 11.5f, 9, 14.5f);
        g.dot(15, 12, 1.6f);
        g.dot(17, 14.5f, 1.6f);
    } else if (slug == "storage") {
        g.rect(3, 6, 21, 18, 2);
        g.line(3, 12, 21, 12);
        g.dot(17.5f, 15, 1.6f);
        g.line(6, 15, 12, 15);
    } else if (slug == "network") {
        // Three concentric arcs from 225 to 315 degrees, each spanning the upper quarter above the
        // dot.
        for (const float r : {4.0f, 8.0f, 12.0f})
            g.arc(12, 17, r, 225, 315, 11);
        g.dot(12, 18, 1.6f);
    } else if (slug == "bench") {
        g.line(4, 20, 20, 20);
        g.line(7, 20, 7, 12);
        g.line(12, 20, 12, 6);
        g.line(17, 20, 17, 15);
    } else if (slug == "journal") {
        g.circle(12, 12, 8);
        g.polyline({{12, 7.5f}, {12, 12}, {15.5f, 13.5f}});
    } else if (slug == "system") {
        g.rect(7, 7, 17, 17, 1.5f);
        g.rect(10, 10, 14, 14, 1);
        g.line(12, 3, 12, 7);
        g.line(12, 17, 12, 21);
        g.line(3, 12, 7, 12);
        g.line(17, 12, 21, 12);
    } else if (slug == "sessions") {
        g.polyline({{3, 12}, {7.5f, 12}, {10, 5}, {14, 19}, {16.5f, 12}, {21, 12}});
    } else {
        // Only this fallback uses max: it centres on the whole rectangle rather than starting at
        // the grid origin.
        const ImVec2 c{(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f};
        list->AddRect({c.x - 7, c.y - 7}, {c.x + 7, c.y + 7}, im(colour), 3, 0, stroke);
    }
}

void paint_logo_mark(float size) {
    const Response r = allocate({size, size}, Sense::Hover);
    ImDrawList* list = painter();
    const ImVec2 c = r.centre();
    const float h = size / 2;
    ImVec2 corners[6];
    // Corners at multiples of 60 degrees from 0 put vertices at the left and right, giving flat
    // top and bottom edges like the hexagon in render_icon.
    for (int k = 0; k < 6; ++k) {
        const float rad = static_cast<float>(k) * std::numbers::pi_v<float> / 3.0f;
        corners[k] = {c.x + h * std::cos(rad), c.y + h * std::sin(rad)};
    }
    // The shape is filled first and then outlined as a closed polyline, so the outline covers the
    // fill's edge.
    list->AddConvexPolyFilled(corners, 6, im(theme::CARD));
    list->AddPolyline(corners, 6, im(theme::LIME), ImDrawFlags_Closed,
                      std::max(0.06f * size, 1.2f));
    // Uses the same unit direction as the needle in render_icon. The needle reaches 0.12 of the
    // size behind the centre and 0.31 ahead, and a floor on the stroke width keeps small marks
    // visible.
    const ImVec2 d{0.724836f, -0.68892145f};
    list->AddLine({c.x - 0.12f * size * d.x, c.y - 0.12f * size * d.y},
                  {c.x + 0.31f * size * d.x, c.y + 0.31f * size * d.y}, im(theme::TEXT),
                  std::max(0.075f * size, 1.3f));
}

} // namespace varnowlet::gui
