#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "p2p/base/connection.h"
#include "p2p/base/multi_link_redundancy.h"
#include "p2p/base/p2p_transport_channel.h"
#include "p2p/base/port.h"
#include "webrtc/p2p/base/stun_request.h"
#include "webrtc/rtc_base/network.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace cricket {
namespace {

// A port kind that keeps what it sends instead of using a socket.
class RecordingPort : public Port {
 public:
  RecordingPort(rtc::Thread* thread, const rtc::Network* network, const std::string& ufrag,
                const std::string& pwd)
      : Port(thread, LOCAL_PORT_TYPE, nullptr, network, ufrag, pwd) {}

  bool SupportsProtocol(const std::string& protocol) const override {
    return protocol == UDP_PROTOCOL_NAME;
  }
  void PrepareAddress() override {
    rtc::SocketAddress addr("127.0.0.1", 5000);
    AddAddress(addr, addr, rtc::SocketAddress(), UDP_PROTOCOL_NAME, "", "", LOCAL_PORT_TYPE,
               ICE_TYPE_PREFERENCE_HOST, 0, true);
  }
  Connection* CreateConnection(const Candidate& remote, CandidateOrigin) override {
    auto* conn = new ProxyConnection(this, 0, remote);
    AddOrReplaceConnection(conn);
    return conn;
  }
  int SetOption(rtc::Socket::Option, int) override { return 0; }
  int GetOption(rtc::Socket::Option, int*) override { return -1; }
  int GetError() override { return 0; }
  ProtocolType GetProtocol() const override { return PROTO_UDP; }
  int SendTo(const void* data, size_t size, const rtc::SocketAddress&,
             const rtc::PacketOptions&, bool) override {
    sent.emplace_back(static_cast<const char*>(data), size);
    return static_cast<int>(size);
  }
  void OnSentPacket(rtc::AsyncPacketSocket*, const rtc::SentPacket&) override {}

  // The last message sent, parsed.
  std::unique_ptr<StunMessage> LastSent() const {
    auto msg = std::make_unique<StunMessage>();
    if (sent.empty() || !msg->Read(sent.back())) return nullptr;
    return msg;
  }

  std::vector<std::string> sent;
};

class PortTest : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  PortTest() : network_("lo", "lo", rtc::IPAddress(0x7F000001u), 32, rtc::ADAPTER_TYPE_ETHERNET) {
    network_.AddIP(rtc::IPAddress(0x7F000001u));
    port_.reset(new RecordingPort(&thread_, &network_, "localufrag", "localpassword"));
    port_->PrepareAddress();
    port_->SignalRoleConflict.connect(this, &PortTest::OnRoleConflict);
    port_->SignalUnknownAddress.connect(this, &PortTest::OnUnknown);
  }

  std::string Request(const std::string& username, bool integrity = true,
                      const std::string& key = "localpassword",
                      void (*extra)(StunMessage*) = nullptr) {
    StunMessage msg(STUN_BINDING_REQUEST);
    if (!username.empty())
      msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, username));
    msg.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_PRIORITY, 12345));
    if (extra) extra(&msg);
    if (integrity) msg.AddMessageIntegrity(key);
    msg.AddFingerprint();
    return msg.Write();
  }

  void Deliver(const std::string& bytes) {
    port_->OnReadPacket(bytes.data(), bytes.size(), remote_, PROTO_UDP);
  }

  void OnRoleConflict(Port*) { ++role_conflicts_; }
  void OnUnknown(Port*, const rtc::SocketAddress&, ProtocolType, StunMessage*,
                 const std::string& remote_ufrag, bool) {
    unknown_ufrags_.push_back(remote_ufrag);
  }

  rtc::AutoThread thread_;
  rtc::Network network_;
  std::unique_ptr<RecordingPort> port_;
  rtc::SocketAddress remote_{"127.0.0.1", 6000};
  int role_conflicts_ = 0;
  std::vector<std::string> unknown_ufrags_;
};

