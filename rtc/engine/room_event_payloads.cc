#include "rtc/engine/room_event_payloads.h"

#include <utility>

namespace vedodado {
namespace {

std::string OwnedText(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

OwnedRemoteStreamKey::OwnedRemoteStreamKey(const RemoteStreamKey& key)
    : room_id_(OwnedText(key.room_id)), user_id_(OwnedText(key.user_id)), view_(key) {
  Repoint();
}

OwnedRemoteStreamKey::OwnedRemoteStreamKey(std::string room_id, std::string user_id,
                                           int32_t stream_index)
    : room_id_(std::move(room_id)), user_id_(std::move(user_id)) {
  view_.stream_index = stream_index;
  Repoint();
}

OwnedUserMetadata::OwnedUserMetadata(const UserMetadata& user)
    : user_id_(OwnedText(user.user_id)), meta_data_(OwnedText(user.meta_data)), view_(user) {
  Repoint();
}

OwnedSimulcastFallbackInfo::OwnedSimulcastFallbackInfo(const SimulcastFallbackInfo& info)
    : user_id_(OwnedText(info.user_id)), view_(info) {
  Repoint();
}

OwnedRemoteStreamStatistics::OwnedRemoteStreamStatistics(const RemoteStreamStatistics& stats)
    : uid_(OwnedText(stats.uid)), view_(stats) {
  Repoint();
}

OwnedRemoteAudioProperties::OwnedRemoteAudioProperties(const RemoteAudioPropertiesInfo& info)
    : room_id_(OwnedText(info.stream_key.room_id)),
      user_id_(OwnedText(info.stream_key.user_id)),
      view_(info) {
  Repoint();
}

OwnedRecordingInfo::OwnedRecordingInfo(const RecordingInfo& info)
    : file_path_(OwnedText(info.file_path)), view_(info) {
  Repoint();
}

OwnedServerMessageData::OwnedServerMessageData(std::string message) : message_(std::move(message)) {
  Repoint();
}

// OwnedRemoteStreamKey
OwnedRemoteStreamKey::OwnedRemoteStreamKey(const OwnedRemoteStreamKey& other)
    : room_id_(other.room_id_), user_id_(other.user_id_), view_(other.view_) {
  Repoint();
}
OwnedRemoteStreamKey::OwnedRemoteStreamKey(OwnedRemoteStreamKey&& other) noexcept
    : room_id_(std::move(other.room_id_)), user_id_(std::move(other.user_id_)), view_(other.view_) {
  Repoint();
  other.Repoint();
}
OwnedRemoteStreamKey& OwnedRemoteStreamKey::operator=(const OwnedRemoteStreamKey& other) {
  if (this == &other) return *this;
  room_id_ = other.room_id_;
  user_id_ = other.user_id_;
  view_ = other.view_;
  Repoint();
  return *this;
}
OwnedRemoteStreamKey& OwnedRemoteStreamKey::operator=(OwnedRemoteStreamKey&& other) noexcept {
  if (this == &other) return *this;
  room_id_ = std::move(other.room_id_);
  user_id_ = std::move(other.user_id_);
  view_ = other.view_;
  Repoint();
  other.Repoint();
  return *this;
}
void OwnedRemoteStreamKey::Repoint() {
  view_.room_id = room_id_.c_str();
  view_.user_id = user_id_.c_str();
}

// OwnedUserMetadata
OwnedUserMetadata::OwnedUserMetadata(const OwnedUserMetadata& other)
    : user_id_(other.user_id_), meta_data_(other.meta_data_), view_(other.view_) {
  Repoint();
}
OwnedUserMetadata::OwnedUserMetadata(OwnedUserMetadata&& other) noexcept
    : user_id_(std::move(other.user_id_)),
      meta_data_(std::move(other.meta_data_)),
      view_(other.view_) {
  Repoint();
  other.Repoint();
}
OwnedUserMetadata& OwnedUserMetadata::operator=(const OwnedUserMetadata& other) {
  if (this == &other) return *this;
  user_id_ = other.user_id_;
  meta_data_ = other.meta_data_;
  view_ = other.view_;
  Repoint();
  return *this;
}
OwnedUserMetadata& OwnedUserMetadata::operator=(OwnedUserMetadata&& other) noexcept {
  if (this == &other) return *this;
  user_id_ = std::move(other.user_id_);
  meta_data_ = std::move(other.meta_data_);
  view_ = other.view_;
  Repoint();
  other.Repoint();
  return *this;
}
void OwnedUserMetadata::Repoint() {
  view_.user_id = user_id_.c_str();
  view_.meta_data = meta_data_.c_str();
}

// OwnedSimulcastFallbackInfo
OwnedSimulcastFallbackInfo::OwnedSimulcastFallbackInfo(const OwnedSimulcastFallbackInfo& other)
    : user_id_(other.user_id_), view_(other.view_) {
  Repoint();
}
OwnedSimulcastFallbackInfo::OwnedSimulcastFallbackInfo(OwnedSimulcastFallbackInfo&& other) noexcept
    : user_id_(std::move(other.user_id_)), view_(other.view_) {
  Repoint();
  other.Repoint();
}
OwnedSimulcastFallbackInfo& OwnedSimulcastFallbackInfo::operator=(
    const OwnedSimulcastFallbackInfo& other) {
  if (this == &other) return *this;
  user_id_ = other.user_id_;
  view_ = other.view_;
  Repoint();
  return *this;
}
OwnedSimulcastFallbackInfo& OwnedSimulcastFallbackInfo::operator=(
    OwnedSimulcastFallbackInfo&& other) noexcept {
  if (this == &other) return *this;
  user_id_ = std::move(other.user_id_);
  view_ = other.view_;
  Repoint();
  other.Repoint();
  return *this;
}
void OwnedSimulcastFallbackInfo::Repoint() { view_.user_id = user_id_.c_str(); }

// OwnedRemoteStreamStatistics
OwnedRemoteStreamStatistics::OwnedRemoteStreamStatistics(const OwnedRemoteStreamStatistics& other)
    : uid_(other.uid_), view_(other.view_) {
  Repoint();
}
OwnedRemoteStreamStatistics::OwnedRemoteStreamStatistics(
    OwnedRemoteStreamStatistics&& other) noexcept
    : uid_(std::move(other.uid_)), view_(other.view_) {
  Repoint();
  other.Repoint();
}
OwnedRemoteStreamStatistics& OwnedRemoteStreamStatistics::operator=(
    const OwnedRemoteStreamStatistics& other) {
  if (this == &other) return *this;
  uid_ = other.uid_;
  view_ = other.view_;
  Repoint();
  return *this;
}
OwnedRemoteStreamStatistics& OwnedRemoteStreamStatistics::operator=(
    OwnedRemoteStreamStatistics&& other) noexcept {
  if (this == &other) return *this;
  uid_ = std::move(other.uid_);
  view_ = other.view_;
  Repoint();
  other.Repoint();
  return *this;
}
void OwnedRemoteStreamStatistics::Repoint() { view_.uid = uid_.c_str(); }

// OwnedRemoteAudioProperties
OwnedRemoteAudioProperties::OwnedRemoteAudioProperties(const OwnedRemoteAudioProperties& other)
    : room_id_(other.room_id_), user_id_(other.user_id_), view_(other.view_) {
  Repoint();
}
OwnedRemoteAudioProperties::OwnedRemoteAudioProperties(OwnedRemoteAudioProperties&& other) noexcept
    : room_id_(std::move(other.room_id_)), user_id_(std::move(other.user_id_)), view_(other.view_) {
  Repoint();
  other.Repoint();
}
OwnedRemoteAudioProperties& OwnedRemoteAudioProperties::operator=(
    const OwnedRemoteAudioProperties& other) {
  if (this == &other) return *this;
  room_id_ = other.room_id_;
  user_id_ = other.user_id_;
  view_ = other.view_;
  Repoint();
  return *this;
}
OwnedRemoteAudioProperties& OwnedRemoteAudioProperties::operator=(
    OwnedRemoteAudioProperties&& other) noexcept {
  if (this == &other) return *this;
  room_id_ = std::move(other.room_id_);
  user_id_ = std::move(other.user_id_);
  view_ = other.view_;
  Repoint();
  other.Repoint();
  return *this;
}
void OwnedRemoteAudioProperties::Repoint() {
  view_.stream_key.room_id = room_id_.c_str();
  view_.stream_key.user_id = user_id_.c_str();
}

// OwnedRecordingInfo
OwnedRecordingInfo::OwnedRecordingInfo(const OwnedRecordingInfo& other)
    : file_path_(other.file_path_), view_(other.view_) {
  Repoint();
}
OwnedRecordingInfo::OwnedRecordingInfo(OwnedRecordingInfo&& other) noexcept
    : file_path_(std::move(other.file_path_)), view_(other.view_) {
  Repoint();
  other.Repoint();
}
OwnedRecordingInfo& OwnedRecordingInfo::operator=(const OwnedRecordingInfo& other) {
  if (this == &other) return *this;
  file_path_ = other.file_path_;
  view_ = other.view_;
  Repoint();
  return *this;
}
OwnedRecordingInfo& OwnedRecordingInfo::operator=(OwnedRecordingInfo&& other) noexcept {
  if (this == &other) return *this;
  file_path_ = std::move(other.file_path_);
  view_ = other.view_;
  Repoint();
  other.Repoint();
  return *this;
}
void OwnedRecordingInfo::Repoint() { view_.file_path = file_path_.c_str(); }

// OwnedServerMessageData
OwnedServerMessageData::OwnedServerMessageData(const OwnedServerMessageData& other)
    : message_(other.message_), view_(other.view_) {
  Repoint();
}
OwnedServerMessageData::OwnedServerMessageData(OwnedServerMessageData&& other) noexcept
    : message_(std::move(other.message_)), view_(other.view_) {
  Repoint();
  other.Repoint();
}
OwnedServerMessageData& OwnedServerMessageData::operator=(const OwnedServerMessageData& other) {
  if (this == &other) return *this;
  message_ = other.message_;
  view_ = other.view_;
  Repoint();
  return *this;
}
OwnedServerMessageData& OwnedServerMessageData::operator=(OwnedServerMessageData&& other) noexcept {
  if (this == &other) return *this;
  message_ = std::move(other.message_);
  view_ = other.view_;
  Repoint();
  other.Repoint();
  return *this;
}
void OwnedServerMessageData::Repoint() {
  view_.message = message_.c_str();
  view_.length = static_cast<int64_t>(message_.size());
}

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
