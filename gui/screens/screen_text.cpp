/*
 * Formats fixed-decimal numbers and maps finding levels, risks and impacts to words and colours.
 * Each switch breaks out of its last case and returns after the switch. A value matching no case
 * therefore gets the same result as that last case.
 */
#include "screens/screen_text.h"

#include <cstdio>

namespace varnowlet::gui {

using namespace theme;

std::string fixed(double value, int decimals) {
    char text[64];
    // snprintf cuts output longer than the 64-byte buffer instead of overrunning it.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

Rgba finding_level_colour(FindingLevel level) {
    switch (level) {
    case FindingLevel::FixNow:
        return RED;
    case FindingLevel::WorthFixing:
        return AMBER;
    case FindingLevel::Note:
        return BLUE;
    case FindingLevel::Good:
        break;
    }
    return GREEN;
}

std::string_view risk_word(Risk risk) {
    switch (risk) {
    case Risk::Moderate:
        return "Moderate";
    case Risk::Advanced:
        return "Advanced";
    case Risk::Safe:
        break;
    }
    return "Safe";
}

Rgba risk_colour(Risk risk) {
    switch (risk) {
    case Risk::Moderate:
        return AMBER;
    case Risk::Advanced:
        return RED;
    case Risk::Safe:
        break;
    }
    return GREEN;
}

std::string_view impact_word(Impact impact) {
    switch (impact) {
    case Impact::Medium:
        return "Medium";
    case Impact::High:
        return "High";
    case Impact::Low:
        break;
    }
    return "Low";
}

} // namespace varnowlet::gui
