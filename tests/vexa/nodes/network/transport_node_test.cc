// The network transport node, made through the node factory catalogue, and
// the adapters it makes: packets cross between the pipelines of two engines
// over a loopback pair of RTP transports on one network thread.
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "rtc/util/base64.h"
#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/fec/vx_net_fec_generator_node.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/nodes/network/vx_net_transport_node.h"
#include "src/vexa/webrtc_impl/webrtc/pc/srtp_transport.h"
#include "tests/vexa/nodes/network/loopback_rtp_transport.h"
#include "tests/vexa/webrtc_impl/transport_test_support.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace {

using TBytes = std::vector<uint8_t>;

class TransportTestClock : public VXClock {
 public:
  int64_t now() const override { return ns; }
  int64_t ns = 5'000'000'000;
};

class TransportCollector : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    buffers.push_back(std::move(buffer));
    return kVXFlowOk;
  }
  std::vector<std::unique_ptr<VXBuffer>> buffers;
};

VXPortProperties TransportPortKind(int32_t kind, uint32_t pipeline_id = 0) {
  return {{kVXPortTransportKind, VXMessageValue::from_int(kind)},
          {kVXPortPipelineId, VXMessageValue::from_u32(pipeline_id)}};
}

// The wire bytes of an RTP buffer, which stays where it is.
TBytes WireOf(std::unique_ptr<VXBuffer>& buffer) {
  VXNetRtpPacket packet(std::move(buffer));
  TBytes wire = packet.Serialize();
  buffer = packet.Release();
  return wire;
}

// One engine's network pipeline holding a transport node, with pushers on
// its two input ports, a collector on its RTCP port and one collector per
// receiving pipeline.
class TransportEngine {
 public:
  explicit TransportEngine(rtc::Thread* network, bool wire_ports = true) : network_(network) {
    build_node_factory_map(&factories_);
    config_.pipeline_id = 1;
    pipeline_ = std::make_unique<VXPipeline>(&factories_, &context, "net", &manager, &config_);
    VXNetTransportNodeConfig node_config;
    node_config.transport_thread = network;
    node_config.clock = clock;
    node = dynamic_cast<VXNetTransportNode*>(pipeline_->create_node("NTra", "transport",
                                                                     &node_config));
    if (node == nullptr || !wire_ports) return;
    rtp_in_ = Own(std::make_unique<VXNode>());
    rtcp_in_ = Own(std::make_unique<VXNode>());
    rtcp_out = Own(std::make_unique<TransportCollector>());
    rtp_in_->link_to({}, node, TransportPortKind(kVXTransportPacedIn), kVXLinkPush);
    rtcp_in_->link_to({}, node, TransportPortKind(kVXTransportRtcpIn), kVXLinkPush);
    node->link_to(TransportPortKind(kVXTransportRtcpOut), rtcp_out, {}, kVXLinkPush);
    node->set_send_over_callback([this](bool sent, int64_t id, int64_t ms) {
      send_over.push_back({sent, id, ms});
    });
  }

  VXTrackStreamInfo* AddTrack(int32_t id, int32_t media_type, bool send) {
    context.add_track_info(id, 1);
    VXTrackStreamInfo* track = context.find_track_info(id);
    track->media_type = media_type;
    track->is_send = send;
    track->media_ssrcs = {static_cast<int32_t>(0x1000 + id)};
    track->media_ssrc = 0x1000 + static_cast<uint32_t>(id);
    track->payload_types = {static_cast<uint8_t>(96 + id)};
    track->rtp_extensions =
        media_type == 2 ? DefaultVideoExtensionMap() : DefaultAudioExtensionMap();
    return track;
  }
  TransportCollector* ReceivePort(uint32_t id) {
    TransportCollector* collector = Own(std::make_unique<TransportCollector>());
    node->link_to(TransportPortKind(kVXTransportStreamOut, id), collector, {}, kVXLinkPush);
    collector->set_state(kVXStateReady);
    collector->set_state(kVXStatePlaying);
    return collector;
  }
  bool Play() {
    for (VXNode* n : owned_) {
      n->set_state(kVXStateReady);
      n->set_state(kVXStatePlaying);
    }
    node->set_state(kVXStateReady);
    return node->set_state(kVXStatePlaying) == 0 && node->state() == kVXStatePlaying;
  }
  int32_t PushRtp(std::unique_ptr<VXBuffer> buffer) {
    return rtp_in_->first_output_port()->push_buffer(std::move(buffer));
  }
  int32_t PushRtcp(std::unique_ptr<VXBuffer> buffer) {
    return rtcp_in_->first_output_port()->push_buffer(std::move(buffer));
  }
  // Waits until the network thread has handled everything posted so far.
  void Flush() { network_->Invoke<void>(RTC_FROM_HERE, [] {}); }
  template <class Fn>
  auto OnNetwork(Fn&& fn) {
    return network_->Invoke<decltype(fn())>(RTC_FROM_HERE, std::forward<Fn>(fn));
  }

