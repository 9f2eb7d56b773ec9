// The send-side congestion-control node's statistics on a hand-moved clock,
// in a pipeline over a global context: the bitrate report of message 1029
// and the bitrate limits handed to the controller, the session messages
// 1008 and 1015 of the output path, and the per-layer send counters.
// Packets reach the output path the way the pacer sends them: the controller's
// SendPacket after the node's input path has registered their stream.
#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "src/vexa/base/vx_task_queue.h"
#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_blocks.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/nodes/network/bandwidth_estimation/net_sendside_congestioncontroller.h"
#include "src/vexa/nodes/network/bandwidth_estimation/vx_net_sendside_congestioncontroller_node.h"
#include "src/vexa/nodes/network/pacing/vexa_pacing/paced_sender.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/engine_feedback.h"
#include "src/vexa/nodes/network/resilience_controller/vx_session_observer.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_sender.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace send_statistics_test {
namespace {

using Node = VXNetSenderSideCongestionControllerNode;

constexpr uint32_t kAudioSub = 21;
constexpr uint32_t kVideoSub = 22;
constexpr uint32_t kAudioSsrcs[2] = {7001, 7002};
constexpr uint32_t kVideoSsrcs[3] = {8001, 8002, 8003};
constexpr uint32_t kVideoRtxSsrc = 9001;

// What the node sends through the message manager.
class MessageLog : public VXMessageHandler {
 public:
  bool handle_message(const VXMessage& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry e;
    e.type = message.type();
    e.id = message.get_u32(3).value_or(0xFFFFFFFF);
    e.session = message.get_u16(10);
    auto it = message.fields().find(1031);
    if (it != message.fields().end()) {
      const auto* map =
          std::any_cast<std::map<uint32_t, VXNetStreamBitrateInfo>*>(&it->second.object());
      if (map != nullptr && *map != nullptr) e.bitrates = **map;
    }
    entries_.push_back(e);
    return true;
  }
  struct Entry {
    int32_t type = 0;
    uint32_t id = 0;
    std::optional<uint16_t> session;
    std::optional<std::map<uint32_t, VXNetStreamBitrateInfo>> bitrates;
  };
  std::vector<Entry> of_type(int32_t type) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Entry> out;
    for (const Entry& e : entries_) {
      if (e.type == type) out.push_back(e);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

class Sink : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer>) override {
    ++received;
    return kVXFlowOk;
  }
  std::atomic<int> received{0};
};

class StatsChain {
 public:
  explicit StatsChain(bool bitrate_report = true, int32_t max_bitrate_kbps = 0) {
    context.add_audio_send_stream(kAudioSub);
    VXTrackStreamInfo* audio = context.find_track_info(kAudioSub);
    audio->media_type = 1;
    audio->media_ssrcs = {static_cast<int32_t>(kAudioSsrcs[0]), static_cast<int32_t>(kAudioSsrcs[1])};
    context.add_video_send_stream(kVideoSub, 3, 3);
    VXTrackStreamInfo* video = context.find_track_info(kVideoSub);
    video->media_type = 2;
    video->media_ssrcs = {static_cast<int32_t>(kVideoSsrcs[0]), static_cast<int32_t>(kVideoSsrcs[1]),
                          static_cast<int32_t>(kVideoSsrcs[2])};
    video->rtx_ssrcs = {{kVideoSsrcs[0], kVideoRtxSsrc}};
    VXVideoSendInfo* send = context.find_video_send_info(kVideoSub);
    send->layer_bitrates = {{150000, 600000}, {300000, 1200000}};
    send->min_bitrate_bps = 80000;
    send->max_bitrate_bps = 2500000;
    auto configure = std::make_shared<VnmConfigure>();
    configure->enable_xr_stream_bitrate_send = bitrate_report;
    context.set_network_configure(configure);

    build_node_factory_map(&factories_);
    pipeline_ = std::make_unique<VXPipeline>(&factories_, &context, "net", &manager_, nullptr);
    Node::Settings settings;
    settings.period_task = false;  // the test runs every tick itself
    settings.max_bitrate_kbps = max_bitrate_kbps;
    settings.network_queue = network_;
    auto node_owned = std::make_unique<Node>(&clock, settings);
    node = node_owned.get();
    node->set_name("SSCC");
    auto sink = std::make_unique<Sink>();
    sink_ = sink.get();
    auto pusher = std::make_unique<VXNode>();
    pusher_ = pusher.get();
    pipeline_->add_node(std::move(node_owned));
    pipeline_->add_node(std::move(sink));
    pipeline_->add_node(std::move(pusher));
    for (int32_t type : {Node::kMsgFirstSessionPacket, Node::kMsgFirstSessionFrame,
                         Node::kMsgStreamBitrates, Node::kMsgProbeResult}) {
      manager_.subscribe(&log, VXMessageFilter(type));
    }
  }
  ~StatsChain() {
    Flush();
    for (VXNode* n : {pusher_, static_cast<VXNode*>(node), static_cast<VXNode*>(sink_)}) {
      n->set_state(kVXStateNull);
    }
    manager_.unsubscribe_all(&log);
  }

