// The packetizer node built through the node factory catalogue, reading its
// track, pipeline, send and encode records from a global context.
#include <cstring>
#include <utility>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/base/vx_message.h"
#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/packetizer/vx_net_packet_packetizer_node.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/nodes/network/node_chain_test_util.h"

namespace vexa {
namespace {

using PBytes = std::vector<uint8_t>;
constexpr int32_t kSendTrack = 9;

class PacketizerClock : public VXClock {
 public:
  int64_t now() const override { return ns; }
  int64_t ns = 5'000'000'000;
};

class PacketCollector : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    buffers.push_back(std::move(buffer));
    return kVXFlowOk;
  }
  int32_t on_push_buffers(VXInputPort*, VXBufferBatch* batch) override {
    ++batches;
    for (auto& buffer : batch->buffers) buffers.push_back(std::move(buffer));
    return kVXFlowOk;
  }
  int32_t batches = 0;
  std::vector<std::unique_ptr<VXBuffer>> buffers;
};

class PacketizerKeyFrameListener : public VXMessageHandler {
 public:
  bool handle_message(const VXMessage& message) override {
    pipeline_ids.push_back(message.get_u32(3).value_or(999));
    stream_indexes.push_back(message.get_u32(4).value_or(999));
    return true;
  }
  std::vector<uint32_t> pipeline_ids;
  std::vector<uint32_t> stream_indexes;
};

// A send track registered in a global context and a pipeline with
// pusher -> packet_packetizer -> collector.
class PacketizerChain {
 public:
  explicit PacketizerChain(bool video, VXNetPacketPacketizerNodeConfig node_config = {}) {
    if (video) {
      context.add_video_send_stream(kSendTrack, 2, 2);
    } else {
      context.add_audio_send_stream(kSendTrack);
    }
    context.add_track_info(kSendTrack, 2);
    context.add_pipeline_info(kSendTrack, true, 2);
    track = context.find_track_info(kSendTrack);
    track->media_type = video ? 2 : 1;
    track->media_ssrcs = {0x1111, 0x2222};
    track->csrcs = {0xC0C0};
    track->mid = "v0";
    track->payload_types = {96};
    track->rtp_extensions = video ? DefaultVideoExtensionMap() : DefaultAudioExtensionMap();
    track->rtp_extensions.push_back({kRtpExtMid, 9});
    track->rid = "hi";
    track->timestamp_offset = 1000;
    video_send = context.find_video_send_info(kSendTrack);
    if (video_send != nullptr) {
      video_send->codecs = {{100, "H264", {}}, {101, "QuillVC1", {}}};
    }
    if (VXAudioSendInfo* audio = context.find_audio_send_info(kSendTrack)) audio->payload_type = 111;

    build_node_factory_map(&factories_);
    config_.pipeline_id = kSendTrack;
    config_.pipeline_type = video ? kVXPipelineVideoEncode : kVXPipelineAudioSend;
    pipeline_ = std::make_unique<VXPipeline>(&factories_, &context, "send_pipeline", &manager,
                                             &config_);
    node_config.layer = 1;
    node_config.clock = clock;
    node = dynamic_cast<VXNetPacketPacketizerNode*>(
        pipeline_->create_node("NPP", "packet_packetizer", &node_config));
    BuildPushChainForTest(pipeline_.get(), node, &pusher_, &collector_);
  }

  void Play() {
    node->set_state(kVXStatePlaying);
    collector_->set_state(kVXStatePlaying);
  }
  int32_t Push(std::unique_ptr<VXBuffer> buffer) {
    return pusher_->first_output_port()->push_buffer(std::move(buffer));
  }
  // The packets received so far, parsed back from their wire bytes.
  std::vector<std::unique_ptr<VXNetRtpPacket>> TakePackets() {
    std::vector<std::unique_ptr<VXNetRtpPacket>> packets;
    for (auto& buffer : collector_->buffers) {
      VXNetRtpPacket sent(std::move(buffer));
      auto parsed = std::make_unique<VXNetRtpPacket>(track->rtp_extensions);
      const PBytes wire = sent.Serialize();
      EXPECT_TRUE(parsed->Parse(wire.data(), wire.size()));
      EXPECT_EQ(sent.meta() ? sent.meta()->packet_type : -1, 4);
      parsed->meta()->media_type = sent.meta()->media_type;
      parsed->meta()->is_key = sent.meta()->is_key;
      packets.push_back(std::move(parsed));
    }
    collector_->buffers.clear();
    return packets;
  }

