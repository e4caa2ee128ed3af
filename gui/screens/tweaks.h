// The Tweaks screen: the tweak list, its filter card and the starting points, each as a pure
// derive step over the App's statuses and as drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/theme.h"
#include "platform/hw.h"
#include "shell/action.h"
#include "tweaks/templates.h"
#include "tweaks/tweak.h"

namespace varnowlet::gui {

class App;

inline constexpr std::string_view standard_user_note =
    "Varnowlet is running as a standard user. Restart it as administrator to change this.";

// ---- the list

struct TweakRowView {
    const TweakStatus* status = nullptr;
    bool locked = false;
    std::optional<std::string_view> note;
    std::string_view tag;
    Rgba tag_colour;
    bool admin_pill = false; // needs rights this window lacks
    bool offer_apply = false;
    bool offer_revert = false;
    bool ticked = false;
    bool open = false;
};
TweakRowView tweak_row_view(const TweakStatus& status, bool elevated,
                            const std::vector<std::string>& selection,
                            const std::optional<std::string>& open_id);

struct TweakListFilters {
    std::string_view query;
    std::uint8_t state = 0;      // 0 All, 1 On, 2 Off, 3 Locked
    std::uint8_t category = 255; // 255: every category
};
bool row_listed(const TweakStatus& status, const TweakListFilters& filters, bool elevated);

struct GroupHeading {
    std::string_view title;
    std::string subtitle; // "{} of {} on" over the whole category
};
struct TweakListItem {
    std::optional<GroupHeading> heading;
    TweakRowView row;
};
// The listed rows in catalogue order, with a heading before each category's first row when
// every category is shown. Empty: the "Nothing matches" state.
std::vector<TweakListItem> tweak_list(const std::vector<TweakStatus>& statuses,
                                      const TweakListFilters& filters, bool elevated,
                                      const std::vector<std::string>& selection,
                                      const std::optional<std::string>& open_id);

// Where a click on a row goes: the tick box and the action area keep their own clicks.
enum class RowClick : std::uint8_t { Details, TickBox, Actions };
RowClick row_click_target(std::optional<float> pointer_x, float left, float right);

// ---- the filter card

struct CatalogueCounts {
    std::size_t total = 0;
    std::size_t applied = 0;
    std::size_t open = 0;
    std::size_t locked = 0;
    std::size_t safe = 0;
    bool operator==(const CatalogueCounts&) const = default;
};
CatalogueCounts catalogue_counts(const std::vector<TweakStatus>& statuses, bool elevated);

struct StateChip {
    std::uint8_t value = 0;
    std::string label; // "{} {}": name and count
    std::string_view hover;
    bool selected = false;
};
std::vector<StateChip> state_chips(const std::vector<TweakStatus>& statuses,
                                   const TweakListFilters& filters, bool elevated);

struct CategoryChip {
    std::uint8_t value = 255;
    std::string label;
    bool selected = false;
};
std::vector<CategoryChip> category_chips(const std::vector<TweakStatus>& statuses,
                                         const TweakListFilters& filters, bool elevated);

std::size_t shown_count(const std::vector<TweakStatus>& statuses, const TweakListFilters& filters,
                        bool elevated);
// "{} of {} - {} on - {} open - {} locked", upper-cased by the caller.
std::string catalogue_summary(std::size_t shown, const CatalogueCounts& counts);
// Ticked ids whose row is not applied: what "Apply selected" would apply.
std::size_t pending_selection_count(const std::vector<TweakStatus>& statuses,
                                    const std::vector<std::string>& selection);

// ---- the starting points

std::string_view machine_word(const MachineFacts& facts);

struct StartingPointCardView {
    const TweakTemplate* tmpl = nullptr;
    std::size_t to_apply = 0;
    std::size_t on = 0;
    std::size_t blocked = 0;
    bool suggested = false;
    bool open = false;
};
// The five cards, planned from the statuses the App holds.
std::vector<StartingPointCardView> starting_point_cards(const std::vector<TweakStatus>& statuses,
                                                        const MachineFacts& facts, bool elevated,
                                                        const std::optional<std::string>& open_id);

struct PlanRowView {
    std::string tag; // padded to 8 characters
    Rgba tag_colour;
    std::string_view title;
    bool blocked = false;
    std::optional<std::string> reason; // shown for blocked rows
};
struct OpenPlanView {
    const TweakTemplate* tmpl = nullptr;
    Risk risk = Risk::Safe;
    bool needs_restart = false;
    std::size_t to_apply = 0;
    std::size_t blocked = 0;
    std::vector<PlanRowView> rows;
};
std::optional<OpenPlanView> open_plan_view(const std::vector<TweakStatus>& statuses, bool elevated,
                                           const std::optional<std::string>& open_id);

// ---- drawing

// The filter card the shell draws above the Tweaks body; edits working copies and writes
// them back to the App afterwards (the category through an action).
void draw_tweak_filter_card(App& app, ActionList& actions);

} // namespace varnowlet::gui
