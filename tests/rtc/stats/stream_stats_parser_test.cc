// The stream statistics parser and its member table: which statistics
// object member lands in which record member, how the record serializes to
// the event log's stream record (decoded with the protobuf runtime), and the
// parser's own rules (track lists, media kinds, dispatch, conversions).
#include "rtc/stats/stream_stats_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <json/json.h>

#include "rtc/engine/stats_event_log_sinks.h"
#include "rtc/stats/stream_stats_fields.h"
#include "rtc/util/logsdk/event_log.pb.h"
#include "rtc/stats/stream_stats_wire.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/scoped_temp_dir.h"
#include "tests/rtc/stats/stats_report_objects.h"

namespace vedodado {
namespace {

using testing::MediaStreamObject;
using testing::RtpObject;
using testing::SetStatsMember;
using webrtc::RTCStatsMemberInterface;

const char* KindName(StreamStatsKind kind) {
  static const char* const kNames[] = {
      "bool",        "int32",      "uint32",      "int64",      "uint64",      "float",
      "double",      "string",     "enum",        "list_bool",  "list_int32",  "list_uint32",
      "list_int64",  "list_double", "list_string", "list_enum"};
  return kNames[static_cast<int>(kind)];
}

TEST(StreamStatsFieldTableTest, MembersFollowTheStreamRecordFieldOrder) {
  const auto& fields = StreamStatsFields();
  EXPECT_EQ(fields.front().field_number, 83);
  EXPECT_EQ(fields.back().field_number, 1588);
  std::set<std::string> names;
  for (size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(fields[i].field_name);
    EXPECT_EQ(fields[i].member, i);
    if (i > 0) EXPECT_GT(fields[i].field_number, fields[i - 1].field_number);
    EXPECT_TRUE(names.insert(fields[i].field_name).second);
    for (const StreamStatsRule& rule : fields[i].rules) {
      const bool reads_member =
          rule.how == StreamStatsHow::kMember || rule.how == StreamStatsHow::kDerived;
      EXPECT_EQ(reads_member, rule.key != nullptr);
      if (reads_member) EXPECT_EQ(rule.sources & ~0xFF, 0) << "object rules read objects only";
      if (rule.how == StreamStatsHow::kStreamInfo) EXPECT_EQ(rule.sources & 0xFF, 0);
    }
  }
}

// One source of the member table: the object that carries it and the
// stream direction under which it is read.
struct SourceCase {
  uint16_t source;
  const char* name;
  bool video;
  int32_t direction;
};

const SourceCase kSourceCases[] = {
    {kAI, "AI", false, 1}, {kAO, "AO", false, 0}, {kAL, "AL", false, 0}, {kAR, "AR", false, 1},
    {kVI, "VI", true, 1},  {kVO, "VO", true, 0},  {kVL, "VL", true, 0},  {kVR, "VR", true, 1},
};

std::unique_ptr<webrtc::RTCStats> ObjectFor(const SourceCase& c) {
  const std::string media = c.video ? "video" : "audio";
  if (c.source & (kAI | kVI))
    return RtpObject<webrtc::RTCInboundRTPStreamStats>("RTCInboundRTP_1", "track_1", media);
  if (c.source & (kAO | kVO))
    return RtpObject<webrtc::RTCOutboundRTPStreamStats>("RTCOutboundRTP_1", "track_1", media);
  return std::make_unique<webrtc::RTCMediaStreamTrackStats>("track_1", 0, media.c_str());
}

StreamStatsInfo InfoFor(int32_t direction) {
  StreamStatsInfo info;
  info.description.texts = {"room", "me", "ms1", "stream1", "peer", "pc"};
  info.description.direction = direction;
  info.interval = 2000;
  return info;
}

bool Translated(uint16_t member) {
  static const std::set<uint16_t> kTranslated = {
      kMemberVideoAbnormalCode, kMemberAutoScc,     kMemberPrepFrontAecMode,
      kMemberPrepFrontAecLevel, kMemberPrepAecScene, kMemberMicDagcType,
      kMemberMicAagcType,       kMemberMicAinrType, kMemberInputStreamState};
  return kTranslated.count(member) != 0;
}

// The value the table's conversion gives for a member set by SetStatsMember
// with `v`; empty when the two kinds do not meet.
std::optional<StreamStatsValue> Expected(const RTCStatsMemberInterface& m, StreamStatsKind kind,
                                         int64_t v) {
  const bool sequence = m.is_sequence();
  const bool text = m.type() == RTCStatsMemberInterface::kString;
  switch (kind) {
    case StreamStatsKind::kString:
      return StreamStatsValue(text ? "t" + std::to_string(v) : m.ValueToString());
    case StreamStatsKind::kListString:
      if (m.type() != RTCStatsMemberInterface::kSequenceString) return std::nullopt;
      return StreamStatsValue(std::vector<std::string>{"t" + std::to_string(v), "t7"});
    case StreamStatsKind::kListDouble:
      if (!sequence || m.type() == RTCStatsMemberInterface::kSequenceString) return std::nullopt;
      return StreamStatsValue(std::vector<double>{static_cast<double>(v), 7.0});
    default:
      break;
  }
  if (IsListKind(kind)) {
    if (!sequence || m.type() == RTCStatsMemberInterface::kSequenceString) return std::nullopt;
    if (kind == StreamStatsKind::kListBool) return StreamStatsValue(std::vector<int64_t>{1, 1});
    return StreamStatsValue(std::vector<int64_t>{v, 7});
  }
  if (sequence || text) return std::nullopt;
  const bool is_bool = m.type() == RTCStatsMemberInterface::kBool;
  const int64_t n = is_bool ? 1 : v;
  switch (kind) {
    case StreamStatsKind::kBool:
      return StreamStatsValue(true);
    case StreamStatsKind::kInt32:
    case StreamStatsKind::kEnum:
      return StreamStatsValue(static_cast<int32_t>(n));
    case StreamStatsKind::kUint32:
      return StreamStatsValue(static_cast<uint32_t>(n));
    case StreamStatsKind::kInt64:
      return StreamStatsValue(n);
    case StreamStatsKind::kUint64:
      return StreamStatsValue(static_cast<uint64_t>(n));
    case StreamStatsKind::kFloat:
      return StreamStatsValue(static_cast<float>(n));
    case StreamStatsKind::kDouble:
      return StreamStatsValue(static_cast<double>(n));
    default:
      return std::nullopt;
  }
}

Json::Value JsonOf(const StreamStatsValue& value) {
  return std::visit(
      [](const auto& x) -> Json::Value {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::vector<int64_t>> ||
                      std::is_same_v<T, std::vector<double>> ||
                      std::is_same_v<T, std::vector<std::string>>) {
          Json::Value list(Json::arrayValue);
          for (const auto& e : x) {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, int64_t>)
              list.append(static_cast<Json::Int64>(e));
            else
              list.append(e);
          }
          return list;
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return Json::Value(static_cast<Json::Int64>(x));
        } else if constexpr (std::is_same_v<T, uint64_t>) {
          return Json::Value(static_cast<Json::UInt64>(x));
        } else if constexpr (std::is_same_v<T, float>) {
          return Json::Value(static_cast<double>(x));
        } else {
          return Json::Value(x);
        }
      },
      value);
}