  int32_t batches() const { return collector_->batches; }
  // The emitted buffers as they are, each with its packet parsed from its
  // wire bytes.
  std::vector<std::pair<std::unique_ptr<VXBuffer>, std::unique_ptr<VXNetRtpPacket>>> TakeBoth() {
    std::vector<std::pair<std::unique_ptr<VXBuffer>, std::unique_ptr<VXNetRtpPacket>>> out;
    for (auto& buffer : collector_->buffers) {
      VXNetRtpPacket sent(std::move(buffer));
      const PBytes wire = sent.Serialize();
      auto parsed = std::make_unique<VXNetRtpPacket>(track->rtp_extensions);
      EXPECT_TRUE(parsed->Parse(wire.data(), wire.size()));
      out.emplace_back(sent.Release(), std::move(parsed));
    }
    collector_->buffers.clear();
    return out;
  }

  VXGlobalContext context;
  VXMessageManager manager;
  std::shared_ptr<PacketizerClock> clock = std::make_shared<PacketizerClock>();
  VXTrackStreamInfo* track = nullptr;
  VXVideoSendInfo* video_send = nullptr;
  VXNetPacketPacketizerNode* node = nullptr;

 private:
  VXNodeFactoryMap factories_;
  VXPipelineConfig config_;
  std::unique_ptr<VXPipeline> pipeline_;
  VXNode* pusher_ = nullptr;
  PacketCollector* collector_ = nullptr;
};

std::unique_ptr<VXBuffer> EncodedVideo(const PBytes& bytes, int32_t codec, int32_t frame_type,
                                     int32_t rotation = 0) {
  auto frame = std::make_unique<VXBuffer>(kVXBufferEncodedVideo);
  auto memory = std::make_shared<VXByteMemory>(bytes.size());
  memory->append(bytes.data(), bytes.size());
  frame->add_memory(memory);
  VXVideoStreamMeta* meta = frame->video_stream_meta();
  meta->codec = static_cast<uint8_t>(codec);
  meta->frame_type = frame_type;
  meta->rotation = rotation;
  meta->rtp_timestamp = 90000;
  frame->set_meta_id(0x0A0B);
  frame->set_property(kVXPropEncodeTime, 4'000'000'000);
  return frame;
}

PBytes PatternBytes(size_t size) {
  PBytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

// Two Annex-B NAL units: an IDR slice of `slice` bytes after a short SPS.
PBytes AnnexBFrame(size_t slice) {
  PBytes bytes = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1F, 0, 0, 1, 0x65};
  for (size_t i = 1; i < slice; ++i) bytes.push_back(static_cast<uint8_t>(i | 0x10));
  return bytes;
}

bool CarriesExtension(const VXNetRtpPacket& packet, int32_t type) {
  return !packet.FindExtension(type).empty();
}

TEST(PacketizerNodeTest, VideoFrameBecomesOneBatchOfSequencedPackets) {
  PacketizerChain chain(true);
  ASSERT_NE(chain.node, nullptr);
  EXPECT_EQ(chain.Push(EncodedVideo(AnnexBFrame(3000), 0, 1)),
            VXNetPacketPacketizerNode::kNotPlaying);
  PacketizerKeyFrameListener listener;
  ASSERT_EQ(chain.manager.subscribe(&listener, VXMessageFilter(kVXMsgKeyFrameSent)), 0);
  chain.Play();
  const uint16_t before = chain.node->sequence_counter();
  EXPECT_GE(before, 1);
  EXPECT_LE(before, 32767);
  EXPECT_EQ(chain.Push(EncodedVideo(AnnexBFrame(3000), 0, 1)), kVXFlowOk);
  EXPECT_EQ(chain.batches(), 1);
  auto packets = chain.TakePackets();
  ASSERT_GE(packets.size(), 3u);
  for (size_t i = 0; i < packets.size(); ++i) {
    const VXNetRtpPacket& p = *packets[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(p.SequenceNumber(), static_cast<uint16_t>(before + 1 + i));
    EXPECT_EQ(p.Ssrc(), 0x2222u) << "stream index 1";
    EXPECT_EQ(p.Csrcs(), std::vector<uint32_t>{0xC0C0});
    EXPECT_EQ(p.PayloadType(), 100) << "H264 entry of the send codecs";
    EXPECT_EQ(p.Timestamp(), 91000u);
    EXPECT_EQ(p.Marker(), i + 1 == packets.size());
    EXPECT_LE(p.size(), static_cast<size_t>(VXNetPacketPacketizerNode::kPacketBudget));
    EXPECT_EQ(p.meta()->media_type, 2);
    EXPECT_EQ(p.meta()->is_key, 1);
    std::string mid;
    EXPECT_TRUE(p.GetMid(mid));
    EXPECT_EQ(mid, "v0");
    std::string rid;
    EXPECT_TRUE(p.GetRsid(rid));
    EXPECT_EQ(rid, "hi");
    EXPECT_TRUE(CarriesExtension(p, kRtpExtAbsoluteSendTime));
    EXPECT_TRUE(CarriesExtension(p, kRtpExtTransportSequenceNumber));
    uint16_t session = 0;
    EXPECT_TRUE(GetRtpExtension<StreamEventSessionIdExtension>(p, session));
    EXPECT_EQ(session, 0x0A0B);
    // Orientation only on the last packet of the key frame.
    EXPECT_EQ(CarriesExtension(p, kRtpExtVideoRotation), i + 1 == packets.size());
  }
  // The payloads rebuild the frame through the H.264 depacketizer.
  auto depacketizer = VXNetRtpDepacketizer::Create(0);
  PBytes rebuilt;
  for (const auto& p : packets) {
    ParsedPayload parsed;
    ASSERT_TRUE(depacketizer->Parse(&parsed, p->payload(), p->payload_size()));
    rebuilt.insert(rebuilt.end(), parsed.payload, parsed.payload + parsed.payload_length);
  }
  EXPECT_GE(rebuilt.size(), 3000u);
  EXPECT_EQ(listener.pipeline_ids, std::vector<uint32_t>{kSendTrack});
  EXPECT_EQ(listener.stream_indexes, std::vector<uint32_t>{1});
  chain.manager.unsubscribe_all(&listener);

  // A delta frame continues the numbering and sends no key-frame message.
  EXPECT_EQ(chain.Push(EncodedVideo(PatternBytes(200), 1, 2)), kVXFlowOk);
  packets = chain.TakePackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0]->PayloadType(), 101) << "QuillVC1 entry";
  EXPECT_EQ(listener.pipeline_ids.size(), 1u);
}

