// The probe pipeline built from the catalogue, with the network nodes
// present (test doubles) and absent (left out of the catalogue):
// start and stop on real threads, the fixed streams, the records in the
// global context and the result message.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/pipelines/vx_net_transport_pipeline.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_probe_pipeline_impl.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/nodes/network/rtp_transport/vx_rtp_transport_interface.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/engine/pipelines/network_node_doubles.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace {

using corvane_test::NodeJournal;
using corvane_test::RtcLogCapture;

// A transport handle with no transport behind it: the pipelines only pass it
// on, and the network nodes find no RTP transport in it.
struct ProbeTransportDouble : VXRtpTransportInterface {
  explicit ProbeTransportDouble(int i) : id(i) {}
  int id;
};

class RecordingTransportFactory : public VXProbeTransportFactory {
 public:
  std::shared_ptr<VXRtpTransportInterface> create(const VXProbeTransportRequest& r) override {
    requests.push_back(r);
    auto* t = new ProbeTransportDouble(static_cast<int>(requests.size()));
    last = t;
    return std::shared_ptr<VXRtpTransportInterface>(t, [this](VXRtpTransportInterface* p) {
      ++destroyed;
      delete p;
    });
  }
  std::vector<VXProbeTransportRequest> requests;
  ProbeTransportDouble* last = nullptr;
  int destroyed = 0;
};

// The network nodes of the inner pipeline; a test leaves them out of the
// catalogue to show the pipeline without them.
constexpr const char* kNetworkNodeNames[] = {"sender_side_congestion_controller", "transport",
                                             "rtcp_send", "rtcp_recv"};

class ProbePipelineTest : public ::testing::Test {
 protected:
  ProbePipelineTest() {
    build_node_factory_map(&factories_);
    network_ = rtc::Thread::Create();
    network_->SetName("probe_network", nullptr);
    network_->Start();
    worker_ = rtc::Thread::Create();
    worker_->SetName("probe_worker", nullptr);
    worker_->Start();
    net_worker_ = rtc::Thread::Create();
    net_worker_->Start();
    factory_ = std::make_shared<RecordingTransportFactory>();
  }
  ~ProbePipelineTest() override {
    probe_.reset();
    net_worker_->Stop();
    worker_->Stop();
    network_->Stop();
  }

  // `real_congestion_controller`: the catalogue's send-side node stays, the
  // other network nodes are doubles.
  void Build(bool uplink, bool downlink, bool with_network_nodes,
             bool real_congestion_controller = false) {
    if (with_network_nodes) {
      corvane_test::RegisterNetworkDoubles(&factories_, &journal_);
      if (real_congestion_controller) {
        VXNodeFactoryMap catalogue;
        build_node_factory_map(&catalogue);
        const std::string name = "sender_side_congestion_controller";
        register_factory(&factories_, name, std::move(catalogue.at(name)));
      }
    } else {
      for (const char* name : kNetworkNodeNames) factories_.erase(name);
      factories_.erase("remote_congestion_controller");  // made per receive stream, later
    }
    VXProbeConfig config;
    config.channel_flag = true;
    config.uplink = uplink;
    config.uplink_value = 700;
    config.downlink = downlink;
    config.downlink_value = 900;
    config.transport_factory = factory_;
    probe_ = std::make_unique<VXProbePipelineImpl>(&factories_, &context_, "probe_pipeline",
                                                   &probe_manager_, network_.get(),
                                                   net_worker_.get(), worker_.get(), config);
    journal_.take();
  }

  NodeJournal journal_;
  VXNodeFactoryMap factories_;
  VXGlobalContext context_;
  VXMessageManager probe_manager_;
  std::unique_ptr<rtc::Thread> network_;
  std::unique_ptr<rtc::Thread> worker_;
  std::unique_ptr<rtc::Thread> net_worker_;
  std::shared_ptr<RecordingTransportFactory> factory_;
  std::unique_ptr<VXProbePipelineImpl> probe_;
};

TEST_F(ProbePipelineTest, BuildsTheInnerNetworkPipelineByName) {
  Build(true, true, true);
  ASSERT_NE(probe_->inner_pipeline(), nullptr);
  EXPECT_EQ(probe_->inner_pipeline()->name(), "probe_net_transport_pipeline");
  EXPECT_EQ(probe_->handler_name(), "VXProbePipelineImpl");
  EXPECT_FALSE(probe_->link_pipeline(probe_->inner_pipeline()));
  EXPECT_FALSE(probe_->running());
}

