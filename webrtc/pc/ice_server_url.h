#pragma once

// Parsing of one ICE server URL: "stun:" / "stuns:" host [":" port]
// (RFC 7064) and "turn:" / "turns:" host [":" port]
// ["?transport=" ("udp" / "tcp")] (RFC 7065). Hosts are names or IPv4
// literals, or IPv6 literals in brackets.

#include <string>
#include <string_view>

#include "webrtc/api/rtc_error.h"

namespace webrtc {

// Longest URL accepted.
inline constexpr size_t kMaxIceServerUrlLength = 1024;

struct IceServerUrl {
  enum class Scheme { kStun, kStuns, kTurn, kTurns };
  enum class Transport { kUdp, kTcp };

  Scheme scheme = Scheme::kStun;
  // Without brackets for IPv6 literals.
  std::string host;
  int port = 0;
  // UDP unless "?transport=tcp" or a "turns:" URL without a transport.
  Transport transport = Transport::kUdp;
  // "stuns:" and "turns:": the connection to the server runs TLS/DTLS.
  bool secure = false;

  bool operator==(const IceServerUrl&) const = default;
};

// Fills `out` from `url`. SYNTAX_ERROR for a malformed URL (unknown scheme,
// empty or invalid host, port outside 1-65535, a query on a STUN URL or
// another query than the transport), with the reason as message.
RTCError ParseIceServerUrl(std::string_view url, IceServerUrl* out);

}  // namespace webrtc