TEST_F(PortTest, UsernameAndIntegrityAreChecked) {
  struct Case {
    const char* what;
    std::string bytes;
    int error;  // 0: proceeds
  };
  const Case cases[] = {
      {"valid", Request("localufrag:remote"), 0},
      {"wrong local part", Request("other:remote"), 401},
      {"no colon", Request("localufrag"), 401},
      {"no username", Request(""), 400},
      {"no integrity", Request("localufrag:remote", false), 400},
      {"bad integrity", Request("localufrag:remote", true, "wrongpassword"), 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    port_->sent.clear();
    unknown_ufrags_.clear();
    Deliver(c.bytes);
    if (c.error == 0) {
      ASSERT_EQ(unknown_ufrags_.size(), 1u);
      EXPECT_EQ(unknown_ufrags_[0], "remote");
      EXPECT_TRUE(port_->sent.empty());
    } else {
      EXPECT_TRUE(unknown_ufrags_.empty());
      auto reply = port_->LastSent();
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->type(), STUN_BINDING_ERROR_RESPONSE);
      EXPECT_EQ(reply->GetErrorCodeValue(), c.error);
      // 400 and 401 carry no MESSAGE-INTEGRITY.
      EXPECT_FALSE(reply->GetAttribute(STUN_ATTR_MESSAGE_INTEGRITY));
      EXPECT_TRUE(StunMessage::ValidateFingerprint(
          reinterpret_cast<const uint8_t*>(port_->sent.back().data()), port_->sent.back().size()));
    }
  }
  // A packet that is not STUN from an unknown address is dropped unanswered.
  port_->sent.clear();
  Deliver("not stun at all, just bytes");
  EXPECT_TRUE(port_->sent.empty());
}

TEST_F(PortTest, RoleConflictsFollowTheTiebreakers) {
  struct Case {
    IceRole own;
    uint16_t attr;
    uint64_t remote;
    bool proceeds;
    bool conflict_signal;
  };
  const uint64_t own_tb = 1000;
  const Case cases[] = {
      {ICEROLE_CONTROLLING, STUN_ATTR_ICE_CONTROLLING, 1000, true, true},   // equal: remote wins
      {ICEROLE_CONTROLLING, STUN_ATTR_ICE_CONTROLLING, 2000, true, true},
      {ICEROLE_CONTROLLING, STUN_ATTR_ICE_CONTROLLING, 999, false, false},  // 487
      {ICEROLE_CONTROLLED, STUN_ATTR_ICE_CONTROLLED, 999, true, true},
      {ICEROLE_CONTROLLED, STUN_ATTR_ICE_CONTROLLED, 1000, false, false},   // 487
      {ICEROLE_CONTROLLED, STUN_ATTR_ICE_CONTROLLING, 5, true, false},
      {ICEROLE_CONTROLLING, STUN_ATTR_ICE_CONTROLLED, 5, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.own << " " << c.attr << " " << c.remote);
    port_->SetIceRole(c.own);
    port_->SetIceTiebreaker(own_tb);
    StunMessage msg(STUN_BINDING_REQUEST);
    msg.AddAttribute(std::make_unique<StunUInt64Attribute>(c.attr, c.remote));
    role_conflicts_ = 0;
    port_->sent.clear();
    EXPECT_EQ(port_->MaybeIceRoleConflict(remote_, &msg, "remote"), c.proceeds);
    EXPECT_EQ(role_conflicts_, c.conflict_signal ? 1 : 0);
    if (!c.proceeds) {
      auto reply = port_->LastSent();
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->GetErrorCodeValue(), 487);
      EXPECT_TRUE(reply->GetAttribute(STUN_ATTR_MESSAGE_INTEGRITY));
    }
  }
  // Our own check looped back proceeds without any role check.
  port_->SetIceRole(ICEROLE_CONTROLLING);
  StunMessage own(STUN_BINDING_REQUEST);
  own.AddAttribute(std::make_unique<StunUInt64Attribute>(STUN_ATTR_ICE_CONTROLLING, own_tb - 1));
  port_->SetIceTiebreaker(own_tb - 1);
  role_conflicts_ = 0;
  EXPECT_TRUE(port_->MaybeIceRoleConflict(remote_, &own, "localufrag"));
  EXPECT_EQ(role_conflicts_, 0);
}