  VXGlobalContext context;
  VXMessageManager manager;
  std::shared_ptr<TransportTestClock> clock = std::make_shared<TransportTestClock>();
  VXNetTransportNode* node = nullptr;
  TransportCollector* rtcp_out = nullptr;
  std::vector<std::tuple<bool, int64_t, int64_t>> send_over;

 private:
  template <class N>
  N* Own(std::unique_ptr<N> n) {
    N* raw = n.get();
    owned_.push_back(raw);
    pipeline_->add_node(std::move(n));
    return raw;
  }

  rtc::Thread* network_;
  VXNodeFactoryMap factories_;
  VXPipelineConfig config_;
  std::unique_ptr<VXPipeline> pipeline_;
  VXNode* rtp_in_ = nullptr;
  VXNode* rtcp_in_ = nullptr;
  std::vector<VXNode*> owned_;
};

std::unique_ptr<VXBuffer> RtpBuffer(uint32_t pipeline_id, uint32_t ssrc, int32_t packet_type,
                                    int64_t packet_id, const TBytes& payload) {
  VXNetRtpPacket packet(DefaultVideoExtensionMap());
  packet.SetSsrc(ssrc);
  packet.SetPayloadType(96);
  packet.SetSequenceNumber(4242);
  packet.SetTimestamp(90000);
  std::memcpy(packet.AllocatePayload(payload.size()), payload.data(), payload.size());
  packet.meta()->pipeline_id = pipeline_id;
  packet.meta()->packet_type = packet_type;
  packet.meta()->packet_id = packet_id;
  return packet.Release();
}

std::unique_ptr<VXBuffer> RtcpBuffer(const TBytes& bytes, std::vector<int32_t> ids) {
  auto buffer = std::make_unique<VXBuffer>(kVXBufferRtcp);
  auto memory = std::make_unique<VXByteMemory>(bytes.size());
  memory->append(bytes.data(), bytes.size());
  buffer->attach_memory(std::move(memory));
  for (int32_t id : ids) buffer->rtcp_meta()->stream_ids.insert(id);
  return buffer;
}

TBytes BytesOfRtcp(const VXBuffer& buffer) {
  const VXByteMemory* memory = buffer.memory_at(0)->byte_memory();
  return TBytes(memory->data(), memory->data() + memory->size());
}

class TransportNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    network_ = rtc::Thread::Create();
    network_->SetName("net_test", nullptr);
    network_->Start();
  }
  void TearDown() override { network_->Stop(); }

  std::unique_ptr<rtc::Thread> network_;
  LoopbackRtpTransport a_{DefaultVideoExtensionMap()};
  LoopbackRtpTransport b_{DefaultVideoExtensionMap()};
};

