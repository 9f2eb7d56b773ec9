#pragma once

// The network pipeline's RTCP entry: walks every received compound, finds
// the sub-pipeline each packet is about by its SSRCs and turns the packet
// into a callback (congestion control, the RTCP send node), an engine
// message, or an update of the stream's records in the global context.
//
// Threads: buffers are pushed on the transport's thread and only posted;
// all RTCP handling runs on the node's task queue (the network pipeline's
// thread) under `lock_`, and every callback and message is delivered there
// with `lock_` held. Links come from the network pipeline's thread under the
// same lock. Callbacks are installed once, before the node is linked.

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_node_factory.h"
#include "src/vexa/engine/pipelines/vx_net_node_services.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/engine_feedback.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_types.h"

namespace vexa {

class VXGlobalContext;

class CommonHeader;
class ReportBlock;
class VXTaskQueue;
struct VXAudioRecvInfo;
struct VXAudioSendInfo;
struct VXPipelineInfo;
struct VXTrackStreamInfo;
struct VXVideoRecvInfo;
struct VXVideoSendInfo;

class VXNetRtcpRecvNode : public VXNode, public VXNetRtcpRecvService {
 public:
  using QosFeedbackCallback = std::function<void(const VXNetQoSFeedbackInfo&, int64_t)>;
  using NackCallback = std::function<void(uint32_t, uint32_t, const std::vector<uint16_t>&)>;
  using RembCallback = std::function<void(uint32_t, uint32_t, int64_t)>;
  using LossCallback = std::function<void(uint8_t, uint8_t, uint8_t, int64_t, uint32_t)>;
  using ReportBlockCallback =
      std::function<void(std::list<VXNetReportBlock>&&, int64_t, int64_t, uint32_t)>;
  using TransportFeedbackCallback = std::function<void(const std::vector<uint8_t>&, int64_t)>;
  using ReceiveTimeInfoCallback = std::function<void(uint32_t, const VXNetReceiveTimeInfo&)>;

  static constexpr int64_t kUnknownSummaryIntervalMs = 30000;
  static constexpr size_t kRecentChangeIds = 17;

  // `clock` null: a VXSystemClock.
  VXNetRtcpRecvNode(std::shared_ptr<VXTaskQueue> task_queue, std::shared_ptr<VXClock> clock);
  ~VXNetRtcpRecvNode() override;

  VXInputPort* request_new_input_port(const VXPortProperties& properties) override;
  void remove_input_port(VXInputPort* port) override;
  int32_t on_state_change(int32_t from, int32_t to) override;
  int32_t on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) override;

  // VXNetRtcpRecvService. NACK, loss and report-block setters keep the first
  // callable; the others replace it.
  void set_qos_feedback_callback(QosFeedbackCallback callback) override;
  void set_nack_callback(NackCallback callback) override;
  void set_remb_callback(RembCallback callback) override;
  void set_loss_callback(LossCallback callback) override;
  void set_report_block_callback(ReportBlockCallback callback) override;
  void set_transport_feedback_callback(TransportFeedbackCallback callback) override;
  void set_receive_time_info_callback(ReceiveTimeInfoCallback callback) override;
  void link_pipeline(uint32_t pipeline_id) override { link_sub_pipeline(pipeline_id); }
  void unlink_pipeline(uint32_t pipeline_id) override { unlink_sub_pipeline(pipeline_id); }

  // False when the global context has no track record for the id.
  bool link_sub_pipeline(uint32_t pipeline_id);
  bool unlink_sub_pipeline(uint32_t pipeline_id);

  // One datagram, as the posted task runs it (the caller holds no lock):
  // the number of packets not handled, or -1 for an invalid datagram.
  int32_t handle_rtcp_packet(const VXBuffer& buffer);

 private:
  struct PipelineRoute {
    std::set<uint32_t> ssrcs;
    bool is_send = false;
    uint32_t media_type = 0;
    std::deque<uint8_t> recent_change_ids;
    int32_t last_count_report_id = -1;
    uint16_t last_nacked_seq = 0;
    bool first_rtp_feedback_seen = false;
  };
  using IdSet = std::unordered_set<uint32_t>;

  int64_t now_ns() const { return clock_->now(); }
  int64_t now_ms() const { return clock_->now() / 1000000; }
  uint32_t compact_now() const;
  uint32_t find_pipeline_id(uint32_t ssrc, const IdSet& ids, bool want_send, uint8_t packet_type);
  void log_unknown_summary();
  void send_engine_message(VXMessage& message);
  const PipelineRoute* route(uint32_t id) const;
  PipelineRoute* route(uint32_t id);
  template <class Map>
  static typename Map::mapped_type find_record(const Map& map, uint32_t id);

