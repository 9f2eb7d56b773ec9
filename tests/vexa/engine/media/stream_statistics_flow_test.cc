// Statistics out of a running media path: two engines' network nodes, made
// through the node factory catalogue over their own global contexts, carry
// encoded video from a packetizer through the send-side congestion
// controller and the transport node, over a loopback pair of RTP
// transports, into the receiver's packet recovery node. Each engine's
// report manager then reads its context: the report lines and the
// collector's RTP records show what went over the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/vx_task_queue.h"
#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_blocks.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/engine/vx_report_manager.h"
#include "src/vexa/engine/webrtc/pc/stream_stats_producers.h"
#include "src/vexa/nodes/network/bandwidth_estimation/vx_net_sendside_congestioncontroller_node.h"
#include "src/vexa/nodes/network/fec/vx_net_packet_recovery_node.h"
#include "src/vexa/nodes/network/packetizer/vx_net_packet_packetizer_node.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/nodes/network/vx_net_transport_node.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/nodes/network/loopback_rtp_transport.h"
#include "webrtc/api/stats/rtcstats_objects.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace stream_statistics_flow_test {
namespace {

constexpr uint32_t kSendTrack = 7;
constexpr uint32_t kReceiveTrack = 9;
constexpr uint32_t kSsrc = 0x1007;

class FlowCollector : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer && buffer->rtp_meta() != nullptr && buffer->rtp_meta()->packet_type == 4) ++media_;
    return kVXFlowOk;
  }
  int32_t on_push_buffers(VXInputPort* port, VXBufferBatch* batch) override {
    for (auto& buffer : batch->buffers) on_push_buffer(port, std::move(buffer));
    batch->buffers.clear();
    return kVXFlowOk;
  }
  int media() {
    std::lock_guard<std::mutex> lock(mutex_);
    return media_;
  }

 private:
  std::mutex mutex_;
  int media_ = 0;
};

// The report lines the engine's log receives.
class FlowReportLines : public rtc::LogSink {
 public:
  FlowReportLines() { rtc::LogMessage::AddLogToStream(this, rtc::LS_VERBOSE); }
  ~FlowReportLines() override { rtc::LogMessage::RemoveLogToStream(this); }
  void OnLogMessage(const std::string& message, rtc::LoggingSeverity) override {
    const size_t at = message.find("[Engine][");
    if (at == std::string::npos) return;
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(message.substr(at + 11));
  }
  void OnLogMessage(const std::string& message) override { OnLogMessage(message, rtc::LS_NONE); }
  std::string first(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_) {
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return std::string();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

VXPortProperties FlowTransportPort(int32_t kind, uint32_t pipeline_id = 0) {
  return {{kVXPortTransportKind, VXMessageValue::from_int(kind)},
          {kVXPortPipelineId, VXMessageValue::from_u32(pipeline_id)}};
}

// One engine's side: a global context and one pipeline holding the transport
// node with its RTCP ports wired, plus the stream nodes a test adds.
class FlowEngine {
 public:
  FlowEngine(rtc::Thread* network, uint32_t pipeline_id) {
    build_node_factory_map(&factories_);
    config_.pipeline_id = pipeline_id;
    pipeline_ = std::make_unique<VXPipeline>(&factories_, &context, "flow", &manager, &config_);
    VXNetTransportNodeConfig transport_config;
    transport_config.transport_thread = network;
    transport = dynamic_cast<VXNetTransportNode*>(
        pipeline_->create_node("NTra", "transport", &transport_config));
    if (transport == nullptr) return;
    VXNode* rtcp_in = Own(std::make_unique<VXNode>());
    rtcp_in->link_to({}, transport, FlowTransportPort(kVXTransportRtcpIn), kVXLinkPush);
    transport->link_to(FlowTransportPort(kVXTransportRtcpOut), Own(std::make_unique<FlowCollector>()),
                       {}, kVXLinkPush);
    transport->set_send_over_callback([](bool, int64_t, int64_t) {});
  }
  ~FlowEngine() {
    for (VXNode* node : pipeline_->children()) node->set_state(kVXStateNull);
  }

  VXNode* Create(const char* tag, const char* factory, VXNodeConfig* config) {
    return pipeline_->create_node(tag, factory, config);
  }
  template <class N>
  N* Own(std::unique_ptr<N> node) {
    N* raw = node.get();
    pipeline_->add_node(std::move(node));
    return raw;
  }
  void Play() {
    for (int32_t state : {kVXStateReady, kVXStatePlaying}) {
      for (VXNode* node : pipeline_->children()) {
        node->set_state(state);
        node->set_ports_flag(true);
      }
    }
  }

  VXGlobalContext context;
  VXMessageManager manager;
  VXNetTransportNode* transport = nullptr;

 private:
  VXNodeFactoryMap factories_;
  VXPipelineConfig config_;
  std::unique_ptr<VXPipeline> pipeline_;
};

std::unique_ptr<VXBuffer> FlowVideoFrame(size_t slice, uint32_t rtp_timestamp, bool key) {
  std::vector<uint8_t> bytes = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1F, 0, 0, 1,
                                static_cast<uint8_t>(key ? 0x65 : 0x41)};
  for (size_t i = 1; i < slice; ++i) bytes.push_back(static_cast<uint8_t>(i | 0x10));
  auto frame = std::make_unique<VXBuffer>(kVXBufferEncodedVideo);
  auto memory = std::make_shared<VXByteMemory>(bytes.size());
  memory->append(bytes.data(), bytes.size());
  frame->add_memory(memory);
  VXVideoStreamMeta* meta = frame->video_stream_meta();
  meta->codec = 0;
  meta->frame_type = key ? 1 : 0;
  meta->rtp_timestamp = rtp_timestamp;
  return frame;
}

std::unique_ptr<VXBuffer> FlowAudioFrame(uint32_t rtp_timestamp) {
  std::vector<uint8_t> bytes(120);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3 + 1);
  auto frame = std::make_unique<VXBuffer>(kVXBufferEncodedAudio);
  auto memory = std::make_shared<VXByteMemory>(bytes.size());
  memory->append(bytes.data(), bytes.size());
  frame->add_memory(memory);
  frame->audio_stream_meta()->rtp_timestamp = rtp_timestamp;
  return frame;
}

