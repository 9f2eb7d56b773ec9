// The room event interface: the room layer calls one operation per event of
// a room. Texts, arrays and records are the caller's and valid only during
// the call. Every operation has an empty default body.
#pragma once

#include <cstdint>
#include <vector>

#include "corvane/rtc_defines.h"
#include "rtc/engine/room_event_payloads.h"

namespace vedodado {

class RoomEventSink {
 public:
  virtual ~RoomEventSink() = default;

  // Room-level operations.
  virtual void OnRoomStateChanged(const char* /*room_id*/, const char* /*user_id*/,
                                  int32_t /*state*/, const char* /*extra_info*/) {}
  virtual void OnStreamStateChanged(const char* /*room_id*/, const char* /*user_id*/,
                                    int32_t /*state*/, const char* /*extra_info*/) {}
  virtual void onLeaveRoom(const RoomStatistics& /*stats*/) {}
  virtual void onRoomWarning(int32_t /*warning_code*/) {}
  virtual void OnError(int32_t /*error_code*/) {}
  virtual void OnTokenWillExpire() {}
  virtual void OnRtcStats(const RoomStatistics& /*stats*/) {}
  virtual void OnLocalStreamStats(const LocalStreamStatistics& /*stats*/) {}
  virtual void OnRemoteStreamStats(const RemoteStreamStatistics& /*stats*/) {}
  virtual void OnUserJoined(const UserInfo& /*user_info*/, int32_t /*elapsed*/) {}
  virtual void onUserLeave(const char* /*user_id*/, int32_t /*reason*/) {}
  virtual void onMuteAllRemoteAudio(const char* /*user_id*/, int32_t /*mute_state*/) {}
  virtual void onMuteAllRemoteVideo(const char* /*user_id*/, int32_t /*mute_state*/) {}
  virtual void onStreamRemove(const StreamInfo& /*stream*/, int32_t /*reason*/) {}
  virtual void onStreamAdd(const StreamInfo& /*stream*/) {}
  virtual void onUserPublishStream(const char* /*user_id*/, int32_t /*type*/) {}
  virtual void onUserUnpublishStream(const char* /*user_id*/, int32_t /*type*/,
                                     int32_t /*reason*/) {}
  virtual void onUserPublishScreen(const char* /*user_id*/, int32_t /*type*/) {}
  virtual void onUserUnpublishScreen(const char* /*user_id*/, int32_t /*type*/,
                                     int32_t /*reason*/) {}
  virtual void onStreamSubscribed(int32_t /*state_code*/, const char* /*user_id*/,
                                  const SubscribeInfo& /*info*/) {}
  virtual void onStreamPublishSuccess(const char* /*user_id*/, bool /*is_screen*/) {}
  virtual void OnRoomMessageReceived(const char* /*user_id*/, const char* /*message*/) {}
  virtual void OnRoomBinaryMessageReceived(const char* /*user_id*/, int32_t /*size*/,
                                           const uint8_t* /*data*/) {}
  virtual void OnUserMessageReceived(const char* /*user_id*/, const char* /*message*/) {}
  virtual void OnUserBinaryMessageReceived(const char* /*user_id*/, int32_t /*size*/,
                                           const uint8_t* /*data*/) {}
  virtual void OnUserMessageSendResult(int32_t /*msg_id*/, int32_t /*error*/) {}
  virtual void OnRoomMessageSendResult(int32_t /*msg_id*/, int32_t /*error*/) {}
  virtual void OnRoomModeChanged(int32_t /*room_mode*/) {}
  virtual void onSubscribe(const char* /*user_id*/, bool /*is_reconnect*/) {}
  virtual void onUnSubscribe(const char* /*user_id*/, bool /*is_reconnect*/) {}
  virtual void onReservedEvent1() {}
  virtual void onReservedEvent2() {}
  virtual void onNeedAvatar(const char* /*user_id*/) {}
  virtual void OnVideoStreamBanned(const char* /*user_id*/, bool /*banned*/) {}
  virtual void OnAVSyncStateChange(int32_t /*sync_state*/) {}
  virtual void OnAudioStreamBanned(const char* /*user_id*/, bool /*banned*/) {}
  virtual void OnForwardStreamStateChanged(const ForwardStreamStateInfo* /*infos*/,
                                           uint32_t /*count*/) {}
  virtual void OnForwardStreamEvent(const ForwardStreamEventInfo* /*infos*/, uint32_t /*count*/) {}
  virtual void onReservedEvent3() {}

