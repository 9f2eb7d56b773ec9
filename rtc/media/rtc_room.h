// RTCRoom: the core room of one room of one engine. It keeps the room's
// identity (app id, room id, user id, session id, token), its state machine
// and the settings that travel with the join request, and talks to signaling
// only through request records posted on the engine's event bus.
//
// Every operation runs on the engine's worker queue "rtc_worker_queue",
// except GetRoomState and HasTokenError (atomic reads), SetFgLabels (under
// its own lock) and the session multiplexer's notification, which moves
// itself onto the worker queue.
//
// Stream publishing and subscribing, remote users and streams, forwarding
// and the transcoding tasks belong to the stream layer, which this build does
// not have: the operations that need it are accepted, logged and change
// nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "corvane/rtc_room.h"
#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/room/room_observers.h"
#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/rw_guard.h"

namespace vedodado {

class EngineContext;
class RoomConfigManager;
class RoomEventSink;
class RoomSignalingDispatcher;
class TaskQueue;

// The wait before the next join retry: 100 ms doubling to at most 5000 ms,
// until the delays given since the last success pass 60000 ms.
class JoinRetryBackoff {
 public:
  // The delay of the next retry, or -1 when the join is to be given up.
  int64_t Next();
  void Reset();
  int32_t count() const { return count_; }

 private:
  uint32_t interval_ms_ = 100;
  uint32_t total_ms_ = 0;
  int32_t count_ = 0;
};

// Channel profile of a room profile, as the join request sends it.
int32_t ChannelProfileOf(int32_t room_profile);

class RTCRoom : public RoomSettingsObserver, public SessionMuxObserver, public OwnerGuard {
 public:
  RTCRoom(std::shared_ptr<EngineContext> context, std::string room_id, std::string app_id,
          int32_t signaling_state);
  ~RTCRoom() override;
  RTCRoom(const RTCRoom&) = delete;
  RTCRoom& operator=(const RTCRoom&) = delete;

  // ----- state, observers, session -----
  int32_t GetRoomState() const { return room_state_.load(); }
  void SetRoomState(int32_t state);
  void SetEventSink(std::weak_ptr<RoomEventSink> sink);
  void AddRoomStateObserver(RoomStateObserver* observer);
  void RemoveRoomStateObserver(RoomStateObserver* observer);
  // Takes the room id and the session id of the coming join and tells the
  // room-state observers.
  void SetRoomSession(const std::string& room_id, const std::string& session_id);
  std::string GetSessionId() const { return session_id_; }
  bool IsInRoom() const;  // states 1 to 4

