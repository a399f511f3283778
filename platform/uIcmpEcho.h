// One ICMP echo ("ping") to an IPv4 address, through an unprivileged ICMP socket, or a raw socket when the
// system allows no unprivileged ones.
#pragma once
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

namespace zel::platform {

// Sends one echo request carrying `payload` to `ipv4` (dotted) and waits at most `timeout` for the matching
// reply. Answers the round-trip time in milliseconds; nullopt when no reply came in time or `stop` was
// requested. Throws std::runtime_error when the request cannot be sent (bad address, no socket allowed).
std::optional<double> IcmpEcho(const std::string& ipv4, const std::string& payload,
                               std::chrono::milliseconds timeout, std::stop_token stop = {});

}  // namespace zel::platform
