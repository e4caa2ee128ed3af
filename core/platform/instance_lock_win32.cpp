// One running copy on Windows: a named mutex in the session's namespace ("Local\"), and a
// registered window message that a later copy broadcasts to bring the first window forward.
#include <windows.h>

#include <string>
#include <thread>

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

} // namespace

struct InstanceLock::State {
    win32::Handle mutex;
    ~State() {
        if (mutex.valid()) ReleaseMutex(mutex.get());
    }
};

InstanceLock::InstanceLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;
InstanceLock::~InstanceLock() = default;

void InstanceLock::listen_for_front_requests(std::function<void()>) {}
void InstanceLock::stop_listening() {}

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

std::uint32_t front_request_message(const std::filesystem::path& data_folder) {
    const std::wstring name = L"Varnowlet.ComeToFront." + folder_key(data_folder);
    return RegisterWindowMessageW(name.c_str());
}

} // namespace varnowlet::platform
