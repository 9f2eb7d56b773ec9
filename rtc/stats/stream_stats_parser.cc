#include "rtc/stats/stream_stats_parser.h"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "src/vexa/base/quill_basic_log.h"
#include "webrtc/api/stats/rtc_stats.h"
#include "webrtc/api/stats/rtc_stats_report.h"
#include "webrtc/api/stats/rtcstats_objects.h"

namespace vedodado {
namespace {

using webrtc::RTCStatsMemberInterface;
using MemberMap = std::map<std::string_view, const RTCStatsMemberInterface*>;

constexpr char kStreamParserTag[] = "Stats";

MemberMap StreamParserMemberMap(const webrtc::RTCStats& stats) {
  MemberMap map;
  for (const RTCStatsMemberInterface* m : stats.Members()) {
    if (m->is_defined()) map[m->name()] = m;  // a later equal name wins
  }
  return map;
}

template <typename T>
const T& StreamParserValueOf(const RTCStatsMemberInterface& m) {
  return static_cast<const webrtc::RTCStatsMember<T>&>(m).value();
}

template <typename To>
To StreamParserSaturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<To>::lowest()))
    return std::numeric_limits<To>::lowest();
  if (v >= static_cast<double>(std::numeric_limits<To>::max()))
    return std::numeric_limits<To>::max();
  return static_cast<To>(v);
}

// A scalar statistics value in the widest form of its kind.
struct StreamParserScalar {
  enum { kSigned, kUnsigned, kReal } form = kSigned;
  int64_t s = 0;
  uint64_t u = 0;
  double d = 0;
};

std::optional<StreamParserScalar> StreamParserScalarOf(const RTCStatsMemberInterface& m) {
  StreamParserScalar v;
  switch (m.type()) {
    case RTCStatsMemberInterface::kBool:
      v.form = StreamParserScalar::kUnsigned;
      v.u = StreamParserValueOf<bool>(m) ? 1 : 0;
      return v;
    case RTCStatsMemberInterface::kInt32:
      v.s = StreamParserValueOf<int32_t>(m);
      return v;
    case RTCStatsMemberInterface::kInt64:
      v.s = StreamParserValueOf<int64_t>(m);
      return v;
    case RTCStatsMemberInterface::kUint32:
      v.form = StreamParserScalar::kUnsigned;
      v.u = StreamParserValueOf<uint32_t>(m);
      return v;
    case RTCStatsMemberInterface::kUint64:
      v.form = StreamParserScalar::kUnsigned;
      v.u = StreamParserValueOf<uint64_t>(m);
      return v;
    case RTCStatsMemberInterface::kDouble:
      v.form = StreamParserScalar::kReal;
      v.d = StreamParserValueOf<double>(m);
      return v;
    default:
      return std::nullopt;
  }
}

template <typename To>
To StreamParserCast(const StreamParserScalar& v) {
  if constexpr (std::is_floating_point_v<To>) {
    switch (v.form) {
      case StreamParserScalar::kSigned:
        return static_cast<To>(v.s);
      case StreamParserScalar::kUnsigned:
        return static_cast<To>(v.u);
      default:
        return static_cast<To>(v.d);
    }
  } else {
    switch (v.form) {
      case StreamParserScalar::kSigned:
        return static_cast<To>(v.s);  // keeps the low bits
      case StreamParserScalar::kUnsigned:
        return static_cast<To>(v.u);
      default:
        return StreamParserSaturate<To>(v.d);
    }
  }
}

std::optional<std::vector<int64_t>> StreamParserIntList(const RTCStatsMemberInterface& m) {
  switch (m.type()) {
    case RTCStatsMemberInterface::kSequenceInt32: {
      const auto& in = StreamParserValueOf<std::vector<int32_t>>(m);
      return std::vector<int64_t>(in.begin(), in.end());
    }
    case RTCStatsMemberInterface::kSequenceUint32: {
      const auto& in = StreamParserValueOf<std::vector<uint32_t>>(m);
      return std::vector<int64_t>(in.begin(), in.end());
    }
    case RTCStatsMemberInterface::kSequenceInt64:
      return StreamParserValueOf<std::vector<int64_t>>(m);
    case RTCStatsMemberInterface::kSequenceDouble: {
      std::vector<int64_t> out;
      for (double d : StreamParserValueOf<std::vector<double>>(m))
        out.push_back(StreamParserSaturate<int64_t>(d));
      return out;
    }
    default:
      return std::nullopt;
  }
}

