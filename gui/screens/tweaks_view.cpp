// What the Tweaks screen derives from the statuses; no toolkit and no machine access here.
#include <algorithm>
#include <array>

#include "kit/text.h"
#include "screens/screen_text.h"
#include "screens/tweaks.h"
#include "shell/selections.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// The order in which category chips are offered; category_chips walks this array.
constexpr std::array<TweakCategory, 6> categories{TweakCategory::Power,   TweakCategory::Latency,
                                                  TweakCategory::Display, TweakCategory::Storage,
                                                  TweakCategory::Input,   TweakCategory::Shell};

struct StateFilterName {
    std::string_view name;
    std::string_view hover;
};
// Indexed by the state filter value, 0 to 3. state_chips makes one chip per entry, so the value
// each chip carries is its index here.
constexpr std::array<StateFilterName, 4> state_filter_names{{
    {"All", "every tweak, grouped by what it touches"},
    {"On", "only what is applied and can be reverted"},
    {"Off", "only what could be applied right now"},
    {"Locked", "only what this machine or this window cannot change"},
}};

// A linear search; it is false for an empty list.
bool contains(const std::vector<std::string>& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A status without a tweak passes only when every category is shown.
bool category_passes(const TweakStatus& status, std::uint8_t category) {
    return category == every_category ||
           (status.tweak && static_cast<std::uint8_t>(status.tweak->category) == category);
}

// A status without a tweak never passes, so row_listed drops it whatever the other filters are.
bool query_passes(const TweakStatus& status, std::string_view query) {
    return status.tweak && row_matches_query(*status.tweak, query);
}

} // namespace

// The fit note takes precedence over the standard-user note. The tag is chosen in order: an
// unavailable tweak is UNSUPPORTED even when applied, and a NotApplied row with a note is LOCKED.
// Every state other than Unknown and NotApplied shows APPLIED, even when the row is locked.
TweakRowView tweak_row_view(const TweakStatus& status, bool elevated,
                            const std::vector<std::string>& selection,
                            const std::optional<std::string>& open_id) {
    TweakRowView row;
    row.status = &status;
    const bool unavailable = status.fit.kind == TweakFit::Kind::Unavailable;
    const bool lacks_rights = status.admin_needed && !elevated;
    row.locked = unavailable || lacks_rights;
    if (unavailable)
        row.note = status.fit.note;
    else if (lacks_rights)
        row.note = standard_user_note;
    row.admin_pill = lacks_rights;

    if (unavailable) {
        row.tag = "UNSUPPORTED";
        row.tag_colour = RED;
    } else if (status.state == TweakState::Unknown) {
        row.tag = "UNKNOWN";
        row.tag_colour = AMBER;
    } else if (status.state == TweakState::NotApplied && row.note) {
        row.tag = "LOCKED";
        row.tag_colour = AMBER;
    } else if (status.state == TweakState::NotApplied) {
        row.tag = "OFF";
        row.tag_colour = MUTED;
    } else {
        row.tag = "APPLIED";
        row.tag_colour = LIME;
    }
    const bool applied = status.state == TweakState::Applied;
    // Apply is offered only to unlocked rows that are not applied, which includes rows in the
    // Unknown state. Revert is offered to any applied row, locked or not.
    row.offer_apply = !applied && !row.note;
    row.offer_revert = applied;
    // Without a tweak there is no id to look up, so the row stays unticked and closed.
    if (status.tweak) {
        row.ticked = contains(selection, status.tweak->id);
        row.open = open_id && *open_id == status.tweak->id;
    }
    return row;
}

bool row_listed(const TweakStatus& status, const TweakListFilters& filters, bool elevated) {
    return row_passes_state_filter(status, filters.state, elevated) &&
           category_passes(status, filters.category) && query_passes(status, filters.query);
}

