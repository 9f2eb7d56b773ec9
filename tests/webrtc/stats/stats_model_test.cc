// Statistics members, records and reports: kinds and texts, equality, the
// member lists of every record class, copies, JSON texts and the report's
// keyed storage, merge and reference walk.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "webrtc/api/stats/rtc_stats_report.h"
#include "webrtc/api/stats/rtcstats_objects.h"

namespace webrtc {
namespace {

using Kind = RTCStatsMemberInterface::Type;

// Gives every member of `stats` a value that depends on its position, so
// that two members never hold the same value by accident.
void StatsFillEveryMember(const RTCStats& stats, int salt) {
  int i = salt;
  for (const RTCStatsMemberInterface* m : stats.Members()) {
    auto* member = const_cast<RTCStatsMemberInterface*>(m);
    ++i;
    switch (member->type()) {
      case Kind::kBool:
        *static_cast<RTCStatsMember<bool>*>(member) = (i % 2) == 0;
        break;
      case Kind::kInt32:
        *static_cast<RTCStatsMember<int32_t>*>(member) = -i;
        break;
      case Kind::kUint32:
        *static_cast<RTCStatsMember<uint32_t>*>(member) = static_cast<uint32_t>(i);
        break;
      case Kind::kInt64:
        *static_cast<RTCStatsMember<int64_t>*>(member) = -int64_t{1000} * i;
        break;
      case Kind::kUint64:
        *static_cast<RTCStatsMember<uint64_t>*>(member) = uint64_t{1000} * i;
        break;
      case Kind::kDouble:
        *static_cast<RTCStatsMember<double>*>(member) = i + 0.5;
        break;
      case Kind::kString:
        *static_cast<RTCStatsMember<std::string>*>(member) = "s" + std::to_string(i);
        break;
      case Kind::kSequenceInt32:
        *static_cast<RTCStatsMember<std::vector<int32_t>>*>(member) = {i, -i};
        break;
      case Kind::kSequenceUint32:
        *static_cast<RTCStatsMember<std::vector<uint32_t>>*>(member) = {uint32_t(i), 7};
        break;
      case Kind::kSequenceInt64:
        *static_cast<RTCStatsMember<std::vector<int64_t>>*>(member) = {int64_t{i} << 33};
        break;
      case Kind::kSequenceDouble:
        *static_cast<RTCStatsMember<std::vector<double>>*>(member) = {i * 0.25};
        break;
      case Kind::kSequenceString:
        *static_cast<RTCStatsMember<std::vector<std::string>>*>(member) = {"a", std::to_string(i)};
        break;
    }
  }
}

std::vector<std::string> StatsMemberNames(const RTCStats& stats) {
  std::vector<std::string> names;
  for (const RTCStatsMemberInterface* m : stats.Members())
    names.push_back(m->name());
  return names;
}

// One record of every class that a report may hold.
std::vector<std::unique_ptr<RTCStats>> StatsOneOfEachClass(int64_t ts) {
  std::vector<std::unique_ptr<RTCStats>> all;
  all.push_back(std::make_unique<RTCCertificateStats>("cert", ts));
  all.push_back(std::make_unique<RTCCodecStats>("codec", ts));
  all.push_back(std::make_unique<RTCDataChannelStats>("dc", ts));
  all.push_back(std::make_unique<RTCIceCandidatePairStats>("pair", ts));
  all.push_back(std::make_unique<RTCLocalIceCandidateStats>("lc", ts));
  all.push_back(std::make_unique<RTCRemoteIceCandidateStats>("rc", ts));
  all.push_back(std::make_unique<RTCInboundRTPStreamStats>("in", ts));
  all.push_back(std::make_unique<RTCOutboundRTPStreamStats>("out", ts));
  all.push_back(std::make_unique<RTCMediaStreamStats>("ms", ts));
  all.push_back(std::make_unique<RTCMediaStreamTrackStats>("track", ts, "audio"));
  all.push_back(std::make_unique<RTCPeerConnectionStats>("pc", ts));
  all.push_back(std::make_unique<RTCTransportStats>("tr", ts));
  all.push_back(std::make_unique<RTCPerfControllerStats>("perf", ts));
  all.push_back(std::make_unique<RTCPerformanceStats>("load", ts));
  return all;
}

TEST(StatsMemberTest, EveryKindHasItsTagPredicatesAndTexts) {
  RTCStatsMember<bool> b("b");
  b = true;
  RTCStatsMember<int32_t> i32("i32");
  i32 = -7;
  RTCStatsMember<uint32_t> u32("u32");
  u32 = 4000000000u;
  RTCStatsMember<int64_t> i64("i64");
  i64 = 9007199254740993LL;
  RTCStatsMember<uint64_t> u64("u64");
  u64 = std::numeric_limits<uint64_t>::max();
  RTCNonStandardStatsMember<uint64_t> u64ns("u64ns");
  u64ns = 9007199254740993ULL;
  RTCStatsMember<double> third("d");
  third = 1.0 / 3.0;
  RTCStatsMember<double> nan("nan");
  nan = std::nan("");
  RTCStatsMember<double> inf("inf");
  inf = -std::numeric_limits<double>::infinity();
  RTCStatsMember<std::string> str("s");
  str = "text";
  RTCStatsMember<std::vector<int32_t>> vi32("vi32");
  vi32 = {1, 2, 3};
  RTCStatsMember<std::vector<uint32_t>> vu32("vu32");
  vu32 = std::vector<uint32_t>{};
  RTCStatsMember<std::vector<int64_t>> vi64("vi64");
  vi64 = {9007199254740993LL, -2};
  RTCStatsMember<std::vector<double>> vdbl("vdbl");
  vdbl = {1.0 / 3.0, std::numeric_limits<double>::infinity()};
  RTCStatsMember<std::vector<std::string>> vstr("vstr");
  vstr = {"a", "b"};

  struct Case {
    const RTCStatsMemberInterface* member;
    Kind tag;
    int tag_value;
    bool sequence;
    bool string;
    bool standardized;
    const char* text;
    const char* json;
  };
  const Case cases[] = {
      {&b, Kind::kBool, 0, false, false, true, "true", "true"},
      {&i32, Kind::kInt32, 3, false, false, true, "-7", "-7"},
      {&u32, Kind::kUint32, 4, false, false, true, "4000000000", "4000000000"},
      {&i64, Kind::kInt64, 5, false, false, true, "9007199254740993", "9007199254740992"},
      {&u64, Kind::kUint64, 6, false, false, true, "18446744073709551615",
       "1.844674407370955e+19"},
      {&u64ns, Kind::kUint64, 6, false, false, false, "9007199254740993", "9007199254740992"},
      {&third, Kind::kDouble, 7, false, false, true, "0.333333", "0.3333333333333333"},
      {&nan, Kind::kDouble, 7, false, false, true, "nan", "0"},
      {&inf, Kind::kDouble, 7, false, false, true, "-inf", "0"},
      {&str, Kind::kString, 8, false, true, true, "text", "text"},
      {&vi32, Kind::kSequenceInt32, 10, true, false, true, "[ 1,2,3]", "[ 1,2,3]"},
      {&vu32, Kind::kSequenceUint32, 11, true, false, true, "[]", "[]"},
      {&vi64, Kind::kSequenceInt64, 12, true, false, true, "[ 9007199254740993,-2]",
       "[ 9007199254740992,-2]"},
      {&vdbl, Kind::kSequenceDouble, 14, true, false, true, "[ 0.333333,inf]",
       "[ 0.3333333333333333,0]"},
      {&vstr, Kind::kSequenceString, 15, true, false, true, "[ \"a\",\"b\"]", "[ \"a\",\"b\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member->name());
    EXPECT_TRUE(c.member->is_defined());
    EXPECT_EQ(c.member->type(), c.tag);
    EXPECT_EQ(static_cast<int>(c.member->type()), c.tag_value);
    EXPECT_EQ(c.member->is_sequence(), c.sequence);
    EXPECT_EQ(c.member->is_string(), c.string);
    EXPECT_EQ(c.member->is_standardized(), c.standardized);
    EXPECT_EQ(c.member->ValueToString(), c.text);
    EXPECT_EQ(c.member->ValueToJson(), c.json);
  }
}

TEST(StatsMemberTest, UndefinedHoldsZeroAndCopiesKeepNameFlagAndValue) {
  RTCStatsMember<std::string> s("name");
  RTCStatsMember<std::vector<uint32_t>> list("list");
  RTCStatsMember<double> d("d");
  EXPECT_FALSE(s.is_defined());
  EXPECT_EQ(*s, "");
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(*d, 0.0);
  RTCStatsMember<int32_t> starts_defined("x", -1);
  EXPECT_TRUE(starts_defined.is_defined());
  EXPECT_EQ(*starts_defined, -1);

  list = {4, 5};
  RTCStatsMember<std::vector<uint32_t>> copy(list);
  EXPECT_EQ(copy.name(), list.name());  // the same constant, not a copy
  EXPECT_TRUE(copy.is_defined());
  EXPECT_EQ(*copy, (std::vector<uint32_t>{4, 5}));
}

TEST(StatsMemberTest, EqualityNeedsKindStandardisationDefinitionAndValue) {
  RTCStatsMember<uint64_t> std_a("a"), std_b("b");
  RTCNonStandardStatsMember<uint64_t> ns("n");
  RTCStatsMember<int64_t> other_kind("o");
  RTCStatsMember<double> nan_a("x"), nan_b("y"), zero("z"), neg_zero("w");
  RTCStatsMember<std::vector<double>> list_a("l"), list_b("m"), list_c("k");
  RTCStatsMember<int32_t> undefined("u"), defined_zero("v");
  defined_zero = 0;
  nan_a = std::nan("");
  nan_b = std::nan("");
  zero = 0.0;
  neg_zero = -0.0;
  list_a = {1.0, 2.0};
  list_b = {1.0, 2.0};
  list_c = {1.0, 2.0, 3.0};

  struct Case {
    const char* what;
    const RTCStatsMemberInterface& a;
    const RTCStatsMemberInterface& b;
    bool equal;
  };
  const Case cases[] = {
      {"both undefined, names differ", std_a, std_b, true},
      {"standard and non-standard", std_a, ns, false},
      {"different kinds", std_a, other_kind, false},
      {"NaN equals nothing", nan_a, nan_b, false},
      {"0.0 equals -0.0", zero, neg_zero, true},
      {"equal lists", list_a, list_b, true},
      {"lists of different lengths", list_a, list_c, false},
      {"undefined and defined 0", undefined, defined_zero, false},
      {"defined 0 and undefined", defined_zero, undefined, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a == c.b, c.equal);
  }
}

// Lengths, first and last names and kind counts of every record's list.
TEST(StatsRecordTest, MemberListsHaveTheirLengthsOrderAndKinds) {
  struct Case {
    std::function<std::unique_ptr<RTCStats>()> make;
    size_t length;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {[] { return std::make_unique<RTCCertificateStats>("c", 0); }, 4, "fingerprint",
       "issuerCertificateId"},
      {[] { return std::make_unique<RTCCodecStats>("c", 0); }, 6, "payloadType", "implementation"},
      {[] { return std::make_unique<RTCDataChannelStats>("c", 0); }, 8, "label", "bytesReceived"},
      {[] { return std::make_unique<RTCIceCandidatePairStats>("c", 0); }, 27, "transportId",
       "is_p2p"},
      {[] { return std::make_unique<RTCLocalIceCandidateStats>("c", 0); }, 11, "transportId",
       "deleted"},
      {[] { return std::make_unique<RTCRemoteIceCandidateStats>("c", 0); }, 11, "transportId",
       "deleted"},
      {[] { return std::make_unique<RTCInboundRTPStreamStats>("c", 0); }, 149, "ssrc",
       "receive_stream_sync_info_count"},
      {[] { return std::make_unique<RTCOutboundRTPStreamStats>("c", 0); }, 132, "ssrc",
       "sent_bitrate"},
      {[] { return std::make_unique<RTCMediaStreamStats>("c", 0); }, 2, "streamIdentifier",
       "trackIds"},
      {[] { return std::make_unique<RTCMediaStreamTrackStats>("c", 0, "video"); }, 516,
       "trackIdentifier", "overall_score"},
      {[] { return std::make_unique<RTCPeerConnectionStats>("c", 0); }, 2, "dataChannelsOpened",
       "dataChannelsClosed"},
      {[] { return std::make_unique<RTCTransportStats>("c", 0); }, 15, "bytesSent",
       "rx_cellular_kbitrate"},
      {[] { return std::make_unique<RTCPerfControllerStats>("c", 0); }, 3, "unit_limit_state",
       "unit_local_state"},
      {[] { return std::make_unique<RTCPerformanceStats>("c", 0); }, 23, "cpu_app_usage",
       "bad_alloc_count"},
  };
  for (const Case& c : cases) {
    auto stats = c.make();
    SCOPED_TRACE(stats->type());
    const auto names = StatsMemberNames(*stats);
    ASSERT_EQ(names.size(), c.length);
    EXPECT_EQ(names.front(), c.first);
    EXPECT_EQ(names.back(), c.last);
  }

  // The own members of the large records by kind, as their tables count
  // them (the 13 RTP base members come first and are left out).
  auto count_kinds = [](const RTCStats& stats, size_t skip) {
    std::map<std::pair<Kind, bool>, int> counts;
    const auto members = stats.Members();
    for (size_t i = skip; i < members.size(); ++i)
      ++counts[{members[i]->type(), members[i]->is_standardized()}];
    return counts;
  };
  using Counts = std::map<std::pair<Kind, bool>, int>;
  EXPECT_EQ(count_kinds(RTCInboundRTPStreamStats("i", 0), 13),
            (Counts{{{Kind::kUint32, true}, 90},
                    {{Kind::kInt32, true}, 21},
                    {{Kind::kDouble, true}, 12},
                    {{Kind::kUint64, true}, 5},
                    {{Kind::kBool, true}, 3},
                    {{Kind::kSequenceUint32, true}, 4},
                    {{Kind::kSequenceInt64, true}, 1}}));
  EXPECT_EQ(count_kinds(RTCOutboundRTPStreamStats("o", 0), 13),
            (Counts{{{Kind::kUint32, true}, 55},
                    {{Kind::kInt32, true}, 41},
                    {{Kind::kDouble, true}, 10},
                    {{Kind::kUint64, true}, 3},
                    {{Kind::kInt64, true}, 3},
                    {{Kind::kSequenceUint32, true}, 7}}));
  EXPECT_EQ(count_kinds(RTCMediaStreamTrackStats("t", 0, "audio"), 0),
            (Counts{{{Kind::kUint32, true}, 188},
                    {{Kind::kInt32, true}, 128},
                    {{Kind::kDouble, true}, 86},
                    {{Kind::kBool, true}, 32},
                    {{Kind::kString, true}, 21},
                    {{Kind::kUint64, true}, 19},
                    {{Kind::kUint64, false}, 2},
                    {{Kind::kSequenceUint32, true}, 31},
                    {{Kind::kSequenceInt32, true}, 7},
                    {{Kind::kSequenceInt64, true}, 1},
                    {{Kind::kSequenceDouble, true}, 1}}));
}

// Positions (1-based) that the records' tables fix.
TEST(StatsRecordTest, MembersSitAtTheirListPositions) {
  const RTCInboundRTPStreamStats in("i", 0);
  const RTCOutboundRTPStreamStats out("o", 0);
  const RTCMediaStreamTrackStats track("t", 0, "video");
  const RTCIceCandidatePairStats pair("p", 0);
  struct Case {
    const RTCStats& stats;
    size_t position;
    const char* name;
  };
  const Case cases[] = {
      {in, 3, "isRemote"},
      {in, 49, "e2eDelayMS"},
      {in, 50, "cap_to_enc_elapse"},
      {in, 51, "post_proc_elapse"},
      {in, 52, "audioStallTime"},
      {in, 64, "recvMediaBitratebps"},
      {in, 65, "jitterbuffer_out_bitrate"},
      {in, 90, "playout_delay_min"},
      {in, 108, "remote_rx_quality"},
      {in, 109, "remote_tx_quality"},
      {in, 140, "video_stall_threshold"},
      {in, 141, "frame_buffer_out_interval"},
      {out, 43, "mediaBitratebps"},
      {out, 63, "net_send_stall"},
      {out, 64, "mediaBitratebps"},
      {track, 5, "kind"},
      {track, 28, "jitterBufferFlushes"},
      {track, 46, "agcMode"},
      {track, 73, "agcMode"},
      {track, 108, "select_mic_output_level"},
      {track, 178, "is_share"},
      {track, 179, "encode_parse_stream"},
      {track, 411, "video_dec_bitrate"},
      {track, 328, "totalSamplesDuration"},
      {pair, 25, "bestConnection"},
      {pair, 26, "standby_connection"},
      {pair, 27, "is_p2p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stats.type()) + " #" + std::to_string(c.position));
    const auto names = StatsMemberNames(c.stats);
    ASSERT_GE(names.size(), c.position);
    EXPECT_EQ(names[c.position - 1], c.name);
  }
  // Every name of the track record occurs once, but the three shared ones.
  std::map<std::string, int> seen;
  for (const auto& n : StatsMemberNames(track))
    ++seen[n];
  std::set<std::string> twice;
  for (const auto& [name, count] : seen)
    if (count > 1)
      twice.insert(name);
  EXPECT_EQ(twice, (std::set<std::string>{"aec_type_switch_enable", "agcMode",
                                          "totalSamplesDuration"}));
}

TEST(StatsRecordTest, NewRecordsWriteOnlyWhatStartsDefined) {
  const std::vector<std::pair<std::unique_ptr<RTCStats>, std::string>> cases = [] {
    std::vector<std::pair<std::unique_ptr<RTCStats>, std::string>> v;
    v.emplace_back(std::make_unique<RTCInboundRTPStreamStats>("X", 7),
                   R"({"type":"inbound-rtp","id":"X","timestamp":7,"isRemote":false,)"
                   R"("playout_delay_min":-1,"playout_delay_max":-1})");
    v.emplace_back(std::make_unique<RTCOutboundRTPStreamStats>("X", 7),
                   R"({"type":"outbound-rtp","id":"X","timestamp":7,"isRemote":false})");
    v.emplace_back(std::make_unique<RTCLocalIceCandidateStats>("X", 7),
                   R"({"type":"local-candidate","id":"X","timestamp":7,"isRemote":false,)"
                   R"("deleted":false})");
    v.emplace_back(std::make_unique<RTCRemoteIceCandidateStats>("X", 7),
                   R"({"type":"remote-candidate","id":"X","timestamp":7,"isRemote":true,)"
                   R"("deleted":false})");
    v.emplace_back(std::make_unique<RTCMediaStreamTrackStats>("T", -3, "video"),
                   R"({"type":"track","id":"T","timestamp":-3,"kind":"video"})");
    v.emplace_back(std::make_unique<RTCMediaStreamStats>("RTCMediaStream_", 5),
                   R"({"type":"stream","id":"RTCMediaStream_","timestamp":5})");
    v.emplace_back(std::make_unique<RTCTransportStats>("X", 7),
                   R"({"type":"transport","id":"X","timestamp":7})");
    return v;
  }();
  for (const auto& [stats, json] : cases) {
    SCOPED_TRACE(stats->type());
    EXPECT_EQ(stats->ToJson(), json);
  }
  // The id is taken over by move or copied; both give the same record.
  std::string id = "moved";
  const std::string kept = "moved";
  RTCCodecStats by_move(std::move(id), 1);
  RTCCodecStats by_copy(kept, 1);
  EXPECT_EQ(by_move.id(), "moved");
  EXPECT_EQ(kept, "moved");
  EXPECT_TRUE(by_move == by_copy);
}

// One filled record of each kind against its full JSON text.
TEST(StatsRecordTest, FilledRecordsOfEachKindWriteTheirGoldenJson) {
  std::vector<std::pair<std::unique_ptr<RTCStats>, std::string>> cases;
  {
    auto s = std::make_unique<RTCCertificateStats>("RTCCertificate_AB", 10);
    s->fingerprint = "AB:CD";
    s->fingerprintAlgorithm = "sha-256";
    s->base64Certificate = "MIIB";
    s->issuerCertificateId = "RTCCertificate_EF";
    cases.emplace_back(std::move(s),
                       R"({"type":"certificate","id":"RTCCertificate_AB","timestamp":10,)"
                       R"("fingerprint":"AB:CD","fingerprintAlgorithm":"sha-256",)"
                       R"("base64Certificate":"MIIB","issuerCertificateId":"RTCCertificate_EF"})");
  }
  {
    auto s = std::make_unique<RTCCodecStats>("RTCCodec_0_Inbound_111", 11);
    s->payloadType = 111;
    s->mimeType = "audio/opus";
    s->clockRate = 48000;
    s->channels = 2;
    s->sdpFmtpLine = "minptime=10;useinbandfec=1";
    cases.emplace_back(std::move(s),
                       R"({"type":"codec","id":"RTCCodec_0_Inbound_111","timestamp":11,)"
                       R"("payloadType":111,"mimeType":"audio/opus","clockRate":48000,)"
                       R"("channels":2,"sdpFmtpLine":"minptime=10;useinbandfec=1"})");
  }
  {
    auto s = std::make_unique<RTCDataChannelStats>("RTCDataChannel_1", 12);
    s->label = "signal";
    s->datachannelid = 1;
    s->state = "open";
    s->messagesSent = 3;
    s->bytesSent = 300;
    cases.emplace_back(std::move(s),
                       R"({"type":"data-channel","id":"RTCDataChannel_1","timestamp":12,)"
                       R"("label":"signal","datachannelid":1,"state":"open","messagesSent":3,)"
                       R"("bytesSent":300})");
  }
  {
    auto s = std::make_unique<RTCIceCandidatePairStats>("RTCIceCandidatePair_a_b", 13);
    s->transportId = "RTCTransport_0_1";
    s->localCandidateId = "RTCIceCandidate_a";
    s->remoteCandidateId = "RTCIceCandidate_b";
    s->state = "succeeded";
    s->priority = 9007199254740993ULL;
    s->nominated = true;
    s->currentRoundTripTime = 0.025;
    s->bestConnection = true;
    s->standby_connection = false;
    s->is_p2p = false;
    cases.emplace_back(
        std::move(s),
        R"({"type":"candidate-pair","id":"RTCIceCandidatePair_a_b","timestamp":13,)"
        R"("transportId":"RTCTransport_0_1","localCandidateId":"RTCIceCandidate_a",)"
        R"("remoteCandidateId":"RTCIceCandidate_b","state":"succeeded",)"
        R"("priority":9007199254740992,"nominated":true,"currentRoundTripTime":0.025,)"
        R"("bestConnection":true,"standby_connection":false,"is_p2p":false})");
  }
  {
    auto s = std::make_unique<RTCLocalIceCandidateStats>("RTCIceCandidate_a", 14);
    s->transportId = "RTCTransport_0_1";
    s->ip = "127.0.0.1";
    s->port = 5000;
    s->protocol = "udp";
    s->candidateType = "host";
    s->priority = 2122260223;
    cases.emplace_back(std::move(s),
                       R"({"type":"local-candidate","id":"RTCIceCandidate_a","timestamp":14,)"
                       R"("transportId":"RTCTransport_0_1","isRemote":false,"ip":"127.0.0.1",)"
                       R"("port":5000,"protocol":"udp","candidateType":"host",)"
                       R"("priority":2122260223,"deleted":false})");
  }
  {
    auto s = std::make_unique<RTCRemoteIceCandidateStats>("RTCIceCandidate_b", 15);
    s->networkType = "ethernet";
    s->deleted = true;
    cases.emplace_back(std::move(s),
                       R"({"type":"remote-candidate","id":"RTCIceCandidate_b","timestamp":15,)"
                       R"("isRemote":true,"networkType":"ethernet","deleted":true})");
  }
  {
    auto s = std::make_unique<RTCInboundRTPStreamStats>("RTCInboundRTPAudioStream_7", 16);
    s->ssrc = 7;
    s->mediaType = "audio";
    s->codecId = "RTCCodec_0_Inbound_111";
    s->packetsLost = -2;
    s->jitter = 0.5;
    s->stall_start_time = {1700000000000LL};
    s->stall_segment_duration = {120, 80};
    s->rev_ltr_info = std::vector<uint32_t>{};
    cases.emplace_back(
        std::move(s),
        R"({"type":"inbound-rtp","id":"RTCInboundRTPAudioStream_7","timestamp":16,"ssrc":7,)"
        R"("isRemote":false,"mediaType":"audio","codecId":"RTCCodec_0_Inbound_111",)"
        R"("packetsLost":-2,"jitter":0.5,"stall_start_time":[ 1700000000000],)"
        R"("stall_segment_duration":[ 120,80],"playout_delay_min":-1,"playout_delay_max":-1,)"
        R"("rev_ltr_info":[]})");
  }
  {
    auto s = std::make_unique<RTCOutboundRTPStreamStats>("RTCOutboundRTPVideoStream_9", 17);
    s->ssrc = 9;
    s->bytesSent = 1200;
    s->rtt = -1;
    s->mediaBitratebps_2 = 250000;
    s->frames_dropby_capturer = {0, 1};
    cases.emplace_back(
        std::move(s),
        R"({"type":"outbound-rtp","id":"RTCOutboundRTPVideoStream_9","timestamp":17,"ssrc":9,)"
        R"("isRemote":false,"bytesSent":1200,"rtt":-1,"frames_dropby_capturer":[ 0,1],)"
        R"("mediaBitratebps":250000})");
  }
  {
    auto s = std::make_unique<RTCMediaStreamStats>("RTCMediaStream_s1", 18);
    s->streamIdentifier = "s1";
    s->trackIds = {"RTCMediaStreamTrack_a", "RTCMediaStreamTrack_b"};
    cases.emplace_back(std::move(s),
                       R"({"type":"stream","id":"RTCMediaStream_s1","timestamp":18,)"
                       R"("streamIdentifier":"s1",)"
                       R"("trackIds":[ "RTCMediaStreamTrack_a","RTCMediaStreamTrack_b"]})");
  }
  {
    auto s = std::make_unique<RTCMediaStreamTrackStats>("RTCMediaStreamTrack_a", 19, "audio");
    s->trackIdentifier = "mic";
    s->jitterBufferFlushes = 2;
    s->agcMode = -1;
    s->agcMode_2 = 3;
    s->sync_ntp_offset_ms = {5, -5};
    s->sim_enc_qp_variance = {0.5};
    s->sim_cfg_encode_bps = {-1};
    s->overall_score = 4.5;
    cases.emplace_back(
        std::move(s),
        R"({"type":"track","id":"RTCMediaStreamTrack_a","timestamp":19,)"
        R"("trackIdentifier":"mic","kind":"audio","jitterBufferFlushes":2,"agcMode":-1,)"
        R"("agcMode":3,"sync_ntp_offset_ms":[ 5,-5],"sim_cfg_encode_bps":[ -1],)"
        R"("sim_enc_qp_variance":[ 0.5],"overall_score":4.5})");
  }
  {
    auto s = std::make_unique<RTCPeerConnectionStats>("RTCPeerConnection", 250);
    s->dataChannelsOpened = 1;
    s->dataChannelsClosed = 0;
    cases.emplace_back(std::move(s),
                       R"({"type":"peer-connection","id":"RTCPeerConnection","timestamp":250,)"
                       R"("dataChannelsOpened":1,"dataChannelsClosed":0})");
  }
  {
    auto s = std::make_unique<RTCTransportStats>("RTCTransport_0_1", 20);
    s->bytesSent = 10;
    s->dtlsState = "connected";
    s->selectedCandidatePairId = "RTCIceCandidatePair_a_b";
    s->transport_type = "udp";
    cases.emplace_back(std::move(s),
                       R"({"type":"transport","id":"RTCTransport_0_1","timestamp":20,)"
                       R"("bytesSent":10,"dtlsState":"connected",)"
                       R"("selectedCandidatePairId":"RTCIceCandidatePair_a_b",)"
                       R"("transport_type":"udp"})");
  }
  {
    auto s = std::make_unique<RTCPerfControllerStats>("RTCPerfController", 21);
    s->unit_limit_state = 1;
    s->unit_global_state = 2;
    s->unit_local_state = 9007199254740993LL;
    cases.emplace_back(std::move(s),
                       R"({"type":"perf_controller","id":"RTCPerfController","timestamp":21,)"
                       R"("unit_limit_state":1,"unit_global_state":2,)"
                       R"("unit_local_state":9007199254740992})");
  }
  {
    auto s = std::make_unique<RTCPerformanceStats>("RTCPerformance", 22);
    s->cpu_app_usage = 0.125;
    s->cpu_cores = 8;
    s->battery_level = -1;
    s->free_memory = 4096;
    s->cpu_cur_frequency = 2400;
    cases.emplace_back(std::move(s),
                       R"({"type":"performance","id":"RTCPerformance","timestamp":22,)"
                       R"("cpu_app_usage":0.125,"cpu_cores":8,"battery_level":-1,)"
                       R"("free_memory":4096,"cpu_cur_frequency":2400})");
  }
  std::set<std::string> kinds;
  for (const auto& [stats, json] : cases) {
    SCOPED_TRACE(stats->type());
    kinds.insert(stats->type());
    EXPECT_EQ(stats->ToJson(), json);
  }
  EXPECT_EQ(kinds.size(), StatsOneOfEachClass(0).size());
}

// Every member of every record defined: the text is valid JSON with one key
// per member (a shared name once per member), and each value reads back.
TEST(StatsRecordTest, FullyFilledRecordsWriteEveryMemberAsValidJson) {
  for (auto& stats : StatsOneOfEachClass(123)) {
    SCOPED_TRACE(stats->type());
    StatsFillEveryMember(*stats, 0);
    const std::string json = stats->ToJson();
    Json::CharReaderBuilder builder;
    builder["rejectDupKeys"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    ASSERT_TRUE(reader->parse(json.data(), json.data() + json.size(), &root, &errors)) << errors;
    const std::vector<std::string> names = StatsMemberNames(*stats);
    const std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(root.size(), distinct.size() + 3);
    EXPECT_EQ(root["timestamp"].asInt64(), 123);
    size_t keys = 0;
    for (size_t pos = json.find("\":"); pos != std::string::npos; pos = json.find("\":", pos + 1))
      ++keys;
    EXPECT_EQ(keys, stats->Members().size() + 3);
    for (const RTCStatsMemberInterface* m : stats->Members()) {
      const Json::Value& v = root[m->name()];
      ASSERT_FALSE(v.isNull()) << m->name();
      if (m->is_string())
        EXPECT_EQ(v.asString(), m->ValueToString()) << m->name();
      EXPECT_EQ(v.isArray(), m->is_sequence()) << m->name();
    }
  }
}

// Ids and texts come from the network (remote labels, track ids): quotes,
// backslashes and control characters are escaped, so the document stays
// valid JSON and reads back to the same texts.
TEST(StatsRecordTest, TextsWithQuotesAndControlCharactersStayValidJson) {
  const std::string odd = "a\"b\\c\nd\x01e";
  RTCCodecStats codec("RTCCodec_" + odd, 7);
  codec.mimeType = odd;
  const std::string json = codec.ToJson();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  ASSERT_TRUE(reader->parse(json.data(), json.data() + json.size(), &root, &errors)) << json;
  EXPECT_EQ(root["id"].asString(), "RTCCodec_" + odd);
  EXPECT_EQ(root["mimeType"].asString(), odd);
  EXPECT_EQ(codec.mimeType.ValueToString(), odd);
}

TEST(StatsRecordTest, CopiesKeepEveryMemberAndStayIndependent) {
  for (auto& stats : StatsOneOfEachClass(55)) {
    SCOPED_TRACE(stats->type());
    StatsFillEveryMember(*stats, 3);
    std::unique_ptr<RTCStats> copy = stats->copy();
    EXPECT_STREQ(copy->type(), stats->type());
    EXPECT_EQ(copy->id(), stats->id());
    EXPECT_EQ(copy->timestamp_us(), 55);
    EXPECT_TRUE(*copy == *stats);
    EXPECT_EQ(copy->ToJson(), stats->ToJson());
    // Changing the copy leaves the source as it was.
    const std::string before = stats->ToJson();
    StatsFillEveryMember(*copy, 1000);
    EXPECT_FALSE(*copy == *stats);
    EXPECT_EQ(stats->ToJson(), before);
  }
  // A partly filled inbound record keeps its initially defined members.
  RTCInboundRTPStreamStats in("in", 1);
  in.bytesReceived = 5;
  auto copy = in.copy();
  const auto& c = static_cast<const RTCInboundRTPStreamStats&>(*copy);
  EXPECT_TRUE(c.isRemote.is_defined());
  EXPECT_EQ(*c.playout_delay_min, -1);
  EXPECT_EQ(*c.playout_delay_max, -1);
  EXPECT_EQ(*c.bytesReceived, 5u);
  EXPECT_FALSE(c.packetsReceived.is_defined());
}

TEST(StatsRecordTest, EqualityComparesTypeIdAndMembersButNotTimestamps) {
  RTCOutboundRTPStreamStats a("o", 1), b("o", 2);
  EXPECT_TRUE(a == b);
  a.mediaBitratebps = 5;
  EXPECT_FALSE(a == b);  // the first of the two same-named members differs
  b.mediaBitratebps = 5;
  EXPECT_TRUE(a == b);
  b.mediaBitratebps_2 = 5;
  EXPECT_FALSE(a == b);

  RTCIceCandidatePairStats p("p", 0), q("p", 0);
  q.standby_connection = false;
  EXPECT_FALSE(p == q);

  RTCLocalIceCandidateStats local("c", 0);
  RTCRemoteIceCandidateStats remote("c", 0);
  EXPECT_FALSE(local == remote);
  RTCCodecStats other_id("d", 0), codec("c", 0);
  EXPECT_FALSE(other_id == codec);
  RTCPeerConnectionStats undefined("pc", 0), zero("pc", 0);
  zero.dataChannelsOpened = 0;
  EXPECT_FALSE(undefined == zero);

  // Both same-named members defined: the key twice, the first member first.
  a.mediaBitratebps_2 = 6;
  const std::string json = a.ToJson();
  EXPECT_NE(json.find(R"("mediaBitratebps":5,"mediaBitratebps":6)"), std::string::npos) << json;
}

std::unique_ptr<RTCStats> StatsCodec(const std::string& id, uint32_t pt) {
  auto codec = std::make_unique<RTCCodecStats>(id, 0);
  codec->payloadType = pt;
  return codec;
}

TEST(StatsReportTest, AddGetTakeKeepTheFirstRecordOfAnId) {
  auto report = RTCStatsReport::Create(99);
  EXPECT_EQ(report->timestamp_us(), 99);
  EXPECT_EQ(report->ToJson(), "");
  report->AddStats(StatsCodec("b", 1));
  EXPECT_EQ(report->ToJson(), "[" + report->Get("b")->ToJson() + "]");
  report->AddStats(StatsCodec("b", 2));
  report->AddStats(StatsCodec("a", 3));
  report->AddStats(StatsCodec("ab", 4));
  ASSERT_EQ(report->size(), 3u);
  EXPECT_EQ(*static_cast<const RTCCodecStats*>(report->Get("b"))->payloadType, 1u);
  EXPECT_EQ(report->Get("c"), nullptr);
  EXPECT_EQ(report->Take("c"), nullptr);

  std::vector<std::string> ids;
  for (const RTCStats& stats : *report)
    ids.push_back(stats.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "ab", "b"}));
  EXPECT_EQ(report->ToJson(), "[" + report->Get("a")->ToJson() + "," +
                                  report->Get("ab")->ToJson() + "," +
                                  report->Get("b")->ToJson() + "]");

  auto taken = report->Take("ab");
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->id(), "ab");
  EXPECT_EQ(report->Get("ab"), nullptr);
  EXPECT_EQ(report->size(), 2u);
}

TEST(StatsReportTest, MergeKeepsTargetRecordsAndEmptiesTheSource) {
  auto target = RTCStatsReport::Create(1);
  target->AddStats(StatsCodec("a", 1));
  target->AddStats(StatsCodec("b", 2));
  auto source = RTCStatsReport::Create(2);
  source->AddStats(StatsCodec("b", 20));
  source->AddStats(StatsCodec("c", 30));
  RTCStatsReport* raw_source = source.get();
  raw_source->AddRef();  // keep it alive to look at it after the merge
  target->TakeMembersFrom(std::move(source));
  EXPECT_EQ(raw_source->size(), 0u);
  EXPECT_EQ(raw_source->timestamp_us(), 2);
  raw_source->Release();
  EXPECT_EQ(target->timestamp_us(), 1);
  ASSERT_EQ(target->size(), 3u);
  EXPECT_EQ(*static_cast<const RTCCodecStats*>(target->Get("b"))->payloadType, 2u);
  EXPECT_EQ(*static_cast<const RTCCodecStats*>(target->Get("c"))->payloadType, 30u);

  auto copy = target->Copy();
  EXPECT_EQ(copy->timestamp_us(), 1);
  EXPECT_EQ(copy->ToJson(), target->ToJson());
  EXPECT_NE(copy->Get("a"), target->Get("a"));
}

// A report as the collector would build it for one outbound stream, with a
// reference cycle (certificate issuer) and records nobody references.
rtc::scoped_refptr<RTCStatsReport> StatsConnectedReport() {
  auto report = RTCStatsReport::Create(7);
  auto out = std::make_unique<RTCOutboundRTPStreamStats>("out", 7);
  out->trackId = "track";
  out->transportId = "tr";
  out->codecId = "codec";
  out->associateStatsId = "missing";
  report->AddStats(std::move(out));
  report->AddStats(std::make_unique<RTCMediaStreamTrackStats>("track", 7, "video"));
  report->AddStats(StatsCodec("codec", 96));
  auto tr = std::make_unique<RTCTransportStats>("tr", 7);
  tr->selectedCandidatePairId = "pair";
  tr->localCertificateId = "cert_l";
  tr->remoteCertificateId = "cert_r";
  report->AddStats(std::move(tr));
  auto pair = std::make_unique<RTCIceCandidatePairStats>("pair", 7);
  pair->transportId = "tr";
  pair->localCandidateId = "lc";
  pair->remoteCandidateId = "rc";
  report->AddStats(std::move(pair));
  auto lc = std::make_unique<RTCLocalIceCandidateStats>("lc", 7);
  lc->transportId = "tr";
  report->AddStats(std::move(lc));
  report->AddStats(std::make_unique<RTCRemoteIceCandidateStats>("rc", 7));
  auto cl = std::make_unique<RTCCertificateStats>("cert_l", 7);
  cl->issuerCertificateId = "cert_r";
  report->AddStats(std::move(cl));
  auto cr = std::make_unique<RTCCertificateStats>("cert_r", 7);
  cr->issuerCertificateId = "cert_l";
  report->AddStats(std::move(cr));
  auto in = std::make_unique<RTCInboundRTPStreamStats>("in", 7);
  in->codecId = "codec_in";
  report->AddStats(std::move(in));
  report->AddStats(StatsCodec("codec_in", 97));
  auto ms = std::make_unique<RTCMediaStreamStats>("ms", 7);
  ms->trackIds = {"track", "track_in"};
  report->AddStats(std::move(ms));
  report->AddStats(std::make_unique<RTCMediaStreamTrackStats>("track_in", 7, "audio"));
  return report;
}

TEST(StatsReportTest, ReferencedIdsFollowTheDefinedIdMembers) {
  auto report = StatsConnectedReport();
  struct Case {
    const char* id;
    std::vector<std::string> referenced;
  };
  const Case cases[] = {
      {"out", {"missing", "track", "tr", "codec"}},
      {"in", {"codec_in"}},
      {"tr", {"pair", "cert_l", "cert_r"}},
      {"pair", {"tr", "lc", "rc"}},
      {"lc", {"tr"}},
      {"rc", {}},
      {"cert_l", {"cert_r"}},
      {"ms", {"track", "track_in"}},
      {"codec", {}},
      {"track", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const RTCStats* stats = report->Get(c.id);
    ASSERT_NE(stats, nullptr);
    std::vector<std::string> ids;
    for (const std::string* id : CollectReferencedIds(*stats))
      ids.push_back(*id);
    EXPECT_EQ(ids, c.referenced);
  }
}

TEST(StatsReportTest, TakeReferencedStatsCutsTheReportToOneStream) {
  auto full = StatsConnectedReport();
  const std::string before = full->ToJson();
  auto source = full->Copy();
  RTCStatsReport* raw_source = source.get();
  raw_source->AddRef();
  auto cut = TakeReferencedStats(std::move(source), {"out", "nobody"});
  EXPECT_EQ(cut->timestamp_us(), 7);
  std::vector<std::string> ids;
  for (const RTCStats& stats : *cut)
    ids.push_back(stats.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"cert_l", "cert_r", "codec", "lc", "out", "pair",
                                           "rc", "tr", "track"}));
  std::vector<std::string> left;
  for (const RTCStats& stats : *raw_source)
    left.push_back(stats.id());
  EXPECT_EQ(left, (std::vector<std::string>{"codec_in", "in", "ms", "track_in"}));
  raw_source->Release();
  // The delivered report that was copied is untouched.
  EXPECT_EQ(full->ToJson(), before);
}

}  // namespace
}  // namespace webrtc
