#include <winsock2.h>
#include <ws2tcpip.h>

#include "measure/loopback.h"

namespace varnowlet::testing {

namespace {

SOCKET bound_socket(std::uint16_t& port) {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return socket;
}

// The listener's destructor and closed_loopback_port both end here, keeping Winsock's startup and
// cleanup counts level.
void release(SOCKET socket) {
    closesocket(socket);
    WSACleanup();
}

} // namespace

LoopbackListener::LoopbackListener() {
    const SOCKET socket = bound_socket(port_);
    ::listen(socket, 64);
    socket_ = static_cast<std::uintptr_t>(socket);
}

LoopbackListener::~LoopbackListener() { release(static_cast<SOCKET>(socket_)); }

std::uint16_t closed_loopback_port() {
    std::uint16_t port = 0;
    release(bound_socket(port));
    return port;
}

} // namespace varnowlet::testing
