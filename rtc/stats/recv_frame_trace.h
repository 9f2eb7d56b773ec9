// RoomRecvFrameTrace: the first-frame trace of one remote stream the local
// user receives (a remote user's main or screen stream). For each medium it
// watches the receiving conditions; when they all hold an attempt begins,
// identified by the local event session id and the remote one, and it ends
// with the first received frame or without success. Begins and ends are
// reported as first-frame events, logged and told to the room's event sink
// and to the subscribing stream. Worker queue only; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rtc/media/room_frame_traces.h"
#include "rtc/stats/stats_event_reports.h"

namespace vedodado {

class EngineContext;

enum RecvFrameBeginReason : int32_t {
  kRecvBeginLogin = 0,
  kRecvBeginUnmute = 1,
  kRecvBeginSubscribe = 2,
  kRecvBeginPushTrack = 3,
  kRecvBeginEnable = 4,
  kRecvBeginRemoteUnmute = 5,
  kRecvBeginPush = 6,
  kRecvBeginPublish = 7,
  kRecvBeginP2P = 8,
};
const char* RecvFrameBeginReasonName(int32_t reason);
const char* RecvFrameStopReasonName(int32_t reason);

// The subscribing stream's view of the receive trace (kind 1 audio, 2
// video).
class RecvEventSessionSink {
 public:
  virtual void SetEventSessionId(int32_t /*kind*/, uint16_t /*id*/) {}
  virtual void ClearEventSessionId(int32_t /*kind*/) {}
  virtual void OnVideoNotExpected() {}
  virtual void OnVideoExpected() {}

 protected:
  ~RecvEventSessionSink() = default;
};

class RoomRecvFrameTrace : public RecvFrameTrace {
 public:
  static constexpr int32_t kKindAll = 0;
  static constexpr int32_t kKindVideo = 1;
  static constexpr int32_t kKindAudio = 2;
  static constexpr int32_t kKindScreen = 3;

  RoomRecvFrameTrace(std::shared_ptr<EngineContext> context, std::string room_id,
                     std::string session_id, std::string stream_user_id, bool screen);

  // RecvFrameTrace. The room's "remote" setters are the remote user's
  // mute state; its plain mute setters are the local user's choice.
  const std::string& room_id() const override { return room_id_; }
  const std::string& session_id() const override { return session_id_; }
  const std::string& stream_user_id() const override { return stream_user_id_; }
  bool screen() const override { return screen_; }
  bool audio_running() const override { return audio_.running; }
  bool video_running() const override { return video_.running; }
  bool AudioTimedOut(int64_t now_ms) const override;
  bool VideoTimedOut(int64_t now_ms) const override;
  void StopTrace(int32_t part, RecvFrameStopReason reason) override;
  void SetP2P(bool p2p) override;
  void SetLogin(bool login) override;
  void SetAccurateVideoStallStats(bool accurate) override { video_expectation_ = accurate; }
  void SetNetworkType(int32_t network_type) override;
  // The subscription is the engine's business: the trace keeps only
  // whether one is attached; the event-session sink is set on its own.
  void AttachReceiver(StreamSubscriber* receiver) override { receiver_attached_ = receiver != nullptr; }
  void DetachReceiver() override {
    receiver_attached_ = false;
    sink_ = nullptr;
  }
  void SetRemoteAudioUnmuted(bool unmuted) override;
  void SetAudioEnabled(bool enabled) override;
  void SetRemoteVideoUnmuted(bool unmuted) override;
  void SetVideoEnabled(bool enabled) override;
  void SetExternalAudioSource(bool external) override { external_audio_ = external; }
  void SetAudioPushing(bool pushing) override;
  void SetExternalVideoSource(bool external) override { external_video_ = external; }
  void SetVideoPushing(bool pushing) override;
  void SetAutoSubscribe(bool auto_subscribe) override { auto_subscribe_ = auto_subscribe; }
  void SetStreamId(const std::string& stream_id) override;
  void SetAttributes(const RecvTraceAttributes& attributes) override;
  void SetVideoUnmuted(bool unmuted) override;
  void SetAudioUnmuted(bool unmuted) override;
  void SetSubscribed(bool subscribed) override;
  void SetMultiChatMode(bool multi_chat) override { multi_chat_ = multi_chat; }
  void SetAudioTrackPushed(bool pushed) override;
  void SetObserver(std::weak_ptr<RoomEventSink> observer) override { observer_ = std::move(observer); }
  void SetRemoteRtcSessionId(const std::string& id) override { remote_rtc_session_id_ = id; }
  void SetRemoteOffset(int32_t offset_ms) override;
  void SetRemoteEventSessionIds(int64_t ids) override;
  void SetTimeout(int32_t timeout_ms) override { timeout_ms_ = timeout_ms; }
  void Build(int32_t reason) override;