  // ----- signaling handlers (worker queue, through the dispatcher) -----
  virtual void OnSignalingJoinRoomAck(const signaling::JoinRoomAck& ack,
                                      const signaling::SignalingRequestBase& request);
  virtual void OnSignalingLeaveRoomAck(const signaling::LeaveRoomAck& ack,
                                       const signaling::SignalingRequestBase& request);
  virtual void OnSignalingUpdateTokenAck(const signaling::UpdateTokenAck& ack,
                                         const signaling::SignalingRequestBase& request);
  virtual void OnSignalingPublishAck(const signaling::PublishAck& ack,
                                     const signaling::SignalingRequestBase& request);
  virtual void OnSignalingSubscribeAck(const signaling::SubscribeAck& ack,
                                       const signaling::SignalingRequestBase& request);
  virtual void OnSignalingUpdateSubAck(const signaling::UpdateSubscribeAck& ack,
                                       const signaling::SignalingRequestBase& request);
  virtual void OnSignalingUnPublishAck(const signaling::UnpublishAck& ack,
                                       const signaling::SignalingRequestBase& request);
  virtual void OnSignalingUnSubscribeAck(const signaling::UnsubscribeAck& ack,
                                         const signaling::SignalingRequestBase& request);
  virtual void OnSignalingUpdateStreamAttrAck(const signaling::UpdateStreamAttributesAck& ack,
                                              const signaling::SignalingRequestBase& request);
  virtual void OnSignalingUpdateUserAttrAck(const signaling::UpdateUserAttributesAck& ack,
                                            const signaling::SignalingRequestBase& request);
  virtual void OnSignalingControlMessageAck(const signaling::ControlMessageAck& ack,
                                            const signaling::SignalingRequestBase& request);
  virtual void OnSignalingUpdatePubStreamChannelAck(
      const signaling::UpdatePublishStreamChannelAck& ack,
      const signaling::SignalingRequestBase& request);
  virtual void OnSignalingUpdateSubStreamChannelAck(
      const signaling::UpdateSubscribeStreamChannelAck& ack,
      const signaling::SignalingRequestBase& request);
  virtual void OnSignalingForwardStreamAck(const signaling::ForwardStreamAck& ack,
                                           const signaling::SignalingRequestBase& request);
  virtual void OnSignalingUserAddEvent(const signaling::UserConnectionEvent& push);
  virtual void OnSignalingUserAddListEvent(const signaling::UserConnectionListEvent& push);
  virtual void OnSignalingUserTokenWillExpire(const signaling::OnUserTokenWillExpireEvent& push);
  virtual void OnSignalingUserLeaveEvent(const signaling::UserDisconnectionEvent& push);
  virtual void OnSignalingUserLeaveListEvent(const signaling::UserDisconnectionListEvent& push);
  virtual void OnSignalingUserAttrUpdateEvent(const signaling::OnUpdateUserAttributesEvent& push);
  virtual void OnSignalingStreamAddEvent(const signaling::OnAddStreamEvent& push);
  virtual void OnSignalingStreamAddListEvent(const signaling::OnAddStreamListEvent& push);
  virtual void OnSignalingStreamPushEvent(const signaling::OnPushStreamEvent& push);
  virtual void OnSignalingStreamRemoveEvent(const signaling::OnRemoveStreamEvent& push);
  virtual void OnSignalingStreamRemoveListEvent(const signaling::OnRemoveStreamListEvent& push);
  virtual void OnSignalingStreamControlMessageEvent(
      const signaling::StreamControlMessageEvent& push);
  virtual void OnSignalingStreamFailEvent(const signaling::StreamFailedEvent& push);
  virtual void OnSignalingStreamAttrUpdateEvent(
      const signaling::OnUpdateStreamAttributesEvent& push);
  virtual void OnSignalingRoomAttrUpdateEvent(const signaling::OnUpdateRoomAttributesEvent& push);
  virtual void OnSignalingTrackPushEvent(const signaling::OnPushTrackEvent& push);
  virtual void OnSignalingTrackRemoveEvent(const signaling::OnRemoveTrackEvent& push);
  virtual void OnSignalingPostProcessingEvent(const signaling::PostProcessingMessageEvent& push);
  virtual void OnSignalingControlMsgEvent(const signaling::EngineControlMessageEvent& push);
  virtual void OnSignalingStreamChannelChangeEvent(
      const signaling::OnStreamChannelChangeEvent& push);
  virtual void OnSignalingForwardDstRoomUserKickEvent(
      const signaling::OnForwardDstRoomUserKickEvent& push);

  // The retry step after a 5xx/6xx answer, and its timer.
  virtual void RetryJoinRoom();
  virtual void ScheduleJoinRetry(uint32_t delay_ms);

  // ----- joining and leaving -----
  // 0 when the join started, -1 while joining or joined (states 1 to 4).
  int32_t JoinRoom(const std::string& token, const std::string& user_id,
                   const std::string& extra_info, int32_t room_profile);
  // Builds and posts the join request; nothing in states 0, 6 and 7.
  void SendJoinRoomRequest(const std::string& connection_id);
  std::string BuildAuthorization(const std::string& token) const;
  std::string BuildAuthorization(const std::string& room_id, const std::string& token) const;
  int32_t LeaveRoom();
  int32_t Destroy();
  int32_t UpdateToken(const std::string& token);
  bool HasTokenError() const { return token_error_.load(); }

  // ----- signaling connection (through the room base) -----
  void OnConnecting();
  void OnReconnecting();
  void OnConnected(const std::string& connection_id);
  void OnReconnected(const std::string& connection_id);
  void OnDisconnected();
  void OnConnectionFailed();
  void OnIceInterrupted(bool interrupted);
  void SetSdpOfferStatus(int32_t status, const std::string& offer);

  // ----- SessionMuxObserver -----
  void OnIceConnectionChange(int32_t state, int32_t second_state) override;
  void OnSdpOfferCreateInAdvance(int32_t status, const std::string& offer,
                                 const std::string& connection_id) override;

  // ----- user role and room settings -----
  int32_t SetUserRole(int32_t role);
  int32_t SetUserVisibility(bool visible);
  void SetRoomProfile(int32_t profile);
  void SetCustomUserRole(const std::string& role);
  void SetAbTestVid(const std::string& vid);
  void EnableAutoPublish(bool enable);
  void SetAutoSubFlagAffectScreen(bool affect);
  void EnableAutoSubscribe(int32_t audio_mode, int32_t video_mode);
  void EnableAudioVolumeIndication(int32_t interval_ms);
  void EnableSubscribeLocalStream(bool enable);
  void PauseAllSubscribedStream(int32_t media_type);
  void ResumeAllSubscribedStream(int32_t media_type);
  void SetMultiDeviceAVSync(const std::string& audio_user_id);
  // -1 for a text that is not JSON; 0 when the rendering task cannot take it.
  int32_t UpdateCloudRending(const std::string& json);
  void SetDefaultRemoteVideoConfig(const RemoteVideoConfig& config);
  void SetEnableUnbundleMode(bool enable);

