#include "src/vexa/nodes/network/rtp_transport/vx_net_rtp_transport_adapter.h"

#include <utility>

#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {

namespace {

std::shared_ptr<VXPipelineIdSet> NewAdapterPipelineIdSet() {
  auto ids = std::make_shared<VXPipelineIdSet>();
  ids->max_load_factor(1.0f);
  ids->rehash(8);
  return ids;
}

template <class Fn>
void RunAdapterStepOn(rtc::Thread* thread, Fn&& fn) {
  if (thread == nullptr || thread->IsCurrent()) {
    fn();
    return;
  }
  thread->Invoke<void>(RTC_FROM_HERE, std::forward<Fn>(fn));
}

}  // namespace

VXNetRtpTransportAdapter::VXNetRtpTransportAdapter(VXNetRtpTransportInternal* transport,
                                                   rtc::Thread* network_thread)
    : transport_(transport),
      network_thread_(network_thread),
      pipeline_ids_(NewAdapterPipelineIdSet()) {
  RunAdapterStepOn(network_thread_, [this] {
    if (transport_ == nullptr) return;
    transport_->SignalRtcpPacketReceived.connect(this,
                                                 &VXNetRtpTransportAdapter::OnRtcpPacketReceived);
    transport_->SignalSentPacket.connect(this, &VXNetRtpTransportAdapter::OnSentPacket);
    transport_->SignalSrtpUnprotectFailed.connect(this,
                                                  &VXNetRtpTransportAdapter::OnSrtpUnprotectFailed);
    transport_->SignalSrtcpUnprotectFailed.connect(
        this, &VXNetRtpTransportAdapter::OnSrtcpUnprotectFailed);
  });
}

VXNetRtpTransportAdapter::~VXNetRtpTransportAdapter() {
  RunAdapterStepOn(network_thread_, [this] {
    if (transport_ == nullptr) return;
    transport_->SignalRtcpPacketReceived.disconnect(this);
    transport_->SignalSentPacket.disconnect(this);
    transport_->SignalSrtpUnprotectFailed.disconnect(this);
    transport_->SignalSrtcpUnprotectFailed.disconnect(this);
  });
  rtcp_callback_ = nullptr;
  sent_callback_ = nullptr;
  rtcp_failure_callback_ = nullptr;
  rtp_failure_callback_ = nullptr;
  sinks_.clear();
}

bool VXNetRtpTransportAdapter::register_sink(const RtpDemuxerCriteria& criteria,
                                             std::unique_ptr<RtpPacketSinkInterface> sink,
                                             uint32_t pipeline_id) {
  auto& stored = sinks_[pipeline_id];
  stored = std::move(sink);
  if (transport_ == nullptr || stored == nullptr) return false;
  return transport_->RegisterRtpDemuxerSink(criteria, stored.get());
}

bool VXNetRtpTransportAdapter::unregister_sink(uint32_t pipeline_id) {
  auto it = sinks_.find(pipeline_id);
  RtpPacketSinkInterface* sink = it == sinks_.end() ? nullptr : it->second.get();
  const bool result = transport_ != nullptr && transport_->UnregisterRtpDemuxerSink(sink);
  if (it != sinks_.end()) sinks_.erase(it);
  return result;
}

bool VXNetRtpTransportAdapter::send_rtp(rtc::CopyOnWriteBuffer* packet,
                                        const rtc::PacketOptions& options, int flags) {
  return transport_ != nullptr && transport_->SendRtpPacket(packet, options, flags);
}

bool VXNetRtpTransportAdapter::send_rtcp(rtc::CopyOnWriteBuffer* packet,
                                         const rtc::PacketOptions& options, int flags) {
  return transport_ != nullptr && transport_->SendRtcpPacket(packet, options, flags);
}

void VXNetRtpTransportAdapter::OnRtcpPacketReceived(rtc::CopyOnWriteBuffer* packet,
                                                    int64_t arrival_time) {
  if (!rtcp_callback_) return;
  std::shared_ptr<const VXPipelineIdSet> ids = pipeline_ids_;
  rtcp_callback_(packet, arrival_time, std::move(ids));
}

void VXNetRtpTransportAdapter::OnSentPacket(const rtc::SentPacket& sent) {
  if (sent_callback_) sent_callback_(sent);
}

void VXNetRtpTransportAdapter::OnSrtpUnprotectFailed(int count) {
  if (rtp_failure_callback_) rtp_failure_callback_(static_cast<int32_t>(count));
}

void VXNetRtpTransportAdapter::OnSrtcpUnprotectFailed(int count) {
  if (rtcp_failure_callback_) rtcp_failure_callback_(static_cast<int32_t>(count));
}

}  // namespace vexa
