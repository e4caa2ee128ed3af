/*
 * Tests the template catalogue: lookup by id, the tweaks each template lists, and the plan built
 * for a template from MachineFacts, administrator rights and the current registry. It also tests
 * which template is recommended for a kind of machine and the text that explains it. plan_template
 * marks each tweak Apply, Skipped with a reason, or AlreadyOn, and the plan_* helpers count and
 * query those verdicts.
 */
#include "tweaks/templates.h"

#include "platform/standin.h"
#include "support/support.h"
#include "tweaks/catalogue.h"

namespace varnowlet {
namespace {

class TemplatesTest : public testing::DataFolderTest {};

// Facts for a machine with one discrete card and the laptop and virtual-machine flags left at
// their defaults.
MachineFacts desktop() {
    MachineFacts facts;
    GpuInfo card;
    card.vendor = GpuVendor::Nvidia;
    facts.gpus = {card};
    facts.build = 22631;
    return facts;
}

TEST_F(TemplatesTest, LookupAndRows) {
    // Lookup is case-sensitive: safe-start exists, but Safe-start with a capital letter does not.
    EXPECT_EQ(template_by_id("Safe-start"), nullptr);
    ASSERT_NE(template_by_id("capture"), nullptr);
    // The pointer returned is into tweak_templates() itself, not a copy.
    EXPECT_EQ(template_by_id("capture"), &tweak_templates()[3]);
    EXPECT_EQ(template_tweaks(*template_by_id("everything")).size(), 42u);
    const auto competitive = template_tweaks(*template_by_id("competitive"));
    ASSERT_EQ(competitive.size(), 25u);
    EXPECT_EQ(competitive[11]->id, "sched.priority-separation");
    EXPECT_EQ(competitive[12]->id, "display.fso-off");
}

TEST_F(TemplatesTest, PlanByStateFitAndRights) {
    const auto& competitive = *template_by_id("competitive");
    const auto plan = plan_template(competitive, desktop(), false);
    EXPECT_EQ(plan.items[0].tweak->id, "power.scheme-high");
    EXPECT_EQ(plan.items[0].verdict, PlanVerdict::Apply);
    EXPECT_EQ(plan.items[1].verdict, PlanVerdict::Skipped);
    // Without rights, a tweak that needs an administrator is skipped with this reason. With rights
    // it is applied, as the next line shows.
    EXPECT_EQ(plan.items[1].reason, "needs an administrator");
    EXPECT_EQ(plan_template(competitive, desktop(), true).items[1].verdict, PlanVerdict::Apply);

    // Applied but unavailable here (Windows 10): already on wins.
    MachineFacts windows10 = desktop();
    windows10.build = 19045;
    const auto& safe = *template_by_id("safe-start");
    const auto before = plan_template(safe, windows10, true);
    EXPECT_EQ(before.items.back().verdict, PlanVerdict::Skipped);
    EXPECT_EQ(before.items.back().reason, "Windows 11 only: this setting did not exist on "
                                          "Windows 10, so nothing would read it.");
    const auto data = reg_dword_data(1);
    // Seeding the value the last safe-start tweak sets makes that tweak count as already on, even
    // on a build where it would otherwise be skipped.
    standin::machine().seed_raw_value(Hive::Hkcu,
                                      "SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsCopilot",
                                      RegValue{"TurnOffWindowsCopilot", data.bytes, data.vtype});
    const auto after = plan_template(safe, windows10, true);
    EXPECT_EQ(after.items.back().verdict, PlanVerdict::AlreadyOn);
    EXPECT_EQ(after.items.back().reason, "already on");
    // The count of 2 includes storage.trim, which Windows leaves on by default.
    EXPECT_EQ(plan_already_on_count(after), 2u); // with storage.trim, on by Windows' default
    // Each item is pending, skipped or already on, so the three counts add up to the number of
    // items.
    EXPECT_EQ(plan_pending_count(after) + plan_skipped_count(after) + 2, after.items.size());
    EXPECT_EQ(pending_plan_ids(after).size(), plan_pending_count(after));
    // None of the pending safe-start items need a restart. The competitive plan, by contrast, does
    // need one.
    EXPECT_FALSE(plan_needs_restart(after));
    EXPECT_TRUE(plan_needs_restart(plan_template(competitive, desktop(), true)));
}

TEST_F(TemplatesTest, OfferByMachineKind) {
    MachineFacts laptop = desktop();
    laptop.laptop = true;
    EXPECT_EQ(recommended_template(desktop()).id, "competitive");
    // The laptop flag alone moves the recommendation from competitive to small-laptop.
    EXPECT_EQ(recommended_template(laptop).id, "small-laptop");
    EXPECT_EQ(machine_kind_text(laptop), "A laptop is offered the small-machine bundle first; "
                                         "the competitive one is there for wall power.");
    laptop.virtual_machine = true;
    // A virtual machine is recommended safe-start even when it is also a laptop, so that flag
    // takes precedence.
    EXPECT_EQ(recommended_template(laptop).id, "safe-start");
    // Default facts have no discrete card and get small-laptop, with the text given below.
    EXPECT_EQ(recommended_template(MachineFacts{}).id, "small-laptop");
    EXPECT_EQ(machine_kind_text(MachineFacts{}), "No discrete card was found, so the "
                                                 "small-machine bundle is the honest starting "
                                                 "point.");
}

} // namespace
} // namespace varnowlet