  // ----- RoomSettingsObserver -----
  void SetPublishFallbackOption(int32_t option) override;
  void SetBusinessId(const std::string& business_id) override;
  void SetSubscribeFallbackOption(int32_t option) override;
  void OnNetworkTypeChanged(int32_t network_type) override;
  void SetFgLabels(const std::string& labels) override;
  void SetSharedSourceUserId(const std::string& user_id) override;
  void SetSharedStreamId(const std::string& stream_id, uint8_t flag) override;
  void SetUserWorkerType(int32_t type) override;
  void SetRemoteVideoConfig(const std::string& user_id, const RemoteVideoConfig& config) override;

  // ----- stream layer (absent in this build: logged, nothing changes) -----
  void Publish();
  void Unpublish();
  void PublishScreen();
  void UnpublishScreen();
  void PublishStream(int32_t media_mask);
  void UnpublishStream(int32_t media_mask);
  void PublishScreenStream(int32_t media_mask);
  void UnpublishScreenStream(int32_t media_mask);
  void SubscribeStream(const std::string& user_id, int32_t media_mask);
  void UnsubscribeStream(const std::string& user_id, int32_t media_mask);
  void SubscribeScreen(const std::string& user_id, int32_t media_mask);
  void UnsubscribeScreen(const std::string& user_id, int32_t media_mask);
  void SubscribeUserStream(const std::string& user_id, bool is_screen, int32_t media_mask,
                           int32_t video_index);
  // Receive and send settings, recorded for the stream layer (not part of
  // this build). A send state holds audio-on in its low byte and video-on in
  // its high byte; both are on at first.
  void MuteAllRemoteAudio(bool mute);
  void MuteAllRemoteVideo(bool mute);
  void MuteRemoteAudio(const std::string& user_id, bool mute);
  void MuteRemoteVideo(const std::string& user_id, bool mute);
  void SetRemoteAudioPlaybackVolume(const std::string& key, const std::string& user_id,
                                    int32_t volume);
  void SetMainStreamSendState(bool audio_on, bool video_on);
  void SetScreenStreamSendState(bool audio_on, bool video_on);
  // Selector bit 0 the audio byte, bit 1 the video byte; stream 0 main, any
  // other the screen stream; each chosen byte becomes (mute_state != 1).
  void SetStreamPublishState(int32_t selector, int32_t stream_index, int32_t mute_state);
  bool all_remote_audio_muted() const { return mute_all_remote_audio_; }
  bool all_remote_video_muted() const { return mute_all_remote_video_; }
  bool remote_audio_muted(const std::string& user_id) const;
  bool remote_video_muted(const std::string& user_id) const;
  int32_t remote_playback_volume(const std::string& user_id) const;  // -1: never set
  uint16_t send_state(int32_t stream_index) const {
    return stream_index == 0 ? main_send_state_ : screen_send_state_;
  }

  using ForwardTargets = std::vector<std::pair<std::string, std::string>>;  // (token, room id)
  int32_t StartForwardStreamToRooms(const ForwardTargets& targets);
  int32_t UpdateForwardStreamToRooms(const ForwardTargets& targets);
  void StopForwardStreamToRooms();
  void PauseForwardStreamToAllRooms();
  void ResumeForwardStreamToAllRooms();

  // ----- accessors (worker queue) -----
  const std::string& room_id() const { return room_id_; }
  const std::string& session_id() const { return session_id_; }
  const std::string& user_id() const { return user_id_; }
  bool multi_chat_mode() const { return multi_chat_mode_; }
  int32_t join_room_count() const { return join_room_count_; }
  std::vector<std::string> remote_user_ids() const;
  int32_t user_role() const { return user_role_; }
  int32_t room_profile() const { return room_profile_; }
  int32_t signaling_state() const { return signaling_state_; }
  int32_t sdp_status() const { return sdp_status_; }
  int32_t volume_indication_interval() const { return volume_indication_interval_ms_; }
  bool auto_publish() const { return auto_publish_; }
  bool subscribe_local_stream() const { return subscribe_local_stream_; }
  bool audio_paused() const { return pause_audio_; }
  bool video_paused() const { return pause_video_; }
  const std::string& av_sync_audio_user_id() const { return av_sync_audio_user_id_; }
  const RemoteVideoConfig& default_remote_video_config() const {
    return default_remote_video_config_;
  }

