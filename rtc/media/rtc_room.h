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
// Remote streams, subscriptions and the local publications are kept here;
// the stream objects themselves come from the stream layer (component 32),
// without which nothing is published or received. The post-processing
// tasks (live transcoding, single-stream pushes, public streams and cloud
// rendering) come from the engine's transcoding side; without it none can be
// made.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "corvane/rtc_defines.h"
#include "corvane/rtc_room.h"
#include "rtc/engine/quill_rtc_component_manager.h"
#include "rtc/engine/room_publish_registry.h"
#include "rtc/media/audio_level_report.h"
#include "rtc/media/room_companions.h"
#include "rtc/media/room_network_quality.h"
#include "rtc/media/room_post_process.h"
#include "rtc/media/room_stream_objects.h"
#include "rtc/media/room_transcoding_layout.h"
#include "rtc/media/rtc_room_subconfig_storage.h"
#include "rtc/media/subchannel_volume_scaler.h"
#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/room/room_observers.h"
#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/rw_guard.h"

namespace vedodado {

class EngineContext;
class PublisherMediaControl;
class RecvFrameTrace;
class SendFrameTrace;
class RoomConfigManager;
class RoomEventSink;
class RoomMediaStateNotifier;
class RoomSignalingDispatcher;
class FailReportManager;
class StreamStatsReportController;
class RoomStatsListener;
class RTCServerCommandExecutor;
class StreamPublisher;
class StreamServerPingManager;
class SubscribeStrategy;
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

class RTCRoom : public RoomSettingsObserver,
                public SessionMuxObserver,
                public OwnerGuard,
                public RoomStreamSource,
                public PublisherOwner,
                public SubscriberOwner,
                public PublishClaimHolder,
                public RoomPostProcessInterface {
 public:
  RTCRoom(std::shared_ptr<EngineContext> context, std::string room_id, std::string app_id,
          int32_t signaling_state);
  ~RTCRoom() override;
  RTCRoom(const RTCRoom&) = delete;
  RTCRoom& operator=(const RTCRoom&) = delete;

  // ----- state, observers, session -----
  int32_t GetRoomState() const { return room_state_.load(); }
  void SetRoomState(int32_t state);
  // The in-room flag (states 2 and 3) to the publishers, the subscribers and
  // the companions.
  void NotifyInRoomChanged();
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
  // Every publisher and subscriber of the room hears that its ICE failed.
  void OnIceFailed();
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
  // Hands the cloud-rendering configuration to the rendering task: -1 for a
  // text that is not JSON, 0 without a transcoding side, else the task's
  // result.
  virtual int32_t UpdateCloudRending(const std::string& json);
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
  // A "game_rtc" message of this room sets the game-voice send mode,
  // receive mode and team id.
  void OnGameRtcMessage(const std::string& room_id, const std::string& business_type,
                        const std::string& message) override;

  // ----- forwarding (not built: logged, nothing changes) -----
  // Receive settings; the subscribers follow them through the subscribe
  // strategy.
  void MuteAllRemoteAudio(bool mute);
  void MuteAllRemoteVideo(bool mute);
  void MuteRemoteAudio(const std::string& user_id, bool mute);
  void MuteRemoteVideo(const std::string& user_id, bool mute);
  // An empty room id means this room; another room's id changes nothing.
  void SetRemoteAudioPlaybackVolume(const std::string& room_id, const std::string& user_id,
                                    int32_t volume) override;
  // Send switches of a stream: audio-on in the low byte of its publish
  // state, video-on in the high byte.
  void SetMainStreamSendState(bool audio_on, bool video_on);
  void SetScreenStreamSendState(bool audio_on, bool video_on);
  // The spatial audio's direction of a user reaches that user's audio
  // tracks; nothing in a multi-chat configuration.
  void SetRemoteAudioDirection(const std::string& user_id, const AudioDirection& direction);
  bool all_remote_audio_muted() const { return subscribe_config_storage_.mute_all_audio(); }
  bool all_remote_video_muted() const { return subscribe_config_storage_.mute_all_video(); }
  bool remote_audio_muted(const std::string& user_id) const;
  bool remote_video_muted(const std::string& user_id) const;
  // The playback volume of a remote user (100 until set); -1 for a user not
  // in the room.
  int32_t remote_playback_volume(const std::string& user_id) const;
  uint16_t send_state(int32_t stream_index) const { return publish_state(stream_index == 0 ? 0 : 1); }

  using ForwardTargets = std::vector<std::pair<std::string, std::string>>;  // (token, room id)
  int32_t StartForwardStreamToRooms(const ForwardTargets& targets);
  int32_t UpdateForwardStreamToRooms(const ForwardTargets& targets);
  void StopForwardStreamToRooms();
  void PauseForwardStreamToAllRooms();
  void ResumeForwardStreamToAllRooms();

  // ===== remote playback, audio levels and game audio selection =====
  void SetRemoteUserPriority(const std::string& room_id, const std::string& user_id,
                             int32_t priority) override;
  // Lets the strategy rebuild the configuration of every subscriber, or of
  // that user's subscribers.
  void ReapplyAllSubscriptions();
  void ReapplyUserSubscriptions(const std::string& user_id);
  // The speaker list, the active speaker and the speaking state of the
  // received streams of one level report.
  void OnAudioLevelReport(const AudioLevelReport& report) override;
  // Subscribes the users the game server selected, at their volume factors.
  virtual void ApplyGameAudioSelection(const GameAudioSelectionEntry* entries, int32_t count);
  // The companions of the game voice mode register themselves here; each is
  // brought up to date with the room at once.
  virtual void SetGameServerMessenger(std::shared_ptr<GameServerMessenger> messenger);
  virtual void SetRangeAudio(std::weak_ptr<RangeAudioCompanion> module);
  // Range audio switched on or off: the volume of each remote user's streams
  // follows the user's range factor; users out of range are unsubscribed
  // while it is on and subscribed again when it goes off.
  virtual void OnRangeAudioEnabledChanged(bool enabled);
  // Creates (true) or destroys (false) the sub-channel volume scaler.
  void EnableSubChannelVolumeScale(bool enable);
  // Hands a subscription change to the scaler, if there is one.
  virtual void ForwardToVolumeScaler(int32_t first, int32_t second = 0, int32_t third = 0);
  const SubChannelVolumeScaler* subchannel_volume_scaler() const {
    return subchannel_volume_scaler_.get();
  }
#if defined(CORVANE_TEST_HOOKS)
  void set_subscribe_strategy_for_testing(SubscribeStrategy* strategy) {
    subscribe_strategy_ = strategy;
  }
#endif
  virtual void SetSpatialAudio(std::weak_ptr<RoomAudioCompanion> module);
  // The room's network quality from one round of per-stream samples; false
  // for another room's id.
  virtual bool OnNetworkQualityStats(const std::string& room_id,
                                     const std::vector<StreamNetworkQuality>& entries);
  // Adds the step's byte counts to the room's totals and gives the
  // application the room statistics once the room has been joined.
  virtual void OnRoomStats(const std::string& room_id, const RoomTrafficSample& sample);
  // "OnLocalStreamStats" for an own publication, "OnRemoteStreamStats" for
  // a subscribed stream; another room's id is ignored.
  virtual void OnStreamStats(const std::string& room_id, const StreamStatsSample& sample);
  // Hands the statistics collection's value to the subscription of that
  // stream.
  virtual void OnSubscriberValue(const std::string& room_id, const std::string& stream_id,
                                 int32_t value);
  // A non-zero value for the main publication reports its local video as
  // failed.
  virtual void OnMainStreamValue(const std::string& room_id, const std::string& stream_id,
                                 int32_t value);
  // Which media speaks for a user: option 1 puts audio before screen video.
  void SetNetworkQualityPriority(int32_t priority_option);
  // The transmit and receive quality OnNetworkQualityStats stored last; a
  // null out-parameter is skipped.
  void GetNetworkQuality(int32_t* tx_quality, int32_t* rx_quality) const {
    if (tx_quality) *tx_quality = tx_quality_;
    if (rx_quality) *rx_quality = rx_quality_;
  }

  // ----- cross-room forwarding (rtc_room_forwarding.cc) -----
  // Re-sends the forwarding state after a successful rejoin.
  void ResendForwardStream();
  void NotifyForwardStreamEvent(int32_t event);
  void NotifyForwardStreamState(int32_t state, int32_t error);
  int32_t forward_state() const { return forward_state_; }
  // Destination room id -> (token, destination room id).
  const std::map<std::string, std::pair<std::string, std::string>>& forward_destinations() const {
    return forward_destinations_;
  }

  // ----- server-side task messages (rtc_room_control.cc) -----
  // Reports a push about the engine or the room's server-side tasks.
  void ReportTaskPush(int32_t kind, const std::string& raw);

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
  bool subscribe_local_stream() const { return subscribe_config_storage_.subscribe_local_stream(); }
  bool audio_paused() const { return subscribe_config_storage_.pause_audio(); }
  bool video_paused() const { return subscribe_config_storage_.pause_video(); }
  const std::string& av_sync_audio_user_id() const { return av_sync_audio_user_id_; }

  // ===== remote streams, subscribing and publishing =====
  // Remote stream registration and announcements.
  virtual void AddRemoteStreams(const std::vector<signaling::StreamInfo>& descriptors);
  void DecideAutoSubscribe(RemoteStreamRecord& record);
  void NotifyRemoteMediaState(const RemoteStreamRecord& record);
  void NotifyUserPublish(int32_t type, const StreamInfo& description);
  void NotifyUserUnpublish(const StreamInfo& description, int32_t reason);
  // The description's profile array is owned by `profiles` for the callbacks.
  void FillStreamInfo(const RemoteStreamRecord& record, StreamInfo& description,
                      std::vector<VideoProfileInfo>& profiles) const;
  void LinkAudioSyncStreams(RemoteStreamRecord record);
  void CopySubscribeFlagsToSubscriber(const RemoteStreamRecord& record);
  struct StreamRemoval {
    std::string stream_id;
    std::string user_id;
    std::string reason;
  };
  void RemoveRemoteStreams(const std::vector<StreamRemoval>& entries);
  // A subscribed stream the server removed: its subscription failed.
  void ReportSubscriptionRemoved(const StreamRemoval& entry);
  void RemoveStreamsMissingFrom(const std::vector<signaling::StreamInfo>& streams);

  // Subscribing (application calls arrive here on the worker queue).
  virtual void SubscribeStream(const std::string& user_id, int32_t media_type);
  virtual void ChangeUserStreamSubscription(const std::string& user_id, bool is_screen,
                                            int32_t media_type, bool subscribe);
  virtual void SubscribeUserStream(const std::string& user_id, bool is_screen,
                                   int32_t media_type, int32_t video_index);
  virtual void SubscribeStream(const std::string& user_id, const SubscribeConfiguration& config);
  virtual void SubscribeScreen(const std::string& user_id, int32_t media_type);
  virtual void UnsubscribeScreen(const std::string& user_id, int32_t media_type);
  virtual void UnsubscribeStream(const std::string& user_id, int32_t media_type);
  virtual void UnsubscribeStream(const std::string& user_id, bool is_screen, bool force);
  virtual void SetSubscribeChannelNames(const std::vector<std::string>& names);
  virtual void SetSubscribeStreamFlags(const std::vector<int32_t>& flags);
  virtual RemoteStreamRecord* FindRemoteStream(const std::string& stream_id);
  virtual RemoteStreamRecord* FindRemoteStreamOfUser(const std::string& user_id, bool is_screen);
  virtual SubscribeConfiguration GetSubscribeConfig(const std::string& user_id, bool is_screen,
                                                    const RemoteStreamRecord* record) const;
  virtual StreamSubscriber* FindSubscriberOfUser(const std::string& user_id, bool is_screen);
  virtual StreamSubscriber* FindSubscriber(const std::string& stream_id);
  void UpdateSubscribeStreams(const std::vector<signaling::StreamInfo>& descriptors,
                              int32_t reason);
  void CloseAllSubscribers();
  RemoteStreamRecord* FindRecordOfUser(const std::string& user_id, bool is_screen);
  void ClearUserSubscribeConfig(const std::string& user_id, bool is_screen);
  void ChangeDocShareSubscription(bool enable);
  void SubscribeStreamsWithFlag(int32_t flag);
  void UnsubscribeStreamsWithFlag(int32_t flag);
  void SendSupportStreamFlags();
  void SendSubscribeChannelUpdate();
  int32_t CopyRemoteStreamOfUser(const std::string& user_id, bool is_screen,
                                 RemoteStreamRecord& destination);
  // The stream id of that user's stream ("_self" key for the own stream
  // while the local stream is subscribed); empty when none.
  std::string FindStreamIdOfUser(const std::string& user_id, bool is_screen) const;
  // Subscriber creation: null when the stream is unknown or no stream object
  // can be made.
  StreamSubscriber* CreateSubscriber(const std::string& stream_id);
  StreamSubscriber* CreateSubscriberForRecord(const RemoteStreamRecord& record);
  void RemoveSubscriber(StreamSubscriber* subscriber, bool send_unsubscribe, bool erase);
  std::vector<std::string> SubscriberStreamIds() const;
  const std::string& sdp_offer() const { return sdp_offer_; }
  SubscribeStrategy* subscribe_strategy() const { return subscribe_strategy_; }
  const RTCRoomSubConfigStorage& subscribe_config_storage() const {
    return subscribe_config_storage_;
  }
  size_t remote_stream_count() const { return remote_streams_.size(); }
  size_t subscriber_count() const { return subscribers_.size(); }

  // Publishing the local streams. The engine's publish registry lets one
  // room publish the main stream and one the screen stream.
  // Refusals reach the application as warnings; nothing is answered.
  void Publish();
  void PublishScreen();
  void PublishScreenStream(int32_t media_type);
  void PublishStream(int32_t media_type);
  void Unpublish() override;
  void UnpublishScreen();
  void UnpublishScreenStream(int32_t media_type);
  void UnpublishStream(int32_t media_type);
  bool IsMainPublishRequested() const { return main_publish_requested_; }
  bool IsScreenPublishRequested() const { return screen_publish_requested_; }
  void SetStreamPublishState(int32_t media_type, uint8_t index, int32_t mute);
  void SetMainPublishState(uint16_t state);
  void SetScreenPublishState(uint16_t state);
  void StartMainPublisher();
  void StartScreenPublisher();
  void StopMainPublisher(bool send_unpublish);
  void StopScreenPublisher(bool send_unpublish);
  void ReportAVSyncStop();

  // Send-frame traces in the room statistics (rtc_room_traces.cc): an
  // existing trace takes the publisher's media control (null: none), the
  // on-demand flags and the login; a missing one is built with the
  // publication's conditions. The main trace needs a main publisher, the
  // screen trace is built also without one (then not published). Nothing
  // without the room statistics.
  void UpdateMainSendTrace(PublisherMediaControl* sender, bool on_demand_publish,
                           bool video_on_demand, bool login);
  void UpdateScreenSendTrace(PublisherMediaControl* sender, bool on_demand_publish,
                             bool video_on_demand, bool login);
  void SetOnDemandEnabled(bool enabled) override { on_demand_enabled_ = enabled; }
  bool on_demand_enabled() const { return on_demand_enabled_; }

  // Receive-frame traces in the room statistics (rtc_room_traces.cc);
  // nothing when the statistics or the trace are gone. The subscribe
  // strategies call these.
  void TraceRemoteStream(const RemoteStreamRecord& record, const SubscribeConfiguration& config,
                         StreamSubscriber* receiver, int32_t reason, bool multi_chat,
                         int32_t start_ms);
  // Starts the trace with the stream's elapse (0 for a pushed track, reason
  // 3) plus half the round-trip time.
  void TraceRemoteStreamElapse(const RemoteStreamRecord& record,
                               const SubscribeConfiguration& config, StreamSubscriber* receiver,
                               int32_t reason, bool multi_chat);
  void TraceRemoteMediaFlags(const std::string& user_id, bool screen,
                             const SubscribeConfiguration& config);
  void TraceRemoteUnsubscribed(const std::string& user_id, bool screen);
  void TraceRemoteVideoMuted(const std::string& user_id, bool screen);
  void TraceRemoteAudioTrack(const std::string& user_id, bool screen, bool pushed);
  void TraceRemoteDetach(const std::string& user_id, bool screen);
  // What the configuration subscribes of a stream reaches the media state
  // notifier as the local mute of its audio and its video.
  void NotifySubscribedMedia(const RemoteStreamRecord& record,
                             const SubscribeConfiguration& config);
  // The traces of the announced streams take the room's multi-chat mode.
  void UpdateRecvTracesMultiChat();

  // Multi-device audio/video sync (rtc_room_av_sync.cc). A record is "own"
  // when it is the local user's (or its "_self" loopback); own records never
  // take part.
  void CheckAVSyncAudioUser();
  // With a main publisher: re-checks the audio user and the peer.
  void ReevaluateAVSync();
  // A new main publisher starts from no reported state, learns the audio
  // user and reports a peer already in the room.
  void AfterMainPublish();
  void RecheckAVSyncPeer();
  // A remote record arrived or changed its "audioSyncClientId"; a claim
  // that loses a conflict is emptied in the record.
  void UpdateAVSyncForRecord(RemoteStreamRecord& record);
  void CheckAVSyncAudioConflict(RemoteStreamRecord& record);
  void RelinkAudioSync(RemoteStreamRecord& record);
  void UpdateAVSyncPeer(RemoteStreamRecord& record);
  void OnAVSyncStreamRemoved(const RemoteStreamRecord& record);
  // Unlinks the subscriptions that followed the audio of a removed one.
  void UnlinkAudioSyncOf(StreamSubscriber* removed);
  int32_t av_sync_state() const { return av_sync_state_; }
  const std::string& av_sync_peer_user_id() const { return av_sync_peer_user_id_; }
  uint16_t publish_state(int index) const { return publish_state_[index & 1]; }
  StreamPublisher* main_publisher() const { return main_publisher_.get(); }
  StreamPublisher* screen_publisher() const { return screen_publisher_.get(); }
  int32_t publish_stream_flag() const { return publish_stream_flag_; }
  const std::string& shared_stream_id() const { return shared_stream_id_; }

  // Publish options.
  void SetPublishChannelName(const std::string& name);
  void SetPublishScreenChannelName(const std::string& name);
  void SetPublishStreamFlag(int32_t flag);

  // Server-requested unpublishing.
  void HandleOnUnpublish();

  // PublisherOwner: posted to the worker queue; nothing runs once the room
  // is gone.
  void DropMainPublisher() override;
  void DropScreenPublisher() override;

  // PublishClaimHolder
  bool IsMainPublishActive() const override;

  // RoomStreamSource (component 20); called on the worker queue, like the
  // rest of the room.
  void CollectStats(RoomStreamStatsMap& stats) override;
  std::shared_ptr<const StreamInfoRecord> FindStream(const std::string& stream_id,
                                                     int32_t option) override;
  void CollectStreams(StreamInfoMap& streams) override;
  // Half the round-trip time of the session multiplexer's connection in ms;
  // 0 when the multiplexer or its connection is gone.
  int32_t GetHalfRtt() const;
  const std::map<std::string, std::unique_ptr<StreamSubscriber>>& GetSubscribers() const {
    return subscribers_;
  }
  // 2 while document-sharing streams are wanted, else 0.
  int32_t GetSupportStreamFlags() const;
  // Ends the subscription of that stream through the subscribe strategy, on
  // the worker queue; callable from any thread.
  void RelayStreamDrop(const std::string& stream_id);

  // ----- post-processing tasks (rtc_room_transcoding.cc) -----
  // -1 for a parameter that is not JSON (released) and when no task can be
  // made; otherwise the task's result.
  int32_t StartLiveTranscoding(const std::string& task_id, std::unique_ptr<TranscoderParam> param,
                               ITranscoderObserver* observer) override;
  // 1091 for a task id never started.
  int32_t StopLiveTranscoding(const std::string& task_id) override;
  int32_t UpdateLiveTranscoding(const std::string& task_id,
                                std::unique_ptr<TranscoderParam> param) override;
  int32_t StartPushSingleStreamToCDN(const std::string& task_id,
                                     const PushSingleStreamParam& param,
                                     IPushSingleStreamObserver* observer) override;
  int32_t StopPushStreamToCDN(const std::string& task_id) override;
  void StartPushPublicStream(const std::string& public_stream_id,
                             std::unique_ptr<PublicStreamParam> param) override;
  // The carrier's status; -1 when the room has none.
  int32_t StopPushPublicStream(const std::string& public_stream_id) override;
  void UpdatePublicStreamParam(const std::string& public_stream_id,
                               std::unique_ptr<PublicStreamParam> param) override;
  // The status the tasks get for the current room state.
  int32_t RoomStatusForTasks() const;
  // Tells every task and the public-stream carrier the room status; run on
  // every state change.
  void NotifyTasksRoomStatus();

  // Transcoding layout of a client-side task, sent to the user that renders
  // it; nothing without the engine's transcoding data manager.
  // The last valid parameter JSON of a live-transcoding task.
  void SetTranscoderParams(const std::string& task_id, const std::string& json);
  void RequestTranscodingLayoutSend(const std::string& task_id, const std::string& transcode_uid);
  void SendLastTranscodingData(const std::string& task_id, const std::string& transcode_uid);
  // Posts a "p2p" message for the messaging manager.
  void SendTranscodingMessage(const std::string& room_id, const std::string& user_id,
                              const std::string& to, const std::string& payload,
                              uint64_t message_id, bool binary, int32_t channel_type,
                              int32_t config, int32_t length);
  int64_t pending_layout_send(const std::string& task_id) const {
    std::lock_guard<std::mutex> lock(transcoding_mutex_);
    return layout_throttle_.pending(task_id);
  }

  // ----- accessors for the room's helpers (worker queue) -----
  virtual std::string GetRoomId() const { return room_id_; }
  virtual std::string GetUserId() const { return user_id_; }
  // The channel profile of the room profile as decimal text.
  virtual std::string GetChannelProfile() const;
  // Appends the remote users' attributes in user-id order.
  virtual void GetRemoteUsers(std::vector<signaling::UserInfo>* users) const;
  virtual const std::string& GetSdpOffer() const { return sdp_offer_; }
  // The main stream publisher; null while the main stream is not published
  // (always, in a build without the stream layer).
  virtual StreamPublisher* GetMainPublisher() const;
  RTCServerCommandExecutor* server_command_executor() const {
    return server_command_executor_.get();
  }
  // The attributes that tell the other users that the local user muted all
  // remote audio or video; sent only while connected and joining or joined.
  void SendMuteAllRemoteAudioAttribute(bool mute);
  void SendMuteAllRemoteVideoAttribute(bool mute);
  const std::string& ab_test_vid() const { return ab_test_vid_; }
  // The room's media state notifier, which the stream objects and media
  // tracks report to; lives as long as the room.
  RoomMediaStateNotifier* media_state_notifier() const { return media_state_notifier_.get(); }
  MediaStateObserver* remote_media_state_tracker() override;

 private:
  // The live companions in the order they are told: range audio, spatial
  // audio, the game-server messenger.
  std::vector<std::shared_ptr<RoomCompanion>> LiveCompanions() const;
  void BringCompanionUpToDate(RoomCompanion& companion);
  template <typename Companion>
  void RegisterAudioCompanion(std::weak_ptr<Companion>& slot, std::weak_ptr<Companion> module);
  // Keeps the join answer's sub-channel volume settings and hands them to
  // the scaler, if there is one.
  void StoreSubChannelVolumeScaleConfig(const signaling::RoomConfig& config);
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
  // On-demand video publishing, from the join answer.
  bool on_demand_enabled_ = false;
  bool on_demand_default_ = false;
  bool accurate_video_stall_stats_ = false;
  bool user_notify_disabled_ = false;
  bool mute_replace_unsub_ = false;
  std::map<std::string, signaling::UserInfo> remote_users_;
  std::unique_ptr<RoomSignalingDispatcher> dispatcher_;
  std::atomic<bool> token_error_{false};
  bool multi_chat_mode_ = false;
  int32_t forward_state_ = 0;  // 0 idle, 1 forwarding, 2 paused, 3 stopping
  std::map<std::string, std::pair<std::string, std::string>> forward_destinations_;
  bool CanSendForwardRequest() const;
  std::shared_ptr<signaling::ForwardStreamRequest> MakeForwardRequest(int32_t kind) const;
  void SetForwardDestinations(const ForwardTargets& targets,
                              signaling::ForwardStreamRequest* request);
  void PostForwardRequest(std::shared_ptr<signaling::ForwardStreamRequest> request);
  void HandleForwardResults(const signaling::ForwardStreamAck& ack);
  void HandleForwardFailure(int32_t code);
  int32_t network_type_ = 0;
  bool ice_interrupted_ = false;
  int32_t volume_indication_interval_ms_ = 0;
  std::string shared_source_user_id_;
  std::string shared_stream_id_;
  uint8_t shared_stream_flag_ = 0;
  std::string ab_test_vid_;
  std::string av_sync_audio_user_id_;
  // Playback volumes of remote users set away from 100.
  std::map<std::string, int32_t> remote_playback_volumes_;
  std::weak_ptr<GameServerMessenger> game_server_messenger_;
  std::weak_ptr<RangeAudioCompanion> range_audio_;
  std::unique_ptr<SubChannelVolumeScaler> subchannel_volume_scaler_;
  SubChannelVolumeScaleConfig subchannel_volume_scale_config_;
  std::weak_ptr<RoomAudioCompanion> spatial_audio_;
  // Network quality: priority per media kind (0 video, 1 screen, 2 audio),
  // the last two samples of each direction and the current values.
  std::map<int32_t, int32_t> network_quality_priority_{{0, 0}, {1, 1}, {2, 2}};
  std::array<int32_t, 2> tx_quality_ring_{};
  std::array<int32_t, 2> rx_quality_ring_{};
  int32_t quality_ring_index_ = 0;
  uint32_t tx_bytes_total_ = 0;
  uint32_t rx_bytes_total_ = 0;
  int32_t tx_quality_ = 0;
  int32_t rx_quality_ = 0;

  RWGuard observers_guard_;
  std::set<RoomStateObserver*> state_observers_;

  std::unique_ptr<RTCServerCommandExecutor> server_command_executor_;
  std::unique_ptr<RoomMediaStateNotifier> media_state_notifier_;
  // Pings the hosts of each join answer's ping list.
  std::unique_ptr<StreamServerPingManager> ping_manager_;
  // Posts an "updateUserAttributes" request when signaling is connected and
  // the room state is 2 or 3; false when nothing was sent.
  bool PostUserAttributes(std::shared_ptr<signaling::UpdateUserAttributesRequest> request);

  // ===== remote streams, subscribing and publishing =====
  // Pending-publication rule: start what the application asked to publish.
  void StartPendingPublications();
  // The video-track settings of a new main (or screen) publication: the
  // room profile's two-value reset, the publish fallback option and, for the
  // main stream, the on-demand value.
  LocalVideoTrackSettings LocalVideoSettings(bool main) const;
  bool InStatesJoinSentOrJoined() const;
  void StopPublishersForReconnection();
  void ReleasePublishSlots();
  // Runs the step on the receive trace of that user's stream, when the
  // room statistics and the trace are there.
  void WithRecvTrace(const std::string& user_id, bool screen,
                     const std::function<void(RecvFrameTrace&)>& step);
  // Runs the step on the local user's send trace of that stream, when the
  // room statistics and the trace are there.
  void WithSendTrace(bool screen, const std::function<void(SendFrameTrace&)>& step);
  bool IsOwnRecord(const RemoteStreamRecord& record) const;
  // "OnAVSyncStateChange" when the state differs from the last one told.
  void ReportAVSyncState(int32_t state);
  // Error -1083, then the stream state with the same code.
  void RaiseAVSyncConflict();
  void RaiseWarning(int32_t code);
  void ReportStreamPush(int32_t kind, int32_t code, const std::string& raw,
                        const std::string& stream_id, const std::string& stream_user_id,
                        bool screen, const std::string& pc_session_id = std::string(),
                        const std::string& audio_session_id = std::string(),
                        const std::string& key = std::string());
  void SwitchToMultiChatStrategy();

  std::map<std::string, RemoteStreamRecord> remote_streams_;
  std::map<std::string, std::unique_ptr<StreamSubscriber>> subscribers_;
  RTCRoomSubConfigStorage subscribe_config_storage_;
  SubscribeStrategy* subscribe_strategy_ = nullptr;
  uint8_t enable_mutlichat_config_ = 0;
  std::weak_ptr<RoomPublishRegistry> publish_registry_;
  // The engine's failure reports (held by the room configuration manager).
  std::weak_ptr<FailReportManager> fail_reports_;
  // The engine's statistics controller (component 22) knows the room.
  std::weak_ptr<StreamStatsReportController> stats_controller_;
  std::weak_ptr<RoomStreamRegistry> stream_registry_;
  bool main_publish_requested_ = false;
  bool screen_publish_requested_ = false;
  bool screen_publish_wanted_ = false;
  uint16_t publish_state_[2] = {0x0101, 0x0101};
  std::string main_stream_id_;
  std::string screen_stream_id_;
  std::unique_ptr<StreamPublisher> main_publisher_;
  std::unique_ptr<StreamPublisher> screen_publisher_;
  std::string publish_channel_name_;
  std::string publish_screen_channel_name_;
  int32_t publish_stream_flag_ = 1;
  int32_t ip_family_ = 0;
  int32_t av_sync_state_ = -1;
  std::string av_sync_peer_user_id_;

  // Post-processing tasks: one per task id, created on first use (the
  // rendering task at construction) and kept until the room goes.
  void CreatePostProcessTasks();
  void ReleasePostProcessTasks();
  void StopAllTranscoderTasks();
  void NotifyTasksRoomSession();
  void PostTaskRoomInfo(const std::string& task_id) const;
  void PostTaskRoomStatus(const std::string& task_id, int32_t status) const;
  std::vector<std::string> TranscoderTaskIds() const;
  Transcoder* FindTranscoderTask(const std::string& task_id) const;
  // The task of that id, made and set up with the type when new; null when
  // no task can be made.
  Transcoder* AddTranscoderTask(const std::string& task_id, const char* task_type);
  int32_t StopTranscoderTask(const std::string& task_id, const char* api_name);
  std::map<std::string, std::unique_ptr<Transcoder>> transcoder_tasks_;
  // Transcoding user id of each task the server reported as running.
  std::map<std::string, std::string> transcode_state_texts_;
  std::unique_ptr<PublicStreamer> public_streamer_;

  mutable std::mutex transcoding_mutex_;
  std::map<std::string, std::string> transcoder_params_;
  LayoutSendThrottle layout_throttle_;
  uint64_t room_message_counter_ = 202220220401ULL;
  // The room's listener of the statistics cache, registered with the
  // statistics controller from construction to destruction.
  std::unique_ptr<RoomStatsListener> stats_listener_;
};

}  // namespace vedodado
