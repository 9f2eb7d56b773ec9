#include "src/vexa/base/webrtc/rtc_base/socks5_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rtc {
namespace socks5 {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Socks5WireTest, RequestsOnTheWire) {
  EXPECT_EQ(BuildGreeting(false), (Bytes{5, 1, 0}));
  EXPECT_EQ(BuildGreeting(true), (Bytes{5, 2, 0, 2}));

  ZeroingBuffer auth(4096);
  ASSERT_TRUE(BuildAuthRequest("bob", "pw", &auth));
  EXPECT_EQ(Bytes(auth.data(), auth.data() + auth.size()),
            (Bytes{1, 3, 'b', 'o', 'b', 2, 'p', 'w'}));
  // A field that does not fit its one-byte length is refused, not truncated.
  EXPECT_FALSE(BuildAuthRequest(std::string(256, 'u'), "pw", &auth));
  EXPECT_EQ(auth.size(), 0u);
  ASSERT_TRUE(BuildAuthRequest(std::string(255, 'u'), std::string(255, 'p'), &auth));
  EXPECT_EQ(auth.size(), 3u + 255 + 255);

  struct {
    uint8_t cmd;
    RequestAddress dst;
    bool ok;
    Bytes wire;
  } cases[] = {
      {kCmdUdpAssociate, {kAtypIpv4, {}, "", 0}, true, {5, 3, 0, 1, 0, 0, 0, 0, 0, 0}},
      {kCmdUdpAssociate,
       {kAtypIpv6, {}, "", 0},
       true,
       {5, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {kCmdConnect, {kAtypIpv4, {192, 0, 2, 1}, "", 4000}, true,
       {5, 1, 0, 1, 192, 0, 2, 1, 0x0F, 0xA0}},
      {kCmdConnect, {kAtypDomain, {}, "ab.c", 80}, true, {5, 1, 0, 3, 4, 'a', 'b', '.', 'c', 0, 80}},
      {kCmdConnect, {kAtypDomain, {}, "", 80}, false, {}},
      {kCmdConnect, {kAtypDomain, {}, std::string(256, 'h'), 80}, false, {}},
      {kCmdConnect, {7, {}, "", 80}, false, {}},
  };
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_EQ(BuildCommandRequest(c.cmd, c.dst, &out), c.ok) << int(c.dst.atyp);
    if (c.ok) {
      EXPECT_EQ(out, c.wire);
    }
  }
}

TEST(Socks5WireTest, ZeroingBufferWipesOnGrowthAndClear) {
  ZeroingBuffer buf(4);
  ASSERT_TRUE(buf.Append("secret", 6));
  ASSERT_GE(buf.capacity(), 6u);
  const uint8_t* before = buf.data();
  ASSERT_TRUE(buf.Append(std::string(500, 'x').data(), 500));  // forces a new block
  EXPECT_NE(buf.data(), before);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data()), 6), "secret");
  const uint8_t* data = buf.data();
  const size_t capacity = buf.capacity();
  buf.Clear();
  EXPECT_EQ(buf.size(), 0u);
  EXPECT_EQ(buf.data(), data);
  for (size_t i = 0; i < capacity; ++i) ASSERT_EQ(data[i], 0) << i;

  std::string password = "hunter2";
  const char* chars = password.data();
  SecureWipe(password);
  EXPECT_TRUE(password.empty());
  for (int i = 0; i < 7; ++i) EXPECT_EQ(chars[i], '\0');
}

