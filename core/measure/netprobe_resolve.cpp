// Name resolution of the latency probe: getaddrinfo and inet_ntop behave alike on Winsock and
// POSIX sockets, so both systems share this file.
#include "measure/netprobe_platform.h"
#include "platform/socket_headers.h"

namespace varnowlet::net_os {

namespace {

// Anything that is not AF_INET6 is read as IPv4, since lookup passes on only those two families.
// The port is converted from network byte order with ntohs.
std::string address_text(const sockaddr* address) {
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
    // A look-up error and an empty answer both give an empty list; nothing was allocated in either
    // case, so nothing needs freeing.
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        return {};
    }
    std::vector<SocketAddress> addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) {
            continue;
        }
        // The raw sockaddr bytes are copied, so the address outlives freeaddrinfo and can be
        // passed to connect later.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry->ai_addr);
        addresses.push_back(
            SocketAddress{address_text(entry->ai_addr),
                          std::vector<std::uint8_t>(bytes, bytes + entry->ai_addrlen)});
    }
    freeaddrinfo(found);
    return addresses;
}

} // namespace

std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t port) {
    // With AI_NUMERICHOST an address literal resolves without asking the resolver. A name fails
    // this step at once and falls through to the full look-up.
    if (auto literal = lookup(host, port, AI_NUMERICHOST); !literal.empty()) {
        return literal;
    }
    return lookup(host, port, 0);
}

} // namespace varnowlet::net_os
