// The video encode pipeline and its simulcast layers: graphs by mode, node
// names per layer, input ports for the input pipeline, the link to the
// network transport pipeline, and the video tees this build lacks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_net_transport_pipeline.h"
#include "src/vexa/engine/pipelines/vx_video_encode_pipeline.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

// A plain node that keeps the name its configuration asks for, as the video
// factories do.
class VeNamedFactory : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override {
    auto node = std::make_unique<VXNode>();
    if (auto* metric = dynamic_cast<VXVideoMetricNodeConfig*>(config)) node->set_name(metric->name);
    if (auto* encode = dynamic_cast<VXVideoEncodeNodeConfig*>(config)) {
      node->set_name(encode->name);
      pass_through.push_back(encode->pass_through);
    }
    return node;
  }
  std::vector<bool> pass_through;
};

VXNodeFactoryMap VeFactories(const std::vector<std::string>& names) {
  VXNodeFactoryMap map;
  for (const std::string& name : names) register_factory(&map, name, std::make_unique<VeNamedFactory>());
  return map;
}

const std::vector<std::string> kVeVideoNodes = {
    "video_preanalysis", "video_encode",      "video_metric",   "video_enc_stream_output",
    "video_ext_stream_decode", "packet_packetizer", "net_fec_generator", "net_encryption"};

// "A>B" for every push link leaving `nodes`.
std::vector<std::string> VeLinks(const std::vector<VXNode*>& nodes) {
  std::vector<std::string> links;
  for (VXNode* node : nodes) {
    if (node == nullptr) continue;
    for (VXOutputPort* out : node->output_ports()) {
      if (out->peer() && out->peer()->node()) {
        links.push_back(node->name() + ">" + out->peer()->node()->name());
      }
    }
  }
  return links;
}

// Every node of the pipeline: its children, then each layer's nodes.
std::vector<VXNode*> VeAllNodes(VXVideoEncodePipeline& pipeline) {
  std::vector<VXNode*> nodes = pipeline.children();
  for (const auto& layer : pipeline.layers()) {
    std::vector<VXNode*> own;
    if (auto* with = dynamic_cast<VXVideoSendSimulcastLayerWithEncoder*>(layer.get())) {
      own = {with->encode_node(), with->metric_node(), with->stream_output_node()};
    } else if (auto* without = dynamic_cast<VXVideoSendSimulcastLayerWithoutEncoder*>(layer.get())) {
      own = {without->encode_node()};
    }
    own.push_back(layer->encryption());
    own.push_back(layer->packetizer());
    own.push_back(layer->fec_generator());
    for (VXNode* node : own) {
      if (node != nullptr) nodes.push_back(node);
    }
  }
  return nodes;
}

std::vector<std::string> VeNames(const std::vector<VXNode*>& nodes) {
  std::vector<std::string> names;
  for (VXNode* node : nodes) names.push_back(node->name());
  return names;
}

std::shared_ptr<VXVideoEncodePipelineConfig> VeConfig(uint32_t id, int32_t mode, int32_t layers,
                                                      int32_t cipher = 0) {
  auto config = std::make_shared<VXVideoEncodePipelineConfig>();
  config->pipeline_id = id;
  config->mode = mode;
  config->layer_count = layers;
  config->cipher_type = cipher;
  return config;
}

TEST(VideoEncodePipelineTest, NodesAndLinksByMode) {
  struct Case {
    int32_t mode;
    int32_t layers;
    std::vector<std::string> nodes;
    std::vector<std::string> links;
  };
  const Case cases[] = {
      {1, 2,
       {"VPrA7", "PVFP", "VEnc7_0", "VESO7_0", "NPP7_0", "NFG7_0", "VEnc7_1", "VESO7_1", "NPP7_1",
        "NFG7_1"},
       {"NPP7_0>NFG7_0", "NPP7_1>NFG7_1"}},
      // One encoded stream, one layer: no tee, decoder or composite.
      {2, 1, {"VPrAE7", "VEncE7_0", "NPP7_0", "NFG7_0"},
       {"VPrAE7>VEncE7_0", "VEncE7_0>NPP7_0", "NPP7_0>NFG7_0"}},
      {2, 2,
       {"VPrAE7", "VeSD7", "PVFP", "VEncE7_0", "NPP7_0", "NFG7_0", "VEnc7_1", "VESO7_1", "NPP7_1",
        "NFG7_1"},
       {"VEncE7_0>NPP7_0", "NPP7_0>NFG7_0", "NPP7_1>NFG7_1"}},
      {3, 2, {"VPrAEMS7", "VEncE7_0", "NPP7_0", "NFG7_0", "VEncE7_1", "NPP7_1", "NFG7_1"},
       {"VPrAEMS7>VEncE7_0", "VEncE7_0>NPP7_0", "NPP7_0>NFG7_0", "VEncE7_1>NPP7_1",
        "NPP7_1>NFG7_1"}},
      {4, 1, {"VPrA7", "PVFP", "VPrA7", "VEncI7_0", "VEnc7_0", "VESO7_0", "NPP7_0", "NFG7_0"},
       {"VPrA7>VEncI7_0", "VEncI7_0>NPP7_0", "NPP7_0>NFG7_0"}},
      {5, 2, {}, {}},
  };
  VXNodeFactoryMap factories = VeFactories(kVeVideoNodes);
  VXMessageManager manager;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.layers));
    corvane_test::RtcLogCapture log;
    VXVideoEncodePipeline pipeline(&factories, nullptr, "video_encode_pipeline_7", &manager,
                                   VeConfig(7, c.mode, c.layers));
    EXPECT_EQ(pipeline.pipeline_type(), kVXPipelineVideoEncode);
    const std::vector<VXNode*> nodes = VeAllNodes(pipeline);
    EXPECT_EQ(VeNames(nodes), c.nodes);
    EXPECT_EQ(VeLinks(nodes), c.links);
    for (VXNode* node : nodes) EXPECT_EQ(node->pipeline(), &pipeline) << node->name();
    // The tees are video nodes this build does not have: each is named once.
    const bool encoded_layers = c.mode == 1 || c.mode == 4 || (c.mode == 2 && c.layers > 1);
    EXPECT_EQ(log.Contains("video tee node absent in this build: VSTO"), encoded_layers);
  }
}

