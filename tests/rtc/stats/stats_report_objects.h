// Builders of hand-made statistics reports for the statistics tests: a
// stream's media-stream object and its track, inbound and outbound objects,
// with members set by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "webrtc/api/stats/rtc_stats_report.h"
#include "webrtc/api/stats/rtcstats_objects.h"

namespace vedodado::testing {

// Gives the member the value `value_of` answers for its kind: `value_of` is
// called with std::type_identity<T>{} for the member's value type T.
template <typename ValueOf>
void AssignStatsMember(webrtc::RTCStatsMemberInterface& member, ValueOf&& value_of) {
  using Kind = webrtc::RTCStatsMemberInterface;
  auto set = [&](auto tag) {
    using T = typename decltype(tag)::type;
    static_cast<webrtc::RTCStatsMember<T>&>(member) = value_of(tag);
  };
  switch (member.type()) {
    case Kind::kBool:
      set(std::type_identity<bool>{});
      break;
    case Kind::kInt32:
      set(std::type_identity<int32_t>{});
      break;
    case Kind::kUint32:
      set(std::type_identity<uint32_t>{});
      break;
    case Kind::kInt64:
      set(std::type_identity<int64_t>{});
      break;
    case Kind::kUint64:
      set(std::type_identity<uint64_t>{});
      break;
    case Kind::kDouble:
      set(std::type_identity<double>{});
      break;
    case Kind::kString:
      set(std::type_identity<std::string>{});
      break;
    case Kind::kSequenceInt32:
      set(std::type_identity<std::vector<int32_t>>{});
      break;
    case Kind::kSequenceUint32:
      set(std::type_identity<std::vector<uint32_t>>{});
      break;
    case Kind::kSequenceInt64:
      set(std::type_identity<std::vector<int64_t>>{});
      break;
    case Kind::kSequenceDouble:
      set(std::type_identity<std::vector<double>>{});
      break;
    case Kind::kSequenceString:
      set(std::type_identity<std::vector<std::string>>{});
      break;
  }
}

// Sets the named member of the object from a number (numbers, bools and
// texts) or a number list (sequences); false when the object has no such
// member.
inline bool SetStatsMember(webrtc::RTCStats& stats, const std::string& name, int64_t value) {
  for (const webrtc::RTCStatsMemberInterface* c : stats.Members()) {
    if (name != c->name()) continue;
    AssignStatsMember(*const_cast<webrtc::RTCStatsMemberInterface*>(c), [value](auto tag) {
      using T = typename decltype(tag)::type;
      if constexpr (std::is_same_v<T, std::string>) {
        return "t" + std::to_string(value);
      } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        return T{"t" + std::to_string(value), "t7"};
      } else if constexpr (std::is_same_v<T, bool>) {
        return value != 0;
      } else if constexpr (std::is_arithmetic_v<T>) {
        return static_cast<T>(value);
      } else {
        return T{static_cast<typename T::value_type>(value), 7};
      }
    });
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
