/*
 * Collects the non-ASCII code points a font has no glyph for into a sorted set. The set is kept
 * per ImGui context through io.UserData, so drawing code can note misses without holding the
 * record itself.
 */
#include "kit/glyphs.h"

#include <algorithm>

#include "common/unicode.h"

namespace varnowlet::gui {
namespace {

bool all_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

void GlyphMisses::note(const ImFont& font, std::string_view text) {
    if (all_ascii(text)) return;
    // The loop has no increment of its own; it relies on decode_utf8 moving pos past each
    // sequence, undecodable ones included.
    for (std::size_t pos = 0; pos < text.size();) {
        const auto code_point = unicode::decode_utf8(text, pos);
        if (!code_point || *code_point < 0x80 || *code_point > IM_UNICODE_CODEPOINT_MAX) continue;
        const auto glyph = static_cast<ImWchar>(*code_point);
        if (!font.FindGlyphNoFallback(glyph)) missed_.insert(glyph);
    }
}

// Copying before clearing hands out each miss only once.
std::vector<ImWchar> GlyphMisses::take() {
    std::vector<ImWchar> taken(missed_.begin(), missed_.end());
    missed_.clear();
    return taken;
}

void set_glyph_record(GlyphMisses* record) {
    if (ImGui::GetCurrentContext()) ImGui::GetIO().UserData = record;
}

// Returns null when there is no context or when no record was set.
GlyphMisses* glyph_record() {
    if (!ImGui::GetCurrentContext()) return nullptr;
    return static_cast<GlyphMisses*>(ImGui::GetIO().UserData);
}

void note_glyphs(const ImFont* font, std::string_view text) {
    if (!font) return;
    if (GlyphMisses* record = glyph_record()) record->note(*font, text);
}

} // namespace varnowlet::gui