  void SetPcSessionId(const std::string& id) override { pc_session_id_ = id; }
  void SetEventSessionSink(RecvEventSessionSink* sink);
  void SetAppliedEventSessionId(int32_t type, uint16_t id);
  void SendBeginRecvFrameEvent(int32_t kind, int32_t reason);
  void SendStopRecvFrameEvent(int32_t kind, int32_t reason);
  void OnRecvFrameSuccess(int32_t type, uint16_t local_id, uint16_t remote_id);
  void ReportRecvFirstPacket(int32_t type, uint16_t local_id, uint16_t remote_id);
  void ReportRecvFirstFrame(int32_t type, uint16_t local_id, uint16_t remote_id);
  void ReportDecodeFirstFrame(int32_t type, uint16_t local_id, uint16_t remote_id);

  bool receiver_attached() const { return receiver_attached_; }
  uint16_t audio_remote_id() const { return audio_.remote_id; }
  uint16_t video_remote_id() const { return video_.remote_id; }

 private:
  struct Medium {
    uint64_t counter = 0;
    uint16_t remote_id = 1;
    bool running = false;
    int64_t begin_time_ms = 0;
    int32_t begin_reason = 0;
    bool local_begin = false;
    int32_t remote_offset_ms = 0;
    int64_t begins = 0;
    int64_t conclusions = 0;
    std::string last_concluded;
    uint16_t applied = 0;
  };
  int32_t VideoKind() const { return screen_ ? kKindScreen : kKindVideo; }
  Medium& MediumOf(int32_t kind) { return kind == kKindAudio ? audio_ : video_; }
  uint16_t IdOf(uint64_t counter) const;
  bool Receiving(int32_t kind) const;
  bool VideoReceiving() const { return Receiving(VideoKind()); }
  int32_t MediaType(int32_t kind) const { return kind == kKindAudio ? 0 : kind == kKindScreen ? 2 : 1; }
  void BeginOne(int32_t kind, int32_t reason);
  void StopOne(int32_t kind, int32_t reason);
  void StopRunning(int32_t kind, int32_t reason);
  void CheckExpectedVideo();
  void Notify(int32_t kind, uint16_t id, int32_t state);
  void Milestone(FirstFrameEvent event, int32_t type, uint16_t local_id, uint16_t remote_id);

  std::shared_ptr<EngineContext> context_;
  std::string room_id_, session_id_, stream_user_id_;
  bool screen_;
  std::string key_;
  std::string stream_id_, remote_rtc_session_id_, pc_session_id_;
  std::weak_ptr<RoomEventSink> observer_;
  RecvEventSessionSink* sink_ = nullptr;
  bool receiver_attached_ = false;
  bool login_ = false;
  int32_t network_type_ = 0;
  bool video_expectation_ = false;
  bool audio_unmuted_ = true, audio_enabled_ = false, video_unmuted_ = true,
       video_enabled_ = false, p2p_ = false, external_audio_ = false, audio_pushing_ = false,
       external_video_ = false, video_pushing_ = false, remote_audio_unmuted_ = true,
       remote_video_unmuted_ = true, auto_subscribe_ = true, multi_chat_ = false,
       subscribed_ = false, push_track_ = true;
  int32_t timeout_ms_ = 10000;
  int32_t id_modulus_ = 65535;
  Medium audio_, video_;
  bool suspended_ = true;
};

}  // namespace vedodado