// A 487 answer to our check means the peer keeps the role the check
// claimed: the port is told only while it still has that role.
TEST_F(PortTest, RoleConflictAnswerCountsOnlyForTheRoleTheCheckClaimed) {
  struct Case {
    IceRole sent_as;
    IceRole now;
    bool conflict_signal;
  };
  const Case cases[] = {
      {ICEROLE_CONTROLLING, ICEROLE_CONTROLLING, true},
      {ICEROLE_CONTROLLED, ICEROLE_CONTROLLED, true},
      {ICEROLE_CONTROLLING, ICEROLE_CONTROLLED, false},  // switched already
      {ICEROLE_CONTROLLED, ICEROLE_CONTROLLING, false},
  };
  int next_port = 8000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sent_as << " " << c.now);
    port_->SetIceRole(c.sent_as);
    port_->SetIceTiebreaker(5);
    Candidate remote(1, UDP_PROTOCOL_NAME, rtc::SocketAddress("127.0.0.1", next_port++), 1, "r",
                     "rpwd", LOCAL_PORT_TYPE, 0, "x");
    Connection* conn = port_->CreateConnection(remote, ORIGIN_MESSAGE);
    conn->Ping(1);
    thread_.ProcessMessages(0);
    auto check = port_->LastSent();
    ASSERT_TRUE(check);
    port_->SetIceRole(c.now);
    role_conflicts_ = 0;
    StunMessage answer(STUN_BINDING_ERROR_RESPONSE, check->transaction_id());
    answer.AddAttribute(std::make_unique<StunErrorCodeAttribute>(
        STUN_ATTR_ERROR_CODE, STUN_ERROR_ROLE_CONFLICT, STUN_ERROR_REASON_ROLE_CONFLICT));
    answer.AddMessageIntegrity("rpwd");
    answer.AddFingerprint();
    std::string bytes = answer.Write();
    conn->OnReadPacket(bytes.data(), bytes.size(), 0);
    EXPECT_EQ(role_conflicts_, c.conflict_signal ? 1 : 0);
    conn->Destroy();
    thread_.ProcessMessages(0);
  }
}

TEST_F(PortTest, ResponsesEchoRetransmitCountAndMarkTheStandbyLink) {
  StunMessage req(STUN_BINDING_REQUEST);
  req.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, "localufrag:r"));
  req.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_RETRANSMIT_COUNT, 6));
  port_->SendBindingResponse(&req, remote_);
  auto reply = port_->LastSent();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->type(), STUN_BINDING_RESPONSE);
  EXPECT_EQ(reply->transaction_id(), req.transaction_id());
  EXPECT_EQ(reply->GetUInt32(STUN_ATTR_RETRANSMIT_COUNT)->value(), 6u);
  EXPECT_EQ(reply->GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS)->GetAddress(), remote_);
  EXPECT_FALSE(reply->GetAttribute(STUN_ATTR_STANDBY_LINK));
  EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(
      reinterpret_cast<const uint8_t*>(port_->sent.back().data()), port_->sent.back().size(),
      "localpassword"));

  Candidate remote(1, UDP_PROTOCOL_NAME, remote_, 1, "r", "rpwd", LOCAL_PORT_TYPE, 0, "x");
  Connection* conn = port_->CreateConnection(remote, ORIGIN_MESSAGE);
  conn->set_standby_link(true);
  port_->SendBindingResponse(&req, remote_);
  EXPECT_TRUE(port_->LastSent()->GetAttribute(STUN_ATTR_STANDBY_LINK));
  EXPECT_EQ(conn->stats().sent_ping_responses, 1u);
  conn->set_selected(true);
  port_->SendBindingResponse(&req, remote_);
  EXPECT_FALSE(port_->LastSent()->GetAttribute(STUN_ATTR_STANDBY_LINK));
}

