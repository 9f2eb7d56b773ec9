// Owned values carried by callback events. A producer hands its values to an
// event synchronously, but the event is delivered later on the callback
// thread, so every text, array or record that points into the producer's
// memory travels as one of these owned values. Records that the application
// receives "in place" keep a public view whose pointers are re-pointed at the
// owned strings; copies and moves re-point again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "corvane/rtc_defines.h"

namespace vedodado {

// A public record `View` whose N text fields point at strings this object
// owns. `Bind` points the view's fields at the strings; every copy and move
// binds again, so a view never points into another object.
template <typename View, size_t N, void (*Bind)(View&, const std::array<std::string, N>&)>
class OwnedView {
 public:
  using Texts = std::array<std::string, N>;

  OwnedView() { Bind(view_, texts_); }
  OwnedView(const View& view, Texts texts) : texts_(std::move(texts)), view_(view) {
    Bind(view_, texts_);
  }
  OwnedView(const OwnedView& other) : texts_(other.texts_), view_(other.view_) {
    Bind(view_, texts_);
  }
  OwnedView(OwnedView&& other) noexcept
      : texts_(std::move(other.texts_)), view_(other.view_) {
    Bind(view_, texts_);
    Bind(other.view_, other.texts_);
  }
  OwnedView& operator=(const OwnedView& other) {
    if (this == &other) return *this;
    texts_ = other.texts_;
    view_ = other.view_;
    Bind(view_, texts_);
    return *this;
  }
  OwnedView& operator=(OwnedView&& other) noexcept {
    if (this == &other) return *this;
    texts_ = std::move(other.texts_);
    view_ = other.view_;
    Bind(view_, texts_);
    Bind(other.view_, other.texts_);
    return *this;
  }

  const View& view() const { return view_; }

 protected:
  const std::string& text(size_t index) const { return texts_[index]; }

