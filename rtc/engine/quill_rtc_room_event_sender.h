// RTCRoomEventSender: the sink through which one room reports its events.
// Each operation copies its values into owned event values and posts one
// callback event (type 0x10005, or 0x10007 for the frequent ones) on the
// engine's event bus; EventHandlerManager queues and delivers it. Every
// event starts with "callback_name", "room_id" and, in all but seven,
// "session_id".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/engine/room_event_sink.h"

namespace vedodado {

class BusEvent;
class EngineContext;

class RTCRoomEventSender : public RoomEventSink {
 public:
  RTCRoomEventSender(const std::shared_ptr<EngineContext>& context, const std::string& room_id,
                     const std::string& session_id);
  ~RTCRoomEventSender() override;

  // Events posted afterwards carry the new session id.
  void SetSessionId(const std::string& session_id);
  std::string session_id() const;
  const std::string& room_id() const { return room_id_; }

  void OnRoomStateChanged(const char* room_id, const char* user_id, int32_t state,
                          const char* extra_info) override;
  void OnStreamStateChanged(const char* room_id, const char* user_id, int32_t state,
                            const char* extra_info) override;
  void onLeaveRoom(const RoomStatistics& stats) override;
  void onRoomWarning(int32_t warning_code) override;
  void OnError(int32_t error_code) override;
  void OnTokenWillExpire() override;
  void OnRtcStats(const RoomStatistics& stats) override;
  void OnLocalStreamStats(const LocalStreamStatistics& stats) override;
  void OnRemoteStreamStats(const RemoteStreamStatistics& stats) override;
  void OnUserJoined(const UserInfo& user_info, int32_t elapsed) override;
  void onUserLeave(const char* user_id, int32_t reason) override;
  void onMuteAllRemoteAudio(const char* user_id, int32_t mute_state) override;
  void onMuteAllRemoteVideo(const char* user_id, int32_t mute_state) override;
  void onStreamRemove(const StreamInfo& stream, int32_t reason) override;
  void onStreamAdd(const StreamInfo& stream) override;
  void onUserPublishStream(const char* user_id, int32_t type) override;
  void onUserUnpublishStream(const char* user_id, int32_t type, int32_t reason) override;
  void onUserPublishScreen(const char* user_id, int32_t type) override;
  void onUserUnpublishScreen(const char* user_id, int32_t type, int32_t reason) override;
  void onStreamSubscribed(int32_t state_code, const char* user_id,
                          const SubscribeInfo& info) override;
  void onStreamPublishSuccess(const char* user_id, bool is_screen) override;
  void OnRoomMessageReceived(const char* user_id, const char* message) override;
  void OnRoomBinaryMessageReceived(const char* user_id, int32_t size, const uint8_t* data) override;
  void OnUserMessageReceived(const char* user_id, const char* message) override;
  void OnUserBinaryMessageReceived(const char* user_id, int32_t size, const uint8_t* data) override;
  void OnUserMessageSendResult(int32_t msg_id, int32_t error) override;
  void OnRoomMessageSendResult(int32_t msg_id, int32_t error) override;
  void OnRoomModeChanged(int32_t room_mode) override;
  void onSubscribe(const char* user_id, bool is_reconnect) override;
  void onUnSubscribe(const char* user_id, bool is_reconnect) override;
  void onNeedAvatar(const char* user_id) override;
  void OnVideoStreamBanned(const char* user_id, bool banned) override;
  void OnAVSyncStateChange(int32_t sync_state) override;
  void OnAudioStreamBanned(const char* user_id, bool banned) override;
  void OnForwardStreamStateChanged(const ForwardStreamStateInfo* infos, uint32_t count) override;
  void OnForwardStreamEvent(const ForwardStreamEventInfo* infos, uint32_t count) override;

  void OnAudioVolumeIndication(const AudioVolumeInfo* speakers, uint32_t count,
                               int32_t total_volume) override;
  void OnUserMuteAudio(const char* user_id, int32_t mute_state) override;
  void OnUserEnableLocalAudio(const char* user_id, bool enabled) override;
  void OnUserStartAudioCapture(const char* user_id) override;
  void OnUserStopAudioCapture(const char* user_id) override;
  void OnUserStartVideoCapture(const char* user_id) override;
  void OnUserStopVideoCapture(const char* user_id) override;
  void OnFirstLocalAudioFrame(int32_t stream_index) override;
  void OnFirstRemoteAudioFrame(const RemoteStreamKey& key) override;
  void OnLocalAudioStateChanged(int32_t state, int32_t error) override;
  void OnRemoteAudioStateChanged(const RemoteStreamKey& key, int32_t state,
                                 int32_t reason) override;
  void OnSimulcastSubscribeFallback(const SimulcastFallbackInfo& info) override;
  void OnFirstLocalVideoFrameCaptured(int32_t stream_index, const VideoFrameInfo& info) override;
  void OnLocalVideoSizeChanged(int32_t stream_index, const VideoFrameInfo& info) override;
  void OnRemoteVideoSizeChanged(const RemoteStreamKey& key, const VideoFrameInfo& info) override;
  void OnFirstRemoteVideoFrameRendered(const RemoteStreamKey& key,
                                       const VideoFrameInfo& info) override;
  void OnUserMuteVideo(const char* user_id, int32_t mute_state) override;
  void OnUserEnableLocalVideo(const char* user_id, bool enabled) override;
  void OnLocalVideoStateChanged(int32_t stream_index, int32_t state, int32_t error) override;
  void OnRemoteVideoStateChanged(const RemoteStreamKey& key, int32_t state,
                                 int32_t reason) override;
  void OnAudioFrameSendStateChanged(const UserMetadata& user, int32_t state) override;
  void OnVideoFrameSendStateChanged(const UserMetadata& user, int32_t state) override;
  void OnScreenVideoFrameSendStateChanged(const UserMetadata& user, int32_t state) override;
  void OnAudioFramePlayStateChanged(const UserMetadata& user, int32_t state) override;
  void OnVideoFramePlayStateChanged(const UserMetadata& user, int32_t state) override;
  void OnScreenVideoFramePlayStateChanged(const UserMetadata& user, int32_t state) override;
  void OnNetworkQuality(NetworkQualityRecord local,
                        std::vector<NetworkQualityRecord> remotes) override;

  // "nonlinear_total_volume" of a total volume: 20 * ln(total / 255 + 1e-20),
  // at least -127, truncated toward zero.
  static int32_t NonlinearTotalVolume(int32_t total_volume);

 private:
  enum class Head { kWithSession, kNoSession };
  // A new event with "callback_name", "room_id" and (kWithSession) "session_id".
  BusEvent NewEvent(uint32_t type, int32_t callback_id, Head head) const;
  void Post(BusEvent& event) const;
  void PostFrameState(const char* operation, int32_t callback_id, bool send,
                      const UserMetadata& user, int32_t state);

  const std::string room_id_;
  mutable std::mutex session_mutex_;  // session id: set on the worker, read anywhere
  std::string session_id_;
  std::shared_ptr<EngineContext> context_;
};

}  // namespace vedodado