TEST(VideoEncodePipelineTest, LayerNamesCipherAndPsnr) {
  corvane_test::RtcLogCapture log;
  VXNodeFactoryMap factories = VeFactories(kVeVideoNodes);
  VXMessageManager manager;
  VXGlobalContext context;
  context.add_video_send_stream(12, 3, 3);
  context.settings().video_send.psnr_enable = true;
  auto config = VeConfig(12, 1, 3, 4);
  config->encode_context = std::make_shared<int>(3);
  VXVideoEncodePipeline pipeline(&factories, &context, "e", &manager, config);
  EXPECT_TRUE(pipeline.psnr());
  EXPECT_EQ(log.Count(rtc::LS_INFO, "enable psnr calculation"), 1);
  EXPECT_EQ(context.find_video_send_info(12)->encode_context, config->encode_context);
  ASSERT_EQ(pipeline.layers().size(), 3u);
  auto* layer = dynamic_cast<VXVideoSendSimulcastLayerWithEncoder*>(pipeline.layers()[2].get());
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->packetizer()->name(), "NPP12_2");
  EXPECT_EQ(layer->fec_generator()->name(), "NFG12_2");
  EXPECT_EQ(layer->encode_node()->name(), "VEnc12_2");
  EXPECT_EQ(layer->stream_output_node()->name(), "VESO12_2");
  ASSERT_NE(layer->metric_node(), nullptr);
  EXPECT_EQ(layer->metric_node()->name(), "VMT12_2");
  ASSERT_NE(layer->encryption(), nullptr);
  EXPECT_EQ(layer->encryption()->name(), "NEnc");
  EXPECT_EQ(layer->encryption()->pipeline(), nullptr) << "the encryption node gets no pipeline";
  EXPECT_EQ(VeLinks({layer->encryption()}), (std::vector<std::string>{"NEnc>NPP12_2"}));
  EXPECT_EQ(layer->input_node(), nullptr) << "PSNR on: the metric tee, absent here";
  EXPECT_EQ(layer->output_node(), layer->fec_generator());
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "video metric tee node absent in this build: 12_2"), 1);

  // The PSNR switch means nothing for passed-through streams.
  VXVideoEncodePipeline passed(&factories, &context, "p", &manager, VeConfig(12, 3, 1));
  EXPECT_FALSE(passed.psnr());
  // The screen switch answers for screen sources.
  context.find_video_send_info(12)->source_kind = 1;
  VXVideoEncodePipeline screen(&factories, &context, "s", &manager, VeConfig(12, 1, 1));
  EXPECT_FALSE(screen.psnr());
}

TEST(VideoEncodePipelineTest, LayerInputNodes) {
  struct Case {
    int32_t mode;
    int32_t cipher;
    std::vector<std::string> factories;
    const char* input;  // null: none
  };
  const Case cases[] = {
      {1, 0, kVeVideoNodes, "VEnc9_0"},
      {3, 0, kVeVideoNodes, "VEncE9_0"},
      // Without the pass-through encoder: the first network node.
      {3, 0, {"packet_packetizer", "net_fec_generator", "net_encryption"}, "NPP9_0"},
      {3, 2, {"packet_packetizer", "net_fec_generator", "net_encryption"}, "NEnc"},
      // Encrypted but no encryption node: nothing may feed the packetizer.
      {3, 2, {"packet_packetizer", "net_fec_generator"}, nullptr},
  };
  VXMessageManager manager;
  for (const Case& c : cases) {
    VXNodeFactoryMap factories = VeFactories(c.factories);
    VXVideoEncodePipeline pipeline(&factories, nullptr, "e", &manager, VeConfig(9, c.mode, 1, c.cipher));
    ASSERT_EQ(pipeline.layers().size(), 1u);
    VXNode* input = pipeline.layers()[0]->input_node();
    if (c.input == nullptr) {
      EXPECT_EQ(input, nullptr);
    } else {
      ASSERT_NE(input, nullptr) << c.input;
      EXPECT_EQ(input->name(), c.input);
    }
  }
}

