#pragma once

// Events of the older engine and of the game engines: the engine-level events
// and, as the engine's only handler, every event of the engine's room. Every
// method runs on the engine's callback thread, one at a time; pointers passed
// to a method are valid only until it returns. The defaults do nothing. The
// order of the methods is part of the interface.

#include <cstdint>

#include "corvane/rtc_defines.h"

namespace vedodado {

class IRtcEngineEventHandler {
 public:
  virtual ~IRtcEngineEventHandler() = default;

  // Reserved entries: never called; they keep the later entries in place.
  virtual void OnEngineReserved1() {}
  virtual void OnEngineReserved2() {}

  virtual void OnWarning(int /*warn*/) {}
  virtual void OnError(int /*err*/) {}
  virtual void OnAudioMixingFinished() {}
  virtual void OnAudioMixingStateChanged(int /*mix_id*/, int /*state*/,
                                         int /*error*/) {}
  virtual void OnAudioMixingPlayingProgress(int /*mix_id*/,
                                            int64_t /*progress_ms*/) {}
  virtual void OnAudioEffectFinished(int /*sound_id*/) {}
  virtual void OnLogReport(const char* /*log_type*/,
                           const char* /*log_content*/) {}
  virtual void OnAudioPlaybackDeviceChanged(int /*device_type*/) {}
  virtual void OnAudioRouteChanged(int /*route*/) {}
  virtual void OnConnectionStateChanged(int /*state*/) {}
  virtual void OnNetworkTypeChanged(int /*type*/) {}
  virtual void OnPerformanceAlarms(int /*mode*/, const char* /*room_id*/,
                                   int /*reason*/,
                                   const PerformanceAlarmData* /*data*/) {}
  virtual void OnMediaDeviceStateChanged(const char* /*device_id*/,
                                         int /*device_type*/,
                                         int /*device_state*/,
                                         int /*device_error*/) {}
  virtual void OnAudioDeviceStateChanged(const char* /*device_id*/,
                                         int /*device_type*/,
                                         int /*device_state*/,
                                         int /*device_error*/) {}
  virtual void OnVideoDeviceStateChanged(const char* /*device_id*/,
                                         int /*device_type*/,
                                         int /*device_state*/,
                                         int /*device_error*/) {}
  virtual void OnMediaDeviceWarning(const char* /*device_id*/,
                                    int /*device_type*/,
                                    int /*device_warning*/) {}
  virtual void OnAudioDeviceWarning(const char* /*device_id*/,
                                    int /*device_type*/,
                                    int /*device_warning*/) {}
  virtual void OnVideoDeviceWarning(const char* /*device_id*/,
                                    int /*device_type*/,
                                    int /*device_warning*/) {}
  virtual void OnSysStats(const SysStats* /*stats*/) {}
  virtual void OnHttpProxyStats(int /*state*/) {}
  virtual void OnHttpsProxyStats(int /*state*/) {}
  virtual void OnSocks5ProxyStats(int /*state*/, const char* /*cmd*/,
                                  const char* /*proxy_address*/,
                                  const char* /*local_address*/,
                                  const char* /*remote_address*/) {}
  virtual void OnRecordingStateUpdate(int /*stream_index*/, int /*state*/,
                                      int /*error_code*/,
                                      const RecordingInfo* /*info*/) {}
  virtual void OnRecordingProgressUpdate(int /*stream_index*/,
                                         const RecordingProgress* /*progress*/,
                                         const RecordingInfo* /*info*/) {}
  virtual void OnLoginResult(const char* /*uid*/, int /*error_code*/,
                             int /*elapsed*/) {}
  virtual void OnLogout() {}
  virtual void OnSetServerParams(int /*error*/) {}
  virtual void OnGetPeerOnlineStatus(const char* /*peer_user_id*/,
                                     int /*status*/) {}
  virtual void OnUserMessageReceivedOutsideRoom(const char* /*uid*/,
                                                const char* /*message*/) {}
  virtual void OnUserBinaryMessageReceivedOutsideRoom(
      const char* /*uid*/, int /*size*/, const uint8_t* /*message*/) {}
  virtual void OnUserMessageSendResultOutsideRoom(int64_t /*msgid*/,
                                                  int /*error*/) {}
  virtual void OnServerMessageSendResult(int64_t /*msgid*/, int /*error*/,
                                         const ServerMessageData* /*message*/) {
  }
  virtual void OnSEIMessageReceived(const RemoteStreamKey* /*stream_key*/,
                                    const uint8_t* /*message*/,
                                    int /*length*/) {}
  virtual void onSEIStreamUpdate(const RemoteStreamKey* /*stream_key*/,
                                 int /*event*/) {}
  virtual void OnRemoteAudioPropertiesReport(
      const RemoteAudioPropertiesInfo* /*infos*/, int /*info_count*/,
      int /*total_remote_volume*/) {}
  virtual void OnLocalAudioPropertiesReport(
      const LocalAudioPropertiesInfo* /*infos*/, int /*info_count*/) {}
  virtual void OnAudioPlaybackDeviceTestVolume(int /*volume*/) {}
  virtual void OnActiveSpeaker(const char* /*room_id*/, const char* /*uid*/) {}
  virtual void OnStreamSyncInfoReceived(const RemoteStreamKey* /*stream_key*/,
                                        int /*stream_type*/,
                                        const uint8_t* /*data*/,
                                        int /*length*/) {}
  virtual void OnNetworkDetectionResult(int /*type*/, int /*quality*/,
                                        int /*rtt*/, double /*lost_rate*/,
                                        int /*bitrate*/, int /*jitter*/) {}
  virtual void OnNetworkDetectionStopped(int /*reason*/) {}
  virtual void OnPlayPublicStreamResult(const char* /*public_stream_id*/,
                                        int /*error_code*/) {}
  virtual void OnPublicStreamDataReceived(const char* /*public_stream_id*/,
                                          const uint8_t* /*data*/,
                                          int /*length*/) {}
  virtual void OnFirstPublicStreamVideoFrameDecoded(
      const char* /*public_stream_id*/, const VideoFrameInfo* /*info*/) {}
  virtual void OnFirstPublicStreamAudioFrame(const char* /*public_stream_id*/) {
  }
  virtual void OnRoomStateChanged(const char* /*room_id*/, const char* /*uid*/,
                                  int /*state*/, const char* /*extra_info*/) {}
  virtual void OnStreamStateChanged(const char* /*room_id*/,
                                    const char* /*uid*/, int /*state*/,
                                    const char* /*extra_info*/) {}
  virtual void OnLeaveRoom(const RoomStatistics* /*stats*/) {}
  virtual void OnTokenWillExpire() {}
  virtual void OnAudioVolumeIndication(const AudioVolumeInfo* /*speakers*/,
                                       int /*speaker_number*/,
                                       int /*total_volume*/) {}
  virtual void OnRtcStats(const RoomStatistics* /*stats*/) {}
  virtual void OnLocalStreamStats(const LocalStreamStatistics* /*stats*/) {}
  virtual void OnRemoteStreamStats(const RemoteStreamStatistics* /*stats*/) {}
  virtual void OnUserJoined(const UserInfo* /*user_info*/, int /*elapsed*/) {}
  virtual void OnUserLeave(const char* /*uid*/, int /*reason*/) {}
  virtual void OnMuteAllRemoteAudio(const char* /*uid*/, int /*mute_state*/) {}
  virtual void OnMuteAllRemoteVideo(const char* /*uid*/, int /*mute_state*/) {}
  virtual void OnUserMuteAudio(const char* /*uid*/, int /*mute_state*/) {}
  virtual void OnUserEnableLocalAudio(const char* /*uid*/, bool /*enabled*/) {}
  virtual void OnUserStartAudioCapture(const char* /*uid*/) {}
  virtual void OnUserStopAudioCapture(const char* /*uid*/) {}
  virtual void OnFirstLocalAudioFrame(int /*stream_index*/) {}
  virtual void OnFirstRemoteAudioFrame(const RemoteStreamKey* /*key*/) {}
  virtual void OnStreamRemove(const StreamInfo* /*stream*/, int /*reason*/) {}
  virtual void OnStreamAdd(const StreamInfo* /*stream*/) {}
  virtual void onUserPublishStream(const char* /*uid*/, int /*type*/) {}
  virtual void onUserUnpublishStream(const char* /*uid*/, int /*type*/,
                                     int /*reason*/) {}
  virtual void onUserPublishScreen(const char* /*uid*/, int /*type*/) {}
  virtual void onUserUnpublishScreen(const char* /*uid*/, int /*type*/,
                                     int /*reason*/) {}
  virtual void OnStreamSubscribed(int /*state_code*/, const char* /*user_id*/,
                                  const SubscribeInfo* /*info*/) {}
  virtual void OnSimulcastSubscribeFallback(
      const SimulcastFallbackInfo* /*event*/) {}
  virtual void OnStreamPublishSucceed(const char* /*user_id*/,
                                      bool /*is_screen*/) {}
  virtual void OnRoomMessageReceived(const char* /*uid*/,
                                     const char* /*message*/) {}
  virtual void OnRoomBinaryMessageReceived(const char* /*uid*/, int /*size*/,
                                           const uint8_t* /*message*/) {}
  virtual void OnUserMessageReceived(const char* /*uid*/,
                                     const char* /*message*/) {}
  virtual void OnUserBinaryMessageReceived(const char* /*uid*/, int /*size*/,
                                           const uint8_t* /*message*/) {}
  virtual void OnUserMessageSendResult(int64_t /*msgid*/, int /*error*/) {}
  virtual void OnRoomMessageSendResult(int64_t /*msgid*/, int /*error*/) {}
  virtual void OnRoomModeChanged(int /*mode*/) {}
  virtual void OnFirstLocalVideoFrameCaptured(int /*stream_index*/,
                                              const VideoFrameInfo* /*info*/) {}
  virtual void OnLocalVideoSizeChanged(int /*stream_index*/,
                                       const VideoFrameInfo* /*info*/) {}
  virtual void OnRemoteVideoSizeChanged(const RemoteStreamKey* /*key*/,
                                        const VideoFrameInfo* /*info*/) {}
  virtual void OnFirstRemoteVideoFrameRendered(const RemoteStreamKey* /*key*/,
                                               const VideoFrameInfo* /*info*/) {
  }
  virtual void OnFirstRemoteVideoFrameDecoded(const RemoteStreamKey* /*key*/,
                                              const VideoFrameInfo* /*info*/) {}
  virtual void OnUserMuteVideo(const char* /*uid*/, int /*mute_state*/) {}
  virtual void OnUserEnableLocalVideo(const char* /*uid*/, bool /*enabled*/) {}
  virtual void OnUserStartVideoCapture(const char* /*uid*/) {}
  virtual void OnUserStopVideoCapture(const char* /*uid*/) {}
  virtual void OnLocalAudioStateChanged(int /*state*/, int /*error*/) {}
  virtual void OnRemoteAudioStateChanged(const RemoteStreamKey* /*key*/,
                                         int /*state*/, int /*reason*/) {}
  virtual void OnLocalVideoStateChanged(int /*stream_index*/, int /*state*/,
                                        int /*error*/) {}
  virtual void OnRemoteVideoStateChanged(const RemoteStreamKey* /*key*/,
                                         int /*state*/, int /*reason*/) {}
  virtual void OnSubscribe(const char* /*user_id*/, bool /*is_reconnect*/) {}
  virtual void OnUnSubscribe(const char* /*user_id*/, bool /*is_reconnect*/) {}
  virtual void OnAudioFrameSendStateChanged(const UserMetadata* /*user*/,
                                            int /*state*/) {}
  virtual void OnVideoFrameSendStateChanged(const UserMetadata* /*user*/,
                                            int /*state*/) {}
  virtual void OnScreenVideoFrameSendStateChanged(const UserMetadata* /*user*/,
                                                  int /*state*/) {}
  virtual void OnAudioFramePlayStateChanged(const UserMetadata* /*user*/,
                                            int /*state*/) {}
  virtual void OnVideoFramePlayStateChanged(const UserMetadata* /*user*/,
                                            int /*state*/) {}
  virtual void OnScreenVideoFramePlayStateChanged(const UserMetadata* /*user*/,
                                                  int /*state*/) {}
  // Reserved entries: never called; they keep the later entries in place.
  virtual void OnEngineReserved3() {}
  virtual void OnEngineReserved4() {}
  virtual void OnEngineReserved5() {}
  virtual void OnVideoStreamBanned(const char* /*uid*/, bool /*banned*/) {}
  virtual void OnAudioStreamBanned(const char* /*uid*/, bool /*banned*/) {}
  virtual void OnForwardStreamStateChanged(
      const ForwardStreamStateInfo* /*infos*/, int /*info_count*/) {}
  virtual void OnForwardStreamEvent(const ForwardStreamEventInfo* /*infos*/,
                                    int /*info_count*/) {}
  virtual void OnNetworkQuality(const NetworkQualityStats* /*local_quality*/,
                                const NetworkQualityStats* /*remote_qualities*/,
                                int /*remote_quality_count*/) {}
  virtual void OnPushPublicStreamResult(const char* /*public_stream_id*/,
                                        int /*error_code*/) {}
  virtual void onEchoTestResult(int /*result*/) {}
  virtual void OnAVSyncStateChange(int /*state*/) {}
  virtual void OnCloudProxyConnected(int /*interval*/) {}
};

}  // namespace vedodado
