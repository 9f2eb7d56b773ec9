// ICEChannel: the connection id record, the SDES key material, the node
// candidates with NAT64, and a real channel to a test node on 127.0.0.1
// with DTLS inactive, active and SDES, KCP frames both ways, and the SCTP
// data channel against a node with its own SCTP association.
#include "rtc/signaling/channel/ice_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtc/signaling/kcp/rtm_transport.h"
#include "rtc/signaling/signaling_message_codec.h"
#include "rtc/util/base64.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/ice_test_node.h"
#include "tests/fakes/log_capture.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"
#include "webrtc/rtc_base/ssl_identity.h"

namespace vedodado::testing {
namespace {

constexpr int kTimeoutMs = 20000;

std::string B64(const std::vector<uint8_t>& bytes) {
  return Base64Encode(std::string(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> Range(uint8_t first, size_t count) {
  std::vector<uint8_t> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

AccessNodeInfo MakeNode() {
  AccessNodeInfo node;
  node.ice_params.client_ice_ufrag = B64(Range(0x41, 9));
  node.ice_params.client_ice_pwd = B64(Range(0x01, 18));
  node.ice_params.server_ice_ufrag = B64(Range(0x61, 12));
  node.ice_params.server_ice_pwd = B64(Range(0x21, 18));
  node.msg_key = "0123456789abcdef0123456789abcdef";
  node.msg_key256 = "fedcba9876543210fedcba9876543210";
  return node;
}

std::string Bytes(const std::string& b64) { return Base64DecodeStrict(b64); }

// ---------------------------------------------------------------------------
// The connection id record.

TEST(IceChannelRecordTest, ConnectionIdLayout) {
  struct Case {
    const char* name;
    bool srtp, sdes;
    int32_t dc_type, profile;
    bool multi_link;
    std::vector<uint8_t> options;
  };
  const Case cases[] = {
      {"plain sctp", false, false, 0, 1, false, {0, 0, 4, 0}},
      {"srtp kcp", true, false, 1, 1, false, {0, 1, 4, 1}},
      {"sdes profile 1", false, true, 1, 1, false, {5, 1, 4, 1}},
      {"sdes profile 8 multi-link", true, true, 1, 8, true, {5, 1, 4, 1, 3, 1, 6, 8}},
      {"srtp profile 7 multi-link", true, false, 0, 7, true, {0, 1, 4, 0, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccessNodeInfo node = MakeNode();
    node.srtp = c.srtp;
    node.sdes = c.sdes;
    const std::string record =
        Bytes(ICEChannel::MakeConnectionId(node, c.dc_type, c.profile, c.multi_link));
    ASSERT_EQ(record.size(), 16 + c.options.size());
    EXPECT_EQ(record.substr(0, 4), "PREC");
    EXPECT_EQ(record.substr(4, 8), "abcdefgh") << "first 8 bytes of the decoded server ufrag";
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 16, record.end()), c.options);
  }
}

TEST(IceChannelRecordTest, ShortUfragIsZeroPaddedAndTwoIdsDiffer) {
  AccessNodeInfo node = MakeNode();
  node.ice_params.server_ice_ufrag = B64({0x7A, 0x7B, 0x7C});
  const std::string a = ICEChannel::MakeConnectionId(node, 1, 1, false);
  const std::string b = ICEChannel::MakeConnectionId(node, 1, 1, false);
  const std::string record = Bytes(a);
  ASSERT_EQ(record.size(), 20u);
  EXPECT_EQ(record.substr(4, 8), std::string("\x7A\x7B\x7C\0\0\0\0\0", 8));
  EXPECT_NE(a, b) << "time and random word at bytes 12-15";
  EXPECT_EQ(Bytes(a).substr(0, 12), Bytes(b).substr(0, 12));
}

TEST(IceChannelRecordTest, ChannelUsesItsConnectionIdAsServerUfragAndPicksItsMessageKey) {
  struct Case {
    int32_t profile;
    std::string key256;
    std::string expected;
  };
  const Case cases[] = {{1, "k256", "k128"}, {8, "k256", "k256"}, {8, "", "k128"}, {7, "k256", "k128"}};
  for (const Case& c : cases) {
    AccessNodeInfo node = MakeNode();
    node.msg_key = "k128";
    node.msg_key256 = c.key256;
    ICEChannel channel(nullptr, nullptr, nullptr, nullptr, nullptr, node, 1, c.profile, nullptr,
                       false);
    EXPECT_EQ(channel.GetMessageKey(), c.expected) << c.profile;
    EXPECT_EQ(channel.GetAccessNode().ice_params.server_ice_ufrag, channel.GetConnectionId());
    EXPECT_NE(channel.GetConnectionId(), node.ice_params.server_ice_ufrag);
  }
}

TEST(IceChannelRecordTest, SecurityModeFollowsTheNodeSwitches) {
  struct Case {
    bool srtp, sdes;
    int32_t mode;
  };
  for (const Case& c : {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 2},
                        Case{true, true, 2}}) {
    AccessNodeInfo node = MakeNode();
    node.srtp = c.srtp;
    node.sdes = c.sdes;
    ICEChannel channel(nullptr, nullptr, nullptr, nullptr, nullptr, node, 1, 1, nullptr, false);
    EXPECT_EQ(channel.GetSecurityMode(), c.mode);
  }
}

// ---------------------------------------------------------------------------
// SDES key material, checked against bytes laid out by hand.

TEST(IceChannelRecordTest, SdesKeyMaterial) {
  AccessNodeInfo node;
  node.ice_params.client_ice_pwd = B64(Range(0x01, 4));    // 01 02 03 04
  node.ice_params.server_ice_pwd = B64(Range(0x11, 20));   // 11 .. 24
  node.ice_params.client_ice_ufrag = B64(Range(0x31, 2));  // 31 32
  const std::string conn = B64(Range(0x51, 3));            // 51 52 53
  auto zeros = [](size_t n) { return std::vector<uint8_t>(n, 0); };
  auto cat = [](std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* name;
    int32_t role, profile, suite;
    std::vector<uint8_t> send, recv;
  };
  const std::vector<uint8_t> client16 = cat({Range(0x01, 4), zeros(12)});
  const std::vector<uint8_t> server16 = Range(0x11, 16);
  const Case cases[] = {
      {"role set", 1, 7, 1, cat({client16, Range(0x11, 14)}), cat({server16, Range(0x01, 4), zeros(10)})},
      {"profile 1", 2, 1, 1, cat({client16, Range(0x51, 3), zeros(11)}),
       cat({server16, Range(0x51, 3), zeros(11)})},
      {"profile 7", 2, 7, 7, cat({Range(0x01, 4), Range(0x11, 12), Range(0x31, 2), zeros(10)}),
       cat({Range(0x11, 16), Range(0x51, 3), zeros(9)})},
      {"profile 8", 2, 8, 8,
       cat({Range(0x01, 4), Range(0x11, 20), zeros(8), Range(0x31, 2), zeros(10)}),
       cat({Range(0x11, 20), Range(0x01, 4), zeros(8), Range(0x51, 3), zeros(9)})},
      {"other profile", 2, 3, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ICEChannel::SdesKeys keys = ICEChannel::MakeSdesKeys(node, conn, c.role, c.profile);
    EXPECT_EQ(keys.crypto_suite, c.suite);
    EXPECT_EQ(keys.send_key, c.send);
    EXPECT_EQ(keys.recv_key, c.recv);
  }
}

TEST(IceChannelRecordTest, IceSettingsMapOntoTheTransportConfiguration) {
  struct Case {
    const char* name;
    std::function<void(SignalingIceConfig&)> edit;
    std::function<bool(const cricket::IceConfig&)> check;
  };
  const Case cases[] = {
      {"defaults", [](SignalingIceConfig&) {},
       [](const cricket::IceConfig& c) {
         return c.ice_inactive_timeout == 12000 && c.ice_media_timeout == 12000 &&
                c.unreliable_as_writable && c.ice_switch_fast_when_net_changed == true &&
                c.continual_gathering_policy == cricket::GATHER_CONTINUALLY &&
                !c.stable_writable_connection_ping_interval && !c.socket_send_buffer &&
                !c.renominate_when_prflx_change;
       }},
      {"non-positive integers stay unset",
       [](SignalingIceConfig& i) {
         i.ice_timeout = 0;
         i.media_timeout = -1;
         i.socket_recv_buffer_size = 0;
       },
       [](const cricket::IceConfig& c) {
         return !c.ice_inactive_timeout && !c.ice_media_timeout && !c.socket_recv_buffer;
       }},
      {"plain intervals and buffers",
       [](SignalingIceConfig& i) {
         i.stable_ping_interval = 2000;
         i.stabilizing_ping_interval = 300;
         i.robust_stable_ping_interval = 480;
         i.robust_stablizing_ping_internval = 48;
         i.socket_send_buffer_size = 65536;
         i.renominate_when_prflx_change = 1;
         i.continual_gathering_policy = 0;
       },
       [](const cricket::IceConfig& c) {
         return c.stable_writable_connection_ping_interval == 2000 &&
                c.weak_or_stabilizing_writable_connection_ping_interval == 300 &&
                c.socket_send_buffer == 65536 && c.renominate_when_prflx_change &&
                c.continual_gathering_policy == cricket::GATHER_ONCE;
       }},
      {"robust mode takes the robust intervals",
       [](SignalingIceConfig& i) {
         i.robust_mode = true;
         i.stable_ping_interval = 2000;
         i.stabilizing_ping_interval = 300;
         i.robust_stable_ping_interval = 480;
         i.robust_stablizing_ping_internval = 48;
         i.unreliable_as_writable = false;
         i.ice_switch_fast_when_net_changed = false;
       },
       [](const cricket::IceConfig& c) {
         return c.stable_writable_connection_ping_interval == 480 &&
                c.weak_or_stabilizing_writable_connection_ping_interval == 48 &&
                !c.unreliable_as_writable && c.ice_switch_fast_when_net_changed == false;
       }},
      {"out-of-range policy and renomination keep the defaults",
       [](SignalingIceConfig& i) {
         i.continual_gathering_policy = 5;
         i.renominate_when_prflx_change = 2;
       },
       [](const cricket::IceConfig& c) {
         return c.continual_gathering_policy == cricket::GATHER_ONCE &&
                !c.renominate_when_prflx_change;
       }},
  };
  for (const Case& c : cases) {
    SignalingIceConfig settings;
    c.edit(settings);
    EXPECT_TRUE(c.check(ICEChannel::BuildIceConfig(settings))) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Transports made through a recording factory.

// An ICE transport that records what the channel gives it. Remote
// candidates are only recorded (they name addresses off this machine) unless
// `pass_candidates` is set.
class RecordingIce : public cricket::P2PTransportChannel {
 public:
  RecordingIce(cricket::PortAllocator* allocator, rtc::Thread* net)
      : P2PTransportChannel("audio", 1, allocator), net_(net) {}
  void AddRemoteCandidate(const cricket::Candidate& c) override { candidates.push_back(c); }
  void OnNetworkChangeDetected(int type) override {
    network_changes.push_back(type);
    on_network_thread = on_network_thread && net_->IsCurrent();
  }
  std::vector<cricket::Candidate> candidates;
  std::vector<int> network_changes;
  bool on_network_thread = true;

 private:
  rtc::Thread* net_;
};

class FakeSctpTransport : public SctpTransportInternal {
 public:
  void SetConfig(const SignalingSctpConfig& config) override { this->config = config; }
  void SetDtlsTransport(cricket::DtlsTransportInternal* t) override { dtls = t; }
  bool Start(int32_t local, int32_t remote) override {
    ports = {local, remote};
    return true;
  }
  bool OpenStream(int32_t) override { return true; }
  bool SendData(const SctpSendParams&, const rtc::CopyOnWriteBuffer&, int32_t*) override {
    return true;
  }
  SignalingSctpConfig config;
  cricket::DtlsTransportInternal* dtls = nullptr;
  std::vector<int32_t> ports;
};

class RecordingFactory : public ICEChannelTransportFactory {
 public:
  explicit RecordingFactory(rtc::Thread* net) : net_(net) {}
  std::unique_ptr<cricket::IceTransportInternal> CreateIceTransport(
      const std::string& name, int component, cricket::PortAllocator* allocator) override {
    EXPECT_EQ(name, "audio");
    EXPECT_EQ(component, 1);
    auto ice = std::make_unique<RecordingIce>(allocator, net_);
    last_ice = ice.get();
    return ice;
  }
  std::unique_ptr<SctpTransportInternal> CreateSctpTransport(
      rtc::Thread*, cricket::DtlsTransportInternal*) override {
    auto sctp = std::make_unique<FakeSctpTransport>();
    last_sctp = sctp.get();
    return sctp;
  }
  RecordingIce* last_ice = nullptr;
  FakeSctpTransport* last_sctp = nullptr;

 private:
  rtc::Thread* net_;
};

class IceChannelNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net_ = rtc::Thread::CreateWithSocketServer();
    net_->SetName("ice_channel_test_net", nullptr);
    ASSERT_TRUE(net_->Start());
    network_ = std::make_unique<corvane_test::LoopbackNetwork>(net_.get());
  }
  void TearDown() override {
    network_.reset();
    net_->Stop();
  }

  std::unique_ptr<rtc::Thread> net_;
  std::unique_ptr<corvane_test::LoopbackNetwork> network_;
  KcpSession kcp_session_{KcpSessionConfig{}};
};

class CandidateTest : public IceChannelNetTest {};

TEST_F(CandidateTest, NodeCandidatesWithTcpAndNat64) {
  struct Case {
    const char* name;
    bool tcp_only, transport_tcp, probe;
    uint32_t priority;
    std::vector<int32_t> udp, tcp;
    bool nat64_prefix;
    std::vector<std::string> prefixes;
    std::string default_ipv6;
    // (protocol, address text, priority, tcp type) in order.
    std::vector<std::tuple<std::string, std::string, uint32_t, std::string>> expected;
  };
  const uint32_t kDef = 0x7EFFFFFF;
  const Case cases[] = {
      {"tcp only", true, false, false, 0, {3478}, {443, 8443}, false, {}, "",
       {{"tcp", "1.2.3.4:443", kDef - 20, "passive"}, {"tcp", "1.2.3.4:8443", kDef - 20, "passive"}}},
      {"probe ignores tcp only", true, false, true, 0, {3478}, {443}, false, {}, "",
       {{"udp", "1.2.3.4:3478", kDef, ""}}},
      {"udp then tcp", false, true, false, 5000, {1, 2}, {3}, false, {}, "",
       {{"udp", "1.2.3.4:1", 5000, ""}, {"udp", "1.2.3.4:2", 5000, ""},
        {"tcp", "1.2.3.4:3", 4980, "passive"}}},
      {"default nat64 prefixes", false, false, false, 900, {7}, {}, true, {}, "2001:8004::5",
       {{"udp", "1.2.3.4:7", 900, ""},
        {"udp", "[64:ff9b::102:304]:7", 890, ""},
        {"udp", "[2001:8004:11d0:4e2a::102:304]:7", 890, ""}}},
      {"default prefix only", false, false, false, 900, {7}, {}, true, {}, "2001:db8::5",
       {{"udp", "1.2.3.4:7", 900, ""}, {"udp", "[64:ff9b::102:304]:7", 890, ""}}},
      {"configured prefixes, one bad", false, false, false, 900, {7}, {}, true,
       {"zz::", "64:ff9b:1::"}, "",
       {{"udp", "1.2.3.4:7", 900, ""}, {"udp", "[64:ff9b:1::102:304]:7", 890, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rtc::IPAddress v6;
    if (!c.default_ipv6.empty()) {
      ASSERT_TRUE(rtc::IPFromString(c.default_ipv6, &v6));
    }
    net_->Invoke<void>(RTC_FROM_HERE, [&] {
      network_->network_manager()->set_default_local_addresses(rtc::IPAddress(), v6);
    });
    AccessNodeInfo node = MakeNode();
    node.tcp_only = c.tcp_only;
    node.transport_tcp = c.transport_tcp;
    NodeAddress entry;
    entry.ip = "1.2.3.4";
    entry.udp_ports = c.udp;
    entry.tcp_ports = c.tcp;
    entry.priority = c.priority;
    entry.generation = 3;
    node.public_ips = {entry};
    auto factory = std::make_unique<RecordingFactory>(net_.get());
    RecordingFactory* f = factory.get();
    ICEChannel channel(nullptr, network_->allocator(), net_.get(), nullptr, &kcp_session_, node,
                       1, 1, std::move(factory), false);
    SignalingIceConfig ice;
    ice.enable_nat64_prefix = c.nat64_prefix;
    ice.nat64_prefixes = c.prefixes;
    channel.SetIceConfig(ice, false);
    channel.Start();
    if (c.probe) {
      channel.SetProbeConnectParameter();
    } else {
      channel.SetConnectParameter();
    }
    std::vector<cricket::Candidate> got =
        net_->Invoke<std::vector<cricket::Candidate>>(RTC_FROM_HERE, [&] { return f->last_ice->candidates; });
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const auto& [protocol, address, priority, tcptype] = c.expected[i];
      EXPECT_EQ(got[i].protocol(), protocol) << i;
      EXPECT_EQ(got[i].address().ToString(), address) << i;
      EXPECT_EQ(got[i].priority(), priority) << i;
      EXPECT_EQ(got[i].tcptype(), tcptype) << i;
      EXPECT_EQ(got[i].username(), channel.GetConnectionId());
      EXPECT_EQ(got[i].password(), node.ice_params.server_ice_pwd);
      EXPECT_EQ(got[i].type(), "local");
      EXPECT_EQ(got[i].generation(), 3u);
    }
    channel.Stop();
  }
}

TEST_F(CandidateTest, OperationsBeforeStartAndNetworkChangeOnTheNetworkThread) {
  AccessNodeInfo node = MakeNode();
  NodeAddress entry;
  entry.ip = "1.2.3.4";
  entry.udp_ports = {9};
  node.public_ips = {entry};
  auto factory = std::make_unique<RecordingFactory>(net_.get());
  RecordingFactory* f = factory.get();
  ICEChannel channel(nullptr, network_->allocator(), net_.get(), nullptr, &kcp_session_, node, 1,
                     1, std::move(factory), false);
  channel.OnNetworkChangeDetected(2);
  channel.SetConnectParameter();
  channel.Stop();
  EXPECT_EQ(f->last_ice, nullptr) << "no transport before Start";
  EXPECT_EQ(channel.GetRttEstimate(), 0);
  EXPECT_TRUE(channel.GetCellularEnhancement().IsAllOff());
  EXPECT_EQ(channel.GetDtlsTransport(), nullptr);
  EXPECT_EQ(channel.ice_connection_state(), kIceConnectionNew);

  channel.Start();
  ASSERT_NE(f->last_ice, nullptr);
  channel.OnNetworkChangeDetected(4);
  channel.OnNetworkChangeDetected(1);
  std::vector<int> changes =
      net_->Invoke<std::vector<int>>(RTC_FROM_HERE, [&] { return f->last_ice->network_changes; });
  EXPECT_EQ(changes, (std::vector<int>{4, 1}));
  EXPECT_TRUE(net_->Invoke<bool>(RTC_FROM_HERE, [&] { return f->last_ice->on_network_thread; }));

  SignalingIceConfig ice;
  ice.ice_timeout = 7000;
  ice.robust_mode = true;
  ice.robust_stable_ping_interval = 480;
  channel.SetIceConfig(ice, true);
  EXPECT_EQ(net_->Invoke<int>(RTC_FROM_HERE,
                              [&] { return f->last_ice->config().ice_inactive_timeout_or_default(); }),
            7000);
  EXPECT_EQ(net_->Invoke<int>(RTC_FROM_HERE,
                              [&] {
                                return f->last_ice->config()
                                    .stable_writable_connection_ping_interval_or_default();
                              }),
            480);

  cricket::MultiLinkConfig config;
  config.audio = {true, true};
  config.origin = 1;
  channel.SetCellularEnhancement(config);
  cricket::MultiLinkConfig effective = channel.GetCellularEnhancement();
  EXPECT_TRUE(effective.audio.has_value && effective.audio.value);
  EXPECT_FALSE(effective.video.has_value);

  channel.Stop();
  channel.Stop();
  EXPECT_EQ(channel.GetDtlsTransport(), nullptr);
  channel.OnNetworkChangeDetected(8);  // no transport any more: nothing happens
  EXPECT_EQ(channel.GetRttEstimate(), 0);
}

// An SCTP channel takes its transport from the factory; a relay task posted
// to the signaling queue after the channel is gone does nothing.
TEST_F(CandidateTest, SctpTransportSetUpAndGuardedRelayAfterDestruction) {
  auto queue = std::make_shared<TaskQueue>(-1, "rtc_signaling_queue");
  queue->Start();
  AccessNodeInfo node = MakeNode();
  node.srtp = true;
  auto factory = std::make_unique<RecordingFactory>(net_.get());
  RecordingFactory* f = factory.get();
  auto channel = std::make_unique<ICEChannel>(nullptr, network_->allocator(), net_.get(), queue,
                                              &kcp_session_, node, 0, 1, std::move(factory),
                                              false);
  SignalingSctpConfig sctp;
  sctp.rto_min = 11;
  sctp.rto_coef = 22;
  channel->SetSctpConfig(sctp);
  channel->Start();
  ASSERT_NE(f->last_sctp, nullptr);
  EXPECT_EQ(f->last_sctp->config.rto_min, 11);
  EXPECT_EQ(f->last_sctp->config.rto_coef, 22);
  EXPECT_EQ(f->last_sctp->config.heartbeat_interval, -1);
  EXPECT_EQ(f->last_sctp->ports, (std::vector<int32_t>{5000, 5000}));
  EXPECT_EQ(f->last_sctp->dtls, channel->GetDtlsTransport().get());
  EXPECT_EQ(channel->GetKcpDataChannel(), nullptr);
  bool called = false;
  auto bytes = std::make_unique<uint8_t[]>(4);
  channel->SendPayload(std::move(bytes), 4, 3, [&](bool, int32_t, int32_t) { called = true; });

  // Hold the queue, raise the transport's signals, destroy the channel, then
  // let the relay tasks run.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  queue->PostTask(VD_FROM_HERE, [&] {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return release; });
  });
  net_->Invoke<void>(RTC_FROM_HERE, [&] {
    f->last_sctp->SignalReadyToSendData(true);
    f->last_sctp->SignalClosingProcedureComplete(3);
  });
  channel.reset();
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  queue->PostTaskAndWait(VD_FROM_HERE, [] {});
  queue->Stop();
  EXPECT_FALSE(called) << "an SCTP channel never calls the completion callback";
}

// ---------------------------------------------------------------------------
// A real channel to a test node on 127.0.0.1.

class RecordingObserver : public ICEChannelObserver {
 public:
  void OnDataChannelMessage(const std::string& id, const rtc::CopyOnWriteBuffer& payload) override {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(id, expected_id);
    messages.emplace_back(reinterpret_cast<const char*>(payload.data()), payload.size());
    cv_.notify_all();
  }
  void OnIceConnectionChange(const std::string& id, IceConnectionState state) override {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(id, expected_id);
    states.push_back(state);
    ++calls;
    cv_.notify_all();
  }
  void OnDtlsStateChange(const std::string&, int32_t state) override {
    std::lock_guard<std::mutex> lock(mutex_);
    dtls_states.push_back(state);
    ++calls;
    cv_.notify_all();
  }
  void OnDtlsHandshakeError(const std::string&, std::string) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls;
  }
  void OnDataChannelState(const std::string& id, int32_t state) override {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(id, expected_id);
    data_channel_states.push_back(state);
    ++calls;
    cv_.notify_all();
  }
  void OnCandidateGathered(const std::string&, const cricket::Candidate& candidate) override {
    EXPECT_NE(candidate.type(), "prflx");
    if (node != nullptr) node->AddRemoteCandidateOnNetworkThread(candidate);
  }

  template <class Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(kTimeoutMs), pred);
  }
  bool HasState(IceConnectionState s) const {
    return std::find(states.begin(), states.end(), s) != states.end();
  }

  std::string expected_id;
  corvane_test::IceTestNode* node = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> messages;
  std::vector<IceConnectionState> states;
  std::vector<int32_t> dtls_states;
  std::vector<int32_t> data_channel_states;
  int calls = 0;
};

enum class Security { kNone, kDtls, kSdes };

class IceChannelToNodeTest : public IceChannelNetTest {
 protected:
  // Makes the channel and a node that answers to its connection id.
  void Prepare(Security security, bool wrong_fingerprint = false,
               int32_t data_channel_type = kKcpDataChannel,
               std::shared_ptr<TaskQueue> queue = nullptr,
               cricket::IceRole node_role = cricket::ICEROLE_CONTROLLED,
               uint64_t node_tiebreaker = 0x1234567890ULL) {
    AccessNodeInfo node = MakeNode();
    node.srtp = security == Security::kDtls;
    node.sdes = security == Security::kSdes;
    channel_ = std::make_unique<ICEChannel>(nullptr, network_->allocator(), net_.get(),
                                            std::move(queue), &kcp_session_, node,
                                            data_channel_type, 1, nullptr, false);
    observer_.expected_id = channel_->GetConnectionId();
    corvane_test::IceTestNode::Options options;
    options.local_ufrag = channel_->GetConnectionId();
    options.local_pwd = node.ice_params.server_ice_pwd;
    options.remote_ufrag = node.ice_params.client_ice_ufrag;
    options.remote_pwd = node.ice_params.client_ice_pwd;
    options.dtls = security == Security::kDtls;
    options.sctp = data_channel_type == kSctpDataChannel;
    options.role = node_role;
    options.tiebreaker = node_tiebreaker;
    node_ = std::make_unique<corvane_test::IceTestNode>(net_.get(), network_->allocator(), options);
    const int port = node_->WaitForPort(kTimeoutMs);
    ASSERT_NE(port, 0);
    NodeAddress entry;
    entry.ip = "127.0.0.1";
    entry.udp_ports = {port};
    AccessNodeInfo& mine = channel_->GetAccessNode();
    mine.public_ips = {entry};
    if (security == Security::kDtls) {
      mine.cert_fingerprint = node_->FingerprintText();
      if (wrong_fingerprint) {
        auto other = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("other"));
        mine.cert_fingerprint =
            rtc::SSLFingerprint::Create("sha-256", other->GetSSLCertificate())->GetRfc4572Fingerprint();
      }
    }
    observer_.node = node_.get();
    channel_->SetObserver(&observer_);
    SignalingIceConfig ice;
    ice.enable_nat64_prefix = false;  // 127.0.0.1 only
    channel_->SetIceConfig(ice, false);
    channel_->SetKcpConfig(100, 100, 10);
  }

  void StartAndConnect(Security security) {
    channel_->Start();
    if (security == Security::kDtls) {
      node_->LearnClientCertificate(channel_->GetDtlsTransport()->get_local_certificate());
    }
    channel_->SetConnectParameter();
  }

  void TearDown() override {
    if (channel_) channel_->Stop();
    channel_.reset();
    node_.reset();
    IceChannelNetTest::TearDown();
  }

  RecordingObserver observer_;
  std::unique_ptr<ICEChannel> channel_;
  std::unique_ptr<corvane_test::IceTestNode> node_;
};

class IceChannelSecurityTest : public IceChannelToNodeTest,
                               public ::testing::WithParamInterface<Security> {};

TEST_P(IceChannelSecurityTest, ConnectsAndCarriesSignalingFramesBothWays) {
  const Security security = GetParam();
  Prepare(security);
  StartAndConnect(security);
  ASSERT_TRUE(observer_.WaitFor([&] { return observer_.HasState(kIceConnectionConnected); }))
      << "states seen: " << observer_.states.size();
  {
    std::lock_guard<std::mutex> lock(observer_.mutex_);
    EXPECT_EQ(observer_.states.front(), kIceConnectionChecking);
    EXPECT_FALSE(observer_.HasState(kIceConnectionFailed));
  }
  auto dtls = channel_->GetDtlsTransport();
  ASSERT_NE(dtls, nullptr);
  EXPECT_EQ(dtls->is_dtls_active(), security == Security::kDtls);
  if (security == Security::kSdes) {
    int suite = 0;
    std::vector<uint8_t> send, recv;
    ASSERT_TRUE(dtls->get_sdes_keys(&suite, &send, &recv));
    ICEChannel::SdesKeys expected =
        ICEChannel::MakeSdesKeys(channel_->GetAccessNode(), channel_->GetConnectionId(), 2, 1);
    EXPECT_EQ(suite, 1);
    EXPECT_EQ(send, expected.send_key);
    EXPECT_EQ(recv, expected.recv_key);
  }

  // Channel -> node: an encrypted, compressed frame with the channel's key.
  SignalingMessageCodec codec;
  SignalingFrame out;
  out.kind = 5;
  out.compressed = true;
  out.encrypted = true;
  out.needs_reply = true;
  out.sequence = 77;
  out.type = "login";
  out.payload = R"({"user":"u1","room":"r1"})";
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  ASSERT_EQ(codec.Encode(out, channel_->GetMessageKey(), bytes, size), 0);
  std::mutex m;
  std::condition_variable cv;
  bool acked = false;
  channel_->SendPayload(std::move(bytes), static_cast<int32_t>(size), 3,
                        [&](bool done, int32_t, int32_t) {
                          if (!done) return;
                          std::lock_guard<std::mutex> lock(m);
                          acked = true;
                          cv.notify_all();
                        });
  ASSERT_TRUE(node_->WaitForMessages(1, kTimeoutMs));
  SignalingFrame at_node;
  const std::string first = node_->messages()[0];
  ASSERT_EQ(codec.Decode(reinterpret_cast<const uint8_t*>(first.data()), first.size(),
                         channel_->GetMessageKey(), at_node),
            0);
  EXPECT_EQ(at_node.type, "login");
  EXPECT_EQ(at_node.payload, out.payload);
  EXPECT_EQ(at_node.sequence, 77u);
  EXPECT_EQ(node_->dtls_state(), security == Security::kDtls ? cricket::DtlsState::kConnected
                                                             : cricket::DtlsState::kNew);
  {
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::milliseconds(kTimeoutMs), [&] { return acked; }))
        << "reliable message acknowledged";
  }