void WriteJson(const std::string& path, const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  std::ofstream(path) << Json::writeString(builder, value);
}

// Every object rule of the table, for every source: a report holding the
// stream's media-stream object and one object of the source with each
// member set to its own value; the record member of each rule holds that
// value converted to the member's kind. Then the filled record goes through
// the wire writer and the protobuf runtime.
TEST(StreamStatsParserTest, EveryObjectRuleFillsItsMemberAndDecodesFromTheStreamRecord) {
  corvane_test::ScopedTempDir dir;
  Json::Value table(Json::arrayValue);
  for (const StreamStatsField& f : StreamStatsFields()) {
    Json::Value row;
    row["field"] = f.field_number;
    row["name"] = f.field_name;
    row["kind"] = KindName(f.kind);
    table.append(row);
  }
  WriteJson(dir.path() + "/table.json", table);
  int checked_rules = 0;
  for (const SourceCase& c : kSourceCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<webrtc::RTCStats> object = ObjectFor(c);
    std::map<std::string, int64_t> values;
    int64_t next = 100;
    for (const RTCStatsMemberInterface* m : object->Members()) {
      const std::string name = m->name();
      if (name == "trackId" || name == "mediaType" || name == "kind") continue;
      values[name] = next;
      SetStatsMember(*object, name, next++);
    }
    std::map<std::string, const RTCStatsMemberInterface*> members;
    for (const RTCStatsMemberInterface* m : object->Members()) members[m->name()] = m;
    auto report = webrtc::RTCStatsReport::Create(0);
    report->AddStats(MediaStreamObject("ms1", {"track_1"}));
    report->AddStats(std::move(object));
    StreamStatsInfo info = InfoFor(c.direction);
    StreamStatsReport record;
    const bool filled = c.video
                            ? StreamStatsParser::IntegrateVideoStreamStatsReport(*report, record, info)
                            : StreamStatsParser::IntegrateAudioStreamStatsReport(*report, record, info);
    ASSERT_TRUE(filled);
    Json::Value expected(Json::objectValue);
    std::set<uint16_t> expected_members;
    for (const StreamStatsField& f : StreamStatsFields()) {
      for (const StreamStatsRule& rule : f.rules) {
        if (!(rule.sources & c.source) || !rule.key) continue;
        if (Translated(f.member)) continue;
        auto m = members.find(rule.key);
        std::optional<StreamStatsValue> want;
        if (m != members.end()) want = Expected(*m->second, f.kind, values[rule.key]);
        if (!want && f.always) want = DefaultStreamStatsValue(f.kind);
        SCOPED_TRACE(std::string(f.field_name) + " from " + rule.key);
        if (!want) {
          EXPECT_FALSE(record.Has(f.member));
          continue;
        }
        ASSERT_TRUE(record.Has(f.member));
        EXPECT_TRUE(*record.Get(f.member) == *want);
        ++checked_rules;
      }
    }
    // Everything set, from the rules or the stream information, goes to
    // the stream record.
    for (const StreamStatsField& f : StreamStatsFields()) {
      if (record.Has(f.member)) expected[std::to_string(f.field_number)] = JsonOf(*record.Get(f.member));
    }
    WriteJson(dir.path() + "/expected.json", expected);
    std::ofstream(dir.path() + "/record.bin", std::ios::binary)
        << StreamStatsWireWriter().Write(record);
    const std::string command = "/usr/bin/python3 " CORVANE_TEST_SOURCE_DIR
                                "/tests/rtc/stats/decode_stream_record.py " + dir.path();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  EXPECT_GT(checked_rules, 600);
}

// The common members come from the stream information.
TEST(StreamStatsParserTest, CommonMembersComeFromTheStreamInformation) {
  auto report = webrtc::RTCStatsReport::Create(0);
  report->AddStats(MediaStreamObject("ms1", {"track_1"}));
  report->AddStats(RtpObject<webrtc::RTCInboundRTPStreamStats>("in", "track_1", "audio"));
  StreamStatsInfo info = InfoFor(1);
  info.description.later_texts = {"vid", "session", "x"};
  info.description.flags[0] = true;
  info.flag_a = true;
  info.interval = 1234;
  StreamStatsReport record;
  ASSERT_TRUE(StreamStatsParser::IntegrateAudioStreamStatsReport(*report, record, info));
  EXPECT_EQ(*record.GetAs<std::string>(kMemberRoomId), "room");
  EXPECT_EQ(*record.GetAs<std::string>(kMemberUserId), "me");
  EXPECT_EQ(*record.GetAs<std::string>(kMemberStreamId), "stream1");
  EXPECT_EQ(*record.GetAs<std::string>(kMemberStreamUserId), "peer");
  EXPECT_EQ(*record.GetAs<std::string>(kMemberPcSessionId), "pc");
  EXPECT_EQ(*record.GetAs<std::string>(kMemberRtcVid), "vid");
  EXPECT_EQ(*record.GetAs<std::string>(kMemberRtcSessionId), "session");
  EXPECT_EQ(*record.GetAs<std::string>(kMemberMediaType), "audio");
  EXPECT_EQ(*record.GetAs<std::string>(kMemberDirection), "down");
  EXPECT_EQ(*record.GetAs<bool>(kMemberFirstFlag), true);
  EXPECT_EQ(*record.GetAs<uint32_t>(kMemberInterval), 1234u);
  EXPECT_EQ(*record.GetAs<bool>(kMemberFlagA), true);
  EXPECT_EQ(*record.GetAs<bool>(kMemberFlagB), false);
  EXPECT_EQ(*record.GetAs<bool>(kMemberNoRoomAndUser), false);
}

TEST(StreamStatsParserTest, MissingMediaStreamObjectLogsAndFillsNothing) {
  testing::LogCapture log;
  auto report = webrtc::RTCStatsReport::Create(0);
  report->AddStats(RtpObject<webrtc::RTCInboundRTPStreamStats>("in", "track_1", "audio"));
  StreamStatsInfo info = InfoFor(1);
  StreamStatsReport audio, video;
  EXPECT_FALSE(StreamStatsParser::IntegrateAudioStreamStatsReport(*report, audio, info));
  EXPECT_EQ(audio.CountSet(), 0u);
  EXPECT_FALSE(StreamStatsParser::IntegrateVideoStreamStatsReport(*report, video, info));
  EXPECT_TRUE(video.Has(kMemberRoomId));  // set before the track lookup; dropped by the caller
  std::vector<std::string> texts;
  for (const auto& line : log.Lines()) {
    if (line.tag == "Stats") texts.push_back(line.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "StreamStatsParser::IntegrateAudioStreamStatsReport, get media track is failed",
                       "StreamStatsParser::IntegrateVideoStreamStatsReport, get media track is failed"}));
}

