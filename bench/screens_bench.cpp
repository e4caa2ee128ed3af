// CPU time of one whole frame on the Dashboard, Journal and Tweaks screens, headless (no GL):
// the App on the stand-in with a toolkit context but no renderer, for an empty and a busy state.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include <imgui.h>

#include "shell/app.h"
#include "shell/style.h"

namespace {

using namespace varnowlet;
using namespace varnowlet::gui;

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

void make_busy(App& app) {
    for (int i = 0; i < 2000; ++i) {
        JournalEntry entry{"power.scheme-high",
                           "Change set " + std::to_string(i),
                           1700000000u + static_cast<std::uint64_t>(i) * 60,
                           "gui",
                           {}};
        entry.restore.resize(static_cast<std::size_t>(1 + i % 4));
        app.journal.entries.push_back(std::move(entry));
    }
    for (std::size_t i = 0; i < app.statuses.size(); ++i) {
        if (i % 3 == 0) app.statuses[i].state = TweakState::Applied;
        if (i % 2 == 0) app.selected_tweaks.emplace_back(app.statuses[i].tweak->id);
    }
    app.open_tweak = std::string(app.statuses[1].tweak->id);
    app.open_starting_point = "everything";
    for (int i = 0; i < 12; ++i) {
        auto finding = Finding::create("f" + std::to_string(i), static_cast<FindingLevel>(i % 4),
                                       "Finding " + std::to_string(i),
                                       "A detail long enough to wrap onto a second line of the "
                                       "findings card when the window is narrow.");
        finding.tweak = std::string(app.statuses[static_cast<std::size_t>(i)].tweak->id);
        app.findings.findings.push_back(finding);
    }
    for (int i = 0; i < 120; ++i) {
        app.cpu_history.push_back(static_cast<float>(i % 10) / 10.0f);
        app.memory_history.push_back(0.5f);
        app.disk_history.push_back(0.7f);
        app.clock_history.push_back(3000.0f + static_cast<float>(i % 7) * 100.0f);
    }
}

} // namespace

int main() {
    const auto data = std::filesystem::temp_directory_path() / "varnowlet-screens-bench";
    std::filesystem::create_directories(data);
    setenv("APPDATA", data.c_str(), 1);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {1380, 880};
    install_fonts();
    install_style();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    Instant now = std::chrono::steady_clock::now();
    AppStart start;
    start.clock = [&] { return now; };
    start.install_fonts_and_style = false;
    start.start_background_scans = false;
    auto app = std::make_unique<App>(std::move(start));
    app->ambient_motion = false;

    const auto run = [&](const char* state, Screen screen) {
        constexpr int frames = 2000;
        app->screen = screen;
        const double begin = cpu_seconds();
        for (int i = 0; i < frames; ++i) {
            now += std::chrono::microseconds(1);
            io.DeltaTime = 0.016f;
            ImGui::NewFrame();
            app->update(FrameInput{true, -1, {}});
            ImGui::Render();
        }
        std::printf("%-28s %8.3f ms CPU per frame\n", state,
                    (cpu_seconds() - begin) * 1000.0 / frames);
    };
    run("dashboard", Screen::Dashboard);
    run("journal", Screen::Journal);
    run("tweaks", Screen::Tweaks);
    make_busy(*app);
    run("dashboard (busy)", Screen::Dashboard);
    run("journal, 2000 entries", Screen::Journal);
    run("tweaks (busy, all open)", Screen::Tweaks);
    app.reset();
    ImGui::DestroyContext();
    std::filesystem::remove_all(data);
    return 0;
}
