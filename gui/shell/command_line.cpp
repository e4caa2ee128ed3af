#include "shell/command_line.h"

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
            return line;
        }
        if (argument == "--auto")
            line.start_name = "auto";
        else if (!argument.starts_with('-'))
            line.start_name = argument;
    }
    return line;
}

} // namespace varnowlet::gui
