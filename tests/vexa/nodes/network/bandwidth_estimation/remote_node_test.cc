// The receive-side congestion-control node in a pipeline over the global
// context, on a manual clock and a manual task queue: the estimator it picks
// per track, the proxies it shares per transport, its receive-bitrate
// reports, the packets it holds until forwarding starts, and the feedback it
// sends, which the send-side controller consumes in a closed loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/base/vx_task_queue.h"
#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/core/vx_transport_seq_tracker.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vexa_network_controller.h"
#include "src/vexa/nodes/network/bandwidth_estimation/net_sendside_congestioncontroller.h"
#include "src/vexa/nodes/network/bandwidth_estimation/vx_net_remote_controller_node.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_packet_transforms.h"
#include "src/vexa/nodes/network/rtp_transport/vx_rtp_transport_interface.h"
#include "tests/fakes/manual_vx_clock.h"
#include "tests/fakes/manual_vx_task_queue.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace remote_node_test {
namespace {

constexpr uint32_t kRemoteSsrc = 7100;

struct Sent {
  int32_t type;
  std::vector<uint8_t> bytes;  // 1005: the feedback packet
  int64_t bitrate = -1;        // 1004
  std::vector<uint32_t> ssrcs;
};

// Plays the RTCP send node: keeps what the node sends.
class RtcpSendRecorder : public VXMessageHandler {
 public:
  bool handle_message(const VXMessage& message) override {
    Sent s{message.type(), {}, message.get_i64(1002).value_or(-1), {}};
    const int32_t key = message.type() == 1005 ? 1004 : 1003;
    auto it = message.fields().find(key);
    if (it != message.fields().end() && it->second.data() != nullptr) {
      const auto* data = static_cast<const uint8_t*>(it->second.data());
      if (message.type() == 1005) s.bytes.assign(data, data + it->second.size());
      if (message.type() == 1004) {
        s.ssrcs.resize(it->second.size() / 4);
        std::memcpy(s.ssrcs.data(), data, s.ssrcs.size() * 4);
      }
    }
    sent.push_back(std::move(s));
    return true;
  }
  std::vector<Sent> take(int32_t type) {
    std::vector<Sent> out;
    for (auto& s : sent) {
      if (s.type == type) out.push_back(s);
    }
    sent.erase(std::remove_if(sent.begin(), sent.end(), [type](const Sent& s) { return s.type == type; }),
               sent.end());
    return out;
  }
  std::vector<Sent> sent;
};

// Plays the receiving sub-pipeline's first node.
class ReceiveSink : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    VXNetRtpPacket p(std::move(buffer));
    arrivals.push_back({false, p.SequenceNumber()});
    return kVXFlowOk;
  }
  int32_t on_push_buffers(VXInputPort*, VXBufferBatch* batch) override {
    batches.push_back(batch->size());
    for (auto& b : batch->buffers) {
      VXNetRtpPacket p(std::move(b));
      arrivals.push_back({true, p.SequenceNumber()});
    }
    return kVXFlowOk;
  }
  std::vector<std::pair<bool, uint16_t>> arrivals;  // (in a batch, RTP sequence number)
  std::vector<size_t> batches;
};

class FakeTransport : public VXRtpTransportInterface {};

std::unique_ptr<VXBuffer> RemotePacket(uint16_t seq, std::optional<uint16_t> transport_seq,
                                       std::optional<uint32_t> abs_time = std::nullopt) {
  VXNetRtpPacket p({{kRtpExtTransportSequenceNumber, 5}, {kRtpExtAbsoluteSendTime, 3}});
  p.SetSsrc(kRemoteSsrc);
  p.SetSequenceNumber(seq);
  p.SetPayloadType(96);
  if (transport_seq) {
    VXExtensionView v = p.AllocateExtension(kRtpExtTransportSequenceNumber, 2);
    v.data[0] = static_cast<uint8_t>(*transport_seq >> 8);
    v.data[1] = static_cast<uint8_t>(*transport_seq);
  }
  if (abs_time) {
    VXExtensionView v = p.AllocateExtension(kRtpExtAbsoluteSendTime, 3);
    v.data[0] = static_cast<uint8_t>(*abs_time >> 16);
    v.data[1] = static_cast<uint8_t>(*abs_time >> 8);
    v.data[2] = static_cast<uint8_t>(*abs_time);
  }
  p.AllocatePayload(1000);
  return p.Release();
}

