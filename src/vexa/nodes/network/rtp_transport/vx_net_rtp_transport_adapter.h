#pragma once

// Wraps one RTP transport for the network transport node: turns the
// transport's four signals into callbacks the node installs, keeps the ids
// of the pipelines bound to the transport, owns the demuxer sink of each
// receiving pipeline and forwards outgoing packets. Shared by every pipeline
// of one transport. Lives on the network thread; construction and
// destruction move there synchronously, everything else is called there.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>

#include "src/vexa/webrtc_impl/webrtc/pc/rtp_transport_internal.h"

namespace rtc {
class Thread;
}

namespace vexa {

using VXPipelineIdSet = std::unordered_set<uint32_t>;

class VXNetRtpTransportAdapter : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  using RtcpCallback = std::function<void(rtc::CopyOnWriteBuffer*, int64_t,
                                          std::shared_ptr<const VXPipelineIdSet>)>;
  using SentCallback = std::function<void(const rtc::SentPacket&)>;
  using FailureCallback = std::function<void(int32_t)>;

  VXNetRtpTransportAdapter(VXNetRtpTransportInternal* transport, rtc::Thread* network_thread);
  ~VXNetRtpTransportAdapter() override;

  void set_rtcp_callback(RtcpCallback callback) { rtcp_callback_ = std::move(callback); }
  void set_sent_callback(SentCallback callback) { sent_callback_ = std::move(callback); }
  void set_rtcp_protection_failure_callback(FailureCallback callback) {
    rtcp_failure_callback_ = std::move(callback);
  }
  void set_rtp_protection_failure_callback(FailureCallback callback) {
    rtp_failure_callback_ = std::move(callback);
  }

  VXNetRtpTransportInternal* transport() const { return transport_; }
  void add_pipeline(uint32_t pipeline_id) { pipeline_ids_->insert(pipeline_id); }
  void remove_pipeline(uint32_t pipeline_id) { pipeline_ids_->erase(pipeline_id); }
  const VXPipelineIdSet& pipeline_ids() const { return *pipeline_ids_; }

  // Stores the sink (replacing and destroying an earlier one of the id), then
  // asks the transport to bind it; the sink stays stored whatever the answer.
  bool register_sink(const RtpDemuxerCriteria& criteria,
                     std::unique_ptr<RtpPacketSinkInterface> sink, uint32_t pipeline_id);
  // Asks the transport to unbind the id's sink (none when absent, which the
  // transport refuses) and destroys the stored sink.
  bool unregister_sink(uint32_t pipeline_id);
  bool has_sink(uint32_t pipeline_id) const { return sinks_.count(pipeline_id) != 0; }

  bool send_rtp(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options, int flags);
  bool send_rtcp(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options, int flags);

 private:
  void OnRtcpPacketReceived(rtc::CopyOnWriteBuffer* packet, int64_t arrival_time);
  void OnSentPacket(const rtc::SentPacket& sent);
  void OnSrtpUnprotectFailed(int count);
  void OnSrtcpUnprotectFailed(int count);

  VXNetRtpTransportInternal* const transport_;
  rtc::Thread* const network_thread_;
  std::shared_ptr<VXPipelineIdSet> pipeline_ids_;
  std::map<uint32_t, std::unique_ptr<RtpPacketSinkInterface>> sinks_;
  RtcpCallback rtcp_callback_;
  SentCallback sent_callback_;
  FailureCallback rtcp_failure_callback_;
  FailureCallback rtp_failure_callback_;
};

}  // namespace vexa
