// CPU time of one whole frame on the Dashboard, Journal and Tweaks screens, headless (no GL):
// the App on the stand-in with a toolkit context but no renderer, for an empty and a busy state.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include <imgui.h>

#include "headless_frames.h"
#include "shell/app.h"

namespace {

using namespace varnowlet;
using namespace varnowlet::gui;

// Fills the journal, tweak statuses, selection, findings and history graphs. It indexes statuses 0
// to 11, so the App must hold at least twelve tweak statuses.
void make_busy(App& app) {
    for (int i = 0; i < 2000; ++i) {
        JournalEntry entry{"power.scheme-high",
                           "Change set " + std::to_string(i),
                           1700000000u + static_cast<std::uint64_t>(i) * 60,
                           "gui",
                           {}};
        // Each entry gets one to four restore items, cycling with i.
        entry.restore.resize(static_cast<std::size_t>(1 + i % 4));
        app.journal.entries.push_back(std::move(entry));
    }
    // Every third status is marked Applied and every even one is selected, so index 0 is both.
    for (std::size_t i = 0; i < app.statuses.size(); ++i) {
        if (i % 3 == 0) app.statuses[i].state = TweakState::Applied;
        if (i % 2 == 0) app.selected_tweaks.emplace_back(app.statuses[i].tweak->id);
    }
    app.open_tweak = std::string(app.statuses[1].tweak->id);
    app.open_starting_point = "everything";
    for (int i = 0; i < 12; ++i) {
        // The level cycles through the first four FindingLevel values, and each finding points at
        // the tweak of the status with the same index.
        auto finding = Finding::create("f" + std::to_string(i), static_cast<FindingLevel>(i % 4),
                                       "Finding " + std::to_string(i),
                                       "A detail long enough to wrap onto a second line of the "
                                       "findings card when the window is narrow.");
        finding.tweak = std::string(app.statuses[static_cast<std::size_t>(i)].tweak->id);
        app.findings.findings.push_back(finding);
    }
    // 120 points per graph: cpu cycles 0.0 to 0.9, and clock steps 3000 to 3600 in sevens.
    for (int i = 0; i < 120; ++i) {
        app.cpu_history.push_back(static_cast<float>(i % 10) / 10.0f);
        app.memory_history.push_back(0.5f);
        app.disk_history.push_back(0.7f);
        app.clock_history.push_back(3000.0f + static_cast<float>(i % 7) * 100.0f);
    }
}

} // namespace

// Times the three screens empty, then busy after make_busy; that order is needed because make_busy
// changes the App in place.
int main() {
    varnowlet::gui::bench::HeadlessFrames frames("varnowlet-screens-bench");
    App& app = frames.app();
    app.ambient_motion = false;
    const auto run = [&](const char* state, Screen screen) {
        app.screen = screen;
        frames.time(state);
    };
    run("dashboard", Screen::Dashboard);
    run("journal", Screen::Journal);
    run("tweaks", Screen::Tweaks);
    make_busy(app);
    run("dashboard (busy)", Screen::Dashboard);
    run("journal, 2000 entries", Screen::Journal);
    run("tweaks (busy, all open)", Screen::Tweaks);
    return 0;
}
