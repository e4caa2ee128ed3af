// One running copy on Windows: a named mutex in the session's namespace ("Local\"), and a
// registered window message that a later copy broadcasts to bring the first window forward.
#include <windows.h>

#include <string>
#include <thread>
#include <utility>

#include "platform/instance_lock.h"
#include "platform/win32_handle.h"

namespace varnowlet::platform {

namespace {

constexpr auto retry_pace = std::chrono::milliseconds(25);

// Names follow the data folder, so that the copies sharing one journal.json share one lock.
// Windows paths ignore case: the name is made from the lower-cased path.
std::wstring folder_key(const std::filesystem::path& folder) {
    std::wstring text = folder.lexically_normal().wstring();
    while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/'))
        text.pop_back();
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const wchar_t unit : text) {
        hash = (hash ^ static_cast<std::uint16_t>(unit)) * 1099511628211ull;
    }
    wchar_t digits[17];
    swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

std::wstring mutex_name(const std::filesystem::path& folder) {
    return L"Local\\Varnowlet.Instance." + folder_key(folder);
}

constexpr wchar_t receiver_class_name[] = L"VarnowletFrontRequests";

UINT front_request_message(const std::filesystem::path& folder) {
    const std::wstring name = L"Varnowlet.ComeToFront." + folder_key(folder);
    return RegisterWindowMessageW(name.c_str());
}

struct Receiver {
    UINT message = 0;
    bool asked = false;
};

LRESULT CALLBACK receiver_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* receiver = reinterpret_cast<Receiver*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (receiver && receiver->message != 0 && msg == receiver->message) {
        receiver->asked = true;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

} // namespace

// The request is a message broadcast to every top-level window, hidden ones included (not to
// message-only windows): a hidden window made with the lock hears it before the program's own
// window exists, and the message waits in the thread's queue until the window's loop runs.
struct InstanceLock::State {
    std::filesystem::path folder;
    win32::Handle mutex;
    Receiver receiver;
    HWND receiver_window = nullptr;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        stop();
        if (mutex.valid()) ReleaseMutex(mutex.get());
    }
    void stop() {
        if (receiver_window) DestroyWindow(receiver_window);
        receiver_window = nullptr;
    }
};

InstanceLock::InstanceLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;
InstanceLock::~InstanceLock() = default;

void InstanceLock::listen_for_front_requests() {
    State& state = *state_;
    if (state.receiver_window) return;
    state.receiver.message = front_request_message(state.folder);
    if (state.receiver.message == 0) return;
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW receiver_class{};
    receiver_class.cbSize = sizeof(receiver_class);
    receiver_class.lpfnWndProc = receiver_proc;
    receiver_class.hInstance = module;
    receiver_class.lpszClassName = receiver_class_name;
    // Already registered by an earlier lock of this process: the same class serves.
    RegisterClassExW(&receiver_class);
    // A pop-up that is never shown: no taskbar button, no place on screen.
    state.receiver_window = CreateWindowExW(WS_EX_TOOLWINDOW, receiver_class_name, L"", WS_POPUP, 0,
                                            0, 0, 0, nullptr, nullptr, module, &state.receiver);
    // An elevated copy still hears a later copy that runs without administrator rights.
    if (state.receiver_window)
        ChangeWindowMessageFilterEx(state.receiver_window, state.receiver.message, MSGFLT_ALLOW,
                                    nullptr);
}

void InstanceLock::wake_on_front_request(std::function<void()>) {}

bool InstanceLock::take_front_request() { return std::exchange(state_->receiver.asked, false); }

void InstanceLock::stop_listening() { state_->stop(); }

std::expected<InstanceLock, OsError> claim_instance_lock(const std::filesystem::path& data_folder,
                                                         std::chrono::milliseconds patience) {
    const std::wstring name = mutex_name(data_folder);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        win32::Handle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
        if (mutex.valid()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
            // WAIT_ABANDONED: the holder ended without letting go; the lock is ours all the same.
            const DWORD got = WaitForSingleObject(mutex.get(), wait);
            if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
                auto state = std::make_unique<InstanceLock::State>();
                state->folder = data_folder;
                state->mutex = std::move(mutex);
                return InstanceLock(std::move(state));
            }
            if (got != WAIT_TIMEOUT) return std::unexpected(os_error(GetLastError()));
            return std::unexpected(os_error(os_code::already_exists));
        }
        // An elevated copy's mutex cannot be opened by a copy without administrator rights:
        // it is held all the same, so wait for it to go away.
        if (GetLastError() != ERROR_ACCESS_DENIED) return std::unexpected(os_error(GetLastError()));
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected(os_error(os_code::already_exists));
        }
        std::this_thread::sleep_for(retry_pace);
    }
}

bool ask_running_copy_to_front(const std::filesystem::path& data_folder) {
    const UINT message = front_request_message(data_folder);
    if (message == 0) return false;
    // This copy was just started by the user and may hand the foreground on.
    AllowSetForegroundWindow(ASFW_ANY);
    return PostMessageW(HWND_BROADCAST, message, 0, 0) != 0;
}

} // namespace varnowlet::platform