  // Links the audio sub-pipeline and video layers 0 and 1, then plays.
  void Start(bool link_streams = true) {
    if (link_streams) {
      ASSERT_TRUE(pusher_->link_to({}, node, {{0, VXMessageValue::from_u32(kAudioSub)}}, kVXLinkPush));
      for (uint32_t layer : {0u, 1u}) {
        ASSERT_TRUE(pusher_->link_to({}, node,
                                     {{0, VXMessageValue::from_u32(kVideoSub)},
                                      {1, VXMessageValue::from_u32(layer)}},
                                     kVXLinkPush));
      }
    }
    ASSERT_TRUE(node->link_to({}, sink_, {}, kVXLinkPush));
    for (int32_t state : {kVXStateReady, kVXStatePlaying}) {
      for (VXNode* n : {pusher_, static_cast<VXNode*>(node), static_cast<VXNode*>(sink_)}) {
        n->set_state(state);
        n->set_ports_flag(true);
      }
    }
    ASSERT_EQ(node->state(), kVXStatePlaying);
    Flush();
  }

  // Runs everything posted to the network queue so far.
  void Flush() {
    std::promise<void> done;
    std::future<void> ready = done.get_future();
    std::unique_ptr<VXQueuedTask> task = MakeVXClosureTask([&done]() { done.set_value(); });
    network_->post_closure(task);
    ready.wait();
  }

  // Pushes one packet of `ssrc` through the input port of `sub`/`layer`,
  // which registers the stream's packet type with the controller.
  int32_t Push(uint32_t sub, uint32_t layer, uint32_t ssrc, int32_t media_type) {
    for (VXOutputPort* port : pusher_->output_ports()) {
      const VXMessageValue* id = port->peer() != nullptr ? port->peer()->find_property(0) : nullptr;
      const VXMessageValue* index = port->peer() != nullptr ? port->peer()->find_property(1) : nullptr;
      if (id == nullptr || id->as_u32() != sub || (index ? index->as_u32() : 0) != layer) continue;
      return port->push_buffer(MakePacket(ssrc, 1, media_type, 4, std::nullopt, false, 0));
    }
    return -1;
  }

  // What the pacer does with a queued packet: the controller sends it.
  void Send(uint32_t sub, uint32_t ssrc, uint16_t seq, int32_t media_type,
            std::optional<uint16_t> session, bool marker, bool retransmission = false,
            int64_t capture_ns = 0) {
    auto packet = std::make_unique<VXNetRtpPacket>(
        MakePacket(ssrc, seq, media_type, 4, session, marker, capture_ns));
    node->controller()->SendPacket(sub, std::move(packet), false, retransmission, false, false,
                                   PacingInfo(), nullptr);
  }

  static std::unique_ptr<VXBuffer> MakePacket(uint32_t ssrc, uint16_t seq, int32_t media_type,
                                              int32_t packet_type, std::optional<uint16_t> session,
                                              bool marker, int64_t capture_ns) {
    VXNetRtpPacket p({{kRtpExtStreamEventSessionId, 7}});
    p.SetSsrc(ssrc);
    p.SetSequenceNumber(seq);
    p.SetPayloadType(96);
    p.SetMarker(marker);
    if (session) {
      VXExtensionView ext = p.AllocateExtension(kRtpExtStreamEventSessionId, 2);
      ext.data[0] = static_cast<uint8_t>(*session >> 8);
      ext.data[1] = static_cast<uint8_t>(*session);
    }
    p.AllocatePayload(100);
    p.meta()->media_type = media_type;
    p.meta()->packet_type = packet_type;
    p.meta()->reference_time_ns = capture_ns;
    return p.Release();
  }

  // Unlinks the pusher's port of `sub`/`layer` and removes the node's port.
  void RemovePort(uint32_t sub, uint32_t layer) {
    for (VXOutputPort* port : pusher_->output_ports()) {
      VXInputPort* input = port->peer();
      const VXMessageValue* id = input != nullptr ? input->find_property(0) : nullptr;
      const VXMessageValue* index = input != nullptr ? input->find_property(1) : nullptr;
      if (id == nullptr || id->as_u32() != sub || (index ? index->as_u32() : 0) != layer) continue;
      pusher_->erase_output_port(port);
      node->remove_input_port(input);
      return;
    }
    ADD_FAILURE() << "no port for " << sub << "/" << layer;
  }

  corvane_test::ManualVXClock clock{20000};
  VXGlobalContext context;
  MessageLog log;
  Node* node = nullptr;