TEST(StreamStatsParserTest, DispatchFollowsTypeKindDirectionAndTrackList) {
  struct Case {
    const char* what;
    int32_t direction;
    std::function<std::unique_ptr<webrtc::RTCStats>()> make;
    bool audio_fills;
    bool video_fills;
  };
  const std::vector<Case> cases = {
      {"inbound audio, remote", 1,
       [] { return RtpObject<webrtc::RTCInboundRTPStreamStats>("o", "track_1", "audio"); }, true, false},
      {"inbound audio, local", 0,
       [] { return RtpObject<webrtc::RTCInboundRTPStreamStats>("o", "track_1", "audio"); }, false, false},
      {"outbound audio, local", 0,
       [] { return RtpObject<webrtc::RTCOutboundRTPStreamStats>("o", "track_1", "audio"); }, true, false},
      {"outbound audio, remote", 1,
       [] { return RtpObject<webrtc::RTCOutboundRTPStreamStats>("o", "track_1", "audio"); }, false, false},
      {"outbound video, remote", 1,
       [] { return RtpObject<webrtc::RTCOutboundRTPStreamStats>("o", "track_1", "video"); }, false, true},
      {"outbound, unknown track", 0,
       [] { return RtpObject<webrtc::RTCOutboundRTPStreamStats>("o", "track_9", "video"); }, false, false},
      {"outbound, empty media type", 0,
       [] { return RtpObject<webrtc::RTCOutboundRTPStreamStats>("o", "track_1", ""); }, false, false},
      {"track video, local", 0,
       [] { return std::make_unique<webrtc::RTCMediaStreamTrackStats>("track_1", 0, "video"); }, false, true},
      {"track not listed", 0,
       [] { return std::make_unique<webrtc::RTCMediaStreamTrackStats>("track_2", 0, "audio"); }, false, false},
      {"track, direction 2", 2,
       [] { return std::make_unique<webrtc::RTCMediaStreamTrackStats>("track_1", 0, "audio"); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto report = webrtc::RTCStatsReport::Create(0);
    report->AddStats(MediaStreamObject("ms1", {"track_1"}));
    report->AddStats(c.make());
    StreamStatsInfo info = InfoFor(c.direction);
    StreamStatsReport audio, video;
    EXPECT_EQ(StreamStatsParser::IntegrateAudioStreamStatsReport(*report, audio, info), c.audio_fills);
    EXPECT_EQ(StreamStatsParser::IntegrateVideoStreamStatsReport(*report, video, info), c.video_fills);
  }
}

TEST(StreamStatsParserTest, LaterObjectOfTwoWinsAndUndefinedMembersAreMissing) {
  auto report = webrtc::RTCStatsReport::Create(0);
  report->AddStats(MediaStreamObject("ms1", {"track_1"}));
  auto first = RtpObject<webrtc::RTCOutboundRTPStreamStats>("RTCOutboundRTP_a", "track_1", "video");
  auto second = RtpObject<webrtc::RTCOutboundRTPStreamStats>("RTCOutboundRTP_b", "track_1", "video");
  SetStatsMember(*first, "sendBwe", 111);
  SetStatsMember(*first, "encQueueSize", 5);
  SetStatsMember(*second, "sendBwe", 222);
  report->AddStats(std::move(second));
  report->AddStats(std::move(first));
  StreamStatsInfo info = InfoFor(0);
  StreamStatsReport record;
  ASSERT_TRUE(StreamStatsParser::IntegrateVideoStreamStatsReport(*report, record, info));
  EXPECT_EQ(*record.GetAs<int32_t>(34), 222);  // sendBwe of the greater id
  EXPECT_EQ(*record.GetAs<int32_t>(12), 5);    // only the first object had it
  EXPECT_FALSE(record.Has(13));                // framesDroppedByCapturer never defined
}

TEST(StreamStatsParserTest, ValueTranslationsOfSingleMembers) {
  struct Case {
    uint16_t member;
    const char* key;
    int64_t source;  // -1: member absent
    std::optional<int32_t> stored;
  };
  const std::vector<Case> cases = {
      {kMemberPrepFrontAecMode, "prep_front_aec_mode", 0, 1},
      {kMemberPrepFrontAecMode, "prep_front_aec_mode", -1, 1},
      {kMemberPrepAecScene, "prep_aec_scene", 4, 5},
      {kMemberMicDagcType, "mic_dagc_type", 3, 2},
      {kMemberMicDagcType, "mic_dagc_type", 2, 0},
      {kMemberMicDagcType, "mic_dagc_type", -1, std::nullopt},
      {kMemberMicAinrType, "mic_ainr_type", 2, 5},
      {kMemberMicAinrType, "mic_ainr_type", 5, 4},
      {kMemberMicAagcType, "mic_aagc_type", 2, 2},
      {kMemberInputStreamState, "input_stream_state", 3, 3},
      {kMemberInputStreamState, "input_stream_state", 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.source));
    auto report = webrtc::RTCStatsReport::Create(0);
    report->AddStats(MediaStreamObject("ms1", {"track_1"}));
    auto track = std::make_unique<webrtc::RTCMediaStreamTrackStats>("track_1", 0, "audio");
    if (c.source >= 0) ASSERT_TRUE(SetStatsMember(*track, c.key, c.source));
    report->AddStats(std::move(track));
    StreamStatsInfo info = InfoFor(0);
    StreamStatsReport record;
    ASSERT_TRUE(StreamStatsParser::IntegrateAudioStreamStatsReport(*report, record, info));
    if (c.stored) {
      ASSERT_TRUE(record.Has(c.member));
      EXPECT_EQ(*record.GetAs<int32_t>(c.member), *c.stored);
    } else {
      EXPECT_FALSE(record.Has(c.member));
    }
  }
}

TEST(StreamStatsParserTest, SendStepKeepsWorkingValuesBetweenReports) {
  StreamStatsInfo info = InfoFor(0);
  const int64_t counts[] = {5000, 8000, 1000};
  const uint64_t deltas[] = {5000, 3000, 0};
  for (int i = 0; i < 3; ++i) {
    auto report = webrtc::RTCStatsReport::Create(0);
    report->AddStats(MediaStreamObject("ms1", {"track_1"}));
    auto out = RtpObject<webrtc::RTCOutboundRTPStreamStats>("o", "track_1", "audio");
    SetStatsMember(*out, "bytesSent", counts[i]);
    SetStatsMember(*out, "rtt", (int64_t{1} << 32) + 5);
    SetStatsMember(*out, "bandwidth", 300);
    report->AddStats(std::move(out));
    StreamStatsReport record;
    ASSERT_TRUE(StreamStatsParser::IntegrateAudioStreamStatsReport(*report, record, info));
    EXPECT_EQ(info.audio_bytes_delta, deltas[i]);
  }
  EXPECT_EQ(info.audio_bytes, 1000u);
  EXPECT_EQ(info.B1(stream_block::kAudioRtt), 5u);
  EXPECT_EQ(info.B1f(stream_block::kAudioBandwidth), 300.0f);
  EXPECT_EQ(info.audio_net_jitter, 0u);
}

TEST(StreamStatsParserTest, StallAccumulationUsesSixtyFourBitTime) {
  StreamStatsInfo info = InfoFor(1);
  info.description.video_accumulate_enabled = true;
  info.description.render_stats.stall_500_time = 500;
  info.interval = 0;
  StreamStatsReport record;
  StreamStatsParser::FillVideoReceiveSummaryFields(record, info);  // first: nothing added
  EXPECT_EQ(info.video_accumulated_value_ms, 0u);
  EXPECT_EQ(info.video_accumulated_time_ms, 2000u);
  StreamStatsParser::FillVideoReceiveSummaryFields(record, info);
  EXPECT_EQ(info.video_accumulated_value_ms, 500u);
  EXPECT_EQ(info.video_accumulated_ratio_percent, 12u);  // 500 * 100 / 4000
  // Past 2^32 ms (49.7 days) the time keeps counting instead of wrapping.
  info.video_accumulated_time_ms = (uint64_t{1} << 32) - 1000;
  info.interval = 2000;
  StreamStatsParser::FillVideoReceiveSummaryFields(record, info);
  EXPECT_EQ(info.video_accumulated_time_ms, (uint64_t{1} << 32) + 1000);
  EXPECT_EQ(info.video_accumulated_ratio_percent, 0u);
  info.description.video_accumulate_enabled = false;
  StreamStatsParser::FillVideoReceiveSummaryFields(record, info);
  EXPECT_EQ(info.video_accumulated_ratio_percent, 0u);
  EXPECT_EQ(info.video_accumulated_value_ms, 1000u);
}

TEST(StreamStatsParserTest, GradesHaveClosedUpperBounds) {
  const std::vector<std::pair<int64_t, int32_t>> delays = {
      {-1, 0}, {0, 1}, {200, 1}, {201, 2}, {800, 2}, {1500, 3}, {2500, 4}, {2501, 5}};
  for (auto [d, level] : delays) EXPECT_EQ(StreamStatsParser::GradeDelay(d), level) << d;
  const std::vector<std::pair<double, int32_t>> ratios = {
      {-0.1, 0}, {0.01, 1}, {0.1, 2}, {0.2, 3}, {0.3, 4}, {0.31, 5}, {std::nan(""), 5}};
  for (auto [r, level] : ratios) EXPECT_EQ(StreamStatsParser::GradeRatio(r), level) << r;
}

TEST(StreamStatsReportTest, CopiesShareValuesAndSettingACopyLeavesTheSource) {
  StreamStatsReport a;
  a.Set(1, uint32_t{640});
  a.Set(1, int32_t{5});  // another kind than the member's: ignored
  StreamStatsReport b = a;
  EXPECT_EQ(a.Get(1), b.Get(1));
  b.Set(1, uint32_t{320});
  EXPECT_EQ(*a.GetAs<uint32_t>(1), 640u);
  StreamStatsReport c = std::move(b);
  EXPECT_FALSE(b.Has(1));  // NOLINT(bugprone-use-after-move): a move empties the source
  EXPECT_EQ(*c.GetAs<uint32_t>(1), 320u);
}

}  // namespace
}  // namespace vedodado