TEST_F(TransportNodeTest, RtpAndRtcpCrossFromOneEngineToTheOther) {
  TransportEngine sender(network_.get());
  TransportEngine receiver(network_.get());
  a_.set_peer(&b_);
  sender.AddTrack(7, 2, true);
  VXTrackStreamInfo* remote = receiver.AddTrack(9, 2, false);
  remote->media_ssrc = 0x1007;  // the sender's SSRC
  remote->fec_ssrcs = {0x2007};
  TransportCollector* stream = receiver.ReceivePort(9);
  ASSERT_TRUE(sender.Play());
  ASSERT_TRUE(receiver.Play());
  EXPECT_TRUE(sender.node->link_rtp_transport(&a_, 7));
  EXPECT_TRUE(receiver.node->link_rtp_transport(&b_, 9));
  EXPECT_EQ(a_.announced_ssrcs, (std::vector<uint32_t>{0x1007}));

  auto media = RtpBuffer(7, 0x1007, 4, 17, {1, 2, 3, 4, 5});
  const TBytes media_wire = WireOf(media);
  EXPECT_EQ(sender.PushRtp(std::move(media)), 0);
  EXPECT_EQ(sender.PushRtp(RtpBuffer(7, 0x2007, 1, 18, {9, 9})), 0);
  EXPECT_EQ(sender.PushRtcp(RtcpBuffer({0x80, 0xC9, 0x00, 0x01, 0, 0, 0x10, 0x07}, {7})), 0);
  sender.Flush();

  ASSERT_EQ(a_.sent.size(), 3u);
  EXPECT_EQ(a_.sent[0].bytes, media_wire);
  EXPECT_EQ(a_.sent[0].options.packet_id, 17);
  EXPECT_EQ(a_.sent[0].options.media_kind, 1);
  EXPECT_EQ(a_.sent[0].flags, 1);
  EXPECT_FALSE(a_.sent[0].rtcp);
  EXPECT_EQ(a_.sent[1].options.media_kind, -1);  // FEC leaves the index unset
  EXPECT_TRUE(a_.sent[2].rtcp);
  EXPECT_EQ(a_.sent[2].options.packet_id, -1);

  ASSERT_EQ(stream->buffers.size(), 2u);
  const VXRtpMeta& first = *stream->buffers[0]->rtp_meta();
  EXPECT_EQ(WireOf(stream->buffers[0]), media_wire);
  EXPECT_EQ(first.pipeline_id, 9u);
  EXPECT_EQ(first.packet_type, 4);
  EXPECT_EQ(first.media_type, 2);
  EXPECT_EQ(first.arrival_time_ms, 5000);
  EXPECT_EQ(stream->buffers[1]->rtp_meta()->packet_type, 1);

  ASSERT_EQ(receiver.rtcp_out->buffers.size(), 1u);
  EXPECT_EQ(BytesOfRtcp(*receiver.rtcp_out->buffers[0]),
            (TBytes{0x80, 0xC9, 0x00, 0x01, 0, 0, 0x10, 0x07}));
  EXPECT_EQ(receiver.rtcp_out->buffers[0]->rtcp_meta()->stream_ids,
            (std::unordered_set<int32_t>{9}));
  EXPECT_EQ(receiver.rtcp_out->buffers[0]->rtcp_meta()->value, 1);

  // Every packet the transport reports with a positive id reaches the
  // send-over callback with the node clock in ms; the RTCP one (-1) does not.
  EXPECT_EQ(sender.send_over, (std::vector<std::tuple<bool, int64_t, int64_t>>{
                                  {true, 17, 5000}, {true, 18, 5000}}));
}

TEST_F(TransportNodeTest, MediaKindIndexFollowsTheTrackRecord) {
  struct Case {
    int32_t media_type;
    bool screen;
    int32_t packet_type;
    int32_t kind;
  };
  const Case cases[] = {{1, false, 4, 0}, {1, true, 4, 2}, {2, false, 4, 1},
                        {2, true, 4, 3},  {2, false, 1, -1}, {2, false, 2, -1},
                        {3, false, 4, -1}};
  TransportEngine engine(network_.get());
  ASSERT_TRUE(engine.Play());
  uint32_t id = 20;
  for (const Case& c : cases) {
    engine.AddTrack(static_cast<int32_t>(id), c.media_type, true)->screen = c.screen;
    ASSERT_TRUE(engine.node->link_rtp_transport(&a_, id));
    engine.PushRtp(RtpBuffer(id, 1, c.packet_type, 1, {7}));
    engine.Flush();
    ASSERT_FALSE(a_.sent.empty());
    EXPECT_EQ(a_.sent.back().options.media_kind, c.kind)
        << "media " << c.media_type << " screen " << c.screen << " type " << c.packet_type;
    ++id;
  }
}

