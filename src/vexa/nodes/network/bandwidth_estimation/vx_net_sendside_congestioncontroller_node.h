#pragma once

// The media node of the net transport pipeline through which every outgoing
// RTP packet passes. Each send sub-pipeline links one input port per
// simulcast layer; the node hands the packets to its send-side congestion
// controller, which stores and paces them and gives them back through the
// send callback, and pushes them on through its one output port to the
// transport. RTCP feedback reaches the controller through the node's
// feedback service.
//
// Threads: port requests and state changes on the pipeline thread; pushes
// on the send sub-pipelines' threads; the pacer task and the paced output on
// "VXPacedQueue"; the rate-update task and posted work on the network queue
// of the config; feedback on the RTCP and transport threads.
// `controller_lock_` (exclusive while the controller is built or layers
// change, shared elsewhere) comes before `stream_lock_`.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/vx_task_queue.h"
#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_node_factory.h"
#include "src/vexa/engine/pipelines/vx_net_node_services.h"

namespace vexa {

class NetSenderSideCongestionController;
class VXNetRtpPacket;

class VXNetSenderSideCongestionControllerNode : public VXNode,
                                                public VXNetCongestionFeedbackService {
 public:
  static constexpr int32_t kRefused = 1001;
  static constexpr int64_t kStatsPeriodMs = 100;
  static constexpr int32_t kMsgRouteChanged = 1016;
  static constexpr int32_t kMsgFramesAcknowledged = 1026;
  static constexpr int32_t kMsgAddressedCopy = 4000;

  struct Settings {
    bool pacer_enable = true;
    uint16_t pacer_period_ms = 5;
    bool period_task = true;
    int32_t max_bitrate_kbps = 0;  // > 0: network-detector mode
    std::shared_ptr<VXTaskQueue> network_queue;
  };

  VXNetSenderSideCongestionControllerNode(const VXClock* clock, const Settings& settings);
  ~VXNetSenderSideCongestionControllerNode() override;

  VXInputPort* request_new_input_port(const VXPortProperties& properties) override;
  void remove_input_port(VXInputPort* port) override;
  void release_input_port_by_pipeline_id(uint32_t id) override;
  int32_t on_state_change(int32_t from, int32_t to) override;
  // Route changes (1016), acknowledged frames (1026) and copies addressed to
  // this node (4000).
  bool handle_message(const VXMessage& message) override;
  int32_t on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) override;
  int32_t on_push_buffers(VXInputPort* port, VXBufferBatch* batch) override;

  // Feedback from the RTCP receive node and the transport.
  void on_send_over(bool sent, int64_t transport_seq, int64_t send_time_ms) override;
  void on_qos_feedback(const VXNetQoSFeedbackInfo& info, int64_t time_ms) override;
  void on_nack(uint32_t sub_pipeline_id, uint32_t media_ssrc,
               const std::vector<uint16_t>& sequence_numbers) override;
  void on_rtcp_feedback(uint32_t unused, uint32_t bitrate_bps, int64_t time_ms) override;
  void on_packet_loss_feedback(uint8_t a, uint8_t b, uint8_t c, int64_t time_ms,
                               uint32_t d) override;
  void on_report_blocks(std::list<VXNetReportBlock>&& blocks, int64_t rtt_ms, int64_t time_ms,
                        uint32_t value) override;
  void on_transport_feedback(const std::vector<uint8_t>& packet, int64_t receive_ms) override;

  // Read-outs for tests.
  std::shared_ptr<NetSenderSideCongestionController> controller();
  bool has_pacer_queue() const { return pacer_queue_ != nullptr; }
  size_t layer_count();

 private:
  struct Layer {
    uint32_t media_ssrc = 0;
    int32_t kind = 0;
  };
  static uint64_t LayerKey(uint32_t sub_pipeline_id, uint32_t index) {
    return (static_cast<uint64_t>(index) << 32) | sub_pipeline_id;
  }

  int64_t NowMs() const { return clock_->now() / 1000000; }
  int32_t StartController();
  void StopPacer();
  void StartPeriodicTasks();
  void ApplyStreamSettings(uint32_t sub_pipeline_id, uint32_t media_ssrc);
  void RemoveLayer(uint32_t sub_pipeline_id, uint32_t index);
  void OnPacketSent(std::unique_ptr<VXNetRtpPacket> packet, int32_t kind, int32_t packet_type,
                    uint32_t sub_pipeline_id, int32_t value);
  void PostToNetwork(std::function<void()> task);

  const VXClock* clock_;
  Settings settings_;
  std::shared_mutex controller_lock_;
  std::mutex stream_lock_;
  std::shared_ptr<NetSenderSideCongestionController> controller_;
  std::map<uint64_t, Layer> layers_;
  std::map<uint64_t, int64_t> active_layers_;
  std::unique_ptr<VXTaskQueue> pacer_queue_;
  RepeatingTaskHandle pacer_task_;
  RepeatingTaskHandle stats_task_;
  bool pacer_enabled_;
  bool detector_mode_;
  bool notify_when_empty_ = true;
  int32_t channel_profile_ = 0;
};

class VXNetSenderSideCongestionControllerNodeFactory : public VXNodeFactory {
 public:
  // Reads a VXNetSenderSideCongestionControllerConfig (its defaults without one).
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

}  // namespace vexa
