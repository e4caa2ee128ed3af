/*
 * Reads the arguments left to right into a CommandLine. --auto, the restart switch and the last
 * argument not starting with '-' set their fields, and a later name replaces "auto" in start_name.
 */
#include "shell/command_line.h"

#include "platform/instance_lock.h"

namespace varnowlet::gui {

CommandLine parse_command_line(std::span<const std::string> arguments) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--dump-icon") {
            if (i + 1 < arguments.size())
                line.dump_folder = arguments[i + 1];
            else
                line.exit_now = true;
            // --dump-icon ends the scan, so the arguments after it and its folder are never read,
            // while fields set by earlier arguments stay.
            return line;
        }
        if (argument == "--auto") {
            line.start_name = "auto";
            line.auto_start = true;
        } else if (argument == platform::after_restart_switch)
            line.after_restart = true;
        else if (!argument.starts_with('-'))
            line.start_name = argument;
    }
    return line;
}

} // namespace varnowlet::gui
