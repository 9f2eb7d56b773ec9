// The send-side congestion-control node made through the node factory
// catalogue in a pipeline over the global context: packets pushed by a send
// sub-pipeline come out paced and numbered on "VXPacedQueue", a NACK brings
// the RTX copy, and the registry refuses what it does not know.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "src/vexa/base/vx_task_queue.h"
#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_net_transport_pipeline.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/bandwidth_estimation/net_sendside_congestioncontroller.h"
#include "src/vexa/nodes/network/bandwidth_estimation/vx_net_sendside_congestioncontroller_node.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"

namespace vexa {
namespace send_side_node_test {
namespace {

constexpr uint32_t kNodeSub = 12;
constexpr uint32_t kNodeSsrc = 5000;
constexpr uint32_t kNodeRtxSsrc = 6000;

class WireCollector : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.push_back(std::make_unique<VXNetRtpPacket>(std::move(buffer)));
    changed_.notify_all();
    return kVXFlowOk;
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return packets_.size() >= n; });
  }
  std::vector<std::unique_ptr<VXNetRtpPacket>> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(packets_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<VXNetRtpPacket>> packets_;
};

std::unique_ptr<VXBuffer> NodeTestPacket(uint16_t seq) {
  VXNetRtpPacket p({{kRtpExtTransportSequenceNumber, 5}});
  p.SetSsrc(kNodeSsrc);
  p.SetSequenceNumber(seq);
  p.SetPayloadType(96);
  p.AllocateExtension(kRtpExtTransportSequenceNumber, 2);
  uint8_t* data = p.AllocatePayload(400);
  for (int i = 0; i < 400; ++i) data[i] = static_cast<uint8_t>(i);
  p.meta()->media_type = 2;
  p.meta()->packet_type = 4;
  return p.Release();
}

class SendSideNodeChain {
 public:
  SendSideNodeChain() {
    context_.add_track_info(kNodeSub, 1);
    VXTrackStreamInfo* track = context_.find_track_info(kNodeSub);
    track->media_type = 2;
    track->media_ssrcs = {static_cast<int32_t>(kNodeSsrc)};
    track->rtp_extensions = {{kRtpExtTransportSequenceNumber, 5}};
    track->rtx_payload_types = {{96, 97}};
    track->rtx_ssrcs = {{kNodeSsrc, kNodeRtxSsrc}};
    build_node_factory_map(&factories_);
    pipeline_ = std::make_unique<VXPipeline>(&factories_, &context_, "net", &manager_, nullptr);
    VXNetSenderSideCongestionControllerConfig config;
    config.task_queue = std::shared_ptr<VXTaskQueue>(CreateVXTaskQueue("net_worker", 0));
    node = dynamic_cast<VXNetSenderSideCongestionControllerNode*>(
        pipeline_->create_node("SSCC", "sender_side_congestion_controller", &config));
    auto pusher = std::make_unique<VXNode>();
    auto collector = std::make_unique<WireCollector>();
    pusher_ = pusher.get();
    collector_ = collector.get();
    pipeline_->add_node(std::move(pusher));
    pipeline_->add_node(std::move(collector));
  }
  ~SendSideNodeChain() {
    if (node != nullptr) node->set_state(kVXStateNull);
  }

  bool Link() {
    const VXPortProperties input{{0, VXMessageValue::from_u32(kNodeSub)}};
    if (!pusher_->link_to({}, node, input, kVXLinkPush)) return false;
    return node->link_to({}, collector_, {}, kVXLinkPush);
  }
  void SetState(int32_t state) {
    for (VXNode* n : {pusher_, static_cast<VXNode*>(node), static_cast<VXNode*>(collector_)}) {
      n->set_state(state);
      n->set_ports_flag(true);
    }
  }
  int32_t Push(uint16_t seq) { return pusher_->first_output_port()->push_buffer(NodeTestPacket(seq)); }

  VXMessageManager& manager() { return manager_; }

  VXGlobalContext context_;
  VXNetSenderSideCongestionControllerNode* node = nullptr;
  WireCollector* collector_ = nullptr;

 private:
  VXNodeFactoryMap factories_;
  VXMessageManager manager_;
  std::unique_ptr<VXPipeline> pipeline_;
  VXNode* pusher_ = nullptr;
};