class StreamStatisticsFlowTest : public ::testing::Test {
 protected:
  StreamStatisticsFlowTest() {
    network_ = rtc::Thread::Create();
    network_->SetName("flow_network", nullptr);
    network_->Start();
    sender_ = std::make_unique<FlowEngine>(network_.get(), kSendTrack);
    receiver_ = std::make_unique<FlowEngine>(network_.get(), kReceiveTrack);
    a_.set_peer(&b_);
  }

  // Builds the two engines' nodes for one video (or audio) stream.
  void Build(bool audio) {
    audio_ = audio;
    const int32_t media_type = audio ? 1 : 2;
    const VXRtpExtensionMap extensions =
        audio ? DefaultAudioExtensionMap() : DefaultVideoExtensionMap();
    a_.UpdateRtpHeaderExtensionMap(extensions);
    b_.UpdateRtpHeaderExtensionMap(extensions);

    // Sender: pusher -> packetizer -> congestion controller -> transport.
    VXGlobalContext& send = sender_->context;
    const int32_t send_id = static_cast<int32_t>(kSendTrack);
    if (audio) {
      send.add_audio_send_stream(send_id);
      send.find_audio_send_info(send_id)->payload_type = 111;
    } else {
      send.add_video_send_stream(send_id, 1, 1);
      send.find_video_send_info(send_id)->codecs = {{96, "H264", {}}};
    }
    VXTrackStreamInfo* track = send.find_track_info(send_id);
    track->media_type = media_type;
    track->is_send = true;
    track->media_ssrcs = {static_cast<int32_t>(kSsrc)};
    track->payload_types = {static_cast<uint8_t>(audio ? 111 : 96)};
    track->rtp_extensions = extensions;
    VXNetPacketPacketizerNodeConfig packetizer_config;
    packetizer_ = sender_->Create("NPP", "packet_packetizer", &packetizer_config);
    VXNetSenderSideCongestionControllerNode::Settings settings;
    settings.network_queue = network_queue_;
    sscc_ = sender_->Own(std::make_unique<VXNetSenderSideCongestionControllerNode>(&clock_, settings));
    sscc_->set_name("SSCC");
    pusher_ = sender_->Own(std::make_unique<VXNode>());
    if (packetizer_ == nullptr || sender_->transport == nullptr) return;
    pusher_->link_to({}, packetizer_, {}, kVXLinkPush);
    packetizer_->link_to({}, sscc_,
                         {{kVXPortPipelineId, VXMessageValue::from_u32(kSendTrack)},
                          {kVXPortLayer, VXMessageValue::from_u32(0)}},
                         kVXLinkPush);
    sscc_->link_to({}, sender_->transport, FlowTransportPort(kVXTransportPacedIn), kVXLinkPush);

    // Receiver: transport -> packet recovery -> collector; its transport
    // node plays only with a sending port, which stays idle here.
    if (receiver_->transport == nullptr) return;
    receiver_->Own(std::make_unique<VXNode>())
        ->link_to({}, receiver_->transport, FlowTransportPort(kVXTransportPacedIn), kVXLinkPush);
    VXGlobalContext& receive = receiver_->context;
    const int32_t receive_id = static_cast<int32_t>(kReceiveTrack);
    if (audio) {
      receive.add_audio_recv_stream(receive_id);
    } else {
      receive.add_video_recv_stream(receive_id, true);
    }
    VXTrackStreamInfo* remote = receive.find_track_info(receive_id);
    remote->media_type = media_type;
    remote->media_ssrc = kSsrc;
    remote->ssrc = kSsrc;
    remote->rtp_extensions = extensions;
    VXPacketRecoveryNodeConfig recovery_config;
    recovery_ = receiver_->Create("PkRc", "packet_recovery", &recovery_config);
    collector_ = receiver_->Own(std::make_unique<FlowCollector>());
    if (recovery_ == nullptr) return;
    receiver_->transport->link_to(FlowTransportPort(kVXTransportStreamOut, kReceiveTrack),
                                  recovery_, {}, kVXLinkPush);
    recovery_->link_to({}, collector_, {}, kVXLinkPush);
  }
  ~StreamStatisticsFlowTest() override {
    sender_.reset();
    receiver_.reset();
    network_->Stop();
  }