 private:
  Texts texts_;
  View view_{};
};

// The owned copy of a text the producer may hand as null.
inline std::string OwnedText(const char* text) { return text ? std::string(text) : std::string(); }

namespace payload_binding {
inline void RemoteStreamKeyTexts(RemoteStreamKey& v, const std::array<std::string, 2>& t) {
  v.room_id = t[0].c_str();
  v.user_id = t[1].c_str();
}
inline void UserMetadataTexts(UserMetadata& v, const std::array<std::string, 2>& t) {
  v.user_id = t[0].c_str();
  v.meta_data = t[1].c_str();
}
inline void SimulcastFallbackTexts(SimulcastFallbackInfo& v, const std::array<std::string, 1>& t) {
  v.user_id = t[0].c_str();
}
inline void RemoteStreamStatisticsTexts(RemoteStreamStatistics& v,
                                        const std::array<std::string, 1>& t) {
  v.uid = t[0].c_str();
}
inline void RemoteAudioPropertiesTexts(RemoteAudioPropertiesInfo& v,
                                       const std::array<std::string, 2>& t) {
  v.stream_key.room_id = t[0].c_str();
  v.stream_key.user_id = t[1].c_str();
}
inline void RecordingInfoTexts(RecordingInfo& v, const std::array<std::string, 1>& t) {
  v.file_path = t[0].c_str();
}
inline void ServerMessageTexts(ServerMessageData& v, const std::array<std::string, 1>& t) {
  v.message = t[0].c_str();
  v.length = static_cast<int64_t>(t[0].size());
}
}  // namespace payload_binding

// A remote stream key with its own texts (argument "remote_stream_key").
class OwnedRemoteStreamKey
    : public OwnedView<RemoteStreamKey, 2, &payload_binding::RemoteStreamKeyTexts> {
 public:
  OwnedRemoteStreamKey() = default;
  explicit OwnedRemoteStreamKey(const RemoteStreamKey& key)
      : OwnedView(key, {OwnedText(key.room_id), OwnedText(key.user_id)}) {}
  OwnedRemoteStreamKey(std::string room_id, std::string user_id, int32_t stream_index)
      : OwnedView(RemoteStreamKey{nullptr, nullptr, stream_index},
                  {std::move(room_id), std::move(user_id)}) {}

  const std::string& room_id() const { return text(0); }
  const std::string& user_id() const { return text(1); }
};

// The user of a frame send or play state change (argument "user").
class OwnedUserMetadata
    : public OwnedView<UserMetadata, 2, &payload_binding::UserMetadataTexts> {
 public:
  OwnedUserMetadata() = default;
  explicit OwnedUserMetadata(const UserMetadata& user)
      : OwnedView(user, {OwnedText(user.user_id), OwnedText(user.meta_data)}) {}
};

// A simulcast fallback event (argument "event").
class OwnedSimulcastFallbackInfo
    : public OwnedView<SimulcastFallbackInfo, 1, &payload_binding::SimulcastFallbackTexts> {
 public:
  OwnedSimulcastFallbackInfo() = default;
  explicit OwnedSimulcastFallbackInfo(const SimulcastFallbackInfo& info)
      : OwnedView(info, {OwnedText(info.user_id)}) {}
};

// Statistics of a remote stream (argument "stats" of OnRemoteStreamStats).
class OwnedRemoteStreamStatistics
    : public OwnedView<RemoteStreamStatistics, 1, &payload_binding::RemoteStreamStatisticsTexts> {
 public:
  OwnedRemoteStreamStatistics() = default;
  explicit OwnedRemoteStreamStatistics(const RemoteStreamStatistics& stats)
      : OwnedView(stats, {OwnedText(stats.uid)}) {}
};

// One element of the remote audio properties report.
class OwnedRemoteAudioProperties
    : public OwnedView<RemoteAudioPropertiesInfo, 2,
                       &payload_binding::RemoteAudioPropertiesTexts> {
 public:
  OwnedRemoteAudioProperties() = default;
  explicit OwnedRemoteAudioProperties(const RemoteAudioPropertiesInfo& info)
      : OwnedView(info, {OwnedText(info.stream_key.room_id), OwnedText(info.stream_key.user_id)}) {}
};

// A recording file description (arguments "RecordingInfoMsgData").
class OwnedRecordingInfo
    : public OwnedView<RecordingInfo, 1, &payload_binding::RecordingInfoTexts> {
 public:
  OwnedRecordingInfo() = default;
  explicit OwnedRecordingInfo(const RecordingInfo& info)
      : OwnedView(info, {OwnedText(info.file_path)}) {}
};

// The application server's answer to a server message (argument "data").
class OwnedServerMessageData
    : public OwnedView<ServerMessageData, 1, &payload_binding::ServerMessageTexts> {
 public:
  OwnedServerMessageData() = default;
  explicit OwnedServerMessageData(std::string message)
      : OwnedView(ServerMessageData{}, {std::move(message)}) {}
};

// A user who joined (argument "user_info").
struct JoinedUserRecord {
  std::string user_id;
  std::string extra_info;
};

// A published stream (argument "stream").
struct StreamRecord {
  std::string user_id;
  bool is_screen = false;
  bool has_video = false;
  bool has_audio = false;
  std::vector<VideoProfileInfo> profiles;
  VideoProfileInfo max_profile;
};

// One element of the list "speakers".
struct SpeakerVolumeRecord {
  std::string user_id;
  int32_t linear_volume = 0;
  int32_t nonlinear_volume = 0;
  int32_t smooth_volume = 0;
};

// One element of the list "infos" of OnForwardStreamStateChanged.
struct ForwardStreamStateRecord {
  std::string room_id;
  int32_t state = 0;
  int32_t error = 0;
};

// One element of the list "infos" of OnForwardStreamEvent.
struct ForwardStreamEventRecord {
  std::string room_id;
  int32_t event = 0;
};

// Network quality of one user, as the room measures it.
struct NetworkQualityRecord {
  std::string user_id;
  int32_t rtt = 0;
  double fraction_lost = 0;
  int32_t total_bandwidth = 0;
  int32_t tx_quality = 0;
  int32_t rx_quality = 0;
  int32_t tx_estimated_bandwidth = 0;
  int32_t tx_bandwidth_status = 0;
  int32_t rx_estimated_bandwidth = 0;
  int32_t rx_bandwidth_status = 0;
};

// Owned copies of the application's plain records.
JoinedUserRecord MakeJoinedUserRecord(const UserInfo& user);
StreamRecord MakeStreamRecord(const StreamInfo& stream);

// Public views of owned records. The pointers in the output point into the
// input, which must outlive the output's use.
AudioVolumeInfo& ToPublicVolumeInfo(const SpeakerVolumeRecord& in, AudioVolumeInfo& out);
void ToPublicForwardStateInfo(const ForwardStreamStateRecord& in, ForwardStreamStateInfo& out);
void ToPublicForwardEventInfo(const ForwardStreamEventRecord& in, ForwardStreamEventInfo& out);
void ToPublicUserInfo(const JoinedUserRecord& in, UserInfo& out);
void ToPublicStreamInfo(const StreamRecord& in, StreamInfo& out);
NetworkQualityRecord CopyNetworkQuality(const NetworkQualityRecord& in);
void ToPublicNetworkQuality(const NetworkQualityRecord& in, NetworkQualityStats& out);

// Media device kinds of the device callbacks.
bool IsAudioDeviceKind(int32_t kind);
bool IsVideoDeviceKind(int32_t kind);
int32_t ToAudioDeviceKind(int32_t kind);
int32_t ToVideoDeviceKind(int32_t kind);

}  // namespace vedodado
