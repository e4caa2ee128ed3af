// Tweak templates: fixed selections of catalogue rows for one kind of machine, the pick for this
// machine, and the plan of what applying one would do here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tweaks/tweak.h"

namespace varnowlet {

struct TweakTemplate {
    std::string_view id;
    std::string_view name;
    std::string_view tagline;
    std::string_view for_whom;
    std::string_view description;
    std::optional<std::vector<std::string_view>> tweak_ids; // none: the whole catalogue
};

enum class PlanVerdict : std::uint8_t { Apply = 0, AlreadyOn = 1, Skipped = 2 };

struct PlanItem {
    const Tweak* tweak = nullptr;
    PlanVerdict verdict = PlanVerdict::Apply;
    std::optional<std::string> reason;
};

struct TemplatePlan {
    const TweakTemplate* template_ = nullptr;
    std::vector<PlanItem> items;
};

const std::vector<TweakTemplate>& tweak_templates();
const TweakTemplate* template_by_id(std::string_view id);
std::vector<const Tweak*> template_tweaks(const TweakTemplate& tmpl);
TemplatePlan plan_template(const TweakTemplate& tmpl, const MachineFacts& facts, bool elevated);
// The same plan from statuses already evaluated (one per catalogue row, in catalogue order):
// reads nothing, so a screen can plan every frame. A row without a status counts as not applied
// and fitting.
TemplatePlan plan_template_from_statuses(const TweakTemplate& tmpl,
                                         const std::vector<TweakStatus>& statuses, bool elevated);
const TweakTemplate& recommended_template(const MachineFacts& facts);
std::string_view machine_kind_text(const MachineFacts& facts);
std::size_t plan_pending_count(const TemplatePlan& plan);
bool plan_needs_restart(const TemplatePlan& plan);
std::vector<std::string> pending_plan_ids(const TemplatePlan& plan);
std::size_t plan_already_on_count(const TemplatePlan& plan);
std::size_t plan_skipped_count(const TemplatePlan& plan);

} // namespace varnowlet
