// The socket calls of the latency probe: Winsock in netprobe_win32.cpp, POSIX sockets in
// netprobe_standin.cpp. The connect sequence above them lives in netprobe.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "measure/netprobe.h"

namespace varnowlet::net_os {

// Keeps the socket library started for as long as it lives (Winsock needs that).
class NetworkSession {
  public:
    NetworkSession();
    NetworkSession(const NetworkSession&) = delete;
    NetworkSession& operator=(const NetworkSession&) = delete;
    ~NetworkSession();
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

using NativeSocket = std::uintptr_t;
extern const NativeSocket invalid_socket;

std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t port);

// A stream socket of the address's family, switched to non-blocking mode.
NativeSocket open_non_blocking_socket(const SocketAddress& address);
void close_socket(NativeSocket socket);

enum class ConnectStart : std::uint8_t { Connected, Pending, Failed };
ConnectStart start_connect(NativeSocket socket, const SocketAddress& address);

// Waits for a pending connect; true when it completed without an error within the time-out.
bool wait_connected(NativeSocket socket, std::chrono::milliseconds timeout);

} // namespace varnowlet::net_os
