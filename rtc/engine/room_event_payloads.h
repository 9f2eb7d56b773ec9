// Owned values carried by callback events. A producer hands its values to an
// event synchronously, but the event is delivered later on the callback
// thread, so every text, array or record that points into the producer's
// memory travels as one of these owned values. Records that the application
// receives "in place" keep a public view whose pointers are re-pointed at the
// owned strings; copies and moves re-point again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/rtc_defines.h"

namespace vedodado {

// A remote stream key with its own texts (argument "remote_stream_key").
class OwnedRemoteStreamKey {
 public:
  OwnedRemoteStreamKey() { Repoint(); }
  explicit OwnedRemoteStreamKey(const RemoteStreamKey& key);
  OwnedRemoteStreamKey(std::string room_id, std::string user_id, int32_t stream_index);
  OwnedRemoteStreamKey(const OwnedRemoteStreamKey& other);
  OwnedRemoteStreamKey(OwnedRemoteStreamKey&& other) noexcept;
  OwnedRemoteStreamKey& operator=(const OwnedRemoteStreamKey& other);
  OwnedRemoteStreamKey& operator=(OwnedRemoteStreamKey&& other) noexcept;

  const RemoteStreamKey& view() const { return view_; }
  const std::string& room_id() const { return room_id_; }
  const std::string& user_id() const { return user_id_; }

 private:
  void Repoint();
  std::string room_id_;
  std::string user_id_;
  RemoteStreamKey view_;
};

// The user of a frame send or play state change (argument "user").
class OwnedUserMetadata {
 public:
  OwnedUserMetadata() { Repoint(); }
  explicit OwnedUserMetadata(const UserMetadata& user);
  OwnedUserMetadata(const OwnedUserMetadata& other);
  OwnedUserMetadata(OwnedUserMetadata&& other) noexcept;
  OwnedUserMetadata& operator=(const OwnedUserMetadata& other);
  OwnedUserMetadata& operator=(OwnedUserMetadata&& other) noexcept;

  const UserMetadata& view() const { return view_; }

 private:
  void Repoint();
  std::string user_id_;
  std::string meta_data_;
  UserMetadata view_;
};

// A simulcast fallback event (argument "event").
class OwnedSimulcastFallbackInfo {
 public:
  OwnedSimulcastFallbackInfo() { Repoint(); }
  explicit OwnedSimulcastFallbackInfo(const SimulcastFallbackInfo& info);
  OwnedSimulcastFallbackInfo(const OwnedSimulcastFallbackInfo& other);
  OwnedSimulcastFallbackInfo(OwnedSimulcastFallbackInfo&& other) noexcept;
  OwnedSimulcastFallbackInfo& operator=(const OwnedSimulcastFallbackInfo& other);
  OwnedSimulcastFallbackInfo& operator=(OwnedSimulcastFallbackInfo&& other) noexcept;

  const SimulcastFallbackInfo& view() const { return view_; }

 private:
  void Repoint();
  std::string user_id_;
  SimulcastFallbackInfo view_;
};

// Statistics of a remote stream (argument "stats" of OnRemoteStreamStats).
class OwnedRemoteStreamStatistics {
 public:
  OwnedRemoteStreamStatistics() { Repoint(); }
  explicit OwnedRemoteStreamStatistics(const RemoteStreamStatistics& stats);
  OwnedRemoteStreamStatistics(const OwnedRemoteStreamStatistics& other);
  OwnedRemoteStreamStatistics(OwnedRemoteStreamStatistics&& other) noexcept;
  OwnedRemoteStreamStatistics& operator=(const OwnedRemoteStreamStatistics& other);
  OwnedRemoteStreamStatistics& operator=(OwnedRemoteStreamStatistics&& other) noexcept;

  const RemoteStreamStatistics& view() const { return view_; }

 private:
  void Repoint();
  std::string uid_;
  RemoteStreamStatistics view_;
};

// One element of the remote audio properties report.
class OwnedRemoteAudioProperties {
 public:
  OwnedRemoteAudioProperties() { Repoint(); }
  explicit OwnedRemoteAudioProperties(const RemoteAudioPropertiesInfo& info);
  OwnedRemoteAudioProperties(const OwnedRemoteAudioProperties& other);
  OwnedRemoteAudioProperties(OwnedRemoteAudioProperties&& other) noexcept;
  OwnedRemoteAudioProperties& operator=(const OwnedRemoteAudioProperties& other);
  OwnedRemoteAudioProperties& operator=(OwnedRemoteAudioProperties&& other) noexcept;

  const RemoteAudioPropertiesInfo& view() const { return view_; }

 private:
  void Repoint();
  std::string room_id_;
  std::string user_id_;
  RemoteAudioPropertiesInfo view_;
};

// A recording file description (arguments "RecordingInfoMsgData").
class OwnedRecordingInfo {
 public:
  OwnedRecordingInfo() { Repoint(); }
  explicit OwnedRecordingInfo(const RecordingInfo& info);
  OwnedRecordingInfo(const OwnedRecordingInfo& other);
  OwnedRecordingInfo(OwnedRecordingInfo&& other) noexcept;
  OwnedRecordingInfo& operator=(const OwnedRecordingInfo& other);
  OwnedRecordingInfo& operator=(OwnedRecordingInfo&& other) noexcept;

  const RecordingInfo& view() const { return view_; }

 private:
  void Repoint();
  std::string file_path_;
  RecordingInfo view_;
};

// The application server's answer to a server message (argument "data").
class OwnedServerMessageData {
 public:
  OwnedServerMessageData() { Repoint(); }
  explicit OwnedServerMessageData(std::string message);
  OwnedServerMessageData(const OwnedServerMessageData& other);
  OwnedServerMessageData(OwnedServerMessageData&& other) noexcept;
  OwnedServerMessageData& operator=(const OwnedServerMessageData& other);
  OwnedServerMessageData& operator=(OwnedServerMessageData&& other) noexcept;

  const ServerMessageData& view() const { return view_; }

 private:
  void Repoint();
  std::string message_;
  ServerMessageData view_;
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
