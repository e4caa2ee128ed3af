// Entry point of varnowlet: prepares the platform layer, then runs the window.
#include <cstdio>
#include <memory>

#include <string>
#include <vector>

#include "app.h"
#include "platform/api.h"
#include "tweaks/install.h"
#include "window.h"

int main(int argc, char** argv) {
    // The elevated logon-task registration is its own short run without a window.
    const auto arguments = varnowlet::platform::program_arguments(argc, argv);
    if (const auto exit_code = varnowlet::run_registration_switch(arguments)) {
        return *exit_code;
    }
    varnowlet::platform::start_program();

    const varnowlet::gui::WindowSpec spec{
        .title = "Varnowlet", .width = 1380, .height = 880, .min_width = 1120, .min_height = 700};
    auto result =
        varnowlet::gui::run_window(spec, [] { return std::make_unique<varnowlet::gui::App>(); });
    if (!result) {
        std::fprintf(stderr, "varnowlet: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
