#include <gtest/gtest.h>
#include <netdb.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "webrtc/api/scoped_refptr.h"
#include "webrtc/rtc_base/copy_on_write_buffer.h"
#include "webrtc/rtc_base/ip_address.h"
#include "webrtc/rtc_base/ref_counted_object.h"
#include "webrtc/rtc_base/socket_address.h"
#include "webrtc/rtc_base/socket_errors.h"

namespace rtc {
namespace {

class Counted : public RefCountInterface {
 public:
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(RefCountTest, LastReleaseDeletesAndReportsIt) {
  int destroyed = 0;
  auto* raw = new RefCountedObject<Counted>(&destroyed);
  raw->AddRef();
  raw->AddRef();
  EXPECT_FALSE(raw->HasOneRef());
  EXPECT_EQ(raw->Release(), RefCountReleaseStatus::kOtherRefsRemained);
  EXPECT_TRUE(raw->HasOneRef());
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(raw->Release(), RefCountReleaseStatus::kDroppedLastRef);
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCountTest, ScopedRefptrCopiesMovesAndReleases) {
  int destroyed = 0;
  {
    scoped_refptr<RefCountedObject<Counted>> a = make_ref_counted<Counted>(&destroyed);
    EXPECT_TRUE(a->HasOneRef());
    scoped_refptr<RefCountInterface> b = a;  // converting copy
    EXPECT_FALSE(a->HasOneRef());
    scoped_refptr<RefCountInterface> c = std::move(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(c.get(), a.get());
    c = nullptr;
    EXPECT_TRUE(a->HasOneRef());
    const auto& same = a;
    a = same;  // self-assignment keeps the object
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCountTest, ConcurrentCopiesFreeExactlyOnce) {
  int destroyed = 0;
  {
    auto shared = make_ref_counted<Counted>(&destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([shared] {
        for (int i = 0; i < 10000; ++i) {
          scoped_refptr<RefCountedObject<Counted>> copy = shared;
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(shared->HasOneRef());
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(CopyOnWriteBufferTest, CopiesShareUntilOneWrites) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  CopyOnWriteBuffer a(bytes, sizeof(bytes), 16);
  CopyOnWriteBuffer b = a;
  EXPECT_EQ(a.data(), b.data());
  EXPECT_TRUE(a.IsShared());

  b.MutableData()[0] = 9;  // b gets its own copy
  EXPECT_NE(a.data(), b.data());
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(b[0], 9);
  EXPECT_FALSE(a.IsShared());
  EXPECT_EQ(b.capacity(), 16u);

  // Appending to a shared buffer never changes what the other holder sees.
  CopyOnWriteBuffer c = a;
  const uint8_t more[] = {6, 7};
  c.AppendData(more, sizeof(more));
  EXPECT_EQ(a.size(), 5u);
  EXPECT_EQ(c.size(), 7u);
  EXPECT_EQ(c[6], 7);
  EXPECT_EQ(std::memcmp(c.data(), bytes, 5), 0);

  // Growing the sole holder keeps its bytes and zeroes the new ones.
  a.SetSize(40);
  EXPECT_EQ(a[4], 5);
  EXPECT_EQ(a[39], 0);
  EXPECT_GE(a.capacity(), 40u);
}

TEST(CopyOnWriteBufferTest, SlicesShareAndClearKeepsCapacity) {
  const char text[] = "abcdefgh";
  CopyOnWriteBuffer whole(text, 8);
  CopyOnWriteBuffer mid = whole.Slice(2, 3);
  EXPECT_EQ(mid.size(), 3u);
  EXPECT_EQ(mid.data(), whole.data() + 2);
  EXPECT_EQ(mid, CopyOnWriteBuffer("cde", 3));
  EXPECT_EQ(whole.Slice(6, 10).size(), 2u);  // cut to what exists
  EXPECT_EQ(whole.Slice(9, 1).size(), 0u);
  mid.MutableData()[0] = 'X';
  EXPECT_EQ(whole[2], 'c');

  CopyOnWriteBuffer packet(0, 1450);
  EXPECT_EQ(packet.size(), 0u);
  EXPECT_EQ(packet.capacity(), 1450u);
  packet.SetData(text, 8);
  CopyOnWriteBuffer held = packet;
  packet.Clear();
  EXPECT_EQ(packet.size(), 0u);
  EXPECT_EQ(packet.capacity(), 1450u);
  EXPECT_EQ(held.size(), 8u);
  EXPECT_EQ(held[7], 'h');
}

TEST(IPAddressTest, ParsesAndClassifies) {
  struct Case {
    const char* text;
    bool valid;
    int family;
    bool loopback;
    bool priv;
    bool any;
    const char* sensitive;
  } cases[] = {
      {"127.0.0.1", true, AF_INET, true, true, false, "127.0.0.x"},
      {"192.168.1.20", true, AF_INET, false, true, false, "192.168.1.x"},
      {"172.16.5.4", true, AF_INET, false, true, false, "172.16.5.x"},
      {"8.8.8.8", true, AF_INET, false, false, false, "8.8.8.x"},
      {"0.0.0.0", true, AF_INET, false, false, true, "0.0.0.x"},
      {"::1", true, AF_INET6, true, true, false, "0:0:0:x:x:x:x:x"},
      {"2001:db8:1:2::5", true, AF_INET6, false, false, false, "2001:db8:1:x:x:x:x:x"},
      {"fd00::1", true, AF_INET6, false, true, false, "fd00:0:0:x:x:x:x:x"},
      {"::", true, AF_INET6, false, false, true, "0:0:0:x:x:x:x:x"},
      {"256.1.1.1", false, AF_UNSPEC, false, false, false, ""},
      {"example.org", false, AF_UNSPEC, false, false, false, ""},
      {"", false, AF_UNSPEC, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IPAddress ip;
    EXPECT_EQ(IPFromString(c.text, &ip), c.valid);
    EXPECT_EQ(ip.family(), c.family);
    EXPECT_EQ(IPIsLoopback(ip), c.loopback);
    EXPECT_EQ(IPIsPrivate(ip), c.priv);
    EXPECT_EQ(IPIsAny(ip), c.any);
    EXPECT_EQ(ip.ToSensitiveString(), c.sensitive);
    if (c.valid) {
      IPAddress back;
      ASSERT_TRUE(IPFromString(ip.ToString(), &back));
      EXPECT_EQ(back, ip);
    }
  }
  IPAddress v4(0xC0000201);  // 192.0.2.1
  EXPECT_EQ(v4.ToString(), "192.0.2.1");
  EXPECT_EQ(v4.AsIPv6Address().ToString(), "::ffff:192.0.2.1");
  EXPECT_EQ(v4.AsIPv6Address().Normalized(), v4);
}

TEST(SocketAddressTest, TextFormsAndComparison) {
  struct Case {
    const char* text;
    bool valid;
    const char* host;
    int port;
    const char* out;
    bool unresolved;
  } cases[] = {
      {"10.0.0.1:5000", true, "10.0.0.1", 5000, "10.0.0.1:5000", false},
      {"[2001:db8::1]:443", true, "2001:db8::1", 443, "[2001:db8::1]:443", false},
      {"proxy.example:1080", true, "proxy.example", 1080, "proxy.example:1080", true},
      {"10.0.0.1", false, "", 0, ":0", false},
      {"10.0.0.1:70000", false, "", 0, ":0", false},
      {"10.0.0.1:65535", true, "10.0.0.1", 65535, "10.0.0.1:65535", false},
      {"10.0.0.1:65536", false, "", 0, ":0", false},
      {"[::1]:65536", false, "", 0, ":0", false},
      {"proxy.example:99999", false, "", 0, ":0", false},
      {"10.0.0.1:12a", false, "", 0, ":0", false},
      {"2001:db8::1:443", false, "", 0, ":0", false},
      {"[::1]443", false, "", 0, ":0", false},
      {"[a:b]:80", false, "", 0, ":0", false},
      {"[10.0.0.1]:80", false, "", 0, ":0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SocketAddress addr;
    EXPECT_EQ(addr.FromString(c.text), c.valid);
    EXPECT_EQ(addr.hostname(), c.host);
    EXPECT_EQ(addr.port(), c.port);
    EXPECT_EQ(addr.ToString(), c.out);
    EXPECT_EQ(addr.IsUnresolvedIP(), c.unresolved);
    EXPECT_EQ(addr.IsNil(), !c.valid);
  }
  SocketAddress a("192.0.2.1", 4000);
  EXPECT_EQ(a, SocketAddress(0xC0000201, 4000));
  EXPECT_NE(a, SocketAddress(0xC0000201, 4001));
  EXPECT_LT(SocketAddress(0xC0000201, 1), SocketAddress(0xC0000202, 0));
  EXPECT_EQ(a.ToSensitiveString(), "192.0.2.x:4000");

  sockaddr_storage storage;
  ASSERT_EQ(a.ToSockAddrStorage(&storage), sizeof(sockaddr_in));
  SocketAddress round;
  ASSERT_TRUE(round.FromSockAddr(reinterpret_cast<sockaddr*>(&storage), sizeof(sockaddr_in)));
  EXPECT_EQ(round, a);
  // A mapped address read back from a dual-stack socket is IPv4 again.
  ASSERT_EQ(a.ToDualStackSockAddrStorage(&storage), sizeof(sockaddr_in6));
  ASSERT_TRUE(round.FromSockAddr(reinterpret_cast<sockaddr*>(&storage), sizeof(sockaddr_in6)));
  EXPECT_EQ(round, a);
  EXPECT_EQ(SocketAddress().ToSockAddrStorage(&storage), 0u);
}

TEST(SocketErrorsTest, ErrnoMapsToTheSocketNumbers) {
  struct Case {
    int posix;
    int socket;
  } cases[] = {
      {0, 0},
      {EACCES, 10013},
      {EPERM, 10013},
      {EAGAIN, 10035},
      {EINPROGRESS, 10036},
      {EMSGSIZE, 10040},
      {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049},
      {ENETUNREACH, 10051},
      {ECONNRESET, 10054},
      {EPIPE, 10054},
      {ENOTCONN, 10057},
      {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061},
      {EHOSTUNREACH, 10065},
      {ENOENT, ENOENT},  // no socket counterpart: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.posix);
    EXPECT_EQ(SocketErrorFromErrno(c.posix), c.socket);
  }
  EXPECT_EQ(ErrnoFromSocketError(SOCKET_EACCES), EACCES);
  EXPECT_STREQ(SocketErrorText(SOCKET_ECONNREFUSED), SocketErrorText(ECONNREFUSED));
  EXPECT_TRUE(IsBlockingError(SOCKET_EWOULDBLOCK));
  EXPECT_TRUE(IsBlockingError(SOCKET_EINPROGRESS));
  EXPECT_FALSE(IsBlockingError(SOCKET_ENOTCONN));
}

TEST(SocketErrorsTest, ResolverFailuresMapToTheHostErrorNumbers) {
  struct Case {
    int eai;
    int errno_value;
    int socket;
  } cases[] = {
      {0, 0, 0},
      {EAI_NONAME, 0, 11001},
      {EAI_AGAIN, 0, 11002},
      {EAI_FAIL, 0, 11003},
      {EAI_NODATA, 0, 11004},
      {EAI_SERVICE, 0, 10109},
      {EAI_SYSTEM, ECONNREFUSED, 10061},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eai);
    EXPECT_EQ(SocketErrorFromResolverError(c.eai, c.errno_value), c.socket);
  }
  EXPECT_STREQ(SocketErrorText(SOCKET_HOST_NOT_FOUND), gai_strerror(EAI_NONAME));
}

}  // namespace
}  // namespace rtc
