// The code points drawn texts ask for that their font has no glyph for. The kit notes every text
// it draws; the owner of the fonts takes the misses between frames and grows the atlas.
#pragma once

#include <set>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace varnowlet::gui {

class GlyphMisses {
  public:
    // Records the code points of text that font lacks. ASCII is never looked up, and a code
    // point beyond what the atlas can hold is skipped (it draws as the replacement character).
    void note(const ImFont& font, std::string_view text);
    // The recorded code points in ascending order; the record is empty afterwards.
    std::vector<ImWchar> take();
    bool empty() const { return missed_.empty(); }
    const std::set<ImWchar>& recorded() const { return missed_; }

  private:
    std::set<ImWchar> missed_;
};

// The record the kit notes into: one per toolkit context (kept in its user data), or none.
void set_glyph_record(GlyphMisses* record);
GlyphMisses* glyph_record();
// Notes text drawn in font into the context's record, when there is one.
void note_glyphs(const ImFont* font, std::string_view text);

} // namespace varnowlet::gui
