// The encryption node in send and receive pipelines, built through the node
// factory catalogue: video frames and RTP payloads.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/encryption/vx_net_encryption_node.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/engine/media/vx_media_transport_handler.h"
#include "tests/fakes/manual_vx_clock.h"
#include "tests/fakes/xor_media_transport_handler.h"
#include "tests/vexa/nodes/network/node_chain_test_util.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;

class Collector : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    buffers.push_back(std::move(buffer));
    return kVXFlowOk;
  }
  std::vector<std::unique_ptr<VXBuffer>> buffers;
};

// One pipeline with pusher -> encryption node -> collector.
class EncryptionChain {
 public:
  EncryptionChain(int32_t pipeline_type, int32_t cipher_type, const Bytes& key,
                  const char* instance,
                  std::shared_ptr<VXNetEncyptionInterface> application = nullptr,
                  bool with_context = true) {
    build_node_factory_map(&factories_);
    config_.pipeline_id = 5;
    config_.pipeline_type = pipeline_type;
    context.add_pipeline_info(5, !IsReceiveType(pipeline_type), 1);
    pipeline_ = std::make_unique<VXPipeline>(&factories_, with_context ? &context : nullptr,
                                             "test_pipeline", &manager_, &config_);
    VXNetEncryptionConfig encryption;
    encryption.key = key;
    encryption.cipher_type = cipher_type;
    encryption.custom_handler = std::move(application);
    node = dynamic_cast<VXNetEncryptionNode*>(
        pipeline_->create_node(instance, "net_encryption", &encryption));
    BuildPushChainForTest(pipeline_.get(), node, &pusher_, &collector_);
  }

  void Play() { node->set_state(kVXStatePlaying); }
  int32_t Push(std::unique_ptr<VXBuffer> buffer) {
    return pusher_->first_output_port()->push_buffer(std::move(buffer));
  }
  std::vector<std::unique_ptr<VXBuffer>>& received() { return collector_->buffers; }

  VXNetEncryptionNode* node = nullptr;
  VXGlobalContext context;

 private:
  static bool IsReceiveType(int32_t type) {
    return type == kVXPipelineAudioReceive || type == kVXPipelineVideoDecode;
  }

  VXNodeFactoryMap factories_;
  VXMessageManager manager_;
  VXPipelineConfig config_;
  std::unique_ptr<VXPipeline> pipeline_;
  VXNode* pusher_ = nullptr;
  Collector* collector_ = nullptr;
};

Bytes NodeTestKey() { return Bytes(32, 0x5C); }

std::unique_ptr<VXBuffer> VideoFrame(const Bytes& bytes) {
  auto frame = std::make_unique<VXBuffer>(kVXBufferEncodedVideo);
  auto memory = std::make_shared<VXByteMemory>(bytes.size());
  memory->append(bytes.data(), bytes.size());
  frame->add_memory(memory);
  return frame;
}

Bytes FrameBytes(const VXBuffer& frame) {
  const VXByteMemory* memory = frame.memory_at(0)->byte_memory();
  return Bytes(memory->data(), memory->data() + memory->size());
}

TEST(EncryptionNodeTest, VideoFramesEncryptedForSendingAndDecryptedOnArrival) {
  EncryptionChain send(kVXPipelineVideoEncode, 2, NodeTestKey(), "NEnc");
  ASSERT_NE(send.node, nullptr);
  EXPECT_TRUE(send.node->encrypts());
  Bytes plain(100);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(send.Push(VideoFrame(plain)), VXNetEncryptionNode::kDropped) << "not playing";
  send.Play();
  // A frame in two memories is encrypted as one block.
  auto split = VideoFrame(Bytes(plain.begin(), plain.begin() + 40));
  auto tail = std::make_shared<VXByteMemory>(60);
  tail->append(plain.data() + 40, 60);
  split->add_memory(tail);
  EXPECT_EQ(send.Push(std::move(split)), kVXFlowOk);
  ASSERT_EQ(send.received().size(), 1u);
  VXBuffer& sealed = *send.received()[0];
  EXPECT_TRUE(sealed.video_stream_meta()->encrypted);
  EXPECT_EQ(sealed.memory_count(), 1u);
  EXPECT_EQ(FrameBytes(sealed).size(), 128u);

  EncryptionChain receive(kVXPipelineVideoDecode, 2, NodeTestKey(), "NEncD");
  ASSERT_NE(receive.node, nullptr);
  EXPECT_FALSE(receive.node->encrypts());
  receive.Play();
  auto arriving = VideoFrame(FrameBytes(sealed));
  EXPECT_EQ(receive.Push(std::move(arriving)), kVXFlowOk);
  ASSERT_EQ(receive.received().size(), 1u);
  EXPECT_EQ(FrameBytes(*receive.received()[0]), plain);
  EXPECT_FALSE(receive.received()[0]->video_stream_meta()->encrypted);
  // A frame the key does not open is dropped.
  EXPECT_EQ(receive.Push(VideoFrame(Bytes(48, 1))), VXNetEncryptionNode::kDropped);
  EXPECT_EQ(receive.received().size(), 1u);
}