  // Node -> channel: the reply.
  SignalingFrame reply;
  reply.kind = 5;
  reply.is_reply = true;
  reply.sequence = 77;
  reply.type = "login-res";
  reply.payload = R"({"code":200})";
  ASSERT_EQ(codec.Encode(reply, channel_->GetMessageKey(), bytes, size), 0);
  node_->Send(std::string(reinterpret_cast<const char*>(bytes.get()), size), 3);
  ASSERT_TRUE(observer_.WaitFor([&] { return !observer_.messages.empty(); }));
  SignalingFrame at_channel;
  const std::string got = observer_.messages[0];
  ASSERT_EQ(codec.Decode(reinterpret_cast<const uint8_t*>(got.data()), got.size(),
                         channel_->GetMessageKey(), at_channel),
            0);
  EXPECT_EQ(at_channel.type, "login-res");
  EXPECT_TRUE(at_channel.is_reply);
  EXPECT_EQ(at_channel.payload, reply.payload);
  EXPECT_GE(channel_->GetRttEstimate(), 0);

  // After Stop nothing is sent and nothing more is reported.
  channel_->Stop();
  int calls = 0;
  {
    std::lock_guard<std::mutex> lock(observer_.mutex_);
    calls = observer_.calls;
  }
  bool late = false;
  auto dropped = std::make_unique<uint8_t[]>(3);
  channel_->SendPayload(std::move(dropped), 3, 3, [&](bool, int32_t, int32_t) { late = true; });
  node_.reset();  // its transports go: a live channel would see the loss
  net_->Invoke<void>(RTC_FROM_HERE, [] {});
  std::lock_guard<std::mutex> lock(observer_.mutex_);
  EXPECT_EQ(observer_.calls, calls);
  EXPECT_FALSE(late);
}

