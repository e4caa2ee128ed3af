/*
 * Immediate-mode widgets, drawn each frame from the caller's arguments. A widget measures its text
 * with text_size, then claims its box through allocate, which submits a toolkit item at the layout
 * cursor and reads back hover and click. It then draws onto the current window's draw list. All
 * text goes through paint_text, which picks the family's face, hands the text to note_glyphs,
 * shifts the origin for the anchor and applies the same spacing rule spaced_width measures with.
 */
#include "kit/widgets.h"

#include <algorithm>
#include <string>

#include <imgui_internal.h>

#include "common/unicode.h"
#include "kit/glyphs.h"
#include "kit/text.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

ImVec2 add(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }

// Glyph-by-glyph layout for letter spacing; the toolkit's own call when there is none.
float spaced_width(ImFont* font, float size, std::string_view text, float spacing) {
    if (text.empty()) return 0;
    if (spacing == 0)
        return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
    float width = 0;
    // Measures one character at a time and adds the spacing after each, then takes the last one
    // back: "AB" at spacing 1.2 is width(A) + 1.2 + width(B).
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        unicode::decode_utf8(text, pos);
        width += font->CalcTextSizeA(size, FLT_MAX, 0, text.data() + start, text.data() + pos).x +
                 spacing;
    }
    return width - spacing;
}

} // namespace

ImU32 im(Rgba colour) { return to_im_colour(colour); }
ImDrawList* painter() { return ImGui::GetWindowDrawList(); }

Response allocate(ImVec2 size, Sense sense) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The response keeps the requested size, while the item itself is claimed at least 1 x 1 so a
    // zero-sized widget still submits a non-empty item.
    Response response{at, add(at, size)};
    size.x = std::max(size.x, 1.0f);
    size.y = std::max(size.y, 1.0f);
    if (sense == Sense::Click) {
        // Every clickable widget uses the same hidden label, so a value derived from the screen
        // position is pushed onto the ID stack to tell widgets at different positions apart.
        ImGui::PushID(static_cast<int>(at.x * 7919.0f + at.y));
        response.clicked = ImGui::InvisibleButton("##w", size);
        ImGui::PopID();
    } else {
        ImGui::Dummy(size);
    }
    response.hovered = ImGui::IsItemHovered();
    return response;
}

void pointing_hand() { ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); }

void tooltip(const Response& response, std::string_view text) {
    if (!response.hovered || text.empty()) return;
    ImGui::BeginTooltip();
    {
        // The style's font must be popped before the tooltip's window ends.
        const TextStyleScope body(TextStyle::Body);
        note_glyphs(ImGui::GetFont(), text);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
    }
    ImGui::EndTooltip();
}

ImVec2 text_size(Family family, float size, std::string_view text, float spacing) {
    ImFont* font = family_font(family);
    return {spaced_width(font, size, text, spacing), text.empty() ? size : size};
}

ImVec2 text_size(TextStyle style, std::string_view text) {
    const TextStyleSpec spec = text_style(style);
    return text_size(spec.family, spec.size, text);
}

void paint_text(ImDrawList* list, Family family, float size, ImVec2 at, Rgba colour,
                std::string_view text, float spacing, Anchor anchor) {
    if (text.empty() || colour.a == 0) return;
    ImFont* font = family_font(family);
    note_glyphs(font, text);
    // The extent's height is the point size, so centring moves up by half the size: with
    // RightCentre, a 40 px wide run at size 12 starts 40 px left of and 6 px above at.
    const ImVec2 extent = text_size(family, size, text, spacing);
    switch (anchor) {
    case Anchor::TopLeft:
        break;
    case Anchor::LeftCentre:
        at.y -= extent.y * 0.5f;
        break;
    case Anchor::Centre:
        at.x -= extent.x * 0.5f;
        at.y -= extent.y * 0.5f;
        break;
    case Anchor::RightCentre:
        at.x -= extent.x;
        at.y -= extent.y * 0.5f;
        break;
    }
    const ImU32 col = im(colour);
    if (spacing == 0) {
        list->AddText(font, size, at, col, text.data(), text.data() + text.size());
        return;
    }
    // Draws each character on its own and advances by its width plus the spacing, the same sum
    // spaced_width measured, so the anchored extent matches what is drawn.
    for (std::size_t pos = 0; pos < text.size();) {
        const char* glyph = text.data() + pos;
        unicode::decode_utf8(text, pos);
        const char* glyph_end = text.data() + pos;
        list->AddText(font, size, at, col, glyph, glyph_end);
        at.x += font->CalcTextSizeA(size, FLT_MAX, 0, glyph, glyph_end).x + spacing;
    }
}