  // Media-level operations.
  virtual void OnAudioVolumeIndication(const AudioVolumeInfo* /*speakers*/, uint32_t /*count*/,
                                       int32_t /*total_volume*/) {}
  virtual void OnUserMuteAudio(const char* /*user_id*/, int32_t /*mute_state*/) {}
  virtual void OnUserEnableLocalAudio(const char* /*user_id*/, bool /*enabled*/) {}
  virtual void OnUserStartAudioCapture(const char* /*user_id*/) {}
  virtual void OnUserStopAudioCapture(const char* /*user_id*/) {}
  virtual void OnUserStartVideoCapture(const char* /*user_id*/) {}
  virtual void OnUserStopVideoCapture(const char* /*user_id*/) {}
  virtual void OnFirstLocalAudioFrame(int32_t /*stream_index*/) {}
  virtual void OnFirstRemoteAudioFrame(const RemoteStreamKey& /*key*/) {}
  virtual void OnLocalAudioStateChanged(int32_t /*state*/, int32_t /*error*/) {}
  virtual void OnRemoteAudioStateChanged(const RemoteStreamKey& /*key*/, int32_t /*state*/,
                                         int32_t /*reason*/) {}
  virtual void OnSimulcastSubscribeFallback(const SimulcastFallbackInfo& /*info*/) {}
  virtual void OnFirstLocalVideoFrameCaptured(int32_t /*stream_index*/,
                                              const VideoFrameInfo& /*info*/) {}
  virtual void OnLocalVideoSizeChanged(int32_t /*stream_index*/, const VideoFrameInfo& /*info*/) {}
  virtual void OnRemoteVideoSizeChanged(const RemoteStreamKey& /*key*/,
                                        const VideoFrameInfo& /*info*/) {}
  virtual void OnFirstRemoteVideoFrameRendered(const RemoteStreamKey& /*key*/,
                                               const VideoFrameInfo& /*info*/) {}
  virtual void OnUserMuteVideo(const char* /*user_id*/, int32_t /*mute_state*/) {}
  virtual void OnUserEnableLocalVideo(const char* /*user_id*/, bool /*enabled*/) {}
  virtual void OnLocalVideoStateChanged(int32_t /*stream_index*/, int32_t /*state*/,
                                        int32_t /*error*/) {}
  virtual void OnRemoteVideoStateChanged(const RemoteStreamKey& /*key*/, int32_t /*state*/,
                                         int32_t /*reason*/) {}
  virtual void OnAudioFrameSendStateChanged(const UserMetadata& /*user*/, int32_t /*state*/) {}
  virtual void OnVideoFrameSendStateChanged(const UserMetadata& /*user*/, int32_t /*state*/) {}
  virtual void OnScreenVideoFrameSendStateChanged(const UserMetadata& /*user*/, int32_t /*state*/) {
  }
  virtual void OnAudioFramePlayStateChanged(const UserMetadata& /*user*/, int32_t /*state*/) {}
  virtual void OnVideoFramePlayStateChanged(const UserMetadata& /*user*/, int32_t /*state*/) {}
  virtual void OnScreenVideoFramePlayStateChanged(const UserMetadata& /*user*/, int32_t /*state*/) {
  }
  virtual void OnNetworkQuality(NetworkQualityRecord /*local*/,
                                std::vector<NetworkQualityRecord> /*remotes*/) {}
};

}  // namespace vedodado
