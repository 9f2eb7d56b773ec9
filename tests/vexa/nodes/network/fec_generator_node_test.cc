// The FEC generator node in a send pipeline, built through the node factory
// catalogue over the track and send records of the global context.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/fec/vx_net_fec_generator_node.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"

namespace vexa {
namespace fec_generator_node_test {
namespace {

constexpr uint32_t kPipelineId = 9;
constexpr uint8_t kRedPt = 100;
constexpr uint8_t kFecPt = 120;

class FecCollector : public VXNode {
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

std::unique_ptr<VXBuffer> VideoRtp(uint16_t seq, bool marker, uint8_t key) {
  VXNetRtpPacket p;
  p.SetPayloadType(96);
  p.SetSequenceNumber(seq);
  p.SetMarker(marker);
  uint8_t* bytes = p.AllocatePayload(300);
  for (int i = 0; i < 300; ++i) bytes[i] = static_cast<uint8_t>(seq + i);
  p.meta()->media_type = 2;
  p.meta()->is_key = key;
  return p.Release();
}

// pusher -> "net_fec_generator" (layer 1) -> collector in a video send pipeline.
class FecChain {
 public:
  explicit FecChain(int32_t fec_type, uint8_t fec_pt = kFecPt, const char* node_name = "NFG9_1") {
    context_.add_track_info(kPipelineId, 2);
    context_.add_video_send_stream(kPipelineId, 2, 2);
    VXTrackStreamInfo* track = context_.find_track_info(kPipelineId);
    track->media_type = 2;
    track->fec_type = fec_type;
    track->red_payload_type = kRedPt;
    track->fec_payload_type = fec_pt;
    track->fec_ssrcs = {0xA0, 0xA1};
    build_node_factory_map(&factories_);
    config_.pipeline_id = kPipelineId;
    pipeline_ = std::make_unique<VXPipeline>(&factories_, &context_, "send", &manager_, &config_);
    VXNetFecGeneratorConfig fec;
    fec.layer = 1;
    node = dynamic_cast<VXNetFecGeneratorNode*>(
        pipeline_->create_node(node_name, "net_fec_generator", &fec));
    auto pusher = std::make_unique<VXNode>();
    auto collector = std::make_unique<FecCollector>();
    pusher_ = pusher.get();
    collector_ = collector.get();
    pipeline_->add_node(std::move(pusher));
    pipeline_->add_node(std::move(collector));
    if (node == nullptr) return;
    pusher_->link_to({}, node, {}, kVXLinkPush);
    node->link_to({}, collector_, {}, kVXLinkPush);
    for (VXNode* n : {pusher_, static_cast<VXNode*>(node), static_cast<VXNode*>(collector_)}) {
      n->set_state(kVXStateReady);
      n->set_ports_flag(true);
    }
  }

  void SetFec(int32_t rate, int32_t key_rate) {
    VXVideoSendInfo* video = context_.find_video_send_info(kPipelineId);
    std::lock_guard<std::mutex> lock(video->fec.mutex);
    video->fec.normal.fec_rate = rate;
    video->fec.key_frame.fec_rate = key_rate;
  }
  int32_t PushFrame(uint16_t first_seq, int packets, uint8_t key) {
    VXBufferBatch batch;
    for (int i = 0; i < packets; ++i)
      batch.buffers.push_back(VideoRtp(static_cast<uint16_t>(first_seq + i), i == packets - 1, key));
    return pusher_->first_output_port()->push_buffers(&batch);
  }
  // Repair buffers received so far, with the sub-pipeline their meta names.
  std::vector<uint32_t> RepairPipelineIds() const {
    std::vector<uint32_t> ids;
    for (const auto& b : collector_->buffers)
      if (b->rtp_meta()->packet_type == 1) ids.push_back(b->rtp_meta()->pipeline_id);
    return ids;
  }
  // Received buffers split into media and repair (by SSRC).
  void Split(std::vector<std::vector<uint8_t>>* media, std::vector<std::vector<uint8_t>>* repair) {
    for (const auto& b : collector_->buffers) {
      auto copy = b->clone();
      *copy->rtp_meta() = *b->rtp_meta();
      VXNetRtpPacket p(std::move(copy));
      (p.Ssrc() == 0xA1 ? repair : media)->push_back(p.Serialize());
    }
    collector_->buffers.clear();
  }

