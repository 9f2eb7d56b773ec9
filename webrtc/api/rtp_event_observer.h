#pragma once

// Events the media engine reports about one send or receive track, and the
// observers that receive them. `time_ms` holds steady-clock milliseconds
// while an event travels inside the engine and wall-clock milliseconds since
// 1970 once an observer has it. Ownership of an event passes with the call.

#include <cstdint>
#include <memory>
#include <string>

namespace webrtc {

enum ReceiverEventType : int32_t {
  kFirstPacketReceived = 0,
  kFirstKeyFrameReceived = 1,
  kFirstFrameWillDecode = 2,
  kFirstFrameDecoded = 3,
  kStreamSwitch = 4,
  kDecodedFrameSizeChanged = 5,
  kFirstExternalSurfaceFrameDecoded = 6,
  kDecoderUsingSoftware = 7,
  kMediaCodecException = 8,
  kDecoderUsingInternalSurface = 9,
  kStreamSyncInfo = 10,
  kVideoSubscribe = 11,
};

class ReceiverEventObserver {
 public:
  // The base record alone is a valid event of any kind.
  class ReceiverEvent {
   public:
    ReceiverEvent() = default;
    ReceiverEvent(int32_t event_kind, int64_t time) : kind(event_kind), time_ms(time) {}
    virtual ~ReceiverEvent() = default;
    int32_t kind = 0;
    int64_t time_ms = 0;
  };

  virtual ~ReceiverEventObserver() = default;
  virtual void on_event(uint32_t media_kind, std::unique_ptr<ReceiverEvent> event) = 0;
};

// Kinds 0..3.
class FirstFrameDecodedEvent : public ReceiverEventObserver::ReceiverEvent {
 public:
  using ReceiverEvent::ReceiverEvent;
  uint16_t event_session_id = 0;
  uint16_t subscribe_event_session_id = 0;
};

// Kind 4.
class StreamSwitchEvent : public ReceiverEventObserver::ReceiverEvent {
 public:
  using ReceiverEvent::ReceiverEvent;
  uint8_t reason = 0;
  uint8_t from_index = 0;
  uint8_t to_index = 0;
  bool from_flag = false;
  bool to_flag = false;
};

// Kind 5.
class DecodedFrameSizeChangedEvent : public ReceiverEventObserver::ReceiverEvent {
 public:
  using ReceiverEvent::ReceiverEvent;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rotation = 0;
};

// Kind 6.
class FirstExternalSurfaceFrameDecodedEvent : public ReceiverEventObserver::ReceiverEvent {
 public:
  using ReceiverEvent::ReceiverEvent;
  uint16_t event_session_id = 0;
  uint16_t subscribe_event_session_id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rotation = 0;
};

// Kinds 7, 8, 9.
class VideoDecoderStatusEvent : public ReceiverEventObserver::ReceiverEvent {
 public:
  using ReceiverEvent::ReceiverEvent;
};

// Kind 10.
class StreamSyncInfoEvent : public ReceiverEventObserver::ReceiverEvent {
 public:
  using ReceiverEvent::ReceiverEvent;
  std::string data;
};

// Kind 11.
class VideoSubscribeEvent : public ReceiverEventObserver::ReceiverEvent {
 public:
  using ReceiverEvent::ReceiverEvent;
  uint32_t perf_sub_sid = 0;
  uint32_t perf_sub_tid = 0;
  bool perf_muted = false;
  uint32_t stream_type = 0;
  std::string degrade_level;
};

enum SenderEventType : int32_t {
  kFirstFrameEncoded = 0,
  kFirstFrameCaptured = 1,
  kFirstPacketSent = 2,
  kFirstRtpFeedback = 3,
  kEncodeFailed = 4,
  kPerformanceGear = 5,
  kStreamFallback = 6,
  kActiveLayers = 7,
  kFirstFrameSent = 8,
};

class SenderEventObserver {
 public:
  // Handed over and freed through the base: the extended records below are
  // told apart by `kind`.
  class SenderEvent {
   public:
    SenderEvent() = default;
    SenderEvent(int32_t event_kind, int64_t time) : kind(event_kind), time_ms(time) {}
    virtual ~SenderEvent() = default;
    int32_t kind = 0;
    int64_t time_ms = 0;
  };

  virtual ~SenderEventObserver() = default;
  virtual void on_event(uint32_t media_kind, std::unique_ptr<SenderEvent> event) = 0;
};

using SenderEvent = SenderEventObserver::SenderEvent;

// Kinds 0, 1, 2, 8; kind 7 keeps the active-layer mask in `event_session_id`.
class SenderSessionEvent : public SenderEvent {
 public:
  using SenderEvent::SenderEvent;
  uint16_t event_session_id = 0;
  uint16_t active_layers() const { return event_session_id; }
};

// Kind 5.
class PerformanceGearEvent : public SenderEvent {
 public:
  using SenderEvent::SenderEvent;
  int32_t direction = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps = 0;
  int32_t mode = 0;
  int32_t wanted_type = 0;
};

// Kind 6.
class StreamFallbackEvent : public SenderEvent {
 public:
  using SenderEvent::SenderEvent;
  uint8_t reason = 0;
  uint32_t stream_mask = 0;
  uint32_t max_width = 0;
  uint32_t max_height = 0;
};

}  // namespace webrtc
