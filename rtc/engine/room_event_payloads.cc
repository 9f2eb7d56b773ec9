#include "rtc/engine/room_event_payloads.h"

#include <utility>

namespace vedodado {

JoinedUserRecord MakeJoinedUserRecord(const UserInfo& user) {
  return JoinedUserRecord{OwnedText(user.uid), OwnedText(user.extra_info)};
}

StreamRecord MakeStreamRecord(const StreamInfo& stream) {
  StreamRecord record;
  record.user_id = OwnedText(stream.user_id);
  record.is_screen = stream.is_screen;
  record.has_video = stream.has_video;
  record.has_audio = stream.has_audio;
  if (stream.profiles != nullptr && stream.profile_count > 0) {
    record.profiles.assign(stream.profiles, stream.profiles + stream.profile_count);
  }
  record.max_profile = stream.max_profile;
  return record;
}

AudioVolumeInfo& ToPublicVolumeInfo(const SpeakerVolumeRecord& in, AudioVolumeInfo& out) {
  out.linear_volume = in.linear_volume;
  out.nonlinear_volume = in.nonlinear_volume;
  out.uid = in.user_id.c_str();
  return out;
}

void ToPublicForwardStateInfo(const ForwardStreamStateRecord& in, ForwardStreamStateInfo& out) {
  out.room_id = in.room_id.c_str();
  out.state = in.state;
  out.error = in.error;
}

void ToPublicForwardEventInfo(const ForwardStreamEventRecord& in, ForwardStreamEventInfo& out) {
  out.room_id = in.room_id.c_str();
  out.event = in.event;
}

void ToPublicUserInfo(const JoinedUserRecord& in, UserInfo& out) {
  out.uid = in.user_id.c_str();
  out.extra_info = in.extra_info.c_str();
}

void ToPublicStreamInfo(const StreamRecord& in, StreamInfo& out) {
  out.user_id = in.user_id.c_str();
  out.is_screen = in.is_screen;
  out.has_video = in.has_video;
  out.has_audio = in.has_audio;
  out.profiles = in.profiles.empty() ? nullptr : in.profiles.data();
  out.profile_count = static_cast<int32_t>(in.profiles.size());
  out.max_profile = in.max_profile;
}

NetworkQualityRecord CopyNetworkQuality(const NetworkQualityRecord& in) { return in; }

void ToPublicNetworkQuality(const NetworkQualityRecord& in, NetworkQualityStats& out) {
  out.uid = in.user_id.c_str();
  out.fraction_lost = in.fraction_lost;
  out.rtt = in.rtt;
  out.total_bandwidth = in.total_bandwidth;
  out.tx_quality = in.tx_quality;
  out.rx_quality = in.rx_quality;
}

bool IsAudioDeviceKind(int32_t kind) { return kind == -1 || kind == 0 || kind == 1 || kind == 5; }

bool IsVideoDeviceKind(int32_t kind) { return kind == 2 || kind == 3 || kind == 4; }

int32_t ToAudioDeviceKind(int32_t kind) {
  switch (kind) {
    case 0:
      return kAudioDeviceKindRenderDevice;
    case 1:
      return kAudioDeviceKindCaptureDevice;
    case 5:
      return kAudioDeviceKindScreenCaptureDevice;
    default:
      return kAudioDeviceKindUnknown;
  }
}

int32_t ToVideoDeviceKind(int32_t kind) {
  switch (kind) {
    case 2:
      return kVideoDeviceKindRenderDevice;
    case 3:
      return kVideoDeviceKindCaptureDevice;
    case 4:
      return kVideoDeviceKindScreenCaptureDevice;
    default:
      return kVideoDeviceKindUnknown;
  }
}

}  // namespace vedodado