INSTANTIATE_TEST_SUITE_P(Modes, IceChannelSecurityTest,
                         ::testing::Values(Security::kNone, Security::kDtls, Security::kSdes),
                         [](const auto& info) {
                           switch (info.param) {
                             case Security::kNone:
                               return std::string("DtlsInactive");
                             case Security::kDtls:
                               return std::string("DtlsActive");
                             default:
                               return std::string("Sdes");
                           }
                         });

TEST_F(IceChannelToNodeTest, WrongCertificateFingerprintIsReportedAsFailed) {
  Prepare(Security::kDtls, /*wrong_fingerprint=*/true);
  StartAndConnect(Security::kDtls);
  ASSERT_TRUE(observer_.WaitFor([&] { return observer_.HasState(kIceConnectionFailed); }));
  std::lock_guard<std::mutex> lock(observer_.mutex_);
  EXPECT_FALSE(observer_.HasState(kIceConnectionConnected)) << "never usable";
  EXPECT_NE(std::find(observer_.dtls_states.begin(), observer_.dtls_states.end(), 4),
            observer_.dtls_states.end());
  EXPECT_EQ(channel_->GetDtlsTransport()->SendPacket("x", 1, rtc::PacketOptions(), 0), -1);
}

// Stop right after the connect step: the transports and the data channel go
// at once, nothing reaches the observer afterwards, and the destroyed channel
// leaves nothing behind on the network thread or the KCP worker.
TEST_F(IceChannelToNodeTest, StopDuringConnectLeavesNothingBehind) {
  Prepare(Security::kDtls);
  StartAndConnect(Security::kDtls);
  channel_->Stop();
  EXPECT_EQ(channel_->GetDtlsTransport(), nullptr);
  EXPECT_EQ(channel_->GetKcpDataChannel(), nullptr);
  int calls = 0;
  {
    std::lock_guard<std::mutex> lock(observer_.mutex_);
    calls = observer_.calls;
  }
  channel_.reset();
  // The node keeps checking the port the channel had; its checks and KCP
  // ticks run for a while on the same threads.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  net_->PostDelayedTask(
      [&] {
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
      },
      300);
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::milliseconds(kTimeoutMs), [&] { return done; }));
  }
  std::lock_guard<std::mutex> lock(observer_.mutex_);
  EXPECT_EQ(observer_.calls, calls);
}