  // Handlers: false counts the packet as not handled.
  bool handle_sender_report(const CommonHeader& h, const IdSet& ids);
  bool handle_receiver_report(const CommonHeader& h, const IdSet& ids);
  bool handle_report_block(const ReportBlock& block, uint32_t sender_ssrc, const IdSet& ids);
  bool handle_sdes(const CommonHeader& h);
  bool handle_bye(const CommonHeader& h, const IdSet& ids);
  bool handle_app(const CommonHeader& h, const IdSet& ids);
  bool handle_stream_change_report(const CommonHeader& h, const IdSet& ids);
  bool handle_stream_count_report(const CommonHeader& h, const IdSet& ids);
  bool handle_net_feedback(const CommonHeader& h, const IdSet& ids);
  bool handle_nack(const CommonHeader& h, const IdSet& ids);
  bool handle_qos_feedback_sender(const CommonHeader& h, const IdSet& ids);
  bool handle_qos_feedback_subscriber(const CommonHeader& h, const IdSet& ids);
  bool handle_first_rtp_feedback(const CommonHeader& h, const IdSet& ids);
  bool handle_pli(const CommonHeader& h, const IdSet& ids);
  bool handle_fir(const CommonHeader& h, const IdSet& ids);
  bool handle_key_frame_request(uint32_t id, uint32_t media_ssrc, bool is_fir);
  bool handle_mlos(const CommonHeader& h, const IdSet& ids);
  bool handle_packet_loss(const CommonHeader& h, const IdSet& ids);
  bool handle_frame_ack(const CommonHeader& h, const IdSet& ids);
  bool handle_remb(const CommonHeader& h);
  bool handle_extended_reports(const CommonHeader& h, const IdSet& ids);
  bool handle_net_quality_reports(const CommonHeader& h, const IdSet& ids);
  void copy_qos_block(uint32_t id, const VXNetQoSFeedbackInfo& info);

  std::unordered_map<uint32_t, IdSet> ssrc_routes_;
  std::unordered_map<uint32_t, std::unordered_map<uint8_t, int>> unknown_ssrc_counts_;
  int64_t last_unknown_log_ms_ = 0;
  std::shared_ptr<VXTaskQueue> task_queue_;
  std::map<uint32_t, PipelineRoute> pipeline_routes_;
  VXInputPort* rtcp_port_ = nullptr;
  TransportFeedbackCallback transport_feedback_callback_;
  std::list<VXNetReportBlock> pending_report_blocks_;
  uint32_t last_rtt_ms_ = 0;
  uint32_t last_max_loss_ = 0;
  std::map<uint32_t, uint16_t> last_fir_seq_;
  std::unordered_map<uint32_t, VXAudioRecvInfo*> audio_recv_infos_;
  std::unordered_map<uint32_t, VXVideoRecvInfo*> video_recv_infos_;
  std::unordered_map<uint32_t, VXVideoSendInfo*> video_send_infos_;
  std::unordered_map<uint32_t, VXAudioSendInfo*> audio_send_infos_;
  std::unordered_map<uint32_t, VXTrackStreamInfo*> track_infos_;
  std::unordered_map<uint32_t, VXPipelineInfo*> pipeline_infos_;
  // The global context's network statistics, set on the first link.
  VXGlobalContext* pipeline_table_ = nullptr;
  NackCallback nack_callback_;
  ReportBlockCallback report_block_callback_;
  LossCallback loss_callback_;
  std::shared_ptr<VXClock> clock_;
  ReceiveTimeInfoCallback receive_time_info_callback_;
  RembCallback remb_callback_;
  QosFeedbackCallback qos_feedback_callback_;
  mutable std::recursive_mutex lock_;
  bool per_layer_key_frame_ = false;
  uint32_t qos_subscriber_logged_ = 0;
  uint32_t qos_sender_logged_ = 0;
  // Lets tasks still queued on a shared queue outlive the node safely.
  // What a posted task holds of the node: the destructor clears `node`
  // under `mutex`, and a task runs with `mutex` held, so no task starts on
  // or outlives a node being destroyed.
  struct Life {
    std::mutex mutex;
    VXNetRtcpRecvNode* node = nullptr;
  };
  std::shared_ptr<Life> life_;
};

class VXNetRtcpRecvFactory : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

}  // namespace vexa
