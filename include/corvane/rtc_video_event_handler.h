#pragma once

// Engine-level events of the video engine. The application implements this
// interface and hands it to the video engine when it creates it. Every method
// runs on the engine's callback thread, one at a time; pointers passed to a
// method are valid only until it returns. Override what you need: the
// defaults do nothing. The order of the methods is part of the interface.

#include <cstdint>

#include "corvane/rtc_defines.h"

namespace vedodado {

class IRTCVideoEventHandler {
 public:
  virtual ~IRTCVideoEventHandler() = default;

  virtual void OnWarning(int /*warn*/) {}
  virtual void OnError(int /*err*/) {}
  virtual void OnAudioMixingStateChanged(int /*mix_id*/, int /*state*/,
                                         int /*error*/) {}
  virtual void OnAudioMixingPlayingProgress(int /*mix_id*/,
                                            int64_t /*progress_ms*/) {}
  virtual void OnLogReport(const char* /*log_type*/,
                           const char* /*log_content*/) {}
  virtual void OnAudioPlaybackDeviceChanged(int /*device_type*/) {}
  virtual void OnAudioRouteChanged(int /*route*/) {}
  virtual void OnConnectionStateChanged(int /*state*/) {}
  virtual void OnNetworkTypeChanged(int /*type*/) {}
  virtual void OnSimulcastSubscribeFallback(
      const SimulcastFallbackInfo* /*event*/) {}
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
  virtual void OnCreateRoomStateChanged(const char* /*room_id*/,
                                        int /*error_code*/) {}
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
  virtual void OnLocalAudioStateChanged(int /*state*/, int /*error*/) {}
  virtual void OnUserStartAudioCapture(const char* /*room_id*/,
                                       const char* /*user_id*/) {}
  virtual void OnUserStopAudioCapture(const char* /*room_id*/,
                                      const char* /*user_id*/) {}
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
  virtual void OnUserStartVideoCapture(const char* /*room_id*/,
                                       const char* /*user_id*/) {}
  virtual void OnUserStopVideoCapture(const char* /*room_id*/,
                                      const char* /*user_id*/) {}
  virtual void OnLocalVideoSizeChanged(int /*stream_index*/,
                                       const VideoFrameInfo* /*info*/) {}
  virtual void OnRemoteVideoSizeChanged(const RemoteStreamKey* /*key*/,
                                        const VideoFrameInfo* /*info*/) {}
  virtual void OnFirstLocalVideoFrameCaptured(int /*stream_index*/,
                                              const VideoFrameInfo* /*info*/) {}
  virtual void OnUserMuteAudio(const char* /*room_id*/, const char* /*user_id*/,
                               int /*mute_state*/) {}
  virtual void OnFirstRemoteAudioFrame(const RemoteStreamKey* /*key*/) {}
  virtual void OnUserMuteVideo(const char* /*room_id*/, const char* /*user_id*/,
                               int /*mute_state*/) {}
  virtual void OnRemoteAudioStateChanged(const RemoteStreamKey* /*key*/,
                                         int /*state*/, int /*reason*/) {}
  virtual void OnLocalVideoStateChanged(int /*stream_index*/, int /*state*/,
                                        int /*error*/) {}
  virtual void OnRemoteVideoStateChanged(const RemoteStreamKey* /*key*/,
                                         int /*state*/, int /*reason*/) {}
  virtual void OnAudioFrameSendStateChanged(const char* /*room_id*/,
                                            const UserMetadata* /*user*/,
                                            int /*state*/) {}
  virtual void OnVideoFrameSendStateChanged(const char* /*room_id*/,
                                            const UserMetadata* /*user*/,
                                            int /*state*/) {}
  virtual void OnFirstRemoteVideoFrameRendered(const RemoteStreamKey* /*key*/,
                                               const VideoFrameInfo* /*info*/) {
  }
  virtual void OnFirstRemoteVideoFrameDecoded(const RemoteStreamKey* /*key*/,
                                              const VideoFrameInfo* /*info*/) {}
  virtual void OnScreenVideoFrameSendStateChanged(const char* /*room_id*/,
                                                  const UserMetadata* /*user*/,
                                                  int /*state*/) {}
  virtual void OnAudioFramePlayStateChanged(const char* /*room_id*/,
                                            const UserMetadata* /*user*/,
                                            int /*state*/) {}
  virtual void OnVideoFramePlayStateChanged(const char* /*room_id*/,
                                            const UserMetadata* /*user*/,
                                            int /*state*/) {}
  virtual void OnScreenVideoFramePlayStateChanged(const char* /*room_id*/,
                                                  const UserMetadata* /*user*/,
                                                  int /*state*/) {}
  virtual void OnFirstLocalAudioFrame(int /*stream_index*/) {}
  virtual void OnPushPublicStreamResult(const char* /*room_id*/,
                                        const char* /*public_stream_id*/,
                                        int /*error_code*/) {}
  virtual void OnFirstPublicStreamAudioFrame(const char* /*public_stream_id*/) {
  }
  virtual void OnCloudProxyConnected(int /*interval*/) {}
  virtual void onEchoTestResult(int /*result*/) {}
};

}  // namespace vedodado
