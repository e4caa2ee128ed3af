// One running copy on the stand-in: flock on a file in the data folder, and a FIFO beside it
// through which a later copy asks the running one to come forward.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/instance_lock.h"
#include "platform/posix_fd.h"

namespace varnowlet::platform {

namespace {

constexpr auto retry_pace = std::chrono::milliseconds(25);

std::filesystem::path lock_file(const std::filesystem::path& folder) {
    return folder / "varnowlet.lock";
}

std::filesystem::path front_fifo(const std::filesystem::path& folder) {
    return folder / "varnowlet.front";
}

// Descriptors are opened close-on-exec: a launched game must not inherit the lock and keep it
// after this copy has ended.
int open_cloexec(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

struct InstanceLock::State {
    std::filesystem::path folder;
    posix::FileDescriptor lock_fd;
    // The listener: the FIFO, a pipe whose write end stops it, and its thread.
    int fifo_fd = -1;
    int stop_read = -1;
    int stop_write = -1;
    std::thread listener;
    std::atomic<bool> asked{false};
    std::mutex wake_mutex; // held while the wake runs, so that it can be taken away
    std::function<void()> wake;

    State(std::filesystem::path f, int fd) : folder(std::move(f)), lock_fd(fd) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { stop(); }

    void stop() {
        if (listener.joinable()) {
            const char request = 0;
            [[maybe_unused]] const auto put = ::write(stop_write, &request, 1);
            listener.join();
        }
        for (int* fd : {&fifo_fd, &stop_read, &stop_write}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        set_wake({});
    }

    void set_wake(std::function<void()> next) {
        std::lock_guard guard(wake_mutex);
        wake = std::move(next);
    }

    void listen() noexcept {
        pollfd fds[2] = {{fifo_fd, POLLIN, 0}, {stop_read, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            if (fds[0].revents & POLLIN) {
                char bytes[64];
                // Several requests at once bring the window forward once.
                while (::read(fifo_fd, bytes, sizeof(bytes)) > 0) {
                }
                asked = true;
                std::lock_guard guard(wake_mutex);
                try {
                    if (wake) wake();
                } catch (...) {
                    // The loop sees the request when it next wakes for anything else.
                }
            }
        }
    }
};

InstanceLock::InstanceLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;
InstanceLock::~InstanceLock() = default;

void InstanceLock::listen_for_front_requests() {
    State& state = *state_;
    if (state.listener.joinable()) return;
    const auto fifo = front_fifo(state.folder);
    struct stat info {};
    if (::lstat(fifo.c_str(), &info) == 0 && !S_ISFIFO(info.st_mode)) ::unlink(fifo.c_str());
    if (::mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) return;
    // Read and write: the FIFO then never reports end of file when a sender closes it.
    state.fifo_fd = open_cloexec(fifo, O_RDWR | O_NONBLOCK);
    int stop[2] = {-1, -1};
    if (state.fifo_fd < 0 || ::pipe2(stop, O_CLOEXEC) != 0) return;
    state.stop_read = stop[0];
    state.stop_write = stop[1];
    try {
        state.listener = std::thread([&state] { state.listen(); });
    } catch (...) {
        state.stop(); // no thread: no requests heard, as when the FIFO cannot be made
    }
}

void InstanceLock::wake_on_front_request(std::function<void()> wake) {
    state_->set_wake(std::move(wake));
}

bool InstanceLock::take_front_request() { return state_->asked.exchange(false); }

void InstanceLock::stop_listening() { state_->stop(); }

std::expected<InstanceLock, OsError> claim_instance_lock(const std::filesystem::path& data_folder,
                                                         std::chrono::milliseconds patience) {
    if (auto made = platform::create_directories(data_folder); !made)
        return std::unexpected(made.error());
    const int fd = open_cloexec(lock_file(data_folder), O_RDWR | O_CREAT, 0600);
    if (fd < 0) return std::unexpected(posix::errno_error(errno));
    auto state = std::make_unique<InstanceLock::State>(data_folder, fd);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceLock(std::move(state));
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return std::unexpected(posix::errno_error(errno));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected(os_error(os_code::already_exists));
        }
        std::this_thread::sleep_for(retry_pace);
    }
}

bool ask_running_copy_to_front(const std::filesystem::path& data_folder) {
    // Write only when a reader listens (ENXIO otherwise), and never block.
    const int fd = open_cloexec(front_fifo(data_folder), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    posix::FileDescriptor fifo(fd);
    const char request = 1;
    return ::write(fifo.get(), &request, 1) == 1;
}

} // namespace varnowlet::platform