// The member's value as the record kind; empty when the two do not meet
// (a text or a list for a number, a number for a list).
std::optional<StreamStatsValue> StreamParserConvert(const RTCStatsMemberInterface& m,
                                                    StreamStatsKind kind) {
  switch (kind) {
    case StreamStatsKind::kString:
      if (m.type() == RTCStatsMemberInterface::kString)
        return StreamStatsValue(StreamParserValueOf<std::string>(m));
      return StreamStatsValue(m.ValueToString());
    case StreamStatsKind::kListString:
      if (m.type() != RTCStatsMemberInterface::kSequenceString) return std::nullopt;
      return StreamStatsValue(StreamParserValueOf<std::vector<std::string>>(m));
    case StreamStatsKind::kListDouble: {
      if (m.type() == RTCStatsMemberInterface::kSequenceDouble)
        return StreamStatsValue(StreamParserValueOf<std::vector<double>>(m));
      std::optional<std::vector<int64_t>> ints = StreamParserIntList(m);
      if (!ints) return std::nullopt;
      return StreamStatsValue(std::vector<double>(ints->begin(), ints->end()));
    }
    default:
      break;
  }
  if (IsListKind(kind)) {
    std::optional<std::vector<int64_t>> ints = StreamParserIntList(m);
    if (!ints) return std::nullopt;
    if (kind == StreamStatsKind::kListInt32 || kind == StreamStatsKind::kListEnum) {
      for (int64_t& e : *ints) e = static_cast<int32_t>(e);
    } else if (kind == StreamStatsKind::kListUint32) {
      for (int64_t& e : *ints) e = static_cast<uint32_t>(e);
    } else if (kind == StreamStatsKind::kListBool) {
      for (int64_t& e : *ints) e = e != 0 ? 1 : 0;
    }
    return StreamStatsValue(std::move(*ints));
  }
  std::optional<StreamParserScalar> v = StreamParserScalarOf(m);
  if (!v) return std::nullopt;
  switch (kind) {
    case StreamStatsKind::kBool:
      return StreamStatsValue(StreamParserCast<double>(*v) != 0);
    case StreamStatsKind::kInt32:
    case StreamStatsKind::kEnum:
      return StreamStatsValue(StreamParserCast<int32_t>(*v));
    case StreamStatsKind::kUint32:
      return StreamStatsValue(StreamParserCast<uint32_t>(*v));
    case StreamStatsKind::kInt64:
      return StreamStatsValue(StreamParserCast<int64_t>(*v));
    case StreamStatsKind::kUint64:
      return StreamStatsValue(StreamParserCast<uint64_t>(*v));
    case StreamStatsKind::kFloat:
      return StreamStatsValue(StreamParserCast<float>(*v));
    case StreamStatsKind::kDouble:
      return StreamStatsValue(StreamParserCast<double>(*v));
    default:
      return std::nullopt;
  }
}

// Value translations of single members. `absent` is what a missing source
// gives: -1 leaves the member empty.
struct StreamParserTranslation {
  uint16_t member;
  int32_t absent;
  int32_t (*map)(int32_t);
};

int32_t StreamParserKeep(int32_t v) { return v; }
int32_t StreamParserPlusOne(int32_t v) { return v + 1; }
int32_t StreamParserAutoScc(int32_t v) { return v == 0 ? 1 : v == 1 ? 2 : 0; }
int32_t StreamParserDagc(int32_t v) { return v == 1 ? 1 : v == 3 ? 2 : 0; }
int32_t StreamParserAagc(int32_t v) { return v == 1 || v == 2 ? v : 0; }
int32_t StreamParserAinr(int32_t v) {
  switch (v) {
    case 1:
      return 1;
    case 2:
      return 5;
    case 3:
      return 2;
    case 4:
      return 3;
    case 5:
      return 4;
    default:
      return 0;
  }
}
int32_t StreamParserInputState(int32_t v) { return v >= 1 && v <= 3 ? v : 0; }