TEST_F(PortTest, GeneratedCredentialsAndPairText) {
  RecordingPort* generated = new RecordingPort(&thread_, &network_, "", "");
  EXPECT_EQ(generated->username_fragment().size(), 16u);
  EXPECT_EQ(generated->password().size(), 24u);
  delete generated;

  Candidate remote(1, UDP_PROTOCOL_NAME, remote_, 1, "r", "rpwd", LOCAL_PORT_TYPE, 0, "x");
  Connection* conn = port_->CreateConnection(remote, ORIGIN_MESSAGE);
  // Fresh: connected, not receiving, write state init, check waiting.
  EXPECT_NE(conn->ToString().find("|C--W|-|"), std::string::npos) << conn->ToString();
  conn->set_standby_link(true);
  EXPECT_NE(conn->ToString().find("|C--W|B|"), std::string::npos) << conn->ToString();
  conn->set_selected(true);
  EXPECT_NE(conn->ToString().find("|C--W|S|"), std::string::npos) << conn->ToString();
}

TEST_F(PortTest, CheckCarriesIceAttributesAndItsAnswerMakesThePairWritable) {
  port_->SetIceRole(ICEROLE_CONTROLLING);
  port_->SetIceTiebreaker(77);
  Candidate remote(1, UDP_PROTOCOL_NAME, remote_, 1, "r", "rpwd", LOCAL_PORT_TYPE, 0, "x");
  Connection* conn = port_->CreateConnection(remote, ORIGIN_MESSAGE);
  conn->set_use_candidate_attr(true);
  conn->set_standby_link(true);
  conn->Ping(1);
  thread_.ProcessMessages(0);
  auto check = port_->LastSent();
  ASSERT_TRUE(check);
  EXPECT_EQ(check->type(), STUN_BINDING_REQUEST);
  EXPECT_EQ(check->GetByteString(STUN_ATTR_USERNAME)->GetString(), "r:localufrag");
  EXPECT_EQ(check->GetUInt64(STUN_ATTR_ICE_CONTROLLING)->value(), 77u);
  EXPECT_TRUE(check->GetAttribute(STUN_ATTR_USE_CANDIDATE));
  EXPECT_FALSE(check->GetAttribute(STUN_ATTR_NOMINATION));  // nomination 0
  EXPECT_TRUE(check->GetAttribute(STUN_ATTR_STANDBY_LINK));
  EXPECT_EQ(check->GetUInt32(STUN_ATTR_PRIORITY)->value() >> 24, 0x6Eu);
  EXPECT_EQ(check->GetUInt32(STUN_ATTR_NETWORK_INFO)->value() >> 16, network_.id());
  const std::string& wire = port_->sent.back();
  EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(reinterpret_cast<const uint8_t*>(wire.data()),
                                                    wire.size(), "rpwd"));
  ASSERT_EQ(conn->pings_since_last_response().size(), 1u);
  EXPECT_EQ(conn->pings_since_last_response()[0].nomination, 1u);

  // A response with the wrong key is dropped; the right one is taken.
  for (const char* key : {"wrong", "rpwd"}) {
    StunMessage response(STUN_BINDING_RESPONSE, check->transaction_id());
    response.AddAttribute(std::make_unique<StunXorAddressAttribute>(
        STUN_ATTR_XOR_MAPPED_ADDRESS, conn->local_candidate().address()));
    response.AddMessageIntegrity(key);
    response.AddFingerprint();
    std::string bytes = response.Write();
    conn->OnReadPacket(bytes.data(), bytes.size(), 0);
    EXPECT_EQ(conn->writable(), std::string(key) == "rpwd") << key;
  }
  EXPECT_EQ(conn->acked_nomination(), 1u);
  EXPECT_EQ(conn->rtt_samples(), 1);
  EXPECT_TRUE(conn->pings_since_last_response().empty());
  EXPECT_EQ(conn->state(), IceCandidatePairState::SUCCEEDED);
}