  // Plays both engines, links the transports and sends `frames` frames
  // (33 ms apart, audio 20 ms); answers the media packets the receiver's recovery node
  // released (waits up to 5 s for the pacer).
  int SendFrames(int frames) {
    sender_->Play();
    receiver_->Play();
    EXPECT_TRUE(sender_->transport->link_rtp_transport(&a_, kSendTrack));
    EXPECT_TRUE(receiver_->transport->link_rtp_transport(&b_, kReceiveTrack));
    for (int i = 0; i < frames; ++i) {
      const uint32_t step = static_cast<uint32_t>(i);
      pusher_->first_output_port()->push_buffer(
          audio_ ? FlowAudioFrame(960 * step)
                 : FlowVideoFrame(i == 0 ? 4000 : 900, 90000 + 3000 * step, i == 0));
      std::this_thread::sleep_for(std::chrono::milliseconds(audio_ ? 20 : 33));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      network_->Invoke<void>(RTC_FROM_HERE, [] {});
      if (collector_->media() >= sent_media_packets()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Rate counters answer 0 until their first bucket (100 ms) has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return collector_->media();
  }
  int sent_media_packets() {
    return network_->Invoke<int>(RTC_FROM_HERE, [this] {
      int n = 0;
      for (const auto& sent : a_.sent) n += sent.rtcp ? 0 : 1;
      return n;
    });
  }

  std::unique_ptr<rtc::Thread> network_;
  std::shared_ptr<VXTaskQueue> network_queue_{CreateVXTaskQueue("flow_net_worker", 0)};
  VXSystemClock clock_;
  LoopbackRtpTransport a_{DefaultVideoExtensionMap()};
  LoopbackRtpTransport b_{DefaultVideoExtensionMap()};
  std::unique_ptr<FlowEngine> sender_;
  std::unique_ptr<FlowEngine> receiver_;
  VXNode* packetizer_ = nullptr;
  VXNetSenderSideCongestionControllerNode* sscc_ = nullptr;
  VXNode* pusher_ = nullptr;
  VXNode* recovery_ = nullptr;
  FlowCollector* collector_ = nullptr;
  bool audio_ = false;
};

TEST_F(StreamStatisticsFlowTest, SentVideoShowsInBothEnginesReportsAndRecords) {
  Build(false);
  ASSERT_NE(packetizer_, nullptr);
  ASSERT_NE(recovery_, nullptr);
  const int received = SendFrames(6);
  const int sent = sent_media_packets();
  ASSERT_GT(sent, 6) << "the key frame takes several packets";
  ASSERT_EQ(received, sent);

  FlowReportLines lines;
  const webrtc::StreamInfoEntry receive_entry{kReceiveTrack, "cam", "alice", "", kSsrc, false};
  const webrtc::StreamInfoEntry send_entry{kSendTrack, "own", "me", "", kSsrc, false};

  // The receiver's report: the stream's figures from its packet recovery node.
  VXReportManager receive_report(&receiver_->context);
  receive_report.update_report({}, {}, {}, {{kReceiveTrack, "cam", "alice", kSsrc, false}},
                               nullptr);
  webrtc::StreamStatsList inbound;
  webrtc::ProduceInboundVideoStreamStats(receive_report, {receive_entry}, 1, &inbound);
  ASSERT_EQ(inbound.size(), 1u);
  const auto& in = static_cast<const webrtc::RTCInboundRTPStreamStats&>(*inbound[0]);
  EXPECT_EQ(*in.packetsReceived, static_cast<uint32_t>(sent));
  EXPECT_EQ(*in.packetsMediaReceived, static_cast<uint32_t>(sent));
  uint64_t wire_bytes = 0;
  network_->Invoke<void>(RTC_FROM_HERE, [&] {
    for (const auto& packet : a_.sent) wire_bytes += packet.rtcp ? 0 : packet.bytes.size();
  });
  // The receive side counts each packet's buffer, at least its wire bytes.
  EXPECT_GE(*in.bytesReceived, wire_bytes);
  EXPECT_GT(*in.recvMediaBitratebps, 0);
  const std::string receive_line = lines.first("++-+STAT_VRX_STRM");
  EXPECT_NE(receive_line.find("ssrc:4103, sub_id:9"), std::string::npos) << receive_line;
  EXPECT_FALSE(lines.first("STAT_VRX_SESS").empty());

  // The sender's report: the layer's figures from the congestion controller.
  VXReportManager send_report(&sender_->context);
  send_report.update_report({}, {}, {{kSendTrack, "own", "me", kSsrc, false}}, {}, nullptr);
  webrtc::StreamStatsList outbound;
  webrtc::ProduceOutboundVideoStreamStats(send_report, {send_entry}, 1, &outbound);
  ASSERT_EQ(outbound.size(), 1u);
  const auto& out = static_cast<const webrtc::RTCOutboundRTPStreamStats&>(*outbound[0]);
  EXPECT_EQ(*out.sendRtpPackets, static_cast<uint32_t>(sent));
  EXPECT_EQ(*out.packetsMediaSent, static_cast<uint32_t>(sent));
  EXPECT_EQ(*out.bytesSent, wire_bytes);
  EXPECT_GT(*out.mediaBitratebps, 0);
  VXVideoSendStreamStats record;
  ASSERT_TRUE(send_report.get_video_send_stats({kSendTrack, "own", "me", kSsrc, false}, &record));
  ASSERT_EQ(record.layers.size(), 1u);
  EXPECT_GT(record.layers[0].rates[10], 0u);
  EXPECT_FALSE(lines.first("STAT_VTX_STRM").empty());
  EXPECT_FALSE(lines.first("STAT_VTX_SESS").empty());
}

TEST_F(StreamStatisticsFlowTest, ParkedReceiveStreamLeavesTheReport) {
  Build(false);
  ASSERT_NE(recovery_, nullptr);
  ASSERT_GT(SendFrames(2), 0);
  const VXReportStream stream{kReceiveTrack, "cam", "alice", kSsrc, false};
  VXReportManager report(&receiver_->context);
  report.update_report({}, {}, {}, {stream}, nullptr);
  VXVideoRecvStreamStats record;
  ASSERT_TRUE(report.get_video_recv_stats(stream, &record));
  EXPECT_GT(record.media, 0u);

  // Parked: its pipeline record is gone, and so are its snapshot, record
  // and line.
  sender_.reset();
  receiver_->context.park_video_recv_stream(static_cast<int32_t>(kReceiveTrack));
  FlowReportLines lines;
  report.update_report({}, {}, {}, {stream}, nullptr);
  EXPECT_FALSE(report.get_video_recv_stats(stream, &record));
  VideoReceiveStreamSnapshot snapshot;
  EXPECT_FALSE(report.GetVideoRecvSnapshot(kReceiveTrack, &snapshot));
  EXPECT_TRUE(lines.first("++-+STAT_VRX_STRM").empty());
  EXPECT_FALSE(lines.first("STAT_META").empty());
}

TEST_F(StreamStatisticsFlowTest, SentAudioShowsInBothEnginesReportsAndRecords) {
  Build(true);
  ASSERT_NE(packetizer_, nullptr);
  ASSERT_NE(recovery_, nullptr);
  const int received = SendFrames(6);
  ASSERT_EQ(sent_media_packets(), 6) << "one packet per audio frame";
  ASSERT_EQ(received, 6);
  FlowReportLines lines;

  const VXReportStream heard{kReceiveTrack, "voice", "alice", kSsrc, false};
  VXReportManager receive_report(&receiver_->context);
  receive_report.update_report({}, {heard}, {}, {}, nullptr);
  VXAudioRecvStreamStats in;
  ASSERT_TRUE(receive_report.get_audio_recv_stats(heard, &in));
  EXPECT_EQ(in.pkt, 6u);
  EXPECT_GT(in.media, 0u);
  EXPECT_EQ(in.fec_recovered, 0u);
  EXPECT_EQ(receive_report.active_audio_recv_streams(), 1u);
  const std::string receive_line = lines.first("STAT_ARX_STRM");
  EXPECT_NE(receive_line.find(", pkt: 6, "), std::string::npos) << receive_line;
  EXPECT_FALSE(lines.first("STAT_ARX_SESS").empty());

  const VXReportStream sent{kSendTrack, "mic", "me", kSsrc, false};
  VXReportManager send_report(&sender_->context);
  send_report.update_report({sent}, {}, {}, {}, nullptr);
  VXAudioSendStreamStats out;
  ASSERT_TRUE(send_report.get_audio_send_stats(sent, &out));
  EXPECT_EQ(out.pkt, 6u);
  EXPECT_GT(out.media, 0u);
  EXPECT_EQ(out.retransmission, 0u);
  EXPECT_EQ(send_report.active_send_streams(), 1u);
  // Consecutive sequence numbers: the largest media step is 1.
  const std::string send_line = lines.first("STAT_ATX_STRM");
  EXPECT_NE(send_line.find("seqgap: { m/f/r: 1/0/0 }"), std::string::npos) << send_line;
  AudioSendStreamSnapshot snapshot;
  ASSERT_TRUE(send_report.GetAudioSendSnapshot(kSendTrack, &snapshot));
  EXPECT_EQ(snapshot.packetsSent, 6u);
  EXPECT_GT(snapshot.bytesSent, 6u * 120u);
}

TEST(ReportManagerContextTest, WithoutAnyContextNothingIsReported) {
  FlowReportLines lines;
  VXReportManager report;
  report.update_report({}, {}, {}, {{3, "cam", "alice", 1, false}}, nullptr);
  EXPECT_TRUE(lines.first("STAT_META").empty());
  // The first context given stays.
  VXGlobalContext first;
  VXGlobalContext second;
  second.is_p2p_connected.store(true);
  report.update_report({}, {}, {}, {}, &first);
  report.update_report({}, {}, {}, {}, &second);
  EXPECT_FALSE(report.GetTransportSnapshot().is_p2p);
  EXPECT_NE(lines.first("STAT_META").find("is_p2p: 0"), std::string::npos);
}

TEST(ReportManagerContextTest, ThreeActiveSendStreamsRaiseTheSendThresholds) {
  struct Row {
    uint32_t active;
    const char* figures;
  };
  // Thresholds 100/300 kbps, raised by 200 from three active send streams;
  // the estimate of 400 kbps is high under the first and middle under the
  // second. An idle stream does not count.
  const Row rows[] = {{2, "txbwstat:1, txbw:400, "}, {3, "txbwstat:2, txbw:400, "}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.active);
    VXGlobalContext context;
    context.send_side_estimate_bps.store(400000);
    VXReportManager report(&context);
    std::vector<VXReportStream> streams;
    for (uint32_t id = 1; id <= row.active + 1; ++id) {
      AudioSendStreamSnapshot sent;
      sent.mediaBitratebps = id <= row.active ? 32000 : 0;
      report.StoreAudioSendSnapshot(id, sent);
      streams.push_back({id, "mic", "me", 100 + id, false});
    }
    FlowReportLines lines;
    report.update_report(streams, {}, {}, {}, nullptr);
    EXPECT_EQ(report.active_send_streams(), row.active);
    const std::string meta = lines.first("STAT_META");
    EXPECT_NE(meta.find(row.figures), std::string::npos) << meta;
    EXPECT_EQ(report.GetTransportSnapshot().local_tx_bwe_status, row.active == 3 ? 2 : 1);
  }
}

TEST(ReportManagerContextTest, MetaLineTakesTheEngineWideFigures) {
  VXGlobalContext context;
  context.send_side_estimate_bps.store(640000);
  context.dropped_unknown_packets.store(3);
  context.is_p2p_connected.store(true);
  context.rtp_unprotect_failures.store(4);
  VXReportManager report(&context);
  FlowReportLines lines;
  report.update_report({}, {}, {}, {}, nullptr);
  const std::string meta = lines.first("STAT_META");
  for (const char* part : {"avail: 640, ", "netdroppkt: 3, ", "is_p2p: 1, "}) {
    EXPECT_NE(meta.find(part), std::string::npos) << part << " in " << meta;
  }
  const TransportStatsSnapshot transport = report.GetTransportSnapshot();
  EXPECT_EQ(transport.gcc_available_bandwidth, 640000u);
  EXPECT_EQ(transport.srtp_unprotect_errors, 4u);
  EXPECT_TRUE(transport.is_p2p);
}

// The transport figures come from the context's state blocks once their
// writers have marked them valid; before that the snapshot keeps its own.
TEST(ReportManagerContextTest, TransportFiguresComeFromTheStateBlocks) {
  for (const bool valid : {false, true}) {
    SCOPED_TRACE(valid);
    VXGlobalContext context;
    VXNetworkStateRecord& network = context.network_state();
    network.requested_bitrate_bps.store(900000);
    network.acked_bitrate_bps.store(700000);
    network.send_residual_loss_percent.store(125);
    network.pacer_drop_bps.store(3000);
    network.queue_delay_jitter_ms.store(17);
    network.state_valid.store(valid);
    VXTransportSummary& summary = context.transport_summary();
    summary.recv_loss_percent.store(250);
    summary.downlink_send_side_bwe_kbps.store(1800);
    summary.valid.store(valid);
    context.measurements().reported_stall_threshold_ms.store(valid ? 600 : 0);
    VXReportManager report(&context);
    TransportStatsSnapshot stored;
    stored.gcc_request_bitrate = 5;
    stored.recv_net_loss_percent = 6;
    stored.video_stall_threshold = 7;
    report.StoreTransportSnapshot(stored);
    FlowReportLines lines;
    report.update_report({}, {}, {}, {}, nullptr);
    const TransportStatsSnapshot t = report.GetTransportSnapshot();
    EXPECT_EQ(t.gcc_request_bitrate, valid ? 900000u : 5u);
    EXPECT_EQ(t.gcc_ack_bitrate, valid ? 700000u : 0u);
    EXPECT_EQ(t.send_residual_loss_percent, valid ? 125u : 0u);
    EXPECT_EQ(t.pacer_drop_rate_bps, valid ? 3000u : 0u);
    EXPECT_EQ(t.send_qdelay_jitter, valid ? 17 : 0);
    EXPECT_EQ(t.recv_net_loss_percent, valid ? 250u : 6u);
    EXPECT_EQ(t.downlink_send_side_bwe_kbps, valid ? 1800u : 0u);
    EXPECT_EQ(t.video_stall_threshold, valid ? 600u : 7u);
    if (valid) {
      const std::string meta = lines.first("STAT_META");
      EXPECT_NE(meta.find("req: 900"), std::string::npos) << meta;
    }
  }
}

TEST(ReportManagerContextTest, LaterReportsTakeTheBandwidthControlThresholds) {
  VXGlobalContext context;
  context.bwc_low_threshold_kbps.store(500);
  context.bwc_ex_low_threshold_kbps.store(150);
  context.bwc_addition_threshold_kbps.store(50);
  context.bandwidth_control_set.store(true);
  VXReportManager report(&context);
  corvane_test::RtcLogCapture log;
  report.update_report({}, {}, {}, {}, nullptr);
  EXPECT_FALSE(log.Contains("bw_low_threshold:")) << "the first report keeps the defaults";
  report.update_report({}, {}, {}, {}, nullptr);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "bw_low_threshold:500,bw_exlow_threshold:150,addition:50"), 1);
}

}  // namespace
}  // namespace stream_statistics_flow_test
}  // namespace vexa