constexpr StreamParserTranslation kStreamParserTranslations[] = {
    {kMemberVideoAbnormalCode, 0, StreamParserKeep},
    {kMemberAutoScc, -1, StreamParserAutoScc},
    {kMemberPrepFrontAecMode, 1, StreamParserPlusOne},
    {kMemberPrepFrontAecLevel, 1, StreamParserPlusOne},
    {kMemberPrepAecScene, 1, StreamParserPlusOne},
    {kMemberMicDagcType, -1, StreamParserDagc},
    {kMemberMicAagcType, -1, StreamParserAagc},
    {kMemberMicAinrType, -1, StreamParserAinr},
    {kMemberInputStreamState, -1, StreamParserInputState},
};

const StreamParserTranslation* StreamParserTranslationOf(uint16_t member) {
  for (const StreamParserTranslation& t : kStreamParserTranslations) {
    if (t.member == member) return &t;
  }
  return nullptr;
}

// The object rules of one source (kAI .. kVR), in member order; built once.
struct StreamParserSourceRule {
  const StreamStatsField* field;
  const StreamStatsRule* rule;
};
const std::vector<StreamParserSourceRule>& StreamParserRulesOf(uint16_t source) {
  static const std::array<std::vector<StreamParserSourceRule>, 8> kBySource = [] {
    std::array<std::vector<StreamParserSourceRule>, 8> by_source;
    for (const StreamStatsField& field : StreamStatsFields()) {
      for (const StreamStatsRule& rule : field.rules) {
        if (rule.how != StreamStatsHow::kMember && rule.how != StreamStatsHow::kDerived) continue;
        for (int bit = 0; bit < 8; ++bit) {
          if (rule.sources & (1u << bit)) by_source[bit].push_back({&field, &rule});
        }
      }
    }
    return by_source;
  }();
  int bit = 0;
  while (bit < 7 && !(source & (1u << bit))) ++bit;
  return kBySource[static_cast<size_t>(bit)];
}

void StreamParserApplyRules(const MemberMap& map, uint16_t source, StreamStatsReport& record) {
  for (const StreamParserSourceRule& entry : StreamParserRulesOf(source)) {
    const StreamStatsField& field = *entry.field;
    auto it = map.find(entry.rule->key);
    const StreamParserTranslation* translation = StreamParserTranslationOf(field.member);
    if (translation) {
      if (it != map.end()) {
        std::optional<StreamStatsValue> v = StreamParserConvert(*it->second, StreamStatsKind::kInt32);
        if (v) record.Set(field.member, translation->map(std::get<int32_t>(*v)));
      } else if (translation->absent >= 0) {
        record.Set(field.member, translation->absent);
      }
      continue;
    }
    std::optional<StreamStatsValue> value;
    if (it != map.end()) value = StreamParserConvert(*it->second, field.kind);
    if (!value && field.always) value = DefaultStreamStatsValue(field.kind);
    if (value) record.Set(field.member, std::move(*value));
  }
}

// Value-or-default reads of the working-value steps.
template <typename T>
T StreamParserRead(const MemberMap& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end()) return T{};
  std::optional<StreamParserScalar> v = StreamParserScalarOf(*it->second);
  return v ? StreamParserCast<T>(*v) : T{};
}

bool StreamParserHas(const MemberMap& map, const char* key) { return map.count(key) != 0; }

int32_t StreamParserRemoteQuality(int32_t v) { return v < 1 ? 0 : v; }