TEST_F(PortTest, ControlledPairTakesNominationsFromChecks) {
  port_->SetIceRole(ICEROLE_CONTROLLED);
  Candidate remote(1, UDP_PROTOCOL_NAME, remote_, 1, "r", "rpwd", LOCAL_PORT_TYPE, 0, "x");
  Connection* conn = port_->CreateConnection(remote, ORIGIN_MESSAGE);
  int nominated = 0;
  struct Counter : sigslot::has_slots<> {
    int* n;
    void On(Connection*) { ++*n; }
  } counter;
  counter.n = &nominated;
  conn->SignalNominated.connect(&counter, &Counter::On);
  struct Case {
    std::optional<uint32_t> nomination;
    bool use_candidate;
    uint32_t expect_remote;
    int expect_signals;
  };
  const Case cases[] = {
      {0u, false, 0, 0},           // invalid nomination 0
      {std::nullopt, true, 1, 1},  // USE-CANDIDATE alone is nomination 1
      {5u, false, 5, 2},
      {3u, true, 5, 2},            // lower: no change
  };
  for (const Case& c : cases) {
    StunMessage req(STUN_BINDING_REQUEST);
    req.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, "localufrag:r"));
    req.AddAttribute(std::make_unique<StunUInt64Attribute>(STUN_ATTR_ICE_CONTROLLING, 9));
    if (c.nomination)
      req.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_NOMINATION, *c.nomination));
    if (c.use_candidate)
      req.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USE_CANDIDATE, ""));
    conn->HandleBindingRequest(&req);
    EXPECT_EQ(conn->remote_nomination(), c.expect_remote);
    EXPECT_EQ(nominated, c.expect_signals);
  }
  EXPECT_EQ(conn->stats().recv_ping_requests, 4u);
}

// A pair that heard from its peer stops receiving 2500 ms after the last
// packet and dies 30000 ms after it, not a millisecond before; one that never
// heard anything and whose checks timed out dies 10000 ms after it was made.
TEST_F(PortTest, QuietPairIsDeadAfterTheReceiveTimeOutAndNotBefore) {
  struct Case {
    const char* name;
    bool heard;
    int64_t quiet_ms;
    bool receiving;
    bool dead;
  };
  const Case cases[] = {
      {"heard, quiet 2500 ms", true, 2500, true, false},
      {"heard, quiet 2501 ms", true, 2501, false, false},
      {"heard, quiet 10000 ms", true, 10000, false, false},
      {"heard, quiet 30000 ms", true, 30000, false, false},
      {"heard, quiet 30001 ms", true, 30001, false, true},
      {"never heard, 10000 ms old", false, 10000, false, false},
      {"never heard, 10001 ms old", false, 10001, false, true},
  };
  int next_port = 7000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rtc::SocketAddress peer("127.0.0.1", next_port++);
    Candidate remote(1, UDP_PROTOCOL_NAME, peer, 1, "r", "rpwd", LOCAL_PORT_TYPE, 0, "x");
    const int64_t before = rtc::TimeMillis();
    Connection* conn = port_->CreateConnection(remote, ORIGIN_MESSAGE);
    const int64_t after = rtc::TimeMillis();
    bool destroyed = false;
    struct Sink : sigslot::has_slots<> {
      bool* destroyed;
      void On(Connection*) { *destroyed = true; }
    } sink;
    sink.destroyed = &destroyed;
    conn->SignalDestroyed.connect(&sink, &Sink::On);
    int64_t now;
    if (c.heard) {
      conn->OnReadPacket("data", 4, 0);
      ASSERT_GT(conn->last_received(), 0);
      now = conn->last_received() + c.quiet_ms;
    } else {
      // Unanswered checks: timed out long before it counts as dead.
      conn->Ping(before);
      now = (c.dead ? after : before) + c.quiet_ms;
    }
    conn->UpdateState(now);
    EXPECT_EQ(conn->is_dead(now), c.dead);
    EXPECT_EQ(conn->receiving(), c.receiving);
    if (!c.heard) EXPECT_EQ(conn->write_state(), Connection::STATE_WRITE_TIMEOUT);
    // A dead pair destroys itself; the others are ended here.
    for (int i = 0; i < 50 && !destroyed; ++i) thread_.ProcessMessages(1);
    EXPECT_EQ(destroyed, c.dead);
    if (!destroyed) conn->Destroy();
    for (int i = 0; i < 50 && port_->GetConnection(peer); ++i) thread_.ProcessMessages(1);
    EXPECT_EQ(port_->GetConnection(peer), nullptr);
  }
}