 private:
  std::shared_ptr<VXTaskQueue> network_{CreateVXTaskQueue("net_worker", 0)};
  VXNodeFactoryMap factories_;
  VXMessageManager manager_;
  std::unique_ptr<VXPipeline> pipeline_;
  VXNode* pusher_ = nullptr;
  Sink* sink_ = nullptr;
};

// ---- registry ----

TEST(SendStreamRegistry, LayerRemovalKeepsTheOtherLayerButDropsTheRecords) {
  StatsChain chain;
  chain.Start();
  EXPECT_EQ(chain.node->layer_count(), 3u);  // audio, video layers 0 and 1
  EXPECT_TRUE(chain.node->has_records(kVideoSub));
  chain.RemovePort(kVideoSub, 1);
  EXPECT_EQ(chain.node->layer_count(), 2u);
  EXPECT_FALSE(chain.node->has_records(kVideoSub));
  // Layer 0 still takes packets; its records come back with the next layer.
  EXPECT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
  ASSERT_NE(chain.node->request_new_input_port({{0, VXMessageValue::from_u32(kVideoSub)},
                                                {1, VXMessageValue::from_u32(2)}}),
            nullptr);
  EXPECT_TRUE(chain.node->has_records(kVideoSub));
  EXPECT_EQ(chain.node->layer_count(), 3u);
}

TEST(SendStreamRegistry, StreamSettingsGiveTheRtxStatus) {
  struct Row {
    const char* name;
    std::map<uint8_t, uint8_t> payload_types;
    std::map<uint32_t, uint32_t> rtx_ssrcs;
    int32_t status;
  };
  const Row rows[] = {
      {"payload type and SSRC", {{96, 97}}, {{kVideoSsrcs[0], kVideoRtxSsrc}}, 3},
      {"no RTX payload type", {{96, 0}}, {{kVideoSsrcs[0], kVideoRtxSsrc}}, 0},
      {"an RTX SSRC of 0", {{96, 97}}, {{kVideoSsrcs[0], 0}}, 0},
      {"no RTX at all", {}, {}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StatsChain chain;
    VXTrackStreamInfo* video = chain.context.find_track_info(kVideoSub);
    video->rtx_payload_types = r.payload_types;
    video->rtx_ssrcs = r.rtx_ssrcs;
    chain.Start();
    // The controller maps the SSRC to its stream with the first packet.
    ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
    EXPECT_EQ(chain.node->controller()->GetRtxStatus(kVideoSub, kVideoSsrcs[0]), r.status);
  }
}

TEST(SendStreamRegistry, SilentLayersLeaveTheActiveMap) {
  StatsChain chain;
  chain.Start();
  ASSERT_EQ(chain.Push(kAudioSub, 0, kAudioSsrcs[0], 1), 0);
  ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
  EXPECT_EQ(chain.node->active_layer_count(), 2u);
  chain.clock.ms += 4999;
  ASSERT_EQ(chain.Push(kAudioSub, 0, kAudioSsrcs[0], 1), 0);
  EXPECT_EQ(chain.node->active_layer_count(), 2u);
  chain.clock.ms += 1;  // video silent for 5000 ms
  ASSERT_EQ(chain.Push(kAudioSub, 0, kAudioSsrcs[0], 1), 0);
  EXPECT_EQ(chain.node->active_layer_count(), 1u);
  ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
  EXPECT_EQ(chain.node->active_layer_count(), 2u);
}

TEST(SendStreamRegistry, ReleaseRemovesEveryLayerAndThePipeline) {
  StatsChain chain;
  chain.Start();
  // The ports were linked before the controller existed: the first packets
  // register their sub-pipelines with it.
  ASSERT_EQ(chain.Push(kAudioSub, 0, kAudioSsrcs[0], 1), 0);
  ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
  chain.Flush();
  auto controller = chain.node->controller();
  ASSERT_NE(controller->FindSessionObserver(kVideoSub), nullptr);
  chain.node->release_input_port_by_pipeline_id(kVideoSub);
  chain.Flush();
  EXPECT_EQ(chain.node->layer_count(), 1u);
  EXPECT_FALSE(chain.node->has_records(kVideoSub));
  EXPECT_EQ(controller->FindSessionObserver(kVideoSub), nullptr);
  EXPECT_NE(controller->FindSessionObserver(kAudioSub), nullptr);
}

// ---- statistics ----

TEST(SendStatistics, BitrateReportAtMostEveryTenSeconds) {
  struct Row {
    int64_t gap_ms;
    size_t reports;
  };
  for (const Row& r : {Row{9999, 1}, Row{10000, 2}}) {
    SCOPED_TRACE(r.gap_ms);
    StatsChain chain;
    chain.Start();
    chain.node->stats_tick(chain.clock.ms);
    chain.node->stats_tick(chain.clock.ms + r.gap_ms);
    const auto reports = chain.log.of_type(Node::kMsgStreamBitrates);
    ASSERT_EQ(reports.size(), r.reports);
    // Key 3 is the first sub-pipeline id; audio SSRCs take the 58000 bps
    // defaults, video SSRCs the layer list's entries while both last.
    EXPECT_EQ(reports[0].id, kAudioSub);
    ASSERT_TRUE(reports[0].bitrates.has_value());
    const auto& map = *reports[0].bitrates;
    ASSERT_EQ(map.size(), 4u);
    for (uint32_t ssrc : kAudioSsrcs) {
      ASSERT_EQ(map.count(ssrc), 1u);
      EXPECT_EQ(map.at(ssrc).max_bitrate_bps, 58000);
      EXPECT_EQ(map.at(ssrc).min_bitrate_bps, 58000);
    }
    EXPECT_EQ(map.at(kVideoSsrcs[0]).min_bitrate_bps, 150000);
    EXPECT_EQ(map.at(kVideoSsrcs[0]).max_bitrate_bps, 600000);
    EXPECT_EQ(map.at(kVideoSsrcs[1]).min_bitrate_bps, 300000);
    EXPECT_EQ(map.at(kVideoSsrcs[1]).max_bitrate_bps, 1200000);
    EXPECT_EQ(map.count(kVideoSsrcs[2]), 0u);
  }
}

TEST(SendStatistics, EmptyRegistryStillReports) {
  StatsChain chain;
  chain.Start(/*link_streams=*/false);
  chain.node->stats_tick(chain.clock.ms);
  const auto reports = chain.log.of_type(Node::kMsgStreamBitrates);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].id, 0u);
  ASSERT_TRUE(reports[0].bitrates.has_value());
  EXPECT_TRUE(reports[0].bitrates->empty());
}

