// The program's own widgets over the toolkit: each claims exactly its size, paints itself in
// the theme and reports what the pointer did. Stateless: callers keep every on/off state.
#pragma once

#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "kit/theme.h"

namespace varnowlet::gui {

struct Response {
    ImVec2 min;
    ImVec2 max;
    bool hovered = false;
    bool clicked = false;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    ImVec2 centre() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
};

enum class Sense : std::uint8_t { Hover, Click };

// Claims exactly size at the layout cursor.
Response allocate(ImVec2 size, Sense sense);
void pointing_hand();
void tooltip(const Response& response, std::string_view text);

ImU32 im(Rgba colour);
ImDrawList* painter();

ImVec2 text_size(Family family, float size, std::string_view text, float spacing = 0);
ImVec2 text_size(TextStyle style, std::string_view text);
enum class Anchor : std::uint8_t { TopLeft, LeftCentre, Centre, RightCentre };
void paint_text(ImDrawList* list, Family family, float size, ImVec2 at, Rgba colour,
                std::string_view text, float spacing = 0, Anchor anchor = Anchor::TopLeft);

// A text claimed in the layout, hover only.
Response label(Family family, float size, Rgba colour, std::string_view text, float spacing = 0);
Response label(TextStyle style, Rgba colour, std::string_view text);

// While in scope the toolkit's own widgets (text fields, hover texts) draw in the text style,
// or in a family at a size.
class TextStyleScope {
  public:
    explicit TextStyleScope(TextStyle style);
    TextStyleScope(Family family, float size);
    ~TextStyleScope();
    TextStyleScope(const TextStyleScope&) = delete;
    TextStyleScope& operator=(const TextStyleScope&) = delete;

  private:
    float old_window_scale_;
};
// Mono 9.5 in MUTED with 1.2 px letter spacing.
Response caption(std::string_view text);
void space_x(float px);
void space_y(float px);

enum class ButtonStyle : std::uint8_t { Primary = 0, Secondary = 1, Danger = 2, Quiet = 3 };

bool chip(std::string_view text, bool selected);
bool segment_button(std::string_view text, bool selected, std::string_view hover_text);
bool badge(std::string_view text, Rgba colour);
Response button(std::string_view text, ButtonStyle style);
Response button(std::string_view text, std::uint8_t style);
Response key_chip(std::string_view text);
Response toggle_switch(bool on);

void pill(std::string_view text, Rgba colour);
void status_dot(Rgba colour, bool on, float size);
void section_heading(std::string_view title, std::string_view subtitle);
Response kv_cell(std::string_view caption, std::string_view value);
void caption_fmt(std::string_view caption, std::string_view value, Rgba colour);
void muted_label_fmt(std::string_view caption, std::string_view value, Rgba colour,
                     std::string_view note);
void wrapped_text(std::string_view text, Rgba colour, float size);
void glow_frame(ImDrawList* list, ImVec2 min, ImVec2 max);
void corner_ticks(ImDrawList* list, ImVec2 min, ImVec2 max);

} // namespace varnowlet::gui