  VXGlobalContext context_;
  VXNetFecGeneratorNode* node = nullptr;

 private:
  VXNodeFactoryMap factories_;
  VXMessageManager manager_;
  VXPipelineConfig config_;
  std::unique_ptr<VXPipeline> pipeline_;
  VXNode* pusher_ = nullptr;
  FecCollector* collector_ = nullptr;
};

TEST(FecGeneratorNode, ProtectsFramesWithTheLayersRepairSsrc) {
  FecChain chain(/*fec_type=*/1);
  ASSERT_NE(chain.node, nullptr);
  EXPECT_EQ(chain.PushFrame(1, 4, 0), VXNetFecGeneratorNode::kNotPlaying);
  chain.node->set_state(kVXStatePlaying);
  ASSERT_TRUE(chain.node->has_generator());
  EXPECT_EQ(chain.node->repair_ssrc(), 0xA1u);

  struct Step {
    int32_t rate, key_rate;
    uint8_t key;
    bool want_repair;
  };
  // Normal parameters for delta frames, key-frame parameters for key frames.
  const Step steps[] = {{0, 256, 0, false}, {0, 256, 1, true}, {256, 0, 0, true}};
  uint16_t seq = 10;
  for (const Step& s : steps) {
    chain.SetFec(s.rate, s.key_rate);
    chain.PushFrame(seq, 4, s.key);
    seq += 4;
    std::vector<std::vector<uint8_t>> media, repair;
    chain.Split(&media, &repair);
    ASSERT_EQ(media.size(), 4u);
    for (const auto& m : media) {
      EXPECT_EQ(m[1] & 0x7F, kRedPt);
      EXPECT_EQ(m[12], 96);  // RED block header: the media payload type
    }
    EXPECT_EQ(!repair.empty(), s.want_repair);
    for (const auto& r : repair) {
      EXPECT_EQ(r[1] & 0x7F, kRedPt);
      VXNetRtpPacket p;
      ASSERT_TRUE(p.Parse(r.data(), r.size()));
      EXPECT_EQ(p.payload()[0], kFecPt);
      EXPECT_EQ(p.payload()[1 + 2], 4);  // k: the four packets of the frame
    }
  }
  EXPECT_GT(chain.context_.find_track_info(kPipelineId)->fec_overhead.load(), 0);
}

TEST(FecGeneratorNode, NoGeneratorWithoutReedSolomon) {
  struct Case {
    const char* name;
    int32_t fec_type;
    uint8_t fec_pt;
  };
  for (const Case& c : {Case{"ULP section", 0, kFecPt}, Case{"no FEC", -1, kFecPt},
                        Case{"RS without repair payload type", 1, 0xFF}}) {
    SCOPED_TRACE(c.name);
    FecChain chain(c.fec_type, c.fec_pt);
    ASSERT_NE(chain.node, nullptr);
    chain.node->set_state(kVXStatePlaying);
    EXPECT_FALSE(chain.node->has_generator());
    EXPECT_TRUE(chain.node->generator_disabled());
    chain.SetFec(256, 256);
    chain.PushFrame(1, 3, 0);
    std::vector<std::vector<uint8_t>> media, repair;
    chain.Split(&media, &repair);
    ASSERT_EQ(media.size(), 3u);
    EXPECT_EQ(media[0][1] & 0x7F, 96);  // forwarded as it came
    EXPECT_TRUE(repair.empty());
  }
}


// A configuration document applied to the context reaches the playing node
// through a 4000 update; the next frame is grouped and protected by it.
TEST(FecGeneratorNode, ConfigurationUpdatesReachThePlayingNode) {
  struct Case {
    const char* name;
    const char* doc;     // applied after the node plays; nullptr: none
    int16_t direct_key;  // written into the settings without an apply (0: none)
    uint8_t key;
    std::vector<int> ks;  // k of each repair group of one 6-packet frame
    size_t min_repairs_per_group;
  };
  const Case cases[] = {
      {"no configuration: rate 0 protects nothing", nullptr, 0, 0, {}, 0},
      {"settings changed but never applied", nullptr, 3, 1, {}, 0},
      {"default video count", R"({"engine_VNM":{"rtx_fec":{"default_video_fec_num":2}}})", 0, 0,
       {6}, 2},
      {"group size 3", R"({"engine_VNM":{"rtx_fec":{"default_video_fec_num":1,"max_matrix_num":3}}})",
       0, 0, {3, 3}, 1},
      {"key-frame count on a key frame", R"({"engine_VNM":{"rtx_fec":{"default_key_fec_num":3}}})", 0,
       1, {6}, 3},
      {"key-frame count on a delta frame", R"({"engine_VNM":{"rtx_fec":{"default_key_fec_num":3}}})",
       0, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FecChain chain(1, kFecPt, "NFG");
    ASSERT_NE(chain.node, nullptr);
    chain.node->set_state(kVXStatePlaying);
    ASSERT_TRUE(chain.node->has_generator());
    if (c.doc != nullptr) {
      EngineConfigure config;
      config.ParseFull(c.doc);
      EngineConfigure::Apply(config, chain.context_);
      ASSERT_TRUE(chain.context_.config_present.load());
    }
    if (c.direct_key != 0) chain.context_.settings().network.default_key_fec_num = c.direct_key;
    VXMessage update(VXNetFecGeneratorNode::kMsgEngineConfig);
    ASSERT_TRUE(chain.node->handle_message(update));
    chain.SetFec(0, 0);
    EXPECT_EQ(chain.PushFrame(40, 6, c.key), c.ks.empty() ? 0 : kVXFlowOk);
    const std::vector<uint32_t> ids = chain.RepairPipelineIds();
    for (uint32_t id : ids) EXPECT_EQ(id, kPipelineId) << "repair packets name their sub-pipeline";
    std::vector<std::vector<uint8_t>> media, repair;
    chain.Split(&media, &repair);
    EXPECT_EQ(media.size(), 6u);
    EXPECT_EQ(ids.size(), repair.size());
    std::vector<int> ks;
    std::map<int, size_t> per_group;  // first protected sequence number -> repairs
    for (const auto& r : repair) {
      VXNetRtpPacket p;
      ASSERT_TRUE(p.Parse(r.data(), r.size()));
      const int base = (p.payload()[1 + 5] << 8) | p.payload()[1 + 6];
      if (per_group[base]++ == 0) ks.push_back(p.payload()[1 + 2]);
    }
    EXPECT_EQ(ks, c.ks);
    for (const auto& [base, count] : per_group) EXPECT_GE(count, c.min_repairs_per_group) << base;
  }
}

}  // namespace
TEST(FecGeneratorNode, OnlyTheNodeNamedNfgTakesConfigurationUpdates) {
  struct Case {
    const char* name;
    bool accepted;
  };
  const Case cases[] = {{"NFG", true}, {"NFG9_1", false}, {"NFGX", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FecChain chain(1, kFecPt, c.name);
    ASSERT_NE(chain.node, nullptr);
    ASSERT_NE(chain.node->message_queue(), nullptr) << "made on the way to ready";
    VXMessage update(VXNetFecGeneratorNode::kMsgEngineConfig);
    update.set_text(4002, "NFG");
    EXPECT_EQ(chain.node->handle_message(update), c.accepted);
    EXPECT_EQ(chain.node->message_queue()->size(), c.accepted ? 1u : 0u);
    chain.node->set_state(kVXStatePlaying);
    EXPECT_FALSE(chain.node->generator_disabled());
    chain.SetFec(255, 255);
    EXPECT_EQ(chain.PushFrame(1, 3, 0), kVXFlowOk);
    EXPECT_EQ(chain.node->message_queue()->size(), 0u) << "taken before the push";
  }
}

}  // namespace fec_generator_node_test
}  // namespace vexa
