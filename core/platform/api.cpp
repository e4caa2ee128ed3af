// Platform operations built only from other platform operations, the same on every system.
#include "platform/api.h"
#include "common/util.h"
#include "platform/instance_lock.h"

namespace varnowlet {

std::string fill_message_inserts(std::string_view text, std::string_view subject) {
    const std::string_view name = subject.empty() ? std::string_view("the file") : subject;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool insert =
            text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9';
        if (!insert) {
            out += text[i];
            continue;
        }
        std::size_t end = i + 2;
        if (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        // "%1!s!": the printf format between the two marks goes with the insert.
        if (end < text.size() && text[end] == '!') {
            const std::size_t close = text.find('!', end + 1);
            if (close != std::string_view::npos) end = close + 1;
        }
        // At the start of the text the name begins the sentence.
        if (out.empty() && subject.empty())
            out += "The file";
        else
            out += name;
        i = end - 1;
    }
    return out;
}

namespace platform {

OsResult<void> write_all(std::string_view bytes,
                         const std::function<OsResult<std::size_t>(std::string_view)>& write_some) {
    while (!bytes.empty()) {
        const auto put = write_some(bytes);
        if (!put) {
            return std::unexpected(put.error());
        }
        if (*put == 0 || *put > bytes.size()) {
            return std::unexpected(os_error(os_code::write_fault));
        }
        bytes.remove_prefix(*put);
    }
    return {};
}

std::u16string to_wide(std::string_view text) {
    std::u16string wide = utf8_to_utf16(text);
    wide.push_back(u'\0');
    return wide;
}

bool restart_elevated() {
    const auto self = executable_path();
    if (!self) {
        return false;
    }
    // The new copy waits until this one has ended and let go of the single-copy lock.
    return shell_execute_runas(path_to_utf8(*self), after_restart_switch);
}

} // namespace platform
} // namespace varnowlet
