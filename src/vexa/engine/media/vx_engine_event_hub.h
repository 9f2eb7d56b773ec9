#pragma once

// Turns the node messages the pipeline manager forwards into sender and
// receiver events and delivers them to the observer registered for the
// message's pipeline (one per track, keyed by the track id that nodes put
// under key 3).
//
// `on_message` runs on the thread of the node that posted the message; one
// mutex serialises it with registration and removal, and is held while an
// event is built and posted, so deliveries reach the signaling thread in the
// order the hub handled the messages. Deliveries run on the signaling thread
// (stream sync info: at once, on the posting thread) and call the observer
// under the mutex: an observer must not call back into the hub. Destroying
// the hub discards deliveries that have not run.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "src/vexa/base/vx_message.h"
#include "webrtc/api/rtp_event_observer.h"
#include "webrtc/rtc_base/async_invoker.h"

namespace rtc {
class Thread;
}

namespace vexa {

class VXEngineEventHub {
 public:
  // Message keys the hub reads.
  static constexpr int32_t kKeyPipelineId = 3;
  static constexpr int32_t kKeyTime = 5;
  static constexpr int32_t kKeyMediaKind = 8;
  static constexpr int32_t kKeyEventSessionId = 10;
  static constexpr int32_t kKeySubscribeEventSessionId = 11;
  static constexpr int32_t kKeySyncInfo = 14;

  VXEngineEventHub(rtc::Thread* signaling_thread, rtc::Thread* network_thread,
                   rtc::Thread* worker_thread);
  virtual ~VXEngineEventHub();
  VXEngineEventHub(const VXEngineEventHub&) = delete;
  VXEngineEventHub& operator=(const VXEngineEventHub&) = delete;

  // Takes the message over; true when it produced an event.
  virtual bool on_message(std::unique_ptr<VXMessage> message);

  // Insert or replace; a null observer swallows the pipeline's events.
  void add_receiver_observer(uint32_t pipeline_id, int32_t media_kind,
                             webrtc::ReceiverEventObserver* observer);
  void add_sender_observer(uint32_t pipeline_id, int32_t media_kind,
                           std::shared_ptr<webrtc::SenderEventObserver> observer);
  void remove_receiver_observer(uint32_t pipeline_id);
  void remove_sender_observer(uint32_t pipeline_id);

  // Each posts one delivery to the signaling thread.
  void post_event_s(uint32_t pipeline_id, uint32_t media_kind,
                    std::unique_ptr<webrtc::ReceiverEventObserver::ReceiverEvent> event);
  void post_event_s(uint32_t pipeline_id, uint32_t media_kind,
                    std::unique_ptr<webrtc::SenderEvent> event);
  void post_receiver_kind_s(uint32_t pipeline_id, uint32_t media_kind, int32_t kind,
                            int64_t time_ms);
  void post_sender_kind_s(uint32_t pipeline_id, uint32_t media_kind, int32_t kind, int64_t time_ms);

  void dispatch_receiver_event(uint32_t pipeline_id, uint32_t media_kind,
                               std::unique_ptr<webrtc::ReceiverEventObserver::ReceiverEvent> event);
  void dispatch_sender_event(uint32_t pipeline_id, uint32_t media_kind,
                             std::unique_ptr<webrtc::SenderEvent> event);

  // "kInitState" .. "kMainToMute" for 0..14, empty otherwise.
  static std::string DegradeLevelName(uint32_t level);

 private:
  struct SenderEntry {
    std::shared_ptr<webrtc::SenderEventObserver> observer;
    int32_t media_kind = 0;
  };
  struct ReceiverEntry {
    webrtc::ReceiverEventObserver* observer = nullptr;
    int32_t media_kind = 0;
  };

  bool handle_locked(const VXMessage& message, uint32_t pipeline_id, uint32_t media_kind);
  void dispatch_receiver_locked(
      uint32_t pipeline_id, uint32_t media_kind,
      std::unique_ptr<webrtc::ReceiverEventObserver::ReceiverEvent> event);
  void dispatch_sender_locked(uint32_t pipeline_id, uint32_t media_kind,
                              std::unique_ptr<webrtc::SenderEvent> event);

  rtc::Thread* const signaling_thread_;
  rtc::Thread* const network_thread_;
  rtc::Thread* const worker_thread_;
  std::unordered_map<uint32_t, SenderEntry> senders_;
  std::unordered_map<uint32_t, ReceiverEntry> receivers_;
  std::mutex mutex_;
  // Last member: destroyed first, so pending deliveries go before the tables.
  rtc::AsyncInvoker invoker_;
};

}  // namespace vexa