TEST_F(TransportNodeTest, PlayingNeedsEveryPortAndTheCallback) {
  TransportEngine bare(network_.get(), false);
  bare.node->set_state(kVXStateReady);
  EXPECT_EQ(bare.node->set_state(kVXStatePlaying), 1);
  EXPECT_EQ(bare.node->state(), kVXStateReady);
  EXPECT_EQ(bare.node->on_push_buffer(nullptr, RtpBuffer(1, 1, 4, 1, {1})), 1001);

  TransportEngine wired(network_.get());
  wired.node->set_state(kVXStateReady);
  EXPECT_EQ(wired.node->on_push_buffer(nullptr, RtpBuffer(1, 1, 4, 1, {1})), 1001);
  EXPECT_TRUE(wired.Play());
}

TEST_F(TransportNodeTest, PipelinesOfOneTransportShareItsAdapter) {
  TransportEngine engine(network_.get());
  engine.AddTrack(3, 1, false);
  engine.AddTrack(4, 2, false);
  engine.ReceivePort(3);
  engine.ReceivePort(4);
  ASSERT_TRUE(engine.Play());
  ASSERT_TRUE(engine.node->link_rtp_transport(&a_, 3));
  ASSERT_TRUE(engine.node->link_rtp_transport(&a_, 4));
  EXPECT_FALSE(engine.node->link_rtp_transport(&b_, 3));  // duplicate keeps the first
  auto adapter = engine.node->adapter_of(3);
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(engine.node->adapter_of(4), adapter);
  EXPECT_EQ(adapter->transport(), &a_);

  engine.OnNetwork([&] { a_.Receive({0x80, 0xC8, 0, 0}, true); });
  ASSERT_EQ(engine.rtcp_out->buffers.size(), 1u);
  EXPECT_EQ(engine.rtcp_out->buffers[0]->rtcp_meta()->stream_ids,
            (std::unordered_set<int32_t>{3, 4}));

  EXPECT_TRUE(engine.node->unlink_rtp_transport(3));
  EXPECT_FALSE(engine.node->unlink_rtp_transport(3));
  engine.OnNetwork([&] { a_.Receive({0x80, 0xC8, 0, 0}, true); });
  ASSERT_EQ(engine.rtcp_out->buffers.size(), 2u);
  EXPECT_EQ(engine.rtcp_out->buffers[1]->rtcp_meta()->stream_ids,
            (std::unordered_set<int32_t>{4}));
  // Pipeline 3's sink is gone from the demuxer, pipeline 4's stays.
  EXPECT_EQ(a_.demuxer.SinkBySsrc(0x1003), nullptr);
  EXPECT_NE(a_.demuxer.SinkBySsrc(0x1004), nullptr);
}

TEST_F(TransportNodeTest, UpdateMovesThePipelineAndDropsTheUnusedAdapter) {
  TransportEngine engine(network_.get());
  engine.AddTrack(5, 2, false);
  engine.ReceivePort(5);
  ASSERT_TRUE(engine.Play());
  ASSERT_TRUE(engine.node->link_rtp_transport(&a_, 5));
  std::weak_ptr<VXNetRtpTransportAdapter> old = engine.node->adapter_of(5);
  EXPECT_TRUE(engine.node->update_rtp_transport(&a_, 5));
  EXPECT_EQ(engine.node->adapter_of(5), old.lock());

  EXPECT_TRUE(engine.node->update_rtp_transport(&b_, 5));
  EXPECT_TRUE(old.expired());
  EXPECT_EQ(a_.demuxer.SinkBySsrc(0x1005), nullptr);
  EXPECT_NE(b_.demuxer.SinkBySsrc(0x1005), nullptr);
  // Signals of the old transport reach nothing any more.
  engine.OnNetwork([&] { a_.Receive({0x80, 0xC8, 0, 0}, true); });
  EXPECT_TRUE(engine.rtcp_out->buffers.empty());

  // An update of a pipeline that is not linked links it.
  engine.AddTrack(6, 2, false);
  EXPECT_TRUE(engine.node->update_rtp_transport(&b_, 6));
  EXPECT_EQ(engine.node->adapter_of(6), engine.node->adapter_of(5));
}