// A node that claims the channel's role and wins the tie-break: the channel
// takes the other role on its ICE transport and the link comes up.
TEST_F(IceChannelToNodeTest, RoleConflictWithTheNodeIsResolved) {
  struct Case {
    const char* name;
    int32_t channel_role;
    cricket::IceRole node_role;
    uint64_t node_tiebreaker;
    cricket::IceRole settled;
    const char* log;
  };
  const Case cases[] = {
      {"both controlled, the channel's tie-breaker is higher", 1, cricket::ICEROLE_CONTROLLED,
       1, cricket::ICEROLE_CONTROLLING, "Got role conflict; switching to controlling role."},
      {"both controlling, the node's tie-breaker is higher", 0, cricket::ICEROLE_CONTROLLING,
       ~uint64_t{0}, cricket::ICEROLE_CONTROLLED,
       "Got role conflict; switching to controlled role."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vedodado::testing::LogCapture logs;
    Prepare(Security::kNone, false, kKcpDataChannel, nullptr, c.node_role, c.node_tiebreaker);
    channel_->SetIceRole(c.channel_role);
    StartAndConnect(Security::kNone);
    ASSERT_TRUE(observer_.WaitFor([&] { return observer_.HasState(kIceConnectionConnected); }));
    auto dtls = channel_->GetDtlsTransport();
    ASSERT_NE(dtls, nullptr);
    EXPECT_EQ(net_->Invoke<cricket::IceRole>(
                  RTC_FROM_HERE, [&] { return dtls->get_ice_transport()->GetIceRole(); }),
              c.settled);
    EXPECT_FALSE(logs.Matching(c.log).empty());
    dtls.reset();
    channel_->Stop();
    channel_.reset();
    node_.reset();
    std::lock_guard<std::mutex> lock(observer_.mutex_);
    observer_.states.clear();
  }
}

// Start after Stop builds new transports and connects again.
TEST_F(IceChannelToNodeTest, RestartAfterStopConnectsAgain) {
  Prepare(Security::kNone);
  StartAndConnect(Security::kNone);
  ASSERT_TRUE(observer_.WaitFor([&] { return observer_.HasState(kIceConnectionConnected); }));
  auto first = channel_->GetDtlsTransport();
  channel_->Stop();
  first.reset();
  {
    std::lock_guard<std::mutex> lock(observer_.mutex_);
    observer_.states.clear();
  }
  channel_->Start();
  EXPECT_NE(channel_->GetDtlsTransport(), nullptr);
  channel_->SetConnectParameter();
  ASSERT_TRUE(observer_.WaitFor([&] { return observer_.HasState(kIceConnectionConnected); }));
}

// ---------------------------------------------------------------------------
// The SCTP data channel. The channel's owner thread is the signaling queue:
// every call goes through it, as the connection manager makes them.

class IceChannelSctpTest : public IceChannelToNodeTest,
                           public ::testing::WithParamInterface<Security> {
 protected:
  void SetUp() override {
    IceChannelToNodeTest::SetUp();
    queue_ = std::make_shared<TaskQueue>(-1, "rtc_signaling_queue");
    queue_->Start();
  }
  void TearDown() override {
    if (channel_) OnQueue([&] { channel_->Stop(); });
    OnQueue([&] { channel_.reset(); });
    queue_->Stop();
    IceChannelToNodeTest::TearDown();
  }
  void OnQueue(std::function<void()> work) { queue_->PostTaskAndWait(VD_FROM_HERE, work); }
  void Send(const std::string& bytes, int32_t type = 3) {
    OnQueue([&] {
      auto data = std::make_unique<uint8_t[]>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), data.get());
      channel_->SendPayload(std::move(data), static_cast<int32_t>(bytes.size()), type, nullptr);
    });
  }
  void Connect(Security security) {
    Prepare(security, false, kSctpDataChannel, queue_);
    OnQueue([&] { channel_->Start(); });
    if (security == Security::kDtls) {
      node_->LearnClientCertificate(channel_->GetDtlsTransport()->get_local_certificate());
    }
    OnQueue([&] { channel_->SetConnectParameter(); });
  }
  bool HasDataChannelState(int32_t state) {
    const auto& s = observer_.data_channel_states;
    return std::find(s.begin(), s.end(), state) != s.end();
  }
  std::vector<corvane_test::IceTestNode::SctpMessage> NodeMessagesOn(int32_t sid) {
    std::vector<corvane_test::IceTestNode::SctpMessage> out;
    for (const auto& m : node_->sctp_messages()) {
      if (m.sid == sid) out.push_back(m);
    }
    return out;
  }

  std::shared_ptr<TaskQueue> queue_;
};