uint32_t NodeTestTransportSeq(const VXNetRtpPacket& p) {
  const VXConstExtensionView v = p.FindExtension(kRtpExtTransportSequenceNumber);
  return v.size == 2 ? (static_cast<uint32_t>(v.data[0]) << 8) | v.data[1] : 0;
}

// Polls `done` for up to five seconds.
template <class Done>
bool SendSideEventually(Done done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(SendSideNode, PacedPacketsAndRtxOnNack) {
  SendSideNodeChain chain;
  ASSERT_NE(chain.node, nullptr);
  ASSERT_TRUE(chain.Link());
  EXPECT_EQ(chain.node->layer_count(), 1u);
  chain.SetState(kVXStateReady);
  ASSERT_NE(chain.node->controller(), nullptr);
  EXPECT_TRUE(chain.node->has_pacer_queue());
  EXPECT_EQ(chain.Push(1), VXNetSenderSideCongestionControllerNode::kRefused);  // not playing

  chain.SetState(kVXStatePlaying);
  for (uint16_t s = 1; s <= 5; ++s) ASSERT_EQ(chain.Push(s), 0);
  ASSERT_TRUE(chain.collector_->WaitFor(5));
  auto out = chain.collector_->Take();
  ASSERT_EQ(out.size(), 5u);
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i]->SequenceNumber(), i + 1);
    EXPECT_EQ(out[i]->Ssrc(), kNodeSsrc);
    EXPECT_EQ(out[i]->meta()->packet_type, 4);
    EXPECT_EQ(NodeTestTransportSeq(*out[i]), i + 1);
  }

  chain.node->on_nack(kNodeSub, kNodeSsrc, {3});
  ASSERT_TRUE(chain.collector_->WaitFor(1));
  out = chain.collector_->Take();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->Ssrc(), kNodeRtxSsrc);
  EXPECT_EQ(out[0]->PayloadType(), 97);
  EXPECT_EQ(out[0]->meta()->packet_type, 2);
  EXPECT_EQ(NodeTestTransportSeq(*out[0]), 6u);

  // The registration reached the controller on the network queue, and the
  // statistics tick publishes the estimate for the receive side.
  auto controller = chain.node->controller();
  EXPECT_TRUE(SendSideEventually([&] { return controller->FindSessionObserver(kNodeSub) != nullptr; }));
  EXPECT_NE(controller->FindRateLimiter(kNodeSub), nullptr);
  EXPECT_TRUE(SendSideEventually([&] { return chain.context_.send_side_estimate_bps.load() != 0; }));

  chain.node->release_input_port_by_pipeline_id(kNodeSub);
  EXPECT_EQ(chain.node->layer_count(), 0u);
  EXPECT_TRUE(SendSideEventually([&] { return controller->FindSessionObserver(kNodeSub) == nullptr; }));
  EXPECT_EQ(controller->FindRateLimiter(kNodeSub), nullptr);
}

TEST(SendSideNode, RegistryRefusesUnknownPorts) {
  SendSideNodeChain chain;
  ASSERT_NE(chain.node, nullptr);
  chain.SetState(kVXStateReady);
  // Without the sub-pipeline id, or for a sub-pipeline the context lacks.
  EXPECT_EQ(chain.node->request_new_input_port({}), nullptr);
  EXPECT_EQ(chain.node->request_new_input_port({{0, VXMessageValue::from_u32(99)}}), nullptr);
  // A second simulcast layer the track does not list.
  EXPECT_EQ(chain.node->request_new_input_port(
                {{0, VXMessageValue::from_u32(kNodeSub)}, {1, VXMessageValue::from_u32(1)}}),
            nullptr);
  EXPECT_EQ(chain.node->layer_count(), 0u);
}

TEST(SendSideNode, ReadyFailsWithoutAGlobalContext) {
  VXNodeFactoryMap factories;
  build_node_factory_map(&factories);
  VXMessageManager manager;
  VXPipeline pipeline(&factories, nullptr, "net", &manager, nullptr);
  VXNetSenderSideCongestionControllerConfig config;
  config.switch_b = 0;  // no periodic tasks
  auto* node = dynamic_cast<VXNetSenderSideCongestionControllerNode*>(
      pipeline.create_node("SSCC", "sender_side_congestion_controller", &config));
  ASSERT_NE(node, nullptr);
  node->set_state(kVXStateReady);
  EXPECT_EQ(node->state(), kVXStateNull);
  EXPECT_EQ(node->controller(), nullptr);
}

