// The check-up: findings about the machine, each with a level, and the condition score.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tweaks/journal.h"
#include "tweaks/tweak.h"

namespace varnowlet {

enum class FindingLevel : std::uint8_t { FixNow = 0, WorthFixing = 1, Note = 2, Good = 3 };

// "Fix now", "Worth fixing", "Note", "Good".
std::string_view finding_level_label(FindingLevel level);
int finding_level_weight(FindingLevel level);

struct Finding {
    std::string id;
    std::string title;
    std::string detail;
    std::optional<std::string> tweak; // the catalogue row its fix button applies
    std::optional<std::string> advice;
    FindingLevel level = FindingLevel::Note;

    static Finding create(std::string id, FindingLevel level, std::string title,
                          std::string detail);
    bool operator==(const Finding&) const = default;
};

struct FindingsReport {
    std::vector<Finding> findings;
    std::uint32_t score = 100;
};

// The live readings the check-up takes besides the facts.
struct CheckupReadings {
    std::optional<float> timer_ms;       // current timer resolution
    std::optional<std::uint8_t> ac_line; // power status: 1 online
};

// Reads the startup entries, the page-file value, the timer and the power status itself.
FindingsReport build_findings(const MachineFacts& facts, const std::vector<TweakStatus>& statuses,
                              const Journal& journal);
FindingsReport build_findings(const MachineFacts& facts, const std::vector<TweakStatus>& statuses,
                              const Journal& journal, const CheckupReadings& readings);
// "Fix now" first; build order among equal levels.
std::vector<Finding> findings_by_level(const FindingsReport& report);
std::uint32_t condition_score(const std::vector<Finding>& findings);

} // namespace varnowlet
