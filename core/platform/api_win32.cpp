// The platform seam on Windows: the real calls.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <psapi.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include "common/util.h"
#include "platform/api.h"
#include "platform/hw.h"
#include "platform/win32_handle.h"

namespace varnowlet {

namespace win32 {

// Copies the UTF-16 code units into a wstring, which works because wchar_t is 16 bits on Windows.
std::wstring wide(std::string_view utf8) {
    const auto units = utf8_to_utf16(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view utf16) {
    // The reverse copy into char16_t units, then conversion to UTF-8.
    return utf16_to_utf8(std::u16string(utf16.begin(), utf16.end()));
}

} // namespace win32

namespace {

// Reads GetLastError, so it has to follow the failing call directly.
OsError last_error() { return os_error(GetLastError()); }

// Accepts a high surrogate only when a low one follows and rejects a lone low one: D83D DE00
// passes, while D83D alone or DE00 alone fails.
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

// Same as the two-argument form with an empty subject.
OsError os_error(std::uint32_t code) { return os_error(code, {}); }

OsError os_error(std::uint32_t code, std::string_view subject) {
    wchar_t* buffer = nullptr;
    // Inserts stay as text here (there are no arguments to fill them from) and are filled below.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // FormatMessageW returns 0 when it has no text for the code, which leads to the "Unknown
    // error" fallback below.
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    if (buffer) {
        // The buffer was allocated by FormatMessageW (ALLOCATE_BUFFER) and has to be freed with
        // LocalFree.
        LocalFree(buffer);
    }
    // System messages end in a line break; trailing CR, LF and spaces are cut, so "Access is
    // denied.\r\n" becomes "Access is denied.".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        return OsError{code, "Unknown error " + std::to_string(code)};
    }
    return OsError{code, fill_message_inserts(win32::narrow(text), subject)};
}

namespace platform {

// The given argc and argv are ignored: the wide command line is split again so characters outside
// the ANSI code page survive, and entry 0, the program, is skipped.
std::vector<std::string> program_arguments(int, char**) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) {
        return {};
    }
    std::vector<std::string> utf8;
    for (int i = 1; i < count; ++i) {
        utf8.push_back(win32::narrow(arguments[i]));
    }
    // CommandLineToArgvW returns the array in one block that is freed with LocalFree.
    LocalFree(arguments);
    return utf8;
}

// No setup is needed on Windows.
void start_program() {}

void end_process_now(int status) {
    std::fflush(nullptr);
    // Unlike ExitProcess, no DLL detach routine runs after the other threads were cut off,
    // which could wait for a lock one of them held.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status); // only when the system refused the above
}

// Restricts later DLL loading to the system32 folder; where the function is missing, nothing
// changes.
void limit_dll_search() {
    // Looked up at run time: Windows before 8 without KB2533623 lacks it.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto set_directories =
        kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(
                     reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
               : nullptr;
    if (set_directories) set_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::optional<std::string> env_var(std::string_view name) {
    const std::wstring wide_name = win32::wide(name);
    // With a zero-sized buffer the call returns the size needed including the terminating NUL, or
    // 0 when the variable is unset.
    const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0) {
        return std::nullopt;
    }
    std::wstring value(needed, L'\0');
    const DWORD got = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    // A result of 0 yields an empty string, as for a variable set to nothing; a result not below
    // needed means the value grew between the two calls and yields nullopt.
    if (got == 0 || got >= needed) {
        return got == 0 ? std::optional<std::string>(std::string()) : std::nullopt;
    }
    value.resize(got);
    // A value with unpaired surrogates has no UTF-8 form and is reported as absent.
    if (!is_valid_utf16(value)) {
        return std::nullopt;
    }
    return win32::narrow(value);
}

std::optional<std::filesystem::path> executable_path() {
    // GetModuleFileNameW returns the full buffer size when it truncates, so the buffer doubles
    // (260, 520, 1040 and so on) until the path fits with room to spare.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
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

std::optional<std::filesystem::path> default_data_parent() {
    // The data parent is the folder holding the executable; nullopt when the path is unknown or
    // has no parent.
    auto exe = executable_path();
    if (!exe || !exe->has_parent_path()) {
        return std::nullopt;
    }
    return exe->parent_path();
}

bool is_not_found(const OsError& error) {
    // Both codes mean a missing path: either the file or some folder on the way to it.
    return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
}

OsResult<std::string> read_file(const std::filesystem::path& file) {
    // Full sharing: a save that replaces the document while it is read must not fail for it.
    win32::Handle handle(CreateFileW(file.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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
        // ReadFile reports 0 bytes read at end of file, which ends the loop with the collected
        // content.
        if (got == 0) {
            return content;
        }
        content.append(buffer, got);
    }
}

OsResult<void> write_file_durably(const std::filesystem::path& file, std::string_view bytes) {
    // Share mode 0 keeps others from opening the file while it is written; CREATE_ALWAYS truncates
    // an existing file.
    win32::Handle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        return std::unexpected(last_error());
    }
    const auto written = write_all(bytes, [&](std::string_view rest) -> OsResult<std::size_t> {
        // WriteFile takes a DWORD count, so each call writes at most 1 GiB (1 << 30 bytes) and
        // reports the count actually written.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 30));
        DWORD put = 0;
        if (!WriteFile(handle.get(), rest.data(), chunk, &put, nullptr)) {
            return std::unexpected(last_error());
        }
        return put;
    });
    if (!written) {
        return written;
    }
    // FlushFileBuffers gets the data to disk before success is reported.
    if (!FlushFileBuffers(handle.get())) {
        return std::unexpected(last_error());
    }
    // The handle is released before closing so a failed CloseHandle can be reported; the wrapper
    // then has nothing left to close.
    if (!CloseHandle(handle.release())) {
        return std::unexpected(last_error());
    }
    return {};
}

OsResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // MOVEFILE_REPLACE_EXISTING overwrites the target; WRITE_THROUGH returns only once the move
    // has reached the disk.
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return std::unexpected(last_error());
    }
    return {};
}

OsResult<void> move_file_no_replace(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
    // Without REPLACE_EXISTING the move fails when the target exists.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        // ERROR_FILE_EXISTS is turned into os_code::already_exists, the code the other platform
        // reports for a taken target.
        return std::unexpected(
            os_error(code == ERROR_FILE_EXISTS ? os_code::already_exists : code));
    }
    return {};
}

