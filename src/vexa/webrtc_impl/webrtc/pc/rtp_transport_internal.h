#pragma once

// The RTP-level transport interfaces of a media section: what the transport
// controller and the media engine's network nodes use of an RTP, SRTP or
// DTLS-SRTP transport. Every operation and signal runs on the network thread
// of the packet transports underneath.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/nodes/network/rtp_transport/network_transport/rtp_demuxer.h"
#include "src/vexa/nodes/network/rtp_transport/vx_rtp_transport_interface.h"
#include "webrtc/api/rtc_error.h"
#include "webrtc/api/rtp_parameters.h"
#include "webrtc/p2p/base/packet_transport_internal.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/copy_on_write_buffer.h"
#include "webrtc/rtc_base/network_route.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace cricket {
struct CryptoParams;
}

namespace webrtc {

struct RtpKeepAliveConfig {
  int64_t timeout_interval_ms = -1;
  uint8_t payload_type = 20;
  bool operator==(const RtpKeepAliveConfig&) const = default;
};

struct RtpTransportParameters {
  RtcpParameters rtcp;
  RtpKeepAliveConfig keepalive;
};

class RtpTransportInternal : public sigslot::has_slots<> {
 public:
  ~RtpTransportInternal() override = default;

  virtual RTCError SetParameters(const RtpTransportParameters& parameters) = 0;
  virtual RtpTransportParameters GetParameters() const = 0;
  // SDES keys (crypto attributes of the session description).
  virtual RTCError SetSrtpSendKey(const cricket::CryptoParams& params) = 0;
  virtual RTCError SetSrtpReceiveKey(const cricket::CryptoParams& params) = 0;

  virtual void SetRtcpMuxEnabled(bool enable) = 0;
  virtual bool rtcp_mux_enabled() const = 0;
  virtual rtc::PacketTransportInternal* rtp_packet_transport() const = 0;
  virtual void SetRtpPacketTransport(rtc::PacketTransportInternal* transport) = 0;
  virtual rtc::PacketTransportInternal* rtcp_packet_transport() const = 0;
  virtual void SetRtcpPacketTransport(rtc::PacketTransportInternal* transport) = 0;
  virtual bool IsReadyToSend() const = 0;
  virtual bool IsWritable(bool rtcp) const = 0;
  virtual bool SendRtpPacket(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options,
                             int flags) = 0;
  virtual bool SendRtcpPacket(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options,
                              int flags) = 0;
  virtual bool IsSrtpActive() const = 0;

  sigslot::signal1<bool> SignalReadyToSend;
  sigslot::signal2<rtc::CopyOnWriteBuffer*, int64_t> SignalRtcpPacketReceived;
  sigslot::signal1<std::optional<rtc::NetworkRoute>> SignalNetworkRouteChanged;
  sigslot::signal1<bool> SignalWritableState;
  sigslot::signal1<const rtc::SentPacket&> SignalSentPacket;
  sigslot::signal0<> SignalUnknownPacketDropped;
  // Running failure counts.
  sigslot::signal1<int> SignalSrtcpUnprotectFailed;
  sigslot::signal1<int> SignalSrtpUnprotectFailed;
};

}  // namespace webrtc

namespace vexa {

// One remote stream announced by a packet's stream-start information.
struct VXStreamStartRecord {
  int kind = 0;
  std::string rid;
  uint32_t ssrc = 0;
  uint32_t associated_ssrc = 0;
  uint32_t value = 0;
  bool has_content_type = false;
  int level = 0;
  bool flag_set = false;
  bool flag_clear = true;
};

// Asks the owner of the transports (the transport controller) for receive
// streams; both calls are synchronous on the network thread.
class VXStreamCreatorInterface {
 public:
  virtual ~VXStreamCreatorInterface() = default;
  virtual void create_receive_stream_n(const std::vector<VXStreamStartRecord>& records) = 0;
  virtual void on_packet_active_stream_n(uint32_t ssrc) = 0;
};

class VXNetTransportPacketInterface {
 public:
  virtual ~VXNetTransportPacketInterface() = default;
  virtual rtc::CopyOnWriteBuffer* buffer() = 0;
};

// One packet handed to and from the packet processor.
class VXNetRtpTransportPacket : public VXNetTransportPacketInterface {
 public:
  VXNetRtpTransportPacket(const rtc::CopyOnWriteBuffer& buffer, const rtc::PacketOptions& options,
                          int flags, bool is_rtcp, int64_t packet_time_us)
      : buffer_(buffer),
        options_(options),
        flags_(flags),
        is_rtcp_(is_rtcp),
        packet_time_us_(packet_time_us) {}
  rtc::CopyOnWriteBuffer* buffer() override { return &buffer_; }
  rtc::PacketOptions& options() { return options_; }
  int flags() const { return flags_; }
  void set_flags(int flags) { flags_ = flags; }
  bool is_rtcp() const { return is_rtcp_; }
  void set_rtcp(bool is_rtcp) { is_rtcp_ = is_rtcp; }
  int64_t packet_time_us() const { return packet_time_us_; }

 private:
  rtc::CopyOnWriteBuffer buffer_;
  rtc::PacketOptions options_;
  int flags_;
  bool is_rtcp_;
  int64_t packet_time_us_;
};

// An engine object that sees every packet in both directions and may
// replace it by any number of packets (none included).
class VXNetTransportPacketProcessor {
 public:
  virtual ~VXNetTransportPacketProcessor() = default;
  virtual std::vector<std::unique_ptr<VXNetRtpTransportPacket>> process_outgoing(
      std::unique_ptr<VXNetRtpTransportPacket> packet) = 0;
  virtual std::vector<std::unique_ptr<VXNetRtpTransportPacket>> process_incoming(
      std::unique_ptr<VXNetRtpTransportPacket> packet) = 0;
};

// The media engine's view of an RTP-level transport: the one interface the
// engine's RTP, SRTP and DTLS-SRTP transports implement and the network
// transport node and its adapter use. Header-only, so the network nodes can
// use it without linking the transports.
class VXNetRtpTransportInternal : public webrtc::RtpTransportInternal,
                                  public VXRtpTransportInterface {
 public:
  ~VXNetRtpTransportInternal() override = default;

  virtual void UpdateRtpHeaderExtensionMap(const VXRtpExtensionMap& map) = 0;
  virtual void set_packet_processor(VXNetTransportPacketProcessor* processor) = 0;
  virtual void set_stream_creator(VXStreamCreatorInterface* creator) = 0;
  virtual void set_rtp_transport_config(bool cache_until_ready, bool read_stream_start,
                                        bool notify_active_stream) = 0;
  virtual void set_transport_enabled(const bool& enabled) = 0;
  virtual int64_t waiting_pipeline_count() const = 0;
  // A pipeline now exists for `ssrc`: it stops waiting for one.
  virtual void register_pipeline(uint32_t ssrc) = 0;
  // Removes every earlier binding of `sink`, then binds it by `criteria`.
  // The sink is not owned and stays alive until it is unregistered.
  virtual bool RegisterRtpDemuxerSink(const RtpDemuxerCriteria& criteria,
                                      RtpPacketSinkInterface* sink) = 0;
  virtual bool UnregisterRtpDemuxerSink(RtpPacketSinkInterface* sink) = 0;
};

}  // namespace vexa
