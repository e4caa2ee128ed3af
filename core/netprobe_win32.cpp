// The latency probe's socket calls over Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "netprobe_platform.h"

namespace varnowlet::net_os {

namespace {

const sockaddr* as_sockaddr(const SocketAddress& address) {
    return reinterpret_cast<const sockaddr*>(address.raw.data());
}

// NativeSocket holds the SOCKET value, so casting it back gives the same handle that
// open_non_blocking_socket returned.
SOCKET as_socket(NativeSocket socket) { return static_cast<SOCKET>(socket); }

std::string address_text(const sockaddr* address) {
    // INET6_ADDRSTRLEN is sized for the longest IPv6 text, which covers IPv4 as well.
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        // Brackets keep the port's colon apart from the colons inside an IPv6 address, e.g.
        // "[fe80::1]:80".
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
    // A failed call and an empty list are handled the same: resolve sees an empty vector.
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        return {};
    }
    std::vector<SocketAddress> addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        // Only IPv4 and IPv6 entries are kept; any other family is skipped.
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) {
            continue;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry->ai_addr);
        addresses.push_back(
            SocketAddress{address_text(entry->ai_addr),
                          std::vector<std::uint8_t>(bytes, bytes + entry->ai_addrlen)});
    }
    // The list is freed only after every kept address has been copied out of it.
    freeaddrinfo(found);
    return addresses;
}

} // namespace

const NativeSocket invalid_socket = static_cast<NativeSocket>(INVALID_SOCKET);

NetworkSession::NetworkSession() {
    WSADATA data{};
    // ok_ records whether Winsock started, so the destructor calls WSACleanup only to match a
    // successful WSAStartup.
    ok_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

NetworkSession::~NetworkSession() {
    if (ok_) {
        WSACleanup();
    }
}

std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t port) {
    // The numeric-only lookup keeps a literal address from being sent to name resolution. A host
    // name fails here and gets the full lookup below.
    if (auto literal = lookup(host, port, AI_NUMERICHOST); !literal.empty()) {
        return literal;
    }
    return lookup(host, port, 0);
}

NativeSocket open_non_blocking_socket(const SocketAddress& address) {
    // The family field is read next, so the bytes must at least cover it.
    if (address.raw.size() < sizeof(ADDRESS_FAMILY)) {
        return invalid_socket;
    }
    const SOCKET socket = ::socket(as_sockaddr(address)->sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return invalid_socket;
    }
    u_long non_blocking = 1;
    // FIONBIO with 1 makes connect return at once. If that fails, the socket is closed so the
    // handle does not leak.
    if (ioctlsocket(socket, FIONBIO, &non_blocking) != 0) {
        closesocket(socket);
        return invalid_socket;
    }
    return static_cast<NativeSocket>(socket);
}

void close_socket(NativeSocket socket) { closesocket(as_socket(socket)); }

ConnectStart start_connect(NativeSocket socket, const SocketAddress& address) {
    if (::connect(as_socket(socket), as_sockaddr(address), static_cast<int>(address.raw.size())) ==
        0) {
        return ConnectStart::Connected;
    }
    // Winsock reports a non-blocking connect still under way as WSAEWOULDBLOCK; any other error
    // means it failed.
    return WSAGetLastError() == WSAEWOULDBLOCK ? ConnectStart::Pending : ConnectStart::Failed;
}

bool wait_connected(NativeSocket socket, std::chrono::milliseconds timeout) {
    // A refused connect shows in the exception set, a completed one in the write set.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(as_socket(socket), &writable);
    FD_SET(as_socket(socket), &failed);
    timeval wait{};
    wait.tv_sec = static_cast<long>(timeout.count() / 1000);
    // The milliseconds are split into seconds and microseconds, e.g. 1500 ms gives tv_sec 1 and
    // tv_usec 500000.
    wait.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
    // Winsock ignores select's first argument. A zero result means the timeout ran out, and a
    // negative one is an error.
    if (select(0, nullptr, &writable, &failed, &wait) <= 0) {
        return false;
    }
    if (FD_ISSET(as_socket(socket), &failed) || !FD_ISSET(as_socket(socket), &writable)) {
        return false;
    }
    int error = 0;
    int length = sizeof error;
    // Winsock's getsockopt takes a char pointer, hence the cast. SO_ERROR confirms that the
    // writable socket really connected.
    if (getsockopt(as_socket(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                   &length) != 0) {
        return false;
    }
    return error == 0;
}

} // namespace varnowlet::net_os