// Working values of the sending side (outbound-rtp).
void StreamParserSendStep(const MemberMap& map, bool video, StreamStatsInfo& info) {
  namespace b = stream_block;
  const int32_t tx_quality = StreamParserRead<int32_t>(map, "local_tx_quality");
  info.SetB2(video ? b::kVideoLocalTx : b::kAudioLocalTx, static_cast<uint32_t>(tx_quality));
  info.SetB2(video ? b::kVideoNetwork : b::kAudioNetwork,
             static_cast<uint32_t>(StreamParserRead<int32_t>(map, "network_quality")));
  info.SetB2f(b::kTxBweStatus, static_cast<float>(StreamParserRead<int32_t>(map, "local_tx_bwe_status")));
  info.SetB2f(b::kTxBweKbps, static_cast<float>(StreamParserRead<int32_t>(map, "local_tx_bwe_kbps")));
  const uint64_t bytes = StreamParserRead<uint64_t>(map, "bytesSent");
  uint64_t& last = video ? info.video_bytes : info.audio_bytes;
  (video ? info.video_bytes_delta : info.audio_bytes_delta) = bytes > last ? bytes - last : 0;
  last = bytes;
  info.SetB1f(video ? b::kVideoBandwidth : b::kAudioBandwidth,
              static_cast<float>(StreamParserRead<double>(map, "bandwidth")));
  const int32_t rtt = static_cast<int32_t>(static_cast<uint32_t>(StreamParserRead<int64_t>(map, "rtt")));
  info.SetB1(video ? b::kVideoRtt : b::kAudioRtt, static_cast<uint32_t>(rtt));
  if (video) {
    info.enc_target_framerate = StreamParserRead<int32_t>(map, "encTargetFramerate");
    info.framerate_sent = StreamParserRead<uint32_t>(map, "framerateSent");
    info.target_media_bitrate = StreamParserRead<int32_t>(map, "targetMediaBitratebps");
    info.enc_bitrate_kbps = StreamParserRead<int32_t>(map, "encBitratebps") / 1000;
  }
  info.SetB2f(video ? b::kVideoFractionLost : b::kAudioFractionLost,
              static_cast<float>(StreamParserRead<double>(map, "fractionLost")));
  (video ? info.video_uplink_loss_rate : info.audio_uplink_loss_rate) =
      static_cast<float>(StreamParserRead<double>(map, "uplink_lostrate"));
  (video ? info.video_sent_bitrate : info.audio_sent_bitrate) =
      StreamParserRead<uint32_t>(map, "sent_bitrate");
  info.qos_qdelay_jitter = StreamParserRead<int32_t>(map, "qos_qdelay_jitter");
  uint32_t& jitter = video ? info.video_net_jitter : info.audio_net_jitter;
  jitter = 0;
  if (StreamParserHas(map, "net_jitter")) {
    jitter = static_cast<uint32_t>(
        StreamParserSaturate<int64_t>(StreamParserRead<double>(map, "net_jitter") + 0.5));
  }
  if (StreamParserHas(map, "fraction_net_loss_ratio"))
    info.fraction_net_loss_ratio = StreamParserRead<double>(map, "fraction_net_loss_ratio");
  if (StreamParserHas(map, "gcc_available_bandwidth"))
    info.gcc_available_bandwidth = StreamParserRead<uint32_t>(map, "gcc_available_bandwidth");
}

// Working values of the receiving side (inbound-rtp).
void StreamParserReceiveStep(const MemberMap& map, bool video, StreamStatsInfo& info) {
  namespace b = stream_block;
  info.SetB1f(video ? b::kVideoBandwidth : b::kAudioBandwidth,
              static_cast<float>(StreamParserRead<double>(map, "bandwidth")));
  info.SetB1(video ? b::kVideoRtt : b::kAudioRtt, StreamParserRead<uint32_t>(map, "rttms"));
  info.SetB2f(video ? b::kVideoFractionLost : b::kAudioFractionLost,
              static_cast<float>(StreamParserRead<double>(map, "fractionLost")));
  auto remote = [&](int slot, const char* key) {
    info.SetB2(slot, static_cast<uint32_t>(StreamParserRemoteQuality(StreamParserRead<int32_t>(map, key))));
  };
  if (video) {
    remote(b::kVideoRemoteRx, "remote_rx_quality");
    remote(b::kVideoRemoteTxQoe, "remote_tx_qoe_quality");
  } else {
    remote(b::kAudioRemoteRx, "remote_rx_quality");
    remote(b::kAudioRemoteTx, "remote_tx_quality");
    remote(b::kAudioRemoteTxQoe, "remote_tx_qoe_quality");
  }
  info.SetB2(video ? b::kVideoNetwork : b::kAudioNetwork,
             static_cast<uint32_t>(StreamParserRead<int32_t>(map, "network_quality")));
  info.SetB2f(b::kRxBweKbps, static_cast<float>(StreamParserRead<int32_t>(map, "local_rx_bwe_kbps")));
  info.SetB2f(b::kRxBweStatus, static_cast<float>(StreamParserRead<int32_t>(map, "local_rx_bwe_status")));
  if (StreamParserHas(map, "fraction_net_loss_ratio"))
    info.fraction_net_loss_ratio = StreamParserRead<double>(map, "fraction_net_loss_ratio");
  (video ? info.video_e2e_delay : info.audio_e2e_delay) = StreamParserRead<uint32_t>(map, "e2eDelayMS");
  (video ? info.video_cap_to_enc_elapse : info.audio_cap_to_enc_elapse) =
      static_cast<int32_t>(StreamParserRead<uint32_t>(map, "cap_to_enc_elapse"));
}

