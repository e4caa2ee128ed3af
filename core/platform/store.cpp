#include "platform/store.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "common/util.h"

namespace varnowlet::store {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Per document: one lock, as saves of one document share its "tmp" sibling and moving an
// unreadable document aside must pick a name no one else takes; and the failure of the last
// load when the document could neither be read nor moved aside, which keeps saves off it.
struct Document {
    std::mutex lock;
    std::optional<OsError> held;
};

Document& document(const std::filesystem::path& file) {
    static std::mutex documents_guard;
    static std::map<std::filesystem::path, std::unique_ptr<Document>> documents;
    const std::lock_guard guard(documents_guard);
    auto& entry = documents[std::filesystem::absolute(file).lexically_normal()];
    if (!entry) {
        entry = std::make_unique<Document>();
    }
    return *entry;
}

std::string bare_name(const std::filesystem::path& file) { return path_to_utf8(file.filename()); }

// Moves an unreadable document to a corrupt sibling that does not exist yet, so an earlier
// corrupt copy from the same second is never overwritten. The error when it stays in place.
OsResult<void> move_aside(const std::filesystem::path& file) {
    const auto seconds = now_unix();
    const auto base = corrupt_sibling(file, seconds);
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        auto target = base;
        if (attempt > 1) {
            target += "-" + std::to_string(attempt);
        }
        auto moved = platform::move_file_no_replace(file, target);
        if (moved || moved.error().code != os_code::already_exists) {
            return moved;
        }
    }
    return std::unexpected(os_error(os_code::already_exists));
}

} // namespace

bool load_document(const std::filesystem::path& file,
                   const std::function<void(const Json&)>& decode) {
    return load_text(file, [&](std::string_view text) { decode(parse_strict(text)); });
}

bool load_text(const std::filesystem::path& file,
               const std::function<void(std::string_view)>& decode) {
    auto& state = document(file);
    const auto loaded = [&state](bool result) {
        const std::lock_guard guard(state.lock);
        state.held.reset();
        return result;
    };
    std::string problem;
    std::uint32_t code = os_code::invalid_data;
    auto text = platform::read_file(file);
    if (!text) {
        if (platform::is_not_found(text.error())) {
            return loaded(false);
        }
        problem = text.error().message();
        code = text.error().code;
    } else if (!is_valid_utf8(*text)) {
        problem = "stream did not contain valid UTF-8";
    } else {
        try {
            if (text->starts_with(byte_order_mark)) {
                throw FormatError("byte-order mark before the value");
            }
            decode(*text);
            return loaded(true);
        } catch (const std::exception& error) {
            problem = error.what();
        }
    }
    OsResult<void> moved;
    {
        const std::lock_guard guard(state.lock);
        moved = move_aside(file);
        // A document left in place keeps what it holds only if nothing saves over it.
        if (moved) {
            state.held.reset();
        } else {
            state.held = OsError{code, bare_name(file) + " could not be read (" + problem +
                                           ") nor moved aside (" + moved.error().message() +
                                           "), so it is kept as it is and not saved over"};
        }
    }
    std::fprintf(stderr, "varnowlet: could not read %s: %s%s\n", bare_name(file).c_str(),
                 problem.c_str(), moved ? "" : "; it was left in place and is not saved over");
    return false;
}

OsResult<void> save_document(const std::filesystem::path& file, const Json& value) {
    std::string error;
    const auto text = serialise(value, &error);
    if (!text) {
        return std::unexpected(OsError{os_code::invalid_data, error});
    }
    return save_text(file, *text);
}

OsResult<void> save_text(const std::filesystem::path& file, std::string_view text) {
    if (file.has_parent_path()) {
        if (auto made = platform::create_directories(file.parent_path()); !made) {
            return made;
        }
    }
    auto& state = document(file);
    const std::lock_guard guard(state.lock);
    if (state.held) {
        return std::unexpected(*state.held);
    }
    const auto temp = temp_sibling(file);
    if (auto written = platform::write_file_durably(temp, text); !written) {
        return written;
    }
    return platform::replace_file(temp, file);
}

} // namespace varnowlet::store
