// JSON document stores: the one load and save routine that every component's document uses.
// A component turns its value into JSON and back; this file does the reading, moving unreadable
// documents aside, and the durable save.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "platform/api.h"

namespace varnowlet::store {

// Reads the document and hands it to decode. Returns false when the defaults must be used: the
// file is missing (silently), or it could not be read or decoded (then it is moved aside and
// one line goes to the standard error stream). A document that can be neither read nor moved
// aside stays in place, and saves refuse to replace it until a later load reads it.
bool load_document(const std::filesystem::path& file,
                   const std::function<void(const Json&)>& decode);

// load_document for decoders that read the text themselves (fast paths for large documents);
// decode gets text that is valid UTF-8 without a byte-order mark.
bool load_text(const std::filesystem::path& file,
               const std::function<void(std::string_view)>& decode);

// Convenience over load_document: the decoded value, or the defaults.
template <class T, class Decode>
T load_value(const std::filesystem::path& file, T defaults, Decode decode) {
    std::optional<T> loaded;
    if (load_document(file, [&](const Json& json) { loaded.emplace(decode(json)); }) && loaded) {
        return std::move(*loaded);
    }
    return defaults;
}

// Serialises with two-space indentation, no trailing line break, and replaces the document
// through its "tmp" sibling after flushing it to disk. Saves of one document are serialised.
// Refused, with the load's failure as the error, while the document is held (see load_document).
OsResult<void> save_document(const std::filesystem::path& file, const Json& value);

// save_document for a text already serialised (by JsonWriter).
OsResult<void> save_text(const std::filesystem::path& file, std::string_view text);

} // namespace varnowlet::store