// The end-to-end total: capture-to-encode time + the stream's own delay
// figure + the end-to-end delay, summed in 32 bits; 0 while no end-to-end
// delay is known.
int32_t StreamParserE2eTotal(int32_t cap_to_enc, uint32_t own_delay, uint32_t e2e_delay) {
  if (e2e_delay == 0) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(cap_to_enc) + own_delay + e2e_delay);
}

// Members computed from several values of one parse.
void StreamParserComputedStep(const MemberMap& map, uint16_t source, const StreamStatsInfo& info,
                              StreamStatsReport& record) {
  // The objects carry no member "id": the report identifier is empty.
  if (source == kAR || source == kVR) record.Set(kMemberReportId, std::string());
  if (source == kAI) {
    record.Set(kMemberRecvFixedOne, 1.0);
    record.Set(kMemberRecvFixedZero, 0.0);
  }
  if (source == kVR) record.Set(kMemberSyncAudioUserId, info.description.sync_audio_user_id);
  if (source == kAR) {
    record.Set(kMemberE2eDelayTotal,
               StreamParserE2eTotal(info.audio_cap_to_enc_elapse,
                                    StreamParserRead<uint32_t>(map, "post_delay"),
                                    info.audio_e2e_delay));
  } else if (source == kVI) {
    record.Set(kMemberE2eDelayTotal,
               StreamParserE2eTotal(info.video_cap_to_enc_elapse,
                                    static_cast<uint32_t>(info.description.render_stats.dec2rnd_cost),
                                    info.video_e2e_delay));
  }
}

void StreamParserLogNoTracks(const char* function, const char* text) {
  LogMessage(kLogWarning, VD_FROM_HERE, function, kStreamParserTag) << text;
}


}  // namespace

bool StreamStatsParser::GetTrackIds(const webrtc::RTCStatsReport& report,
                                    std::vector<std::string>& track_ids,
                                    const std::string& media_stream_id) {
  const webrtc::RTCStats* stream = report.Get("RTCMediaStream_" + media_stream_id);
  if (!stream) return false;
  MemberMap map = StreamParserMemberMap(*stream);
  auto it = map.find("trackIds");
  if (it == map.end() || it->second->type() != RTCStatsMemberInterface::kSequenceString)
    return false;
  track_ids = StreamParserValueOf<std::vector<std::string>>(*it->second);
  return true;
}

int StreamStatsParser::MediaKindOf(const webrtc::RTCStats& stats,
                                   const std::vector<std::string>& track_ids) {
  const std::string_view type = stats.type();
  // The record classes carry these members once each: read them directly.
  const auto* rtp = dynamic_cast<const webrtc::RTCRTPStreamStats*>(&stats);
  const auto* track = dynamic_cast<const webrtc::RTCMediaStreamTrackStats*>(&stats);
  auto text_of = [&stats, rtp, track](std::string_view name) -> std::string {
    if (rtp && name == "trackId") return rtp->trackId.value();
    if (rtp && name == "mediaType") return rtp->mediaType.value();
    if (track && name == "kind") return track->kind.value();
    std::string text;
    for (const RTCStatsMemberInterface* m : stats.Members()) {
      if (name == m->name()) {
        text = m->type() == RTCStatsMemberInterface::kString
                   ? StreamParserValueOf<std::string>(*m)
                   : m->ValueToString();
      }
    }
    return text;
  };
  auto kind_of = [](const std::string& media) { return media == "video" ? 2 : media == "audio" ? 1 : 0; };
  if (type == "inbound-rtp" || type == "outbound-rtp") {
    const std::string track = text_of("trackId");
    const std::string media = text_of("mediaType");
    if (track.empty() || media.empty()) return 0;
    for (const std::string& id : track_ids) {
      if (id == track) return kind_of(media);
    }
    return 0;
  }
  if (type == "track") return kind_of(text_of("kind"));
  return 0;
}

