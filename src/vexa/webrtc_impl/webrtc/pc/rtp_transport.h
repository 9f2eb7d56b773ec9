#pragma once

// webrtc::RtpTransport: carries the RTP and RTCP of one media section (or
// one BUNDLE group) between its ICE/DTLS packet transport and the media
// engine's network nodes. Received RTP is parsed into the engine's packet
// with this transport's header-extension map and handed to the sinks the
// engine registered; packets of streams whose receive pipeline is not
// linked yet can be held (at most 100 streams x 512 packets x 1000 ms) and
// are delivered in sequence order once it is. Stream-start information in
// packets asks the stream creator for receive streams.
//
// Network thread only; no locks. A signal listener may not destroy the
// transport.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "src/vexa/webrtc_impl/webrtc/pc/rtp_transport_internal.h"

namespace webrtc {

class RtpTransport : public vexa::VXNetRtpTransportInternal {
 public:
  static constexpr size_t kMaxPacketSize = 2048;
  static constexpr size_t kMaxPendingStreams = 100;
  static constexpr size_t kMaxPendingPackets = 512;
  static constexpr int64_t kMaxPendingAgeMs = 1000;
  static constexpr size_t kMaxAnnouncedSsrcs = 100;
  static constexpr int64_t kWaitPipelineTimeoutMs = 2000;
  static constexpr size_t kMaxLoggedSsrcs = 50;
  // Windows' "not connected", as the packet transports report it.
  static constexpr int kSocketNotConnected = 10057;

  explicit RtpTransport(bool rtcp_mux_enabled);
  ~RtpTransport() override;
  RtpTransport(const RtpTransport&) = delete;
  RtpTransport& operator=(const RtpTransport&) = delete;

  // The engine's default (type, id) table.
  static vexa::VXRtpExtensionMap DefaultHeaderExtensionMap();

  RTCError SetParameters(const RtpTransportParameters& parameters) override;
  RtpTransportParameters GetParameters() const override { return parameters_; }
  RTCError SetSrtpSendKey(const cricket::CryptoParams& params) override;
  RTCError SetSrtpReceiveKey(const cricket::CryptoParams& params) override;
  void SetRtcpMuxEnabled(bool enable) override;
  bool rtcp_mux_enabled() const override { return rtcp_mux_enabled_; }
  rtc::PacketTransportInternal* rtp_packet_transport() const override {
    return rtp_packet_transport_;
  }
  void SetRtpPacketTransport(rtc::PacketTransportInternal* transport) override;
  rtc::PacketTransportInternal* rtcp_packet_transport() const override {
    return rtcp_packet_transport_;
  }
  void SetRtcpPacketTransport(rtc::PacketTransportInternal* transport) override;
  bool IsReadyToSend() const override { return ready_to_send_; }
  bool IsWritable(bool rtcp) const override;
  bool SendRtpPacket(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options,
                     int flags) override;
  bool SendRtcpPacket(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options,
                      int flags) override;
  bool IsSrtpActive() const override { return false; }

  void UpdateRtpHeaderExtensionMap(const vexa::VXRtpExtensionMap& map) override;
  void set_packet_processor(vexa::VXNetTransportPacketProcessor* processor) override {
    packet_processor_ = processor;
  }
  void set_stream_creator(vexa::VXStreamCreatorInterface* creator) override {
    stream_creator_ = creator;
  }
  void set_rtp_transport_config(bool cache_until_ready, bool read_stream_start,
                                bool notify_active_stream) override;
  void set_transport_enabled(const bool& enabled) override;
  int64_t waiting_pipeline_count() const override {
    return static_cast<int64_t>(waiting_ssrcs_.size());
  }
  void register_pipeline(uint32_t ssrc) override;
  bool RegisterRtpDemuxerSink(const vexa::RtpDemuxerCriteria& criteria,
                              vexa::RtpPacketSinkInterface* sink) override;
  bool UnregisterRtpDemuxerSink(vexa::RtpPacketSinkInterface* sink) override;