class RemoteNodeBench {
 public:
  RemoteNodeBench() {
    build_node_factory_map(&factories_);
    auto factory = std::make_unique<VXNetRemoteCongestionControllerNodeFactory>(&clock);
    factory_ = factory.get();
    register_factory(&factories_, "remote_congestion_controller", std::move(factory));
    pipeline_ = std::make_unique<VXPipeline>(&factories_, &context, "net", &manager_, nullptr);
    auto impl = std::make_unique<corvane_test::ManualVXTaskQueueImpl>(&clock);
    queue_impl_ = impl.get();
    queue_ = std::make_shared<VXTaskQueue>(std::move(impl));
    for (int32_t type : {1004, 1005, 1013}) manager_.subscribe(&recorder, VXMessageFilter(type));
  }
  ~RemoteNodeBench() {
    manager_.unsubscribe_all(&recorder);
    RemoteEstimatorProxy::set_feedback_interval_defaults(100, 1.0f);
  }

  void AddTrack(uint32_t id, bool transport_cc) {
    context.add_track_info(static_cast<int32_t>(id), 1);
    VXTrackStreamInfo* track = context.find_track_info(static_cast<int32_t>(id));
    track->use_transport_cc = transport_cc;
    track->primary_ssrcs = {kRemoteSsrc};
  }

  // A node made as the net transport pipeline makes it, with a pusher in
  // front and a sink behind; forwarding starts off.
  VXNetRemoteCongestionControllerNode* Make(uint32_t id, VXRtpTransportInterface* transport) {
    VXNetRemoteConestionControllerCfg config;
    config.rtp_transport = transport;
    config.pipeline_id = id;
    config.task_queue = queue_;
    auto* node = dynamic_cast<VXNetRemoteCongestionControllerNode*>(pipeline_->create_node(
        "NRCC" + std::to_string(id), "remote_congestion_controller", &config));
    if (node == nullptr) return nullptr;
    auto pusher = std::make_unique<VXNode>();
    auto sink = std::make_unique<ReceiveSink>();
    pushers_[id] = pusher.get();
    sinks_[id] = sink.get();
    pipeline_->add_node(std::move(pusher));
    pipeline_->add_node(std::move(sink));
    pushers_[id]->link_to({}, node, {{0, VXMessageValue::from_u32(id)}}, kVXLinkPush);
    node->link_to({{0, VXMessageValue::from_u32(id)}}, sinks_[id], {}, kVXLinkPush);
    for (VXNode* n : {pushers_[id], static_cast<VXNode*>(node), static_cast<VXNode*>(sinks_[id])}) {
      n->set_state(kVXStateReady);
      n->set_state(kVXStatePlaying);
      n->set_ports_flag(true);
    }
    node->set_forwarding(false);
    return node;
  }

  void Push(uint32_t id, std::unique_ptr<VXBuffer> buffer) {
    pushers_[id]->first_output_port()->push_buffer(std::move(buffer));
    queue_impl_->run_due();
  }
  ReceiveSink* sink(uint32_t id) { return sinks_[id]; }
  VXNetRemoteCongestionControllerNodeFactory* factory() { return factory_; }
  void Send(VXMessage& message) { manager_.dispatch(message); }

  corvane_test::ManualVXClock clock{5000};
  VXGlobalContext context;
  RtcpSendRecorder recorder;

 private:
  VXNodeFactoryMap factories_;
  VXNetRemoteCongestionControllerNodeFactory* factory_ = nullptr;
  VXMessageManager manager_;
  std::unique_ptr<VXPipeline> pipeline_;
  corvane_test::ManualVXTaskQueueImpl* queue_impl_ = nullptr;
  std::shared_ptr<VXTaskQueue> queue_;
  std::map<uint32_t, VXNode*> pushers_;
  std::map<uint32_t, ReceiveSink*> sinks_;
};

TEST(RemoteCongestionNode, TheCatalogueMakesItByItsName) {
  VXNodeFactoryMap map;
  build_node_factory_map(&map);
  EXPECT_NE(dynamic_cast<VXNetRemoteCongestionControllerNodeFactory*>(
                find_factory(&map, "remote_congestion_controller")),
            nullptr);
}