namespace vedodado {
namespace {

// The record filled through the member table parses as the event log's
// stream record of the generated schema, field for field: serializing the
// parsed message gives back the same bytes (no unknown or misplaced field).
TEST(StreamStatsParserTest, RecordParsesAsTheGeneratedStreamRecord) {
  auto report = webrtc::RTCStatsReport::Create(0);
  report->AddStats(MediaStreamObject("ms1", {"track_1"}));
  auto track = std::make_unique<webrtc::RTCMediaStreamTrackStats>("track_1", 0, "video");
  int64_t v = 1;
  for (const RTCStatsMemberInterface* m : track->Members()) {
    if (std::string(m->name()) != "kind") SetStatsMember(*track, m->name(), v++);
  }
  report->AddStats(std::move(track));
  StreamStatsInfo info = InfoFor(0);
  StreamStatsReport record;
  ASSERT_TRUE(StreamStatsParser::IntegrateVideoStreamStatsReport(*report, record, info));
  const std::string bytes = StreamStatsWireWriter().Write(record);
  std::shared_ptr<StreamsInfoMessage> message = StreamRecordMessage(record);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->SerializeAsString(), bytes);
  EXPECT_EQ(message->room_id(), "room");
  EXPECT_EQ(message->media_type(), "video");
  EXPECT_EQ(message->direction(), "up");
  EXPECT_EQ(message->capwidth(), *record.GetAs<uint32_t>(1));
  EXPECT_TRUE(message->has_capwidth());
  EXPECT_FALSE(message->has_field_83());
}

}  // namespace
}  // namespace vedodado

