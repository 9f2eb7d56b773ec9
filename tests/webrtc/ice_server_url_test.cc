#include "webrtc/pc/ice_server_url.h"

#include <gtest/gtest.h>

#include <string>

namespace webrtc {
namespace {

using Scheme = IceServerUrl::Scheme;
using Transport = IceServerUrl::Transport;

TEST(IceServerUrl, GoodUrls) {
  struct Case {
    const char* url;
    Scheme scheme;
    const char* host;
    int port;
    Transport transport;
    bool secure;
  };
  const Case cases[] = {
      {"stun:stun.example.org", Scheme::kStun, "stun.example.org", 3478, Transport::kUdp, false},
      {"STUN:host:1", Scheme::kStun, "host", 1, Transport::kUdp, false},
      {"stuns:host", Scheme::kStuns, "host", 5349, Transport::kUdp, true},
      {"stun:192.0.2.1:65535", Scheme::kStun, "192.0.2.1", 65535, Transport::kUdp, false},
      {"stun:[2001:db8::1]", Scheme::kStun, "2001:db8::1", 3478, Transport::kUdp, false},
      {"stun:[::1]:19302", Scheme::kStun, "::1", 19302, Transport::kUdp, false},
      {"turn:relay.example.org", Scheme::kTurn, "relay.example.org", 3478, Transport::kUdp, false},
      {"turn:relay:3479?transport=tcp", Scheme::kTurn, "relay", 3479, Transport::kTcp, false},
      {"turn:relay?transport=udp", Scheme::kTurn, "relay", 3478, Transport::kUdp, false},
      {"turns:relay", Scheme::kTurns, "relay", 5349, Transport::kTcp, true},
      {"turns:[2001:db8::2]:443?transport=tcp", Scheme::kTurns, "2001:db8::2", 443, Transport::kTcp, true},
      {"turns:relay?transport=udp", Scheme::kTurns, "relay", 5349, Transport::kUdp, true},
      {"turn:my_host-1.example", Scheme::kTurn, "my_host-1.example", 3478, Transport::kUdp, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    IceServerUrl url;
    const RTCError error = ParseIceServerUrl(c.url, &url);
    ASSERT_TRUE(error.ok()) << error.message();
    EXPECT_EQ(url, (IceServerUrl{c.scheme, c.host, c.port, c.transport, c.secure}));
  }
}

TEST(IceServerUrl, BadUrlsLeaveTheOutputAlone) {
  const std::string too_long = "stun:" + std::string(kMaxIceServerUrlLength, 'a');
  const char* const cases[] = {
      "",                               // nothing
      "stun.example.org",               // no scheme
      "http:host",                      // unknown scheme
      "stunx:host",                     // unknown scheme
      "stun:",                          // empty host
      "turn::3478",                     // empty host before the port
      "stun:host:",                     // empty port
      "stun:host:0",                    // port out of range
      "stun:host:65536",                // port out of range
      "stun:host:123456",               // port too long
      "stun:host:12a",                  // port not a number
      "stun:host:-1",                   // negative port
      "stun:2001:db8::1",               // IPv6 without brackets
      "stun:[2001:db8::1",              // unclosed bracket
      "stun:[]:3478",                   // empty brackets
      "stun:[192.0.2.1]",               // IPv4 in brackets
      "stun:[2001:db8::1]x",            // text after the bracket
      "stun:[2001:db8::1]:",            // empty port after the bracket
      "stun:host?transport=udp",        // query on a STUN URL
      "turn:host?transport=sctp",       // unknown transport
      "turn:host?transport=",           // empty transport
      "turn:host?proto=udp",            // unknown query
      "turn:user@host",                 // user info
      "turn:ho st",                     // space in the host
      "turn:host/path",                 // path
      too_long.c_str(),                 // over the length bound
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    IceServerUrl url;
    url.host = "untouched";
    const RTCError error = ParseIceServerUrl(text, &url);
    EXPECT_EQ(error.type(), RTCErrorType::SYNTAX_ERROR);
    EXPECT_STRNE(error.message(), "");
    EXPECT_EQ(url.host, "untouched");
  }
}

}  // namespace
}  // namespace webrtc
