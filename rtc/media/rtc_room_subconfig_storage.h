// RTCRoomSubConfigStorage: what the application and the room have said about
// receiving remote streams (automatic switches, manual configurations per
// user and screen flag, per-user mutes and priorities, remote video sizes,
// pause switches), and the effective subscribe configuration of a stream.
// Worker queue only; no lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "corvane/rtc_room.h"
#include "rtc/media/room_stream_objects.h"

namespace vedodado {

class EngineContext;

class RTCRoomSubConfigStorage {
 public:
  using StreamTable = std::map<std::string, RemoteStreamRecord>;

  explicit RTCRoomSubConfigStorage(std::shared_ptr<EngineContext> context);

  void Reset();
  void SetAutoSubscribe(bool audio, bool video);
  bool IsAutoSubscribeAll() const { return auto_audio_ && auto_video_; }
  void SetAutoAffectsScreen(bool affects) { auto_affects_screen_ = affects; }
  void SetDefaultRemoteVideoConfig(const RemoteVideoConfig& config) { default_video_ = config; }
  void SetDocumentSharing(bool enable, StreamTable& streams);
  void SetSubscribeLocalStream(bool enable, StreamTable& streams);
  void SetMuteAllAudio(bool mute);
  void SetMuteAllVideo(bool mute);
  void SetPauseAudio(bool pause) { pause_audio_ = pause; }
  void SetPauseVideo(bool pause) { pause_video_ = pause; }
  void SetMuteReplaceUnsub(bool value) { mute_replace_unsub_ = value; }
  bool SetUserMuteAudio(const std::string& user_id, bool mute);
  bool SetUserMuteVideo(const std::string& user_id, bool mute);
  bool SetUserPriority(const std::string& user_id, int32_t priority);
  void SetUserVideoConfig(const std::string& user_id, const RemoteVideoConfig& config);
  void ClearUser(const std::string& user_id, bool screen);

  bool DecideAudio(const std::string& user_id, bool screen, bool own, int32_t stream_flag) const;
  bool DecideVideo(const std::string& user_id, bool screen, bool own, int32_t stream_flag) const;
  void ChangeSubscription(const std::string& user_id, bool screen, int32_t media_bits,
                          bool subscribe, RemoteStreamRecord* record);
  void SetStreamConfig(const std::string& user_id, bool screen,
                       const SubscribeConfiguration& config, RemoteStreamRecord* record);
  void SubscribeUserStream(const std::string& user_id, bool screen, int32_t media_type,
                           int32_t video_index, RemoteStreamRecord* record);
  void UnsubscribeStream(const std::string& user_id, bool screen, RemoteStreamRecord* record);
  SubscribeConfiguration GetSubscribeConfig(const std::string& user_id, bool screen,
                                            const RemoteStreamRecord* record) const;
  void AdaptSubscribeConfig(SubscribeConfiguration& config, const RemoteStreamRecord* record) const;
  void AdaptScreenSubscribeConfig(SubscribeConfiguration& config,
                                  const RemoteStreamRecord* record) const;

  bool auto_audio() const { return auto_audio_; }
  bool auto_video() const { return auto_video_; }
  bool auto_affects_screen() const { return auto_affects_screen_; }
  bool document_sharing() const { return document_sharing_; }
  bool subscribe_local_stream() const { return subscribe_local_stream_; }
  bool mute_replace_unsub() const { return mute_replace_unsub_; }
  bool pause_audio() const { return pause_audio_; }
  bool mute_all_audio() const { return mute_all_audio_; }
  bool mute_all_video() const { return mute_all_video_; }
  // A user's own mute flags; the mute-all switches for a user never named.
  bool UserMuteAudio(const std::string& user_id) const;
  bool UserMuteVideo(const std::string& user_id) const;
  bool pause_video() const { return pause_video_; }
  bool HasStreamEntry(const std::string& user_id, bool screen) const;

 private:
  struct StreamEntry {
    bool audio_opt_out = false;
    bool video_opt_out = false;
    SubscribeConfiguration config;
  };
  struct UserEntry {
    bool mute_audio = false;
    bool mute_video = false;
    int32_t priority = 0;
  };

  static std::string StreamKey(const std::string& user_id, bool screen);
  StreamEntry& EntryOf(const std::string& user_id, bool screen);
  UserEntry& UserOf(const std::string& user_id);
  // The record's flag follows a change made while the automatic switch is off.
  void UpdateRecord(RemoteStreamRecord* record, bool audio, bool value) const;

  std::map<std::string, StreamEntry> streams_;
  std::map<std::string, UserEntry> users_;
  std::map<std::string, RemoteVideoConfig> user_video_;
  RemoteVideoConfig default_video_;
  bool mute_all_audio_ = false;
  bool mute_all_video_ = false;
  bool pause_video_ = false;
  bool pause_audio_ = false;
  bool auto_video_ = true;
  bool auto_audio_ = true;
  bool document_sharing_ = false;
  bool subscribe_local_stream_ = false;
  bool mute_replace_unsub_ = false;
  bool auto_affects_screen_ = false;
  std::shared_ptr<EngineContext> context_;
};

}  // namespace vedodado