TEST(SendSideNode, TransportPipelineSendPorts) {
  // The net transport pipeline makes the node by name; a send port exists
  // only for a sub-pipeline the global context knows.
  VXGlobalContext context;
  context.add_track_info(kNodeSub, 1);
  VXTrackStreamInfo* track = context.find_track_info(kNodeSub);
  track->media_type = 1;
  track->media_ssrcs = {static_cast<int32_t>(kNodeSsrc)};
  VXNodeFactoryMap factories;
  build_node_factory_map(&factories);
  VXMessageManager manager;
  VXNetTransportPipeline net(&factories, &context, "net_transport_pipeline", &manager, nullptr,
                             nullptr, nullptr);
  VXAudioSendPipelineConfig unknown;
  unknown.pipeline_id = 99;
  EXPECT_EQ(net.request_audio_send_port(unknown), nullptr);
  VXAudioSendPipelineConfig known;
  known.pipeline_id = kNodeSub;
  EXPECT_NE(net.request_audio_send_port(known), nullptr);
}

// The node subscribes to its three message types when it becomes ready; a
// route change restarts the controller's estimate from the start rate on the
// network queue; malformed or foreign messages are not handled.
TEST(SendSideNode, MessagesReachTheController) {
  SendSideNodeChain chain;
  ASSERT_TRUE(chain.Link());
  const std::string node_name = chain.node->name();
  VXMessage route(VXNetSenderSideCongestionControllerNode::kMsgRouteChanged);
  EXPECT_NE(chain.manager().dispatch(route), 0);  // nobody subscribed yet
  chain.SetState(kVXStateReady);
  EXPECT_FALSE(chain.node->handle_message(route));  // only while playing
  chain.SetState(kVXStatePlaying);

  auto controller = chain.node->controller();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->network_controller(), nullptr);
  // The controller's periodic task runs meanwhile: reach the network
  // controller under the controller's lock, as that task does.
  int64_t start = 0;
  controller->WithNetworkController([&](VexaNetworkController* nc) {
    start = nc->start_bitrate();
    nc->set_current_bitrate_for_test(start / 2);
  });
  EXPECT_EQ(chain.manager().dispatch(route), 0);
  EXPECT_TRUE(SendSideEventually([&] {
    int64_t current = 0;
    controller->WithNetworkController(
        [&](VexaNetworkController* nc) { current = nc->current_bitrate(); });
    return current == start;
  }));

  const uint16_t frames[2] = {4, 5};
  struct Row {
    const char* name;
    VXMessage message;
    bool handled;
  };
  VXMessage acked(VXNetSenderSideCongestionControllerNode::kMsgFramesAcknowledged);
  acked.set_u32(3, kNodeSub).set_u32(1006, kNodeSsrc).set(1025, VXMessageValue::from_bytes(frames, 4));
  VXMessage acked_no_id = acked;
  acked_no_id.set_u32(3, 0);
  VXMessage acked_no_list(VXNetSenderSideCongestionControllerNode::kMsgFramesAcknowledged);
  acked_no_list.set_u32(3, kNodeSub);
  VXMessage mine(VXNetSenderSideCongestionControllerNode::kMsgAddressedCopy);
  mine.set_text(4002, node_name);
  VXMessage other(VXNetSenderSideCongestionControllerNode::kMsgAddressedCopy);
  other.set_text(4002, node_name + "_other");
  const Row rows[] = {
      {"frames acknowledged", acked, true},
      {"sub-pipeline 0", acked_no_id, false},
      {"no frame list", acked_no_list, false},
      {"addressed to this node", mine, true},
      {"addressed to another node", other, false},
      {"unrelated type", VXMessage(1008), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(chain.node->handle_message(r.message), r.handled);
  }
  EXPECT_EQ(chain.manager().dispatch(mine), 0);
  EXPECT_EQ(chain.manager().dispatch(acked), 0);
}


