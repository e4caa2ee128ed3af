// A program for the restart test: it runs as the real program does up to a granted "Restart as
// administrator" (the single-copy lock listening for front requests, the App with its sampling
// thread), then ends the way the window runner and main end it: the frame loop returns on the
// App's request, the exit steps run, the App goes, the lock goes, main returns.
// The data folder is the caller's (APPDATA). Writes restart-threads.txt into it: the process's
// thread count at the start of main (a sanitizer may have a thread of its own), just before the
// restart and at the end of main. Exit code 0: closed on the App's request; 2: no lock.
#include <dirent.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include <imgui.h>

#include "platform/data_folder.h"
#include "platform/standin.h"
#include "shell/app.h"
#include "shell/instance.h"

namespace {

using namespace varnowlet;
using namespace std::chrono_literals;

int thread_count() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] != '.') ++count;
        }
        ::closedir(tasks);
    }
    return count;
}

class Toolkit {
  public:
    Toolkit() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {1380, 880};
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~Toolkit() { ImGui::DestroyContext(); }
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;
};

// The runner's part: frames until the App asks to close, then its exit steps.
int run_frames_until_restart() {
    Toolkit toolkit;
    gui::AppStart start;
    start.install_fonts_and_style = false;
    start.start_background_scans = false;
    gui::App app(std::move(start));
    // Long enough for the live sample to be taken on the sampling thread.
    const auto restart_at = std::chrono::steady_clock::now() + 500ms;
    int before = 0;
    while (!app.close_requested()) {
        ImGui::NewFrame();
        app.update(gui::FrameInput{});
        ImGui::Render();
        if (std::chrono::steady_clock::now() >= restart_at) {
            before = thread_count();
            app.run_action(gui::Action::RestartElevated{});
        }
        std::this_thread::sleep_for(10ms);
    }
    app.on_exit();
    return before;
}

} // namespace

int main() {
    // A sanitizer starts a helper thread of its own with the first thread: let it do so now.
    std::thread([] {}).join();
    const int at_start = thread_count();
    std::optional<gui::InstanceStart> instance =
        gui::claim_instance(gui::CommandLine{}, data_dir());
    if (!instance->run || !instance->lock) return 2;
    standin::machine().with_system([](standin::SystemState& s) { s.runas_accepted = true; });
    const int before = run_frames_until_restart();
    instance.reset();
    std::ofstream(data_file("restart-threads.txt"))
        << at_start << ' ' << before << ' ' << thread_count() << '\n';
    return 0;
}
