// The latency probe's socket calls over Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "measure/netprobe_platform.h"

namespace varnowlet::net_os {

namespace {

const sockaddr* as_sockaddr(const SocketAddress& address) {
    return reinterpret_cast<const sockaddr*>(address.raw.data());
}

SOCKET as_socket(NativeSocket socket) { return static_cast<SOCKET>(socket); }

} // namespace

const NativeSocket invalid_socket = static_cast<NativeSocket>(INVALID_SOCKET);

// Asks for Winsock 2.2; only a successful start is paired with WSACleanup in the destructor.
NetworkSession::NetworkSession() {
    WSADATA data{};
    ok_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

NetworkSession::~NetworkSession() {
    if (ok_) {
        WSACleanup();
    }
}

NativeSocket open_non_blocking_socket(const SocketAddress& address) {
    // The family field must be present before the sockaddr is read.
    if (address.raw.size() < sizeof(ADDRESS_FAMILY)) {
        return invalid_socket;
    }
    const SOCKET socket = ::socket(as_sockaddr(address)->sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return invalid_socket;
    }
    u_long non_blocking = 1;
    // FIONBIO with 1 makes connect return at once. On failure the socket is closed here, since no
    // SystemSocket will own it.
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
    // Winsock reports a non-blocking connect that is still under way as WSAEWOULDBLOCK, not as
    // WSAEINPROGRESS.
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
    // A 1500 ms time-out becomes 1 s and 500000 us.
    wait.tv_sec = static_cast<long>(timeout.count() / 1000);
    wait.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
    // Winsock ignores the first argument; 0 means the time-out passed and a negative value means
    // an error.
    if (select(0, nullptr, &writable, &failed, &wait) <= 0) {
        return false;
    }
    if (FD_ISSET(as_socket(socket), &failed) || !FD_ISSET(as_socket(socket), &writable)) {
        return false;
    }
    // The write set alone is not trusted, so SO_ERROR is read as well.
    int error = 0;
    int length = sizeof error;
    if (getsockopt(as_socket(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                   &length) != 0) {
        return false;
    }
    return error == 0;
}

} // namespace varnowlet::net_os