TEST(SendStatistics, ReportNeedsItsSwitchAndAudioRangeComesFromTheContext) {
  {
    StatsChain chain(/*bitrate_report=*/false);
    chain.Start();
    chain.node->stats_tick(chain.clock.ms);
    EXPECT_TRUE(chain.log.of_type(Node::kMsgStreamBitrates).empty());
  }
  StatsChain chain;
  chain.context.audio_min_bitrate_bps = 16000;
  chain.context.audio_max_bitrate_bps = 64000;
  chain.Start();
  chain.node->stats_tick(chain.clock.ms);
  const auto reports = chain.log.of_type(Node::kMsgStreamBitrates);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].bitrates->at(kAudioSsrcs[1]).min_bitrate_bps, 16000);
  EXPECT_EQ(reports[0].bitrates->at(kAudioSsrcs[1]).max_bitrate_bps, 64000);
}

TEST(SendStatistics, BitrateLimitsReachTheSessionObservers) {
  StatsChain chain;
  chain.Start();
  ASSERT_EQ(chain.Push(kAudioSub, 0, kAudioSsrcs[0], 1), 0);
  ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
  chain.Flush();
  auto controller = chain.node->controller();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->FindSessionObserver(kVideoSub), nullptr);
  ASSERT_NE(controller->FindSessionObserver(kAudioSub), nullptr);
  chain.node->stats_tick(chain.clock.ms);
  // The video minimum 80000 is raised to the 100000 floor; the report above
  // still shows the layer list's own minimum.
  const VXSessionLimits video = controller->FindSessionObserver(kVideoSub)->limits();
  EXPECT_EQ(video.min_bitrate, 100000u);
  EXPECT_EQ(video.max_bitrate, 2500000u);
  const VXSessionLimits audio = controller->FindSessionObserver(kAudioSub)->limits();
  EXPECT_EQ(audio.min_bitrate, 58000u);
  EXPECT_EQ(audio.max_bitrate, 58000u);
  EXPECT_EQ(chain.log.of_type(Node::kMsgStreamBitrates)[0].bitrates->at(kVideoSsrcs[0]).min_bitrate_bps,
            150000);
}

TEST(SendStatistics, NewerSessionIdsInWrapAroundOrder) {
  struct Row {
    uint16_t id;
    uint16_t previous;
    bool newer;
  };
  const Row rows[] = {{5, 65534, true},    {32769, 1, true}, {1, 32769, false},
                      {2, 1, true},        {1, 1, false},    {0x8000, 0, true},
                      {0, 0x8000, false},  {1, 2, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.id << " after " << r.previous);
    EXPECT_EQ(Node::IsNewerSessionId(r.id, r.previous), r.newer);
  }
}

TEST(SendStatistics, FirstPacketOfANewSessionSends1008) {
  struct Row {
    const char* name;
    std::vector<std::optional<uint16_t>> sessions;  // one packet each
    std::vector<uint16_t> announced;
  };
  const Row rows[] = {
      {"first packet without the extension", {std::nullopt, std::nullopt}, {0}},
      {"5 after 65534", {65534, 5}, {65534, 5}},
      {"32769 after 1", {1, 32769}, {1, 32769}},
      {"1 after 32769", {32769, 1}, {32769}},
      {"same id again", {9, 9, 9}, {9}},
      {"a later packet without the extension", {9, std::nullopt}, {9}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StatsChain chain;
    chain.Start();
    ASSERT_EQ(chain.Push(kAudioSub, 0, kAudioSsrcs[0], 1), 0);
    uint16_t seq = 10;
    for (const auto& session : r.sessions) {
      chain.Send(kAudioSub, kAudioSsrcs[0], seq++, 1, session, false);
    }
    const auto sent = chain.log.of_type(Node::kMsgFirstSessionPacket);
    ASSERT_EQ(sent.size(), r.announced.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].id, kAudioSub);
      EXPECT_EQ(sent[i].session, r.announced[i]);
    }
  }
}

TEST(SendStatistics, FirstFrameOfASessionSends1015Once) {
  StatsChain chain;
  chain.Start();
  ASSERT_EQ(chain.Push(kAudioSub, 0, kAudioSsrcs[0], 1), 0);
  ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
  // Audio: every packet completes a frame; the same session id twice sends one.
  chain.Send(kAudioSub, kAudioSsrcs[0], 1, 1, 4, false);
  chain.Send(kAudioSub, kAudioSsrcs[0], 2, 1, 4, false);
  // Video: only a packet with the marker bit completes a frame.
  chain.Send(kVideoSub, kVideoSsrcs[0], 1, 2, 6, false);
  chain.Send(kVideoSub, kVideoSsrcs[0], 2, 2, 6, false);
  EXPECT_EQ(chain.log.of_type(Node::kMsgFirstSessionFrame).size(), 1u);
  chain.Send(kVideoSub, kVideoSsrcs[0], 3, 2, 6, true);
  chain.Send(kVideoSub, kVideoSsrcs[0], 4, 2, 6, true);
  chain.Send(kAudioSub, kAudioSsrcs[0], 3, 1, 5, false);
  const auto frames = chain.log.of_type(Node::kMsgFirstSessionFrame);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].id, kAudioSub);
  EXPECT_EQ(frames[0].session, 4);
  EXPECT_EQ(frames[1].id, kVideoSub);
  EXPECT_EQ(frames[1].session, 6);
  EXPECT_EQ(frames[2].session, 5);
}