Response label(Family family, float size, Rgba colour, std::string_view text, float spacing) {
    // Claims exactly the measured text box, then paints at its top-left corner, so the hover area
    // and the text coincide.
    const Response response = allocate(text_size(family, size, text, spacing), Sense::Hover);
    paint_text(painter(), family, size, response.min, colour, text, spacing);
    return response;
}

Response label(TextStyle style, Rgba colour, std::string_view text) {
    const TextStyleSpec spec = text_style(style);
    return label(spec.family, spec.size, colour, text);
}

TextStyleScope::TextStyleScope(TextStyle style)
    : TextStyleScope(text_style(style).family, text_style(style).size) {}

TextStyleScope::TextStyleScope(Family family, float size)
    : old_window_scale_(ImGui::GetCurrentWindow()->FontWindowScale) {
    ImFont* font = family_font(family);
    ImGui::PushFont(font);
    // The font's own scale maps its baked size to its text style's size, the global scale
    // its rasterised size back to toolkit points.
    ImGui::SetWindowFontScale(size /
                              (font->FontSize * font->Scale * ImGui::GetIO().FontGlobalScale));
}

// Undoes the constructor in reverse order, scale first and then the pushed font, so scopes must
// nest.
TextStyleScope::~TextStyleScope() {
    ImGui::SetWindowFontScale(old_window_scale_);
    ImGui::PopFont();
}

Response caption(std::string_view text) { return label(Family::Mono, 9.5f, MUTED, text, 1.2f); }

void space_x(float px) {
    // A zero-height item followed by SameLine(0, 0) moves the cursor right by px and keeps the
    // next widget on this line.
    ImGui::Dummy({px, 0});
    ImGui::SameLine(0, 0);
}

void space_y(float px) { ImGui::Dummy({0, px}); }

bool chip(std::string_view text, bool selected) {
    // The text shows in capitals; the 18 x 10 padding is split evenly by the 9, 5 text offset,
    // which centres the text.
    const std::string shown = upper_text(text);
    const ImVec2 extent = text_size(Family::Mono, 10.5f, shown);
    const Response r = allocate({extent.x + 18, extent.y + 10}, Sense::Click);
    ImDrawList* list = painter();
    // Selected chips are filled lime with background-coloured text; others are outlined, and on
    // hover the stronger line is drawn over the plain one.
    if (selected) {
        list->AddRectFilled(r.min, r.max, im(LIME), 3);
    } else {
        list->AddRect(r.min, r.max, im(LINE), 3);
        if (r.hovered) {
            pointing_hand();
            list->AddRect(r.min, r.max, im(LINE_STRONG), 3);
        }
    }
    paint_text(list, Family::Mono, 10.5f, add(r.min, {9, 5}), selected ? BG : TEXT_DIM, shown);
    return r.clicked;
}

bool segment_button(std::string_view text, bool selected, std::string_view hover_text) {
    const std::string shown = upper_text(text);
    const ImVec2 extent = text_size(Family::Mono, 10.5f, shown);
    const Response r = allocate({extent.x + 16, extent.y + 8}, Sense::Click);
    ImDrawList* list = painter();
    if (selected) {
        list->AddRectFilled(r.min, r.max, im(RAISED), 3);
        list->AddRectFilled({r.min.x + 3, r.max.y - 2}, {r.max.x - 3, r.max.y}, im(LIME), 1);
    } else if (r.hovered) {
        list->AddRect(r.min, r.max, im(LINE), 3);
    }
    if (r.hovered) pointing_hand();
    paint_text(list, Family::Mono, 10.5f, add(r.min, {8, 4}), selected ? TEXT : MUTED, shown);
    tooltip(r, hover_text);
    return r.clicked;
}

bool badge(std::string_view text, Rgba colour) {
    const std::string shown = upper_text(text);
    const ImVec2 extent = text_size(Family::Mono, 10.5f, shown);
    const Response r = allocate({extent.x + 14, extent.y + 6}, Sense::Click);
    if (r.hovered) pointing_hand();
    paint_text(painter(), Family::Mono, 10.5f, add(r.min, {7, 3}), r.hovered ? TEXT : colour,
               shown);
    return r.clicked;
}

Response button(std::string_view text, std::uint8_t style) {
    // The byte is cast straight to ButtonStyle: 1 to 3 pick those styles, and every other value
    // lands on the default branch and draws as Primary.
    return button(text, static_cast<ButtonStyle>(style));
}