// Statuses are walked in their given order. A heading is emitted whenever the category differs
// from the previous listed row's, and only when every category is shown. One heading per category
// therefore relies on the statuses being grouped by category. The "on" count covers the whole
// category and ignores the filters: "3 of 7 on" can head two listed rows.
std::vector<TweakListItem> tweak_list(const std::vector<TweakStatus>& statuses,
                                      const TweakListFilters& filters, bool elevated,
                                      const std::vector<std::string>& selection,
                                      const std::optional<std::string>& open_id) {
    std::vector<TweakListItem> items;
    std::optional<TweakCategory> previous;
    for (const auto& status : statuses) {
        if (!status.tweak || !row_listed(status, filters, elevated)) continue;
        TweakListItem item{std::nullopt, tweak_row_view(status, elevated, selection, open_id)};
        const TweakCategory category = status.tweak->category;
        if (filters.category == every_category && previous != category) {
            std::size_t on = 0;
            std::size_t all = 0;
            for (const auto& other : statuses) {
                if (!other.tweak || other.tweak->category != category) continue;
                ++all;
                if (other.state == TweakState::Applied) ++on;
            }
            item.heading = GroupHeading{category_label(category),
                                        std::to_string(on) + " of " + std::to_string(all) + " on"};
        }
        previous = category;
        items.push_back(std::move(item));
    }
    return items;
}

// Pixel ranges mirror draw_tweak_row: the tick box spans left + 27 to left + 39, and the action
// area runs from 230 to 10 short of the right edge. For a row from 0 to 1000, x = 30 is the tick
// box, x = 800 is the actions, x = 500 is details, and an absent pointer is details.
RowClick row_click_target(std::optional<float> pointer_x, float left, float right) {
    if (!pointer_x) return RowClick::Details;
    if (*pointer_x >= left + 27 && *pointer_x <= left + 39) return RowClick::TickBox;
    if (*pointer_x >= right - 230 && *pointer_x <= right - 10) return RowClick::Actions;
    return RowClick::Details;
}

// The "off" count becomes the open count.
CatalogueCounts catalogue_counts(const std::vector<TweakStatus>& statuses, bool elevated) {
    const TweakCounts counts = count_tweak_rows(statuses, elevated);
    return {counts.all, counts.on, counts.off, counts.locked, counts.safe};
}

// Each chip counts the rows its own state would list, under the current query and category. If the
// query leaves 4 On and 6 Off rows, the chips read "On 4" and "Off 6" whichever state is selected.
std::vector<StateChip> state_chips(const std::vector<TweakStatus>& statuses,
                                   const TweakListFilters& filters, bool elevated) {
    std::vector<StateChip> chips;
    for (std::uint8_t value = 0; value < state_filter_names.size(); ++value) {
        TweakListFilters own = filters;
        own.state = value;
        const auto count = shown_count(statuses, own, elevated);
        chips.push_back({value,
                         std::string(state_filter_names[value].name) + " " + std::to_string(count),
                         state_filter_names[value].hover, value == filters.state});
    }
    return chips;
}

std::vector<CategoryChip> category_chips(const std::vector<TweakStatus>& statuses,
                                         const TweakListFilters& filters, bool elevated) {
    TweakListFilters any = filters;
    any.category = every_category;
    std::vector<CategoryChip> chips;
    // The All chip counts rows under the current query and state across every category.
    chips.push_back({every_category, "All " + std::to_string(shown_count(statuses, any, elevated)),
                     filters.category == every_category});
    for (const TweakCategory category : categories) {
        TweakListFilters own = filters;
        own.category = static_cast<std::uint8_t>(category);
        const auto count = shown_count(statuses, own, elevated);
        const bool selected = filters.category == own.category;
        // Categories with no matching rows are hidden unless selected, so the selected chip never
        // disappears.
        if (count == 0 && !selected) continue;
        chips.push_back({own.category,
                         std::string(category_label(category)) + " " + std::to_string(count),
                         selected});
    }
    return chips;
}

// Uses the same test as tweak_list, so the counts match the rows listed; statuses without a tweak
// fail the query test and are never counted.
std::size_t shown_count(const std::vector<TweakStatus>& statuses, const TweakListFilters& filters,
                        bool elevated) {
    return static_cast<std::size_t>(
        std::count_if(statuses.begin(), statuses.end(), [&](const TweakStatus& status) {
            return row_listed(status, filters, elevated);
        }));
}

