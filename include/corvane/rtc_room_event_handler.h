#pragma once

// Events of one room of the video engine. The application registers one
// handler per room; every method runs on the engine's callback thread, one at
// a time, and only for the room the handler is registered for. Pointers
// passed to a method are valid only until it returns. The defaults do
// nothing. The order of the methods is part of the interface.

#include <cstdint>

#include "corvane/rtc_defines.h"

namespace vedodado {

class IRTCRoomEventHandler {
 public:
  virtual ~IRTCRoomEventHandler() = default;

  virtual void OnRoomStateChanged(const char* /*room_id*/, const char* /*uid*/,
                                  int /*state*/, const char* /*extra_info*/) {}
  virtual void OnStreamStateChanged(const char* /*room_id*/,
                                    const char* /*uid*/, int /*state*/,
                                    const char* /*extra_info*/) {}
  virtual void OnLeaveRoom(const RoomStatistics* /*stats*/) {}
  virtual void OnWarning(int /*warn*/) {}
  virtual void OnError(int /*err*/) {}
  virtual void OnTokenWillExpire() {}
  virtual void OnRtcStats(const RoomStatistics* /*stats*/) {}
  virtual void OnLocalStreamStats(const LocalStreamStatistics* /*stats*/) {}
  virtual void OnRemoteStreamStats(const RemoteStreamStatistics* /*stats*/) {}
  virtual void OnUserJoined(const UserInfo* /*user_info*/, int /*elapsed*/) {}
  virtual void OnUserLeave(const char* /*uid*/, int /*reason*/) {}
  virtual void OnMuteAllRemoteAudio(const char* /*uid*/, int /*mute_state*/) {}
  virtual void OnMuteAllRemoteVideo(const char* /*uid*/, int /*mute_state*/) {}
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
  virtual void OnSubscribe(const char* /*user_id*/, bool /*is_reconnect*/) {}
  virtual void OnUnSubscribe(const char* /*user_id*/, bool /*is_reconnect*/) {}
  // Reserved entries: never called; they keep the later entries in place.
  virtual void OnRoomReserved1() {}
  virtual void OnRoomReserved2() {}
  virtual void OnRoomReserved3() {}
  virtual void OnVideoStreamBanned(const char* /*uid*/, bool /*banned*/) {}
  virtual void OnAVSyncStateChange(int /*state*/) {}
  virtual void OnAudioStreamBanned(const char* /*uid*/, bool /*banned*/) {}
  virtual void OnForwardStreamStateChanged(
      const ForwardStreamStateInfo* /*infos*/, int /*info_count*/) {}
  virtual void OnForwardStreamEvent(const ForwardStreamEventInfo* /*infos*/,
                                    int /*info_count*/) {}
  virtual void OnNetworkQuality(const NetworkQualityStats* /*local_quality*/,
                                const NetworkQualityStats* /*remote_qualities*/,
                                int /*remote_quality_count*/) {}
};

}  // namespace vedodado