void StreamStatsParser::FillCommonStreamFields(const StreamStatsInfo& info,
                                               StreamStatsReport& record, const char* media_type) {
  const StreamStatsDescription& d = info.description;
  record.Set(kMemberRoomId, d.texts[0]);
  record.Set(kMemberUserId, d.texts[1]);
  record.Set(kMemberNoRoomAndUser, d.texts[0].empty() && d.texts[1].empty());
  record.Set(kMemberStreamUserId, d.texts[4]);
  record.Set(kMemberPcSessionId, d.texts[5]);
  record.Set(kMemberStreamId, d.texts[3]);
  record.Set(kMemberRtcVid, d.later_texts[0]);
  record.Set(kMemberMediaType, std::string(media_type));
  record.Set(kMemberDirection, std::string(d.direction == 1 ? "down" : "up"));
  record.Set(kMemberFirstFlag, d.flags[0]);
  record.Set(kMemberInterval, static_cast<uint32_t>(info.interval));
  record.Set(kMemberRtcSessionId, d.later_texts[1]);
  record.Set(kMemberFlagA, info.flag_a);
  record.Set(kMemberFlagB, info.flag_b);
}

void StreamStatsParser::FillVideoSendSummaryFields(StreamStatsReport& record,
                                                   StreamStatsInfo& info) {
  // Of the capture figures, only the model text has a field of its own in
  // the record; the others are kept in the description for the summaries.
  record.Set(kMemberHdrModelInfo, info.description.capture_stats.video_hdr_model_info);
}

void StreamStatsParser::FillVideoReceiveSummaryFields(StreamStatsReport& /*record*/,
                                                      StreamStatsInfo& info) {
  StreamRenderStats& r = info.description.render_stats;
  if (!info.description.video_accumulate_enabled) {
    info.video_accumulated_ratio_percent = 0;
    return;
  }
  const int64_t interval = info.interval;
  if (info.video_accumulated_time_ms != 0 &&
      static_cast<int64_t>(r.stall_500_time) <
          static_cast<int64_t>(info.video_accumulated_time_ms) + interval) {
    info.video_accumulated_value_ms += static_cast<uint32_t>(r.stall_500_time);
  }
  info.video_accumulated_time_ms += static_cast<uint64_t>(interval > 0 ? interval : 2000);
  info.video_accumulated_ratio_percent = static_cast<uint32_t>(
      static_cast<uint64_t>(info.video_accumulated_value_ms) * 100 / info.video_accumulated_time_ms);
}

void StreamStatsParser::FillAudioSummaryFields(StreamStatsReport& record, StreamStatsInfo& info) {
  const std::vector<StreamAuxEntry>& aux = info.description.aux_streams;
  if (aux.empty()) return;
  std::vector<std::string> names, addresses;
  for (const StreamAuxEntry& e : aux) {
    names.push_back(e.name);
    addresses.push_back(e.address);
  }
  record.Set(kMemberAuxStreamName, std::move(names));
  record.Set(kMemberAuxStreamAddr, std::move(addresses));
}

void StreamStatsParser::FillFromObject(const webrtc::RTCStats& stats, uint16_t source,
                                       StreamStatsInfo& info, StreamStatsReport& record) {
  const MemberMap map = StreamParserMemberMap(stats);
  if (source == kAO || source == kVO) StreamParserSendStep(map, source == kVO, info);
  if (source == kAI || source == kVI) StreamParserReceiveStep(map, source == kVI, info);
  if (source == kVO) {
    // The video send step also reads the round-trip time as "rtt".
    info.SetB1(stream_block::kVideoRtt,
               static_cast<uint32_t>(StreamParserRead<int64_t>(map, "rtt")));
  }
  const std::array<int64_t, 6>& extra = info.description.stream_extra;
  if (source == kVL) {
    record.Set(kMemberStreamExtra1, static_cast<int32_t>(extra[0]));
    record.Set(kMemberStreamExtra1 + 1, extra[1]);
    record.Set(kMemberStreamExtra1 + 2, extra[2]);
    record.Set(kMemberStreamExtra1 + 3, static_cast<int32_t>(extra[3]));
  } else if (source == kAL) {
    record.Set(kMemberStreamExtra5, static_cast<int32_t>(extra[4]));
    record.Set(kMemberStreamExtra5 + 1, static_cast<int32_t>(extra[5]));
  }
  StreamParserApplyRules(map, source, record);
  StreamParserComputedStep(map, source, info, record);
}

