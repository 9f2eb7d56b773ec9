#pragma once

// The one network pipeline of a media engine. It owns the network nodes all
// streams share (sender-side congestion controller "SSCC", transport "NTra",
// RTCP send "NRtS" and receive "NRtR", reliable messages "NRM"); send
// pipelines push their packets into the congestion controller, and each
// receive pipeline is fed through a remote congestion-control node ("NRCC" +
// id) made for it. A node whose factory is not registered is left out and
// every step that needs it is skipped.
//
// Construction, linking and unlinking run on the caller's thread (the
// pipeline manager and the tracks serialise them); the stream-node map has no
// lock of its own. The post-packet thread "VXNetPostPacket" is owned here.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"

namespace rtc {
class Thread;
}

namespace vexa {

class VXNetTransportService;
class VXNetRtcpRecvService;
class VXNetRtcpSendService;
class VXNetReliableMessageService;

// The leading fields of a probe configuration that reach this pipeline.
struct VXNetProbeSettings {
  bool uplink = false;
  int32_t uplink_value = 0;
  bool downlink = false;
  int32_t downlink_value = 0;
  int32_t stream_id = 0;
};

class VXNetTransportPipeline : public VXPipeline {
 public:
  VXNetTransportPipeline(const VXNodeFactoryMap* factories, VXGlobalContext* global_context,
                         const std::string& name, VXMessageManager* manager,
                         rtc::Thread* transport_thread, rtc::Thread* network_worker,
                         rtc::Thread* reliable_message_thread,
                         std::unique_ptr<VXNetProbeSettings> probe = nullptr);
  ~VXNetTransportPipeline() override;

  bool link_pipeline(VXPipeline* other) override;
  void unlink_pipeline(VXPipeline* other) override;

  VXInputPort* request_audio_send_port(const VXAudioSendPipelineConfig& config);
  std::vector<VXInputPort*> request_video_send_ports(const VXVideoEncodePipelineConfig& config);
  // The output port of the stream's new remote congestion-control node, or
  // null for a configuration that is not a receive pipeline's.
  VXOutputPort* create_remote_congestion_controller(const VXStreamPipelineConfig& config);
  void unlink_send_pipeline(uint32_t pipeline_id, bool video = false);
  void unlink_receive_pipeline(uint32_t pipeline_id);
  // 0, or 1 when the stream has no remote congestion-control node.
  int32_t set_receive_port_state(uint32_t pipeline_id, int32_t state);
  void update_rtp_transport(uint32_t id, VXRtpTransportInterface* transport);
  // Applies the transport-thread priority (-100: none configured) to the
  // post-packet thread when it changed; blocks until the thread applied it.
  void update_send_side_params();
  // Where the priority is read; without one it is -100.
  void set_priority_source(std::function<int32_t()> source) { priority_source_ = std::move(source); }

  VXNode* congestion_controller() const { return sscc_; }
  VXNode* transport_node() const { return transport_; }
  VXNode* rtcp_send_node() const { return rtcp_send_; }
  VXNode* rtcp_recv_node() const { return rtcp_recv_; }
  VXNode* reliable_message_node() const { return reliable_; }
  VXNode* stream_node(uint32_t pipeline_id) const;
  rtc::Thread* post_packet_thread() const { return post_packet_thread_.get(); }
  int32_t applied_priority() const { return applied_priority_; }

 private:
  void link_sub_pipeline(uint32_t pipeline_id, VXRtpTransportInterface* transport,
                         const std::shared_ptr<VXReliableMessageObserver>& observer);
  void unlink_receive_steps(uint32_t pipeline_id, bool from_unlink_pipeline, VXPipeline* other);
  void unlink_common(uint32_t pipeline_id);
  std::shared_ptr<VXTaskQueue> worker_queue(rtc::Thread* thread) const;

  VXNode* sscc_ = nullptr;
  VXNode* rtcp_send_ = nullptr;
  VXNode* transport_ = nullptr;
  VXNode* rtcp_recv_ = nullptr;
  VXNode* reliable_ = nullptr;
  std::unordered_map<uint32_t, VXNode*> stream_nodes_;
  rtc::Thread* transport_thread_;
  rtc::Thread* network_worker_;
  std::unique_ptr<rtc::Thread> post_packet_thread_;
  int32_t applied_priority_ = -100;
  rtc::Thread* reliable_message_thread_;
  std::function<int32_t()> priority_source_;
};

}  // namespace vexa