// The FEC generator's repair packets name their sub-pipeline, so the transport
// node sends them over that pipeline's transport beside the media.
TEST_F(TransportNodeTest, RepairPacketsOfTheFecGeneratorLeaveThroughTheirPipeline) {
  class BatchCollector : public VXNode {
   public:
    int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
      buffers.push_back(std::move(buffer));
      return kVXFlowOk;
    }
    int32_t on_push_buffers(VXInputPort*, VXBufferBatch* batch) override {
      for (auto& b : batch->buffers) buffers.push_back(std::move(b));
      batch->buffers.clear();
      return kVXFlowOk;
    }
    std::vector<std::unique_ptr<VXBuffer>> buffers;
  };
  TransportEngine engine(network_.get());
  VXTrackStreamInfo* track = engine.AddTrack(8, 2, true);
  track->fec_type = 1;
  track->red_payload_type = 100;
  track->fec_payload_type = 120;
  track->fec_ssrcs = {0x2008};
  engine.context.add_video_send_stream(8, 1, 1);
  {
    VXVideoSendInfo* video = engine.context.find_video_send_info(8);
    std::lock_guard<std::mutex> lock(video->fec.mutex);
    video->fec.normal.fec_rate = 256;
  }
  ASSERT_TRUE(engine.Play());
  ASSERT_TRUE(engine.node->link_rtp_transport(&a_, 8));

  VXNodeFactoryMap factories;
  build_node_factory_map(&factories);
  VXMessageManager manager;
  VXPipelineConfig config;
  config.pipeline_id = 8;
  VXPipeline send(&factories, &engine.context, "send", &manager, &config);
  VXNetFecGeneratorConfig fec;
  VXNode* generator = send.create_node("NFG", "net_fec_generator", &fec);
  ASSERT_NE(generator, nullptr);
  auto pusher_owned = std::make_unique<VXNode>();
  auto collector_owned = std::make_unique<BatchCollector>();
  VXNode* pusher = pusher_owned.get();
  BatchCollector* collector = collector_owned.get();
  send.add_node(std::move(pusher_owned));
  send.add_node(std::move(collector_owned));
  pusher->link_to({}, generator, {}, kVXLinkPush);
  generator->link_to({}, collector, {}, kVXLinkPush);
  for (VXNode* n : {pusher, generator, static_cast<VXNode*>(collector)}) {
    n->set_state(kVXStateReady);
    n->set_ports_flag(true);
    n->set_state(kVXStatePlaying);
  }
  VXBufferBatch frame;
  for (uint16_t seq = 1; seq <= 4; ++seq) {
    VXNetRtpPacket p(DefaultVideoExtensionMap());
    p.SetSsrc(0x1008);
    p.SetPayloadType(96);
    p.SetSequenceNumber(seq);
    p.SetMarker(seq == 4);
    std::memset(p.AllocatePayload(200), seq, 200);
    p.meta()->media_type = 2;
    p.meta()->pipeline_id = 8;
    frame.buffers.push_back(p.Release());
  }
  pusher->first_output_port()->push_buffers(&frame);
  size_t repairs = 0;
  for (const auto& b : collector->buffers) repairs += b->rtp_meta()->packet_type == 1 ? 1 : 0;
  ASSERT_GT(repairs, 0u);
  const size_t total = collector->buffers.size();
  for (auto& b : collector->buffers) engine.PushRtp(std::move(b));
  engine.Flush();
  ASSERT_EQ(a_.sent.size(), total);
  size_t repair_sent = 0;
  for (const auto& out : a_.sent) {
    const auto& bytes = out.bytes;
    ASSERT_GE(bytes.size(), 12u);
    const uint32_t ssrc = (uint32_t{bytes[8]} << 24) | (uint32_t{bytes[9]} << 16) |
                          (uint32_t{bytes[10]} << 8) | bytes[11];
    repair_sent += ssrc == 0x2008 ? 1 : 0;
  }
  EXPECT_EQ(repair_sent, repairs);
}