Response button(std::string_view text, ButtonStyle style) {
    const std::string shown = upper_text(text);
    const ImVec2 extent = text_size(Family::Mono, 11.5f, shown);
    const Response r = allocate({extent.x + 28, extent.y + 16}, Sense::Click);
    const bool h = r.hovered;
    // An empty fill means outline only: Danger and Quiet fill only while hovered, Primary and
    // Secondary always.
    std::optional<Rgba> fill;
    Rgba outline = LIME;
    Rgba text_colour = BG;
    switch (style) {
    case ButtonStyle::Secondary:
        fill = h ? RAISED_HOVER : RAISED;
        outline = LINE_STRONG;
        text_colour = TEXT;
        break;
    case ButtonStyle::Danger:
        if (h) fill = fade(RED, 0.15f);
        outline = fade(RED, 0.6f);
        text_colour = h ? TEXT : RED;
        break;
    case ButtonStyle::Quiet:
        if (h) fill = RAISED_HOVER;
        outline = LINE;
        text_colour = h ? TEXT : TEXT_DIM;
        break;
    case ButtonStyle::Primary:
    default:
        fill = h ? Rgba{214, 255, 106} : LIME;
        break;
    }
    ImDrawList* list = painter();
    if (fill) list->AddRectFilled(r.min, r.max, im(*fill), 4);
    list->AddRect(r.min, r.max, im(outline), 4);
    // The 14, 8 offset is half of the 28 x 16 padding added to the text size, which centres the
    // label.
    paint_text(list, Family::Mono, 11.5f, add(r.min, {14, 8}), text_colour, shown);
    return r;
}

Response key_chip(std::string_view text) {
    const std::string shown = upper_text(text);
    const ImVec2 extent = text_size(Family::Mono, 9, shown);
    const Response r = allocate({extent.x + 12, extent.y + 7}, Sense::Click);
    ImDrawList* list = painter();
    list->AddRectFilled(r.min, r.max, im(Rgba{25, 28, 33}), 3);
    list->AddRect(r.min, r.max, im(LINE_STRONG), 3);
    list->AddLine({r.min.x + 2, r.max.y - 1.5f}, {r.max.x - 2, r.max.y - 1.5f},
                  im(Rgba{9, 11, 13}));
    if (r.hovered) pointing_hand();
    paint_text(list, Family::Mono, 9, add(r.min, {6, 3.5f}), r.hovered ? TEXT : MUTED, shown);
    return r;
}

Response toggle_switch(bool on) {
    // A 30 x 16 box with corner radius 8 forms the track; the 5.5 px knob sits at x 21 when on and
    // at x 9 when off, both on the vertical middle.
    const Response r = allocate({30, 16}, Sense::Click);
    ImDrawList* list = painter();
    if (on) {
        list->AddRectFilled(r.min, r.max, im(fade(LIME, 0.85f)), 8);
        list->AddRect(r.min, r.max, im(LIME), 8);
        list->AddCircleFilled({r.min.x + 21, r.min.y + 8}, 5.5f, im(BG));
    } else {
        list->AddRectFilled(r.min, r.max, im(Rgba{38, 42, 48}), 8);
        list->AddRect(r.min, r.max, im(LINE_STRONG), 8);
        list->AddCircleFilled({r.min.x + 9, r.min.y + 8}, 5.5f, im(TEXT_DIM));
    }
    if (r.hovered) pointing_hand();
    return r;
}

void pill(std::string_view text, Rgba colour) {
    const std::string shown = upper_text(text);
    const ImVec2 extent = text_size(Family::Mono, 9.5f, shown);
    const Response r = allocate({extent.x + 14, extent.y + 6}, Sense::Hover);
    ImDrawList* list = painter();
    list->AddRectFilled(r.min, r.max, im(fade(colour, 0.12f)), 3);
    list->AddRect(r.min, r.max, im(fade(colour, 0.45f)), 3);
    paint_text(list, Family::Mono, 9.5f, add(r.min, {7, 3}), colour, shown);
}

void status_dot(Rgba colour, bool on, float size) {
    const Response r = allocate({size, size}, Sense::Hover);
    const ImVec2 c = r.centre();
    // For size 10 the dot's radius is 3 and its outer halo 5.7, so the lit glow reaches slightly
    // past the 5 px half-box.
    const float radius = 0.3f * size;
    ImDrawList* list = painter();
    if (on) {
        list->AddCircleFilled(c, 1.9f * radius, im(fade(colour, 0.1f)));
        list->AddCircleFilled(c, 1.3f * radius, im(fade(colour, 0.22f)));
        list->AddCircleFilled(c, radius, im(colour));
    } else {
        list->AddCircleFilled(c, radius, im(Rgba{26, 30, 35}));
    }
    list->AddCircle(c, radius, im(Rgba{44, 49, 57}));
}