TEST(RemoteCongestionNode, EstimatorFollowsTheTrackAndTheFeedbackSwitch) {
  struct Row {
    const char* name;
    bool transport_cc;
    bool tcc_switch;
    bool shared;      // both nodes on one transport share one proxy
    bool abs_time;    // absolute-send-time estimator instead of a proxy
  };
  const Row rows[] = {
      {"transport cc, switch on", true, true, true, false},
      {"transport cc, switch off", true, false, false, false},
      {"no transport cc", false, true, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RemoteNodeBench bench;
    bench.context.settings().network.enable_intergrate_tcc = r.tcc_switch;
    bench.AddTrack(1, r.transport_cc);
    bench.AddTrack(2, r.transport_cc);
    FakeTransport transport;
    auto* a = bench.Make(1, &transport);
    auto* b = bench.Make(2, &transport);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->name(), "NRCC1");
    EXPECT_EQ(a->sendside_bwe(), r.transport_cc);
    EXPECT_EQ(a->has_abs_send_time_estimator(), r.abs_time);
    EXPECT_EQ(a->proxy() != nullptr, !r.abs_time);
    EXPECT_EQ(a->proxy() != nullptr && a->proxy() == b->proxy(), r.shared);
    EXPECT_EQ(bench.factory()->registry_size(), r.shared ? 1u : 0u);
    // The shared proxy goes when the last of its nodes pauses.
    a->set_state(kVXStatePaused);
    EXPECT_EQ(a->proxy(), nullptr);
    EXPECT_EQ(bench.factory()->registry_size(), r.shared ? 1u : 0u);
    b->set_state(kVXStatePaused);
    EXPECT_EQ(bench.factory()->registry_size(), 0u);
    // Each entry to playing chooses again from the track record.
    bench.context.find_track_info(1)->use_transport_cc = !r.transport_cc;
    a->set_state(kVXStatePlaying);
    EXPECT_EQ(a->sendside_bwe(), !r.transport_cc);
    EXPECT_EQ(a->has_abs_send_time_estimator(), r.transport_cc);
  }
}

TEST(RemoteCongestionNode, TransportUpdateOnlyMovesASharedProxy) {
  RemoteNodeBench bench;
  corvane_test::RtcLogCapture log;
  bench.AddTrack(1, true);
  FakeTransport first, second;
  auto* node = bench.Make(1, &first);
  ASSERT_NE(node, nullptr);
  node->update_rtp_transport(&second);
  EXPECT_EQ(node->rtp_transport(), &first) << "the feedback switch is off";
  EXPECT_TRUE(log.Contains("sendside bwe: 1 or tcc feedback: 0 is off"));

  RemoteNodeBench on;
  on.context.settings().network.enable_intergrate_tcc = true;
  on.AddTrack(1, true);
  on.AddTrack(2, true);
  auto* moving = on.Make(1, &first);
  auto* staying = on.Make(2, &first);
  ASSERT_NE(moving, nullptr);
  ASSERT_NE(staying, nullptr);
  moving->update_rtp_transport(&second);
  EXPECT_EQ(moving->rtp_transport(), &second);
  EXPECT_NE(moving->proxy(), staying->proxy());
  EXPECT_EQ(on.factory()->registry_size(), 2u);
}

TEST(RemoteCongestionNode, BitrateReportsAreClampedAndPaced) {
  RemoteNodeBench bench;
  bench.AddTrack(1, false);
  auto* node = bench.Make(1, nullptr);
  ASSERT_NE(node, nullptr);
  struct Step {
    int64_t advance_ms;
    uint32_t estimate;
    int64_t reported;  // -1: no report
    uint32_t context_value;
  };
  const Step steps[] = {
      {300, 1000000, 1000000, 1000000},  // first report
      {50, 960000, 960000, 960000},      // below 97 % of the report: at once
      {50, 980000, -1, 960000},          // within 200 ms, not a drop
      {200, 980000, 980000, 980000},     // 200 ms after the report
      {250, 30000000, 20000000, 30000000},
      {250, 100000, 200000, 100000},     // a drop, and the configured floor
  };
  for (const Step& s : steps) {
    bench.clock.ms += s.advance_ms;
    node->on_receive_bitrate_changed({kRemoteSsrc, 9}, s.estimate);
    const std::vector<Sent> sent = bench.recorder.take(1004);
    SCOPED_TRACE(s.estimate);
    if (s.reported < 0) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].bitrate, s.reported);
      EXPECT_EQ(sent[0].ssrcs, (std::vector<uint32_t>{kRemoteSsrc, 9}));
    }
    EXPECT_EQ(bench.context.remote_estimated_bitrate_bps.load(), s.context_value);
  }
}

