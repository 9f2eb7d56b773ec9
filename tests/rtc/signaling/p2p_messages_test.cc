// Wire forms and scoring rules of the direct path: candidate texts, direct
// and control messages, report texts, quality levels and switch decisions.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "rtc/signaling/p2p/nat_probe/nat_probe.h"
#include "rtc/signaling/p2p/p2p_messages.h"
#include "rtc/signaling/p2p/p2p_quality.h"
#include "rtc/signaling/p2p/p2p_session.h"
#include "rtc/signaling/signaling_json.h"

namespace vedodado {
namespace {

cricket::Candidate SampleCandidate(const std::string& ip, int port) {
  cricket::Candidate c;
  c.set_transport_name("audio");
  c.set_foundation("1234");
  c.set_component(1);
  c.set_protocol("udp");
  c.set_priority(2122260223u);
  c.set_address(rtc::SocketAddress(ip, port));
  c.set_type("local");
  c.set_username("Uf8+ab/Z");
  c.set_password("p4ssw0rdp4ssw0rdp4ssw0rd");
  c.set_generation(0);
  return c;
}

TEST(P2PCandidateTextTest, RoundTripsTheFieldsTheSessionUses) {
  const std::string text = CandidateToText(SampleCandidate("192.0.2.7", 50001));
  EXPECT_EQ(0u, text.find("Cand[audio:1234:1:udp:2122260223:192.0.2.7:50001:local:"));
  const cricket::Candidate parsed = ParseCandidateText(text);
  EXPECT_EQ("udp", parsed.protocol());
  EXPECT_EQ("192.0.2.7", parsed.address().ipaddr().ToString());
  EXPECT_EQ(50001, parsed.address().port());
  EXPECT_EQ(1, parsed.component());
  EXPECT_EQ(2122260223u, parsed.priority());
  EXPECT_EQ("local", parsed.type());
  EXPECT_EQ("Uf8+ab/Z", parsed.username());
  EXPECT_EQ("p4ssw0rdp4ssw0rdp4ssw0rd", parsed.password());
  EXPECT_EQ("1234", parsed.foundation());
}

TEST(P2PCandidateTextTest, IPv6AddressTravelsInBrackets) {
  const std::string text = CandidateToText(SampleCandidate("2001:db8::5", 40000));
  EXPECT_NE(std::string::npos, text.find("[2001:db8::5]"));
  const cricket::Candidate parsed = ParseCandidateText(text);
  EXPECT_EQ("2001:db8::5", parsed.address().ipaddr().ToString());
  EXPECT_EQ(40000, parsed.address().port());
  // The first-IPv6 copy names 0.0.0.0 instead.
  const std::string copy = ReplaceBracketedAddress(text);
  EXPECT_EQ(std::string::npos, copy.find("2001:db8"));
  EXPECT_EQ("0.0.0.0", ParseCandidateText(copy).address().ipaddr().ToString());
}

TEST(P2PCandidateTextTest, MalformedTextsGiveAnEmptyCandidate) {
  const char* const kBad[] = {
      "",
      "Cand[",
      "Cand]audio[",
      "Cand[audio:1:1:udp:1:1.2.3.4:5:local:0.0.0.0:0:u:p:0:0]",          // 14 fields
      "Cand[audio:1:1:udp:1:1.2.3.4:70000:local:0.0.0.0:0:u:p:0:0:0]",    // port too large
      "Cand[audio:1:x:udp:1:1.2.3.4:5:local:0.0.0.0:0:u:p:0:0:0]",        // component
      "Cand[audio:1:1::1:1.2.3.4:5:local:0.0.0.0:0:u:p:0:0:0]",           // no protocol
      "Cand[audio:1:1:udp:99999999999:1.2.3.4:5:local:0.0.0.0:0:u:p:0:0:0]",
  };
  for (const char* text : kBad) {
    EXPECT_TRUE(ParseCandidateText(text).protocol().empty()) << text;
  }
}

TEST(P2PCandidateTextTest, PasswordsAreMaskedForLogs) {
  const std::string text = CandidateToText(SampleCandidate("192.0.2.7", 50001));
  const std::string masked = MaskCandidateText(text);
  EXPECT_EQ(std::string::npos, masked.find("p4ssw0rd"));
  EXPECT_NE(std::string::npos, masked.find(":Uf8+ab/Z:***:0:0:0]"));
  const std::string v6 = CandidateToText(SampleCandidate("2001:db8::5", 40000));
  P2PControlMessage m;
  m.candidates = {text, v6};
  const std::string json = MaskCandidatesInText(WriteControlMessage(m));
  EXPECT_EQ(std::string::npos, json.find("p4ssw0rd"));
  EXPECT_NE(std::string::npos, json.find("[2001:db8::5]"));
  Json::Value parsed;
  ASSERT_TRUE(signaling::ParseJson(json, parsed));
  EXPECT_EQ(2u, parsed["candidate"].size());
}

TEST(P2PDirectMessageTest, ReadsOnlyKnownKindsAndTypedKeys) {
  P2PDirectMessage out;
  EXPECT_FALSE(ReadDirectMessage("[]", out));
  EXPECT_FALSE(ReadDirectMessage("{\"messageType\":5}", out));
  EXPECT_FALSE(ReadDirectMessage("{\"messageType\":\"1\"}", out));
  ASSERT_TRUE(ReadDirectMessage(
      "{\"messageType\":3,\"p2pSessionId\":7,\"p2pConnectionId\":\"c1\",\"sfuRtt\":40,"
      "\"sfuLost\":0.25,\"p2pQuality\":2,\"p2pEnableSmoothSwitch\":1}",
      out));
  EXPECT_EQ(kP2PDirectLinkQuality, out.type);
  EXPECT_EQ("", out.p2p_session_id);  // not a string: default stays
  EXPECT_EQ("c1", out.p2p_connection_id);
  EXPECT_EQ(40u, out.sfu.rtt);
  EXPECT_DOUBLE_EQ(0.25, out.sfu.lost);
  EXPECT_EQ(11, out.sfu.quality);  // absent: default
  EXPECT_EQ(2, out.p2p.quality);
  EXPECT_FALSE(out.enable_smooth_switch);  // not a boolean
}

TEST(P2PDirectMessageTest, EachMessageHasItsOwnId) {
  P2PDirectMessage ping;
  ping.type = kP2PDirectPing;
  const std::string a = WriteDirectMessage(ping);
  const std::string b = WriteDirectMessage(ping);
  P2PDirectMessage ra, rb;
  ASSERT_TRUE(ReadDirectMessage(a, ra));
  ASSERT_TRUE(ReadDirectMessage(b, rb));
  EXPECT_EQ(32u, ra.message_id.size());
  EXPECT_NE(ra.message_id, rb.message_id);
  EXPECT_EQ(std::string::npos, a.find("sfuRtt"));  // only the link-quality kind has them
}

TEST(P2PControlMessageTest, EmptyListsLeaveTheirKeysOut) {
  P2PControlMessage m;
  m.message_type = kP2PControlChangeToSfu;
  const std::string text = WriteControlMessage(m);
  EXPECT_EQ(std::string::npos, text.find("candidate"));
  EXPECT_EQ(std::string::npos, text.find("peerUserIdList"));
  m.peer_user_ids = {"bob"};
  m.candidates = {"Cand[x]"};
  m.cert_fingerprint = "AB:CD";
  Json::Value json;
  ASSERT_TRUE(signaling::ParseJson(WriteControlMessage(m), json));
  P2PControlMessage back;
  ReadControlMessage(json, back);
  EXPECT_EQ(std::vector<std::string>{"bob"}, back.peer_user_ids);
  EXPECT_EQ(std::vector<std::string>{"Cand[x]"}, back.candidates);
  EXPECT_EQ("AB:CD", back.cert_fingerprint);
  EXPECT_EQ(3u, back.version);
}

TEST(P2PControlMessageTest, ConnectionOrdersReadTheirBody) {
  Json::Value push;
  ASSERT_TRUE(signaling::ParseJson(
      "{\"type\":\"StartP2P\",\"roomId\":\"top\",\"sessionId\":\"s\",\"body\":{\"roomId\":\"r\","
      "\"userId\":\"a\",\"peerUserId\":\"b\",\"p2pSessionId\":\"p\"}}",
      push));
  P2PConnectionOrder order;
  ReadConnectionOrder(push, order);
  EXPECT_EQ(1, order.order);
  EXPECT_EQ("r", order.room_id);
  EXPECT_EQ("a", order.user_id);
  EXPECT_EQ("b", order.peer_user_id);
  EXPECT_EQ("p", order.p2p_session_id);
  EXPECT_EQ("s", order.session_id);
  ASSERT_TRUE(signaling::ParseJson("{\"type\":\"Other\"}", push));
  ReadConnectionOrder(push, order);
  EXPECT_EQ(0, order.order);
}

TEST(P2PReportTextTest, ClosedReportWritesFlagsAsNumbers) {
  P2PReportCommon common;
  common.reconnect_times = 2;
  common.reconnect_reason = 99;
  common.stop_reason = kP2PStopBadNetwork;
  const std::string text = WriteClosedReport(common, 0, true, false, true);
  Json::Value json;
  ASSERT_TRUE(signaling::ParseJson(text, json));
  EXPECT_TRUE(json["support_ipv6"].isIntegral());
  EXPECT_EQ(1u, json["support_ipv6"].asUInt());
  EXPECT_EQ(0u, json["p2p_ipv6_connection"].asUInt());
  EXPECT_EQ("unknown", json["reconnect_reason"].asString());
  EXPECT_EQ("bad_network", json["stop_reason"].asString());
  EXPECT_EQ(2u, json["reconnect_times"].asUInt());
  P2PQualityWindows windows;
  EXPECT_EQ("{[],[],[],[]}", windows.ToString());
  windows.local_p2p.push_back(3);
  EXPECT_EQ("{[3,],[],[],[]}", windows.ToString());
}

TEST(P2PNamesTest, CodesAndNamesFollowTheirTables) {
  EXPECT_STREQ("unselected", P2PStateName(kP2PStateUnselected));
  EXPECT_STREQ("unknown", P2PStateName(0));
  EXPECT_EQ("peer_restart", P2PStopReasonName(kP2PStopPeerRestart));
  EXPECT_EQ("unknown", P2PStopReasonName(12));
  EXPECT_STREQ("controlledRecvStartNetworkProbe", P2PSignalingTypeName(21));
  EXPECT_STREQ("unknown", P2PSignalingTypeName(22));
  EXPECT_EQ(4, RemoteCandidateTypeCode("relay"));
  EXPECT_EQ(4, RemoteCandidateTypeCode(""));
  EXPECT_EQ(3, RemoteCandidateTypeCode("prflx"));
  const int32_t kCodes[] = {0, 4, 1, 2, 3};
  for (int32_t type = 0; type < 5; ++type) {
    EXPECT_EQ(kCodes[type], nat_probe::NatBehaviorReportCode(type));
  }
}

TEST(P2PQualityTest, LossAndRoundTripBands) {
  struct Case {
    double loss;
    uint32_t rtt;
    int32_t quality;
  };
  const Case kCases[] = {{0.0, 50, 1},  {0.15, 51, 3},  {0.61, 1001, 11}, {0.3, 250, 4},
                         {-0.1, 0, 6},  {0.45, 500, 6}, {0.6, 750, 8},    {0.0001, 1000, 6}};
  for (const Case& c : kCases) {
    EXPECT_EQ(c.quality, QualityFromLossAndRtt(c.loss, c.rtt)) << c.loss << " " << c.rtt;
  }
}

TEST(P2PQualityTest, AggregateFiltersOutliers) {
  EXPECT_EQ(11, AggregateQuality({}));
  EXPECT_EQ(3, AggregateQuality({3}));
  EXPECT_EQ(3, AggregateQuality({2, 5}));
  EXPECT_EQ(1, AggregateQuality({1, 1, 9}));
  EXPECT_EQ(2, AggregateQuality({2, 2, 9, 2, 2, 2}));
}

TEST(P2PQualityTest, DirectPathBetterRules) {
  struct Case {
    uint32_t p, s, pr, sr;
    bool better;
  };
  const Case kCases[] = {{2, 2, 3, 3, true},   {4, 4, 2, 2, false}, {5, 8, 6, 9, true},
                         {1, 1, 1, 1, true},   {1, 11, 1, 1, true}, {2, 3, 5, 6, true},
                         {2, 3, 5, 5, false},  {5, 6, 2, 2, true},  {5, 5, 2, 2, false}};
  for (const Case& c : kCases) {
    EXPECT_EQ(c.better, IsP2PBetter(c.p, c.s, c.pr, c.sr, 3))
        << c.p << " " << c.s << " " << c.pr << " " << c.sr;
  }
}

TEST(P2PQualityTest, SwitchStability) {
  std::vector<uint32_t> thirty;
  for (uint32_t i = 0; i < 30; ++i) thirty.push_back(2 + i * 3);
  EXPECT_FALSE(IsSwitchStable(thirty, 100, 0.3));
  std::vector<uint32_t> twenty_with_run = {10, 11, 12, 13, 14, 15, 16};  // 6 steps of 1
  for (uint32_t i = 0; i < 13; ++i) twenty_with_run.push_back(20 + i * 5);
  EXPECT_FALSE(IsSwitchStable(twenty_with_run, 100, 0.3));
  std::vector<uint32_t> twenty_spread;
  for (uint32_t i = 0; i < 20; ++i) twenty_spread.push_back(1 + i * 4);
  EXPECT_TRUE(IsSwitchStable(twenty_spread, 100, 0.3));
  EXPECT_TRUE(IsSwitchStable({}, 10, 0.3));
  EXPECT_FALSE(IsSwitchStable({10}, 10, 0.3));    // the latest tick was bad
  EXPECT_TRUE(IsSwitchStable({5}, 100, 0.3));
  EXPECT_TRUE(IsSwitchStable({3, 8, 9}, 100, 0.3));
  EXPECT_FALSE(IsSwitchStable({40, 98, 99}, 100, 0.3));
  EXPECT_TRUE(IsSwitchStable({40, 97, 99}, 100, 0.3));
}

TEST(P2PNatProbeConfigTest, NeedsTwoDistinctIpsAndPorts) {
  using Servers = std::set<std::pair<std::string, int32_t>>;
  // One IP and two ports: invalid.
  nat_probe::NatProbeConfig config =
      P2PSession::BuildNatProbeConfig(Servers{{"127.0.0.1", 3478}, {"127.0.0.1", 3479}}, 0, 0, 5000);
  EXPECT_FALSE(config.Valid());
  EXPECT_EQ(0, config.probe_timeout_ms);
  config = P2PSession::BuildNatProbeConfig(
      Servers{{"127.0.0.1", 3478}, {"127.0.0.2", 3478}, {"127.0.0.2", 3479}}, 5000, 5000, 5000);
  ASSERT_TRUE(config.Valid());
  EXPECT_EQ("127.0.0.1", config.server.ips[0]);
  EXPECT_EQ("127.0.0.2", config.server.ips[1]);
  EXPECT_EQ(3478, config.server.ports[0]);
  EXPECT_EQ(3479, config.server.ports[1]);
  EXPECT_TRUE(config.SinglePort());
  EXPECT_EQ(
      "NatProbeConfig: {Probe server info: {IPs: [127.0.0.1,127.0.0.2], Ports: [3478,3479]}, port "
      "range: [5000,5000], probe timeout: 5000}",
      config.ToString());
  // A zero timeout is no probe.
  EXPECT_FALSE(P2PSession::BuildNatProbeConfig(
                   Servers{{"127.0.0.1", 3478}, {"127.0.0.2", 3479}}, 0, 0, 0)
                   .Valid());
}

}  // namespace
}  // namespace vedodado
