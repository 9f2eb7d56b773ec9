// Network nodes that record what the pipelines ask of them, registered under
// the catalogue's factory names.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/pipelines/vx_net_node_services.h"

namespace corvane_test {

struct NodeJournal {
  void add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(lines, {});
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

class RecordingNode : public vexa::VXNode {
 public:
  explicit RecordingNode(NodeJournal* journal) : journal_(journal) {}
  ~RecordingNode() override { journal_->add("destroyed " + name()); }
  void add(const std::string& what) { journal_->add(name() + " " + what); }

 protected:
  NodeJournal* journal_;
};

class CongestionControllerDouble : public RecordingNode,
                                   public vexa::VXNetCongestionFeedbackService {
 public:
  using RecordingNode::RecordingNode;
  void on_send_over(bool sent, int64_t a, int64_t b) override {
    add("send_over " + std::to_string(sent) + "," + std::to_string(a) + "," + std::to_string(b));
  }
  void on_qos_feedback(const vexa::VXNetQoSFeedbackInfo&, int64_t) override { add("qos"); }
  void on_nack(uint32_t s, uint32_t m, const std::vector<uint16_t>& seqs) override {
    add("nack " + std::to_string(s) + "," + std::to_string(m) + "," + std::to_string(seqs.size()));
  }
  void on_rtcp_feedback(uint32_t, uint32_t, int64_t) override { add("feedback"); }
  void on_packet_loss_feedback(uint8_t a, uint8_t, uint8_t, int64_t, uint32_t) override {
    add("loss " + std::to_string(a));
  }
  void on_report_blocks(std::list<vexa::VXNetReportBlock>&&, int64_t, int64_t, uint32_t) override {
    add("report_blocks");
  }
  void on_transport_feedback(const std::vector<uint8_t>& packet, int64_t t) override {
    add("transport_feedback " + std::to_string(packet.size()) + "@" + std::to_string(t));
  }
};

class TransportNodeDouble : public RecordingNode, public vexa::VXNetTransportService {
 public:
  using RecordingNode::RecordingNode;
  bool link_rtp_transport(vexa::VXRtpTransportInterface*, uint32_t id) override {
    add("link_rtp_transport " + std::to_string(id));
    return true;
  }
  bool unlink_rtp_transport(uint32_t id) override {
    add("unlink_rtp_transport " + std::to_string(id));
    return true;
  }
  bool update_rtp_transport(vexa::VXRtpTransportInterface*, uint32_t id) override {
    add("update_rtp_transport " + std::to_string(id));
    return accept_update;
  }
  void set_send_over_callback(SendOverCallback callback) override { send_over = callback; }
  // Keeps what the congestion controller sends, for a test that plays the
  // far end.
  int32_t on_push_buffer(vexa::VXInputPort*, std::unique_ptr<vexa::VXBuffer> buffer) override {
    std::lock_guard<std::mutex> lock(wire_mutex);
    wire.push_back(std::move(buffer));
    return vexa::kVXFlowOk;
  }
  std::vector<std::unique_ptr<vexa::VXBuffer>> take_wire() {
    std::lock_guard<std::mutex> lock(wire_mutex);
    return std::exchange(wire, {});
  }
  SendOverCallback send_over;
  bool accept_update = true;
  std::mutex wire_mutex;
  std::vector<std::unique_ptr<vexa::VXBuffer>> wire;
};

class RtcpRecvNodeDouble : public RecordingNode, public vexa::VXNetRtcpRecvService {
 public:
  using RecordingNode::RecordingNode;
  void set_qos_feedback_callback(
      std::function<void(const vexa::VXNetQoSFeedbackInfo&, int64_t)>) override {}
  void set_nack_callback(
      std::function<void(uint32_t, uint32_t, const std::vector<uint16_t>&)> cb) override {
    nack = cb;
  }
  void set_remb_callback(std::function<void(uint32_t, uint32_t, int64_t)>) override {}
  void set_loss_callback(
      std::function<void(uint8_t, uint8_t, uint8_t, int64_t, uint32_t)> cb) override {
    loss = cb;
  }
  void set_report_block_callback(
      std::function<void(std::list<vexa::VXNetReportBlock>&&, int64_t, int64_t, uint32_t)> cb)
      override {
    blocks = cb;
  }
  void set_transport_feedback_callback(
      std::function<void(const std::vector<uint8_t>&, int64_t)> cb) override {
    transport_feedback = cb;
  }
  void set_receive_time_info_callback(
      std::function<void(uint32_t, const vexa::VXNetReceiveTimeInfo&)>) override {}
  void link_pipeline(uint32_t id) override { add("link " + std::to_string(id)); }
  void unlink_pipeline(uint32_t id) override { add("unlink " + std::to_string(id)); }

  std::function<void(uint32_t, uint32_t, const std::vector<uint16_t>&)> nack;
  std::function<void(uint8_t, uint8_t, uint8_t, int64_t, uint32_t)> loss;
  std::function<void(std::list<vexa::VXNetReportBlock>&&, int64_t, int64_t, uint32_t)> blocks;
  std::function<void(const std::vector<uint8_t>&, int64_t)> transport_feedback;
};

class RtcpSendNodeDouble : public RecordingNode, public vexa::VXNetRtcpSendService {
 public:
  using RecordingNode::RecordingNode;
  void link_pipeline(uint32_t id) override { add("link " + std::to_string(id)); }
  void unlink_pipeline(uint32_t id, bool flush) override {
    add("unlink " + std::to_string(id) + (flush ? " flush" : ""));
  }
  void on_receive_time_info(uint32_t, const vexa::VXNetReceiveTimeInfo&) override {}
};

class ReliableMessageNodeDouble : public RecordingNode, public vexa::VXNetReliableMessageService {
 public:
  using RecordingNode::RecordingNode;
  void link_reliable_message_observer(std::shared_ptr<vexa::VXReliableMessageObserver>,
                                      uint32_t id) override {
    add("link_observer " + std::to_string(id));
  }
  void unlink_reliable_message_observer(uint32_t id) override {
    add("unlink_observer " + std::to_string(id));
  }
};

template <class Node>
class DoubleFactory : public vexa::VXNodeFactory {
 public:
  explicit DoubleFactory(NodeJournal* journal) : journal_(journal) {}
  std::unique_ptr<vexa::VXNode> create(vexa::VXNodeConfig*) override {
    return std::make_unique<Node>(journal_);
  }

 private:
  NodeJournal* journal_;
};

// Registers the network doubles under the catalogue's names.
inline void RegisterNetworkDoubles(vexa::VXNodeFactoryMap* map, NodeJournal* journal) {
  using vexa::register_factory;
  register_factory(map, "sender_side_congestion_controller",
                   std::make_unique<DoubleFactory<CongestionControllerDouble>>(journal));
  register_factory(map, "transport", std::make_unique<DoubleFactory<TransportNodeDouble>>(journal));
  register_factory(map, "rtcp_send", std::make_unique<DoubleFactory<RtcpSendNodeDouble>>(journal));
  register_factory(map, "rtcp_recv", std::make_unique<DoubleFactory<RtcpRecvNodeDouble>>(journal));
  register_factory(map, "reliable_message",
                   std::make_unique<DoubleFactory<ReliableMessageNodeDouble>>(journal));
  register_factory(map, "remote_congestion_controller",
                   std::make_unique<DoubleFactory<RecordingNode>>(journal));
}

}  // namespace corvane_test
