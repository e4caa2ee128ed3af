// The platform seam on Windows: the real calls.
#include <windows.h>

#include "api.h"
#include "util.h"
#include "win32_handle.h"

namespace varnowlet {

namespace win32 {

// Copies each UTF-16 unit into a wchar_t, which is 16 bits on Windows, so surrogate pairs pass
// through unchanged.
std::wstring wide(std::string_view utf8) {
    const auto units = utf8_to_utf16(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view utf16) {
    return utf16_to_utf8(std::u16string(utf16.begin(), utf16.end()));
}

} // namespace win32

namespace {

OsError last_error() { return os_error(GetLastError()); }

// A high surrogate (D800–DBFF) must be followed by a low one (DC00–DFFF), and the pair is stepped
// over as one; a lone low surrogate or a high one at the end fails. D83D DE00 passes, DE00 alone
// fails.
bool is_valid_utf16(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<char16_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string OsError::message() const { return text + " (os error " + std::to_string(code) + ")"; }

OsError os_error(std::uint32_t code) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text itself and stores its
    // address through the cast pointer; LocalFree releases it.
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    if (buffer) {
        LocalFree(buffer);
    }
    // System texts end in CR LF and often a space; trimming them keeps message() on one line as
    // "text (os error N)".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        return OsError{code, "Unknown error " + std::to_string(code)};
    }
    return OsError{code, win32::narrow(text)};
}

namespace platform {

// Windows needs no state file, so there is nothing to attach.
void start_program() {}

std::optional<std::string> env_var(std::string_view name) {
    const std::wstring wide_name = win32::wide(name);
    // Without a buffer the call returns the size needed including the terminating zero, or 0 when
    // the variable is unset.
    const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0) {
        return std::nullopt;
    }
    std::wstring value(needed, L'\0');
    const DWORD got = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    // With room, the second call returns the length without the zero, so got < needed. An empty
    // variable gives needed 1 and then got 0, an empty string; got >= needed means the value grew
    // between the calls and gives none.
    if (got == 0 || got >= needed) {
        return got == 0 ? std::optional<std::string>(std::string()) : std::nullopt;
    }
    value.resize(got);
    if (!is_valid_utf16(value)) {
        return std::nullopt;
    }
    return win32::narrow(value);
}

std::optional<std::filesystem::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit is cut off and the full buffer size returned, so the buffer
        // doubles (260, 520, 1040) and the call repeats; got below the size means the whole path
        // fit.
        const DWORD got =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (got == 0) {
            return std::nullopt;
        }
        if (got < buffer.size()) {
            buffer.resize(got);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The folder holding the executable; none when the path is unknown or has no parent.
std::optional<std::filesystem::path> default_data_parent() {
    auto exe = executable_path();
    if (!exe || !exe->has_parent_path()) {
        return std::nullopt;
    }
    return exe->parent_path();
}

bool is_not_found(const OsError& error) {
    return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
}

OsResult<std::string> read_file(const std::filesystem::path& file) {
    // Sharing read and write lets the file be read while another handle has it open for writing.
    win32::Handle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        return std::unexpected(last_error());
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle.get(), buffer, sizeof buffer, &got, nullptr)) {
            return std::unexpected(last_error());
        }
        if (got == 0) {
            return content;
        }
        content.append(buffer, got);
    }
}

OsResult<void> write_file_durably(const std::filesystem::path& file, std::string_view bytes) {
    // Share mode 0 keeps others from opening the file until it is closed; CREATE_ALWAYS truncates
    // an existing file.
    win32::Handle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        return std::unexpected(last_error());
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a DWORD count, so at most 1 GiB goes per call: a 3 GiB buffer takes
        // three calls, and a short put is resumed from done.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(handle.get(), bytes.data() + done, chunk, &put, nullptr)) {
            return std::unexpected(last_error());
        }
        done += put;
    }
    if (!FlushFileBuffers(handle.get())) {
        return std::unexpected(last_error());
    }
    // release hands the handle over so the wrapper does not close it again, and the result of this
    // close can be reported.
    if (!CloseHandle(handle.release())) {
        return std::unexpected(last_error());
    }
    return {};
}

OsResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move has been flushed to disk.
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return std::unexpected(last_error());
    }
    return {};
}

OsResult<void> move_file_no_replace(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        return std::unexpected(
            os_error(code == ERROR_FILE_EXISTS ? os_code::already_exists : code));
    }
    return {};
}

OsResult<void> create_directories(const std::filesystem::path& folder) {
    // An empty path, as from the parent of a bare name, succeeds with nothing to create.
    if (folder.empty()) {
        return {};
    }
    // An existing folder ends the recursion early, so an existing tree costs one attribute query.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return {};
    }
    // Parents are made first: C:\a\b creates C:\a before C:\a\b. A root is its own parent, which
    // stops the recursion there.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (auto parent = platform::create_directories(folder.parent_path()); !parent) {
            return parent;
        }
    }
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return std::unexpected(last_error());
    }
    return {};
}

} // namespace platform
} // namespace varnowlet

namespace varnowlet {

// Only clears the valid flag; no system handle is released.
void ProcessHandle::close() { valid_ = false; }

namespace platform {

// These report not elevated, nothing found, or failure, and change nothing.
bool is_elevated() { return false; }
std::optional<ProcessHandle> open_process(std::uint32_t, std::uint32_t) { return std::nullopt; }
bool set_process_affinity(const ProcessHandle&, std::uint64_t) { return false; }
bool set_priority_class(const ProcessHandle&, std::uint32_t) { return false; }
std::optional<std::uint32_t> foreground_pid() { return std::nullopt; }
std::vector<ProcessInfo> list_processes() { return {}; }
bool restart_elevated() { return false; }
bool shell_execute_runas(std::string_view, std::string_view) { return false; }
std::vector<CpuClock> cpu_clocks() { return {}; }
CoreClasses core_classes() { return {}; }
std::optional<float> timer_resolution_ms() { return std::nullopt; }
bool request_precise_timer() { return false; }
void release_precise_timer(bool& held) { held = false; }
std::uint8_t seek_penalty(std::string_view) { return 2; }
// The UTF-16 result ends with an explicit zero unit that size() counts: "ab" gives three units.
std::u16string to_wide(std::string_view text) {
    std::u16string wide = utf8_to_utf16(text);
    wide.push_back(u'\0');
    return wide;
}

} // namespace platform
} // namespace varnowlet
