// CPU time of one frame of the window, headless: the App on the stand-in with a toolkit context
// but no renderer. Prints the mean per frame for each state of the window.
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

using namespace varnowlet::gui;

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

} // namespace

int main() {
    const auto data = std::filesystem::temp_directory_path() / "varnowlet-frame-bench";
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
    for (int i = 0; i < 4; ++i)
        app->notify("A notice that stays on screen for the run", NoticeLevel::Neutral);

    const auto run = [&](const char* state, auto prepare) {
        constexpr int frames = 2000;
        prepare(*app);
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
    run("idle (ambient off)", [](App& a) { a.ambient_motion = false; });
    run("ambient motion on", [](App& a) { a.ambient_motion = true; });
    run("command palette open", [](App& a) {
        a.palette_open = true;
        a.palette_query.clear();
    });
    run("keyboard map open", [](App& a) {
        a.palette_open = false;
        a.keymap_open = true;
    });
    app.reset();
    ImGui::DestroyContext();
    std::filesystem::remove_all(data);
    return 0;
}
