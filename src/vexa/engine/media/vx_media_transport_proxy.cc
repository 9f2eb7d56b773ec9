#include "src/vexa/engine/media/vx_media_transport_proxy.h"

#include <utility>

#include "src/vexa/core/vx_node.h"
#include "src/vexa/engine/media/vx_media_transport_handler.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/network_route.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {

// ---- VXMediaTransportInternalProxy ----

VXMediaTransportInternalProxy::VXMediaTransportInternalProxy(VXMediaTransportHandler* handler,
                                                             std::string stream_id,
                                                             uint32_t track_id, int32_t track_kind)
    : handler_(handler),
      stream_id_(std::move(stream_id)),
      track_id_(track_id),
      track_kind_(track_kind) {}

void VXMediaTransportInternalProxy::on_audio_frame(
    std::unique_ptr<VXMediaTransportAudioFrame> frame) {
  if (handler_) handler_->on_pulled_audio(stream_id_, std::move(frame));
}

void VXMediaTransportInternalProxy::on_played_audio(
    std::unique_ptr<VXMediaTransportAudioFrame> frame) {
  if (handler_) handler_->on_played_audio(stream_id_, std::move(frame));
}

void VXMediaTransportInternalProxy::on_encoded_video(
    std::unique_ptr<VXMediaTransportVideoFrame> frame) {
  if (handler_) handler_->on_encoded_video(stream_id_, std::move(frame));
}

void VXMediaTransportInternalProxy::on_value(int32_t value) {
  if (handler_) handler_->on_audio_value(stream_id_, value);
}

// ---- VXMediaTransport ----

void VXMediaTransport::register_audio_send_proxy(VXMediaTransportInternalProxy* proxy) {
  if (proxy == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  audio_send_proxies_[proxy->stream_id()] = proxy;
}

void VXMediaTransport::unregister_audio_send_proxy(VXMediaTransportInternalProxy* proxy) {
  if (proxy == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = audio_send_proxies_.find(proxy->stream_id());
  if (it != audio_send_proxies_.end() && it->second == proxy) audio_send_proxies_.erase(it);
}

int32_t VXMediaTransport::push_frame(const std::string& stream_id,
                                     std::unique_ptr<VXMediaTransportAudioFrame> frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = audio_send_proxies_.find(stream_id);
  if (it == audio_send_proxies_.end()) return kVXTransportDropped;
  return it->second->push_audio(std::move(frame));
}

// ---- VXRtpTransportObserver ----

VXRtpTransportObserver::VXRtpTransportObserver(rtc::Thread* network_thread,
                                               rtc::Thread* worker_thread, uint32_t track_id,
                                               webrtc::RtpTransportInternal* transport,
                                               ApplyState apply, RouteChanged route_changed,
                                               PacketDropped dropped)
    : network_thread_(network_thread),
      worker_thread_(worker_thread),
      track_id_(track_id),
      transport_(transport),
      apply_(std::move(apply)),
      route_changed_(std::move(route_changed)),
      dropped_(std::move(dropped)) {
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this] { connect_rtp_transport(); });
}

VXRtpTransportObserver::~VXRtpTransportObserver() {
  alive_.reset();
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this] { disconnect_rtp_transport(); });
}

void VXRtpTransportObserver::connect_rtp_transport() {
  if (connected_ || transport_ == nullptr) return;
  transport_->SignalWritableState.connect(this, &VXRtpTransportObserver::on_writable_state);
  transport_->SignalNetworkRouteChanged.connect(
      this, &VXRtpTransportObserver::on_network_route_changed);
  transport_->SignalUnknownPacketDropped.connect(
      this, &VXRtpTransportObserver::on_unknown_packet_dropped);
  writable_state_ = 0;
  if (transport_->IsWritable(false)) {
    writable_state_ = 1;
    post_transport_state(true);
  } else {
    RTC_LOG(LS_WARNING) << "rtp transport is not writable, track_id :" << track_id_;
  }
  connected_ = true;
}

void VXRtpTransportObserver::disconnect_rtp_transport() {
  if (!connected_) return;
  if (transport_ != nullptr) {
    transport_->SignalWritableState.disconnect(this);
    transport_->SignalNetworkRouteChanged.disconnect(this);
    transport_->SignalUnknownPacketDropped.disconnect(this);
  }
  connected_ = false;
}

void VXRtpTransportObserver::set_rtp_transport(webrtc::RtpTransportInternal* transport) {
  transport_ = transport;
}

void VXRtpTransportObserver::sync_track_state() {
  if (apply_) apply_(track_id_, transport_state_);
}

void VXRtpTransportObserver::on_writable_state(bool writable) {
  const int32_t state = writable ? 1 : 2;
  if (state == writable_state_) return;
  writable_state_ = state;
  post_transport_state(writable);
}

void VXRtpTransportObserver::post_transport_state(bool writable) {
  std::weak_ptr<int> alive = alive_;
  worker_thread_->PostTask([this, alive, writable] {
    if (alive.lock()) apply_transport_state(writable);
  });
}

void VXRtpTransportObserver::apply_transport_state(bool writable) {
  const int32_t state = writable ? kVXStatePlaying : kVXStatePaused;
  const uint32_t track_id = track_id_;
  // Applying the state may remove the track and this observer with it.
  const std::weak_ptr<int> alive = alive_;
  const bool applied = apply_ && apply_(track_id, state);
  if (!applied) {
    RTC_LOG(LS_WARNING) << "rtp transport state change to " << (writable ? 1 : 0)
                        << ", but pipeline_id has been removed:" << track_id;
    return;
  }
  if (alive.expired()) return;
  transport_state_ = state;
}

void VXRtpTransportObserver::on_network_route_changed(std::optional<rtc::NetworkRoute> route) {
  if (!route) return;
  std::weak_ptr<int> alive = alive_;
  worker_thread_->PostTask([this, alive] {
    if (alive.lock() && route_changed_) route_changed_(track_id_);
  });
}

void VXRtpTransportObserver::on_unknown_packet_dropped() {
  if (dropped_) dropped_();
}

}  // namespace vexa