TEST(PacketizerNodeTest, FramesWithoutTrackOrStreamYieldNoPackets) {
  PacketizerChain chain(true);
  ASSERT_NE(chain.node, nullptr);
  chain.track->media_ssrcs = {0x1111};  // stream index 1 no longer exists
  chain.Play();
  EXPECT_EQ(chain.Push(EncodedVideo(PatternBytes(100), 2, 2)), VXNetPacketPacketizerNode::kNoPackets);
  auto audio = std::make_unique<VXBuffer>(kVXBufferEncodedAudio);
  chain.track->media_ssrcs = {0x1111, 0x2222};
  EXPECT_EQ(chain.Push(std::move(audio)), VXNetPacketPacketizerNode::kNoPackets)
      << "audio frame on a video track";
  EXPECT_TRUE(chain.TakePackets().empty());
}

TEST(PacketizerNodeTest, RotationSentOnKeyFramesAndAroundChanges) {
  PacketizerChain chain(true);
  ASSERT_NE(chain.node, nullptr);
  chain.Play();
  struct Case {
    int32_t frame_type;
    int32_t rotation;
    bool sent;
    uint8_t wire;
  } cases[] = {
      {1, 0, true, 0},   {2, 0, false, 0},  {2, 90, true, 1},
      {2, 0, true, 0},   {2, 0, false, 0},  {2, 270, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    ASSERT_EQ(chain.Push(EncodedVideo(PatternBytes(300), 2, c.frame_type, c.rotation)), kVXFlowOk);
    auto packets = chain.TakePackets();
    ASSERT_EQ(packets.size(), 1u);
    const VXConstExtensionView view = packets[0]->FindExtension(kRtpExtVideoRotation);
    EXPECT_EQ(!view.empty(), c.sent);
    uint8_t raw = 255;
    if (c.sent) {
      ASSERT_TRUE(VideoOrientationExtension::ParseRaw(view.data, view.size, raw));
      EXPECT_EQ(raw, c.wire);
    }
  }
}

TEST(PacketizerNodeTest, ContentTypeAfterAChangeOnTwoFramesThenKeyFramesOnly) {
  PacketizerChain chain(true);
  ASSERT_NE(chain.node, nullptr);
  chain.video_send->content_type_mode = 1;
  chain.video_send->content_type = 1;
  chain.Play();
  struct Case {
    int32_t frame_type;
    bool carried;
  } cases[] = {{2, true}, {2, false}, {2, false}, {1, true}, {2, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(chain.Push(EncodedVideo(PatternBytes(300), 2, c.frame_type)), kVXFlowOk);
    auto packets = chain.TakePackets();
    ASSERT_EQ(packets.size(), 1u);
    uint8_t type = 0;
    EXPECT_EQ(GetRtpExtension<VideoContentTypeExtension>(*packets[0], type), c.carried);
    if (c.carried) EXPECT_EQ(type, 1);
  }
  // A change of content type restarts the count.
  chain.video_send->content_type = 0;
  ASSERT_EQ(chain.Push(EncodedVideo(PatternBytes(300), 2, 2)), kVXFlowOk);
  auto packets = chain.TakePackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_TRUE(CarriesExtension(*packets[0], kRtpExtVideoContentType));
  // A multi-packet frame after the change carries it on its first and last.
  ASSERT_EQ(chain.Push(EncodedVideo(PatternBytes(3000), 2, 2)), kVXFlowOk);
  packets = chain.TakePackets();
  ASSERT_GE(packets.size(), 3u);
  EXPECT_TRUE(CarriesExtension(*packets.front(), kRtpExtVideoContentType));
  EXPECT_FALSE(CarriesExtension(*packets[1], kRtpExtVideoContentType));
  EXPECT_TRUE(CarriesExtension(*packets.back(), kRtpExtVideoContentType));
}

TEST(PacketizerNodeTest, PlayoutDelayLimitsAndChannelProfile) {
  struct Case {
    int32_t min;
    int32_t max;
    int32_t profile;
    bool override_on;
    bool sent;
  } cases[] = {
      {0, 40949, 0, false, true},  {0, 40950, 0, false, false}, {100, 50, 0, false, false},
      {-1, 200, 0, false, false},  {20, 200, 3, false, false},  {20, 200, 3, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << "/" << c.max << " profile " << c.profile);
    VXNetPacketPacketizerNodeConfig config;
    config.channel_profile = c.profile;
    config.playout_delay_override = c.override_on;
    PacketizerChain chain(true, config);
    ASSERT_NE(chain.node, nullptr);
    chain.video_send->playout_min_ms = c.min;
    chain.video_send->playout_max_ms = c.max;
    chain.Play();
    ASSERT_EQ(chain.Push(EncodedVideo(PatternBytes(100), 2, 2)), kVXFlowOk);
    auto packets = chain.TakePackets();
    ASSERT_EQ(packets.size(), 1u);
    PlayoutDelay delay;
    EXPECT_EQ(GetRtpExtension<PlayoutDelayExtension>(*packets[0], delay), c.sent);
    if (c.sent) {
      EXPECT_EQ(delay.min_ms, c.min / 10 * 10);
      EXPECT_EQ(delay.max_ms, c.max / 10 * 10);
    }
  }
}

TEST(PacketizerNodeTest, ForcedSplitAndSingleNalUnitModeShapeTheLimits) {
  PacketizerChain chain(true);
  ASSERT_NE(chain.node, nullptr);
  chain.Play();
  chain.video_send->forced_split = (int64_t{4} << 32) | 500;
  ASSERT_EQ(chain.Push(EncodedVideo(PatternBytes(1000), 2, 2)), kVXFlowOk);
  EXPECT_GE(chain.TakePackets().size(), 2u) << "fits one packet without the forced split";
  EXPECT_EQ(chain.node->last_limits().split_packet_len, 500u);
  EXPECT_EQ(chain.node->last_limits().min_packet_count, 4);
  chain.video_send->forced_split = (int64_t{2} << 32) | 5000;
  ASSERT_EQ(chain.Push(EncodedVideo(PatternBytes(1000), 2, 2)), kVXFlowOk);
  EXPECT_EQ(chain.node->last_limits().split_packet_len, 900u) << "split unit capped";
  chain.video_send->forced_split = 0;
  chain.track->extra_packet_overhead = 40;
  ASSERT_EQ(chain.Push(EncodedVideo(PatternBytes(1000), 2, 2)), kVXFlowOk);
  const auto limits = chain.node->last_limits();
  EXPECT_EQ(limits.min_packet_count, 1);
  EXPECT_EQ(limits.split_packet_len, 0u);
  auto packets = chain.TakePackets();
  ASSERT_FALSE(packets.empty());
  // The middle template's header plus the payload limit fill the smaller budget.
  EXPECT_LT(limits.max_payload_len, VXNetPacketPacketizerNode::kOverheadBudget - 40 - 12);

  struct Mode {
    int32_t profile;
    const char* mode;
    int32_t expected;
  } modes[] = {{7, "0", 1}, {7, "1", 0}, {0, "0", 0}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.profile);
    VXNetPacketPacketizerNodeConfig config;
    config.channel_profile = m.profile;
    PacketizerChain h264(true, config);
    ASSERT_NE(h264.node, nullptr);
    h264.video_send->codecs.front().parameters["packetization-mode"] = m.mode;
    h264.Play();
    EXPECT_EQ(h264.node->single_nal_unit_mode(), m.expected);
  }
}

TEST(PacketizerNodeTest, FrameRangeNamesTheFirstAndLastSequenceNumbers) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    VXNetPacketPacketizerNodeConfig config;
    config.frame_range = on;
    PacketizerChain chain(true, config);
    ASSERT_NE(chain.node, nullptr);
    chain.Play();
    for (size_t size : {size_t{200}, size_t{4000}}) {
      ASSERT_EQ(chain.Push(EncodedVideo(PatternBytes(size), 2, 2)), kVXFlowOk);
      auto packets = chain.TakePackets();
      ASSERT_FALSE(packets.empty());
      const uint16_t first = packets.front()->SequenceNumber();
      const uint16_t last = packets.back()->SequenceNumber();
      EXPECT_EQ(static_cast<uint16_t>(last - first + 1), packets.size());
      for (const auto& p : packets) {
        uint16_t got_first = 0;
        uint16_t got_last = 0;
        EXPECT_EQ(GetRtpExtension<FrameSeqRangeExtension>(*p, got_first, got_last), on);
        if (on) {
          EXPECT_EQ(got_first, first);
          EXPECT_EQ(got_last, last);
        }
      }
    }
  }
}