  // Handler of the packet transports' read-packet event; the peer
  // connection also calls it for packets it receives by other means.
  void OnReadPacket(rtc::PacketTransportInternal* transport, const char* data, size_t len,
                    const int64_t& packet_time_us, int flags);

  uint64_t unknown_drop_count() const { return unknown_drop_count_; }
  size_t pending_stream_count() const { return pending_packets_.size(); }

 protected:
  virtual void OnNetworkRouteChanged(std::optional<rtc::NetworkRoute> route);
  virtual void OnRtpPacketReceived(rtc::CopyOnWriteBuffer packet, int64_t packet_time_us);
  virtual void OnRtcpPacketReceived(rtc::CopyOnWriteBuffer packet, int64_t packet_time_us);
  virtual void OnWritableState(rtc::PacketTransportInternal* transport);

  // Parses and delivers received (plain) RTP.
  void DemuxPacket(rtc::CopyOnWriteBuffer packet, int64_t packet_time_us);
  bool IsTransportWritable() const;
  // Sends on the packet transport RTP or RTCP uses.
  bool SendPacket(bool rtcp, rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options,
                  int flags);
  vexa::VXNetTransportPacketProcessor* packet_processor() const { return packet_processor_; }

 private:
  using PacketQueue = std::deque<std::unique_ptr<vexa::VXNetRtpPacketReceived>>;

  void OnReadyToSend(rtc::PacketTransportInternal* transport);
  void OnSentPacket(rtc::PacketTransportInternal* transport, const rtc::SentPacket& sent_packet);
  void OnNetworkRouteChangedSlot(std::optional<rtc::NetworkRoute> route);
  void SetPacketTransport(bool rtcp, rtc::PacketTransportInternal* transport);
  void MaybeSignalReadyToSend();
  void SetReadyToSend(bool rtcp, bool ready);
  bool SendWithProcessor(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options,
                         int flags, bool rtcp);
  void DeliverRtpPacket(std::unique_ptr<vexa::VXNetRtpPacketReceived> packet, int64_t now);
  void LogFirstPacket(const vexa::VXNetRtpPacketReceived& packet);
  void ExpireWaitingSsrcs();
  void ReadStreamStart(const vexa::VXNetRtpPacketReceived& packet, int64_t now);
  // Delivers held queues whose path is open; true when `packet` went with one.
  bool FlushPending(std::unique_ptr<vexa::VXNetRtpPacketReceived>* packet, int64_t now);
  void DeliverOrDropUnknown(std::unique_ptr<vexa::VXNetRtpPacketReceived> packet);

  vexa::VXNetTransportPacketProcessor* packet_processor_ = nullptr;
  const bool rtcp_mux_enabled_;
  rtc::PacketTransportInternal* rtp_packet_transport_ = nullptr;
  rtc::PacketTransportInternal* rtcp_packet_transport_ = nullptr;
  bool ready_to_send_ = false;
  bool rtp_ready_to_send_ = false;
  bool rtcp_ready_to_send_ = false;
  RtpTransportParameters parameters_;
  vexa::RtpDemuxer demuxer_;
  vexa::VXRtpExtensionMap header_extension_map_;
  vexa::VXStreamCreatorInterface* stream_creator_ = nullptr;
  std::map<uint32_t, int64_t> announced_ssrcs_;
  std::vector<vexa::VXStreamStartRecord> stream_start_records_;
  bool cache_until_ready_ = false;
  bool read_stream_start_ = false;
  bool notify_active_stream_ = false;
  bool transport_enabled_ = false;
  std::map<uint32_t, PacketQueue> pending_packets_;
  uint64_t unknown_drop_count_ = 0;
  std::set<uint32_t> logged_ssrcs_;
  int64_t first_packet_time_ms_ = 0;
  std::map<uint32_t, int64_t> waiting_ssrcs_;
  bool sent_since_not_connected_ = false;
};

}  // namespace webrtc