TEST(EncryptionNodeTest, RtpPayloadEncryptedBehindAnUntouchedHeader) {
  EncryptionChain send(kVXPipelineAudioSend, 3, NodeTestKey(), "NEnc");
  ASSERT_NE(send.node, nullptr);
  send.Play();
  VXNetRtpPacket packet(DefaultAudioExtensionMap());
  packet.SetSequenceNumber(77);
  ASSERT_TRUE(SetRtpExtension<AudioLevelExtension>(packet, 1, true, uint8_t{33}));
  std::memset(packet.AllocatePayload(100), 0x42, 100);
  const size_t header = packet.header_size();
  const Bytes header_bytes(packet.HeaderMemory()->data(), packet.HeaderMemory()->data() + header);
  EXPECT_EQ(send.Push(packet.Release()), kVXFlowOk);
  ASSERT_EQ(send.received().size(), 1u);
  VXNetRtpPacket sealed(std::move(send.received()[0]));
  EXPECT_EQ(sealed.payload_size(), 128u);
  EXPECT_EQ(sealed.meta()->payload_offset, 0u);
  EXPECT_EQ(Bytes(sealed.HeaderMemory()->data(), sealed.HeaderMemory()->data() + header),
            header_bytes);
  bool voice = false;
  uint8_t level = 0;
  EXPECT_TRUE(GetRtpExtension<AudioLevelExtension>(sealed, voice, level));
  EXPECT_EQ(level, 33);

  // Through the wire and back: the receive side gets the payload again.
  const Bytes wire = sealed.Serialize();
  auto arrived = std::make_unique<VXNetRtpPacket>(DefaultAudioExtensionMap());
  ASSERT_TRUE(arrived->Parse(wire.data(), wire.size()));
  EncryptionChain receive(kVXPipelineAudioReceive, 3, NodeTestKey(), "NEncD");
  receive.Play();
  EXPECT_EQ(receive.Push(arrived->Release()), kVXFlowOk);
  ASSERT_EQ(receive.received().size(), 1u);
  VXNetRtpPacket opened(std::move(receive.received()[0]));
  ASSERT_EQ(opened.payload_size(), 100u);
  EXPECT_EQ(opened.payload()[99], 0x42);
  EXPECT_EQ(opened.SequenceNumber(), 77);
}

TEST(EncryptionNodeTest, HandlerOnlyTypeWithoutHandlerPassesThrough) {
  EncryptionChain chain(kVXPipelineVideoEncode, 1, NodeTestKey(), "NEnc");
  ASSERT_NE(chain.node, nullptr);
  chain.Play();
  EXPECT_FALSE(chain.node->has_interface());
  const Bytes plain(30, 7);
  EXPECT_EQ(chain.Push(VideoFrame(plain)), kVXFlowOk);
  ASSERT_EQ(chain.received().size(), 1u);
  EXPECT_EQ(FrameBytes(*chain.received()[0]), plain);
  EXPECT_FALSE(chain.received()[0]->video_stream_meta()->encrypted);
}

