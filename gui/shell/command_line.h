// The program's command line: the icon export switch and the start-screen name.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace varnowlet::gui {

struct CommandLine {
    bool exit_now = false;                  // --dump-icon as the last argument
    std::optional<std::string> dump_folder; // --dump-icon FOLDER
    std::optional<std::string> start_name;  // the last positional name, "auto" for --auto
    bool auto_start = false;                // --auto: the sign-in start, which stays quiet
    bool after_restart = false;             // --after-restart: the copy that replaces this one
};

CommandLine parse_command_line(std::span<const std::string> arguments);

} // namespace varnowlet::gui
