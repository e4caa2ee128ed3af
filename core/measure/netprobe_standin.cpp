// The latency probe's socket calls over POSIX sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "measure/netprobe_platform.h"

namespace varnowlet::net_os {

namespace {

const sockaddr* as_sockaddr(const SocketAddress& address) {
    return reinterpret_cast<const sockaddr*>(address.raw.data());
}

int as_fd(NativeSocket socket) { return static_cast<int>(socket); }

} // namespace

// -1 becomes the largest uintptr_t, and as_fd turns it back into -1.
const NativeSocket invalid_socket = static_cast<NativeSocket>(-1);

// POSIX sockets need no library start, so every session reports ok.
NetworkSession::NetworkSession() : ok_(true) {}
NetworkSession::~NetworkSession() = default;

NativeSocket open_non_blocking_socket(const SocketAddress& address) {
    // At least the family field must be present before the sockaddr is read.
    if (address.raw.size() < sizeof(sa_family_t)) {
        return invalid_socket;
    }
    const int fd = ::socket(as_sockaddr(address)->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return invalid_socket;
    }
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        ::close(fd);
        return invalid_socket;
    }
    return static_cast<NativeSocket>(fd);
}

void close_socket(NativeSocket socket) { ::close(as_fd(socket)); }

ConnectStart start_connect(NativeSocket socket, const SocketAddress& address) {
    if (::connect(as_fd(socket), as_sockaddr(address),
                  static_cast<socklen_t>(address.raw.size())) == 0) {
        return ConnectStart::Connected;
    }
    // EINPROGRESS is the usual answer of a non-blocking connect. After EINTR the connection also
    // goes on in the background, so both cases are waited for.
    return errno == EINPROGRESS || errno == EINTR ? ConnectStart::Pending : ConnectStart::Failed;
}

bool wait_connected(NativeSocket socket, std::chrono::milliseconds timeout) {
    pollfd watched{as_fd(socket), POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    // 0 means the time-out passed and a negative value means a poll error; both count as a failed
    // attempt.
    if (ready <= 0) {
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // Being writable only shows that the attempt finished; SO_ERROR tells whether it connected or
    // was refused.
    if (::getsockopt(as_fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return false;
    }
    return error == 0;
}

} // namespace varnowlet::net_os
