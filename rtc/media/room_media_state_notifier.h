// RoomMediaStateNotifier: the room's view of the local audio and video state
// and of the audio and video state of every remote stream. Reports of the
// room, its stream objects and the media tracks are filtered against the
// stored state, so that the event sink hears of each change once, with the
// reason the kind of report gives.
//
// Stream objects and tracks reach it through the handle of its guard. A
// mutex orders concurrent reports; sink callbacks run outside it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class EngineContext;
class RoomEventSink;

// What stream objects and media tracks report.
class MediaStateObserver {
 public:
  virtual void OnLocalAudioEvent(int32_t event, int32_t code) = 0;
  virtual void OnLocalMuteRemoteAudio(std::string user, std::string stream, bool muted) = 0;
  virtual void OnLocalMuteRemoteVideo(std::string user, std::string stream, bool muted) = 0;
  virtual void OnRemoteMuteAudio(std::string user, std::string stream, bool muted) = 0;
  virtual void OnRemoteMuteVideo(std::string user, std::string stream, bool muted) = 0;
  virtual void OnRemoteStreamRemoved(std::string user, std::string stream) = 0;
  virtual void OnRemoteStreamAdded(std::string user, std::string stream) = 0;
  virtual void OnRemoteVideoSubscribeResult(std::string user, std::string stream,
                                            bool succeeded) = 0;
  virtual void OnRemoteAudioSubscribeResult(std::string user, std::string stream,
                                            bool succeeded) = 0;
  // A fraction: 0.4 is 40 %.
  virtual void OnRemoteAudioLossRate(std::string user, std::string stream, double loss) = 0;
  virtual void OnRemoteVideoFrozen(std::string user, std::string stream, bool frozen) = 0;
  virtual void OnLocalVideoEncodeFailed(std::string user, std::string stream, int32_t code) = 0;
  virtual void OnLocalVideoEncoding(std::string user, std::string stream) = 0;
  virtual void OnLocalVideoRecording() = 0;
  virtual void OnRemoteVideoStarting(std::string user, std::string stream) = 0;
  virtual void OnRemoteVideoDecoding(std::string user, std::string stream) = 0;
  virtual void OnLocalAudioEncodeFailed(std::string user, std::string stream, int32_t value) = 0;
  virtual void OnLocalAudioEncoding(std::string user, std::string stream, int32_t value) = 0;
  virtual void OnLocalAudioRecording(std::string user, std::string stream, int32_t value) = 0;
  virtual void OnRemoteAudioStarting(std::string user, std::string stream) = 0;
  virtual void OnRemoteAudioDecoding(std::string user, std::string stream) = 0;

 protected:
  ~MediaStateObserver() = default;
};

// What a video source reports of its capture.
class VideoCaptureStateObserver {
 public:
  virtual void OnVideoCaptureStateChanged(int32_t event, int32_t code) = 0;

 protected:
  ~VideoCaptureStateObserver() = default;
};

struct RemoteStreamStateEntry {
  uint32_t video_state = 0;
  uint32_t audio_state = 0;
  bool audio_seen = false;
  bool video_seen = false;
  std::string user_id;
};

class RoomMediaStateNotifier : public MediaStateObserver,
                               public VideoCaptureStateObserver,
                               public WeakSelfHolder {
 public:
  RoomMediaStateNotifier(std::shared_ptr<EngineContext> context, std::string room_id);
  ~RoomMediaStateNotifier() override;
  RoomMediaStateNotifier(const RoomMediaStateNotifier&) = delete;
  RoomMediaStateNotifier& operator=(const RoomMediaStateNotifier&) = delete;

  void SetRoomId(const std::string& room_id);
  // The local user id; the join time becomes now.
  void SetLocalUser(const std::string& user_id);
  // Both local states back to 0, without a callback.
  void ResetLocalStates();
  void SetEventSink(std::weak_ptr<RoomEventSink> sink);
  void SetPublishedStreamId(const std::string& stream_id);

  std::string local_user_id() const;
  std::string published_stream_id() const;
  int64_t join_time_ns() const;

  // MediaStateObserver
  void OnLocalAudioEvent(int32_t event, int32_t code) override;
  void OnLocalMuteRemoteAudio(std::string user, std::string stream, bool muted) override;
  void OnLocalMuteRemoteVideo(std::string user, std::string stream, bool muted) override;
  void OnRemoteMuteAudio(std::string user, std::string stream, bool muted) override;
  void OnRemoteMuteVideo(std::string user, std::string stream, bool muted) override;
  void OnRemoteStreamRemoved(std::string user, std::string stream) override;
  void OnRemoteStreamAdded(std::string user, std::string stream) override;
  void OnRemoteVideoSubscribeResult(std::string user, std::string stream,
                                    bool succeeded) override;
  void OnRemoteAudioSubscribeResult(std::string user, std::string stream,
                                    bool succeeded) override;
  void OnRemoteAudioLossRate(std::string user, std::string stream, double loss) override;
  void OnRemoteVideoFrozen(std::string user, std::string stream, bool frozen) override;
  void OnLocalVideoEncodeFailed(std::string user, std::string stream, int32_t code) override;
  void OnLocalVideoEncoding(std::string user, std::string stream) override;
  void OnLocalVideoRecording() override;
  void OnRemoteVideoStarting(std::string user, std::string stream) override;
  void OnRemoteVideoDecoding(std::string user, std::string stream) override;
  void OnLocalAudioEncodeFailed(std::string user, std::string stream, int32_t value) override;
  void OnLocalAudioEncoding(std::string user, std::string stream, int32_t value) override;
  void OnLocalAudioRecording(std::string user, std::string stream, int32_t value) override;
  void OnRemoteAudioStarting(std::string user, std::string stream) override;
  void OnRemoteAudioDecoding(std::string user, std::string stream) override;

  // VideoCaptureStateObserver
  void OnVideoCaptureStateChanged(int32_t event, int32_t code) override;

 private:
  enum class Media { kAudio, kVideo };
  // Moves a local state to `state` when `allowed` (given the current state)
  // agrees; the sink hears (state, error) when it moved.
  template <typename Allowed>
  void Local(Media media, uint32_t state, int32_t error, Allowed allowed);
  // Moves a remote stream's state when its entry exists and `allowed` (given
  // the entry) agrees; the sink hears (state, reason) when it moved. With
  // `seen`, the media is first marked as seen.
  template <typename Allowed>
  void Remote(Media media, const std::string& user, const std::string& stream, uint32_t state,
              int32_t reason, bool seen, Allowed allowed);
  void TellRemote(Media media, const std::string& user, uint32_t state, int32_t reason);

  mutable std::mutex mutex_;
  std::map<std::string, RemoteStreamStateEntry> entries_;
  std::string room_id_;
  std::string local_user_id_;
  std::string published_stream_id_;
  uint32_t local_video_state_ = 0;
  uint32_t local_audio_state_ = 0;
  std::weak_ptr<RoomEventSink> event_sink_;
  int64_t join_time_ns_ = 0;
  std::shared_ptr<EngineContext> context_;
};

}  // namespace vedodado
