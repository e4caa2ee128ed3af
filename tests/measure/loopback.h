// Loopback sockets for the latency probe's tests: nothing leaves the machine.
#pragma once

#include <cstdint>

namespace varnowlet::testing {

// A TCP listener on 127.0.0.1 with a port chosen by the system; connections complete in its
// backlog without being accepted.
class LoopbackListener {
  public:
    LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener();
    std::uint16_t port() const { return port_; }

  private:
    std::uintptr_t socket_;
    std::uint16_t port_ = 0;
};

// A loopback port that nothing listens on (bound once, then released).
std::uint16_t closed_loopback_port();

} // namespace varnowlet::testing
