#include "webrtc/api/stats/rtcstats_objects.h"

#include <string_view>
#include <utility>

#include "webrtc/api/stats/rtc_stats_report.h"

namespace webrtc {

// The two constructors of a record whose members all start undefined.
#define RTC_STATS_PLAIN_CTORS(Class, Base)                                   \
  Class::Class(std::string&& id, int64_t timestamp_us)                       \
      : Base(std::move(id), timestamp_us) {}                                 \
  Class::Class(const std::string& id, int64_t timestamp_us)                  \
      : Base(id, timestamp_us) {}

RTC_STATS_RECORD_IMPL(RTCCertificateStats, RTCStats, "certificate", RTC_CERTIFICATE_STATS_MEMBERS)
RTC_STATS_PLAIN_CTORS(RTCCertificateStats, RTCStats)

RTC_STATS_RECORD_IMPL(RTCCodecStats, RTCStats, "codec", RTC_CODEC_STATS_MEMBERS)
RTC_STATS_PLAIN_CTORS(RTCCodecStats, RTCStats)

RTC_STATS_RECORD_IMPL(RTCDataChannelStats, RTCStats, "data-channel", RTC_DATA_CHANNEL_STATS_MEMBERS)
RTC_STATS_PLAIN_CTORS(RTCDataChannelStats, RTCStats)

RTC_STATS_RECORD_IMPL(RTCIceCandidatePairStats, RTCStats, "candidate-pair",
                      RTC_CANDIDATE_PAIR_STATS_MEMBERS)
RTC_STATS_PLAIN_CTORS(RTCIceCandidatePairStats, RTCStats)

RTC_STATS_RECORD_IMPL(RTCIceCandidateStats, RTCStats, "abstract-ice-candidate",
                      RTC_ICE_CANDIDATE_STATS_MEMBERS)
RTCIceCandidateStats::RTCIceCandidateStats(std::string&& id, int64_t timestamp_us, bool is_remote)
    : RTCStats(std::move(id), timestamp_us) {
  isRemote = is_remote;
  deleted = false;
}
RTCIceCandidateStats::RTCIceCandidateStats(const std::string& id, int64_t timestamp_us,
                                           bool is_remote)
    : RTCIceCandidateStats(std::string(id), timestamp_us, is_remote) {}

const char RTCLocalIceCandidateStats::kType[] = "local-candidate";
RTCLocalIceCandidateStats::RTCLocalIceCandidateStats(std::string&& id, int64_t timestamp_us)
    : RTCIceCandidateStats(std::move(id), timestamp_us, false) {}
RTCLocalIceCandidateStats::RTCLocalIceCandidateStats(const std::string& id, int64_t timestamp_us)
    : RTCIceCandidateStats(id, timestamp_us, false) {}
std::unique_ptr<RTCStats> RTCLocalIceCandidateStats::copy() const {
  return std::unique_ptr<RTCStats>(new RTCLocalIceCandidateStats(*this));
}
const char* RTCLocalIceCandidateStats::type() const { return kType; }

const char RTCRemoteIceCandidateStats::kType[] = "remote-candidate";
RTCRemoteIceCandidateStats::RTCRemoteIceCandidateStats(std::string&& id, int64_t timestamp_us)
    : RTCIceCandidateStats(std::move(id), timestamp_us, true) {}
RTCRemoteIceCandidateStats::RTCRemoteIceCandidateStats(const std::string& id,
                                                       int64_t timestamp_us)
    : RTCIceCandidateStats(id, timestamp_us, true) {}
std::unique_ptr<RTCStats> RTCRemoteIceCandidateStats::copy() const {
  return std::unique_ptr<RTCStats>(new RTCRemoteIceCandidateStats(*this));
}
const char* RTCRemoteIceCandidateStats::type() const { return kType; }

RTC_STATS_RECORD_IMPL(RTCRTPStreamStats, RTCStats, "rtp", RTC_RTP_STATS_MEMBERS)
RTCRTPStreamStats::RTCRTPStreamStats(std::string&& id, int64_t timestamp_us)
    : RTCStats(std::move(id), timestamp_us) {
  isRemote = false;
}
RTCRTPStreamStats::RTCRTPStreamStats(const std::string& id, int64_t timestamp_us)
    : RTCRTPStreamStats(std::string(id), timestamp_us) {}

RTC_STATS_RECORD_IMPL(RTCInboundRTPStreamStats, RTCRTPStreamStats, "inbound-rtp",
                      RTC_INBOUND_STATS_MEMBERS)
RTCInboundRTPStreamStats::RTCInboundRTPStreamStats(std::string&& id, int64_t timestamp_us)
    : RTCRTPStreamStats(std::move(id), timestamp_us) {
  playout_delay_min = -1;
  playout_delay_max = -1;
}
RTCInboundRTPStreamStats::RTCInboundRTPStreamStats(const std::string& id, int64_t timestamp_us)
    : RTCInboundRTPStreamStats(std::string(id), timestamp_us) {}

RTC_STATS_RECORD_IMPL(RTCOutboundRTPStreamStats, RTCRTPStreamStats, "outbound-rtp",
                      RTC_OUTBOUND_STATS_MEMBERS)
RTC_STATS_PLAIN_CTORS(RTCOutboundRTPStreamStats, RTCRTPStreamStats)

RTC_STATS_RECORD_IMPL(RTCMediaStreamStats, RTCStats, "stream", RTC_STREAM_STATS_MEMBERS)
RTC_STATS_PLAIN_CTORS(RTCMediaStreamStats, RTCStats)

RTC_STATS_RECORD_IMPL(RTCMediaStreamTrackStats, RTCStats, "track", RTC_TRACK_STATS_MEMBERS)
RTCMediaStreamTrackStats::RTCMediaStreamTrackStats(std::string&& id, int64_t timestamp_us,
                                                   const char* kind)
    : RTCStats(std::move(id), timestamp_us) {
  this->kind = std::string(kind ? kind : "");
}
RTCMediaStreamTrackStats::RTCMediaStreamTrackStats(const std::string& id, int64_t timestamp_us,
                                                   const char* kind)
    : RTCMediaStreamTrackStats(std::string(id), timestamp_us, kind) {}

RTC_STATS_RECORD_IMPL(RTCPeerConnectionStats, RTCStats, "peer-connection",
                      RTC_PEER_CONNECTION_STATS_MEMBERS)
RTC_STATS_PLAIN_CTORS(RTCPeerConnectionStats, RTCStats)

RTC_STATS_RECORD_IMPL(RTCTransportStats, RTCStats, "transport", RTC_TRANSPORT_STATS_MEMBERS)
RTC_STATS_PLAIN_CTORS(RTCTransportStats, RTCStats)

RTC_STATS_RECORD_IMPL(RTCPerfControllerStats, RTCStats, "perf_controller",
                      RTC_PERF_CONTROLLER_STATS_MEMBERS)
RTC_STATS_PLAIN_CTORS(RTCPerfControllerStats, RTCStats)

RTC_STATS_RECORD_IMPL(RTCPerformanceStats, RTCStats, "performance", RTC_PERFORMANCE_STATS_MEMBERS)
RTC_STATS_PLAIN_CTORS(RTCPerformanceStats, RTCStats)

#undef RTC_STATS_PLAIN_CTORS

namespace {

void StatsAddIdIfDefined(const RTCStatsMember<std::string>& member,
                         std::vector<const std::string*>* ids) {
  if (member.is_defined())
    ids->push_back(&member.value());
}

}  // namespace

std::vector<const std::string*> CollectReferencedIds(const RTCStats& stats) {
  std::vector<const std::string*> ids;
  const std::string_view type = stats.type();
  if (type == RTCCertificateStats::kType) {
    StatsAddIdIfDefined(static_cast<const RTCCertificateStats&>(stats).issuerCertificateId, &ids);
  } else if (type == RTCIceCandidatePairStats::kType) {
    const auto& pair = static_cast<const RTCIceCandidatePairStats&>(stats);
    StatsAddIdIfDefined(pair.transportId, &ids);
    StatsAddIdIfDefined(pair.localCandidateId, &ids);
    StatsAddIdIfDefined(pair.remoteCandidateId, &ids);
  } else if (type == RTCLocalIceCandidateStats::kType ||
             type == RTCRemoteIceCandidateStats::kType) {
    StatsAddIdIfDefined(static_cast<const RTCIceCandidateStats&>(stats).transportId, &ids);
  } else if (type == RTCMediaStreamStats::kType) {
    const auto& stream = static_cast<const RTCMediaStreamStats&>(stats);
    if (stream.trackIds.is_defined()) {
      for (const std::string& id : stream.trackIds.value())
        ids.push_back(&id);
    }
  } else if (type == RTCInboundRTPStreamStats::kType ||
             type == RTCOutboundRTPStreamStats::kType) {
    const auto& rtp = static_cast<const RTCRTPStreamStats&>(stats);
    StatsAddIdIfDefined(rtp.associateStatsId, &ids);
    StatsAddIdIfDefined(rtp.trackId, &ids);
    StatsAddIdIfDefined(rtp.transportId, &ids);
    StatsAddIdIfDefined(rtp.codecId, &ids);
  } else if (type == RTCTransportStats::kType) {
    const auto& transport = static_cast<const RTCTransportStats&>(stats);
    StatsAddIdIfDefined(transport.rtcpTransportStatsId, &ids);
    StatsAddIdIfDefined(transport.selectedCandidatePairId, &ids);
    StatsAddIdIfDefined(transport.localCertificateId, &ids);
    StatsAddIdIfDefined(transport.remoteCertificateId, &ids);
  }
  return ids;
}

namespace {

void StatsTakeReferenced(const std::string& id, RTCStatsReport* source, RTCStatsReport* result) {
  std::unique_ptr<const RTCStats> stats = source->Take(id);
  if (!stats)
    return;
  // The id texts live in the record, which the result keeps alive.
  const std::vector<const std::string*> referenced = CollectReferencedIds(*stats);
  result->AddStats(std::move(stats));
  for (const std::string* next : referenced)
    StatsTakeReferenced(*next, source, result);
}

}  // namespace

rtc::scoped_refptr<RTCStatsReport> TakeReferencedStats(rtc::scoped_refptr<RTCStatsReport> report,
                                                       const std::vector<std::string>& ids) {
  if (!report)
    return nullptr;
  rtc::scoped_refptr<RTCStatsReport> result = RTCStatsReport::Create(report->timestamp_us());
  for (const std::string& id : ids)
    StatsTakeReferenced(id, report.get(), result.get());
  return result;
}

}  // namespace webrtc