OsResult<void> create_directories(const std::filesystem::path& folder) {
    // An empty path and an existing folder both count as success; a path naming an existing file
    // goes on to CreateDirectoryW and fails there.
    if (folder.empty()) {
        return {};
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return {};
    }
    // Parents are made first, recursively; the recursion stops at a root, whose parent_path is
    // itself.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (auto parent = platform::create_directories(folder.parent_path()); !parent) {
            return parent;
        }
    }
    // ERROR_ALREADY_EXISTS is let through, so a folder made between the attribute check and this
    // call still counts as success.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return std::unexpected(last_error());
    }
    return {};
}

} // namespace platform
} // namespace varnowlet

// ---- process and system wrappers ----

namespace varnowlet {

namespace {

HANDLE native_handle(const ProcessHandle& process) {
    // ProcessHandle keeps the HANDLE as an integer; this turns it back.
    return reinterpret_cast<HANDLE>(process.native());
}

const wchar_t* wide_ptr(const std::u16string& text) {
    // Valid because wchar_t and char16_t are both 16-bit UTF-16 units on Windows.
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Text of a wide buffer up to its first NUL.
std::string text_until_nul(const wchar_t* text, std::size_t capacity) {
    std::size_t length = 0;
    // Stops at capacity when no NUL comes, so reading stays within the buffer.
    while (length < capacity && text[length] != L'\0') {
        ++length;
    }
    return win32::narrow(std::wstring_view(text, length));
}

// The image path and the start time of a listed process, read through one opening.
void read_image(ProcessInfo& info) {
    // Limited query rights are the least both calls below need; when the process cannot be opened,
    // path and creation time stay empty.
    win32::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, info.pid));
    if (!process.valid()) {
        return;
    }
    wchar_t buffer[1024] = {};
    DWORD size = 1024;
    // size goes in as the buffer's capacity and comes back as the number of characters written,
    // without the NUL.
    if (QueryFullProcessImageNameW(process.get(), 0, buffer, &size)) {
        info.path = text_until_nul(buffer, size);
    }
    FILETIME creation{};
    FILETIME exit{};
    FILETIME kernel{};
    FILETIME user{};
    // Only the creation time is kept; the other three times are required outputs of the call.
    if (GetProcessTimes(process.get(), &creation, &exit, &kernel, &user)) {
        info.creation_time = win32::filetime_value(creation);
    }
}

// NtQueryTimerResolution and NtSetTimerResolution, from ntdll which every process has loaded.
using NtQueryTimerResolutionFn = LONG(WINAPI*)(PULONG, PULONG, PULONG);
using NtSetTimerResolutionFn = LONG(WINAPI*)(ULONG, BOOLEAN, PULONG);

template <class Fn> Fn ntdll_function(const char* name) {
    // ntdll is loaded in every process, so GetModuleHandleW finds it without loading anything; the
    // result is nullptr when the export is missing.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) {
        return nullptr;
    }
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

// Opens the volume device with the given access and asks whether it has a seek penalty: 1 for yes,
// 0 for no, nullopt when opening or the query fails.
std::optional<std::uint8_t> query_seek_penalty(const std::u16string& device, DWORD access) {
    win32::Handle disk(CreateFileW(wide_ptr(device), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
    if (!disk.valid()) {
        return std::nullopt;
    }
    // STORAGE_PROPERTY_QUERY for StorageDeviceSeekPenaltyProperty (7), standard query (0).
    DWORD query[3] = {7, 0, 0};
    // DEVICE_SEEK_PENALTY_DESCRIPTOR: version, size, incurs-seek-penalty byte.
    std::uint8_t descriptor[12] = {};
    DWORD returned = 0;
    if (!DeviceIoControl(disk.get(), 0x2D1400, query, sizeof(query), descriptor, sizeof(descriptor),
                         &returned, nullptr)) {
        return std::nullopt;
    }
    return descriptor[8] != 0 ? 1 : 0;
}

} // namespace

void ProcessHandle::close() {
    // valid_ is cleared so a second close does not close the handle again.
    if (valid_) {
        CloseHandle(reinterpret_cast<HANDLE>(native_));
        valid_ = false;
    }
}

namespace platform {

// Reads the elevation flag of this process's own token; any failure reports not elevated.
bool is_elevated() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        return false;
    }
    // The token is handed to the wrapper so it is closed on every return below.
    win32::Handle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size)) {
        return false;
    }
    return elevation.TokenIsElevated != 0;
}