bool StreamStatsParser::IntegrateAudioStreamStatsReport(const webrtc::RTCStatsReport& report,
                                                        StreamStatsReport& record,
                                                        StreamStatsInfo& info) {
  std::vector<std::string> tracks;
  if (!GetTrackIds(report, tracks, info.description.texts[2])) {
    StreamParserLogNoTracks("vedodado::StreamStatsParser::IntegrateAudioStreamStatsReport",
                            "StreamStatsParser::IntegrateAudioStreamStatsReport, get media track "
                            "is failed");
    return false;
  }
  FillCommonStreamFields(info, record, "audio");
  FillAudioSummaryFields(record, info);
  const int32_t direction = info.description.direction;
  bool filled = false;
  for (const webrtc::RTCStats& stats : report) {
    const std::string_view type = stats.type();
    uint16_t source = 0;
    if (type == "inbound-rtp") {
      if (direction == 1 && MediaKindOf(stats, tracks) == 1) source = kAI;
    } else if (type == "outbound-rtp") {
      if (direction == 0 && MediaKindOf(stats, tracks) == 1) source = kAO;
    } else if (type == "track") {
      bool listed = false;
      for (const std::string& id : tracks) listed = listed || id == stats.id();
      if (listed && MediaKindOf(stats, tracks) == 1)
        source = direction == 1 ? kAR : direction == 0 ? kAL : 0;
    }
    if (!source) continue;
    FillFromObject(stats, source, info, record);
    filled = true;
  }
  return filled;
}

bool StreamStatsParser::IntegrateVideoStreamStatsReport(const webrtc::RTCStatsReport& report,
                                                        StreamStatsReport& record,
                                                        StreamStatsInfo& info) {
  FillCommonStreamFields(info, record, "video");
  const int32_t direction = info.description.direction;
  if (direction == 1) FillVideoReceiveSummaryFields(record, info);
  if (direction == 0) FillVideoSendSummaryFields(record, info);
  std::vector<std::string> tracks;
  if (!GetTrackIds(report, tracks, info.description.texts[2])) {
    StreamParserLogNoTracks("vedodado::StreamStatsParser::IntegrateVideoStreamStatsReport",
                            "StreamStatsParser::IntegrateVideoStreamStatsReport, get media track "
                            "is failed");
    return false;
  }
  bool filled = false;
  for (const webrtc::RTCStats& stats : report) {
    const std::string_view type = stats.type();
    uint16_t source = 0;
    if (type == "inbound-rtp") {
      if (direction == 1 && MediaKindOf(stats, tracks) == 2) source = kVI;
    } else if (type == "outbound-rtp") {
      if (MediaKindOf(stats, tracks) == 2) source = kVO;
    } else if (type == "track") {
      bool listed = false;
      for (const std::string& id : tracks) listed = listed || id == stats.id();
      if (listed && MediaKindOf(stats, tracks) == 2)
        source = direction == 1 ? kVR : direction == 0 ? kVL : 0;
    }
    if (!source) continue;
    FillFromObject(stats, source, info, record);
    filled = true;
  }
  return filled;
}

int32_t StreamStatsParser::GradeDelay(int64_t d) {
  if (d < 0) return 0;
  if (d <= 200) return 1;
  if (d <= 800) return 2;
  if (d <= 1500) return 3;
  if (d <= 2500) return 4;
  return 5;
}

int32_t StreamStatsParser::GradeRatio(double x) {
  if (x < 0) return 0;
  if (x <= 0.01) return 1;
  if (x <= 0.1) return 2;
  if (x <= 0.2) return 3;
  if (x <= 0.3) return 4;
  return 5;
}

}  // namespace vedodado