TEST_P(IceChannelSctpTest, OpensCarriesFramesBothWaysAndCloses) {
  const Security security = GetParam();
  Connect(security);
  ASSERT_TRUE(observer_.WaitFor([&] { return HasDataChannelState(kDataChannelOpen); }))
      << "the negotiated signaling data channel opens when the association is up";
  ASSERT_TRUE(node_->WaitForSctpReady(kTimeoutMs));
  EXPECT_EQ(channel_->GetDtlsTransport()->is_dtls_active(), security == Security::kDtls);
  EXPECT_EQ(node_->dtls_state(), security == Security::kDtls ? cricket::DtlsState::kConnected
                                                             : cricket::DtlsState::kNew);

  // Channel -> node: signaling frames on stream 1 as binary messages; the
  // message type is not used; an empty message and one spanning many packets.
  SignalingMessageCodec codec;
  SignalingFrame frame;
  frame.kind = 5;
  frame.encrypted = true;
  frame.sequence = 9;
  frame.type = "login";
  frame.payload = R"({"user":"u1"})";
  std::unique_ptr<uint8_t[]> encoded;
  size_t encoded_size = 0;
  ASSERT_EQ(codec.Encode(frame, channel_->GetMessageKey(), encoded, encoded_size), 0);
  const std::string first(reinterpret_cast<const char*>(encoded.get()), encoded_size);
  std::string large(100 * 1024, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + 3);
  Send(first, 3);
  Send("", 1);
  Send(large, 2);
  ASSERT_TRUE(node_->WaitForSctpMessages(3, kTimeoutMs));
  std::vector<corvane_test::IceTestNode::SctpMessage> got = NodeMessagesOn(1);
  ASSERT_EQ(got.size(), 3u);
  for (const auto& m : got) EXPECT_EQ(m.type, 3) << "always binary";
  SignalingFrame at_node;
  ASSERT_EQ(codec.Decode(reinterpret_cast<const uint8_t*>(got[0].bytes.data()), got[0].bytes.size(),
                         channel_->GetMessageKey(), at_node),
            0);
  EXPECT_EQ(at_node.type, "login");
  EXPECT_EQ(at_node.payload, frame.payload);
  EXPECT_TRUE(got[1].bytes.empty());
  EXPECT_EQ(got[2].bytes, large);

  // Node -> channel: binary messages arrive, a text message is not delivered.
  ASSERT_TRUE(node_->SctpSend(1, 3, "reply-1"));
  ASSERT_TRUE(node_->SctpSend(1, 2, "text is not delivered"));
  ASSERT_TRUE(node_->SctpSend(1, 3, large));
  ASSERT_TRUE(observer_.WaitFor([&] { return observer_.messages.size() >= 2; }));
  {
    std::lock_guard<std::mutex> lock(observer_.mutex_);
    ASSERT_EQ(observer_.messages.size(), 2u);
    EXPECT_EQ(observer_.messages[0], "reply-1");
    EXPECT_EQ(observer_.messages[1], large);
  }

  // The peer opens channels of its own: a well-formed OPEN is acknowledged on
  // its stream; a malformed one, and one for the signaling channel's stream,
  // are consumed without an answer.
  std::vector<uint8_t> open;
  SctpDataChannelInit init;
  ASSERT_TRUE(WriteDataChannelOpenMessage("chat", init, &open));
  std::vector<uint8_t> bad = open;
  bad[9] = 40;  // label length past the end
  ASSERT_TRUE(node_->SctpSend(5, 1, std::string(bad.begin(), bad.end())));
  ASSERT_TRUE(node_->SctpSend(1, 1, std::string(open.begin(), open.end())));
  ASSERT_TRUE(node_->SctpSend(7, 1, std::string(open.begin(), open.end())));
  ASSERT_TRUE(node_->WaitForSctpMessages(4, kTimeoutMs));
  ASSERT_EQ(NodeMessagesOn(7).size(), 1u);
  EXPECT_EQ(NodeMessagesOn(7)[0].type, 1);
  EXPECT_EQ(NodeMessagesOn(7)[0].bytes, "\x02");
  EXPECT_TRUE(NodeMessagesOn(5).empty());
  EXPECT_EQ(NodeMessagesOn(1).size(), 3u) << "no answer on the signaling stream";

  // The node resets stream 1: the signaling data channel closes and sends
  // nothing more.
  ASSERT_TRUE(node_->SctpResetStream(1));
  ASSERT_TRUE(observer_.WaitFor([&] { return HasDataChannelState(kDataChannelClosed); }));
  {
    std::lock_guard<std::mutex> lock(observer_.mutex_);
    EXPECT_EQ(observer_.data_channel_states,
              (std::vector<int32_t>{kDataChannelOpen, kDataChannelClosing, kDataChannelClosed}));
  }
  Send("after close");
  // Stop aborts the association: the node sees its remaining stream close.
  OnQueue([&] { channel_->Stop(); });
  ASSERT_TRUE(node_->WaitForSctpClosed(7, kTimeoutMs));
  EXPECT_EQ(NodeMessagesOn(1).size(), 3u) << "nothing after the close";
}

