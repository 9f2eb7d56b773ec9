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
//
// Locks, outermost first: `controller_lock_` (exclusive while the
// controller is built or layers change, shared elsewhere), `stream_lock_`
// (the layer maps), the controller's own lock, `registry_lock_` (the record
// maps and every access to the global context's records), then one of the
// two sent-session locks. No path takes `stream_lock_` while it holds
// `registry_lock_`; the node never calls into the controller while it holds
// `registry_lock_` or a sent-session lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/vx_task_queue.h"
#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_node_factory.h"
#include "src/vexa/engine/pipelines/vx_net_node_services.h"
#include "src/vexa/nodes/network/bandwidth_estimation/send_side_settings.h"

namespace vexa {

class NetSenderSideCongestionController;
struct VXPacerControlInfo;
class VXNetRtpPacket;
struct RtpPacketFrameInfo;
class VXGlobalContext;
struct VXTrackStreamInfo;
struct VXPipelineInfo;
struct VXVideoEncodeInfo;
struct VXVideoSendInfo;
struct VXAudioEncodeInfo;
struct VXAudioSendInfo;

class VXNetSenderSideCongestionControllerNode : public VXNode,
                                                public VXNetCongestionFeedbackService {
 public:
  static constexpr int32_t kRefused = 1001;
  static constexpr int64_t kStatsPeriodMs = 100;
  // Passed with the statistics period in the feature configuration.
  static constexpr int32_t kFeatureFixedValue = 600;
  static constexpr int32_t kMsgRouteChanged = 1016;
  static constexpr int32_t kMsgFramesAcknowledged = 1026;
  static constexpr int32_t kMsgAddressedCopy = 4000;
  // First packet of a new stream-event session sent; first frame of it sent.
  static constexpr int32_t kMsgFirstSessionPacket = 1008;
  static constexpr int32_t kMsgFirstSessionFrame = 1015;
  // SSRC bitrate ranges for the RTCP send node.
  static constexpr int32_t kMsgStreamBitrates = 1029;
  // Detector mode: a network detector result is in the pipeline record.
  static constexpr int32_t kMsgProbeResult = 1021;
  static constexpr int64_t kBitrateReportPeriodMs = 10000;
  static constexpr int32_t kDefaultAudioBitrateBps = 58000;
  static constexpr int32_t kDefaultMinVideoBitrateBps = 100000;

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
  // A configuration notice (message 4000 addressed to this node): the
  // re-configuration runs on the network queue.
  void on_queued_message(std::unique_ptr<VXMessage> message) override;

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

  // One statistics tick at `now_ms` (the statistics task and every pushed
  // packet run it at most every 100 ms).
  void stats_tick(int64_t now_ms);

  // Stream-event-session ids in 16-bit wrap-around order: `id` is newer
  // than `previous` when the difference is 1..0x7FFF, or exactly 0x8000 with
  // `id` the larger.
  static bool IsNewerSessionId(uint16_t id, uint16_t previous);

  // Read-outs for tests.
  std::shared_ptr<NetSenderSideCongestionController> controller();
  bool has_pacer_queue() const { return pacer_queue_ != nullptr; }
  size_t layer_count();
  size_t active_layer_count();
  bool has_records(uint32_t sub_pipeline_id);

 private:
  static uint64_t LayerKey(uint32_t sub_pipeline_id, uint32_t index) {
    return (static_cast<uint64_t>(index) << 32) | sub_pipeline_id;
  }
  struct BitrateLimits {
    uint32_t id = 0;
    uint32_t value = 0;  // the send record's muted flag
    uint32_t min_bps = 0;
    uint32_t max_bps = 0;
    uint32_t figure1 = 0;
    uint32_t figure2 = 0;
  };

  int64_t NowMs() const { return clock_->now() / 1000000; }
  int32_t StartController();
  // Fills the controller's records and the node's settings from the global
  // context; false (records untouched) without one.
  bool ReadSettings(VXGlobalContext* context, SendSideConfigs* configs,
                    BandwidthAllocationConfig* allocation,
                    std::map<int32_t, int32_t>* category_priorities);
  void Reconfigure();
  void StopPacer();
  void StartPeriodicTasks();
  VXGlobalContext* GlobalContext();
  void ApplyStreamSettings(uint32_t sub_pipeline_id, uint32_t media_ssrc);
  void RemoveLayer(uint32_t sub_pipeline_id, uint32_t index);
  void AfterPacketPushed(uint32_t sub_pipeline_id, uint8_t category, int32_t kind, bool screen,
                         const RtpPacketFrameInfo& frame, int64_t push_ms);
  void OnPacketSent(NetSenderSideCongestionController* controller,
                    std::unique_ptr<VXNetRtpPacket> packet, int32_t kind, int32_t packet_type,
                    uint32_t sub_pipeline_id, int32_t value);
  void PostToNetwork(std::function<void()> task);
  // The statistics tick; the caller holds `controller_lock_` shared.
  void StatsTick(int64_t now_ms);
  void UpdateLayerStats(int32_t media_class, uint32_t ssrc, uint32_t sub_pipeline_id);
  void ReportBitrateLimits(int64_t now_ms);
  void ReportStreamBitrates(int64_t now_ms);
  void WriteAllocations(int64_t now_ms);
  // The controller's state, pacer, history and frame figures into the
  // global context, at the end of each tick.
  void ExportControllerStats();
  // Controller callbacks: what the pacer reports about a layer, its queries
  // of a layer's pacing and feedback-control rates, and its send states.
  void OnPacerControl(uint32_t sub_pipeline_id, uint32_t ssrc, const VXPacerControlInfo* info);
  int QueryLayerRate(uint32_t sub_pipeline_id, uint32_t ssrc, bool feedback_rate);
  void OnSendState(uint32_t sub_pipeline_id, uint32_t ssrc, bool flag, int64_t value);
  void OnDetectorResult(uint32_t sub_pipeline_id, int32_t kbps, float loss, int32_t rtt_ms,
                        int32_t jitter_ms, int32_t score);

  const VXClock* clock_;
  Settings settings_;
  std::shared_mutex controller_lock_;
  std::mutex stream_lock_;
  std::recursive_mutex registry_lock_;
  std::shared_ptr<NetSenderSideCongestionController> controller_;
  // Under `stream_lock_`, by layer key: media SSRC, stream kind, and the
  // time the layer last carried a packet.
  std::map<uint64_t, uint32_t> layer_ssrcs_;
  std::map<uint64_t, int32_t> layer_kinds_;
  std::map<uint64_t, int64_t> active_layers_;
  // Under `registry_lock_`, by sub-pipeline id: the global context's records
  // (not owned; null when the context has none).
  std::map<uint32_t, VXTrackStreamInfo*> track_infos_;
  std::map<uint32_t, VXPipelineInfo*> pipeline_infos_;
  std::map<uint32_t, VXVideoEncodeInfo*> video_encode_infos_;
  std::map<uint32_t, VXVideoSendInfo*> video_send_infos_;
  std::map<uint32_t, VXAudioEncodeInfo*> audio_encode_infos_;
  std::map<uint32_t, VXAudioSendInfo*> audio_send_infos_;
  // Last stream-event-session id sent per sub-pipeline, and last one whose
  // first frame was completed; each under its own lock.
  std::mutex session_ids_lock_;
  std::unordered_map<uint32_t, uint16_t> last_session_ids_;
  std::mutex marker_session_ids_lock_;
  std::unordered_map<uint32_t, uint16_t> last_marker_session_ids_;
  std::atomic<int64_t> last_stats_ms_{0};
  std::atomic<int64_t> last_tick_ms_{0};
  int64_t last_bitrate_report_ms_ = 0;  // network queue
  int32_t content_mode_ = 1;            // under `registry_lock_`
  std::unique_ptr<VXTaskQueue> pacer_queue_;
  RepeatingTaskHandle pacer_task_;
  RepeatingTaskHandle stats_task_;
  std::atomic<bool> pacer_enabled_;
  bool detector_mode_;
  std::atomic<bool> notify_when_empty_{true};
  std::atomic<int32_t> channel_profile_{0};
  // Read from the global context at each controller start.
  std::atomic<bool> bitrate_report_enabled_{false};
  std::atomic<int32_t> min_video_bitrate_bps_{kDefaultMinVideoBitrateBps};
};

class VXNetSenderSideCongestionControllerNodeFactory : public VXNodeFactory {
 public:
  // Reads a VXNetSenderSideCongestionControllerConfig (its defaults without one).
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

}  // namespace vexa
