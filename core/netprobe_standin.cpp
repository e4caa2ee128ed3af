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

#include "netprobe_platform.h"

namespace varnowlet::net_os {

namespace {

// The raw bytes are copied from addrinfo's ai_addr in lookup, so reading them back as a sockaddr
// gives the original structure. open_non_blocking_socket only checks that the family field fits.
const sockaddr* as_sockaddr(const SocketAddress& address) {
    return reinterpret_cast<const sockaddr*>(address.raw.data());
}

// NativeSocket carries the fd. Casting it back gives the same descriptor that
// open_non_blocking_socket returned.
int as_fd(NativeSocket socket) { return static_cast<int>(socket); }

std::string address_text(const sockaddr* address) {
    // INET6_ADDRSTRLEN fits the longest IPv6 text, so it fits IPv4 text too.
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
}

std::vector<SocketAddress> lookup(const std::string& host, std::uint16_t port, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // A failed lookup and an empty result both give an empty vector, which resolve treats as no
    // match.
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        return {};
    }
    std::vector<SocketAddress> addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        // Entries of other families are skipped, so every address returned is IPv4 or IPv6.
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) {
            continue;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry->ai_addr);
        addresses.push_back(
            SocketAddress{address_text(entry->ai_addr),
                          std::vector<std::uint8_t>(bytes, bytes + entry->ai_addrlen)});
    }
    // Freed only after every entry's bytes were copied into the vector.
    freeaddrinfo(found);
    return addresses;
}

} // namespace

const NativeSocket invalid_socket = static_cast<NativeSocket>(-1);

NetworkSession::NetworkSession() : ok_(true) {}
NetworkSession::~NetworkSession() = default;

std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t port) {
    if (auto literal = lookup(host, port, AI_NUMERICHOST); !literal.empty()) {
        return literal;
    }
    return lookup(host, port, 0);
}

NativeSocket open_non_blocking_socket(const SocketAddress& address) {
    // The family field is read below, so the buffer must hold at least that much.
    if (address.raw.size() < sizeof(sa_family_t)) {
        return invalid_socket;
    }
    // With SOCK_CLOEXEC, programs this process executes do not inherit the descriptor.
    const int fd = ::socket(as_sockaddr(address)->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return invalid_socket;
    }
    const int flags = ::fcntl(fd, F_GETFL, 0);
    // The socket is made non-blocking so that connect returns at once and wait_connected can apply
    // the timeout. On failure the fd is closed so it does not leak.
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
    // After EINTR the connection attempt goes on asynchronously, so it is treated like
    // EINPROGRESS.
    return errno == EINPROGRESS || errno == EINTR ? ConnectStart::Pending : ConnectStart::Failed;
}

bool wait_connected(NativeSocket socket, std::chrono::milliseconds timeout) {
    pollfd watched{as_fd(socket), POLLOUT, 0};
    int ready = 0;
    do {
        // After an interrupt, poll is retried with the full timeout again.
        ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    // Zero means the timeout ran out, and a negative value is an error; both count as not
    // connected.
    if (ready <= 0) {
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // POLLOUT also fires when the connect failed, so SO_ERROR tells success from failure.
    if (::getsockopt(as_fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return false;
    }
    return error == 0;
}

} // namespace varnowlet::net_os