// The global context's NACK-off switch drops a NACK list before it reaches
// the controller; cleared, the next list is answered over RTX.
TEST(SendSideNode, NackOffSwitchDropsTheList) {
  SendSideNodeChain chain;
  ASSERT_TRUE(chain.Link());
  chain.SetState(kVXStateReady);
  chain.SetState(kVXStatePlaying);
  for (uint16_t s = 1; s <= 5; ++s) ASSERT_EQ(chain.Push(s), 0);
  ASSERT_TRUE(chain.collector_->WaitFor(5));
  chain.collector_->Take();

  chain.context_.settings().network.disable_nack_in_white_box_test = true;
  chain.node->on_nack(kNodeSub, kNodeSsrc, {3});
  chain.context_.settings().network.disable_nack_in_white_box_test = false;
  chain.node->on_nack(kNodeSub, kNodeSsrc, {4});
  ASSERT_TRUE(chain.collector_->WaitFor(1));
  const auto out = chain.collector_->Take();
  ASSERT_GE(out.size(), 1u);
  // The first retransmission carries the original sequence number 4 in the
  // two bytes that close its header.
  EXPECT_EQ(out[0]->Ssrc(), kNodeRtxSsrc);
  const size_t header = out[0]->header_size();
  ASSERT_GE(header, 2u);
  EXPECT_EQ((out[0]->HeaderAt(header - 2) << 8) | out[0]->HeaderAt(header - 1), 4);
}

// The prober's minimum is one value for the process: restore it.
struct ProberMinimumKeeper {
  int64_t saved = VXActiveProber::process_min_bitrate();
  ~ProberMinimumKeeper() {
    VXActiveProberSettings settings;
    settings.sendside_bwe_min = saved;
    VXActiveProber restore(settings, nullptr);
  }
};

// The engine configuration reaches the network controller through the node:
// the link-quality group with its boost and deviation factors, the minimum
// rate, the active prober and the remote low-loss switch at controller start;
// a later document that leaves the link-quality group out switches it off at
// the re-configuration, while the audio-only thresholds keep earlier values.
TEST(SendSideNode, ConfigurationReachesTheNetworkController) {
  const ProberMinimumKeeper keep_prober_minimum;
  SendSideNodeChain chain;
  ASSERT_TRUE(chain.Link());
  EngineConfigure config;
  ASSERT_EQ(0, config.ParseFull(R"({"VNM":{
      "netest":{"enable":true,"losskeep_enable":true,"loss_std_big":300,
                "sendside_bwe_min":100},
      "active_prober":{"enable":true},
      "exlow_bandwidth":{"enable_extreme_low_bandwidth_support":true,
                         "report_control_video_low_threshold":80},
      "rtx_fec":{"enable_lowloss_adjust":true}}})"));
  EngineConfigure::Apply(config, chain.context_);
  chain.SetState(kVXStateReady);
  chain.SetState(kVXStatePlaying);
  auto controller = chain.node->controller();
  ASSERT_NE(controller, nullptr);
  controller->WithNetworkController([](VexaNetworkController* nc) {
    ASSERT_NE(nc, nullptr);
    EXPECT_TRUE(nc->link_quality_enabled());
    EXPECT_TRUE(nc->low_quality_boost());
    EXPECT_FLOAT_EQ(nc->link_quality().loss_std_big(), 0.3f);
    EXPECT_FLOAT_EQ(nc->link_quality().loss_std_small(), 0.15f);
    EXPECT_EQ(nc->min_bitrate_configured(), 100000);
    EXPECT_TRUE(nc->active_prober_enabled());
    EXPECT_TRUE(nc->remote_low_loss_substitution());
  });
  // Construction keeps the built-in audio-only thresholds.
  EXPECT_EQ(controller->audio_only_thresholds()[0][0], 50);

  ASSERT_EQ(0, config.ParseFull(R"({"VNM":{"rtx_fec":{"pacer_delay":300}}})"));
  EngineConfigure::Apply(config, chain.context_);
  VXMessage changed(VXNetSenderSideCongestionControllerNode::kMsgAddressedCopy);
  changed.set_text(4002, chain.node->name());
  EXPECT_EQ(chain.manager().dispatch(changed), 0);
  ASSERT_EQ(chain.Push(1), 0);  // the next packet takes the queued message
  EXPECT_TRUE(SendSideEventually([&] { return controller->audio_only_thresholds()[0][0] == 80; }));
  controller->WithNetworkController([](VexaNetworkController* nc) {
    EXPECT_FALSE(nc->link_quality_enabled());
    EXPECT_FALSE(nc->low_quality_boost());
    EXPECT_TRUE(nc->active_prober_enabled());
    EXPECT_EQ(nc->min_bitrate_configured(), 100000);
  });
}

}  // namespace
}  // namespace send_side_node_test
}  // namespace vexa
