#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/vexa/engine/pipelines/vx_video_decode_pipeline.h"
#include "src/vexa/engine/pipelines/vx_video_io_pipelines.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

class PlainFactory : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig*) override { return std::make_unique<VXNode>(); }
};

VXNodeFactoryMap FactoriesFor(const std::vector<std::string>& names) {
  VXNodeFactoryMap map;
  for (const std::string& name : names) register_factory(&map, name, std::make_unique<PlainFactory>());
  return map;
}

const std::vector<std::string> kVideoNodes = {
    "packet_recovery",      "video_jitterbuffer", "net_encryption",
    "video_ext_stream_sink", "video_ext_stream_tee", "video_ext_stream_push_sink",
    "video_decode",          "video_render",       "video_input",
    "video_ext_stream_source"};

// "A>B" for every link inside the pipeline, in node order.
std::vector<std::string> Links(VXPipeline& pipeline) {
  std::vector<std::string> links;
  for (VXNode* node : pipeline.children()) {
    for (VXOutputPort* out : node->output_ports()) {
      if (out->peer() && out->peer()->node()) {
        links.push_back(node->name() + ">" + out->peer()->node()->name() +
                        (out->link_mode() == kVXLinkPull ? "(pull)" : "(push)"));
      }
    }
  }
  return links;
}

TEST(VideoDecodePipelineTest, GraphPerModeAndCipher) {
  struct Case {
    int32_t mode;
    int32_t cipher;
    std::vector<std::string> links;
  };
  const Case cases[] = {
      {1, 0, {"PkRc>NVJb(push)", "NVJb>VDec(pull)"}},
      {1, 2, {"PkRc>NVJb(push)", "NVJb>NEncD(pull)", "NEncD>VDec(pull)"}},
      {2, 2, {"PkRc>NVJb(push)", "NVJb>VeSSi(pull)"}},
      {3, 2,
       {"PkRc>NVJb(push)", "NVJb>NEncD(pull)", "NEncD>VeST(pull)", "VeST>VeSPS(push)",
        "VeST>VDec(pull)"}},
  };
  VXNodeFactoryMap factories = FactoriesFor(kVideoNodes);
  VXMessageManager manager;
  for (const Case& c : cases) {
    auto config = std::make_shared<VXVideoDecodePipelineConfig>();
    config->pipeline_id = 8;
    config->mode = c.mode;
    config->cipher_type = c.cipher;
    VXVideoDecodePipeline pipeline(&factories, nullptr, "video_decode_pipeline_8", &manager, config);
    EXPECT_EQ(Links(pipeline), c.links) << c.mode << "/" << c.cipher;
    EXPECT_EQ(pipeline.decode_node() != nullptr, c.mode != 2) << c.mode;
    EXPECT_EQ(pipeline.request_decoder_output_ports(9).empty(), c.mode == 2);
  }
}

TEST(VideoDecodePipelineTest, MissingNodesLeaveTheirLinksOut) {
  corvane_test::RtcLogCapture log;
  VXNodeFactoryMap factories = FactoriesFor({"packet_recovery", "video_decode"});
  VXMessageManager manager;
  auto config = std::make_shared<VXVideoDecodePipelineConfig>();
  config->pipeline_id = 8;
  VXVideoDecodePipeline pipeline(&factories, nullptr, "d", &manager, config);
  EXPECT_TRUE(Links(pipeline).empty()) << "no jitter buffer: nothing is bridged around it";
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "cannot find node factory for name: video_jitterbuffer"), 1);
  EXPECT_NE(pipeline.request_transport_input_port(8), nullptr);
  EXPECT_EQ(VXVideoDecodePipeline::CodecKind("H264"), 3);
  EXPECT_EQ(VXVideoDecodePipeline::CodecKind("QuillVC1"), 4);
  EXPECT_EQ(VXVideoDecodePipeline::CodecKind("H265"), 4);
  EXPECT_EQ(VXVideoDecodePipeline::CodecKind("VP8"), 0);
}

TEST(VideoDecodePipelineTest, LinkUnlinkAndLinkAgainWithTheOutputPipeline) {
  corvane_test::RtcLogCapture log;
  VXNodeFactoryMap factories = FactoriesFor(kVideoNodes);
  VXMessageManager manager;
  auto decode_config = std::make_shared<VXVideoDecodePipelineConfig>();
  decode_config->pipeline_id = 8;
  VXVideoDecodePipeline decode(&factories, nullptr, "d", &manager, decode_config);
  auto output_config = std::make_shared<VXVideoOutputPipelineConfig>();
  output_config->pipeline_id = 9;
  VXVideoOutputPipeline output(&factories, nullptr, "o", &manager, output_config);
  ASSERT_NE(output.render_node(), nullptr);
  EXPECT_EQ(output.render_node()->name(), "VRen");

  EXPECT_FALSE(decode.link_pipeline(&decode)) << "only a video output pipeline";
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(decode.link_pipeline(&output));
    ASSERT_EQ(output.render_node()->input_ports().size(), 1u);
    EXPECT_EQ(output.render_node()->first_input_port()->peer()->node(), decode.decode_node());
    decode.unlink_pipeline(&output);
    EXPECT_TRUE(output.render_node()->input_ports().empty());
    EXPECT_TRUE(decode.decode_node()->output_ports().empty());
  }

  // Mode 2 has no decoder output: the sizes differ against a render node.
  auto encoded_only = std::make_shared<VXVideoDecodePipelineConfig>();
  encoded_only->pipeline_id = 10;
  encoded_only->mode = 2;
  VXVideoDecodePipeline mode2(&factories, nullptr, "d2", &manager, encoded_only);
  EXPECT_FALSE(mode2.link_pipeline(&output));
  EXPECT_EQ(log.Count(rtc::LS_WARNING,
                      "port size not match, pipeline id: 10, output_port size: 0, input_port size: 1"),
            1);
  mode2.set_decoder_surface(nullptr);
  auto no_render = std::make_shared<VXVideoOutputPipelineConfig>();
  no_render->pipeline_id = 11;
  no_render->output_kind = 2;
  VXVideoOutputPipeline kind2(&factories, nullptr, "o2", &manager, no_render);
  EXPECT_EQ(kind2.render_node(), nullptr);
  EXPECT_TRUE(kind2.request_input_ports(10).empty());
  EXPECT_TRUE(mode2.link_pipeline(&kind2)) << "both sides empty";
}