TEST_F(ProbePipelineTest, StartAndStopWithTheNetworkNodesPresent) {
  Build(true, true, true);
  ASSERT_EQ(probe_->start_probe([](int, int, int, double, int, int) {}), 0);
  ASSERT_EQ(factory_->requests.size(), 1u);
  EXPECT_TRUE(factory_->requests[0].channel_flag);
  EXPECT_TRUE(factory_->requests[0].uplink);
  EXPECT_EQ(factory_->requests[0].uplink_value, 700);
  EXPECT_EQ(probe_->stream_ids(), (std::vector<uint32_t>{43981, 43982}));

  // The uplink has a congestion-controller input port, the downlink its own
  // remote congestion-control node; both streams reach the transport.
  VXNetTransportPipeline* net = probe_->inner_pipeline();
  EXPECT_EQ(net->composite_state(), kVXStatePlaying);
  ASSERT_NE(net->congestion_controller(), nullptr);
  ASSERT_EQ(net->congestion_controller()->input_ports().size(), 1u);
  ASSERT_NE(net->stream_node(43982), nullptr);
  const std::vector<std::string> started = journal_.take();
  for (const std::string& line : {"NTra link_rtp_transport 43981", "NTra link_rtp_transport 43982",
                                  "NRtS link 43981", "NRtS link 43982"}) {
    EXPECT_NE(std::find(started.begin(), started.end(), line), started.end()) << line;
  }

  // The fixed records of both streams.
  VXTrackStreamInfo* up = context_.find_track_info(43981);
  VXTrackStreamInfo* down = context_.find_track_info(43982);
  ASSERT_TRUE(up && down);
  EXPECT_EQ(up->media_ssrcs.at(0), 1638);
  EXPECT_EQ(up->rtx_ssrcs.at(1638), 1640u);
  EXPECT_EQ(up->rtx_payload_types.at(111), 114);
  EXPECT_EQ(down->media_ssrcs.at(0), 2182);
  EXPECT_EQ(down->media_ssrc, 2182u);
  EXPECT_EQ(down->payload_types.at(0), 111);
  EXPECT_EQ(down->rtx_ssrcs.at(2182), 2184u);
  ASSERT_EQ(down->rtp_extensions.size(), 1u);
  EXPECT_EQ(down->rtp_extensions[0].type, 5);
  EXPECT_EQ(down->rtp_extensions[0].id, 5);
  EXPECT_NE(context_.find_audio_send_info(43981), nullptr);
  EXPECT_NE(context_.find_audio_recv_info(43982), nullptr);
  ASSERT_EQ(down->secondary_ssrcs.size(), 1u);
  EXPECT_EQ(down->secondary_ssrcs[0], 2183u);
  struct Flags {
    const char* stream;
    const VXTrackStreamInfo* record;
    uint8_t a, b, c;
    int32_t mode;
  };
  for (const Flags& f : {Flags{"uplink", up, 0, 1, 0, 1}, Flags{"downlink", down, 0, 0, 1, 1}}) {
    EXPECT_EQ(f.record->stream_flag_a, f.a) << f.stream;
    EXPECT_EQ(f.record->stream_flag_b, f.b) << f.stream;
    EXPECT_EQ(f.record->stream_flag_c, f.c) << f.stream;
    EXPECT_EQ(f.record->stream_mode, f.mode) << f.stream;
  }
  EXPECT_EQ(context_.probe_stream_setting.load(), 100);

  ASSERT_EQ(probe_->stop_probe(), 0);
  EXPECT_EQ(factory_->destroyed, 1);
  EXPECT_EQ(net->composite_state(), kVXStateNull);
  EXPECT_EQ(net->congestion_controller()->input_ports().size(), 0u);
  EXPECT_EQ(net->stream_node(43982), nullptr);
  EXPECT_EQ(context_.find_track_info(43981), nullptr);
  EXPECT_EQ(context_.find_audio_recv_info(43982), nullptr);
  // The factory is released with the transport.
  EXPECT_EQ(factory_.use_count(), 1);
}

TEST_F(ProbePipelineTest, NetworkNodesAbsentAreLeftOutAndLogged) {
  RtcLogCapture log;
  Build(true, true, false);
  for (const char* factory : kNetworkNodeNames) {
    EXPECT_EQ(log.Count(rtc::LS_ERROR, std::string("cannot find node factory for name: ") + factory), 1)
        << factory;
  }
  VXNetTransportPipeline* net = probe_->inner_pipeline();
  EXPECT_EQ(net->congestion_controller(), nullptr);
  ASSERT_EQ(probe_->start_probe(nullptr), 0);
  // The streams are registered and the pipeline plays what it has.
  EXPECT_EQ(probe_->stream_ids(), (std::vector<uint32_t>{43981, 43982}));
  EXPECT_EQ(net->stream_node(43982), nullptr);
  EXPECT_EQ(net->composite_state(), kVXStatePlaying);
  EXPECT_NE(context_.find_track_info(43981), nullptr);
  EXPECT_EQ(probe_->stop_probe(), 0);
  EXPECT_EQ(context_.find_track_info(43982), nullptr);
}