TEST(PacketizerNodeTest, AudioFrameGoesIntoOnePacket) {
  for (bool transport_wide : {false, true}) {
    SCOPED_TRACE(transport_wide);
    VXNetPacketPacketizerNodeConfig config;
    config.audio_transport_sequence = transport_wide;
    PacketizerChain chain(false, config);
    ASSERT_NE(chain.node, nullptr);
    chain.Play();
    auto frame = std::make_unique<VXBuffer>(kVXBufferEncodedAudio);
    const PBytes payload = PatternBytes(160);
    auto memory = std::make_shared<VXByteMemory>(payload.size());
    memory->append(payload.data(), payload.size());
    frame->add_memory(memory);
    frame->audio_stream_meta()->rtp_timestamp = 480;
    frame->audio_stream_meta()->flags = {1, 42, 0};
    frame->set_meta_id(7);
    ASSERT_EQ(chain.Push(std::move(frame)), kVXFlowOk);
    auto packets = chain.TakePackets();
    ASSERT_EQ(packets.size(), 1u);
    const VXNetRtpPacket& p = *packets[0];
    EXPECT_EQ(p.PayloadType(), 111);
    EXPECT_EQ(p.Timestamp(), 1480u);
    EXPECT_FALSE(p.Marker());
    EXPECT_EQ(p.meta()->media_type, 1);
    EXPECT_EQ(PBytes(p.payload(), p.payload() + p.payload_size()), payload);
    bool voice = false;
    uint8_t level = 0;
    ASSERT_TRUE(GetRtpExtension<AudioLevelExtension>(p, voice, level));
    EXPECT_TRUE(voice);
    EXPECT_EQ(level, 42);
    EXPECT_EQ(CarriesExtension(p, kRtpExtTransportSequenceNumber), transport_wide);
  }
}