// Unanswered checks: a pair that was never writable times out 6000 ms after
// its first unanswered check; a writable one turns unreliable after 5
// unanswered checks once the first is more than 5000 ms old.
TEST_F(PortTest, UnansweredChecksChangeTheWriteStateOnTime) {
  struct Case {
    const char* name;
    bool writable_first;
    int checks;
    int64_t after_ms;  // after the first unanswered check
    Connection::WriteState state;
  };
  const Case cases[] = {
      {"never writable, 6000 ms", false, 1, 6000, Connection::STATE_WRITE_INIT},
      {"never writable, 6001 ms", false, 1, 6001, Connection::STATE_WRITE_TIMEOUT},
      {"writable, 5 checks, 5000 ms", true, 5, 5000, Connection::STATE_WRITABLE},
      {"writable, 5 checks, 5001 ms", true, 5, 5001, Connection::STATE_WRITE_UNRELIABLE},
      {"writable, 4 checks, 5001 ms", true, 4, 5001, Connection::STATE_WRITABLE},
  };
  int next_port = 9000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Candidate remote(1, UDP_PROTOCOL_NAME, rtc::SocketAddress("127.0.0.1", next_port++), 1, "r",
                     "rpwd", LOCAL_PORT_TYPE, 0, "x");
    Connection* conn = port_->CreateConnection(remote, ORIGIN_MESSAGE);
    const int64_t t0 = rtc::TimeMillis();
    if (c.writable_first) {
      conn->Ping(t0);
      thread_.ProcessMessages(0);
      auto check = port_->LastSent();
      ASSERT_TRUE(check);
      StunMessage response(STUN_BINDING_RESPONSE, check->transaction_id());
      response.AddAttribute(std::make_unique<StunXorAddressAttribute>(
          STUN_ATTR_XOR_MAPPED_ADDRESS, conn->local_candidate().address()));
      response.AddMessageIntegrity("rpwd");
      response.AddFingerprint();
      std::string bytes = response.Write();
      conn->OnReadPacket(bytes.data(), bytes.size(), 0);
      ASSERT_TRUE(conn->writable());
    }
    const int64_t first = t0 + 100;
    for (int i = 0; i < c.checks; ++i) conn->Ping(first + 10 * i);
    conn->UpdateState(first + c.after_ms);
    EXPECT_EQ(conn->write_state(), c.state);
    conn->Destroy();
    for (int i = 0; i < 50 && port_->GetConnection(remote.address()); ++i) {
      thread_.ProcessMessages(1);
    }
  }
}

// Checks and TURN requests are sent again 250 ms after each of the first 13
// transmissions, 500 ms after the 14th, then the wait doubles up to 8000 ms.
TEST(StunRequestTest, RetransmissionSpacing) {
  StunRequest request;
  std::vector<int> spacing;
  for (int i = 0; i < StunRequest::kMaxSends; ++i) {
    request.OnSent();
    spacing.push_back(request.resend_delay());
  }
  std::vector<int> expected(13, 250);
  for (int delay : {500, 1000, 2000, 4000, 8000, 8000, 8000, 8000}) expected.push_back(delay);
  EXPECT_EQ(spacing, expected);
}

