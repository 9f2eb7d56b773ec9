#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/vexa/engine/pipelines/vx_net_transport_pipeline.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/engine/pipelines/network_node_doubles.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace {

using corvane_test::NodeJournal;
using V = VXMessageValue;

// A receive pipeline whose input comes from the network pipeline.
class ReceivePipeline : public VXPipeline {
 public:
  ReceivePipeline(VXMessageManager* manager, std::shared_ptr<VXStreamPipelineConfig> config)
      : VXPipeline(nullptr, nullptr, "recv", manager, config.get()), config_(std::move(config)) {
    auto sink = std::make_unique<VXNode>();
    sink_ = sink.get();
    add_node(std::move(sink));
  }
  VXInputPort* request_transport_input_port(uint32_t id) override {
    VXInputPort* port = sink_->request_new_input_port({{kVXPortPipelineId, V::from_u32(id)}});
    port->set_link_mode(kVXLinkPush);
    return port;
  }
  void release_input_port_by_pipeline_id(uint32_t id) override {
    sink_->release_input_port_by_pipeline_id(id);
  }
  VXNode* sink() const { return sink_; }

 private:
  std::shared_ptr<VXStreamPipelineConfig> config_;
  VXNode* sink_;
};

class NetTransportPipelineTest : public ::testing::Test {
 protected:
  NetTransportPipelineTest() {
    build_node_factory_map(&factories_);
    corvane_test::RegisterNetworkDoubles(&factories_, &journal_);
    worker_ = rtc::Thread::Create();
    worker_->Start();
    net_ = std::make_unique<VXNetTransportPipeline>(&factories_, nullptr, "net_transport_pipeline",
                                                    &manager_, nullptr, worker_.get(), nullptr);
    journal_.take();
  }
  ~NetTransportPipelineTest() override {
    net_.reset();
    worker_->Stop();
  }

  static const VXMessageValue* Property(VXPort* port, int32_t key) {
    return port ? port->find_property(key) : nullptr;
  }

  NodeJournal journal_;
  VXNodeFactoryMap factories_;
  VXMessageManager manager_;
  std::unique_ptr<rtc::Thread> worker_;
  std::unique_ptr<VXNetTransportPipeline> net_;
};

TEST_F(NetTransportPipelineTest, BuildsTheSharedNodesAndTheirLinks) {
  EXPECT_EQ(net_->pipeline_type(), kVXPipelineNetTransport);
  EXPECT_EQ(net_->pipeline_id(), 0u);
  ASSERT_NE(net_->congestion_controller(), nullptr);
  std::vector<std::string> names;
  for (VXNode* child : net_->children()) names.push_back(child->name());
  EXPECT_EQ(names, (std::vector<std::string>{"SSCC", "NTra", "NRtS", "NRtR", "NRM"}));

  // SSCC -> NTra (paced media), NRtS -> NTra (RTCP in), NTra -> NRtR (RTCP out).
  VXOutputPort* paced = net_->congestion_controller()->first_output_port();
  ASSERT_NE(paced, nullptr);
  EXPECT_EQ(paced->peer()->node(), net_->transport_node());
  EXPECT_EQ(Property(paced->peer(), kVXPortTransportKind)->as_int(), kVXTransportPacedIn);
  VXOutputPort* rtcp_in = net_->rtcp_send_node()->first_output_port();
  EXPECT_EQ(Property(rtcp_in->peer(), kVXPortTransportKind)->as_int(), kVXTransportRtcpIn);
  VXOutputPort* rtcp_out = net_->transport_node()->first_output_port();
  EXPECT_EQ(rtcp_out->peer()->node(), net_->rtcp_recv_node());
  EXPECT_EQ(Property(rtcp_out, kVXPortTransportKind)->as_int(), kVXTransportRtcpOut);
  for (VXOutputPort* port : {paced, rtcp_in, rtcp_out}) EXPECT_EQ(port->link_mode(), kVXLinkPush);
  EXPECT_TRUE(net_->reliable_message_node()->output_ports().empty());
  ASSERT_NE(net_->post_packet_thread(), nullptr);
  EXPECT_EQ(net_->post_packet_thread()->name(), "VXNetPostPacket");
}

TEST_F(NetTransportPipelineTest, FeedbackIsRoutedToTheCongestionController) {
  auto* recv = dynamic_cast<corvane_test::RtcpRecvNodeDouble*>(net_->rtcp_recv_node());
  auto* transport = dynamic_cast<corvane_test::TransportNodeDouble*>(net_->transport_node());
  ASSERT_TRUE(recv && transport && recv->nack && recv->blocks && transport->send_over);
  recv->nack(1, 2, {5, 6, 7});
  recv->loss(9, 0, 0, 100, 1);
  recv->transport_feedback({1, 2}, 55);
  transport->send_over(true, 10, 20);
  EXPECT_EQ(journal_.take(),
            (std::vector<std::string>{"SSCC nack 1,2,3", "SSCC loss 9",
                                      "SSCC transport_feedback 2@55", "SSCC send_over 1,10,20"}));
}

