// Builders of hand-made statistics reports for the statistics tests: a
// stream's media-stream object and its track, inbound and outbound objects,
// with members set by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "webrtc/api/stats/rtc_stats_report.h"
#include "webrtc/api/stats/rtcstats_objects.h"

namespace vedodado::testing {

// Sets the named member of the object from a number (numbers, bools and
// texts) or a number list (sequences); false when the object has no such
// member.
inline bool SetStatsMember(webrtc::RTCStats& stats, const std::string& name, int64_t value) {
  using webrtc::RTCStatsMember;
  using webrtc::RTCStatsMemberInterface;
  for (const RTCStatsMemberInterface* c : stats.Members()) {
    if (name != c->name()) continue;
    auto* m = const_cast<RTCStatsMemberInterface*>(c);
    switch (m->type()) {
      case RTCStatsMemberInterface::kBool:
        *static_cast<RTCStatsMember<bool>*>(m) = value != 0;
        break;
      case RTCStatsMemberInterface::kInt32:
        *static_cast<RTCStatsMember<int32_t>*>(m) = static_cast<int32_t>(value);
        break;
      case RTCStatsMemberInterface::kUint32:
        *static_cast<RTCStatsMember<uint32_t>*>(m) = static_cast<uint32_t>(value);
        break;
      case RTCStatsMemberInterface::kInt64:
        *static_cast<RTCStatsMember<int64_t>*>(m) = value;
        break;
      case RTCStatsMemberInterface::kUint64:
        *static_cast<RTCStatsMember<uint64_t>*>(m) = static_cast<uint64_t>(value);
        break;
      case RTCStatsMemberInterface::kDouble:
        *static_cast<RTCStatsMember<double>*>(m) = static_cast<double>(value);
        break;
      case RTCStatsMemberInterface::kString:
        *static_cast<RTCStatsMember<std::string>*>(m) = "t" + std::to_string(value);
        break;
      case RTCStatsMemberInterface::kSequenceInt32:
        *static_cast<RTCStatsMember<std::vector<int32_t>>*>(m) =
            std::vector<int32_t>{static_cast<int32_t>(value), 7};
        break;
      case RTCStatsMemberInterface::kSequenceUint32:
        *static_cast<RTCStatsMember<std::vector<uint32_t>>*>(m) =
            std::vector<uint32_t>{static_cast<uint32_t>(value), 7};
        break;
      case RTCStatsMemberInterface::kSequenceInt64:
        *static_cast<RTCStatsMember<std::vector<int64_t>>*>(m) = std::vector<int64_t>{value, 7};
        break;
      case RTCStatsMemberInterface::kSequenceDouble:
        *static_cast<RTCStatsMember<std::vector<double>>*>(m) =
            std::vector<double>{static_cast<double>(value), 7};
        break;
      case RTCStatsMemberInterface::kSequenceString:
        *static_cast<RTCStatsMember<std::vector<std::string>>*>(m) =
            std::vector<std::string>{"t" + std::to_string(value), "t7"};
        break;
    }
    return true;
  }
  return false;
}

inline bool SetStatsText(webrtc::RTCStats& stats, const std::string& name, std::string text) {
  for (const webrtc::RTCStatsMemberInterface* c : stats.Members()) {
    if (name != c->name() || c->type() != webrtc::RTCStatsMemberInterface::kString) continue;
    *static_cast<webrtc::RTCStatsMember<std::string>*>(
        const_cast<webrtc::RTCStatsMemberInterface*>(c)) = std::move(text);
    return true;
  }
  return false;
}

// A report as the statistics cache takes it (the shared pointer keeps a
// reference of the report).
inline std::shared_ptr<const webrtc::RTCStatsReport> ShareReport(
    rtc::scoped_refptr<webrtc::RTCStatsReport> report) {
  const webrtc::RTCStatsReport* raw = report.get();
  return std::shared_ptr<const webrtc::RTCStatsReport>(
      raw, [report](const webrtc::RTCStatsReport*) mutable { report = nullptr; });
}

// The media-stream object of a stream listing its tracks.
inline std::unique_ptr<webrtc::RTCMediaStreamStats> MediaStreamObject(
    const std::string& media_stream_id, std::vector<std::string> track_ids) {
  auto stream = std::make_unique<webrtc::RTCMediaStreamStats>("RTCMediaStream_" + media_stream_id, 0);
  stream->streamIdentifier = media_stream_id;
  stream->trackIds = std::move(track_ids);
  return stream;
}

template <typename Rtp>
std::unique_ptr<Rtp> RtpObject(const std::string& id, const std::string& track_id,
                               const std::string& media_type) {
  auto rtp = std::make_unique<Rtp>(id, 0);
  rtp->trackId = track_id;
  rtp->mediaType = media_type;
  return rtp;
}

}  // namespace vedodado::testing