std::optional<ProcessHandle> open_process(std::uint32_t pid, std::uint32_t access) {
    // OpenProcess returns null on failure; INVALID_HANDLE_VALUE is turned away as well. The
    // requested access is stored with the handle.
    HANDLE handle = OpenProcess(access, FALSE, pid);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return ProcessHandle(reinterpret_cast<std::intptr_t>(handle), pid, access);
}

bool set_process_affinity(const ProcessHandle& process, std::uint64_t mask) {
    // Rights are checked by the system, not here; an invalid handle or a failing call gives false.
    return process.valid() &&
           SetProcessAffinityMask(native_handle(process), static_cast<DWORD_PTR>(mask)) != 0;
}

bool set_priority_class(const ProcessHandle& process, std::uint32_t priority) {
    // priority is passed straight through as a Windows priority class value.
    return process.valid() && SetPriorityClass(native_handle(process), priority) != 0;
}

namespace {

// Context passed through EnumWindows: the pid to match, which mode runs, and how many windows were
// counted.
struct WindowVisit {
    DWORD pid = 0;
    bool post_close = false;
    std::size_t found = 0;
};

// Windows of other processes are passed over. In close mode every window of the process, visible
// or not, gets WM_CLOSE and found counts the successful posts; otherwise enumeration stops (FALSE)
// at the first visible window.
BOOL CALLBACK visit_window(HWND window, LPARAM context) {
    auto& visit = *reinterpret_cast<WindowVisit*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != visit.pid) return TRUE;
    if (visit.post_close) {
        if (PostMessageW(window, WM_CLOSE, 0, 0)) ++visit.found;
        return TRUE;
    }
    if (!IsWindowVisible(window)) return TRUE;
    ++visit.found;
    return FALSE;
}

std::size_t visit_windows(std::uint32_t pid, bool post_close) {
    // visit lives in this frame and its address goes through LPARAM; EnumWindows returns only
    // after its last callback, so the address stays valid throughout.
    WindowVisit visit{static_cast<DWORD>(pid), post_close, 0};
    EnumWindows(visit_window, reinterpret_cast<LPARAM>(&visit));
    return visit.found;
}

} // namespace

bool has_visible_window(std::uint32_t pid) { return visit_windows(pid, false) > 0; }

// True when at least one WM_CLOSE was posted; a process without top-level windows gets nothing.
bool request_polite_close(std::uint32_t pid) { return visit_windows(pid, true) > 0; }

std::optional<std::uint32_t> get_priority_class(const ProcessHandle& process) {
    if (!process.valid()) {
        return std::nullopt;
    }
    const DWORD priority = GetPriorityClass(native_handle(process));
    // GetPriorityClass returns 0 on failure.
    if (priority == 0) {
        return std::nullopt;
    }
    return priority;
}