TEST(Socks5WireTest, CommandReplies) {
  struct {
    const char* what;
    Bytes wire;
    CommandReplyStatus status;
    size_t consumed;
    uint16_t port;
    std::string host;
  } cases[] = {
      {"empty", {}, CommandReplyStatus::kShortHeader, 0, 0, ""},
      {"three bytes", {5, 0, 0}, CommandReplyStatus::kShortHeader, 0, 0, ""},
      {"bad version", {4, 0, 0, 1, 1, 2, 3, 4, 0, 1}, CommandReplyStatus::kRejected, 0, 0, ""},
      {"refused", {5, 5, 0, 1, 1, 2, 3, 4, 0, 1}, CommandReplyStatus::kRejected, 0, 0, ""},
      {"ipv4", {5, 0, 0, 1, 10, 0, 0, 1, 0x13, 0x88}, CommandReplyStatus::kOk, 10, 5000, ""},
      {"ipv4 + trailing", {5, 0, 0, 1, 10, 0, 0, 1, 0x13, 0x88, 'x'}, CommandReplyStatus::kOk,
       10, 5000, ""},
      {"ipv4 no port", {5, 0, 0, 1, 10, 0, 0, 1, 0x13}, CommandReplyStatus::kIpv4Incomplete, 0,
       0, ""},
      {"ipv4 no addr", {5, 0, 0, 1, 10}, CommandReplyStatus::kIpv4Incomplete, 0, 0, ""},
      {"name", {5, 0, 0, 3, 2, 'h', 'x', 0, 7}, CommandReplyStatus::kOk, 9, 7, "hx"},
      {"name no length", {5, 0, 0, 3}, CommandReplyStatus::kAddressIncomplete, 0, 0, ""},
      {"name cut", {5, 0, 0, 3, 9, 'h'}, CommandReplyStatus::kAddressIncomplete, 0, 0, ""},
      {"name no port", {5, 0, 0, 3, 1, 'h', 0}, CommandReplyStatus::kAddressIncomplete, 0, 0, ""},
      {"ipv6", {5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 9},
       CommandReplyStatus::kOk, 22, 9, ""},
      {"ipv6 cut", {5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
       CommandReplyStatus::kAddressIncomplete, 0, 0, ""},
      {"atyp 2", {5, 0, 0, 2, 1, 2, 3, 4, 0, 1}, CommandReplyStatus::kBadAddressType, 0, 0, ""},
  };
  for (const auto& c : cases) {
    CommandReply reply;
    EXPECT_EQ(ParseCommandReply(c.wire.data(), c.wire.size(), &reply), c.status) << c.what;
    if (c.status != CommandReplyStatus::kOk) continue;
    EXPECT_EQ(reply.consumed, c.consumed) << c.what;
    EXPECT_EQ(reply.port, c.port) << c.what;
    EXPECT_EQ(reply.host, c.host) << c.what;
  }
  CommandReply reply;
  const Bytes ipv4 = {5, 0, 0, 1, 10, 0, 0, 1, 0x13, 0x88};
  ASSERT_EQ(ParseCommandReply(ipv4.data(), ipv4.size(), &reply), CommandReplyStatus::kOk);
  EXPECT_EQ(Bytes(reply.addr, reply.addr + 4), (Bytes{10, 0, 0, 1}));
}

TEST(Socks5WireTest, UdpHeaders) {
  Bytes v6 = {0, 0, 0, 4};
  for (int i = 0; i < 16; ++i) v6.push_back(static_cast<uint8_t>(i));
  v6.push_back(0x12);
  v6.push_back(0x34);
  Bytes v6_short(v6.begin(), v6.begin() + 21);

  struct {
    const char* what;
    Bytes wire;
    UdpHeaderStatus status;
    size_t header_size;
    uint16_t port;
    uint8_t frag;
  } cases[] = {
      {"empty", {}, UdpHeaderStatus::kTooShort, 0, 0, 0},
      {"nine bytes", {0, 0, 0, 1, 1, 2, 3, 4, 0}, UdpHeaderStatus::kTooShort, 0, 0, 0},
      {"ipv4", {0, 0, 0, 1, 192, 0, 2, 1, 0x0F, 0xA0}, UdpHeaderStatus::kOk, 10, 4000, 0},
      {"ipv4 frag 1", {0, 0, 1, 1, 192, 0, 2, 1, 0x0F, 0xA0, 'p'}, UdpHeaderStatus::kOk, 10,
       4000, 1},
      {"rsv 1", {0, 1, 0, 1, 192, 0, 2, 1, 0x0F, 0xA0}, UdpHeaderStatus::kBadRsv, 0, 0, 0},
      {"atyp 3", {0, 0, 0, 3, 192, 0, 2, 1, 0x0F, 0xA0}, UdpHeaderStatus::kBadAddressType, 0, 0,
       0},
      {"ipv6", v6, UdpHeaderStatus::kOk, 22, 0x1234, 0},
      {"ipv6 21 bytes", v6_short, UdpHeaderStatus::kTooShortIpv6, 0, 0, 0},
  };
  for (const auto& c : cases) {
    UdpHeader h;
    EXPECT_EQ(ParseUdpHeader(c.wire.data(), c.wire.size(), &h), c.status) << c.what;
    if (c.status != UdpHeaderStatus::kOk) continue;
    EXPECT_EQ(h.header_size, c.header_size) << c.what;
    EXPECT_EQ(h.port, c.port) << c.what;
    EXPECT_EQ(h.frag, c.frag) << c.what;
  }

  // Writing then parsing gives back the address and port, both families.
  const uint8_t v4addr[4] = {192, 0, 2, 1};
  uint8_t out[22];
  ASSERT_EQ(WriteUdpHeader(true, v4addr, 4000, out), 10u);
  EXPECT_EQ(Bytes(out, out + 10), (Bytes{0, 0, 0, 1, 0xC0, 0, 2, 1, 0x0F, 0xA0}));
  ASSERT_EQ(WriteUdpHeader(false, v6.data() + 4, 0x1234, out), 22u);
  EXPECT_EQ(Bytes(out, out + 22), v6);
}

}  // namespace
}  // namespace socks5
}  // namespace rtc
