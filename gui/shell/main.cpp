// Entry point of varnowlet.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/api.h"
#include "shell/app.h"
#include "shell/window.h"
#include "tweaks/install.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const auto exit_code = varnowlet::run_registration_switch(arguments)) return *exit_code;
    varnowlet::platform::start_program();
    return 0;
}