TEST(RemoteCongestionNode, HoldsFiveHundredPacketsUntilForwardingStarts) {
  RemoteNodeBench bench;
  bench.AddTrack(1, true);
  auto* node = bench.Make(1, nullptr);
  ASSERT_NE(node, nullptr);
  for (uint16_t seq = 0; seq < 600; ++seq) bench.Push(1, RemotePacket(seq, seq));
  EXPECT_EQ(node->pending_count(), 500u);
  EXPECT_TRUE(bench.sink(1)->arrivals.empty());
  node->set_forwarding(true);
  bench.Push(1, RemotePacket(600, 600));
  ASSERT_EQ(bench.sink(1)->batches, std::vector<size_t>{500});
  const auto& got = bench.sink(1)->arrivals;
  ASSERT_EQ(got.size(), 501u);
  EXPECT_EQ(got.front(), std::make_pair(true, uint16_t{100})) << "the first 100 were dropped";
  EXPECT_EQ(got[499], std::make_pair(true, uint16_t{599}));
  EXPECT_EQ(got.back(), std::make_pair(false, uint16_t{600}));
  EXPECT_EQ(node->pending_count(), 0u);

  // Not playing: dropped with a warning.
  corvane_test::RtcLogCapture log;
  node->set_state(kVXStatePaused);
  bench.Push(1, RemotePacket(601, 601));
  EXPECT_EQ(got.size(), 501u);
  EXPECT_TRUE(log.Contains("remote cc node receive packet when pipeline not playing"));
}

TEST(RemoteCongestionNode, ConfigurationNoticeOnlyForItsOwnName) {
  RemoteNodeBench bench;
  bench.AddTrack(1, true);
  auto* node = bench.Make(1, nullptr);
  ASSERT_NE(node, nullptr);
  const std::string other = "NRCC2";
  const std::string own = "NRCC1";
  VXMessage to_other(4000);
  to_other.set_text(4002, other);
  VXMessage to_own(4000);
  to_own.set_text(4002, own);
  VXMessage without_key(4000);
  EXPECT_FALSE(node->handle_message(to_other));
  EXPECT_FALSE(node->handle_message(without_key));
  EXPECT_TRUE(node->handle_message(to_own));

  // The notice re-reads the network-feedback switch: requests start.
  bench.context.settings().network.enable_intergrate_tcc = true;
  bench.context.settings().network.net_feedback_interval_ms = 50;
  bench.Send(to_own);
  for (uint16_t seq = 0; seq < 12; ++seq) {
    bench.clock.ms += 10;
    bench.Push(1, RemotePacket(seq, seq));
  }
  const size_t requests = bench.recorder.take(1013).size();
  EXPECT_GE(requests, 1u);
  EXPECT_LE(requests, 3u);
}

TEST(RemoteCongestionNode, FeedbackCarriesEveryArrival) {
  RemoteNodeBench bench;
  bench.AddTrack(1, true);
  auto* node = bench.Make(1, nullptr);
  ASSERT_NE(node, nullptr);
  std::vector<std::vector<uint8_t>> second_consumer;
  node->set_feedback_callback([&](const std::vector<uint8_t>& bytes) {
    second_consumer.push_back(bytes);
    return true;
  });
  // Packets without the extension are not estimated.
  bench.Push(1, RemotePacket(1, std::nullopt));
  for (uint16_t i = 0; i < 30; ++i) {
    bench.clock.ms += 5;
    if (i != 7) bench.Push(1, RemotePacket(static_cast<uint16_t>(100 + i), static_cast<uint16_t>(65520 + i)));
  }
  std::vector<uint16_t> seen;
  for (const Sent& s : bench.recorder.take(1005)) {
    auto fb = TransportFeedback::ParseFrom(s.bytes.data(), s.bytes.size());
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->media_ssrc(), kRemoteSsrc);
    for (const auto& p : fb->GetReceivedPackets()) seen.push_back(p.sequence_number);
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_FALSE(second_consumer.empty()) << "the optional second consumer gets the bytes too";
  // Consecutive, across the wrap, without the lost one.
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_NE(seen[i], static_cast<uint16_t>(65527));
    EXPECT_EQ(static_cast<uint16_t>(seen[i] - seen[i - 1]), seen[i - 1] == 65526 ? 2 : 1);
  }
  // The global context's tracker saw the same arrivals across the wrap.
  const VXTransportSeqTracker::Stats tracked = bench.context.transport_seq_tracker.stats();
  EXPECT_EQ(tracked.highest, 65520 + 29);
  EXPECT_EQ(tracked.received, 29);
  EXPECT_EQ(tracked.missing, 1);
  EXPECT_EQ(tracked.reordered, 0);
  EXPECT_EQ(tracked.last_arrival_ms, bench.clock.ms.load());
}

