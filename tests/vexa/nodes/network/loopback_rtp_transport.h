#pragma once

// An RTP transport double for the network transport node: what one side
// sends is parsed and handed to its peer's demuxer (RTP) or raised as the
// peer's RTCP signal, synchronously on the calling (network) thread. It
// records what it sent and raises the sent-packet signal for every packet.
// The RTP-level operations the node never uses only keep what they are given.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_transport_internal.h"

namespace vexa {

class LoopbackRtpTransport : public VXNetRtpTransportInternal {
 public:
  struct Sent {
    std::vector<uint8_t> bytes;
    rtc::PacketOptions options;
    int flags = 0;
    bool rtcp = false;
  };

  explicit LoopbackRtpTransport(VXRtpExtensionMap extensions) : extensions_(extensions) {}

  void set_peer(LoopbackRtpTransport* peer) { peer_ = peer; }

  webrtc::RTCError SetParameters(const webrtc::RtpTransportParameters& parameters) override {
    parameters_ = parameters;
    return webrtc::RTCError::OK();
  }
  webrtc::RtpTransportParameters GetParameters() const override { return parameters_; }
  webrtc::RTCError SetSrtpSendKey(const cricket::CryptoParams&) override {
    return webrtc::RTCError(webrtc::RTCErrorType::UNSUPPORTED_OPERATION);
  }
  webrtc::RTCError SetSrtpReceiveKey(const cricket::CryptoParams&) override {
    return webrtc::RTCError(webrtc::RTCErrorType::UNSUPPORTED_OPERATION);
  }
  void SetRtcpMuxEnabled(bool enable) override { rtcp_mux_ = enable; }
  bool rtcp_mux_enabled() const override { return rtcp_mux_; }
  rtc::PacketTransportInternal* rtp_packet_transport() const override { return rtp_wire_; }
  void SetRtpPacketTransport(rtc::PacketTransportInternal* transport) override {
    rtp_wire_ = transport;
  }
  rtc::PacketTransportInternal* rtcp_packet_transport() const override { return rtcp_wire_; }
  void SetRtcpPacketTransport(rtc::PacketTransportInternal* transport) override {
    rtcp_wire_ = transport;
  }
  bool IsReadyToSend() const override { return writable; }
  bool IsSrtpActive() const override { return false; }
  void UpdateRtpHeaderExtensionMap(const VXRtpExtensionMap& map) override { extensions_ = map; }
  void set_packet_processor(VXNetTransportPacketProcessor*) override {}
  void set_stream_creator(VXStreamCreatorInterface*) override {}
  void set_rtp_transport_config(bool, bool, bool) override {}
  void set_transport_enabled(const bool& enabled) override { enabled_ = enabled; }
  // Packets are never held for a missing pipeline here.
  int64_t waiting_pipeline_count() const override { return 0; }

  bool IsWritable(bool /*rtcp*/) const override { return writable; }
  bool SendRtpPacket(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options,
                     int flags) override {
    return Send(packet, options, flags, false);
  }
  bool SendRtcpPacket(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options,
                      int flags) override {
    return Send(packet, options, flags, true);
  }
  void register_pipeline(uint32_t ssrc) override { announced_ssrcs.push_back(ssrc); }
  bool RegisterRtpDemuxerSink(const RtpDemuxerCriteria& criteria,
                              RtpPacketSinkInterface* sink) override {
    demuxer.RemoveSink(sink);
    return refuse_sinks ? false : demuxer.AddSink(criteria, sink);
  }
  bool UnregisterRtpDemuxerSink(RtpPacketSinkInterface* sink) override {
    return sink != nullptr && demuxer.RemoveSink(sink);
  }

  // A datagram arriving from the network.
  void Receive(const std::vector<uint8_t>& bytes, bool rtcp) {
    if (rtcp) {
      rtc::CopyOnWriteBuffer buffer(bytes.data(), bytes.size());
      SignalRtcpPacketReceived(&buffer, ++rtcp_arrivals);
      return;
    }
    auto packet = std::make_unique<VXNetRtpPacketReceived>(extensions_);
    if (!packet->Parse(bytes.data(), bytes.size())) return;
    if (!demuxer.AcceptsSsrc(packet->Ssrc())) {
      ++not_accepted;
      return;
    }
    if (!demuxer.OnRtpPacket(std::move(packet))) ++unknown;
  }

  bool writable = true;
  bool refuse_sinks = false;
  std::vector<Sent> sent;
  std::vector<uint32_t> announced_ssrcs;
  RtpDemuxer demuxer;
  int64_t rtcp_arrivals = 0;
  int32_t not_accepted = 0;
  int32_t unknown = 0;

 private:
  bool Send(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options, int flags,
            bool rtcp) {
    std::vector<uint8_t> bytes(packet->data(), packet->data() + packet->size());
    sent.push_back({bytes, options, flags, rtcp});
    SignalSentPacket(rtc::SentPacket(options.packet_id, 0));
    if (peer_ != nullptr) peer_->Receive(bytes, rtcp);
    return true;
  }

  VXRtpExtensionMap extensions_;
  LoopbackRtpTransport* peer_ = nullptr;
  webrtc::RtpTransportParameters parameters_;
  bool rtcp_mux_ = true;
  bool enabled_ = true;
  rtc::PacketTransportInternal* rtp_wire_ = nullptr;
  rtc::PacketTransportInternal* rtcp_wire_ = nullptr;
};

}  // namespace vexa