TEST(PacketizerNodeTest, AnnexBNalUnitsFoundBetweenStartCodes) {
  struct Case {
    PBytes frame;
    std::vector<std::pair<size_t, size_t>> units;
  } cases[] = {
      {{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3}, {{4, 3}, {10, 2}}},
      {{0x41, 1, 2, 3}, {{0, 4}}},
      {{0, 0, 1, 0x65}, {{3, 1}}},
      {{0, 0, 1}, {}},
      {{0, 0, 1, 0, 0, 1, 0x41}, {{6, 1}}},
  };
  for (const Case& c : cases) {
    const auto units = AnnexBNalUnits(c.frame.data(), c.frame.size());
    std::vector<std::pair<size_t, size_t>> got;
    for (const NalUnitSpan& u : units) got.emplace_back(u.offset, u.length);
    EXPECT_EQ(got, c.units);
  }
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

VXNetPacketPacketizerNodeConfig LayerSwitches() {
  VXNetPacketPacketizerNodeConfig config;
  config.frame_descriptor = true;
  config.descriptor_sequence = true;
  config.frame_marking = true;
  return config;
}

std::unique_ptr<VXBuffer> LayeredFrame(size_t size, int32_t frame_type, uint8_t temporal_id) {
  auto frame = EncodedVideo(PatternBytes(size), 8, frame_type);
  VXVideoStreamMeta* meta = frame->video_stream_meta();
  meta->temporal_id = temporal_id;
  meta->layer_id = temporal_id == 255 ? 255 : 0;
  return frame;
}

TEST(PacketizerNodeTest, FrameDescriptorCarriesEachPacketsSequenceNumber) {
  PacketizerChain chain(true, LayerSwitches());
  chain.Play();
  ASSERT_EQ(chain.Push(LayeredFrame(3000, 1, 0)), kVXFlowOk);
  auto packets = chain.TakeBoth();
  ASSERT_GE(packets.size(), 3u);
  for (size_t i = 0; i < packets.size(); ++i) {
    FrameMarkingInfo info;
    ASSERT_TRUE(GetRtpExtension<FrameDescriptorExtension>(*packets[i].second, info)) << i;
    EXPECT_EQ(info.has_trailer, 1);
    EXPECT_EQ(info.trailer, packets[i].second->SequenceNumber()) << i;
    EXPECT_EQ(info.start_of_frame, i == 0 ? 1 : 0) << i;
  }
  // Once written, the descriptor stays on frames without layer information.
  ASSERT_EQ(chain.Push(LayeredFrame(100, 2, 255)), kVXFlowOk);
  packets = chain.TakeBoth();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_TRUE(CarriesExtension(*packets[0].second, kRtpExtFrameDescriptor));
}

TEST(PacketizerNodeTest, FrameMarkingLayerCounters) {
  PacketizerChain chain(true, LayerSwitches());
  chain.Play();
  struct Case {
    uint8_t temporal_id;
    bool base, lower, all;
  };
  // Each packet raises the counters its temporal layer belongs to.
  const Case cases[] = {{0, true, true, true},    {1, false, true, true},
                        {2, false, false, true},   {3, false, false, false},
                        {255, false, false, false}};
  uint16_t base = 0, lower = 0, all = 0;
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.temporal_id));
    corvane_test::RtcLogCapture log;
    auto frame = LayeredFrame(100, 2, c.temporal_id);
    frame->video_stream_meta()->frame_number = 3;  // a position the element can carry
    ASSERT_EQ(chain.Push(std::move(frame)), kVXFlowOk);
    auto packets = chain.TakeBoth();
    ASSERT_EQ(packets.size(), 1u);
    if (first) {
      base = lower = all = packets[0].second->SequenceNumber();
      first = false;
    }
    FrameMarkingInfo info;
    ASSERT_TRUE(GetRtpExtension<FrameMarkingExtension>(*packets[0].second, info));
    EXPECT_EQ(info.marking_word1, c.base ? ++base : 0);
    EXPECT_EQ(info.marking_word2, c.lower ? ++lower : 0);
    EXPECT_EQ(info.marking_word3, c.all ? ++all : 0);
    EXPECT_EQ(log.Count(rtc::LS_WARNING, "Only support max temporal layer < 3"), c.all ? 0 : 1);
  }
}