TEST_F(TransportNodeTest, SendsThatCannotGoOutAreDropped) {
  TransportEngine engine(network_.get());
  engine.AddTrack(8, 1, true);
  ASSERT_TRUE(engine.Play());
  engine.PushRtp(RtpBuffer(8, 1, 4, 1, {1}));  // no transport yet
  engine.PushRtcp(RtcpBuffer({0x80, 0xC9, 0, 0}, {}));  // no pipeline id
  engine.Flush();
  EXPECT_TRUE(a_.sent.empty());
  ASSERT_TRUE(engine.node->link_rtp_transport(&a_, 8));
  EXPECT_TRUE(a_.demuxer.SinkBySsrc(0x1008) == nullptr);  // a send pipeline has no sink
  a_.writable = false;
  engine.PushRtp(RtpBuffer(8, 1, 4, 1, {1}));
  engine.Flush();
  EXPECT_TRUE(a_.sent.empty());
  a_.writable = true;
  engine.PushRtp(RtpBuffer(8, 1, 4, 1, {1}));
  engine.Flush();
  EXPECT_EQ(a_.sent.size(), 1u);
  // A link without a track record binds but answers false.
  EXPECT_FALSE(engine.node->link_rtp_transport(&a_, 99));
  EXPECT_NE(engine.node->adapter_of(99), nullptr);
}

TEST_F(TransportNodeTest, ArrivalsFollowTheNodeState) {
  TransportEngine engine(network_.get());
  engine.AddTrack(2, 1, false);
  TransportCollector* stream = engine.ReceivePort(2);
  ASSERT_TRUE(engine.node->link_rtp_transport(&b_, 2));
  const TBytes rtcp{0x80, 0xC8, 0, 0};
  auto deliver = [&] {
    engine.OnNetwork([&] {
      auto buffer = RtpBuffer(0, 0x1002, 4, -1, {1});
      b_.Receive(WireOf(buffer), false);
      b_.Receive(rtcp, true);
    });
  };
  engine.node->set_state(kVXStateReady);
  deliver();  // neither RTP nor RTCP before playing
  EXPECT_TRUE(stream->buffers.empty());
  EXPECT_TRUE(engine.rtcp_out->buffers.empty());
  ASSERT_TRUE(engine.Play());
  deliver();
  EXPECT_EQ(stream->buffers.size(), 1u);
  EXPECT_EQ(engine.rtcp_out->buffers.size(), 1u);
  engine.node->set_state(kVXStatePaused);
  deliver();
  EXPECT_EQ(stream->buffers.size(), 2u);  // RTP still delivered
  EXPECT_EQ(engine.rtcp_out->buffers.size(), 1u);  // RTCP dropped
}

TEST_F(TransportNodeTest, ReceivePortRuleAndSinkReadiness) {
  TransportEngine engine(network_.get());
  engine.AddTrack(11, 2, false);
  ASSERT_TRUE(engine.Play());
  ASSERT_TRUE(engine.node->link_rtp_transport(&a_, 11));
  // The sink is not ready before the pipeline's receive port exists.
  EXPECT_FALSE(engine.OnNetwork([&] { return a_.demuxer.AcceptsSsrc(0x100B); }));
  VXOutputPort* first = engine.node->request_new_output_port(TransportPortKind(3, 11));
  first->set_active(true);
  EXPECT_TRUE(engine.OnNetwork([&] { return a_.demuxer.AcceptsSsrc(0x100B); }));
  VXOutputPort* second = engine.node->request_new_output_port(TransportPortKind(3, 11));
  EXPECT_NE(second, first);  // linked: a new port replaces the recorded one
  EXPECT_EQ(engine.node->receive_port_of(11), second);

  VXOutputPort* lone = engine.node->request_new_output_port(TransportPortKind(3, 12));
  EXPECT_EQ(engine.node->request_new_output_port(TransportPortKind(3, 12)), lone);
  EXPECT_EQ(engine.node->request_new_output_port(TransportPortKind(0)), nullptr);
  engine.node->release_output_port_by_pipeline_id(12);
  EXPECT_EQ(engine.node->receive_port_of(12), nullptr);
}

TEST_F(TransportNodeTest, DestroyingTheNodeUnlinksEveryPipeline) {
  {
    TransportEngine engine(network_.get());
    engine.AddTrack(13, 2, false);
    engine.AddTrack(14, 1, false);
    engine.ReceivePort(13);
    engine.ReceivePort(14);
    ASSERT_TRUE(engine.node->link_rtp_transport(&a_, 13));
    ASSERT_TRUE(engine.node->link_rtp_transport(&a_, 14));
    EXPECT_NE(a_.demuxer.SinkBySsrc(0x100D), nullptr);
  }
  EXPECT_EQ(a_.demuxer.SinkBySsrc(0x100D), nullptr);
  EXPECT_EQ(a_.demuxer.SinkBySsrc(0x100E), nullptr);
  // The adapter went with the node: the transport's signals reach nothing.
  network_->Invoke<void>(RTC_FROM_HERE, [&] { a_.Receive({0x80, 0xC8, 0, 0}, true); });
}

