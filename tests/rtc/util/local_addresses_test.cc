#include "rtc/util/local_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vedodado {
namespace {

// Builds a getifaddrs-shaped list.
class AddressList {
 public:
  void Add(const char* name, unsigned flags, const char* ip) {
    entries_.emplace_back();
    ifaddrs& e = entries_.back();
    e = ifaddrs{};
    e.ifa_name = const_cast<char*>(name);
    e.ifa_flags = flags;
    storage_.emplace_back();
    sockaddr_storage& s = storage_.back();
    s = sockaddr_storage{};
    if (inet_pton(AF_INET, ip, &reinterpret_cast<sockaddr_in*>(&s)->sin_addr) == 1) {
      s.ss_family = AF_INET;
    } else {
      ASSERT_EQ(inet_pton(AF_INET6, ip, &reinterpret_cast<sockaddr_in6*>(&s)->sin6_addr), 1) << ip;
      s.ss_family = AF_INET6;
    }
    e.ifa_addr = reinterpret_cast<sockaddr*>(&s);
  }
  const ifaddrs* Head() {
    for (size_t i = 0; i + 1 < entries_.size(); ++i) entries_[i].ifa_next = &entries_[i + 1];
    return entries_.empty() ? nullptr : &entries_.front();
  }

 private:
  std::deque<ifaddrs> entries_;
  std::deque<sockaddr_storage> storage_;
};

TEST(LocalAddressesTest, KeepsUsableAddressesOfInterfacesThatAreUp) {
  const unsigned up = IFF_UP | IFF_RUNNING;
  AddressList list;
  list.Add("lo", up | IFF_LOOPBACK, "127.0.0.1");
  list.Add("lo", up | IFF_LOOPBACK, "::1");
  list.Add("eth0", up, "192.0.2.7");
  list.Add("eth0", up, "fe80::1");                       // link-local
  list.Add("eth0", up, "2001:db8::1");
  list.Add("eth0", up, "2001:db8::0211:22ff:fe33:4455");  // from a hardware address
  list.Add("eth0", up, "2001:db8::0011:22ff:fe33:4455");  // same bytes, U/L bit clear
  list.Add("eth1", IFF_UP, "198.51.100.1");              // not running
  list.Add("eth2", 0, "2001:db8::2");                    // down
  std::vector<rtc::InterfaceAddress> out;
  AppendUsableAddresses(list.Head(), &out);
  std::vector<std::string> texts;
  for (const auto& a : out) {
    texts.push_back(a.ToString());
    EXPECT_EQ(a.ipv6_flags(), 0);
  }
  const std::vector<std::string> expected = {"127.0.0.1", "::1", "192.0.2.7", "2001:db8::1",
                                             "2001:db8::11:22ff:fe33:4455"};
  EXPECT_EQ(texts, expected);
}

TEST(LocalAddressesTest, LiveListHoldsLoopback) {
  std::vector<rtc::InterfaceAddress> out;
  ASSERT_TRUE(GetLocalInterfaceAddresses(&out));
  bool loopback = false;
  for (const auto& a : out) loopback = loopback || rtc::IPIsLoopback(a);
  EXPECT_TRUE(loopback);
}

TEST(LocalAddressesTest, IpFamilyOfTheUsableAddresses) {
  struct Case {
    std::vector<const char*> addresses;
    int32_t family;
  };
  const Case cases[] = {
      {{}, 0},
      {{"127.0.0.1", "::1", "fe80::1", "0.0.0.0", "::", "169.254.3.4"}, 0},
      {{"192.0.2.7"}, 1},
      {{"2001:db8::1"}, 2},
      {{"192.0.2.7", "198.51.100.1"}, 1},
      {{"192.0.2.7", "2001:db8::1"}, 3},
      {{"2001:db8::1", "127.0.0.1", "192.0.2.7"}, 3},
      {{"::1", "fe80::2", "2001:db8::1", "2001:db8::2"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<rtc::InterfaceAddress> list;
    std::string trace;
    for (const char* text : c.addresses) {
      rtc::IPAddress ip;
      ASSERT_TRUE(rtc::IPFromString(text, &ip)) << text;
      list.emplace_back(ip);
      trace += std::string(text) + " ";
    }
    EXPECT_EQ(c.family, IpFamilyOf(list)) << trace;
  }
}

}  // namespace
}  // namespace vedodado