TEST_F(ProbePipelineTest, StreamsFollowTheFlags) {
  struct Case {
    bool uplink, downlink;
    std::vector<uint32_t> ids;
  };
  const std::vector<Case> cases = {
      {false, false, {}}, {true, false, {43981}}, {false, true, {43982}}};
  for (const auto& c : cases) {
    factory_ = std::make_shared<RecordingTransportFactory>();
    Build(c.uplink, c.downlink, true);
    ASSERT_EQ(probe_->start_probe(nullptr), 0);
    EXPECT_EQ(factory_->requests.size(), 1u);  // the transport is made either way
    EXPECT_EQ(probe_->stream_ids(), c.ids);
    EXPECT_EQ(probe_->inner_pipeline()->composite_state(), kVXStatePlaying);
    EXPECT_EQ(context_.find_track_info(43981) != nullptr, c.uplink);
    EXPECT_EQ(context_.find_track_info(43982) != nullptr, c.downlink);
    EXPECT_EQ(probe_->stop_probe(), 0);
    probe_.reset();
  }
}

TEST_F(ProbePipelineTest, SecondStartAndIdleStopAnswerTwo) {
  RtcLogCapture log;
  Build(true, false, true);
  EXPECT_EQ(probe_->stop_probe(), 2);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "pipeline_probe:stop There is no probe task running here!"), 1);
  EXPECT_EQ(probe_->start_probe(nullptr), 0);
  EXPECT_EQ(probe_->start_probe(nullptr), 2);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "There is already a probe task running here "), 1);
  EXPECT_EQ(factory_->requests.size(), 1u);
  EXPECT_EQ(probe_->stop_probe(), 0);
  EXPECT_EQ(probe_->stop_probe(), 2);
}

TEST_F(ProbePipelineTest, DestroyingARunningProbeStopsItFirst) {
  Build(true, true, true);
  ASSERT_EQ(probe_->start_probe(nullptr), 0);
  probe_.reset();
  EXPECT_EQ(factory_->destroyed, 1);
  EXPECT_EQ(context_.find_track_info(43981), nullptr);
  EXPECT_EQ(context_.find_track_info(43982), nullptr);
  EXPECT_EQ(factory_.use_count(), 1);
}

struct ProbeResultRecord {
  int code, score, rtt;
  double loss;
  int jitter, bandwidth;
};

TEST_F(ProbePipelineTest, ResultMessages) {
  RtcLogCapture log;
  Build(true, false, true);
  std::vector<ProbeResultRecord> results;
  ASSERT_EQ(probe_->start_probe([&](int code, int score, int rtt, double loss, int jitter, int bw) {
    results.push_back({code, score, rtt, loss, jitter, bw});
  }), 0);
  // The figures the send side stores for the uplink stream.
  VXPipelineInfo* up = context_.find_pipeline_info(43981);
  ASSERT_NE(up, nullptr);
  up->probe_rtt_ms = 48;
  up->probe_jitter_ms = 7;
  up->probe_loss = 0.25f;
  up->probe_bitrate_kbps = 640;
  up->probe_score = 2;
  struct Case {
    std::string name;
    int32_t type;
    std::optional<uint32_t> id;
    bool handled;
    size_t results;  // callbacks so far
  };
  const std::vector<Case> cases = {
      {"another type", 1020, 43981u, false, 0},
      {"no stream id", 1021, std::nullopt, false, 0},
      {"no statistics record", 1021, 777u, true, 0},
      {"the uplink stream", 1021, 43981u, true, 1},
  };
  for (const auto& c : cases) {
    VXMessage m(c.type);
    if (c.id) m.set_u32(3, *c.id).set_i64(5, 1000);
    EXPECT_EQ(probe_->handle_message(m), c.handled) << c.name;
    EXPECT_EQ(results.size(), c.results) << c.name;
  }
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].code, 0);
  EXPECT_EQ(results[0].score, 2);
  EXPECT_EQ(results[0].rtt, 48);
  EXPECT_DOUBLE_EQ(results[0].loss, 0.25);
  EXPECT_EQ(results[0].jitter, 7);
  EXPECT_EQ(results[0].bandwidth, 640);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "audio_pipeline_id not set."), 1);
  EXPECT_EQ(log.Count(rtc::LS_INFO,
                      "pipeline_probe:result ---callback , network_score:2,up_rtt:48,"
                      "uplink_tcc_lostrate:0.25,estimate_send_bandwidth:640,up_net_jitter:7"),
            1);
  // The probe is subscribed to 1021 on its own manager while it runs.
  VXMessage result(1021);
  result.set_u32(3, 43981);
  EXPECT_EQ(probe_manager_.dispatch(result), 0);
  EXPECT_EQ(results.size(), 2u);
  EXPECT_EQ(probe_->stop_probe(), 0);
  EXPECT_EQ(probe_manager_.dispatch(result), 3);
  EXPECT_EQ(results.size(), 2u);
}