namespace vedodado {
namespace {

// The received stream's end-to-end total: the inbound object's end-to-end
// delay and capture-to-encode time plus the audio track's post-decode delay
// (audio) or the rendering's decode-to-render cost (video), in 32 bits; 0
// while the end-to-end delay is 0. The track objects' report id is empty.
TEST(StreamStatsParserTest, EndToEndTotalSumsTheParsesDelays) {
  struct Case {
    const char* name;
    bool video;
    int64_t e2e, cap_to_enc, own;
    int32_t total;
  };
  const Case cases[] = {
      {"audio", false, 150, 10, 40, 200},
      {"audio without end-to-end delay", false, 0, 10, 40, 0},
      {"video", true, 100, 20, 30, 150},
      {"video without end-to-end delay", true, 0, 20, 30, 0},
      {"audio wraps in 32 bits", false, 4294967295, 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* media = c.video ? "video" : "audio";
    auto report = webrtc::RTCStatsReport::Create(0);
    report->AddStats(MediaStreamObject("ms1", {"RTCMediaStreamTrack_1"}));
    auto in = RtpObject<webrtc::RTCInboundRTPStreamStats>("RTCInboundRTPStream_1",
                                                          "RTCMediaStreamTrack_1", media);
    SetStatsMember(*in, "e2eDelayMS", c.e2e);
    SetStatsMember(*in, "cap_to_enc_elapse", c.cap_to_enc);
    report->AddStats(std::move(in));
    auto track = std::make_unique<webrtc::RTCMediaStreamTrackStats>("RTCMediaStreamTrack_1", 0,
                                                                    media);
    if (!c.video) SetStatsMember(*track, "post_delay", c.own);
    report->AddStats(std::move(track));
    StreamStatsInfo info = InfoFor(1);
    info.description.render_stats.dec2rnd_cost = static_cast<int32_t>(c.own);
    StreamStatsReport record;
    ASSERT_TRUE(c.video ? StreamStatsParser::IntegrateVideoStreamStatsReport(*report, record, info)
                        : StreamStatsParser::IntegrateAudioStreamStatsReport(*report, record, info));
    ASSERT_TRUE(record.Has(kMemberE2eDelayTotal));
    EXPECT_EQ(*record.GetAs<int32_t>(kMemberE2eDelayTotal), c.total);
    ASSERT_TRUE(record.Has(kMemberReportId));
    EXPECT_EQ(*record.GetAs<std::string>(kMemberReportId), "");
  }
  // A sent stream's objects compute neither.
  auto report = webrtc::RTCStatsReport::Create(0);
  report->AddStats(MediaStreamObject("ms1", {"a"}));
  report->AddStats(std::make_unique<webrtc::RTCMediaStreamTrackStats>("a", 0, "audio"));
  StreamStatsInfo info = InfoFor(0);
  StreamStatsReport record;
  ASSERT_TRUE(StreamStatsParser::IntegrateAudioStreamStatsReport(*report, record, info));
  EXPECT_FALSE(record.Has(kMemberE2eDelayTotal));
  EXPECT_FALSE(record.Has(kMemberReportId));
}

TEST(StreamStatsParserTest, TrackObjectsCarryTheDescriptionsExtraValues) {
  auto report = webrtc::RTCStatsReport::Create(0);
  report->AddStats(MediaStreamObject("ms1", {"a", "v"}));
  report->AddStats(std::make_unique<webrtc::RTCMediaStreamTrackStats>("a", 0, "audio"));
  report->AddStats(std::make_unique<webrtc::RTCMediaStreamTrackStats>("v", 0, "video"));
  StreamStatsInfo info = InfoFor(0);
  info.description.stream_extra = {1, int64_t{1} << 40, -3, 4, 5, 6};
  StreamStatsReport audio, video;
  ASSERT_TRUE(StreamStatsParser::IntegrateAudioStreamStatsReport(*report, audio, info));
  ASSERT_TRUE(StreamStatsParser::IntegrateVideoStreamStatsReport(*report, video, info));
  EXPECT_EQ(*video.GetAs<int32_t>(kMemberStreamExtra1), 1);
  EXPECT_EQ(*video.GetAs<int64_t>(kMemberStreamExtra1 + 1), int64_t{1} << 40);
  EXPECT_EQ(*video.GetAs<int64_t>(kMemberStreamExtra1 + 2), -3);
  EXPECT_EQ(*video.GetAs<int32_t>(kMemberStreamExtra1 + 3), 4);
  EXPECT_EQ(*audio.GetAs<int32_t>(kMemberStreamExtra5), 5);
  EXPECT_EQ(*audio.GetAs<int32_t>(kMemberStreamExtra5 + 1), 6);
  EXPECT_FALSE(audio.Has(kMemberStreamExtra1));
  // Members the local video track never carries are written as 0.
  EXPECT_EQ(*video.GetAs<uint32_t>(303), 0u);
  EXPECT_EQ(*video.GetAs<std::string>(33), "");
}

// Members no statistic feeds: a received audio stream's inbound object
// writes the two fixed values (1.0 and 0.0, eight-byte doubles in the stream
// record), a received video track the audio user the stream information
// names; the other objects leave them out.
TEST(StreamStatsParserTest, FixedAndStreamInformationMembersOfReceivedStreams) {
  struct Case {
    const char* name;
    bool video;
    bool inbound;  // else the track object
    int32_t direction;
    const char* sync_user;
    bool fixed;
    std::optional<std::string> reported_sync_user;
  };
  const Case cases[] = {
      {"received audio, inbound", false, true, 1, "u2", true, std::nullopt},
      {"received audio, track", false, false, 1, "u2", false, std::nullopt},
      {"received video, inbound", true, true, 1, "u2", false, std::nullopt},
      {"received video, track", true, false, 1, "u2", false, "u2"},
      {"received video, track, unlinked", true, false, 1, "", false, ""},
      {"sent video, track", true, false, 0, "u2", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* media = c.video ? "video" : "audio";
    auto report = webrtc::RTCStatsReport::Create(0);
    report->AddStats(MediaStreamObject("ms1", {"RTCMediaStreamTrack_1"}));
    if (c.inbound) {
      report->AddStats(RtpObject<webrtc::RTCInboundRTPStreamStats>("RTCInboundRTPStream_1",
                                                                   "RTCMediaStreamTrack_1", media));
    } else {
      report->AddStats(
          std::make_unique<webrtc::RTCMediaStreamTrackStats>("RTCMediaStreamTrack_1", 0, media));
    }
    StreamStatsInfo info = InfoFor(c.direction);
    info.description.sync_audio_user_id = c.sync_user;
    StreamStatsReport record;
    ASSERT_TRUE(c.video ? StreamStatsParser::IntegrateVideoStreamStatsReport(*report, record, info)
                        : StreamStatsParser::IntegrateAudioStreamStatsReport(*report, record, info));
    std::shared_ptr<StreamsInfoMessage> message = StreamRecordMessage(record);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->has_field_314(), c.fixed);
    EXPECT_EQ(message->has_field_323(), c.fixed);
    if (c.fixed) {
      EXPECT_EQ(*record.GetAs<double>(kMemberRecvFixedOne), 1.0);
      EXPECT_EQ(*record.GetAs<double>(kMemberRecvFixedZero), 0.0);
      EXPECT_EQ(message->field_314(), 1.0);
      EXPECT_EQ(message->field_323(), 0.0);
    }
    EXPECT_EQ(message->has_sync_audio_user_id(), c.reported_sync_user.has_value());
    if (c.reported_sync_user) EXPECT_EQ(message->sync_audio_user_id(), *c.reported_sync_user);
  }
}

}  // namespace
}  // namespace vedodado
