// RoomSendFrameTrace: the first-frame trace of one local publication (main
// or screen stream). For each medium it watches the sending conditions;
// when they all hold an attempt (event session) begins, and it ends with
// the media engine's first sent frame or without success (a condition
// went, the room was left, the time-out passed). Every begin and end is
// reported as a first-frame event, logged, told to the room's event sink and
// handed to the publishing stream. Worker queue only; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rtc/media/room_frame_traces.h"
#include "rtc/stats/stats_event_reports.h"

namespace vedodado {

class EngineContext;

enum SendFrameBeginReason : int32_t {
  kSendBeginLogin = 0,
  kSendBeginPublisher = 1,
  kSendBeginUnmute = 2,
  kSendBeginEnable = 3,
  kSendBeginPush = 4,
  kSendBeginPublish = 5,
  kSendBeginOnDemand = 6,
  kSendBeginP2P = 7,
};
enum SendFrameStopReason : int32_t {
  kSendStopLeaveRoom = 0,
  kSendStopAudience = 1,
  kSendStopMute = 2,
  kSendStopDisable = 3,
  kSendStopStopPush = 4,
  kSendStopUnpublish = 5,
  kSendStopNoDemand = 6,
  kSendStopTimeout = 7,
};
const char* SendFrameBeginReasonName(int32_t reason);
const char* SendFrameStopReasonName(int32_t reason);

// The publishing stream's view of the current event session ids (kind 1
// audio, 2 video).
class EventSessionSink {
 public:
  virtual void SetEventSessionId(int32_t /*kind*/, uint16_t /*id*/) {}
  virtual void ClearEventSessionId(int32_t /*kind*/) {}

 protected:
  ~EventSessionSink() = default;
};

class RoomSendFrameTrace : public SendFrameTrace {
 public:
  // Media kinds of a begin or stop.
  static constexpr int32_t kKindAll = 0;
  static constexpr int32_t kKindVideo = 1;
  static constexpr int32_t kKindAudio = 2;
  static constexpr int32_t kKindScreen = 3;

  RoomSendFrameTrace(std::shared_ptr<EngineContext> context, std::string room_id,
                     std::string session_id, std::string user_id, bool screen);

  // SendFrameTrace.
  const std::string& room_id() const override { return room_id_; }
  const std::string& session_id() const override { return session_id_; }
  const std::string& user_id() const override { return user_id_; }
  bool screen() const override { return screen_; }
  bool audio_running() const override { return audio_.running; }
  bool video_running() const override { return video_.running; }
  bool AudioTimedOut(int64_t now_ms) const override;
  bool VideoTimedOut(int64_t now_ms) const override;
  void OnTraceTimeout(int32_t type) override;
  void SetP2P(bool p2p) override;
  void SetAudioCaptureSessionId(const std::string& id) override { audio_capture_session_id_ = id; }
  void SetVideoCaptureSessionId(const std::string& id) override { video_capture_session_id_ = id; }
  void SetLogin(bool login) override;
  // The publisher's media control is the engine's business, not the
  // trace's: the trace keeps only whether one is attached.
  void AttachSender(PublisherMediaControl* sender) override { sender_attached_ = sender != nullptr; }
  void SetPublisher(bool publisher) override;
  void SetAudioUnmuted(bool unmuted) override;
  void SetAudioEnabled(bool enabled) override;
  void SetVideoUnmuted(bool unmuted) override;
  void SetVideoEnabled(bool enabled) override;
  void SetAudioDisabled(bool disabled) override { SetExternalAudioSource(disabled); }
  void SetAudioPushing(bool pushing, int32_t code) override;
  void SetVideoDisabled(bool disabled) override { SetExternalVideoSource(disabled); }
  void SetVideoPushing(bool pushing, int32_t code) override;
  void SetAutoPublish(bool auto_publish) override { auto_publish_ = auto_publish; }
  void SetPublished(bool published) override;
  void SetOnDemandPublish(bool on_demand) override { on_demand_publish_ = on_demand; }
  void SetVideoOnDemand(bool on_demand) override;
  void SetObserver(std::weak_ptr<RoomEventSink> observer) override { observer_ = std::move(observer); }
  void SetTimeout(int32_t timeout_ms) override { timeout_ms_ = timeout_ms; }
  void Build() override;

  void SetExternalAudioSource(bool external);
  void SetExternalVideoSource(bool external);
  void SetPcSessionId(const std::string& id) { pc_session_id_ = id; }
  void SetEventSessionSink(EventSessionSink* sink);
  void SetAppliedEventSessionId(int32_t type, uint16_t id);
  void SendBeginSendFrameEvent(int32_t kind, int32_t reason);
  void SendStopSendFrameEvent(int32_t kind, int32_t reason, int32_t code);
  void OnSendFrameSuccess(int32_t type, uint16_t id);
  void ReportFirstFrameEncoded(int32_t type, uint16_t id);
  void ReportEncodeFirstFrame(int32_t type, uint16_t id);
  void ReportSendFirstPacket(int32_t type, uint16_t id);

  bool sender_attached() const { return sender_attached_; }
  uint16_t EventSessionId(uint64_t counter) const;
  int32_t EventSessionCycle(uint64_t counter) const;

 private:
  struct Medium {
    uint64_t counter = 0;
    bool running = false;
    int64_t begin_time_ms = 0;
    int32_t begin_reason = 0;
    uint64_t last_concluded = 0;
    uint16_t applied = 0;
  };
  int32_t VideoKind() const { return screen_ ? kKindScreen : kKindVideo; }
  int32_t KindOfType(int32_t type) const;
  bool Sending(int32_t kind) const;
  Medium& MediumOf(int32_t kind) { return kind == kKindAudio ? audio_ : video_; }
  int32_t ReportedMediaType(int32_t kind) const;
  int32_t SourceType(int32_t kind) const;
  void BeginOne(int32_t kind, int32_t reason);
  void StopOne(int32_t kind, int32_t reason, int32_t code);
  // A condition went false: stop the running media it concerns, clear the
  // idle audio's id on the sink.
  void ConditionLost(int32_t kind, int32_t reason, int32_t code);
  void NotifyObserver(int32_t kind, uint16_t id, int32_t state);
  void Milestone(FirstFrameEvent event, int32_t type, uint16_t id);

  std::shared_ptr<EngineContext> context_;
  std::string room_id_, session_id_, user_id_;
  bool screen_;
  std::string key_;
  std::weak_ptr<RoomEventSink> observer_;
  EventSessionSink* sink_ = nullptr;
  bool login_ = false, publisher_ = true, audio_unmuted_ = true, audio_enabled_ = false,
       video_unmuted_ = true, video_enabled_ = false, external_audio_ = false,
       audio_pushing_ = false, external_video_ = false, video_pushing_ = false,
       auto_publish_ = true, on_demand_publish_ = false, published_ = false, on_demand_ = true,
       p2p_ = false;
  int32_t timeout_ms_ = 10000;
  int32_t id_modulus_ = 65535;
  Medium audio_, video_;
  bool suspended_ = true;
  bool sender_attached_ = false;
  std::string pc_session_id_, audio_capture_session_id_, video_capture_session_id_;
};

}  // namespace vedodado