 private:
  bool InRoomForJoin() const;  // states 1 to 4
  void CancelJoinRetry();
  void RunJoinRetry();
  // "OnRoomStateChanged" with the elapsed/join_type text.
  void NotifyJoinState(int32_t state);
  int64_t ElapsedSinceJoinMs() const;
  int32_t SignalingReportKind(bool answer) const;
  // Remote users of the room (user id -> attributes as the service sent them).
  void AddRemoteUser(const signaling::RoomClient& client, bool notify);
  struct UserLeaveEntry {
    std::string user_id;
    std::string reason;
    int32_t kind = 0;
  };
  void RemoveRemoteUsers(const std::vector<UserLeaveEntry>& entries);
  void ReportPush(int32_t kind, int32_t code, const std::string& raw, const std::string& uid);
  void StreamAckWithoutStreamLayer(const char* name, const signaling::SignalingAckBase& ack);
  void StreamPushWithoutStreamLayer(const char* name, const signaling::SignalingEventBase& push);
  void RemoveUsersMissingFrom(const std::vector<signaling::RoomClient>& clients);
  std::string SessionKey() const;
  void ResetJoinState();
  void ApplyUserRole(int32_t role);
  void SendUserRoleAttribute(int32_t role);
  void SendLeaveRoomRequest();
  void HandleSignalingConnected(const std::string& connection_id);
  void StreamLayerAbsent(const char* operation) const;
  std::string labels() const;

  std::shared_ptr<EngineContext> context_;
  std::weak_ptr<RoomConfigManager> config_manager_;
  std::weak_ptr<RoomEventSink> event_sink_;
  std::string app_id_;
  std::string room_id_;
  std::string session_id_;
  std::string token_;
  std::string user_id_;
  std::string extra_info_;
  int32_t signaling_state_;
  int32_t user_role_ = 1;
  int32_t room_profile_ = 0;
  bool silent_user_ = false;
  std::string custom_role_;
  std::string team_id_;
  int32_t send_mode_ = 0;
  int32_t recv_mode_ = 0;
  std::string business_id_;
  mutable std::mutex labels_mutex_;
  std::string fg_labels_;
  std::string sdp_offer_;
  int32_t sdp_status_ = -1;
  int32_t join_option_flags_ = 0;
  bool auto_publish_ = true;
  bool auto_subscribe_audio_ = true;
  bool auto_subscribe_video_ = true;
  int32_t subscribe_fallback_option_ = 0;
  int32_t publish_fallback_option_ = 0;
  bool enable_unbundle_mode_ = true;
  std::vector<std::string> subscribe_channel_names_;
  std::atomic<int32_t> room_state_{kRoomStateIdle};
  int32_t join_room_count_ = 0;
  int64_t join_start_time_ns_ = 0;
  int64_t join_request_time_ns_ = 0;
  int64_t first_join_time_ns_ = 0;
  JoinRetryBackoff join_retry_;
  int64_t join_retry_task_id_ = -1;
  int32_t first_frame_timeout_ms_ = 10000;
  bool accurate_video_stall_stats_ = false;
  bool user_notify_disabled_ = false;
  bool mute_replace_unsub_ = false;
  std::map<std::string, signaling::UserInfo> remote_users_;
  std::unique_ptr<RoomSignalingDispatcher> dispatcher_;
  std::atomic<bool> token_error_{false};
  bool multi_chat_mode_ = false;
  int32_t forward_state_ = 0;
  int32_t network_type_ = 0;
  bool ice_interrupted_ = false;
  int32_t volume_indication_interval_ms_ = 0;
  std::string shared_source_user_id_;
  std::string shared_stream_id_;
  uint8_t shared_stream_flag_ = 0;
  std::string ab_test_vid_;
  std::string av_sync_audio_user_id_;
  // Switches of the room's subscription settings.
  bool auto_sub_affect_screen_ = false;
  bool subscribe_local_stream_ = false;
  bool pause_audio_ = false;
  bool pause_video_ = false;
  bool mute_all_remote_audio_ = false;
  bool mute_all_remote_video_ = false;
  std::map<std::string, bool> remote_audio_muted_;
  std::map<std::string, bool> remote_video_muted_;
  std::map<std::string, int32_t> remote_playback_volumes_;
  uint16_t main_send_state_ = 0x0101;
  uint16_t screen_send_state_ = 0x0101;
  RemoteVideoConfig default_remote_video_config_;
  std::map<std::string, RemoteVideoConfig> remote_video_configs_;

  RWGuard observers_guard_;
  std::set<RoomStateObserver*> state_observers_;
};

}  // namespace vedodado