// For example: "12 of 40 - 5 on - 30 open - 5 locked".
std::string catalogue_summary(std::size_t shown, const CatalogueCounts& counts) {
    return std::to_string(shown) + " of " + std::to_string(counts.total) + " - " +
           std::to_string(counts.applied) + " on - " + std::to_string(counts.open) + " open - " +
           std::to_string(counts.locked) + " locked";
}

// Counts selection entries whose tweak is found and not applied. Ids with no status are skipped,
// and a duplicated id counts once per entry.
std::size_t pending_selection_count(const std::vector<TweakStatus>& statuses,
                                    const std::vector<std::string>& selection) {
    return static_cast<std::size_t>(
        std::count_if(selection.begin(), selection.end(), [&](const std::string& id) {
            const auto found = std::find_if(statuses.begin(), statuses.end(), [&](const auto& s) {
                return s.tweak && s.tweak->id == id;
            });
            return found != statuses.end() && found->state != TweakState::Applied;
        }));
}

// The first true flag wins, so a virtual machine that also reports a laptop is called "Virtual
// machine".
std::string_view machine_word(const MachineFacts& facts) {
    if (facts.virtual_machine) return "Virtual machine";
    if (facts.handheld) return "Handheld";
    if (facts.tablet) return "Tablet";
    if (facts.laptop) return "Laptop";
    return "Desktop";
}

// One card per template, in the order tweak_templates gives. A card is marked suggested by
// comparing its id with the recommended template's id. The plan's pending, already-on and skipped
// counts become to_apply, on and blocked.
std::vector<StartingPointCardView> starting_point_cards(const std::vector<TweakStatus>& statuses,
                                                        const MachineFacts& facts, bool elevated,
                                                        const std::optional<std::string>& open_id) {
    const TweakTemplate& suggested = recommended_template(facts);
    std::vector<StartingPointCardView> cards;
    for (const auto& tmpl : tweak_templates()) {
        const TemplatePlan plan = plan_template_from_statuses(tmpl, statuses, elevated);
        StartingPointCardView card{&tmpl,
                                   plan_pending_count(plan),
                                   plan_already_on_count(plan),
                                   plan_skipped_count(plan),
                                   tmpl.id == suggested.id,
                                   open_id && *open_id == tmpl.id};
        cards.push_back(card);
    }
    return cards;
}

std::optional<OpenPlanView> open_plan_view(const std::vector<TweakStatus>& statuses, bool elevated,
                                           const std::optional<std::string>& open_id) {
    // No open id, or an id that names no template, gives no plan.
    if (!open_id) return std::nullopt;
    const TweakTemplate* tmpl = template_by_id(*open_id);
    if (!tmpl) return std::nullopt;
    const TemplatePlan plan = plan_template_from_statuses(*tmpl, statuses, elevated);
    OpenPlanView view;
    view.tmpl = tmpl;
    for (const auto& item : plan.items) {
        PlanRowView row;
        row.title = item.tweak->title;
        switch (item.verdict) {
        case PlanVerdict::Apply:
            row.tag = "ready";
            row.tag_colour = LIME;
            ++view.to_apply;
            // Risk starts at Safe and rises to the highest value among the ready items only, by
            // the order of the Risk values. Items already on or skipped affect neither the risk
            // nor the restart flag.
            view.risk = std::max(view.risk, item.tweak->risk);
            if (item.tweak->needs_restart) view.needs_restart = true;
            break;
        case PlanVerdict::AlreadyOn:
            row.tag = "on";
            row.tag_colour = MUTED;
            break;
        case PlanVerdict::Skipped:
            row.tag = "blocked";
            row.tag_colour = AMBER;
            row.blocked = true;
            row.reason = item.reason;
            ++view.blocked;
            break;
        }
        // Pads with spaces to at least 8 characters, so "on" becomes "on" plus six spaces. A
        // longer tag is never cut.
        row.tag.resize(std::max<std::size_t>(row.tag.size(), 8), ' ');
        view.rows.push_back(std::move(row));
    }
    return view;
}

} // namespace varnowlet::gui
