#include "webrtc/pc/ice_server_url.h"

#include <cctype>

#include "webrtc/rtc_base/ip_address.h"

namespace webrtc {
namespace {

constexpr int kDefaultPort = 3478;
constexpr int kDefaultTlsPort = 5349;

RTCError SyntaxError(const char* why) {
  return RTCError(RTCErrorType::SYNTAX_ERROR, why);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool IsHostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// 1 to 65535, digits only; -1 otherwise.
int ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return -1;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    port = port * 10 + (c - '0');
  }
  return (port >= 1 && port <= 65535) ? port : -1;
}

}  // namespace

RTCError ParseIceServerUrl(std::string_view url, IceServerUrl* out) {
  if (url.size() > kMaxIceServerUrlLength) return SyntaxError("URL too long");
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos) return SyntaxError("no scheme");
  IceServerUrl result;
  const std::string_view scheme = url.substr(0, colon);
  if (EqualsNoCase(scheme, "stun")) {
    result.scheme = IceServerUrl::Scheme::kStun;
  } else if (EqualsNoCase(scheme, "stuns")) {
    result.scheme = IceServerUrl::Scheme::kStuns;
  } else if (EqualsNoCase(scheme, "turn")) {
    result.scheme = IceServerUrl::Scheme::kTurn;
  } else if (EqualsNoCase(scheme, "turns")) {
    result.scheme = IceServerUrl::Scheme::kTurns;
  } else {
    return SyntaxError("unknown scheme");
  }
  const bool is_turn = result.scheme == IceServerUrl::Scheme::kTurn ||
                       result.scheme == IceServerUrl::Scheme::kTurns;
  result.secure = result.scheme == IceServerUrl::Scheme::kStuns ||
                  result.scheme == IceServerUrl::Scheme::kTurns;
  result.transport = result.scheme == IceServerUrl::Scheme::kTurns
                         ? IceServerUrl::Transport::kTcp
                         : IceServerUrl::Transport::kUdp;

  std::string_view rest = url.substr(colon + 1);
  const size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    if (!is_turn) return SyntaxError("query on a STUN URL");
    const std::string_view query = rest.substr(question + 1);
    rest = rest.substr(0, question);
    constexpr std::string_view kTransport = "transport=";
    if (query.substr(0, kTransport.size()) != kTransport) {
      return SyntaxError("unknown query");
    }
    const std::string_view transport = query.substr(kTransport.size());
    if (transport == "udp") {
      result.transport = IceServerUrl::Transport::kUdp;
    } else if (transport == "tcp") {
      result.transport = IceServerUrl::Transport::kTcp;
    } else {
      return SyntaxError("unknown transport");
    }
  }

  std::string_view host;
  std::string_view port_text;
  bool has_port = false;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return SyntaxError("unclosed IPv6 bracket");
    host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return SyntaxError("text after IPv6 literal");
      has_port = true;
      port_text = after.substr(1);
    }
    rtc::IPAddress ip;
    if (host.empty() || !rtc::IPFromString(std::string(host), &ip) ||
        ip.family() != AF_INET6) {
      return SyntaxError("invalid IPv6 literal");
    }
  } else {
    const size_t port_colon = rest.find(':');
    if (port_colon != std::string_view::npos) {
      if (rest.find(':', port_colon + 1) != std::string_view::npos) {
        return SyntaxError("IPv6 literal without brackets");
      }
      has_port = true;
      port_text = rest.substr(port_colon + 1);
      host = rest.substr(0, port_colon);
    } else {
      host = rest;
    }
    if (host.empty()) return SyntaxError("empty host");
    for (char c : host) {
      if (!IsHostNameChar(c)) return SyntaxError("invalid host character");
    }
  }
  if (has_port) {
    result.port = ParsePort(port_text);
    if (result.port < 0) return SyntaxError("invalid port");
  } else {
    result.port = result.secure ? kDefaultTlsPort : kDefaultPort;
  }
  result.host = std::string(host);
  *out = std::move(result);
  return RTCError::OK();
}

}  // namespace webrtc