TEST(PacketizerNodeTest, SendPriorityFollowsTheDescriptor) {
  struct Case {
    uint8_t bit15;
    int64_t number;
    int64_t priority;
  };
  for (const Case c : {Case{1, 4, 2}, Case{1, 3, 1}, Case{0, 9, 1}}) {
    PacketizerChain chain(true, LayerSwitches());
    chain.Play();
    auto frame = LayeredFrame(3000, 2, 1);
    frame->video_stream_meta()->descriptor_frame_type = 2;
    frame->video_stream_meta()->descriptor_bit15 = c.bit15;
    frame->video_stream_meta()->descriptor_number = c.number;
    ASSERT_EQ(chain.Push(std::move(frame)), kVXFlowOk);
    for (auto& [buffer, packet] : chain.TakeBoth()) {
      int64_t priority = 0;
      ASSERT_TRUE(buffer->get_property(kVXPropSendPriority, &priority));
      EXPECT_EQ(priority, c.priority) << c.number;
    }
  }
}

TEST(PacketizerNodeTest, SwitchingFramesTimingAndReferenceTime) {
  struct Case {
    int64_t encode_ms;  // the node clock reads 5000 ms
    uint16_t delta;
  };
  for (const Case c : {Case{4000, 1000}, Case{-70000, 65535}, Case{6000, 0}}) {
    PacketizerChain chain(true);
    chain.Play();
    auto frame = EncodedVideo(PatternBytes(3000), 8, 5);
    VXVideoStreamMeta* meta = frame->video_stream_meta();
    meta->sp_flag = 1;
    meta->timing_flags = 1;
    meta->timing_deltas = {1, 2, 3, 4, 5, 6};
    meta->reference_time_ns = 123456789;
    frame->set_property(kVXPropEncodeTime, c.encode_ms * 1000000);
    corvane_test::RtcLogCapture log;
    ASSERT_EQ(chain.Push(std::move(frame)), kVXFlowOk);
    auto packets = chain.TakeBoth();
    ASSERT_GE(packets.size(), 3u);
    EXPECT_EQ(log.Count(rtc::LS_INFO, "is_sp: 1"), 1);
    const VXVideoEncodeInfo* encode = chain.context.find_video_encode_info(kSendTrack);
    ASSERT_NE(encode, nullptr);
    EXPECT_EQ(encode->last_sequence_numbers[1].load(), packets.back().second->SequenceNumber());
    EXPECT_EQ(encode->last_rtp_timestamps[1].load(), 91000u);
    EXPECT_EQ(encode->last_sequence_numbers[0].load(), 0);  // the other stream is untouched
    for (size_t i = 0; i < packets.size(); ++i) {
      const VXRtpMeta& rtp = *packets[i].first->rtp_meta();
      EXPECT_EQ(rtp.is_sp, 1);
      EXPECT_EQ(rtp.reference_time_ns, 123456789);
      VideoTiming timing;
      const bool has = GetRtpExtension<VideoTimingExtension>(*packets[i].second, timing);
      EXPECT_EQ(has, i + 1 == packets.size()) << i;
      if (has) {
        // The delta at byte 5 is the packetization finish, the others stay.
        EXPECT_EQ(timing.deltas[2], c.delta) << c.encode_ms;
        EXPECT_EQ(timing.deltas[0], 1);
        EXPECT_EQ(timing.deltas[5], 6);
      }
    }
  }
}

