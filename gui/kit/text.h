// Text helpers of the widget kit: case mapping, trimming, shortening and find-box matching.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tweaks/tweak.h"

namespace varnowlet::gui {

// Full Unicode case mapping with an ASCII fast path; invalid bytes pass through.
std::string upper_text(std::string_view text);
std::string lower_text_full(std::string_view text);
// Without leading and trailing Unicode white space.
std::string_view trim_text(std::string_view text);
// Unicode scalar values; an invalid byte counts as one.
std::size_t char_count(std::string_view text);

// More than n characters: the first n - 1 and "...", else the text unchanged.
std::string ellipsize(std::string_view text, std::size_t n);

// The parts with the separator between each two; a separator goes only after text already
// joined, so empty leading parts leave no separator behind.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// The query as the matchers compare it: trimmed, then lowercased.
std::string normalise_query(std::string_view query);
// Whether the lowercased field contains the already normalised query (bytes).
bool field_contains(std::string_view field, std::string_view normalised_query);

std::string_view category_label(TweakCategory category);
// Title, id, summary, why, then the category label; an empty or blank query matches.
bool row_matches_query(const Tweak& tweak, std::string_view query);

} // namespace varnowlet::gui