TEST(VideoEncodePipelineTest, InputPortsForTheInputPipeline) {
  struct Case {
    int32_t mode;
    int32_t layers;
    std::vector<std::string> ports;
  };
  const Case cases[] = {
      {1, 2, {"VPrA7"}},
      {3, 3, {"VPrAEMS7", "VEncE7_1", "VEncE7_2"}},
      {4, 1, {"VPrA7", "VPrA7"}},
  };
  VXNodeFactoryMap factories = VeFactories(kVeVideoNodes);
  VXMessageManager manager;
  for (const Case& c : cases) {
    VXVideoEncodePipeline pipeline(&factories, nullptr, "e", &manager, VeConfig(7, c.mode, c.layers));
    std::vector<VXInputPort*> ports = pipeline.request_input_ports(6);
    std::vector<std::string> names;
    for (VXInputPort* port : ports) {
      names.push_back(port->node()->name());
      EXPECT_EQ(port->find_property(kVXPortPipelineId)->as_u32(), 6u);
    }
    EXPECT_EQ(names, c.ports) << c.mode;
    if (c.mode == 4) EXPECT_NE(ports[0]->node(), ports[1]->node()) << "two pre-analysis nodes";
    pipeline.release_input_ports(6);
    for (VXInputPort* port : pipeline.request_input_ports(8)) {
      EXPECT_EQ(port->node()->input_ports().size(), 1u) << "the ports of 6 were released";
    }
  }
}

TEST(VideoEncodePipelineTest, LinksEveryLayerToTheNetworkPipeline) {
  corvane_test::RtcLogCapture log;
  VXNodeFactoryMap factories = VeFactories(kVeVideoNodes);
  register_factory(&factories, "sender_side_congestion_controller",
                   std::make_unique<VeNamedFactory>());
  VXMessageManager manager;
  VXNetTransportPipeline net(&factories, nullptr, "net", &manager, nullptr, nullptr, nullptr);
  auto config = VeConfig(7, 1, 3);
  config->ranking_flag = true;
  VXVideoEncodePipeline pipeline(&factories, nullptr, "e", &manager, config);
  VXVideoEncodePipeline other(&factories, nullptr, "o", &manager, VeConfig(8, 1, 1));
  EXPECT_FALSE(pipeline.link_pipeline(&other));
  EXPECT_TRUE(pipeline.layers()[0]->fec_generator()->output_ports().empty());

  ASSERT_TRUE(pipeline.link_pipeline(&net));
  std::vector<VXInputPort*> ins = net.congestion_controller()->input_ports();
  ASSERT_EQ(ins.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ins[i]->find_property(kVXPortLayer)->as_u32(), i);
    EXPECT_TRUE(ins[i]->find_property(kVXPortSendRanking)->as_bool());
    VXOutputPort* out = pipeline.layers()[i]->fec_generator()->first_output_port();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->peer(), ins[i]) << "layer " << i << " feeds its own port";
    EXPECT_EQ(out->find_property(kVXPortLayer)->as_u32(), i);
  }

  // Node states follow the pipeline; the answer stays 0.
  EXPECT_EQ(pipeline.set_state(kVXStateReady), 0);
  EXPECT_EQ(pipeline.layers()[2]->packetizer()->state(), kVXStateReady);
  EXPECT_EQ(pipeline.set_state(kVXStateReady + 5), 0);

  pipeline.unlink_pipeline(&net);
  EXPECT_EQ(pipeline.layers()[2]->packetizer()->state(), kVXStateNull);
  EXPECT_TRUE(net.congestion_controller()->input_ports().empty());
  for (const auto& layer : pipeline.layers()) {
    EXPECT_TRUE(layer->fec_generator()->output_ports().empty());
  }

  // A network pipeline without a congestion controller offers no ports.
  VXNodeFactoryMap bare;
  VXNetTransportPipeline empty(&bare, nullptr, "n", &manager, nullptr, nullptr, nullptr);
  EXPECT_FALSE(pipeline.link_pipeline(&empty));
  EXPECT_EQ(log.Count(rtc::LS_WARNING,
                      "port size not match, pipeline id: 7, output_port size: 3, input_port size: 0"),
            1);
}

}  // namespace
}  // namespace vexa