TEST(SendStatistics, PerLayerCountersByPacketKind) {
  StatsChain chain;
  chain.Start();
  ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
  ASSERT_EQ(chain.Push(kVideoSub, 1, kVideoSsrcs[1], 2), 0);
  VXPipelineInfo* info = chain.context.find_pipeline_info(kVideoSub);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->send_layers.size(), 3u);
  chain.Send(kVideoSub, kVideoSsrcs[0], 100, 2, std::nullopt, true);
  chain.Send(kVideoSub, kVideoSsrcs[0], 105, 2, std::nullopt, true);
  chain.Send(kVideoSub, kVideoSsrcs[1], 7, 2, std::nullopt, true);
  // A retransmission from an SSRC the record does not list as an RTX SSRC
  // counts for no layer.
  chain.Send(kVideoSub, 4242, 1, 2, std::nullopt, false, /*retransmission=*/true);
  std::lock_guard<std::mutex> lock(info->send_stats_mutex);
  const VXSendLayerStats& l0 = info->send_layers[0];
  const VXSendLayerStats& l1 = info->send_layers[1];
  EXPECT_EQ(l0.packets, 2u);
  EXPECT_EQ(l0.type_packets[0], 2u);
  EXPECT_EQ(l0.type_packets[2], 0u);
  EXPECT_EQ(l0.max_sequence_step[0], 5);
  EXPECT_EQ(l0.last_sequence[0], 105);
  EXPECT_GT(l0.bytes, 200u);
  EXPECT_EQ(l1.packets, 1u);
  EXPECT_EQ(info->send_layers[2].packets, 0u);
}

TEST(SendStatistics, CaptureToSendDelayAndStallClock) {
  StatsChain chain;
  chain.Start();
  ASSERT_EQ(chain.Push(kAudioSub, 0, kAudioSsrcs[0], 1), 0);
  ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
  const int64_t now_ns = chain.clock.now();
  chain.Send(kVideoSub, kVideoSsrcs[0], 1, 2, std::nullopt, true, false, now_ns - 30000000);
  chain.Send(kAudioSub, kAudioSsrcs[0], 1, 1, std::nullopt, false, false, now_ns - 12000000);
  VXVideoEncodeInfo* encode = chain.context.find_video_encode_info(kVideoSub);
  ASSERT_NE(encode, nullptr);
  {
    std::lock_guard<std::mutex> lock(encode->send_timing_mutex);
    EXPECT_EQ(encode->layer_send_delay[0].max_within(1000), 30000);  // µs
  }
  VXPipelineInfo* video = chain.context.find_pipeline_info(kVideoSub);
  VXPipelineInfo* audio = chain.context.find_pipeline_info(kAudioSub);
  {
    std::lock_guard<std::mutex> lock(video->send_stats_mutex);
    EXPECT_EQ(video->send_layers[0].last_capture_ns, now_ns - 30000000);
    EXPECT_NE(video->send_layers[0].stall, nullptr);
  }
  std::lock_guard<std::mutex> lock(audio->send_stats_mutex);
  EXPECT_EQ(audio->send_delay.max_within(1000), 12000);
}

TEST(SendStatistics, ReleasedSubPipelineDropsItsRecordsAndTicksOnce) {
  StatsChain chain;
  chain.Start();
  ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
  chain.Flush();
  ASSERT_NE(chain.node->controller()->FindSessionObserver(kVideoSub), nullptr);
  EXPECT_TRUE(chain.node->has_records(kVideoSub));
  chain.clock.ms += 20000;
  chain.node->release_input_port_by_pipeline_id(kVideoSub);
  chain.Flush();
  EXPECT_FALSE(chain.node->has_records(kVideoSub));
  EXPECT_TRUE(chain.node->has_records(kAudioSub));
  // The release's tick sent a report without the video SSRCs.
  const auto reports = chain.log.of_type(Node::kMsgStreamBitrates);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].bitrates->size(), 2u);
  EXPECT_EQ(chain.node->controller()->FindSessionObserver(kVideoSub), nullptr);
}

TEST(SendStatistics, PushedPacketsStartTheTickAtMostEvery100Ms) {
  StatsChain chain;
  chain.Start();
  // Each tick publishes the controller's target for the receive side: a
  // cleared value shows whether a tick ran.
  struct Row {
    int64_t advance_ms;
    bool ticked;
  };
  const Row rows[] = {{100, true}, {99, false}, {1, true}, {50, false}, {50, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.advance_ms);
    chain.context.send_side_estimate_bps = 0;
    chain.clock.ms += r.advance_ms;
    ASSERT_EQ(chain.Push(kAudioSub, 0, kAudioSsrcs[0], 1), 0);
    chain.Flush();
    EXPECT_EQ(chain.context.send_side_estimate_bps.load() != 0, r.ticked);
  }
  // The first tick also sent the bitrate report; none was due since.
  EXPECT_EQ(chain.log.of_type(Node::kMsgStreamBitrates).size(), 1u);
}

}  // namespace
}  // namespace send_statistics_test
}  // namespace vexa

