// The network latency probe: name resolution and timed TCP handshakes to public endpoints.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

// The seams of a probe: the real system by default, scripted ones in tests.
struct ProbeHooks {
    std::function<std::vector<SocketAddress>(const std::string& host, std::uint16_t port)> resolve;
    std::function<bool(const SocketAddress& address, std::chrono::milliseconds timeout)> connect;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> pause;
};

inline constexpr std::chrono::milliseconds connect_timeout{1500};
inline constexpr std::chrono::milliseconds attempt_spacing{120};

std::vector<LatencyEndpoint> latency_endpoints();

// Address literals are taken as they are; names go through the system resolver. Empty when the
// host does not resolve.
std::vector<SocketAddress> resolve_host(const std::string& host, std::uint16_t port);

// Opens a TCP connection and closes it at once; false when it fails or takes longer than
// the time-out.
bool connect_with_timeout(const SocketAddress& address, std::chrono::milliseconds timeout);

ProbeHooks system_probe_hooks();

// Blocks for the whole measurement; every failure shows in the result.
LatencyResult probe_endpoint(const LatencyEndpoint& endpoint, std::uint32_t attempts);
LatencyResult probe_endpoint_with(const LatencyEndpoint& endpoint, std::uint32_t attempts,
                                  const ProbeHooks& hooks);

} // namespace varnowlet