void section_heading(std::string_view title, std::string_view subtitle) {
    const float available = ImGui::GetContentRegionAvail().x;
    // Taken before the group starts, since the title moves the cursor; this is the right edge the
    // rule runs to.
    const float right = ImGui::GetCursorScreenPos().x + available;
    ImGui::BeginGroup();
    const Response t = label(Family::Mono, 11, TEXT, upper_text(title), 1.8f);
    ImGui::SameLine();
    const float x0 = ImGui::GetCursorScreenPos().x + 6;
    const float y = (t.min.y + t.max.y) * 0.5f;
    // The rule ends at the area's right edge, so it never runs out of its card.
    if (right > x0) painter()->AddLine({x0, y}, {right, y}, im(LINE));
    // After the pending SameLine the subtitle follows the title on the same line; without a
    // subtitle, an empty item takes its place on that line.
    if (!subtitle.empty())
        label(Family::Mono, 9.5f, MUTED, upper_text(subtitle), 1.2f);
    else
        ImGui::Dummy({0, 0});
    ImGui::EndGroup();
    space_y(2);
}

Response kv_cell(std::string_view caption_text, std::string_view value) {
    // A fixed 78 x 36 cell: the caption is centred 9 px and the value 25 px below its top, with a
    // divider 4 px right of the cell, outside the claimed box.
    const Response r = allocate({78, 36}, Sense::Hover);
    ImDrawList* list = painter();
    paint_text(list, Family::Mono, 8.5f, {r.min.x, r.min.y + 9}, MUTED, caption_text, 0,
               Anchor::LeftCentre);
    paint_text(list, Family::Mono, 12.5f, {r.min.x, r.min.y + 25}, TEXT, value, 0,
               Anchor::LeftCentre);
    list->AddLine({r.max.x + 4, r.min.y}, {r.max.x + 4, r.max.y}, im(LINE));
    return r;
}

void caption_fmt(std::string_view caption_text, std::string_view value, Rgba colour) {
    // The right edge is taken before the caption moves the cursor; the value is right-aligned to
    // it and centred on the caption's middle.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const Response c = label(Family::Body, 11.5f, TEXT_DIM, caption_text);
    const ImVec2 extent = text_size(Family::Mono, 11.5f, value);
    paint_text(painter(), Family::Mono, 11.5f, {right, (c.min.y + c.max.y) * 0.5f}, colour, value,
               0, Anchor::RightCentre);
    (void)extent;
}

void muted_label_fmt(std::string_view caption_text, std::string_view value, Rgba colour,
                     std::string_view note) {
    ImGui::BeginGroup();
    label(Family::Mono, 9.5f, MUTED, upper_text(caption_text), 1.2f);
    space_y(2);
    label(Family::Display, 21, colour, value);
    if (!note.empty()) label(TextStyle::Small, MUTED, note);
    ImGui::EndGroup();
}

void wrapped_text(std::string_view text, Rgba colour, float size) {
    // Always measured and drawn with the Body face, at the size given.
    ImFont* font = family_font(text_style(TextStyle::Body).family);
    note_glyphs(font, text);
    // At least 1 px, since a wrap width of zero would turn wrapping off in the measurement.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, width, begin, end);
    const Response r = allocate(extent, Sense::Hover);
    // Drawn with the same wrap width it was measured with, so the lines fill exactly the claimed
    // box.
    painter()->AddText(font, size, r.min, im(colour), begin, end, width);
}

void corner_ticks(ImDrawList* list, ImVec2 a, ImVec2 b) {
    // Eight 8 px strokes make an L at each corner; the last line is a fainter top edge between
    // them, inset 10 px.
    const ImU32 tick = im(Rgba{66, 75, 85, 217});
    list->AddLine(a, {a.x + 8, a.y}, tick);
    list->AddLine(a, {a.x, a.y + 8}, tick);
    list->AddLine({b.x, a.y}, {b.x - 8, a.y}, tick);
    list->AddLine({b.x, a.y}, {b.x, a.y + 8}, tick);
    list->AddLine(b, {b.x - 8, b.y}, tick);
    list->AddLine(b, {b.x, b.y - 8}, tick);
    list->AddLine({a.x, b.y}, {a.x + 8, b.y}, tick);
    list->AddLine({a.x, b.y}, {a.x, b.y - 8}, tick);
    list->AddLine({a.x + 10, a.y}, {b.x - 10, a.y}, im(Rgba{35, 40, 45, 115}));
}

void glow_frame(ImDrawList* list, ImVec2 a, ImVec2 b) {
    corner_ticks(list, a, b);
    list->AddRect({a.x - 2, a.y - 2}, {b.x + 2, b.y + 2}, im(Rgba{19, 24, 7, 26}), 9);
    list->AddRect({a.x - 5, a.y - 5}, {b.x + 5, b.y + 5}, im(Rgba{10, 12, 4, 13}), 12);
    list->AddRect({a.x - 9, a.y - 9}, {b.x + 9, b.y + 9}, im(Rgba{5, 6, 2, 6}), 16);
}

} // namespace varnowlet::gui
