/*
 * Gives the text of the exception now being handled, so a worker's failure can travel as a string.
 */
#include "shell/worker.h"

#include <exception>

namespace varnowlet::gui {

std::string current_exception_text() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unknown failure";
    }
}

} // namespace varnowlet::gui