TEST(TransportSeqTracker, WindowOfArrivals) {
  struct Row {
    const char* name;
    std::vector<uint16_t> arrivals;
    int64_t highest;
    int64_t received;
    int64_t missing;
    int64_t reordered;
  };
  std::vector<uint16_t> long_run;
  for (int i = 0; i < 600; ++i) long_run.push_back(static_cast<uint16_t>(i));
  const Row rows[] = {
      {"nothing", {}, -1, 0, 0, 0},
      {"in order with a gap", {10, 11, 13, 14}, 14, 4, 1, 0},
      {"late arrival fills the gap", {10, 11, 13, 12}, 13, 4, 0, 1},
      {"across the wrap", {65534, 65535, 0, 1}, 65537, 4, 0, 0},
      {"older than the first number is dropped", {5, 65530}, 5, 1, 0, 0},
      {"only the last 512 numbers count", long_run, 599, 512, 0, 0},
      {"a number older than the window is dropped", {1000, 400}, 1000, 1, 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    VXTransportSeqTracker tracker;
    int64_t now = 100;
    for (uint16_t seq : r.arrivals) tracker.on_packet(seq, now++);
    const VXTransportSeqTracker::Stats s = tracker.stats();
    EXPECT_EQ(s.highest, r.highest);
    EXPECT_EQ(s.received, r.received);
    EXPECT_EQ(s.missing, r.missing);
    EXPECT_EQ(s.reordered, r.reordered);
  }
}

// The send-side controller sends through a bottleneck into the node; the
// node's transport feedback, as the RTCP send node gets it, goes back into
// the controller, whose target must follow the capacity.
class NodeLoop {
 public:
  static constexpr uint32_t kSub = 3;
  static constexpr int64_t kDelayMs = 40;

  explicit NodeLoop(int64_t capacity_bps) : capacity_bps_(capacity_bps) {
    bench_.AddTrack(kSub, true);
    node_ = bench_.Make(kSub, nullptr);
    node_->set_forwarding(true);
    CongestionControlConfig config;
    config.delay_based_enabled = true;
    RateConstraints constraints;
    constraints.start_bps = 300000;
    ctl_ = std::make_unique<NetSenderSideCongestionController>(
        config, PacerConfig(), SendSideFeatureConfig(), &bench_.clock, constraints,
        BandwidthAllocationConfig(), 0, false);
    ctl_->SetHeaderExtension(kSub, kRemoteSsrc, kRtpExtTransportSequenceNumber, 5);
    ctl_->SetSendPacketCallback([this](std::unique_ptr<VXNetRtpPacket> p, int32_t, int32_t,
                                       uint32_t, int32_t tseq) { OnWire(std::move(p), tseq); });
  }

  void Run(int64_t end_ms) {
    for (; now_ < end_ms; ++now_) {
      bench_.clock.ms += 1;
      const int64_t t = bench_.clock.ms.load();
      credit_ += static_cast<double>(std::max<int64_t>(ctl_->last_target_bps(), 100000)) / 8000.0;
      while (credit_ >= 1200) {
        credit_ -= 1200;
        auto p = std::make_unique<VXNetRtpPacket>(VXRtpExtensionMap{{kRtpExtTransportSequenceNumber, 5}});
        p->SetSsrc(kRemoteSsrc);
        p->SetSequenceNumber(rtp_seq_++);
        p->SetPayloadType(96);
        p->AllocateExtension(kRtpExtTransportSequenceNumber, 2);
        p->AllocatePayload(1168);
        ctl_->OnRtpPacket(kSub, kRemoteSsrc, 2, kVXPacketMedia, std::move(p), false);
      }
      ctl_->Process();
      link_bits_ += static_cast<double>(capacity_bps_) / 1000.0;
      while (!queue_.empty() && link_bits_ >= static_cast<double>(queue_.front().second->size() * 8)) {
        link_bits_ -= static_cast<double>(queue_.front().second->size() * 8);
        queue_bytes_ -= static_cast<int64_t>(queue_.front().second->size());
        in_flight_.push_back({t + kDelayMs, std::move(queue_.front().second)});
        queue_.pop_front();
      }
      if (queue_.empty()) link_bits_ = 0;
      while (!in_flight_.empty() && in_flight_.front().first <= t) {
        bench_.Push(kSub, in_flight_.front().second->Release());
        in_flight_.pop_front();
      }
      for (Sent& s : bench_.recorder.take(1005)) feedback_.push_back({t + kDelayMs, std::move(s.bytes)});
      while (!feedback_.empty() && feedback_.front().first <= t) {
        const auto& bytes = feedback_.front().second;
        ctl_->OnTransportFeedbackData(bytes.data(), static_cast<uint32_t>(bytes.size()), t);
        ++feedback_count_;
        feedback_.pop_front();
      }
      if (now_ % 100 == 0) {
        ctl_->OnProcessInterval(t);
        targets_.push_back({now_, ctl_->last_target_bps()});
      }
    }
  }

  std::pair<double, double> Band(int64_t from_ms) const {
    double lo = 1e9, hi = 0;
    for (const auto& [at, bps] : targets_) {
      if (at < from_ms) continue;
      lo = std::min(lo, static_cast<double>(bps) / static_cast<double>(capacity_bps_));
      hi = std::max(hi, static_cast<double>(bps) / static_cast<double>(capacity_bps_));
    }
    return {lo, hi};
  }
  NetSenderSideCongestionController& ctl() { return *ctl_; }
  int64_t feedback_count() const { return feedback_count_; }

 private:
  void OnWire(std::unique_ptr<VXNetRtpPacket> p, int32_t tseq) {
    if (tseq < 0) return;
    SentPacketNotice notice;
    notice.packet_id = tseq;
    notice.send_time_ms = bench_.clock.ms.load();
    notice.included_in_feedback = true;
    notice.size = p->size();
    ctl_->OnSentPacket(notice);
    const int64_t bytes = static_cast<int64_t>(p->size());
    if ((queue_bytes_ + bytes) * 8 * 1000 / capacity_bps_ > 500) return;  // drop-tail at 500 ms
    queue_bytes_ += bytes;
    queue_.push_back({bytes, std::move(p)});
  }

  RemoteNodeBench bench_;
  VXNetRemoteCongestionControllerNode* node_ = nullptr;
  std::unique_ptr<NetSenderSideCongestionController> ctl_;
  int64_t capacity_bps_;
  int64_t now_ = 0;
  double credit_ = 0;
  uint16_t rtp_seq_ = 1;
  double link_bits_ = 0;
  int64_t queue_bytes_ = 0;
  int64_t feedback_count_ = 0;
  std::deque<std::pair<int64_t, std::unique_ptr<VXNetRtpPacket>>> queue_;
  std::deque<std::pair<int64_t, std::unique_ptr<VXNetRtpPacket>>> in_flight_;
  std::deque<std::pair<int64_t, std::vector<uint8_t>>> feedback_;
  std::vector<std::pair<int64_t, uint32_t>> targets_;
};

TEST(RemoteCongestionNode, ItsFeedbackDrivesTheSendSide) {
  NodeLoop loop(1000000);
  loop.Run(30000);
  EXPECT_GT(loop.feedback_count(), 100);
  EXPECT_GT(loop.ctl().network_controller()->delay_based_bitrate(), 0);
  const auto [lo, hi] = loop.Band(12000);
  EXPECT_GE(lo, 0.6);
  EXPECT_LE(hi, 1.15);
}

}  // namespace
}  // namespace remote_node_test
}  // namespace vexa