INSTANTIATE_TEST_SUITE_P(Modes, IceChannelSctpTest,
                         ::testing::Values(Security::kNone, Security::kDtls),
                         [](const auto& info) {
                           return std::string(info.param == Security::kDtls ? "DtlsActive"
                                                                            : "DtlsInactive");
                         });

// The channel goes while the node keeps sending: work the SCTP stack queued
// for the channel's transport finds it gone, and nothing reaches the
// observer after the channel is destroyed.
TEST_F(IceChannelSctpTest, DestroyedWhileMessagesArrive) {
  Connect(Security::kDtls);
  ASSERT_TRUE(observer_.WaitFor([&] { return HasDataChannelState(kDataChannelOpen); }));
  ASSERT_TRUE(node_->WaitForSctpReady(kTimeoutMs));
  for (int i = 0; i < 50; ++i) node_->SctpSend(1, 3, std::string(2000, static_cast<char>(i)));
  ASSERT_TRUE(observer_.WaitFor([&] { return !observer_.messages.empty(); }));
  OnQueue([&] { channel_.reset(); });
  int calls = 0;
  size_t messages = 0;
  {
    std::lock_guard<std::mutex> lock(observer_.mutex_);
    calls = observer_.calls;
    messages = observer_.messages.size();
  }
  for (int i = 0; i < 50; ++i) node_->SctpSend(1, 3, std::string(2000, 'x'));
  ASSERT_TRUE(node_->WaitForSctpClosed(1, kTimeoutMs)) << "the channel's abort reached the node";
  OnQueue([] {});
  net_->Invoke<void>(RTC_FROM_HERE, [] {});
  std::lock_guard<std::mutex> lock(observer_.mutex_);
  EXPECT_EQ(observer_.calls, calls);
  EXPECT_EQ(observer_.messages.size(), messages);
}