TEST(PacketizerNodeTest, CompositionTimeOnKeyFramesFirstPacketsOrProfileFive) {
  struct Case {
    int32_t frame_type;
    int32_t profile;
    bool first, middle, last;
  };
  const Case cases[] = {{2, 0, true, false, false}, {1, 0, true, true, true},
                        {2, 5, true, true, true}};
  for (const Case& c : cases) {
    VXNetPacketPacketizerNodeConfig config;
    config.channel_profile = c.profile;
    PacketizerChain chain(true, config);
    chain.Play();
    auto frame = EncodedVideo(PatternBytes(3000), 8, c.frame_type);
    frame->video_stream_meta()->composition_time = 0x123456;
    ASSERT_EQ(chain.Push(std::move(frame)), kVXFlowOk);
    auto packets = chain.TakeBoth();
    ASSERT_GE(packets.size(), 3u);
    for (size_t i = 0; i < packets.size(); ++i) {
      const bool want = i == 0 ? c.first : (i + 1 == packets.size() ? c.last : c.middle);
      uint32_t value = 0;
      EXPECT_EQ(GetRtpExtension<CompositionTimeExtension>(*packets[i].second, value), want)
          << c.frame_type << "/" << c.profile << " packet " << i;
      if (want) EXPECT_EQ(value, 0x123456u);
    }
  }
}

TEST(PacketizerNodeTest, AudioStreamSyncBytes) {
  PacketizerChain chain(false);
  chain.Play();
  auto frame = std::make_unique<VXBuffer>(kVXBufferEncodedAudio);
  auto memory = std::make_shared<VXByteMemory>(10);
  const PBytes payload = PatternBytes(10);
  memory->append(payload.data(), payload.size());
  frame->add_memory(memory);
  frame->audio_stream_meta()->stream_sync = "sync";
  ASSERT_EQ(chain.Push(std::move(frame)), kVXFlowOk);
  auto packets = chain.TakeBoth();
  ASSERT_EQ(packets.size(), 1u);
  std::string sync;
  ASSERT_TRUE(GetRtpExtension<StreamSyncInfoExtension>(*packets[0].second, sync));
  EXPECT_EQ(sync, "sync");
  // The sync data counts in the pipeline record: one packet, 8 bits a byte.
  VXPipelineInfo* record = chain.context.find_pipeline_info(kSendTrack);
  EXPECT_EQ(record->sync_info_packets.load(), 1u);
  EXPECT_EQ(record->sync_info_rate->total(), 32u);
}

// Samples of a record window from the last minute.
int64_t PacketizerWindowSum(VXSampleWindow& window) { return window.sum_within(60000); }