TEST_F(NetTransportPipelineTest, SendPipelinesGetCongestionControllerPorts) {
  VXAudioSendPipelineConfig audio;
  audio.pipeline_id = 4;
  audio.ranking_flag = true;
  VXInputPort* port = net_->request_audio_send_port(audio);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->node(), net_->congestion_controller());
  EXPECT_EQ(Property(port, kVXPortPipelineId)->as_u32(), 4u);
  EXPECT_TRUE(Property(port, kVXPortSendRanking)->as_bool());
  EXPECT_EQ(port->link_mode(), kVXLinkPush);
  EXPECT_EQ(journal_.take(), (std::vector<std::string>{"NRtR link 4", "NTra link_rtp_transport 4",
                                                       "NRM link_observer 4", "NRtS link 4"}));

  VXVideoEncodePipelineConfig video;
  video.pipeline_id = 7;
  video.layer_count = 3;
  std::vector<VXInputPort*> layers = net_->request_video_send_ports(video);
  ASSERT_EQ(layers.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Property(layers[i], kVXPortLayer)->as_u32(), i);
    EXPECT_EQ(Property(layers[i], kVXPortPipelineId)->as_u32(), 7u);
  }
  journal_.take();

  // A video send pipeline's unlink releases every layer's port.
  net_->unlink_send_pipeline(7, true);
  net_->unlink_send_pipeline(4);
  EXPECT_TRUE(net_->congestion_controller()->input_ports().empty());
  EXPECT_EQ(journal_.take(),
            (std::vector<std::string>{"NRtS unlink 7 flush", "NTra unlink_rtp_transport 7",
                                      "NRM unlink_observer 7", "NRtR unlink 7",
                                      "NRtS unlink 4 flush", "NTra unlink_rtp_transport 4",
                                      "NRM unlink_observer 4", "NRtR unlink 4"}));
}

TEST_F(NetTransportPipelineTest, ReceivePipelinesGetTheirOwnRemoteNode) {
  corvane_test::RtcLogCapture log;
  auto config = std::make_shared<VXStreamPipelineConfig>();
  config->pipeline_id = 12;
  config->pipeline_type = kVXPipelineVideoDecode;
  ReceivePipeline receive(&manager_, config);

  EXPECT_FALSE(net_->link_pipeline(nullptr));
  EXPECT_FALSE(net_->link_pipeline(net_.get())) << "only receive pipelines";
  ASSERT_TRUE(net_->link_pipeline(&receive));
  VXNode* node = net_->stream_node(12);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->name(), "NRCC12");
  EXPECT_EQ(node->state(), kVXStatePlaying);
  // The transport feeds it; its second output port feeds the receive pipeline.
  VXInputPort* from_transport = node->first_input_port();
  ASSERT_NE(from_transport, nullptr);
  EXPECT_EQ(from_transport->peer()->node(), net_->transport_node());
  ASSERT_EQ(node->output_ports().size(), 1u);
  VXOutputPort* out = node->first_output_port();
  EXPECT_EQ(out->peer()->node(), receive.sink());
  EXPECT_FALSE(out->active()) << "inactive until the track plays";
  EXPECT_EQ(net_->set_receive_port_state(12, kVXStatePlaying), 0);
  EXPECT_TRUE(out->active());
  EXPECT_EQ(net_->set_receive_port_state(12, kVXStatePaused), 0);
  EXPECT_FALSE(out->active());
  EXPECT_EQ(net_->set_receive_port_state(99, kVXStatePlaying), 1);

  net_->unlink_pipeline(&receive);
  EXPECT_EQ(net_->stream_node(12), nullptr);
  EXPECT_TRUE(receive.sink()->input_ports().empty());
  EXPECT_EQ(net_->children().size(), 5u);
  // A second unlink finds no node and still runs the release steps.
  journal_.take();
  net_->unlink_pipeline(&receive);
  EXPECT_EQ(journal_.take(),
            (std::vector<std::string>{"NRtS unlink 12 flush", "NTra unlink_rtp_transport 12",
                                      "NRM unlink_observer 12", "NRtR unlink 12"}));
  EXPECT_GE(log.Count(rtc::LS_WARNING,
                      "release_output_port_by_pipeline_id:12 cannot find the output port"),
            1);
}

TEST_F(NetTransportPipelineTest, TransportUpdatesAndThreadPriority) {
  corvane_test::RtcLogCapture log;
  auto* transport = dynamic_cast<corvane_test::TransportNodeDouble*>(net_->transport_node());
  transport->accept_update = false;
  net_->update_rtp_transport(3, nullptr);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "fatal error, update rtp transport in transport_node_ failed."),
            1);

  net_->update_send_side_params();
  EXPECT_EQ(net_->applied_priority(), -100) << "nothing configured: the thread is not touched";
  int32_t configured = 1;
  net_->set_priority_source([&configured] { return configured; });
  net_->update_send_side_params();
  EXPECT_EQ(net_->applied_priority(), 1);
  EXPECT_EQ(net_->post_packet_thread()->priority(), 1);
}

TEST(NetTransportPipelineAbsentNodesTest, RunsWithoutTheNodesItCannotMake) {
  corvane_test::RtcLogCapture log;
  VXNodeFactoryMap empty;
  VXMessageManager manager;
  VXNetTransportPipeline net(&empty, nullptr, "net", &manager, nullptr, nullptr, nullptr);
  EXPECT_TRUE(net.children().empty());
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "cannot find node factory for name: transport"), 1);
  VXAudioSendPipelineConfig audio;
  audio.pipeline_id = 2;
  EXPECT_EQ(net.request_audio_send_port(audio), nullptr);
  auto config = std::make_shared<VXStreamPipelineConfig>();
  config->pipeline_id = 3;
  config->pipeline_type = kVXPipelineAudioReceive;
  ReceivePipeline receive(&manager, config);
  EXPECT_TRUE(net.link_pipeline(&receive));
  EXPECT_EQ(net.stream_node(3), nullptr);
  net.unlink_pipeline(&receive);
}

}  // namespace
}  // namespace vexa