// An encode pipeline's input side that hands out one input port per request.
class EncodeInputs : public VXPipeline, public VXVideoEncodeInputs {
 public:
  explicit EncodeInputs(VXMessageManager* manager, VXPipelineConfig* config)
      : VXPipeline(nullptr, nullptr, "e", manager, config) {
    auto node = std::make_unique<VXNode>();
    entry_ = node.get();
    add_node(std::move(node));
  }
  std::vector<VXInputPort*> request_input_ports(uint32_t id) override {
    std::vector<VXInputPort*> ports;
    for (int i = 0; i < wanted; ++i) {
      ports.push_back(entry_->request_new_input_port({{kVXPortPipelineId, VXMessageValue::from_u32(id)}}));
    }
    return ports;
  }
  void release_input_ports(uint32_t id) override {
    released.push_back(id);
    while (!entry_->input_ports().empty()) entry_->release_input_port_by_pipeline_id(id);
  }
  VXNode* entry_;
  int wanted = 0;
  std::vector<uint32_t> released;
};

TEST(VideoInputPipelineTest, OutputPortsPerSourceKind) {
  struct Case {
    int32_t kind;
    int32_t layers;
    size_t ports;
    const char* source_name;  // null: no encoded-source node
  };
  const Case cases[] = {
      {kVXSourceRaw, 0, 1, nullptr},
      {kVXSourceEncoded, 3, 1, "VeSSc6"},
      {kVXSourceEncodedLayers, 3, 3, "VeSScMS6"},
      {kVXSourceEncodedLayers, 0, 0, "VeSScMS6"},
      {kVXSourceRawAndEncodedLayers, 2, 3, "VeSScSS6"},
      {7, 2, 0, nullptr},
  };
  VXNodeFactoryMap factories = FactoriesFor(kVideoNodes);
  VXMessageManager manager;
  for (const Case& c : cases) {
    auto config = std::make_shared<VXVideoInputPipelineConfig>();
    config->pipeline_id = 6;
    config->source_kind = c.kind;
    config->layer_count = c.layers;
    VXVideoInputPipeline input(&factories, nullptr, "video_input_pipeline_6", &manager, config);
    EXPECT_EQ(input.input_node() != nullptr, c.kind == 1 || c.kind == 4) << c.kind;
    if (input.input_node()) EXPECT_EQ(input.input_node()->name(), "VInp6");
    ASSERT_EQ(input.encoded_source_node() != nullptr, c.source_name != nullptr) << c.kind;
    if (c.source_name) EXPECT_EQ(input.encoded_source_node()->name(), c.source_name);
    std::vector<VXOutputPort*> ports = input.request_output_ports(7);
    ASSERT_EQ(ports.size(), c.ports) << c.kind << "/" << c.layers;
    if (c.kind == kVXSourceRawAndEncodedLayers) {
      EXPECT_EQ(ports[0]->node(), input.input_node()) << "the input node's port comes first";
    }
  }
}

TEST(VideoInputPipelineTest, LinksOnlyToAnEncodePipeline) {
  VXNodeFactoryMap factories = FactoriesFor(kVideoNodes);
  VXMessageManager manager;
  auto config = std::make_shared<VXVideoInputPipelineConfig>();
  config->pipeline_id = 6;
  config->source_kind = kVXSourceRawAndEncodedLayers;
  config->layer_count = 2;
  VXVideoInputPipeline input(&factories, nullptr, "i", &manager, config);
  VXVideoEncodePipelineConfig encode_config;
  encode_config.pipeline_id = 7;
  EncodeInputs encode(&manager, &encode_config);
  encode.wanted = 3;
  VXVideoDecodePipelineConfig wrong_config;
  VXPipeline wrong(nullptr, nullptr, "w", &manager, &wrong_config);
  EXPECT_FALSE(input.link_pipeline(&wrong));
  ASSERT_TRUE(input.link_pipeline(&encode));
  ASSERT_EQ(encode.entry_->input_ports().size(), 3u);
  for (VXInputPort* in : encode.entry_->input_ports()) EXPECT_NE(in->peer(), nullptr);
  input.unlink_pipeline(&encode);
  EXPECT_TRUE(input.input_node()->output_ports().empty());
  EXPECT_TRUE(input.encoded_source_node()->output_ports().empty())
      << "every layer's port of the encode pipeline goes";
  EXPECT_EQ(encode.released, std::vector<uint32_t>{6});
}

}  // namespace
}  // namespace vexa
