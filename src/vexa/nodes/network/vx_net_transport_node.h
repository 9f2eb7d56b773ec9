#pragma once

// The media engine's one meeting point between its network nodes and the RTP
// transports of the peer connection. Outgoing RTP (from the pacer, port kind
// 2) and RTCP (from the RTCP send node, kind 0) is serialised into one reused
// send buffer and handed to the transport bound to the packet's pipeline;
// arriving RTP leaves through the receiving pipeline's own port (kind 3) and
// arriving RTCP through one shared port (kind 1). Each transport is wrapped
// in one adapter shared by its pipelines.
//
// Threads: every table lives on the network thread given in the
// configuration. Linking, the receive-port rule, the readiness check and the
// destructor's clean-up move there synchronously; packets to send are posted
// there; transport deliveries arrive there. Port requests of kinds 0, 1 and
// 2 run on the caller's thread and touch only the three remembered ports.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_node_factory.h"
#include "src/vexa/engine/pipelines/vx_net_node_services.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/rtp_transport/vx_net_rtp_transport_adapter.h"
#include "webrtc/rtc_base/message_handler.h"

namespace vexa {

struct VXTrackStreamInfo;

// One engine buffer inside a posted thread message.
class VXBufferInWebrtcMessage : public rtc::MessageData {
 public:
  explicit VXBufferInWebrtcMessage(std::unique_ptr<VXBuffer> buffer)
      : buffer_(std::move(buffer)) {}
  std::unique_ptr<VXBuffer> take() { return std::move(buffer_); }

 private:
  std::unique_ptr<VXBuffer> buffer_;
};

// The demuxer sink of one receiving pipeline.
class VXNetRtpPacketSink : public RtpPacketSinkInterface {
 public:
  using PacketCallable = std::function<void(std::unique_ptr<VXNetRtpPacketReceived>)>;
  using ReadyCallable = std::function<bool()>;
  VXNetRtpPacketSink(PacketCallable on_packet, ReadyCallable ready)
      : on_packet_(std::move(on_packet)), ready_(std::move(ready)) {}
  void OnRtpPacket(std::unique_ptr<VXNetRtpPacketReceived> packet) override {
    on_packet_(std::move(packet));
  }
  bool AcceptsSsrc(uint32_t /*ssrc*/) const override { return ready_(); }

 private:
  PacketCallable on_packet_;
  ReadyCallable ready_;
};

class VXNetTransportNode : public VXNode,
                           public VXNetTransportService,
                           public rtc::MessageHandler {
 public:
  static constexpr size_t kSendBufferCapacity = 1450;

  explicit VXNetTransportNode(const VXNetTransportNodeConfig& config);
  ~VXNetTransportNode() override;

  VXInputPort* request_new_input_port(const VXPortProperties& properties) override;
  void remove_input_port(VXInputPort* port) override;
  VXOutputPort* request_new_output_port(const VXPortProperties& properties) override;
  void remove_output_port(VXOutputPort* port) override;
  void release_output_port_by_pipeline_id(uint32_t id) override;
  int32_t on_state_change(int32_t from, int32_t to) override;
  // 1001 (buffer destroyed) outside kPlaying, else 0 once posted.
  int32_t on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) override;

  // Called with (true, packet id, send time in ms) for each packet a
  // transport reports as handed to the network.
  void set_send_over_callback(SendOverCallback callback) override;
  bool link_rtp_transport(VXRtpTransportInterface* transport, uint32_t pipeline_id) override;
  bool update_rtp_transport(VXRtpTransportInterface* transport, uint32_t pipeline_id) override;
  bool unlink_rtp_transport(uint32_t pipeline_id) override;

  // Seen by tests (network thread): the adapter bound to a pipeline, or null.
  std::shared_ptr<VXNetRtpTransportAdapter> adapter_of(uint32_t pipeline_id);
  VXOutputPort* receive_port_of(uint32_t pipeline_id);

 private:
  void OnMessage(rtc::Message* message) override;
  template <class Fn>
  auto RunOnNetwork(Fn&& fn) -> decltype(fn());

  VXTrackStreamInfo* FindTrack(uint32_t pipeline_id) const;
  std::shared_ptr<VXNetRtpTransportAdapter> AdapterFor(VXNetRtpTransportInternal* transport);
  bool LinkSteps(const std::shared_ptr<VXNetRtpTransportAdapter>& adapter, uint32_t pipeline_id,
                 VXTrackStreamInfo* track);
  bool UnlinkOnNetwork(uint32_t pipeline_id);
  RtpDemuxerCriteria CriteriaOf(uint32_t pipeline_id) const;
  void SendBuffer(std::unique_ptr<VXBuffer> buffer);
  void SendOnPipeline(uint32_t pipeline_id, bool rtcp, const rtc::PacketOptions& options);
  void OnRtpArrival(uint32_t pipeline_id, std::unique_ptr<VXNetRtpPacketReceived> packet);
  bool SinkReady(uint32_t pipeline_id);
  void OnRtcpArrival(rtc::CopyOnWriteBuffer* packet, int64_t arrival_time,
                     const std::shared_ptr<const VXPipelineIdSet>& ids);
  void OnSentPacket(const rtc::SentPacket& sent);
  void OnProtectionFailures(bool rtcp, int32_t count);

  rtc::Thread* const network_thread_;
  std::shared_ptr<VXClock> clock_;
  std::map<uint32_t, std::shared_ptr<VXNetRtpTransportAdapter>> adapters_;
  std::map<uint32_t, VXOutputPort*> receive_ports_;
  std::map<uint32_t, VXTrackStreamInfo*> tracks_;
  VXInputPort* rtcp_sender_port_ = nullptr;
  VXOutputPort* rtcp_receive_port_ = nullptr;
  VXInputPort* rtp_sender_port_ = nullptr;
  SendOverCallback send_over_;
  rtc::CopyOnWriteBuffer send_buffer_;
};

class VXNetTransportNodeFactory : public VXNodeFactory {
 public:
  // Reads a VXNetTransportNodeConfig (network thread, optional clock).
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

}  // namespace vexa
