#include "src/vexa/engine/media/vx_topology_graph.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_pipeline.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

// Pipelines of plain nodes, named as the test asks.
class TopologyRig {
 public:
  VXPipeline* Pipeline(const std::string& name) {
    VXPipelineConfig config;
    config.pipeline_id = static_cast<uint32_t>(pipelines_.size() + 1);
    pipelines_.push_back(
        std::make_unique<VXPipeline>(&factories_, nullptr, name, &manager_, &config));
    return pipelines_.back().get();
  }
  VXNode* Node(VXPipeline* pipeline, const std::string& name) {
    auto node = std::make_unique<VXNode>();
    node->set_name(name);
    VXNode* raw = node.get();
    pipeline->add_node(std::move(node));
    return raw;
  }

 private:
  VXNodeFactoryMap factories_;
  VXMessageManager manager_;
  std::vector<std::unique_ptr<VXPipeline>> pipelines_;
};

TEST(TopologyGraphTest, NodesAndLinksOfTheTracksPipelinesOnly) {
  TopologyRig rig;
  VXPipeline* send = rig.Pipeline("audio_send_pipeline");
  VXPipeline* net = rig.Pipeline("net_pipeline");
  VXPipeline* other = rig.Pipeline("someone_elses");
  VXNode* a = rig.Node(send, "a");
  VXNode* b = rig.Node(send, "b");
  VXNode* c = rig.Node(net, "c");
  VXNode* x = rig.Node(other, "x");
  ASSERT_TRUE(a->link_to({}, b, {}, kVXLinkPush));
  ASSERT_TRUE(a->link_to({}, b, {}, kVXLinkPush));  // a second port between a and b
  ASSERT_TRUE(b->link_to({}, c, {}, kVXLinkPush));
  ASSERT_TRUE(c->link_to({}, x, {}, kVXLinkPush));  // to a node outside the track
  ASSERT_EQ(c->set_state(kVXStateReady), 0);
  EXPECT_EQ(VXTopologyGraph::dump(0, "T", {send, net}),
            "trk:T;nodes:[a,s:0;b,s:0;c,s:1];links:[01,r:0;12,r:0]");
  // A pipeline listed twice adds its nodes once; missing pipelines add nothing.
  EXPECT_EQ(VXTopologyGraph::dump(3, "R", {net, nullptr, net}), "trk:R;nodes:[c,s:1];links:[]");
}

TEST(TopologyGraphTest, EmptyAndUnsupportedTracks) {
  TopologyRig rig;
  VXPipeline* empty = rig.Pipeline("empty");
  VXPipeline* full = rig.Pipeline("full");
  rig.Node(full, "n");
  struct Case {
    int32_t type;
    std::vector<VXPipeline*> pipelines;
    std::string want;
    bool log_line;
  };
  const Case cases[] = {
      {1, {empty}, "trk:X;nodes:[];links:[]", false},
      {2, {}, "trk:X;nodes:[];links:[]", false},
      {4, {full}, "trk:X;nodes:[];links:[]", true},
      {-1, {full}, "trk:X;nodes:[];links:[]", true},
      {2, {empty, full}, "trk:X;nodes:[n,s:0];links:[]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    corvane_test::RtcLogCapture log;
    EXPECT_EQ(VXTopologyGraph::dump(c.type, "X", c.pipelines), c.want);
    EXPECT_EQ(log.Contains("not support video track in only audio mode"), c.log_line);
  }
}

TEST(TopologyGraphTest, LinkKeysSwitchToFourCharactersFrom64) {
  struct Case {
    int32_t source, destination;
    uint16_t key;
    std::string text;
  };
  const Case cases[] = {
      {0, 1, 0x0001, "01"},     {10, 36, 0x0A24, "Aa"},    {62, 63, 0x3E3F, "_."},
      {63, 64, 0x3F40, "0.10"}, {64, 63, 0x403F, "100."},  {300, 2, 0x2C02, "4i02"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VXTopologyGraph::link_key(c.source, c.destination), c.key) << c.text;
    EXPECT_EQ(VXTopologyGraph::link_key_text(c.source, c.destination), c.text);
  }

  // A chain of 66 nodes: the link 63 -> 64 is written with four characters.
  TopologyRig rig;
  VXPipeline* pipeline = rig.Pipeline("video_input_pipeline");
  std::vector<VXNode*> nodes;
  for (int i = 0; i < 66; ++i) nodes.push_back(rig.Node(pipeline, "n" + std::to_string(i)));
  for (int i = 0; i + 1 < 66; ++i) ASSERT_TRUE(nodes[i]->link_to({}, nodes[i + 1], {}, kVXLinkPush));
  const std::string text = VXTopologyGraph::dump(2, "V", {pipeline});
  EXPECT_NE(text.find(";_.,r:0;0.10,r:0;1011,r:0]"), std::string::npos) << text;
  EXPECT_NE(text.find("nodes:[n0,s:0;n1,s:0;"), std::string::npos);
}

}  // namespace
}  // namespace vexa
