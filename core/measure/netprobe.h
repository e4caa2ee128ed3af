// The network latency probe: name resolution and timed TCP handshakes to public endpoints.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnowlet {

struct LatencyEndpoint {
    std::string id;
    std::string name;
    std::string host;
    std::uint16_t port = 443;
    std::string note;
};

struct LatencyResult {
    std::string name;
    std::string host;
    std::vector<double> samples_ms;
    std::optional<std::string> resolved;
    double resolve_ms = 0;
    double min_ms = 0;
    double avg_ms = 0;
    double max_ms = 0;
    double jitter_ms = 0;
    double loss_pct = 100;
    std::uint32_t attempts = 1;
    std::uint32_t successes = 0;
    std::uint16_t port = 0;
};

// One resolved address: its text ("1.2.3.4:443", "[::1]:443") and the system's raw form.
struct SocketAddress {
    std::string text;
    std::vector<std::uint8_t> raw;
    bool operator==(const SocketAddress&) const = default;
};

// One attempt's socket: opened before the clock starts and closed after it stops, so that a
// sample holds only the handshake.
class ProbeSocket {
  public:
    ProbeSocket() = default;
    ProbeSocket(const ProbeSocket&) = delete;
    ProbeSocket& operator=(const ProbeSocket&) = delete;
    virtual ~ProbeSocket() = default;
    // Opens the TCP connection; false when it fails or takes longer than the time-out.
    virtual bool connect(std::chrono::milliseconds timeout) = 0;
};

// Keeps the socket library started while it lives.
using NetworkHold = std::shared_ptr<const void>;

// The seams of a probe: the real system by default, scripted ones in tests.
struct ProbeHooks {
    // Started once per probe, before anything is timed; null when the network cannot be used.
    std::function<NetworkHold()> start_network;
    std::function<std::vector<SocketAddress>(const std::string& host, std::uint16_t port)> resolve;
    // A socket for one attempt; null when none can be had.
    std::function<std::unique_ptr<ProbeSocket>(const SocketAddress& address)> open_socket;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> pause;
};

inline constexpr std::chrono::milliseconds connect_timeout{1500};
inline constexpr std::chrono::milliseconds attempt_spacing{120};

std::vector<LatencyEndpoint> latency_endpoints();

// Address literals are taken as they are; names go through the system resolver. Empty when the
// host does not resolve. Starts the socket library for the look-up itself.
std::vector<SocketAddress> resolve_host(const std::string& host, std::uint16_t port);

// The socket library for as long as the hold lives; null when it cannot be started.
NetworkHold start_network();

// A non-blocking stream socket for the address; null when none can be opened. The socket
// library must be started.
std::unique_ptr<ProbeSocket> open_probe_socket(const SocketAddress& address);

ProbeHooks system_probe_hooks();

// Blocks for the whole measurement; every failure shows in the result.
LatencyResult probe_endpoint(const LatencyEndpoint& endpoint, std::uint32_t attempts);
LatencyResult probe_endpoint_with(const LatencyEndpoint& endpoint, std::uint32_t attempts,
                                  const ProbeHooks& hooks);

} // namespace varnowlet