// The uplink measured through the real send-side node: its network detector
// sends probe packets to the transport, the test acknowledges every one of
// them as the far end would (transport-wide feedback through the RTCP receive
// node's callback), and after two seconds of probing the detector's result
// reaches the probe's callback by way of the global context and message 1021.
TEST_F(ProbePipelineTest, UplinkMeasuredByTheSendSideReachesTheCallback) {
  Build(true, false, true, /*real_congestion_controller=*/true);
  std::mutex mutex;
  std::condition_variable done;
  std::vector<ProbeResultRecord> results;
  ASSERT_EQ(probe_->start_probe([&](int code, int score, int rtt, double loss, int jitter, int bw) {
    std::lock_guard<std::mutex> lock(mutex);
    results.push_back({code, score, rtt, loss, jitter, bw});
    done.notify_all();
  }), 0);
  VXNetTransportPipeline* net = probe_->inner_pipeline();
  auto* wire = dynamic_cast<corvane_test::TransportNodeDouble*>(net->transport_node());
  auto* rtcp = dynamic_cast<corvane_test::RtcpRecvNodeDouble*>(net->rtcp_recv_node());
  ASSERT_TRUE(wire && rtcp && rtcp->transport_feedback);

  size_t packets = 0;
  std::set<uint32_t> ssrcs;
  std::set<int> payload_types;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (done.wait_for(lock, std::chrono::milliseconds(20), [&] { return !results.empty(); })) break;
    }
    std::vector<std::unique_ptr<VXBuffer>> sent = wire->take_wire();
    if (sent.empty()) continue;
    const int64_t now_us = VXSystemClock().now() / 1000;
    TransportFeedback feedback;
    bool based = false;
    for (std::unique_ptr<VXBuffer>& buffer : sent) {
      VXNetRtpPacket packet(std::move(buffer));
      ssrcs.insert(packet.Ssrc());
      payload_types.insert(packet.PayloadType());
      const VXConstExtensionView seq = packet.FindExtension(kRtpExtTransportSequenceNumber);
      if (seq.size != 2) continue;
      const uint16_t number = static_cast<uint16_t>((seq.data[0] << 8) | seq.data[1]);
      // The packet goes out under its transport-wide number, which the
      // transport reports sent; then the far end answers.
      EXPECT_EQ(packet.meta()->packet_id, number);
      if (wire->send_over) wire->send_over(true, packet.meta()->packet_id, now_us / 1000);
      if (!based) feedback.SetBase(number, now_us);
      based = true;
      feedback.AddReceivedPacket(number, now_us);
      ++packets;
    }
    // Later than the send reports, which go through the network queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (based) rtcp->transport_feedback(feedback.Build(), VXSystemClock().now() / 1000000);
  }
  std::vector<ProbeResultRecord> got;
  {
    std::lock_guard<std::mutex> lock(mutex);
    got = results;
  }
  ASSERT_FALSE(got.empty()) << packets << " probe packets acknowledged";
  // The probe stream, and its RTX pair when the pacer pads.
  EXPECT_EQ(ssrcs.count(1638), 1u);
  EXPECT_EQ(payload_types.count(111), 1);
  for (uint32_t ssrc : ssrcs) EXPECT_TRUE(ssrc == 1638 || ssrc == 1640) << ssrc;
  for (int pt : payload_types) EXPECT_TRUE(pt == 111 || pt == 114) << pt;
  const ProbeResultRecord& r = got[0];
  EXPECT_EQ(r.code, 0);
  EXPECT_GE(r.score, 1);
  EXPECT_LE(r.score, 5);
  EXPECT_GE(r.rtt, 0);
  EXPECT_LT(r.rtt, 1000);
  EXPECT_DOUBLE_EQ(r.loss, 0.0) << "every probe packet was acknowledged";
  EXPECT_GE(r.bandwidth, 0);
  // The callback read what the send side stored.
  {
    VXPipelineInfo* up = context_.find_pipeline_info(43981);
    std::lock_guard<std::mutex> guard(up->send_stats_mutex);
    EXPECT_EQ(up->probe_score, r.score);
    EXPECT_EQ(up->probe_bitrate_kbps, r.bandwidth);
    EXPECT_EQ(up->probe_rtt_ms, r.rtt);
    EXPECT_EQ(up->probe_jitter_ms, r.jitter);
  }
  EXPECT_EQ(probe_->stop_probe(), 0);
}

}  // namespace
}  // namespace vexa
