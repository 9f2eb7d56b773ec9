// One blocking ICMP echo probe with a chosen TTL: the answer of the target or
// of the router where the TTL ran out. Built on the platform's unprivileged
// ICMP socket; where the system grants no such socket the probe fails with
// the text of the refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/icmp_socket.h"

namespace vedodado {

struct IcmpEchoRequest {
  int32_t values[5] = {0, 0, 1, -1, -1};  // TTL, TTL, 1, -1, -1; the low byte of the first is used
  static IcmpEchoRequest WithTtl(int32_t ttl) {
    IcmpEchoRequest request;
    request.values[0] = ttl;
    request.values[1] = ttl;
    return request;
  }
};

struct IcmpEchoResult {
  char error[256] = {0};
  char address[64] = {0};
  float rtt = 0.0f;
  int32_t lost = 0;
};

// Longest wait for one answer.
inline constexpr int kIcmpEchoTimeoutMs = 3000;

// 0 when done (answered, or lost: result.lost 1), -1 on a failure with
// result.error filled in.
int32_t IcmpEcho(const std::string& host, IcmpEchoResult& result, const IcmpEchoRequest& request);
// The same over sockets of the given factory, waiting at most timeout_ms.
int32_t IcmpEchoWith(const platform::IcmpSocketFactory& factory, const std::string& host,
                     IcmpEchoResult& result, const IcmpEchoRequest& request, int timeout_ms);

// Whether a received datagram (IPv4 header first) answers the echo request
// with this sequence number: an echo reply, or an ICMP time-exceeded or
// unreachable error quoting the request.
bool IcmpEchoAnswers(const uint8_t* datagram, size_t size, uint16_t sequence);

using IcmpEchoFunction =
    std::function<int32_t(const std::string&, IcmpEchoResult&, const IcmpEchoRequest&)>;

}  // namespace vedodado
