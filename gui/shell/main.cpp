// Entry point of varnowlet: the icon export, or the window with the App.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/util.h"
#include "kit/icon_image.h"
#include "platform/api.h"
#include "platform/data_folder.h"
#include "platform/shell_support.h"
#include "shell/app.h"
#include "shell/command_line.h"
#include "shell/instance.h"
#include "shell/window.h"
#include "shell/worker_threads.h"
#include "tweaks/install.h"

namespace {

using namespace varnowlet::gui;

// Adapts the App to the window loop: each frame updates the App and returns the repaint delay it
// asks for, font rescaling and the close question are passed to it, and close runs its exit steps.
class AppClient final : public FrameClient {
  public:
    explicit AppClient(AppStart start) : app_(std::move(start)) {}
    std::optional<std::chrono::milliseconds> frame(const FrameInput& input) override {
        app_.update(input);
        return app_.repaint_after();
    }
    bool refresh_fonts(float scale) override { return app_.refresh_fonts(scale); }
    bool wants_to_close() const override { return app_.close_requested(); }
    void close() override { app_.on_exit(); }

  private:
    App app_;
};

} // namespace

int main(int argc, char** argv) {
    varnowlet::platform::limit_dll_search();
    const std::vector<std::string> arguments = varnowlet::platform::program_arguments(argc, argv);
    // The elevated logon-task registration is its own short run without a window.
    if (const auto exit_code = varnowlet::run_registration_switch(arguments)) return *exit_code;

    const CommandLine line = parse_command_line(arguments);
    // A parsed line that asks to end at once ends with status 0, before the instance is claimed or
    // the data folder is touched.
    if (line.exit_now) return 0;
    if (line.dump_folder) {
        // Building the path from a u8string makes std::filesystem read the argument's bytes as
        // UTF-8, whatever the current locale.
        dump_icons(std::filesystem::path(
            std::u8string(line.dump_folder->begin(), line.dump_folder->end())));
        return 0;
    }
    // Before anything reads or writes the data folder: one running copy per user.
    InstanceStart instance = claim_instance(line, varnowlet::data_dir());
    // When this copy must not run, a non-empty message goes both to stderr and to the
    // start-failure display; an empty one exits quietly with the claim's own status.
    if (!instance.run) {
        if (!instance.message.empty()) {
            std::fprintf(stderr, "Error: %s\n", instance.message.c_str());
            varnowlet::platform::show_start_failure(instance.message);
        }
        return instance.exit_status;
    }
    // The start name is handed on through the environment and read back from the same variable
    // when the App is built in the factory below.
    if (line.start_name) varnowlet::platform::set_env_var("VARNOWLET_TAB", *line.start_name);
    varnowlet::platform::start_program();

    // Rendered at 128 pixels to match the icon_size given in the spec.
    const RgbaImage icon = render_icon(128);
    const WindowSpec spec{.title = "Varnowlet",
                          .width = 1380,
                          .height = 880,
                          .min_width = 1120,
                          .min_height = 700,
                          .icon_rgba = icon.pixels,
                          .icon_size = 128,
                          .instance = instance.lock ? &*instance.lock : nullptr};
    // The workers are created before the window and outlive it, so end_program can finish them on
    // both the failure and the normal path.
    const WorkerThreads workers;
    // run_window calls this factory to build the client; it captures arguments and workers by
    // reference, which both outlive the call.
    auto result = run_window(spec, [&] {
        AppStart start;
        start.arguments = arguments;
        start.tab_variable = varnowlet::platform::env_var("VARNOWLET_TAB");
        start.workers = workers;
        return std::make_unique<AppClient>(std::move(start));
    });
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().c_str());
        return end_program(workers, 1);
    }
    // The exit steps have written the journal. The lock stays held until the process is gone.
    return end_program(workers, 0);
}
