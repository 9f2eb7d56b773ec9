#pragma once

// The network pipeline's RTCP exit: one VXNetRtcpSender per SSRC of every
// linked sub-pipeline, fed by engine messages (reports due, NACK and
// key-frame requests, REMB, transport feedback, acknowledgements) and by the
// RTCP receive node's receive-time records; every compound the senders
// build leaves through the single output port as an RTCP buffer tagged with
// its sub-pipeline id.
//
// Threads: messages arrive on the dispatching thread, links and
// receive-time records on the network pipeline's thread, sender timers on
// the node's task queue. The node mutex serialises all of them; a sender's
// own mutex is taken inside it, never the other way round.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_node_factory.h"
#include "src/vexa/engine/pipelines/vx_net_node_services.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_sender.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_types.h"

namespace vexa {

class VXGlobalContext;
class VXRateCounter;
struct VXPipelineInfo;
struct VXStreamReceiveStats;
class VXTaskQueue;
struct VXTrackStreamInfo;
struct VXVideoRecvInfo;

class VXNetRtcpSendNode : public VXNode, public VXNetRtcpSendService {
 public:
  static constexpr size_t kMaxReceiveTimeInfos = 50;

  // `clock` may not be null; `config` may be.
  VXNetRtcpSendNode(VXNodeFactory* factory, VXNodeConfig* config, std::shared_ptr<VXClock> clock);
  ~VXNetRtcpSendNode() override;

  bool handle_message(const VXMessage& message) override;
  VXOutputPort* request_new_output_port(const VXPortProperties& properties) override;
  void remove_output_port(VXOutputPort* port) override;
  int32_t on_state_change(int32_t from, int32_t to) override;

  // VXNetRtcpSendService.
  void link_pipeline(uint32_t pipeline_id) override { link_sub_pipeline(pipeline_id); }
  void unlink_pipeline(uint32_t pipeline_id, bool send_bye) override;
  // The first argument is the sub-pipeline id.
  void on_receive_time_info(uint32_t pipeline_id, const VXNetReceiveTimeInfo& info) override {
    add_receive_time_info(pipeline_id, info);
  }

  bool link_sub_pipeline(uint32_t pipeline_id);
  void add_receive_time_info(uint32_t pipeline_id, const VXNetReceiveTimeInfo& info);
  // Every due report of every sender, as message 1001 does.
  void send_all_due();

  // Per-sub-pipeline actions; each acts only while playing and on a linked
  // sub-pipeline, under the node mutex.
  void send_frame_ack(uint32_t pipeline_id, const std::vector<uint16_t>& frame_ids, bool flag0,
                      bool flag2, uint32_t stream_index, std::optional<uint16_t> last_rtp_seq);
  void request_key_frame(uint32_t pipeline_id, bool prefer_fir);
  void send_nack(uint32_t pipeline_id, const std::vector<uint16_t>& sequence_numbers,
                 bool fec_stream);
  void send_remb(uint32_t pipeline_id, uint64_t bitrate_bps, const std::vector<uint32_t>& ssrcs);
  void send_transport_feedback(uint32_t pipeline_id, const std::vector<uint8_t>& packet);
  void request_first_rtp_feedback(uint32_t pipeline_id);

  size_t sender_count(uint32_t pipeline_id) const;
  bool is_linked(uint32_t pipeline_id) const;

 private:
  struct Entry {
    std::unique_ptr<VXNetRtcpStreamInfo> stream;
    std::vector<std::unique_ptr<VXNetRtcpSender>> senders;
    std::vector<uint64_t> sender_ids;  // never reused, so a stale task cannot match
    // A received stream's statistics in the engine's pipeline record.
    VXStreamReceiveStats* receive_stats = nullptr;
    // The stream's pipeline record, or none.
    VXPipelineInfo* record = nullptr;
    // The stream's video-receive record, or none.
    VXVideoRecvInfo* video_recv = nullptr;
  };

  bool playing() const { return state() == kVXStatePlaying; }
  VXGlobalContext* context() const;
  VXTrackStreamInfo* track(uint32_t pipeline_id) const;
  // The entry of a linked sub-pipeline, with its stream record refreshed.
  Entry* entry_locked(uint32_t pipeline_id);
  void post_sender_task(uint32_t pipeline_id, size_t index, std::function<void()> task,
                        uint32_t delay_ms);
  void output_packet(uint32_t pipeline_id, const std::vector<uint8_t>& packet, bool count);
  bool handle_ack_request(const VXMessage& message);

  std::map<uint32_t, Entry> senders_;
  VXOutputPort* output_port_ = nullptr;
  std::shared_ptr<VXClock> clock_;
  mutable std::recursive_mutex mutex_;
  std::shared_ptr<VXTaskQueue> task_queue_;
  int64_t last_system_info_ns_ = 0;
  VXRateCounter* rate_record_ = nullptr;
  uint64_t next_sender_id_ = 1;
  // Lets posted sender tasks outlive the node safely.
  // What a posted task holds of the node: the destructor clears `node`
  // under `mutex`, and a task runs with `mutex` held, so no task starts on
  // or outlives a node being destroyed.
  struct Life {
    std::mutex mutex;
    VXNetRtcpSendNode* node = nullptr;
  };
  std::shared_ptr<Life> life_;
};

class VXNetRtcpSendNodeFactory : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

}  // namespace vexa
