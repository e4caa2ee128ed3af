#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "measure/loopback.h"

namespace varnowlet::testing {

namespace {

// Binds a stream socket to 127.0.0.1 on a free port; the socket and its port.
int bound_socket(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-filled, so sin_port is 0, bind lets the system choose the port, and getsockname reads
    // it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

LoopbackListener::LoopbackListener() {
    const int fd = bound_socket(port_);
    ::listen(fd, 64);
    socket_ = static_cast<std::uintptr_t>(fd);
}

LoopbackListener::~LoopbackListener() { ::close(static_cast<int>(socket_)); }

std::uint16_t closed_loopback_port() {
    std::uint16_t port = 0;
    ::close(bound_socket(port));
    return port;
}

} // namespace varnowlet::testing
