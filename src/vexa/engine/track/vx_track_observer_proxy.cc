#include "src/vexa/engine/track/vx_track_observer_proxy.h"

#include <utility>

#include "webrtc/api/media_types.h"
#include "webrtc/api/rtp_receiver_interface.h"
#include "webrtc/api/rtp_sender_interface.h"

namespace vexa {

namespace {

cricket::MediaType TrackObserverMediaType(uint32_t media_kind) {
  return media_kind == 1 ? cricket::MEDIA_TYPE_AUDIO : cricket::MEDIA_TYPE_VIDEO;
}

}  // namespace

VXRecvTrackObserverProxy::VXRecvTrackObserverProxy(uint32_t media_kind) : media_kind_(media_kind) {}

VXRecvTrackObserverProxy::~VXRecvTrackObserverProxy() = default;

void VXRecvTrackObserverProxy::notify_rtp_observer_locked() {
  if (rtp_observer_ != nullptr) {
    rtp_observer_->OnFirstPacketReceived(TrackObserverMediaType(media_kind_));
  }
}

void VXRecvTrackObserverProxy::on_event(uint32_t media_kind, std::unique_ptr<ReceiverEvent> event) {
  if (!event) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (event->kind == webrtc::kFirstPacketReceived && first_packet_time_ == -1) {
    first_packet_time_ = event->time_ms;
    if (callback_) callback_(first_packet_time_);
    notify_rtp_observer_locked();
  }
  if (observer_ != nullptr) {
    observer_->on_event(media_kind, std::move(event));
  } else {
    pending_.push_back(std::move(event));
  }
}

void VXRecvTrackObserverProxy::set_observer(webrtc::ReceiverEventObserver* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = observer;
  if (observer_ == nullptr) return;
  // Held-back events go out with the proxy's own media kind.
  while (!pending_.empty()) {
    std::unique_ptr<ReceiverEvent> event = std::move(pending_.front());
    pending_.pop_front();
    observer_->on_event(media_kind_, std::move(event));
  }
}

webrtc::ReceiverEventObserver* VXRecvTrackObserverProxy::get_observer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return observer_;
}

void VXRecvTrackObserverProxy::set_rtp_observer(webrtc::RtpReceiverObserverInterface* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  rtp_observer_ = observer;
  if (rtp_observer_ != nullptr && first_packet_time_ > 0) notify_rtp_observer_locked();
}

void VXRecvTrackObserverProxy::set_milestone_callback(std::function<void(int64_t)> callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = std::move(callback);
  if (first_packet_time_ > 0 && callback_) callback_(first_packet_time_);
}

int64_t VXRecvTrackObserverProxy::first_packet_time() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return first_packet_time_;
}

size_t VXRecvTrackObserverProxy::pending_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

VXSendTrackObserverProxy::VXSendTrackObserverProxy(uint32_t media_kind) : media_kind_(media_kind) {}

VXSendTrackObserverProxy::~VXSendTrackObserverProxy() = default;

void VXSendTrackObserverProxy::notify_rtp_observer_locked() {
  if (rtp_observer_ != nullptr) rtp_observer_->OnRemoteReceived(feedback_time_);
}

void VXSendTrackObserverProxy::on_event(uint32_t media_kind, std::unique_ptr<SenderEvent> event) {
  if (!event) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (event->kind == webrtc::kFirstRtpFeedback) {
    feedback_time_ = event->time_ms;
    if (callback_) callback_(feedback_time_);
    notify_rtp_observer_locked();
  }
  if (observer_ != nullptr) {
    observer_->on_event(media_kind, std::move(event));
  } else {
    pending_.push_back(std::move(event));
  }
}

void VXSendTrackObserverProxy::set_observer(webrtc::SenderEventObserver* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = observer;
  if (observer_ == nullptr) return;
  while (!pending_.empty()) {
    std::unique_ptr<SenderEvent> event = std::move(pending_.front());
    pending_.pop_front();
    observer_->on_event(media_kind_, std::move(event));
  }
}

webrtc::SenderEventObserver* VXSendTrackObserverProxy::get_observer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return observer_;
}

void VXSendTrackObserverProxy::set_rtp_observer(
    webrtc::RtpRemoteReceivedObserverInterface* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  rtp_observer_ = observer;
  if (rtp_observer_ != nullptr && feedback_time_ > 0) notify_rtp_observer_locked();
}

void VXSendTrackObserverProxy::set_milestone_callback(std::function<void(int64_t)> callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = std::move(callback);
  if (feedback_time_ > 0 && callback_) callback_(feedback_time_);
}

int64_t VXSendTrackObserverProxy::feedback_time() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return feedback_time_;
}

size_t VXSendTrackObserverProxy::pending_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

}  // namespace vexa
