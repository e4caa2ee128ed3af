/*
 * Checks the Autopilot screen's pure helpers on plain values, with no frame drawn. The helpers
 * cover the idle-delay stepper and its text, the mapping from power mode ids to slider positions,
 * and the key–value lines built from an Autopilot and a SceneProbe. They also cover the install
 * buttons offered for each InstallStatus and the list of recent decisions.
 */
#include <gtest/gtest.h>

#include "screens/autopilot.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

TEST(AutopilotScreen, IdleStepperBounds) {
    struct Case {
        std::uint64_t before, minus, plus;
    };
    // Each case pins the result of the minus and plus buttons from a given number of seconds,
    // including the low and high ends of the range.
    const Case cases[] = {{60, 60, 120},      {120, 60, 180},     {3599, 3539, 3659},
                          {3600, 3540, 3600}, {7200, 7140, 7200}, {61, 1, 121}};
    for (const auto& c : cases) {
        EXPECT_EQ(idle_after_minus(c.before), c.minus) << c.before;
        EXPECT_EQ(idle_after_plus(c.before), c.plus) << c.before;
    }
    // The text shows whole minutes only: 3659 seconds is 60.98 minutes and reads 60m.
    EXPECT_EQ(idle_after_text(3659), "60m");
    EXPECT_EQ(idle_after_text(7200), "120m");
}

TEST(AutopilotScreen, SituationPositions) {
    EXPECT_EQ(situation_position(std::nullopt), no_power_mode);
    // Ids match exactly, so mode.super-save and mode.super get different positions. No id, or an
    // id outside the list, maps to no_power_mode, which has no name.
    EXPECT_EQ(situation_position("mode.super-save"), 0);
    EXPECT_EQ(situation_position("mode.super"), 4);
    EXPECT_EQ(situation_position("mode.turbo"), no_power_mode);
    EXPECT_EQ(position_name(1), "Power save");
    EXPECT_FALSE(position_name(no_power_mode));
}

TEST(AutopilotScreen, LinesFollowSceneAndProbe) {
    Autopilot autopilot;
    SceneProbe probe;
    // The default state yields four lines; a game scene with an anti-cheat component in front adds
    // a fifth Focus line.
    auto lines = autopilot_lines(autopilot, probe);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (KeyValueLine{"Now", "Desktop", TEXT}));
    EXPECT_EQ(lines[1], (KeyValueLine{"Owns", "nothing", MUTED}));
    EXPECT_EQ(lines[2], (KeyValueLine{"Input", "0s since the last one", TEXT_DIM}));
    EXPECT_EQ(lines[3], (KeyValueLine{"Game", "none from the library", MUTED}));

    autopilot.scene = Scene::Game;
    autopilot.last_set_mode = 3;
    probe.game = "Quake";
    probe.idle_secs = 60;
    probe.anticheat_in_front = true;
    lines = autopilot_lines(autopilot, probe);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], (KeyValueLine{"Now", "Gaming", LIME}));
    EXPECT_EQ(lines[1], (KeyValueLine{"Owns", "Full speed", LIME}));
    EXPECT_EQ(lines[2].value, "1m 0s since the last one");
    EXPECT_EQ(lines[3], (KeyValueLine{"Game", "Quake", LIME}));
    EXPECT_EQ(lines[4], (KeyValueLine{"Focus", "an anti-cheat component, left alone", AMBER}));
    EXPECT_EQ(input_age_text(59), "59s since the last one");
    // Minutes are not rolled into hours: 3725 seconds is 62 minutes and 5 seconds.
    EXPECT_EQ(input_age_text(3725), "62m 5s since the last one");
}

// Collects only the button labels so a whole button list compares in one expectation.
std::vector<std::string_view> labels(const InstallStatus& status) {
    std::vector<std::string_view> out;
    for (const auto& b : install_buttons(status))
        out.push_back(b.label);
    return out;
}

TEST(AutopilotScreen, InstallButtonsByState) {
    using L = std::vector<std::string_view>;
    InstallStatus status;
    EXPECT_EQ(labels(status), (L{"Install and start with Windows"}));
    status.run_entry = true;
    EXPECT_EQ(labels(status), (L{"Install and start with Windows", "Remove from startup"}));
    status = {};
    status.installed = true;
    EXPECT_EQ(labels(status),
              (L{"Start at sign-in as administrator", "Start at sign-in, limited rights"}));
    EXPECT_TRUE(install_buttons(status)[1].action.is<Action::StartWithWindows>());
    EXPECT_EQ(install_buttons(status)[1].style, 3);
    status.run_entry = true;
    EXPECT_EQ(labels(status), (L{"Start at sign-in as administrator", "Remove from startup"}));
    status.run_entry = false;
    // A logon task alone leaves just the remove button and counts as starting at sign-in.
    status.task = true;
    EXPECT_EQ(labels(status), (L{"Remove from startup"}));
    EXPECT_TRUE(install_buttons(status)[0].action.is<Action::RemoveFromStartup>());
    EXPECT_TRUE(starts_at_sign_in(status));

    // The warning needs both a true first argument and a status that is not elevated.
    status.elevated = false;
    EXPECT_FALSE(not_elevated_warning(false, status));
    EXPECT_TRUE(not_elevated_warning(true, status));
    status.elevated = true;
    EXPECT_FALSE(not_elevated_warning(true, status));
}

TEST(AutopilotScreen, RecentDecisions) {
    std::vector<Event> log(40);
    // Times fall as the index rises, so the first event has the largest time, 1000.
    for (std::size_t i = 0; i < log.size(); ++i)
        log[i].at = 1000 - i;
    const auto shown = recent_decisions(log);
    // Forty events are cut to eight, and the first one shown is the event at time 1000.
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown.front().at, 1000u);
    EXPECT_TRUE(recent_decisions({}).empty());
    EXPECT_EQ(checks_subtitle(0), "0 checks");
    EXPECT_EQ(scene_word(Scene::Game), "gaming");
    EXPECT_EQ(scene_dot_colour(Scene::Game), LIME);
    EXPECT_EQ(scene_dot_colour(Scene::Idle), BLUE);
}

} // namespace
} // namespace varnowlet::gui
