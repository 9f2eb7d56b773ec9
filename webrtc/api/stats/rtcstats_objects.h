// The statistics record classes of the peer connection's reports. Each class
// declares its members once, through its list in rtcstats_member_lists.h;
// members are public fields that producers fill by assignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "webrtc/api/stats/rtc_stats.h"
#include "webrtc/api/stats/rtcstats_member_lists.h"

namespace webrtc {

class RTCCertificateStats final : public RTCStats {
  RTC_STATS_RECORD_BODY(RTCCertificateStats, RTC_CERTIFICATE_STATS_MEMBERS)
  RTCCertificateStats(std::string&& id, int64_t timestamp_us);
  RTCCertificateStats(const std::string& id, int64_t timestamp_us);
};

class RTCCodecStats final : public RTCStats {
  RTC_STATS_RECORD_BODY(RTCCodecStats, RTC_CODEC_STATS_MEMBERS)
  RTCCodecStats(std::string&& id, int64_t timestamp_us);
  RTCCodecStats(const std::string& id, int64_t timestamp_us);
};

class RTCDataChannelStats final : public RTCStats {
  RTC_STATS_RECORD_BODY(RTCDataChannelStats, RTC_DATA_CHANNEL_STATS_MEMBERS)
  RTCDataChannelStats(std::string&& id, int64_t timestamp_us);
  RTCDataChannelStats(const std::string& id, int64_t timestamp_us);
};

class RTCIceCandidatePairStats final : public RTCStats {
  RTC_STATS_RECORD_BODY(RTCIceCandidatePairStats, RTC_CANDIDATE_PAIR_STATS_MEMBERS)
  RTCIceCandidatePairStats(std::string&& id, int64_t timestamp_us);
  RTCIceCandidatePairStats(const std::string& id, int64_t timestamp_us);
};

// Base of the local and remote candidate records; `isRemote` and `deleted`
// start defined.
class RTCIceCandidateStats : public RTCStats {
  RTC_STATS_RECORD_BODY(RTCIceCandidateStats, RTC_ICE_CANDIDATE_STATS_MEMBERS)
 protected:
  RTCIceCandidateStats(std::string&& id, int64_t timestamp_us, bool is_remote);
  RTCIceCandidateStats(const std::string& id, int64_t timestamp_us, bool is_remote);
};

class RTCLocalIceCandidateStats final : public RTCIceCandidateStats {
 public:
  static const char kType[];
  RTCLocalIceCandidateStats(std::string&& id, int64_t timestamp_us);
  RTCLocalIceCandidateStats(const std::string& id, int64_t timestamp_us);
  RTCLocalIceCandidateStats(const RTCLocalIceCandidateStats& other) = default;
  std::unique_ptr<RTCStats> copy() const override;
  const char* type() const override;
};

class RTCRemoteIceCandidateStats final : public RTCIceCandidateStats {
 public:
  static const char kType[];
  RTCRemoteIceCandidateStats(std::string&& id, int64_t timestamp_us);
  RTCRemoteIceCandidateStats(const std::string& id, int64_t timestamp_us);
  RTCRemoteIceCandidateStats(const RTCRemoteIceCandidateStats& other) = default;
  std::unique_ptr<RTCStats> copy() const override;
  const char* type() const override;
};

// Base of the inbound and outbound RTP stream records; `isRemote` starts
// defined (false).
class RTCRTPStreamStats : public RTCStats {
  RTC_STATS_RECORD_BODY(RTCRTPStreamStats, RTC_RTP_STATS_MEMBERS)
 protected:
  RTCRTPStreamStats(std::string&& id, int64_t timestamp_us);
  RTCRTPStreamStats(const std::string& id, int64_t timestamp_us);
};

// `playout_delay_min` and `playout_delay_max` start defined (-1).
class RTCInboundRTPStreamStats final : public RTCRTPStreamStats {
  RTC_STATS_RECORD_BODY(RTCInboundRTPStreamStats, RTC_INBOUND_STATS_MEMBERS)
  RTCInboundRTPStreamStats(std::string&& id, int64_t timestamp_us);
  RTCInboundRTPStreamStats(const std::string& id, int64_t timestamp_us);
};

class RTCOutboundRTPStreamStats final : public RTCRTPStreamStats {
  RTC_STATS_RECORD_BODY(RTCOutboundRTPStreamStats, RTC_OUTBOUND_STATS_MEMBERS)
  RTCOutboundRTPStreamStats(std::string&& id, int64_t timestamp_us);
  RTCOutboundRTPStreamStats(const std::string& id, int64_t timestamp_us);
};

class RTCMediaStreamStats final : public RTCStats {
  RTC_STATS_RECORD_BODY(RTCMediaStreamStats, RTC_STREAM_STATS_MEMBERS)
  RTCMediaStreamStats(std::string&& id, int64_t timestamp_us);
  RTCMediaStreamStats(const std::string& id, int64_t timestamp_us);
};

// One audio or video track, sent or received; `kind` starts defined with
// the kind given ("audio" or "video").
class RTCMediaStreamTrackStats final : public RTCStats {
  RTC_STATS_RECORD_BODY(RTCMediaStreamTrackStats, RTC_TRACK_STATS_MEMBERS)
  RTCMediaStreamTrackStats(std::string&& id, int64_t timestamp_us, const char* kind);
  RTCMediaStreamTrackStats(const std::string& id, int64_t timestamp_us, const char* kind);
};

class RTCPeerConnectionStats final : public RTCStats {
  RTC_STATS_RECORD_BODY(RTCPeerConnectionStats, RTC_PEER_CONNECTION_STATS_MEMBERS)
  RTCPeerConnectionStats(std::string&& id, int64_t timestamp_us);
  RTCPeerConnectionStats(const std::string& id, int64_t timestamp_us);
};

class RTCTransportStats final : public RTCStats {
  RTC_STATS_RECORD_BODY(RTCTransportStats, RTC_TRANSPORT_STATS_MEMBERS)
  RTCTransportStats(std::string&& id, int64_t timestamp_us);
  RTCTransportStats(const std::string& id, int64_t timestamp_us);
};

// The performance controller's three states.
class RTCPerfControllerStats final : public RTCStats {
  RTC_STATS_RECORD_BODY(RTCPerfControllerStats, RTC_PERF_CONTROLLER_STATS_MEMBERS)
  RTCPerfControllerStats(std::string&& id, int64_t timestamp_us);
  RTCPerfControllerStats(const std::string& id, int64_t timestamp_us);
};

// The machine's load.
class RTCPerformanceStats final : public RTCStats {
  RTC_STATS_RECORD_BODY(RTCPerformanceStats, RTC_PERFORMANCE_STATS_MEMBERS)
  RTCPerformanceStats(std::string&& id, int64_t timestamp_us);
  RTCPerformanceStats(const std::string& id, int64_t timestamp_us);
};

}  // namespace webrtc
