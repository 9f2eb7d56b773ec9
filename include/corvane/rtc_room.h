#pragma once

// A room of the video engine, made by IRTCVideo::createRTCRoom. Calls may
// come from any application thread and return at once; their work runs on
// the engine's worker thread and its outcome reaches the room's event
// handler. End a room with DestroyRoom; the object must not be used after.
// The order of the methods is part of the interface.

#include <cstdint>

namespace vedodado {

class IRTCRoomEventHandler;
class IRangeAudio;
class ISpatialAudio;

// Receive format asked of remote video.
struct RemoteVideoConfig {
  int32_t framerate = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The local user of a join. Null texts count as empty.
struct JoinUserInfo {
  const char* user_id = nullptr;     // 1 to 128 of "-", ".", "0"-"9", "@", "A"-"Z", "_", "a"-"z"
  const char* extra_info = nullptr;  // at most 200 bytes are kept
};

struct JoinRoomConfig {
  int32_t profile_type = 0;
  bool auto_publish = true;
  bool auto_subscribe_audio = true;
  bool auto_subscribe_video = true;
  RemoteVideoConfig remote_video_config;  // default receive format; 0 x 0 keeps the engine's
};

// Media bit mask of publishing and subscribing: bit 0 audio, bit 1 video.
enum MediaStreamMask : int32_t {
  kMediaStreamNone = 0,
  kMediaStreamAudio = 1,
  kMediaStreamVideo = 2,
  kMediaStreamBoth = 3,
};

struct VideoSubscribeConfig {
  int32_t video_index = 0;
  int32_t priority = 0;
};

struct ForwardStreamTarget {
  const char* token = nullptr;
  const char* room_id = nullptr;
};

struct ForwardStreamTargets {
  const ForwardStreamTarget* entries = nullptr;
  int32_t count = 0;
};

class IRTCRoom {
 protected:
  // Rooms end through DestroyRoom, never through delete.
  virtual ~IRTCRoom() = default;

 public:
  // Destroys the room: leaves it when joined, releases its resources and
  // waits for the engine's worker to finish with it.
  virtual void DestroyRoom() = 0;
  virtual void SetUserVisibility(bool enable) = 0;
  virtual void SetRtcRoomEventHandler(IRTCRoomEventHandler* handler) = 0;
  // 0 when the join has been started; -1 for an invalid user id, room id or
  // an empty token; -2 when the room refuses (already joined, another user).
  virtual int joinRoom(const char* token, const JoinUserInfo& user_info,
                       const JoinRoomConfig& room_config) = 0;
  virtual void LeaveRoom() = 0;
  virtual void UpdateToken(const char* token) = 0;
  // Message ids are unique in the process; the result arrives as
  // OnUserMessageSendResult / OnRoomMessageSendResult.
  virtual int64_t SendUserMessage(const char* user_id, const char* message, int32_t config) = 0;
  virtual int64_t SendUserBinaryMessage(const char* user_id, int32_t length, const uint8_t* data,
                                        int32_t config) = 0;
  virtual int64_t SendRoomMessage(const char* message) = 0;
  virtual int64_t SendRoomBinaryMessage(int32_t length, const uint8_t* data) = 0;
  virtual void PublishStream(int32_t media_mask) = 0;
  virtual void UnpublishStream(int32_t media_mask) = 0;
  virtual void PublishScreen(int32_t media_mask) = 0;
  virtual void UnpublishScreen(int32_t media_mask) = 0;
  virtual void SubscribeUserStream(const char* user_id, int32_t stream_index, int32_t media_mask,
                                   const VideoSubscribeConfig& video_config) = 0;
  virtual void SetRemoteVideoConfig(const char* user_id, const RemoteVideoConfig& config) = 0;
  virtual void SubscribeStream(const char* user_id, int32_t media_mask) = 0;
  virtual void UnsubscribeStream(const char* user_id, int32_t media_mask) = 0;
  virtual void SubscribeScreen(const char* user_id, int32_t media_mask) = 0;
  virtual void UnsubscribeScreen(const char* user_id, int32_t media_mask) = 0;
  virtual void EnableSubscribeLocalStream(bool enable) = 0;
  virtual void PauseAllSubscribedStream(int32_t media_type) = 0;
  virtual void ResumeAllSubscribedStream(int32_t media_type) = 0;
  virtual void SetMultiDeviceAVSync(const char* audio_user_id) = 0;
  virtual void UpdateCloudRending(const char* cloud_render_json) = 0;
  virtual void SetCustomUserRole(const char* role) = 0;
  virtual int StartForwardStreamToRooms(const ForwardStreamTargets& targets) = 0;
  virtual int UpdateForwardStreamToRooms(const ForwardStreamTargets& targets) = 0;
  virtual void StopForwardStreamToRooms() = 0;
  virtual void PauseForwardStreamToAllRooms() = 0;
  virtual void ResumeForwardStreamToAllRooms() = 0;
  virtual IRangeAudio* GetRangeAudio() = 0;
  virtual ISpatialAudio* GetSpatialAudio() = 0;
};

}  // namespace vedodado