// The application's hooks as the node's stage: alone for type 1, after AES
// when sending and before it when receiving for the AES types; a refused
// block drops the frame.
TEST(EncryptionNodeTest, ApplicationStageAloneOrLinkedWithAes) {
  struct Case {
    const char* name;
    int32_t cipher_type;
    const char* stream;
    size_t sealed_size;  // 0: dropped
  };
  const Case cases[] = {
      {"application alone", 1, "cam", 100},
      {"AES first, then the application", 2, "cam", 128},
      {"stream the application refuses", 1, "unknown", 0},
      {"refused after AES", 2, "unknown", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    corvane_test::XorMediaTransportHandler handler;
    handler.stream_bytes["cam"] = 0xA5;
    EncryptionChain send(kVXPipelineVideoEncode, c.cipher_type, NodeTestKey(), "NEnc",
                         make_video_encyption_interface(c.stream, &handler));
    send.Play();
    ASSERT_TRUE(send.node->has_interface());
    Bytes plain(100);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(3 * i);
    const int32_t pushed = send.Push(VideoFrame(plain));
    if (c.sealed_size == 0) {
      EXPECT_EQ(pushed, VXNetEncryptionNode::kDropped);
      EXPECT_TRUE(send.received().empty());
      continue;
    }
    ASSERT_EQ(pushed, kVXFlowOk);
    ASSERT_EQ(send.received().size(), 1u);
    const Bytes sealed = FrameBytes(*send.received()[0]);
    EXPECT_EQ(sealed.size(), c.sealed_size);
    EXPECT_EQ(handler.video_sizes, std::vector<size_t>{c.sealed_size})
        << "the application sees the AES output when both run";
    EXPECT_NE(sealed, plain);

    EncryptionChain receive(kVXPipelineVideoDecode, c.cipher_type, NodeTestKey(), "NEncD",
                            make_video_encyption_interface(c.stream, &handler));
    receive.Play();
    ASSERT_EQ(receive.Push(VideoFrame(sealed)), kVXFlowOk);
    ASSERT_EQ(receive.received().size(), 1u);
    EXPECT_EQ(FrameBytes(*receive.received()[0]), plain);
  }
}

// Audio RTP payloads through the application's audio hooks; hooks that hand
// the payload back unchanged leave a packet that owns its bytes.
TEST(EncryptionNodeTest, AudioPayloadThroughTheApplicationsHooks) {
  for (bool xor_hooks : {true, false}) {
    SCOPED_TRACE(xor_hooks);
    corvane_test::XorMediaTransportHandler xor_handler;
    xor_handler.stream_bytes["mic"] = 0x0F;
    VXMediaTransportHandler pass_through;
    VXMediaTransportHandler* handler = xor_hooks ? &xor_handler : &pass_through;
    EncryptionChain send(kVXPipelineAudioSend, 1, NodeTestKey(), "NEnc",
                         make_audio_encyption_interface("mic", handler));
    send.Play();
    VXNetRtpPacket packet(DefaultAudioExtensionMap());
    packet.SetSequenceNumber(9);
    std::memset(packet.AllocatePayload(40), 0x42, 40);
    ASSERT_EQ(send.Push(packet.Release()), kVXFlowOk);
    ASSERT_EQ(send.received().size(), 1u);
    VXNetRtpPacket sealed(std::move(send.received()[0]));
    ASSERT_EQ(sealed.payload_size(), 40u);
    EXPECT_EQ(sealed.payload()[0], xor_hooks ? 0x42 ^ 0x0F : 0x42);
    EXPECT_EQ(sealed.payload()[39], xor_hooks ? 0x42 ^ 0x0F : 0x42);
    EXPECT_EQ(sealed.SequenceNumber(), 9);
    if (xor_hooks) EXPECT_EQ(xor_handler.audio_sizes, std::vector<size_t>{40});
  }
}

// An application stage that takes a fixed time on the node's clock.
class SlowStage : public VXNetEncyptionInterface {
 public:
  SlowStage(corvane_test::ManualVXClock* clock, int64_t cost_ms, bool refuse)
      : clock_(clock), cost_ms_(cost_ms), refuse_(refuse) {}
  VXMediaBlock encrypt(VXMediaBlock block) override { return Spend(std::move(block)); }
  VXMediaBlock decrypt(VXMediaBlock block) override { return Spend(std::move(block)); }

 private:
  VXMediaBlock Spend(VXMediaBlock block) {
    clock_->ms += cost_ms_;
    return refuse_ ? nullptr : block;
  }
  corvane_test::ManualVXClock* clock_;
  int64_t cost_ms_;
  bool refuse_;
};

// The time spent in the stages adds up in the pipeline record, for frames
// and RTP packets, both ways; dropped media adds nothing.
TEST(EncryptionNodeTest, EncryptionTimeAddsUpInThePipelineRecord) {
  struct Case {
    const char* name;
    int32_t pipeline_type;
    bool rtp;
    bool refuse;
    int64_t expected_ms;
  };
  const Case cases[] = {
      {"video frames sent", kVXPipelineVideoEncode, false, false, 14},
      {"video frames received", kVXPipelineVideoDecode, false, false, 14},
      {"audio packets sent", kVXPipelineAudioSend, true, false, 14},
      {"refused media", kVXPipelineAudioSend, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<corvane_test::ManualVXClock>();
    EncryptionChain chain(c.pipeline_type, 1, NodeTestKey(), "NEnc",
                          std::make_shared<SlowStage>(clock.get(), 7, c.refuse));
    chain.node->set_clock(clock);
    chain.Play();
    for (int i = 0; i < 2; ++i) {
      std::unique_ptr<VXBuffer> buffer;
      if (c.rtp) {
        VXNetRtpPacket packet(DefaultAudioExtensionMap());
        std::memset(packet.AllocatePayload(20), 0x42, 20);
        buffer = packet.Release();
      } else {
        buffer = VideoFrame(Bytes(20, 3));
      }
      EXPECT_EQ(chain.Push(std::move(buffer)),
                c.refuse ? VXNetEncryptionNode::kDropped : kVXFlowOk);
    }
    VXPipelineInfo* info = chain.context.find_pipeline_info(5);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->encryption_time_spend.load(), c.expected_ms);
  }
}

// A node whose pipeline has no engine context refuses kReady and never
// passes media.
TEST(EncryptionNodeTest, NoGlobalContextRefusesReady) {
  EncryptionChain chain(kVXPipelineVideoEncode, 2, NodeTestKey(), "NEnc", nullptr,
                        /*with_context=*/false);
  ASSERT_NE(chain.node, nullptr);
  EXPECT_EQ(chain.node->state(), kVXStateNull);
  EXPECT_EQ(chain.node->set_state(kVXStateReady), 1);
  EXPECT_NE(chain.node->set_state(kVXStatePlaying), 0);
  EXPECT_EQ(chain.Push(VideoFrame(Bytes(20, 1))), VXNetEncryptionNode::kDropped);
  EXPECT_TRUE(chain.received().empty());
}

}  // namespace
}  // namespace vexa