TEST(PacketizerNodeTest, VideoFramesLeaveTheirFiguresInTheStreamRecords) {
  PacketizerChain chain(true);
  ASSERT_NE(chain.node, nullptr);
  chain.Play();
  VXPipelineInfo* record = chain.context.find_pipeline_info(kSendTrack);
  struct Frame {
    size_t slice;
    int64_t encoder_input_ns;  // 0: no encoder input time
    int64_t gap_ms;            // clock step before the push
  };
  // The encode delay is venc − vxin in µs (venc is 4 s in every frame).
  const Frame frames[] = {{3000, 3'993'000'000, 0}, {600, 0, 33}, {1500, 3'998'500'000, 40}};
  int64_t packets = 0;
  int64_t overhead = 0;
  for (const Frame& f : frames) {
    chain.clock->ns += f.gap_ms * 1'000'000;
    const PBytes bytes = AnnexBFrame(f.slice);
    auto frame = EncodedVideo(bytes, 0, 1);
    if (f.encoder_input_ns != 0) frame->set_property(kVXPropEncoderInputTime, f.encoder_input_ns);
    ASSERT_EQ(chain.Push(std::move(frame)), kVXFlowOk);
    int64_t payload = 0;
    for (const auto& p : chain.TakePackets()) {
      payload += static_cast<int64_t>(p->payload_size());
      ++packets;
    }
    overhead += payload - static_cast<int64_t>(bytes.size());
  }
  std::lock_guard<std::mutex> track_lock(chain.track->packetizer_mutex);
  // Stream index 1 only; index 0 keeps its initial values.
  EXPECT_EQ(PacketizerWindowSum(chain.track->windows_a[1]), 100 * packets);
  EXPECT_EQ(PacketizerWindowSum(chain.track->windows_b[1]), 33 + 40);
  EXPECT_EQ(PacketizerWindowSum(chain.track->windows_a[0]), 0);
  EXPECT_EQ(chain.track->layer_ints_c[1], 91000);
  EXPECT_EQ(chain.track->layer_times_a[1], 4000);
  EXPECT_EQ(chain.track->layer_bytes_b[1], 96);
  EXPECT_EQ(chain.track->layer_bytes_b[0], 255);
  std::lock_guard<std::mutex> record_lock(record->send_stats_mutex);
  EXPECT_EQ(PacketizerWindowSum(record->encode_delay), 7000 + 1500);
  EXPECT_EQ(PacketizerWindowSum(record->packetization_overhead), overhead);
  EXPECT_NE(overhead, 0) << "the payload headers differ from the start codes";
}

TEST(PacketizerNodeTest, AudioFramesLeaveTheirFiguresInTheStreamRecords) {
  PacketizerChain chain(false);
  chain.Play();
  for (int64_t capture_ns : {int64_t{3'990'000'000}, int64_t{0}}) {
    auto frame = std::make_unique<VXBuffer>(kVXBufferEncodedAudio);
    auto memory = std::make_shared<VXByteMemory>(20);
    const PBytes payload = PatternBytes(20);
    memory->append(payload.data(), payload.size());
    frame->add_memory(memory);
    frame->audio_stream_meta()->rtp_timestamp = 960;
    frame->set_property(kVXPropAudioEncodeTime, 4'000'000'000);
    if (capture_ns != 0) frame->set_property(kVXPropAudioCaptureTime, capture_ns);
    chain.clock->ns += 20'000'000;
    ASSERT_EQ(chain.Push(std::move(frame)), kVXFlowOk);
  }
  EXPECT_EQ(chain.TakePackets().size(), 2u);
  VXPipelineInfo* record = chain.context.find_pipeline_info(kSendTrack);
  {
    std::lock_guard<std::mutex> lock(record->send_stats_mutex);
    EXPECT_EQ(PacketizerWindowSum(record->encode_delay), 10000) << "one frame had a capture time";
  }
  EXPECT_EQ(record->sync_info_packets.load(), 0u);
  std::lock_guard<std::mutex> lock(chain.track->packetizer_mutex);
  EXPECT_EQ(PacketizerWindowSum(chain.track->windows_a[1]), 200);
  EXPECT_EQ(PacketizerWindowSum(chain.track->windows_b[1]), 20);
  EXPECT_EQ(chain.track->layer_ints_c[1], 1960);
  EXPECT_EQ(chain.track->layer_times_a[1], 4000);
  EXPECT_EQ(chain.track->layer_bytes_b[1], 111);
}

}  // namespace
}  // namespace vexa
