// Entry point of varnowlet: prepares the platform layer, then runs the window.
#include <cstdio>
#include <memory>

#include "app.h"
#include "core/api.h"
#include "window.h"

int main() {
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
