/*
 * Holds five fixed tweak templates in a function-local static table, looks them up by id and
 * expands each into catalogue rows. It also turns a template into a plan that gives every row one
 * verdict: already on, skipped with a reason, or to apply. plan_template reads each row's state
 * and fit live, while plan_template_from_statuses gives the same verdicts from statuses the caller
 * already has, so both share one order of precedence. recommended_template and machine_kind_text
 * test the MachineFacts flags in matching order, so the text fits the pick. The small counters and
 * the id list summarise one plan for display or for applying.
 */
#include "tweaks/templates.h"

#include <algorithm>

#include "tweaks/catalogue.h"
#include "tweaks/engine.h"

namespace varnowlet {

namespace {

// An empty GPU list counts as no discrete card.
bool has_discrete(const MachineFacts& facts) {
    return std::any_of(facts.gpus.begin(), facts.gpus.end(),
                       [](const GpuInfo& gpu) { return !gpu.integrated; });
}

// Counts the plan items with exactly this verdict.
std::size_t count_verdict(const TemplatePlan& plan, PlanVerdict verdict) {
    return static_cast<std::size_t>(
        std::count_if(plan.items.begin(), plan.items.end(),
                      [&](const PlanItem& item) { return item.verdict == verdict; }));
}

} // namespace

const std::vector<TweakTemplate>& tweak_templates() {
    // Each row is id, name, tagline, for_whom, description, then the tweak ids. The static table
    // is built on the first call and lives until exit, so the pointers from template_by_id and
    // TemplatePlan::template_ stay valid.
    static const std::vector<TweakTemplate> templates{
        {"safe-start", "Safe start",
         "The gentle half of the catalogue: no restarts, no sharp edges.",
         "Any PC. Start here if you have never tuned anything.",
         "Every tweak here is tagged Safe, fits any machine, and takes effect immediately - there "
         "is no reboot to schedule and nothing to watch afterwards. It turns off background "
         "recording and store apps, makes Windows treat the game window as the important one, "
         "keeps TRIM and the input path as they should be, and removes the desktop effects that "
         "keep the compositor busy. If you only ever press one button in this app, it should be "
         "this one.",
         std::vector<std::string_view>{
             "power.max-state", "power.cooling-active", "power.usb-suspend", "power.disk-idle",
             "latency.game-mode", "latency.dvr-off", "latency.games-task", "storage.trim",
             "storage.last-access", "input.no-acceleration", "shell.transparency",
             "shell.animations", "shell.menu-delay", "shell.background-apps", "shell.widgets",
             "shell.search-web", "shell.copilot"}},
        {"small-laptop", "Small laptop",
         "Battery, integrated graphics, 16 GB or less: share the machine fairly.",
         "Laptops, handhelds and tablets, especially 8 GB ones.",
         "A small machine does not lose frames to a slow GPU alone. It loses them to the search "
         "indexer waking up, to a store app holding 200 MB it never gives back, and to Windows "
         "padding the compositor when a game asked for exclusive fullscreen. This template spends "
         "nothing on clocks - no pinned minimum state, no unparked cores, no aggressive boost - "
         "because on a 15 W part those buy a hotter lap and a shorter battery rather than frames. "
         "It gives the foreground game priority, lets the game take the screen for real, stops the "
         "two biggest background readers, and leaves the rest of the catalogue for when the laptop "
         "is plugged in.",
         std::vector<std::string_view>{
             "power.max-state",       "power.cooling-active",   "power.usb-suspend",
             "power.disk-idle",       "latency.responsiveness", "latency.game-mode",
             "latency.dvr-off",       "latency.games-task",     "latency.search-index-off",
             "display.fso-off",       "storage.trim",           "storage.last-access",
             "input.no-acceleration", "shell.transparency",     "shell.animations",
             "shell.menu-delay",      "shell.background-apps",  "shell.widgets",
             "shell.search-web",      "shell.copilot"}},
        {"competitive", "Competitive",
         "Latency first: scheduling, input, timers and the card's own power state.",
         "A desktop or a gaming laptop on wall power.",
         "This is the template for a machine that already has the frames and wants them sooner. It "
         "pins the processor minimum state and unparks the cores so a thread never waits for a "
         "core to wake, gives the foreground game a longer slice, removes the network throttling "
         "cap and the power throttling Windows applies to foreground threads, and asks the vendor "
         "driver to stop parking its clocks mid-frame. It also includes the safe half, because a "
         "background recorder or a start-menu web search in the same second as a fight is latency "
         "too. On a laptop this is a wall-power template: it will run the fan.",
         std::vector<std::string_view>{"power.scheme-high",
                                       "power.core-parking",
                                       "power.min-state",
                                       "power.max-state",
                                       "power.boost-aggressive",
                                       "latency.responsiveness",
                                       "latency.network-throttling",
                                       "latency.power-throttling",
                                       "latency.game-mode",
                                       "latency.dvr-off",
                                       "latency.games-task",
                                       "sched.priority-separation",
                                       "display.fso-off",
                                       "display.nv-power-max",
                                       "display.nv-dynamic-pstate",
                                       "display.amd-ulps",
                                       "input.no-acceleration",
                                       "input.mouse-queue",
                                       "storage.last-access",
                                       "shell.transparency",
                                       "shell.animations",
                                       "shell.menu-delay",
                                       "shell.background-apps",
                                       "shell.widgets",
                                       "shell.copilot"}},
        {"capture", "Capture and stream",
         "Room for the encoder: no recorder of Windows' own, no needless wakeups.",
         "Anyone recording or streaming while they play.",
         "Windows' own recorder keeps a ring buffer of the last minutes whether or not you asked "
         "for it, and that buffer is memory and GPU time an encoder would rather have. This "
         "template turns it off, keeps the Games multimedia task at a high priority so the game "
         "and the encoder are not fighting at the same priority, and stops the shell and store "
         "apps from waking up mid-recording. It deliberately leaves the aggressive clock settings "
         "out: they change frame pacing under a capture card, and the recording is the thing you "
         "will notice.",
         std::vector<std::string_view>{
             "power.scheme-high", "power.max-state", "power.cooling-active",
             "latency.responsiveness", "latency.games-task", "latency.game-mode", "latency.dvr-off",
             "latency.sysmain-off", "storage.trim", "storage.last-access", "shell.background-apps",
             "shell.widgets", "shell.search-web", "shell.copilot", "shell.animations"}},
        {"everything", "Everything that fits",
         "All 42 switches this machine can take, advanced ones included.",
         "A dedicated gaming desktop you can reboot.",
         "This is the whole catalogue minus anything this machine cannot use: every safe tweak, "
         "every moderate one, and the advanced ones - deep idle states off, GPU driver timeouts, "
         "the multiplane overlay. Some of those are benchmarks-both-ways changes rather than "
         "improvements, and several need a restart, so this template is for a machine you are "
         "willing to reboot and measure. Every single change is journalled, and Revert everything "
         "walks it back in order.",
         std::nullopt},
    };
    return templates;
}

// A linear search over the five rows; an unknown id gives nullptr.
const TweakTemplate* template_by_id(std::string_view id) {
    for (const auto& tmpl : tweak_templates()) {
        if (tmpl.id == id) {
            return &tmpl;
        }
    }
    return nullptr;
}

// Without a list, every catalogue row in catalogue order. With a list, the listed order is kept,
// ids that tweak_by_id does not find are dropped without notice, and a repeated id gives a
// repeated row. A plan can therefore have fewer items than the template lists.
std::vector<const Tweak*> template_tweaks(const TweakTemplate& tmpl) {
    std::vector<const Tweak*> rows;
    if (!tmpl.tweak_ids) {
        for (const auto& tweak : tweak_catalog()) {
            rows.push_back(&tweak);
        }
        return rows;
    }
    for (const auto id : *tmpl.tweak_ids) {
        if (const Tweak* tweak = tweak_by_id(id)) {
            rows.push_back(tweak);
        }
    }
    return rows;
}

// Precedence decides each verdict: applied wins over everything, then an unavailable fit (its note
// is the reason), then a missing elevation, else Apply. Example: an applied row that needs an
// administrator in an unelevated process is AlreadyOn, not Skipped. Each row runs its fit rule and
// check_tweak, so the call reads the system once per row.
TemplatePlan plan_template(const TweakTemplate& tmpl, const MachineFacts& facts, bool elevated) {
    TemplatePlan plan{&tmpl, {}};
    for (const Tweak* tweak : template_tweaks(tmpl)) {
        const TweakFit fit = tweak->fit(facts);
        const TweakState state = check_tweak(*tweak).state;
        if (state == TweakState::Applied) {
            plan.items.push_back({tweak, PlanVerdict::AlreadyOn, "already on"});
        } else if (fit.kind == TweakFit::Kind::Unavailable) {
            plan.items.push_back({tweak, PlanVerdict::Skipped, std::string(fit.note)});
        } else if (needs_elevation(*tweak) && !elevated) {
            plan.items.push_back({tweak, PlanVerdict::Skipped, "needs an administrator"});
        } else {
            plan.items.push_back({tweak, PlanVerdict::Apply, std::nullopt});
        }
    }
    return plan;
}

TemplatePlan plan_template_from_statuses(const TweakTemplate& tmpl,
                                         const std::vector<TweakStatus>& statuses, bool elevated) {
    const auto& catalogue = tweak_catalog();
    TemplatePlan plan{&tmpl, {}};
    for (const Tweak* tweak : template_tweaks(tmpl)) {
        // Pointer arithmetic gives the row's catalogue position. It is tried first because
        // statuses are expected in catalogue order; for example, a tweak at position 3 looks at
        // statuses[3].
        const auto index = static_cast<std::size_t>(tweak - catalogue.data());
        const TweakStatus* status = nullptr;
        // The index check and the pointer comparison guard the fast path; on a mismatch a full
        // scan looks for the status.
        if (index < statuses.size() && statuses[index].tweak == tweak) {
            status = &statuses[index];
        } else {
            const auto found = std::find_if(statuses.begin(), statuses.end(),
                                            [&](const TweakStatus& s) { return s.tweak == tweak; });
            if (found != statuses.end()) status = &*found;
        }
        // With no status, all three flags fall back: not applied, not unavailable, and elevation
        // from needs_elevation. That row then becomes Apply or Skipped on the admin test alone.
        const bool applied = status && status->state == TweakState::Applied;
        const bool unavailable = status && status->fit.kind == TweakFit::Kind::Unavailable;
        const bool admin = status ? status->admin_needed : needs_elevation(*tweak);
        // Same precedence as plan_template, so both planners give equal plans for equal inputs.
        if (applied) {
            plan.items.push_back({tweak, PlanVerdict::AlreadyOn, "already on"});
        } else if (unavailable) {
            plan.items.push_back({tweak, PlanVerdict::Skipped, std::string(status->fit.note)});
        } else if (admin && !elevated) {
            plan.items.push_back({tweak, PlanVerdict::Skipped, "needs an administrator"});
        } else {
            plan.items.push_back({tweak, PlanVerdict::Apply, std::nullopt});
        }
    }
    return plan;
}

// A virtual machine wins over every other flag. Only a machine with no handheld, tablet or laptop
// flag and a GPU that is not integrated gets competitive. Example: a laptop with a discrete card
// gets small-laptop. The results are dereferenced without a null check, so these three ids must
// stay in the table.
const TweakTemplate& recommended_template(const MachineFacts& facts) {
    if (facts.virtual_machine) {
        return *template_by_id("safe-start");
    }
    if (!facts.handheld && !facts.tablet && !facts.laptop && has_discrete(facts)) {
        return *template_by_id("competitive");
    }
    return *template_by_id("small-laptop");
}

// Tests the flags in the same order as recommended_template, so each text explains the template
// that function returns.
std::string_view machine_kind_text(const MachineFacts& facts) {
    if (facts.virtual_machine) {
        return "This is a virtual machine: clocks, firmware and display adapter switches do not "
               "mean anything here, so the gentle bundle is the one offered.";
    }
    if (facts.handheld) {
        return "A handheld is a 15 W machine with a battery: the small-machine bundle spends "
               "nothing on clocks that would only make it hot.";
    }
    if (facts.tablet) {
        return "A tablet has a battery and usually no fan, so the small-machine bundle is offered "
               "instead of the clock-heavy one.";
    }
    if (facts.laptop) {
        return "A laptop is offered the small-machine bundle first; the competitive one is there "
               "for wall power.";
    }
    if (has_discrete(facts)) {
        return "A desktop with a discrete card is offered the latency bundle.";
    }
    return "No discrete card was found, so the small-machine bundle is the honest starting "
           "point.";
}

// The rows that applying the template would change now.
std::size_t plan_pending_count(const TemplatePlan& plan) {
    return count_verdict(plan, PlanVerdict::Apply);
}

// Only rows that will be applied count; an already-on or skipped row that needs a restart does
// not.
bool plan_needs_restart(const TemplatePlan& plan) {
    return std::any_of(plan.items.begin(), plan.items.end(), [](const PlanItem& item) {
        return item.verdict == PlanVerdict::Apply && item.tweak->needs_restart;
    });
}

// The ids of the Apply rows, in plan order.
std::vector<std::string> pending_plan_ids(const TemplatePlan& plan) {
    std::vector<std::string> ids;
    for (const auto& item : plan.items) {
        if (item.verdict == PlanVerdict::Apply) {
            ids.emplace_back(item.tweak->id);
        }
    }
    return ids;
}

// Each item has one of three verdicts, so this count and the other two add up to items.size().
std::size_t plan_already_on_count(const TemplatePlan& plan) {
    return count_verdict(plan, PlanVerdict::AlreadyOn);
}

std::size_t plan_skipped_count(const TemplatePlan& plan) {
    return count_verdict(plan, PlanVerdict::Skipped);
}

} // namespace varnowlet
