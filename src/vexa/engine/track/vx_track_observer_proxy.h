#pragma once

// Relays between the engine event hub and the peer-connection side of one
// track. A receive track's proxy is embedded in its configuration (or given
// in its receive parameters); a send track's proxy is shared with the RTP
// sender. Events wait, in arrival order, until an event observer is set; the
// milestone (first packet received, first RTP feedback) reaches the RTP
// observer and the milestone callback, also when they are installed late.
//
// Every operation holds the proxy's mutex for its whole duration, calls to
// outside objects included: observers must not call back into the proxy.
// `on_event` runs on the thread the hub delivers on, the setters on the RTP
// receiver's and sender's threads.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "webrtc/api/rtp_event_observer.h"

namespace webrtc {
class RtpReceiverObserverInterface;
class RtpRemoteReceivedObserverInterface;
}  // namespace webrtc

namespace vexa {

class VXRecvTrackObserverProxy : public webrtc::ReceiverEventObserver {
 public:
  // 1 audio, 2 video.
  explicit VXRecvTrackObserverProxy(uint32_t media_kind);
  ~VXRecvTrackObserverProxy() override;

  void on_event(uint32_t media_kind, std::unique_ptr<ReceiverEvent> event) override;
  // Null only clears; a new observer first gets the held-back events.
  void set_observer(webrtc::ReceiverEventObserver* observer);
  webrtc::ReceiverEventObserver* get_observer() const;
  void set_rtp_observer(webrtc::RtpReceiverObserverInterface* observer);
  void set_milestone_callback(std::function<void(int64_t)> callback);

  uint32_t media_kind() const { return media_kind_; }
  // -1 until the first kFirstPacketReceived event.
  int64_t first_packet_time() const;
  size_t pending_count() const;

 private:
  void notify_rtp_observer_locked();

  const uint32_t media_kind_;
  webrtc::ReceiverEventObserver* observer_ = nullptr;
  webrtc::RtpReceiverObserverInterface* rtp_observer_ = nullptr;
  std::deque<std::unique_ptr<ReceiverEvent>> pending_;
  std::function<void(int64_t)> callback_;
  int64_t first_packet_time_ = -1;
  mutable std::mutex mutex_;
};

class VXSendTrackObserverProxy : public webrtc::SenderEventObserver {
 public:
  explicit VXSendTrackObserverProxy(uint32_t media_kind);
  ~VXSendTrackObserverProxy() override;

  void on_event(uint32_t media_kind, std::unique_ptr<SenderEvent> event) override;
  void set_observer(webrtc::SenderEventObserver* observer);
  webrtc::SenderEventObserver* get_observer() const;
  void set_rtp_observer(webrtc::RtpRemoteReceivedObserverInterface* observer);
  void set_milestone_callback(std::function<void(int64_t)> callback);

  uint32_t media_kind() const { return media_kind_; }
  // -1 until the first kFirstRtpFeedback event; the latest one afterwards.
  int64_t feedback_time() const;
  size_t pending_count() const;

 private:
  void notify_rtp_observer_locked();

  const uint32_t media_kind_;
  webrtc::SenderEventObserver* observer_ = nullptr;
  webrtc::RtpRemoteReceivedObserverInterface* rtp_observer_ = nullptr;
  std::deque<std::unique_ptr<SenderEvent>> pending_;
  int64_t feedback_time_ = -1;
  std::function<void(int64_t)> callback_;
  mutable std::mutex mutex_;
};

}  // namespace vexa
