// RtcRoomProxy: the public room object. Each call is checked and reported on
// the caller's thread, then posted as a closure to the engine's worker queue
// "rtc_worker_queue", where it works on the core room. Closures run only
// while the room lives. A room gives its core room up when the engine shuts
// down or when a newer room of the engine takes its room id; it still
// accepts and reports calls afterwards, which then change nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "corvane/rtc_room.h"
#include "rtc/room/pending_room_settings.h"
#include "rtc/room/quill_rtc_room_base.h"

namespace vedodado {

class BusEvent;
class IPublicStreamParam;
class RTCRoom;
class VXEchoTestProcessor;
struct ScreenParameters;
struct SubscribeConfig;
struct VideoCanvas;

class RtcRoomProxy : public IRTCRoom, public RtcRoomBase {
 public:
  // Built by RoomConfigManager::CreateRoom on the worker queue; `multi_room`
  // for rooms of the video engine and the echo test.
  RtcRoomProxy(std::shared_ptr<EngineContext> context, const std::string& room_id,
               bool multi_room);
  ~RtcRoomProxy() override;

  // IRTCRoom
  void DestroyRoom() override;
  void SetUserVisibility(bool enable) override;
  void SetRtcRoomEventHandler(IRTCRoomEventHandler* handler) override;
  int joinRoom(const char* token, const JoinUserInfo& user_info,
               const JoinRoomConfig& room_config) override;
  void LeaveRoom() override;
  void UpdateToken(const char* token) override;
  int64_t SendUserMessage(const char* user_id, const char* message, int32_t config) override;
  int64_t SendUserBinaryMessage(const char* user_id, int32_t length, const uint8_t* data,
                                int32_t config) override;
  int64_t SendRoomMessage(const char* message) override;
  int64_t SendRoomBinaryMessage(int32_t length, const uint8_t* data) override;
  void PublishStream(int32_t media_mask) override;
  void UnpublishStream(int32_t media_mask) override;
  void PublishScreen(int32_t media_mask) override;
  void UnpublishScreen(int32_t media_mask) override;
  void SubscribeUserStream(const char* user_id, int32_t stream_index, int32_t media_mask,
                           const VideoSubscribeConfig& video_config) override;
  void SetRemoteVideoConfig(const char* user_id, const RemoteVideoConfig& config) override;
  void SubscribeStream(const char* user_id, int32_t media_mask) override;
  void UnsubscribeStream(const char* user_id, int32_t media_mask) override;
  void SubscribeScreen(const char* user_id, int32_t media_mask) override;
  void UnsubscribeScreen(const char* user_id, int32_t media_mask) override;
  void EnableSubscribeLocalStream(bool enable) override;
  void PauseAllSubscribedStream(int32_t media_type) override;
  void ResumeAllSubscribedStream(int32_t media_type) override;
  void SetMultiDeviceAVSync(const char* audio_user_id) override;
  void UpdateCloudRending(const char* cloud_render_json) override;
  void SetCustomUserRole(const char* role) override;
  int StartForwardStreamToRooms(const ForwardStreamTargets& targets) override;
  int UpdateForwardStreamToRooms(const ForwardStreamTargets& targets) override;
  void StopForwardStreamToRooms() override;
  void PauseForwardStreamToAllRooms() override;
  void ResumeForwardStreamToAllRooms() override;
  IRangeAudio* GetRangeAudio() override;
  ISpatialAudio* GetSpatialAudio() override;

  // Join admission: 0, or -2 when the room is joined, or was joined by
  // another user id.
  int32_t CheckInRoom(const JoinUserInfo& user_info);
  void PrepareJoinSession(const std::string& user_id);
  void PostJoinRoom(const std::string& user_id, const std::string& session_id,
                    int32_t profile_type, const std::string& token,
                    const std::string& extra_info);
  void EndJoinSession();
  void EnableAutoSubscribe(int32_t audio_mode, int32_t video_mode);

  // Room calls of the older interface.
  virtual void SetUserRole(int32_t role);
  virtual int32_t JoinRoom(const char* token, const JoinUserInfo& user_info, int32_t profile);
  virtual void Publish();
  virtual void Unpublish();
  virtual void SubscribeStream(const char* user_id, const SubscribeConfig& config);
  virtual void Unsubscribe(const char* user_id, bool is_screen);
  virtual void SetAudioVolumeIndicationInterval(int32_t interval_ms);
  virtual void SetRemoteAudioPlaybackVolume(const char* user_id, int32_t volume);
  virtual void MuteAllRemoteAudio(int32_t mute_state);
  virtual void MuteRemoteAudio(const char* user_id, int32_t mute_state);
  virtual void RemoveAllRemoteVideo();
  virtual void RemoveAllRemoteScreen();
  virtual void MuteAllRemoteVideo(int32_t mute_state);
  virtual void MuteRemoteVideo(const char* user_id, int32_t mute_state);
  virtual int32_t StartPushPublicStream(const char* public_stream_id, IPublicStreamParam* param);
  virtual int32_t StopPushPublicStream(const char* public_stream_id);
  virtual int32_t UpdatePublicStreamParam(const char* public_stream_id,
                                          IPublicStreamParam* param);
  // Not reported: the older engine reports its local mute itself.
  virtual void SetLocalMuteState(int32_t media_kinds, int32_t stream_index, int32_t mute_state);
  void PublishScreen();
  void PublishScreen(const ScreenParameters& parameters);
  void UnpublishScreen();
  void SetRemoteVideoCanvas(const char* user_id, int32_t stream_index,
                            const VideoCanvas& canvas);
  // Applies a copy of the settings to the core room on the worker queue,
  // ahead of the join work posted after it.
  void ApplyPendingSettings(const PendingRoomSettings& settings);
  void SetEchoTestProcessor(std::weak_ptr<VXEchoTestProcessor> echo_test);

  std::string GetSessionId() const { return session_id(); }
  std::string GetUserId() const;
  bool IsDisabled() const { return room_disable_.load(); }
  bool IsInRoom() const { return in_room_.load(); }
  bool IsMultiRoom() const { return multi_room_.load(); }

 private:
  std::string SessionKey() const;
  const char* DisableText() const { return room_disable_.load() ? "true" : "false"; }
  void Report(int32_t api_id, const std::string& params);
  void Post(std::function<void()> task);
  // Posts a closure that calls the core room when there still is one.
  void PostToCore(std::function<void(RTCRoom&)> call);
  void set_user_id(const std::string& user_id);
  // A step whose core-room operation this build does not have.
  void CoreStepAbsent(const char* operation) const;

  void OnRoomControlEvent(const BusEvent& event);
  void HandleNewRoomCreate(const std::string& room_id);
  void DisableAllRoom();
  void JoinRoomTask(const std::string& session_id, int32_t profile_type, const std::string& token,
                    const std::string& user_id, const std::string& extra_info);
  void LeaveRoomTask();
  void ReleaseSource();

  std::string user_id_;  // guarded by texts_mutex_
  std::atomic<bool> join_pending_{false};
  std::atomic<bool> in_room_{false};
  std::atomic<bool> multi_room_;
  std::atomic<bool> auto_publish_{true};
  std::string listener_name_;
  std::weak_ptr<VXEchoTestProcessor> echo_test_;
};

}  // namespace vedodado