TEST(PacketClassTest, Classification) {
  struct Case {
    std::vector<uint8_t> head;
    size_t size;
    PacketClass cls;
    bool marked;
  };
  const Case cases[] = {
      {{0x80, 0x60}, 12, kPacketClassRtp, false},
      {{0x80, 0xC8}, 12, kPacketClassRtcp, false},
      {{200, 0, 0, 0, 0x80, 0x60}, 16, kPacketClassRtp, true},
      {{200, 0, 0, 0, 0x80, 0xC8}, 16, kPacketClassRtcp, true},
      {{199}, 8, kPacketClassKcp, false},
      {{200, 1, 2, 3, 199}, 12, kPacketClassKcp, true},
      {{19}, 4, kPacketClassByte19, false},
      {{22}, 13, kPacketClassDtls, false},
      {{22}, 12, kPacketClassNone, false},
      {{200}, 5, kPacketClassNone, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> packet(c.size, 0);
    std::copy(c.head.begin(), c.head.end(), packet.begin());
    bool marked = false;
    EXPECT_EQ(ClassifyPacket(packet.data(), packet.size(), &marked), c.cls) << c.size;
    EXPECT_EQ(marked, c.marked);
  }
  PacketClassCounters counters;
  std::vector<uint8_t> odd(30, 0);
  CountPacket(&counters, odd.data(), odd.size());
  EXPECT_EQ(counters.largest_size, 30u);
  EXPECT_EQ(counters.largest_class, kPacketClassNone);
  std::vector<uint8_t> rtp(20, 0);
  rtp[0] = 200;
  rtp[4] = 0x80;
  rtp[5] = 0x60;
  CountPacket(&counters, rtp.data(), rtp.size());
  EXPECT_EQ(counters.classes[kPacketClassRtp].packets, 1u);
  EXPECT_EQ(counters.classes[kPacketClassRtp].bytes, 20u);
  EXPECT_EQ(counters.classes[kPacketClassRtp].marked_packets, 1u);
}

TEST(PingLossEstimatorTest, ConsidersAnsweredAndOldChecks) {
  PingLossEstimator est(3000, 30000);
  est.UpdateValues(100000);
  EXPECT_DOUBLE_EQ(1.0 - est.get_response_rate(), 0.0);
  est.ExpectResponse("a", 100000);
  est.ExpectResponse("b", 100000);
  est.ReceivedResponse("a", 100010);
  est.UpdateValues(101000);  // b is not yet lost
  EXPECT_DOUBLE_EQ(1.0 - est.get_response_rate(), 0.0);
  est.UpdateValues(104000);
  EXPECT_DOUBLE_EQ(1.0 - est.get_response_rate(), 0.5);
  est.UpdateValues(140000);  // both forgotten
  EXPECT_DOUBLE_EQ(1.0 - est.get_response_rate(), 0.0);
}

TEST(MultiLinkWindowTest, DeliversEachSequenceOnce) {
  using R = MultiLinkDuplicateWindow::Result;
  struct Step {
    uint16_t seq;
    R expect;
  };
  const std::vector<std::vector<Step>> scripts = {
      {{5, R::kFirst}, {5, R::kDuplicate}},
      {{10, R::kFirst}, {7, R::kInWindow}, {7, R::kDuplicate}},
      {{100, R::kFirst}, {static_cast<uint16_t>(100 + 32768), R::kInWindow},
       {static_cast<uint16_t>(100 + 32768), R::kDuplicate}},
      {{65535, R::kFirst}, {2, R::kNewer}, {0, R::kInWindow}, {65535, R::kDuplicate}},
  };
  for (const auto& script : scripts) {
    MultiLinkDuplicateWindow window;
    for (const Step& s : script) {
      uint16_t step = 0;
      EXPECT_EQ(window.Accept(s.seq, &step), s.expect) << s.seq;
    }
  }
  MultiLinkDuplicateWindow w;
  uint16_t step = 0;
  w.Accept(65535, &step);
  w.Accept(2, &step);
  EXPECT_EQ(step, 3);
  EXPECT_EQ(w.newest(), 2);
  EXPECT_EQ(w.left_edge(), static_cast<uint16_t>(2 - 32768));

  uint8_t header[4];
  WriteMultiLinkHeader(0xABCD, header);
  uint16_t seq = 0;
  ASSERT_TRUE(ParseMultiLinkHeader(header, 4, &seq));
  EXPECT_EQ(seq, 0xABCD);
  EXPECT_FALSE(ParseMultiLinkHeader(header, 3, &seq));
  header[0] = 0x80;
  EXPECT_FALSE(ParseMultiLinkHeader(header, 4, &seq));
}

TEST(IceConfigValidationTest, FirstFailureIsReported) {
  struct Case {
    std::function<void(IceConfig*)> set;
    P2PTransportChannel::ConfigError kind;
    const char* prefix;
  };
  const Case cases[] = {
      {[](IceConfig*) {}, P2PTransportChannel::ConfigError::kNone, ""},
      {[](IceConfig* c) { c->regather_all_networks_interval_range = std::make_pair(1, 2); },
       P2PTransportChannel::ConfigError::kInvalidParameter, "regather_all_networks"},
      {[](IceConfig* c) { c->ice_check_interval_strong_connectivity = 10; },
       P2PTransportChannel::ConfigError::kInvalidParameter, "Ping interval of candidate pairs"},
      {[](IceConfig* c) { c->receiving_timeout = 100; },
       P2PTransportChannel::ConfigError::kInvalidParameter, "Receiving timeout"},
      {[](IceConfig* c) { c->backup_connection_ping_interval = 100; },
       P2PTransportChannel::ConfigError::kInvalidParameter, "Ping interval of backup"},
      {[](IceConfig* c) { c->stable_writable_connection_ping_interval = 100; },
       P2PTransportChannel::ConfigError::kInvalidParameter, "Ping interval of stable"},
      {[](IceConfig* c) { c->ice_inactive_timeout = 4000; },
       P2PTransportChannel::ConfigError::kInvalidParameter, "The timeout period"},
      {[](IceConfig* c) {
         c->continual_gathering_policy = GATHER_CONTINUALLY;
         c->regather_all_networks_interval_range = std::make_pair(-1, 2);
       },
       P2PTransportChannel::ConfigError::kInvalidRange, "The minimum regathering"},
  };
  for (const Case& c : cases) {
    IceConfig config;
    c.set(&config);
    auto result = P2PTransportChannel::ValidateIceConfig(config);
    EXPECT_EQ(result.kind, c.kind) << c.prefix;
    EXPECT_EQ(result.message.rfind(c.prefix, 0), 0u) << result.message;
  }
}

// A pair replaced on its address is deleted by a message of its own; when
// the port goes before that message runs, the old pair goes with it, and
// nothing of it (its check still to be sent, its delete) stays posted for
// the freed port.
TEST_F(PortTest, ReplacedPairGoesWithItsPort) {
  Candidate first(1, UDP_PROTOCOL_NAME, remote_, 1, "r", "rpwd", LOCAL_PORT_TYPE, 0, "x");
  Connection* old = port_->CreateConnection(first, ORIGIN_MESSAGE);
  old->Ping(1);  // its check waits on the thread
  Candidate second(1, UDP_PROTOCOL_NAME, remote_, 2, "r", "rpwd", LOCAL_PORT_TYPE, 0, "y");
  Connection* replacing = port_->CreateConnection(second, ORIGIN_MESSAGE);
  ASSERT_NE(replacing, old);
  EXPECT_EQ(port_->GetConnection(remote_), replacing);
  EXPECT_GE(thread_.size(), 2u);  // the old pair's check and its delete

  port_.reset();
  EXPECT_EQ(thread_.size(), 0u);
  thread_.ProcessMessages(0);
}

}  // namespace
}  // namespace cricket