// RTM messages go out through the sender callback, one transport per
// delivery mode, and come back in through OnRtmPacket.
TEST(IceChannelRtmTest, MessagesRoundTripByDeliveryMode) {
  AccessNodeInfo node = MakeNode();
  ICEChannel channel(nullptr, nullptr, nullptr, nullptr, nullptr, node, 1, 1, nullptr, false);
  std::vector<std::pair<std::string, int32_t>> packets;
  std::vector<std::shared_ptr<RtmMessage>> received;
  channel.SetRtmCallbacks(
      [&](const std::string& packet, int32_t mode) { packets.emplace_back(packet, mode); },
      [&](const std::shared_ptr<RtmMessage>& m) { received.push_back(m); });
  for (int32_t mode : {1, 2, 3}) {
    auto m = std::make_shared<RtmMessage>();
    m->delivery_mode = mode;
    m->type = 1;
    m->from = "a";
    m->to = "b";
    m->msg = "hello " + std::to_string(mode);
    channel.SendRtmMessage(m);
  }
  ASSERT_EQ(packets.size(), 2u) << "mode 3 produces nothing";
  EXPECT_EQ(packets[0].second, 1);
  EXPECT_EQ(packets[1].second, 2);
  EXPECT_EQ(static_cast<uint8_t>(packets[0].first[4]) & 0x30, 0x10);
  EXPECT_EQ(static_cast<uint8_t>(packets[1].first[4]) & 0x30, 0x00);
  for (const auto& [packet, mode] : packets) channel.OnRtmPacket(packet);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0]->msg, "hello 1");
  EXPECT_EQ(received[1]->msg, "hello 2");

  // Short packets and packets with bit 0x20 of byte 4 are dropped.
  std::string marked = packets[0].first;
  marked[4] = static_cast<char>(marked[4] | 0x20);
  channel.OnRtmPacket(marked);
  channel.OnRtmPacket(packets[0].first.substr(0, 4));
  EXPECT_EQ(received.size(), 2u);
}

}  // namespace
}  // namespace vedodado::testing