TEST_F(TransportNodeTest, ProtectionFailureCountsReachTheContext) {
  TransportEngine engine(network_.get());
  engine.AddTrack(15, 1, true);
  ASSERT_TRUE(engine.node->link_rtp_transport(&a_, 15));
  engine.OnNetwork([&] {
    a_.SignalSrtpUnprotectFailed(4);
    a_.SignalSrtcpUnprotectFailed(2);
  });
  EXPECT_EQ(engine.context.rtp_unprotect_failures.load(), 4);
  EXPECT_EQ(engine.context.rtcp_unprotect_failures.load(), 2);
}

// The engine's own SRTP transports, joined by one wire, bound to two
// engines' transport nodes: media and RTCP cross protected, and the sent
// reports and unprotect failures the transports raise reach the engines.
cricket::CryptoParams TransportNodeSdesKey(char seed) {
  std::string key;
  for (int i = 0; i < 30; ++i) key.push_back(static_cast<char>(seed + i));
  cricket::CryptoParams params;
  params.tag = 1;
  params.cipher_suite = "AES_CM_128_HMAC_SHA1_80";
  params.key_params = "inline:" + vedodado::Base64Encode(key);
  return params;
}

TEST_F(TransportNodeTest, RealSrtpTransportsCarryPacketsBetweenEngines) {
  corvane_test::FakePacketTransport wire_a("a");
  corvane_test::FakePacketTransport wire_b("b");
  webrtc::SrtpTransport srtp_a(true);
  webrtc::SrtpTransport srtp_b(true);
  network_->Invoke<void>(RTC_FROM_HERE, [&] {
    wire_a.LinkTo(&wire_b);
    wire_b.LinkTo(&wire_a);
    ASSERT_TRUE(srtp_a.SetSrtpSendKey(TransportNodeSdesKey('a')).ok());
    ASSERT_TRUE(srtp_a.SetSrtpReceiveKey(TransportNodeSdesKey('b')).ok());
    ASSERT_TRUE(srtp_b.SetSrtpSendKey(TransportNodeSdesKey('b')).ok());
    ASSERT_TRUE(srtp_b.SetSrtpReceiveKey(TransportNodeSdesKey('a')).ok());
    srtp_a.SetRtpPacketTransport(&wire_a);
    srtp_b.SetRtpPacketTransport(&wire_b);
    wire_a.SetWritable(true);
    wire_b.SetWritable(true);
    srtp_a.set_transport_enabled(true);
    srtp_b.set_transport_enabled(true);
  });
  TransportEngine sender(network_.get());
  TransportEngine receiver(network_.get());
  sender.AddTrack(7, 2, true);
  VXTrackStreamInfo* remote = receiver.AddTrack(9, 2, false);
  remote->media_ssrc = 0x1007;
  TransportCollector* stream = receiver.ReceivePort(9);
  ASSERT_TRUE(sender.Play());
  ASSERT_TRUE(receiver.Play());
  ASSERT_TRUE(sender.node->link_rtp_transport(&srtp_a, 7));
  ASSERT_TRUE(receiver.node->link_rtp_transport(&srtp_b, 9));

  auto media = RtpBuffer(7, 0x1007, 4, 17, {1, 2, 3, 4, 5, 6, 7, 8});
  const TBytes media_wire = WireOf(media);
  const TBytes rtcp = {0x80, 0xC9, 0x00, 0x01, 0, 0, 0x10, 0x07};
  EXPECT_EQ(sender.PushRtp(std::move(media)), 0);
  EXPECT_EQ(sender.PushRtcp(RtcpBuffer(rtcp, {7})), 0);
  sender.Flush();

  // On the wire the packets are protected (the RTP one gains its 10-byte tag).
  const auto sent = network_->Invoke<std::vector<TBytes>>(RTC_FROM_HERE,
                                                          [&] { return wire_a.sent(); });
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].size(), media_wire.size() + 10);
  EXPECT_NE(TBytes(sent[0].begin(), sent[0].begin() + static_cast<long>(media_wire.size())),
            media_wire);

  ASSERT_EQ(stream->buffers.size(), 1u);
  EXPECT_EQ(WireOf(stream->buffers[0]), media_wire);
  EXPECT_EQ(stream->buffers[0]->rtp_meta()->pipeline_id, 9u);
  EXPECT_EQ(stream->buffers[0]->rtp_meta()->packet_type, 4);
  ASSERT_EQ(receiver.rtcp_out->buffers.size(), 1u);
  EXPECT_EQ(BytesOfRtcp(*receiver.rtcp_out->buffers[0]), rtcp);
  EXPECT_EQ(receiver.rtcp_out->buffers[0]->rtcp_meta()->stream_ids,
            (std::unordered_set<int32_t>{9}));

  // The packet transport's sent report travels through the transport's
  // signal to the send-over callback.
  network_->Invoke<void>(RTC_FROM_HERE,
                         [&] { wire_a.SignalSentPacket(&wire_a, rtc::SentPacket(17, 0)); });
  EXPECT_EQ(sender.send_over,
            (std::vector<std::tuple<bool, int64_t, int64_t>>{{true, 17, 5000}}));

  // A tampered copy fails to unprotect: dropped and counted in the context.
  TBytes tampered = sent[0];
  tampered.back() ^= 0xFF;
  network_->Invoke<void>(RTC_FROM_HERE, [&] { wire_b.Receive(tampered, -1); });
  EXPECT_EQ(stream->buffers.size(), 1u);
  EXPECT_EQ(receiver.context.rtp_unprotect_failures.load(), 1);
  EXPECT_EQ(receiver.context.rtcp_unprotect_failures.load(), 0);
}

