/*
 * Wraps the shared unicode helpers in the kit's own text calls and builds the find-box filter on
 * top of them. normalise_query trims and lowercases the query once. row_matches_query then
 * lowercases each tweak field in turn, looks for the query as a byte substring and stops at the
 * first hit. Counting and shortening walk the text one decode_utf8 call at a time, so a cut always
 * falls between characters.
 */
#include "kit/text.h"

#include <array>

#include "common/unicode.h"

namespace varnowlet::gui {

std::string upper_text(std::string_view text) { return unicode::to_upper(text); }

std::string lower_text_full(std::string_view text) { return unicode::to_lower(text); }

std::string_view trim_text(std::string_view text) { return unicode::trim_white_space(text); }

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    // Each decode_utf8 call moves pos past one character, and the loop counts the calls.
    for (std::size_t pos = 0; pos < text.size(); ++count)
        unicode::decode_utf8(text, pos);
    return count;
}

std::string ellipsize(std::string_view text, std::size_t n) {
    if (char_count(text) <= n) return std::string(text);
    std::size_t pos = 0;
    // Keeps n - 1 characters: for "abcdef" and n = 4 the loop runs three times and gives "abc...",
    // while an n of 0 or 1 gives the dots alone.
    for (std::size_t kept = 0; kept + 1 < n && pos < text.size(); ++kept)
        unicode::decode_utf8(text, pos);
    return std::string(text.substr(0, pos)) + "...";
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

std::string normalise_query(std::string_view query) { return lower_text_full(trim_text(query)); }

bool field_contains(std::string_view field, std::string_view normalised_query) {
    return lower_text_full(field).find(normalised_query) != std::string::npos;
}

std::string_view category_label(TweakCategory category) {
    static constexpr std::array<std::string_view, 6> labels{
        "Power and clocks", "Latency and scheduling", "GPU and display", "Storage", "Input",
        "Windows shell"};
    const auto index = static_cast<std::size_t>(category);
    return index < labels.size() ? labels[index] : std::string_view{};
}

bool row_matches_query(const Tweak& tweak, std::string_view query) {
    const std::string wanted = normalise_query(query);
    if (wanted.empty()) return true;
    for (const std::string_view field :
         {tweak.title, tweak.id, tweak.summary, tweak.why, category_label(tweak.category)})
        if (field_contains(field, wanted)) return true;
    return false;
}

} // namespace varnowlet::gui