std::optional<std::uint64_t> get_process_affinity(const ProcessHandle& process) {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (!process.valid() ||
        !GetProcessAffinityMask(native_handle(process), &process_mask, &system_mask)) {
        return std::nullopt;
    }
    // Only the process mask is returned; the system mask is discarded.
    return process_mask;
}

std::optional<std::uint32_t> foreground_pid() {
    HWND window = GetForegroundWindow();
    // Without a foreground window, or with an owner pid of 0, the result is nullopt.
    if (!window) {
        return std::nullopt;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == 0) {
        return std::nullopt;
    }
    return pid;
}

// Names come from the snapshot (file name only); ImagePaths::Read opens each process again for its
// full path and creation time, which can fail per process and leaves those fields empty.
std::vector<ProcessInfo> list_processes(ImagePaths paths) {
    std::vector<ProcessInfo> list;
    win32::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) {
        return list;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    if (!Process32FirstW(snapshot.get(), &entry)) {
        return list;
    }
    do {
        ProcessInfo info{text_until_nul(entry.szExeFile, MAX_PATH), std::nullopt,
                         entry.th32ProcessID, entry.th32ParentProcessID};
        if (paths == ImagePaths::Read) {
            read_image(info);
        }
        list.push_back(std::move(info));
        entry.dwSize = sizeof(entry);
    } while (Process32NextW(snapshot.get(), &entry));
    return list;
}

std::size_t count_processes() {
    // The system's own count: a snapshot costs a few milliseconds under load.
    PERFORMANCE_INFORMATION info{};
    info.cb = sizeof(info);
    // A zero count is treated as no answer and falls back to counting a snapshot.
    if (GetPerformanceInfo(&info, sizeof(info)) && info.ProcessCount > 0) {
        return info.ProcessCount;
    }
    win32::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) {
        // Returns 0 when no snapshot can be taken.
        return 0;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    std::size_t count = 0;
    for (bool more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        ++count;
        entry.dwSize = sizeof(entry);
    }
    return count;
}

bool shell_execute_runas(std::string_view file, std::string_view parameters) {
    const std::u16string wide_file = to_wide(file);
    const std::u16string wide_parameters = to_wide(parameters);
    // The "runas" verb asks for elevation; an empty parameter string is passed as null.
    const HINSTANCE result = ShellExecuteW(nullptr, L"runas", wide_ptr(wide_file),
                                           parameters.empty() ? nullptr : wide_ptr(wide_parameters),
                                           nullptr, SW_SHOWNORMAL);
    // ShellExecuteW signals success with a value above 32; smaller values are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

std::optional<float> timer_resolution_ms() {
    const auto query = ntdll_function<NtQueryTimerResolutionFn>("NtQueryTimerResolution");
    if (!query) {
        return std::nullopt;
    }
    ULONG maximum = 0;
    ULONG minimum = 0;
    ULONG current = 0;
    // The resolutions come in 100-nanosecond units: 156250 is 15.625 ms and 5000 is 0.5 ms; a
    // negative status means failure.
    if (query(&maximum, &minimum, &current) < 0 || current == 0) {
        return std::nullopt;
    }
    return static_cast<float>(current / 10000.0);
}

bool request_precise_timer() {
    const auto set = ntdll_function<NtSetTimerResolutionFn>("NtSetTimerResolution");
    ULONG actual = 0;
    // Asks for 0.5 ms (5000 × 100 ns) with TRUE to set the request; a non-negative status is
    // success.
    return set && set(5000, TRUE, &actual) >= 0;
}

void release_precise_timer(bool& held) {
    if (!held) {
        return;
    }
    // FALSE withdraws this process's earlier 0.5 ms request; held is cleared even when ntdll lacks
    // the function.
    if (const auto set = ntdll_function<NtSetTimerResolutionFn>("NtSetTimerResolution")) {
        ULONG actual = 0;
        set(5000, FALSE, &actual);
    }
    held = false;
}

std::uint8_t seek_penalty(std::string_view drive_root) {
    const std::u16string device = to_wide(volume_device_path(drive_root));
    // Tries the query without data access first, then with GENERIC_READ; the first answer wins,
    // and 2 is returned when neither gives one.
    for (const DWORD access : {DWORD{0}, DWORD{GENERIC_READ}}) {
        if (const auto penalty = query_seek_penalty(device, access)) {
            return *penalty;
        }
    }
    return 2;
}

} // namespace platform
} // namespace varnowlet
