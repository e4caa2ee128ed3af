// Script tool for runs of the real program under Wine, where no window manager or xdotool can
// reach into Windows' own window state: minimises or restores a window by its class, prints the
// priority class of processes by file name, and holds the foreground with a window of its own.
// Not part of the program.
#include <windows.h>

#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr char usage[] = "usage: window_tool minimise CLASS | restore CLASS | state CLASS |\n"
                         "                   priority EXE-NAME | focus-away SECONDS\n";

// Closes a kernel handle on leaving scope (OpenProcess fails with null, a snapshot with
// INVALID_HANDLE_VALUE).
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

// Owns a window and its class.
class OwnWindow {
  public:
    OwnWindow(HINSTANCE instance, const wchar_t* class_name, RECT place)
        : instance_(instance), class_name_(class_name) {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = instance;
        window_class.lpszClassName = class_name;
        if (!RegisterClassExW(&window_class)) return;
        registered_ = true;
        hwnd_ = CreateWindowExW(0, class_name, L"window_tool", WS_CAPTION | WS_VISIBLE, place.left,
                                place.top, place.right - place.left, place.bottom - place.top,
                                nullptr, nullptr, instance, nullptr);
    }
    ~OwnWindow() {
        if (hwnd_) DestroyWindow(hwnd_);
        if (registered_) UnregisterClassW(class_name_, instance_);
    }
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;
    HWND get() const { return hwnd_; }

  private:
    HINSTANCE instance_;
    const wchar_t* class_name_;
    bool registered_ = false;
    HWND hwnd_ = nullptr;
};

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int count =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), count);
    return wide;
}

const char* yes_no(bool value) { return value ? "yes" : "no"; }

HWND find_window(const char* class_name) {
    const HWND hwnd = FindWindowW(widen(class_name).c_str(), nullptr);
    if (!hwnd) std::fprintf(stderr, "window_tool: no window of class %s\n", class_name);
    return hwnd;
}

void print_state(HWND hwnd) {
    std::printf("iconic %s visible %s foreground %s\n", yes_no(IsIconic(hwnd)),
                yes_no(IsWindowVisible(hwnd)), yes_no(GetForegroundWindow() == hwnd));
}

// Shows the window as COMMAND asks; succeeds when it then is (or is not) iconic as wanted.
int show(const char* class_name, int command, bool want_iconic) {
    const HWND hwnd = find_window(class_name);
    if (!hwnd) return 1;
    ShowWindow(hwnd, command);
    print_state(hwnd);
    return (IsIconic(hwnd) != 0) == want_iconic ? 0 : 1;
}

int state(const char* class_name) {
    const HWND hwnd = find_window(class_name);
    if (!hwnd) return 1;
    print_state(hwnd);
    return 0;
}

const char* priority_word(DWORD priority_class) {
    switch (priority_class) {
    case IDLE_PRIORITY_CLASS:
        return "idle";
    case BELOW_NORMAL_PRIORITY_CLASS:
        return "below_normal";
    case NORMAL_PRIORITY_CLASS:
        return "normal";
    case ABOVE_NORMAL_PRIORITY_CLASS:
        return "above_normal";
    case HIGH_PRIORITY_CLASS:
        return "high";
    case REALTIME_PRIORITY_CLASS:
        return "realtime";
    default:
        return "unreadable";
    }
}

// One line per process with that file name: "pid N WORD"; fails when there is none.
int priority(const char* exe_name) {
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) {
        std::fprintf(stderr, "window_tool: no process snapshot (error %lu)\n", GetLastError());
        return 1;
    }
    const std::wstring wanted = widen(exe_name);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    int found = 0;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (CompareStringOrdinal(entry.szExeFile, -1, wanted.c_str(), -1, TRUE) != CSTR_EQUAL)
            continue;
        const Handle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        const DWORD priority_class = process.valid() ? GetPriorityClass(process.get()) : 0;
        std::printf("pid %lu %s\n", entry.th32ProcessID, priority_word(priority_class));
        ++found;
    }
    if (found == 0) std::printf("no process %s\n", exe_name);
    return found > 0 ? 0 : 1;
}

// A small window of its own takes the foreground and keeps it (its messages pumped) for the
// time given, so another program's window counts as unfocused.
int focus_away(const char* seconds_text) {
    char* end = nullptr;
    const long seconds = std::strtol(seconds_text, &end, 10);
    if (end == seconds_text || *end != '\0' || seconds <= 0) {
        std::fputs(usage, stderr);
        return 2;
    }
    // In the top-left corner, clear of a centred window. A captioned window: Wine gives a bare
    // pop-up no X focus of its own.
    const OwnWindow window(GetModuleHandleW(nullptr), L"WindowToolFocus", RECT{0, 0, 96, 48});
    if (!window.get()) {
        std::fprintf(stderr, "window_tool: could not create a window (error %lu)\n",
                     GetLastError());
        return 1;
    }
    SetForegroundWindow(window.get());
    SetFocus(window.get());
    const bool held = GetForegroundWindow() == window.get();
    std::printf("foreground held: %s\n", yes_no(held));
    std::fflush(stdout);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return held ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string_view command = argv[1];
    if (command == "minimise") return show(argv[2], SW_MINIMIZE, true);
    if (command == "restore") return show(argv[2], SW_RESTORE, false);
    if (command == "state") return state(argv[2]);
    if (command == "priority") return priority(argv[2]);
    if (command == "focus-away") return focus_away(argv[2]);
    std::fputs(usage, stderr);
    return 2;
}