// The adapter on its own.
class RecordingSink : public RtpPacketSinkInterface {
 public:
  explicit RecordingSink(int* destroyed) : destroyed_(destroyed) {}
  ~RecordingSink() override { ++*destroyed_; }
  void OnRtpPacket(std::unique_ptr<VXNetRtpPacketReceived>) override {}
  bool AcceptsSsrc(uint32_t) const override { return true; }

 private:
  int* destroyed_;
};

TEST_F(TransportNodeTest, AdapterKeepsRefusedSinksAndIgnoresUnsetCallbacks) {
  auto adapter = std::make_shared<VXNetRtpTransportAdapter>(&a_, network_.get());
  network_->Invoke<void>(RTC_FROM_HERE, [&] {
    a_.Receive({0x80, 0xC8, 0, 0}, true);  // no callback yet: ignored
    int destroyed = 0;
    RtpDemuxerCriteria criteria;
    criteria.ssrcs = {77};
    a_.refuse_sinks = true;
    EXPECT_FALSE(adapter->register_sink(criteria, std::make_unique<RecordingSink>(&destroyed), 1));
    EXPECT_TRUE(adapter->has_sink(1));
    a_.refuse_sinks = false;
    EXPECT_TRUE(adapter->register_sink(criteria, std::make_unique<RecordingSink>(&destroyed), 1));
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(adapter->unregister_sink(2));
    EXPECT_FALSE(adapter->has_sink(2));
    EXPECT_TRUE(adapter->unregister_sink(1));
    EXPECT_EQ(destroyed, 2);
    std::vector<int64_t> times;
    adapter->set_rtcp_callback([&](rtc::CopyOnWriteBuffer*, int64_t t,
                                   std::shared_ptr<const VXPipelineIdSet> ids) {
      times.push_back(t);
      EXPECT_EQ(*ids, (VXPipelineIdSet{5}));
    });
    adapter->add_pipeline(5);
    a_.Receive({0x80, 0xC8, 0, 0}, true);
    EXPECT_EQ(times, (std::vector<int64_t>{2}));
  });
  adapter.reset();
  network_->Invoke<void>(RTC_FROM_HERE, [&] { a_.Receive({0x80, 0xC8, 0, 0}, true); });
}

}  // namespace
}  // namespace vexa