namespace vexa {
namespace send_statistics_test {
namespace {

// ---- controller callbacks ----

// Each rate update asks the node, per stream the controller has seen, for
// the layer's pacing rate and feedback-control rate in the video-send record
// and hands the answers to the pacer.
TEST(SendStreamRegistry, RateUpdatesGiveThePacerTheLayersRates) {
  StatsChain chain;
  chain.context.settings().network.pacer_enable_feedback_control_for_video = true;
  auto configure = std::make_shared<VnmConfigure>();
  configure->enable_desired_bwa = true;  // the allocation runs, and gives shares
  chain.context.set_network_configure(configure);
  VXVideoSendInfo* send = chain.context.find_video_send_info(kVideoSub);
  send->pacer_layers[0].pacing_bps = 500000;
  send->pacer_feedback_kbps[0] = 300;
  send->pacer_layers[1].pacing_bps = 900000;
  send->pacer_layers[1].enabled = 0;
  chain.Start();
  ASSERT_EQ(chain.Push(kAudioSub, 0, kAudioSsrcs[0], 1), 0);
  ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
  ASSERT_EQ(chain.Push(kVideoSub, 1, kVideoSsrcs[1], 2), 0);
  chain.Flush();
  for (int tick = 0; tick < 5; ++tick) {
    chain.clock.ms += 100;
    chain.node->stats_tick(chain.clock.ms);
  }
  PacedSender* pacer = chain.node->controller()->paced_sender();
  ASSERT_NE(pacer, nullptr);
  const auto settings = pacer->stream_settings();
  struct Row {
    const char* name;
    StreamKey key;
    bool present;
    bool active;
    int64_t rate_bps;
    int64_t feedback_bps;
  };
  const Row rows[] = {
      {"enabled layer", MakeStreamKey(kVideoSub, kVideoSsrcs[0]), true, true, 500000, 300000},
      // A disabled layer is switched off; its feedback rate is none.
      {"disabled layer", MakeStreamKey(kVideoSub, kVideoSsrcs[1]), true, false, 0, -1},
      // An audio sub-pipeline has no video-send record: nothing to hand over.
      {"audio", MakeStreamKey(kAudioSub, kAudioSsrcs[0]), false, false, 0, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto it = settings.find(r.key);
    ASSERT_EQ(it != settings.end(), r.present);
    if (!r.present) continue;
    EXPECT_EQ(it->second.media_kind, 0);
    EXPECT_EQ(it->second.active, r.active);
    EXPECT_EQ(it->second.rate_bps, r.rate_bps);
    EXPECT_EQ(it->second.feedback_rate_bps, r.feedback_bps);
  }
  // Both media kinds' sub-pipelines got their share of the target.
  const auto shares = pacer->pipeline_shares();
  EXPECT_EQ(shares.count(0), 1u);
  EXPECT_EQ(shares.count(1), 1u);
}

TEST(SendStreamRegistry, FeedbackControlNeedsItsSwitch) {
  StatsChain chain;
  VXVideoSendInfo* send = chain.context.find_video_send_info(kVideoSub);
  send->pacer_layers[0].pacing_bps = 500000;
  send->pacer_feedback_kbps[0] = 300;
  chain.Start();
  ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
  chain.Flush();
  chain.node->stats_tick(chain.clock.ms);
  const auto settings = chain.node->controller()->paced_sender()->stream_settings();
  const auto it = settings.find(MakeStreamKey(kVideoSub, kVideoSsrcs[0]));
  ASSERT_NE(it, settings.end());
  EXPECT_EQ(it->second.rate_bps, 500000);
  EXPECT_EQ(it->second.feedback_rate_bps, -1);
}

// What the pacer reports about a layer lands in the video-send record; a
// layer it still has packets of stays active while silent.
TEST(SendStreamRegistry, PacerControlWritesTheLayerAndKeepsItActive) {
  struct Row {
    const char* name;
    bool flag;
    int64_t figure;
    bool stays_active;
  };
  const Row rows[] = {
      {"flag and packets", true, 3, true},
      {"packets only", false, 1, true},
      {"nothing queued", true, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StatsChain chain;
    chain.Start();
    ASSERT_EQ(chain.Push(kVideoSub, 1, kVideoSsrcs[1], 2), 0);
    const int64_t pushed = chain.clock.ms;
    chain.clock.ms += 3000;
    VXPacerControlInfo info;
    info.flag = r.flag;
    info.figure = r.figure;
    chain.node->controller()->ReportPacerControl(MakeStreamKey(kVideoSub, kVideoSsrcs[1]), &info);
    chain.Flush();
    const VXVideoSendInfo* send = chain.context.find_video_send_info(kVideoSub);
    EXPECT_EQ(send->pacer_layers[1].pacer_figure, r.figure);
    EXPECT_EQ(send->pacer_layers[0].pacer_figure, 0);
    EXPECT_EQ(send->pacer_flagged[1], r.flag ? 1 : 0);
    EXPECT_EQ(send->pacer_flag_time_ms[1], r.flag ? pushed + 3000 : 0);
    EXPECT_EQ(send->pacer_flag_since_ms[1], r.flag ? pushed + 3000 : 0);
    // 6000 ms after its last packet the layer is gone unless refreshed.
    chain.clock.ms += 3000;
    ASSERT_EQ(chain.Push(kAudioSub, 0, kAudioSsrcs[0], 1), 0);
    EXPECT_EQ(chain.node->active_layer_count(), r.stays_active ? 2u : 1u);
  }
}

TEST(SendStreamRegistry, SendStatesLandInTheVideoSendRecord) {
  StatsChain chain;
  chain.Start();
  auto controller = chain.node->controller();
  controller->ReportSendState(MakeStreamKey(kVideoSub, kVideoSsrcs[1]), false, 7);
  controller->ReportSendState(MakeStreamKey(kVideoSub, kVideoSsrcs[0]), true, 9);
  // Unknown SSRC and an audio sub-pipeline: nothing written.
  controller->ReportSendState(MakeStreamKey(kVideoSub, 4242), true, 11);
  controller->ReportSendState(MakeStreamKey(kAudioSub, kAudioSsrcs[0]), true, 13);
  const VXVideoSendInfo* send = chain.context.find_video_send_info(kVideoSub);
  EXPECT_EQ(send->send_states, (std::vector<int64_t>{9, 7, 0}));
  EXPECT_EQ(send->flagged_send_states, (std::vector<int64_t>{9, 0, 0}));
}

// ---- exported controller figures ----

TEST(SendStatistics, TickExportsTheControllerFigures) {
  StatsChain chain;
  chain.Start();
  EXPECT_FALSE(chain.context.network_state().state_valid.load());
  ASSERT_EQ(chain.Push(kAudioSub, 0, kAudioSsrcs[0], 1), 0);
  ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
  chain.Flush();
  chain.node->stats_tick(chain.clock.ms);
  auto controller = chain.node->controller();
  PacerStats pacer;
  controller->GetPacerStats(&pacer);
  {
    const VXNetworkStateRecord& record = chain.context.network_state();
    EXPECT_TRUE(record.state_valid.load());
    EXPECT_GT(record.available_bitrate_bps.load(), 0u);
    EXPECT_EQ(record.pacer_expected_queue_ms.load(), pacer.expected_queue_time_ms);
    EXPECT_EQ(record.pacer_queue_ms.load(), pacer.average_queue_time_ms);
    EXPECT_EQ(record.last_update_ms.load(), chain.clock.ms);
  }
  // Each active layer's stream gets its history figures.
  std::map<StreamKey, std::pair<int32_t, int32_t>> histories;
  controller->GetStreamHistoryStats(&histories);
  ASSERT_EQ(histories.count(MakeStreamKey(kVideoSub, kVideoSsrcs[0])), 1u);
  VXVideoEncodeInfo* video = chain.context.find_video_encode_info(kVideoSub);
  {
    std::lock_guard<std::mutex> guard(video->send_timing_mutex);
    EXPECT_EQ(video->layer_send_figures[0].history_figures[1],
              histories.at(MakeStreamKey(kVideoSub, kVideoSsrcs[0])).second);
  }
  VXAudioEncodeInfo* audio = chain.context.find_audio_encode_info(kAudioSub);
  std::lock_guard<std::mutex> guard(audio->send_figures_mutex);
  EXPECT_EQ(audio->stream_figures.count(kAudioSsrcs[0]), 1u);
}

// QoS feedback stores the observer's first-complete time (-1: none yet).
TEST(SendStatistics, QosFeedbackStoresTheObserversFigure) {
  StatsChain chain;
  chain.Start();
  chain.node->on_qos_feedback(VXNetQoSFeedbackInfo(), chain.clock.ms);
  EXPECT_EQ(chain.context.network_state().qos_feedback_figure.load(), -1);
}

// ---- configuration ----

// The configuration notice addressed to the node re-reads the global
// context on the network queue, unless the context turns updates off.
TEST(SendStreamRegistry, ConfigurationNoticeAppliesTheSendPriorities) {
  for (const bool updates : {true, false}) {
    SCOPED_TRACE(updates ? "updates on" : "updates off");
    StatsChain chain;
    chain.Start();
    ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
    chain.Flush();
    auto controller = chain.node->controller();
    const int32_t before = controller->category_priorities().at(3);
    chain.context.settings().network.enable_network_configure_update = updates;
    chain.context.settings().network.send_priority[3] = 5;  // video media
    VXMessage notice(Node::kMsgAddressedCopy);
    notice.set_text(4002, "SSCC");
    ASSERT_TRUE(chain.node->handle_message(notice));
    // The queued notice is taken with the next packet pushed into the node.
    ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
    chain.Flush();
    EXPECT_EQ(controller->category_priorities().at(3), updates ? 5 : before);
    EXPECT_EQ(controller->FindSessionObserver(kVideoSub)->priority(), updates ? 5 : before);
  }
}

// The allocation switches of the configuration document reach the
// controller: without "enable_desired_bwa" no sub-pipeline gets a share.
// With desired allocation on, the water-filling allocator's results reach the
// stream's send record at the statistics tick. (With it off the older
// allocator shares the rate from the controller's network figures; its cases
// are in the controller and allocator tests.)
TEST(SendStatistics, DesiredAllocationReachesTheSendRecord) {
  StatsChain chain;
  auto configure = std::make_shared<VnmConfigure>();
  configure->enable_desired_bwa = true;
  chain.context.set_network_configure(configure);
  chain.Start();
  const VXVideoSendInfo* send = chain.context.find_video_send_info(kVideoSub);
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(send->allocation_time_ms.load(), 0);
  ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
  chain.Flush();
  for (int tick = 0; tick < 5; ++tick) {
    chain.clock.ms += 100;
    chain.node->stats_tick(chain.clock.ms);
  }
  EXPECT_EQ(send->allocation_time_ms.load(), chain.clock.ms);
  // The allocation's send rate also goes to the engine-wide history (empty,
  // its maximum would be the smallest int), and the sub-pipeline's resilience
  // figures to the encode record.
  const int32_t send_bps = send->allocated_send_bps.load();
  VXNetworkStateRecord& state = chain.context.network_state();
  {
    std::lock_guard<std::mutex> guard(state.video_send_rate_mutex);
    EXPECT_EQ(state.video_send_rate_history.max_within(60000), send_bps);
    EXPECT_EQ(state.video_send_rate_history.min_within(60000), send_bps);
  }
  VXNetworkBWA::SubPipelineStatus status;
  chain.node->controller()->GetStreamAllocation(&status, kVideoSub);
  VXVideoEncodeInfo* encode = chain.context.find_video_encode_info(kVideoSub);
  ASSERT_NE(encode, nullptr);
  {
    std::lock_guard<std::mutex> guard(encode->send_timing_mutex);
    EXPECT_EQ(encode->allocation_figures, status.controller);
  }
  // The pipeline record takes the total the encode record got as its target.
  VXPipelineInfo* record = chain.context.find_pipeline_info(static_cast<int32_t>(kVideoSub));
  ASSERT_NE(record, nullptr);
  EXPECT_GT(encode->allocated_target_bps.load(), 0);
  EXPECT_EQ(record->allocation_total_bps.load(), encode->allocated_target_bps.load());
}

// ---- detector mode ----

// With a maximum bitrate the node runs the network detector: its probe
// results land in the probe sub-pipeline's record and message 1021 tells of
// them.
TEST(SendStatistics, DetectorResultsReachThePipelineRecord) {
  constexpr uint32_t kProbeSub = NetSenderSideCongestionController::kDetectorSubPipelineId;
  StatsChain chain(/*bitrate_report=*/false, /*max_bitrate_kbps=*/1500);
  chain.context.add_pipeline_info(static_cast<int32_t>(kProbeSub), true, 1);
  const int64_t start = chain.clock.ms;
  chain.Start();
  auto controller = chain.node->controller();
  NetworkDetector* detector = controller->network_detector();
  ASSERT_NE(detector, nullptr);
  EXPECT_EQ(detector->max_bitrate(), 1500000);
  // Probing starts 1000 ms after the detector was made; feedback of twelve
  // probe packets, all received, gives a result at the next decision.
  detector->on_process(start + 1000);
  TransportFeedbackReport report;
  for (int i = 0; i < 12; ++i) {
    PacketFeedbackResult p;
    p.sent.send_time_us = (start + 1100 + 10 * i) * 1000;
    p.sent.size = 200;
    p.sent.sequence_number = i;
    p.receive_time_us = p.sent.send_time_us + 40000;
    report.packet_results.push_back(p);
  }
  report.feedback_time_us = (start + 1100 + 110 + 50) * 1000;
  detector->on_transport_feedback(report);
  EXPECT_TRUE(chain.log.of_type(Node::kMsgProbeResult).empty());
  detector->on_process(start + 2001);
  const auto results = chain.log.of_type(Node::kMsgProbeResult);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].id, kProbeSub);
  VXPipelineInfo* record = chain.context.find_pipeline_info(static_cast<int32_t>(kProbeSub));
  ASSERT_NE(record, nullptr);
  std::lock_guard<std::mutex> guard(record->send_stats_mutex);
  EXPECT_EQ(record->probe_rtt_ms, detector->rtt_ms());
  EXPECT_GT(record->probe_rtt_ms, 0);
  EXPECT_EQ(record->probe_loss, 0.0f);
  EXPECT_EQ(record->probe_score, 1);
}

// Without a maximum bitrate there is no detector.
TEST(SendStatistics, NoDetectorWithoutAMaximumBitrate) {
  StatsChain chain;
  chain.Start();
  EXPECT_EQ(chain.node->controller()->network_detector(), nullptr);
}


// The tick hands the controller two traffic figures of each track record:
// the last second of its first per-layer window / 100 and of its separate
// traffic window; negative sums count as 0.
TEST(SendStatistics, TickHandsTheTrafficFiguresToTheSessionObserver) {
  struct Row {
    std::vector<int32_t> layer_samples;
    std::vector<int32_t> traffic_samples;
    uint32_t packets_per_frame;
    uint32_t round_time;
  };
  const Row rows[] = {
      {{500, 750}, {3000, 2000}, 12, 5000},
      {{}, {}, 0, 0},
      {{-900}, {-40}, 0, 0},
  };
  for (const Row& r : rows) {
    StatsChain chain;
    chain.Start();
    ASSERT_EQ(chain.Push(kVideoSub, 0, kVideoSsrcs[0], 2), 0);
    chain.Flush();
    VXTrackStreamInfo* track = chain.context.find_track_info(kVideoSub);
    {
      std::lock_guard<std::mutex> guard(track->packetizer_mutex);
      ASSERT_FALSE(track->windows_a.empty());
      for (int32_t v : r.layer_samples) track->windows_a[0].add(v);
      for (int32_t v : r.traffic_samples) track->traffic_window.add(v);
    }
    chain.node->stats_tick(chain.clock.ms);
    auto observer = chain.node->controller()->FindSessionObserver(kVideoSub);
    ASSERT_NE(observer, nullptr);
    EXPECT_EQ(observer->limits().packets_per_frame, r.packets_per_frame);
    EXPECT_EQ(observer->limits().rtx_round_time_ms, r.round_time);
  }
}

}  // namespace
}  // namespace send_statistics_test
}  // namespace vexa
