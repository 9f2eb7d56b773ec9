// The video jitter-buffer node in a receive pipeline, made through the node
// factory catalogue: H.264 RTP packets pushed in, frames pulled in decode
// order on a fake clock, NACK and key-frame requests as messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_blocks.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/engine/pipelines/vx_video_decode_pipeline.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_object.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_video_jitter_buffer_node.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_video_release_meta.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_video_sei_utils.h"
#include "src/vexa/nodes/network/jitter_buffer/vx_net_nack_module.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/nodes/network/jitter_buffer/vx_net_video_jitter_buffer_settings.h"
#include "tests/fakes/manual_vx_clock.h"
#include "tests/vexa/nodes/network/jitter_buffer/video_stream_fixture.h"

namespace vexa {
namespace video_jitter_buffer_node_test {
namespace {

constexpr uint32_t kVjbTestPipelineId = 12;
constexpr uint8_t kVjbTestH264Pt = 96;

class VjbMessageRecorder : public VXNode {
 public:
  bool handle_message(const VXMessage& message) override {
    if (message.type() == VXNetVideoJitterBufferNode::kMsgKeyFrameRequest) {
      prefer_fir.push_back(message.get_bool(1012).value_or(false));
    }
    auto it = message.fields().find(1001);
    if (message.type() == VXNetVideoJitterBufferNode::kMsgNack && it != message.fields().end()) {
      const auto* bytes = static_cast<const uint8_t*>(it->second.as_pointer());
      for (uint64_t i = 0; i + 1 < it->second.size(); i += 2) {
        nacked.push_back(static_cast<uint16_t>((bytes[i] << 8) | bytes[i + 1]));
      }
    }
    if (message.type() == VXNetVideoJitterBufferNode::kMsgStreamSyncSei) {
      SyncSei sei;
      sei.audio_id = message.get_u32(3).value_or(0);
      sei.pts = message.get_i64(1015).value_or(-1);
      sei.length = message.get_int(1016).value_or(-1);
      auto sig = message.fields().find(1017);
      if (sig != message.fields().end()) {
        const auto* bytes = static_cast<const uint8_t*>(sig->second.as_pointer());
        sei.signature.assign(bytes, bytes + sig->second.size());
      }
      sync_seis.push_back(sei);
    }
    return true;
  }
  struct SyncSei {
    uint32_t audio_id = 0;
    int64_t pts = 0;
    int32_t length = 0;
    std::vector<uint8_t> signature;
  };
  std::vector<bool> prefer_fir;
  std::vector<uint16_t> nacked;
  std::vector<SyncSei> sync_seis;
};

std::unique_ptr<VXBuffer> VjbRtp(const video_test::RtpPayload& p) {
  VXNetRtpPacket packet;
  packet.SetSsrc(0x5678);
  packet.SetPayloadType(kVjbTestH264Pt);
  packet.SetSequenceNumber(p.seq);
  packet.SetTimestamp(p.timestamp);
  packet.SetMarker(p.marker);
  uint8_t* out = packet.AllocatePayload(p.payload.size());
  std::copy(p.payload.begin(), p.payload.end(), out);
  packet.meta()->packet_type = 4;
  packet.meta()->media_type = 2;
  return packet.Release();
}

class VideoReceiveChain {
 public:
  // `prepare` runs before the node moves to ready: engine records and
  // settings, and the node's configuration.
  explicit VideoReceiveChain(
      const std::function<void(VXGlobalContext&, VXNetVideoJitterBufferConfig&)>& prepare = {}) {
    build_node_factory_map(&factories_);
    pipeline_config_.pipeline_id = kVjbTestPipelineId;
    pipeline_ = std::make_unique<VXPipeline>(&factories_, &context_, "vrecv", &manager_,
                                             &pipeline_config_);
    VXNetVideoJitterBufferConfig config;
    config.pipeline_id = kVjbTestPipelineId;
    config.clock = clock;
    context_.add_video_recv_stream(kVjbTestPipelineId, true);
    if (prepare) prepare(context_, config);
    node = dynamic_cast<VXNetVideoJitterBufferNode*>(
        pipeline_->create_node("NVJb", "video_jitterbuffer", &config));
    auto source = std::make_unique<VXNode>();
    auto decode = std::make_unique<VXNode>();
    auto recorder = std::make_unique<VjbMessageRecorder>();
    source_ = source.get();
    decode_ = decode.get();
    recorder_ = recorder.get();
    pipeline_->add_node(std::move(source));
    pipeline_->add_node(std::move(decode));
    pipeline_->add_node(std::move(recorder));
    for (int32_t type : {VXNetVideoJitterBufferNode::kMsgNack,
                         VXNetVideoJitterBufferNode::kMsgKeyFrameRequest,
                         VXNetVideoJitterBufferNode::kMsgStreamSyncSei}) {
      recorder_->subscribe(VXMessageFilter(type));
    }
    if (node == nullptr) return;
    node->add_receive_codec(kVjbTestH264Pt, VXNetVideoJitterBufferNode::kCodecH264, {});
    source_->link_to({}, node, {}, kVXLinkPush);
    node->link_to({}, decode_, {}, kVXLinkPull);
    source_->set_state(kVXStateReady);
    decode_->set_state(kVXStateReady);
    ready_result = node->set_state(kVXStateReady);
  }
  void Play() {
    for (VXNode* n : {source_, static_cast<VXNode*>(node), decode_}) {
      n->set_state(kVXStatePlaying);
      n->set_ports_flag(true);
    }
  }
  VXOutputPort* source_port() { return source_->first_output_port(); }
  int32_t Push(const video_test::RtpPayload& p) {
    return source_->first_output_port()->push_buffer(VjbRtp(p));
  }
  int32_t Pull(std::unique_ptr<VXBuffer>* out) {
    VXPullBufferOptions options;
    options.poll = true;
    options.force_wait_query = false;
    return decode_->first_input_port()->pull_buffer(out, &options);
  }
  // Pulls every frame that is due within `ms` of fake time.
  std::vector<video_test::Bytes> Drain(int ms) {
    std::vector<video_test::Bytes> frames;
    for (int i = 0; i < ms; ++i) {
      std::unique_ptr<VXBuffer> out;
      while (Pull(&out) == 0 && out != nullptr) {
        video_test::Bytes bytes;
        for (const auto& memory : out->memories()) {
          const VXByteMemory* m = memory->byte_memory();
          bytes.insert(bytes.end(), m->data(), m->data() + m->size());
        }
        frames.push_back(std::move(bytes));
        out.reset();
      }
      clock->ms += 1;
    }
    return frames;
  }

  std::shared_ptr<corvane_test::ManualVXClock> clock =
      std::make_shared<corvane_test::ManualVXClock>(100000);
  VXGlobalContext context_;
  VXMessageManager manager_;
  VXNetVideoJitterBufferNode* node = nullptr;
  VjbMessageRecorder* recorder_ = nullptr;
  int32_t ready_result = -1;

 private:
  VXNodeFactoryMap factories_;
  VXPipelineConfig pipeline_config_;
  std::unique_ptr<VXPipeline> pipeline_;
  VXNode* source_ = nullptr;
  VXNode* decode_ = nullptr;
};

TEST(VideoJitterBufferNodeTest, TheDecodePipelineCreatesItAfterPacketRecovery) {
  VXNodeFactoryMap factories;
  build_node_factory_map(&factories);
  VXMessageManager manager;
  VXGlobalContext context;
  context.add_video_recv_stream(8, true);
  context.find_video_recv_info(8)->codecs.push_back({kVjbTestH264Pt, "H264", {}});
  auto config = std::make_shared<VXVideoDecodePipelineConfig>();
  config->pipeline_id = 8;
  VXVideoDecodePipeline pipeline(&factories, &context, "video_decode_pipeline_8", &manager,
                                 config);
  VXNetVideoJitterBufferNode* node = nullptr;
  for (VXNode* child : pipeline.children()) {
    if (child->name() == "NVJb") node = dynamic_cast<VXNetVideoJitterBufferNode*>(child);
  }
  ASSERT_NE(node, nullptr);
  ASSERT_NE(pipeline.packet_recovery(), nullptr);
  bool linked = false;
  for (VXOutputPort* out : pipeline.packet_recovery()->output_ports()) {
    linked = linked || (out->peer() && out->peer()->node() == node);
  }
  EXPECT_TRUE(linked);
}

TEST(VideoJitterBufferNodeTest, RefusesPushAndPullBeforePlaying) {
  VideoReceiveChain chain;
  ASSERT_NE(chain.node, nullptr);
  EXPECT_EQ(chain.ready_result, 0);
  video_test::RtpPayload p{{0x41, 0x9A, 1, 2}, true, 1, 3000};
  EXPECT_EQ(chain.Push(p), VXNetVideoJitterBufferNode::kNotPlaying);
  std::unique_ptr<VXBuffer> out;
  EXPECT_EQ(chain.Pull(&out), VXNetVideoJitterBufferNode::kNotPlaying);
}

// Each row: which packets of the stream are lost, reordered or duplicated.
struct VjbNetworkCase {
  const char* name;
  bool reorder;
  bool duplicate;
};

TEST(VideoJitterBufferNodeTest, ReleasesAccessUnitsInDecodeOrder) {
  for (const VjbNetworkCase& c : {VjbNetworkCase{"in order", false, false},
                                  VjbNetworkCase{"reordered", true, false},
                                  VjbNetworkCase{"duplicated", false, true}}) {
    SCOPED_TRACE(c.name);
    VideoReceiveChain chain;
    ASSERT_NE(chain.node, nullptr);
    chain.Play();
    std::mt19937 rng(7);
    const std::vector<video_test::AccessUnit> units = video_test::MakeH264Stream(12, 6, rng);
    uint16_t seq = 65500;  // wraps
    std::vector<video_test::Bytes> got;
    for (const video_test::AccessUnit& au : units) {
      std::vector<video_test::RtpPayload> packets = video_test::Packetize(au, 0, &seq);
      // The stream's first packet opens the packet buffer's window: reorder
      // from the second access unit on.
      if (c.reorder && &au != &units.front()) std::reverse(packets.begin(), packets.end());
      for (const auto& p : packets) {
        ASSERT_EQ(chain.Push(p), 0);
        if (c.duplicate) ASSERT_EQ(chain.Push(p), 0);
      }
      std::vector<video_test::Bytes> frames = chain.Drain(33);
      got.insert(got.end(), frames.begin(), frames.end());
    }
    std::vector<video_test::Bytes> more = chain.Drain(3000);
    got.insert(got.end(), more.begin(), more.end());
    ASSERT_EQ(got.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(got[i], units[i].AnnexB()) << i;
    EXPECT_TRUE(chain.recorder_->nacked.empty());
  }
}

TEST(VideoJitterBufferNodeTest, LossIsNackedAndADeltaFirstStreamAsksForAKeyFrame) {
  VideoReceiveChain chain;
  ASSERT_NE(chain.node, nullptr);
  chain.Play();
  std::mt19937 rng(3);
  std::vector<video_test::AccessUnit> units = video_test::MakeH264Stream(8, 100, rng);
  uint16_t seq = 100;
  std::vector<video_test::RtpPayload> all;
  // The stream starts at a delta frame: the key frame is left out.
  for (size_t i = 1; i < units.size(); ++i) {
    for (auto& p : video_test::Packetize(units[i], 0, &seq)) all.push_back(p);
  }
  ASSERT_GT(all.size(), 4u);
  const uint16_t lost = all[2].seq;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i == 2) continue;
    ASSERT_EQ(chain.Push(all[i]), 0);
    chain.clock->ms += 20;
    chain.node->run_network_tick();
  }
  EXPECT_NE(std::find(chain.recorder_->nacked.begin(), chain.recorder_->nacked.end(), lost),
            chain.recorder_->nacked.end());
  ASSERT_FALSE(chain.recorder_->prefer_fir.empty());
  EXPECT_TRUE(chain.recorder_->prefer_fir.front());  // first frame not a key frame
  // No frame is decodable while packets keep arriving: a PLI is asked for.
  EXPECT_TRUE(chain.Drain(2000).empty());
  EXPECT_TRUE(chain.node->keyframe_required());
  EXPECT_NE(std::find(chain.recorder_->prefer_fir.begin(), chain.recorder_->prefer_fir.end(),
                      false),
            chain.recorder_->prefer_fir.end());
}

TEST(VideoJitterBufferNodeTest, AGapOfMoreThanThirtySecondsResetsAndAsksForAKeyFrame) {
  struct Case {
    int64_t gap_ms;
    bool reset;
  };
  for (const Case& c : {Case{30000, false}, Case{30001, true}}) {
    SCOPED_TRACE(c.gap_ms);
    VideoReceiveChain chain;
    ASSERT_NE(chain.node, nullptr);
    chain.Play();
    std::mt19937 rng(5);
    const std::vector<video_test::AccessUnit> units = video_test::MakeH264Stream(2, 10, rng);
    uint16_t seq = 10;
    for (const auto& p : video_test::Packetize(units[0], 0, &seq)) ASSERT_EQ(chain.Push(p), 0);
    const size_t before = chain.recorder_->prefer_fir.size();
    chain.clock->ms += c.gap_ms;
    for (const auto& p : video_test::Packetize(units[1], 0, &seq)) ASSERT_EQ(chain.Push(p), 0);
    const std::vector<bool> after(chain.recorder_->prefer_fir.begin() +
                                      static_cast<std::ptrdiff_t>(before),
                                  chain.recorder_->prefer_fir.end());
    // A reset asks for a PLI; without one the delta frame needs no request.
    EXPECT_EQ(after, c.reset ? std::vector<bool>{false} : std::vector<bool>{});
    EXPECT_EQ(chain.node->keyframe_requests(), static_cast<int32_t>(before + after.size()));
  }
}

TEST(VideoJitterBufferNodeTest, ARouteChangeResetsOnTheNextPacket) {
  for (bool change : {false, true}) {
    SCOPED_TRACE(change);
    VideoReceiveChain chain;
    ASSERT_NE(chain.node, nullptr);
    chain.Play();
    std::mt19937 rng(9);
    const std::vector<video_test::AccessUnit> units = video_test::MakeH264Stream(2, 10, rng);
    uint16_t seq = 10;
    for (const auto& p : video_test::Packetize(units[0], 0, &seq)) ASSERT_EQ(chain.Push(p), 0);
    const int32_t before = chain.node->keyframe_requests();
    chain.context_.is_p2p_connected = change;
    VXMessage state(VXNetVideoJitterBufferNode::kMsgP2PState);
    chain.recorder_->send_message(state);
    for (const auto& p : video_test::Packetize(units[1], 0, &seq)) ASSERT_EQ(chain.Push(p), 0);
    // Packets without a frame descriptor: the change resets everything.
    EXPECT_EQ(chain.node->keyframe_requests() - before, change ? 1 : 0);
  }
}

// Pushes on one thread, pulls on another and ticks on a third: the node's
// locks are taken in one order on every path, so this ends and every frame
// comes out whole.
// Pushes, pulls, and on a third thread the network tick, reconfigurations
// (4000, queued for the pushing thread) and peer-to-peer state changes (1016),
// which rewrite the settings the pull reads and the jitter estimator the
// release side updates.
TEST(VideoJitterBufferNodeTest, PushPullAndTickOnThreeThreads) {
  VideoReceiveChain chain([](VXGlobalContext& context, VXNetVideoJitterBufferConfig&) {
    context.config_present = true;
    context.settings().network.enable_ltr = true;
  });
  ASSERT_NE(chain.node, nullptr);
  chain.Play();
  std::mt19937 rng(11);
  const std::vector<video_test::AccessUnit> units = video_test::MakeH264Stream(120, 10, rng);
  std::vector<video_test::Bytes> expected;
  for (const auto& au : units) expected.push_back(au.AnnexB());
  std::atomic<bool> done{false};
  std::vector<video_test::Bytes> got;  // the puller's until it is joined
  std::atomic<size_t> pulled{0};
  std::thread puller([&] {
    while (!done.load()) {
      std::unique_ptr<VXBuffer> out;
      if (chain.Pull(&out) == 0 && out != nullptr) {
        video_test::Bytes bytes;
        for (const auto& memory : out->memories()) {
          const VXByteMemory* m = memory->byte_memory();
          bytes.insert(bytes.end(), m->data(), m->data() + m->size());
        }
        got.push_back(std::move(bytes));
        pulled = got.size();
      }
    }
  });
  std::thread ticker([&] {
    for (int i = 0; !done.load(); ++i) {
      chain.node->run_network_tick();
      // A reconfiguration is queued for the pushing thread; the state
      // change is handled on this one.
      if (i % 16 == 0) {
        VXMessage reconfigure(VXNetVideoJitterBufferNode::kMsgReconfigure);
        chain.recorder_->send_message(reconfigure);
      } else if (i % 16 == 8) {
        chain.context_.is_p2p_connected = (i / 16) % 2 == 0;
        VXMessage state(VXNetVideoJitterBufferNode::kMsgP2PState);
        state.set_u32(3, kVjbTestPipelineId);
        chain.recorder_->send_message(state);
      }
      std::this_thread::yield();
    }
  });
  uint16_t seq = 1;
  for (const auto& au : units) {
    for (const auto& p : video_test::Packetize(au, 0, &seq)) ASSERT_EQ(chain.Push(p), 0);
    chain.clock->ms += 33;
  }
  chain.clock->ms += 5000;
  for (int i = 0; i < 200 && pulled.load() < units.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  done = true;
  puller.join();
  ticker.join();
  ASSERT_FALSE(got.empty());
  // Frames come out whole and in decode order (late ones may be skipped).
  size_t next = 0;
  for (const auto& frame : got) {
    auto it = std::find(expected.begin() + static_cast<std::ptrdiff_t>(next), expected.end(), frame);
    ASSERT_NE(it, expected.end());
    next = static_cast<size_t>(it - expected.begin()) + 1;
  }
}

// Audio/video synchronisation: the node bound to audio receive pipeline 7.
constexpr uint32_t kVjbTestAudioId = 7;
constexpr int64_t kVjbLocalBaseMs = 100000;

void VjbPrepareSync(VXGlobalContext& context, VXNetVideoJitterBufferConfig& config) {
  context.add_audio_recv_stream(static_cast<int32_t>(kVjbTestAudioId));
  context.add_audio_recv_stream(9);
  context.add_video_recv_stream(static_cast<int32_t>(kVjbTestPipelineId), true);
  config.sync_audio_pipeline_id = kVjbTestAudioId;
}

// The sync chain's preparation with a network configuration edited by `edit`.
std::function<void(VXGlobalContext&, VXNetVideoJitterBufferConfig&)> VjbPrepareSyncWith(
    std::function<void(VXNetworkSettings&)> edit) {
  return [edit](VXGlobalContext& context, VXNetVideoJitterBufferConfig& config) {
    VjbPrepareSync(context, config);
    edit(context.settings().network);
  };
}

// One sender whose audio and video share a capture clock (ms since its
// start). At each full second both streams send a sender report; audio
// arrives `audio_latency` ms and video `video_latency` ms after capture.
class VjbAvSender {
 public:
  VjbAvSender(VideoReceiveChain* chain, int audio_latency, int video_latency)
      : chain_(chain), audio_latency_(audio_latency), video_latency_(video_latency) {}

  // Sender reports of second `s`, then the audio state at capture time `c`
  // and one video frame captured at `c`, pushed at its arrival time.
  void Second(int s) {
    VXGlobalContext& context = chain_->context_;
    VXAudioRecvInfo* audio = context.find_audio_recv_info(static_cast<int32_t>(kVjbTestAudioId));
    VXVideoRecvInfo* video = context.find_video_recv_info(static_cast<int32_t>(kVjbTestPipelineId));
    audio->sr_ntp_seconds = 1000u + static_cast<uint32_t>(s);
    audio->sr_rtp_timestamp = 48000u * static_cast<uint32_t>(s);
    video->sr_ntp_seconds = 1000u + static_cast<uint32_t>(s);
    video->sr_rtp_timestamp = 90000u * static_cast<uint32_t>(s);
    const int64_t c = int64_t{s} * 1000 + 500;
    {
      std::lock_guard<std::mutex> lock(audio->jb_mutex);
      audio->last_rtp_timestamp = 48 * c;
      audio->last_arrival_ms = kVjbLocalBaseMs + c + audio_latency_;
      // The audio jitter buffer applies the minimum delay it was given.
      audio->current_delay_ms = std::max(40, audio->min_delay_ms);
    }
    video_test::AccessUnit au;
    au.key = true;
    au.timestamp = static_cast<uint32_t>(90 * c);
    au.nalus = {video_test::kH264Sps, video_test::kH264Pps, video_test::H264Slice(true, 300, rng_)};
    chain_->clock->ms = kVjbLocalBaseMs + c + video_latency_;
    for (const auto& p : video_test::Packetize(au, 0, &seq_)) ASSERT_EQ(chain_->Push(p), 0);
  }

 private:
  VideoReceiveChain* chain_;
  int audio_latency_;
  int video_latency_;
  uint16_t seq_ = 1;
  std::mt19937 rng_{5};
};

int32_t VjbAudioMinDelay(VideoReceiveChain& chain) {
  VXAudioRecvInfo* audio =
      chain.context_.find_audio_recv_info(static_cast<int32_t>(kVjbTestAudioId));
  std::lock_guard<std::mutex> lock(audio->jb_mutex);
  return audio->min_delay_ms;
}

int32_t VjbAudioBaseMinDelay(VideoReceiveChain& chain) {
  VXAudioRecvInfo* audio =
      chain.context_.find_audio_recv_info(static_cast<int32_t>(kVjbTestAudioId));
  std::lock_guard<std::mutex> lock(audio->jb_mutex);
  return audio->base_min_delay_ms;
}

VXMessage VjbBindMessage(int32_t type, uint32_t audio, std::optional<uint32_t> video,
                         std::optional<bool> bind) {
  VXMessage m(type);
  m.set_u32(9, 5);
  m.set_u32(3, audio);
  if (video) m.set_u32(3005, *video);
  if (bind) m.set_bool(3011, *bind);
  return m;
}

TEST(VideoAvSyncTest, VideoLaggingAudioHoldsAudioBackInBoundedSteps) {
  struct Case {
    int audio_latency;
    int video_latency;
    int audio_delay;  // where the audio minimum delay settles
  };
  for (const Case& c : {Case{20, 100, 80}, Case{20, 200, 180}, Case{20, 20, 0}}) {
    SCOPED_TRACE(c.video_latency);
    VideoReceiveChain chain(VjbPrepareSync);
    ASSERT_NE(chain.node, nullptr);
    ASSERT_EQ(chain.node->bound_audio_id(), kVjbTestAudioId);
    chain.Play();
    VjbAvSender sender(&chain, c.audio_latency, c.video_latency);
    int32_t previous = VjbAudioMinDelay(chain);
    for (int s = 1; s <= 40; ++s) {
      sender.Second(s);
      const int32_t now = VjbAudioMinDelay(chain);
      EXPECT_LE(std::abs(now - previous), 80) << s;
      previous = now;
    }
    // Audio is held back by the video lag, within the dead band.
    EXPECT_NEAR(VjbAudioMinDelay(chain), c.audio_delay, 35) << VjbAudioMinDelay(chain);
  }
}

TEST(VideoAvSyncTest, AudioAheadOfVideoIsNotDelayedWhenAudioExtraDelayIsOff) {
  VideoReceiveChain chain(VjbPrepareSyncWith([](VXNetworkSettings& v) {
    v.delay_audio_base_on_video = false;
  }));
  ASSERT_NE(chain.node, nullptr);
  chain.Play();
  VjbAvSender sender(&chain, 20, 100);
  for (int s = 1; s <= 20; ++s) sender.Second(s);
  EXPECT_EQ(VjbAudioMinDelay(chain), 0);
}

TEST(VideoAvSyncTest, NoNewVideoPacketFailsTheRunAfterTheNetworkRules) {
  VideoReceiveChain chain(VjbPrepareSyncWith([](VXNetworkSettings& v) {
    v.use_net_adaptive_buffer = true;
  }));
  ASSERT_NE(chain.node, nullptr);
  chain.Play();
  VjbAvSender sender(&chain, 20, 100);
  sender.Second(1);
  sender.Second(2);
  EXPECT_EQ(chain.node->process_av_sync(), -1);  // nothing new since the last run
  // Heavy audio loss (51/255) raises the audio base minimum delay even so.
  chain.context_.find_audio_recv_info(static_cast<int32_t>(kVjbTestAudioId))->loss_fraction = 51;
  EXPECT_EQ(chain.node->process_av_sync(), -1);
  EXPECT_EQ(VjbAudioBaseMinDelay(chain), 500);
}

TEST(VideoAvSyncTest, GoodNetworkRunsLowerTheAudioBaseMinimumDelay) {
  VideoReceiveChain chain(VjbPrepareSyncWith([](VXNetworkSettings& v) {
    v.use_net_adaptive_buffer = true;
    v.good_network_count_thresh = 3;
  }));
  ASSERT_NE(chain.node, nullptr);
  chain.Play();
  VjbAvSender sender(&chain, 20, 100);
  // One run a second; each loss-free run counts, the third acts.
  sender.Second(1);
  sender.Second(2);
  EXPECT_EQ(VjbAudioBaseMinDelay(chain), 0);
  sender.Second(3);
  EXPECT_EQ(VjbAudioBaseMinDelay(chain), 100);
  // A lossy run resets the count: two more good runs are not enough.
  VXAudioRecvInfo* audio_record =
      chain.context_.find_audio_recv_info(static_cast<int32_t>(kVjbTestAudioId));
  // 5/255: above the good threshold (0 %), below the bad one (5 % = 12.75/255).
  audio_record->loss_fraction = 5;
  sender.Second(4);
  audio_record->loss_fraction = 0;
  {
    VXAudioRecvInfo* audio =
        chain.context_.find_audio_recv_info(static_cast<int32_t>(kVjbTestAudioId));
    std::lock_guard<std::mutex> lock(audio->jb_mutex);
    audio->base_min_delay_ms = 0;
  }
  sender.Second(5);
  sender.Second(6);
  EXPECT_EQ(VjbAudioBaseMinDelay(chain), 0);
  sender.Second(7);
  EXPECT_EQ(VjbAudioBaseMinDelay(chain), 100);
}

TEST(VideoAvSyncTest, BindingMessagesMoveAndRestoreTheAudioStream) {
  VideoReceiveChain chain(VjbPrepareSync);
  ASSERT_NE(chain.node, nullptr);
  auto send = [&](VXMessage m) { chain.recorder_->send_message(m); };
  // This video takes another device's audio (9): rebinds, remembering 7.
  send(VjbBindMessage(1028, 9, kVjbTestPipelineId, true));
  EXPECT_EQ(chain.node->bound_audio_id(), 9u);
  // A bind naming neither its audio nor its video is not its business.
  send(VjbBindMessage(1028, 5, 40, true));
  EXPECT_EQ(chain.node->bound_audio_id(), 9u);
  // Unbinding restores the remembered audio; a second unbind changes nothing.
  send(VjbBindMessage(1028, 9, 40, false));
  EXPECT_EQ(chain.node->bound_audio_id(), kVjbTestAudioId);
  send(VjbBindMessage(1028, kVjbTestAudioId, kVjbTestPipelineId, false));
  EXPECT_EQ(chain.node->bound_audio_id(), kVjbTestAudioId);
  // Another video takes this audio: the node lets it go.
  send(VjbBindMessage(1028, kVjbTestAudioId, 40, true));
  EXPECT_EQ(chain.node->bound_audio_id(), 0u);
  // Message 4 for this pipeline binds; message 2 for the bound audio unbinds.
  send(VjbBindMessage(4, 9, kVjbTestPipelineId, std::nullopt));
  EXPECT_EQ(chain.node->bound_audio_id(), 9u);
  send(VjbBindMessage(4, kVjbTestAudioId, 40, std::nullopt));
  EXPECT_EQ(chain.node->bound_audio_id(), 9u);
  send(VjbBindMessage(2, 9, std::nullopt, std::nullopt));
  EXPECT_EQ(chain.node->bound_audio_id(), 0u);
  EXPECT_EQ(chain.node->process_av_sync(), -1);
}


// The stream's role and loss in its video-receive record steer the audio
// side's base minimum delay; the run copies the newest packet back there.
TEST(VideoAvSyncTest, TheVideoRecordsRoleAndLossSteerTheAudioBaseDelay) {
  struct Case {
    const char* name;
    bool role_adaptive;
    int32_t role;
    int32_t video_loss_fraction;  // 1/255
    int32_t base_min_delay;
  };
  for (const Case& c : {Case{"audience", true, 2, 0, 350}, Case{"host", true, 1, 0, 60},
                        Case{"lossy video", false, 0, 40, 500},
                        Case{"clean video", false, 0, 0, 0}}) {
    SCOPED_TRACE(c.name);
    VideoReceiveChain chain(VjbPrepareSyncWith([&c](VXNetworkSettings& v) {
      v.use_role_adaptive_buffer = c.role_adaptive;
      v.use_net_adaptive_buffer = !c.role_adaptive;
      v.audience_min_target_delay = 350;
      v.min_target_delay = 60;
    }));
    ASSERT_NE(chain.node, nullptr);
    VXVideoRecvInfo* video = chain.node->receive_record();
    ASSERT_NE(video, nullptr);
    video->network_context.role = c.role;
    video->network_context.loss_fraction = c.video_loss_fraction;
    chain.Play();
    VjbAvSender sender(&chain, 20, 100);
    sender.Second(1);
    sender.Second(2);
    EXPECT_EQ(VjbAudioBaseMinDelay(chain), c.base_min_delay);
    std::lock_guard<std::mutex> lock(video->sync_mutex);
    EXPECT_EQ(video->latest_rtp_timestamp, 90 * 2500);
    EXPECT_EQ(video->video_loss_fraction, c.video_loss_fraction);
  }
}

TEST(VideoJitterBufferNodeTest, ReadyFailsWithoutTheStreamsReceiveRecord) {
  VideoReceiveChain chain([](VXGlobalContext& context, VXNetVideoJitterBufferConfig&) {
    context.remove_stream(kVXVideoRecvKind, static_cast<int32_t>(kVjbTestPipelineId));
  });
  ASSERT_NE(chain.node, nullptr);
  EXPECT_EQ(chain.ready_result, 1);
  EXPECT_EQ(chain.node->receive_record(), nullptr);
}

int64_t VjbBucketTotal(const VXIntervalBuckets& buckets) {
  int64_t total = 0;
  for (int i = 0; i < VXIntervalBuckets::kBuckets; ++i) total += buckets.bucket(i);
  return total;
}

// A 12-frame stream (two key frames) in order and with every packet twice:
// the frame statistics count each frame once.
TEST(VideoJitterBufferNodeTest, FillsTheStreamsFrameStatistics) {
  for (bool duplicate : {false, true}) {
    SCOPED_TRACE(duplicate);
    VideoReceiveChain chain([](VXGlobalContext& context, VXNetVideoJitterBufferConfig&) {
      context.settings().network.video_stall_threshold = 700;
    });
    ASSERT_NE(chain.node, nullptr);
    ASSERT_EQ(chain.ready_result, 0);
    VXVideoRecvInfo* record = chain.node->receive_record();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->network_static.nack_timer_running.load());
    chain.Play();
    std::mt19937 rng(21);
    const std::vector<video_test::AccessUnit> units = video_test::MakeH264Stream(12, 6, rng);
    uint16_t seq = 300;
    size_t released = 0;
    for (const auto& au : units) {
      for (const auto& p : video_test::Packetize(au, 0, &seq)) {
        ASSERT_EQ(chain.Push(p), 0);
        if (duplicate) ASSERT_EQ(chain.Push(p), 0);
      }
      released += chain.Drain(33).size();
    }
    released += chain.Drain(3000).size();
    ASSERT_EQ(released, units.size());
    const VXVideoReceiveTrackStatistics& group = record->track_statistics;
    EXPECT_EQ(group.received_frame_timestamps.load(), 12);
    EXPECT_EQ(group.assembled_frames.load(), 12);
    EXPECT_EQ(group.complete_frames.load(), 12);
    EXPECT_EQ(group.complete_key_frames.load(), 2);
    EXPECT_EQ(group.complete_delta_frames.load(), 10);
    EXPECT_EQ(group.stalls[4].threshold(), 700);
    EXPECT_EQ(chain.context_.measurements().reported_stall_threshold_ms.load(), 700u);
    // Eleven gaps between continuous insertions and between hand-outs, all
    // about one frame interval (33 ms: the second bucket).
    const VXVideoRecvNetworkStatic& stats = record->network_static;
    EXPECT_EQ(VjbBucketTotal(stats.insert_interval_histogram), 11);
    EXPECT_EQ(VjbBucketTotal(stats.output_interval_histogram), 11);
    EXPECT_EQ(stats.insert_interval_histogram.bucket(1), 11);
    EXPECT_EQ(stats.insert_dropped_count.load(), 0);
  }
}

// The node's settings come from the engine's settings blocks as the applied
// configuration left them, at set-up and again at reconfiguration (4000).
TEST(VideoJitterBufferNodeTest, SettingsFollowTheAppliedConfiguration) {
  VideoReceiveChain chain([](VXGlobalContext& context, VXNetVideoJitterBufferConfig&) {
    EngineConfigure document;
    document.ParseFull(R"({"VNM":{"rtx_fec":{"enable_direct_jb":false,
        "use_net_adaptive_buffer":true,"max_wait_for_pframe_ms":700}}})");
    EngineConfigure::Apply(document, context);
  });
  ASSERT_NE(chain.node, nullptr);
  ASSERT_EQ(chain.ready_result, 0);
  EXPECT_FALSE(chain.node->settings().enable_direct_jb);
  EXPECT_TRUE(chain.node->settings().use_net_adaptive_buffer);
  EXPECT_EQ(chain.node->settings().max_wait_for_pframe_ms, 700);
  EXPECT_EQ(chain.node->settings().max_wait_for_iframe_ms, 200) << "absent: the default";

  EngineConfigure update;
  update.ParseUpdate(R"({"VNM":{"rtx_fec":{"max_wait_for_pframe_ms":900}}})");
  EngineConfigure::ApplyNetworkUpdate(update, chain.context_);
  chain.node->on_queued_message(
      std::make_unique<VXMessage>(VXNetVideoJitterBufferNode::kMsgReconfigure));
  EXPECT_EQ(chain.node->settings().max_wait_for_pframe_ms, 900);
  EXPECT_FALSE(chain.node->settings().enable_direct_jb) << "kept: the update left it out";
}

// The engine's NACK limits reach the NACK module at set-up and again at
// reconfiguration; a limit outside the module's range leaves its value.
TEST(VideoJitterBufferNodeTest, TheNackModuleTakesTheEnginesLimits) {
  struct Limits {
    int32_t retries, min_interval, list_age, packet_age, list_size;
  };
  struct Case {
    const char* name;
    Limits engine;
    Limits module;
  };
  for (const Case& c : {Case{"in range", {20, 30, 5000, 1000, 500}, {20, 30, 5000, 1000, 500}},
                        Case{"out of range", {2, 60, 300, 1500, 700}, {15, 0, 3000, 1500, 700}},
                        Case{"upper edges", {50, 50, 19999, 2000, 1000},
                             {50, 50, 19999, 2000, 1000}}}) {
    SCOPED_TRACE(c.name);
    auto set = [&c](VXNetworkSettings& n) {
      n.max_nack_request_times = c.engine.retries;
      n.min_nack_interval = c.engine.min_interval;
      n.share_max_nack_age_limit_ms = static_cast<uint32_t>(c.engine.list_age);
      n.video_nack_max_age = c.engine.packet_age;
      n.video_nack_max_num = c.engine.list_size;
    };
    auto expect = [&c](const VXNetNackModule* nack) {
      ASSERT_NE(nack, nullptr);
      EXPECT_EQ(nack->max_retries(), c.module.retries);
      EXPECT_EQ(nack->min_resend_interval_ms(), c.module.min_interval);
      EXPECT_EQ(nack->max_list_age_ms(), c.module.list_age);
      EXPECT_EQ(nack->max_packet_age(), c.module.packet_age);
      EXPECT_EQ(nack->max_nack_list_size(), static_cast<size_t>(c.module.list_size));
    };
    // At set-up.
    {
      VideoReceiveChain chain([&](VXGlobalContext& context, VXNetVideoJitterBufferConfig&) {
        set(context.settings().network);
      });
      ASSERT_NE(chain.node, nullptr);
      ASSERT_EQ(chain.ready_result, 0);
      expect(chain.node->nack_module());
    }
    // At reconfiguration, after a set-up on the defaults.
    VideoReceiveChain chain([](VXGlobalContext& context, VXNetVideoJitterBufferConfig&) {
      context.config_present = true;
    });
    ASSERT_NE(chain.node, nullptr);
    EXPECT_EQ(chain.node->nack_module()->max_packet_age(), 2000);
    set(chain.context_.settings().network);
    chain.node->on_queued_message(
        std::make_unique<VXMessage>(VXNetVideoJitterBufferNode::kMsgReconfigure));
    expect(chain.node->nack_module());
  }
}

// Every packet, padding included, reaches the decode record's sequence-window
// tracker: a stream that loses every tenth packet shows about 10 % loss.
TEST(VideoJitterBufferNodeTest, TheDecodeRecordsSequenceWindowMeasuresLoss) {
  struct Case {
    int drop_every;
    uint32_t min_percent;
    uint32_t max_percent;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{10, 6, 14}, Case{4, 20, 30}}) {
    SCOPED_TRACE(c.drop_every);
    VideoReceiveChain chain;
    ASSERT_NE(chain.node, nullptr);
    ASSERT_EQ(chain.ready_result, 0);
    chain.Play();
    VXVideoDecodeInfo* decode =
        chain.context_.find_video_decode_info(static_cast<int32_t>(kVjbTestPipelineId));
    ASSERT_NE(decode, nullptr);
    std::mt19937 rng(31);
    const std::vector<video_test::AccessUnit> units = video_test::MakeH264Stream(90, 30, rng);
    uint16_t seq = 65000;  // wraps on the way
    int index = 0;
    for (const auto& au : units) {
      for (const auto& p : video_test::Packetize(au, 0, &seq)) {
        ++index;
        if (c.drop_every != 0 && index % c.drop_every == 0) continue;
        ASSERT_EQ(chain.Push(p), 0);
      }
      chain.Drain(33);
    }
    std::lock_guard<std::mutex> lock(decode->loss_mutex);
    EXPECT_GT(decode->loss_estimator.expected_count(), 10);
    EXPECT_GE(decode->loss_estimator.loss_percent(), c.min_percent);
    EXPECT_LE(decode->loss_estimator.loss_percent(), c.max_percent);
  }
}

std::unique_ptr<VXBuffer> VjbRtpFrom(const video_test::RtpPayload& p, int32_t origin) {
  std::unique_ptr<VXBuffer> buffer = VjbRtp(p);
  VXNetRtpPacket packet(std::move(buffer));
  packet.meta()->packet_type = origin;
  return packet.Release();
}

TEST(VideoJitterBufferNodeTest, ARetransmittedPacketReachesTheNackStatistics) {
  VideoReceiveChain chain;
  ASSERT_NE(chain.node, nullptr);
  chain.Play();
  std::mt19937 rng(4);
  const std::vector<video_test::AccessUnit> units = video_test::MakeH264Stream(4, 10, rng);
  uint16_t seq = 40;
  std::vector<video_test::RtpPayload> all;
  for (const auto& au : units) {
    for (auto& p : video_test::Packetize(au, 0, &seq, 300)) all.push_back(p);
  }
  ASSERT_GT(all.size(), 6u);
  const size_t lost = 3;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i == lost) continue;
    ASSERT_EQ(chain.Push(all[i]), 0);
    chain.clock->ms += 10;
    chain.node->run_network_tick();
  }
  ASSERT_NE(std::find(chain.recorder_->nacked.begin(), chain.recorder_->nacked.end(),
                      all[lost].seq),
            chain.recorder_->nacked.end());
  const VXVideoRecvNetworkStatic& stats = chain.node->receive_record()->network_static;
  EXPECT_EQ(stats.retransmissions.load(), 0);
  chain.clock->ms += 15;
  ASSERT_EQ(chain.source_port()->push_buffer(VjbRtpFrom(all[lost], 6)), 0);
  EXPECT_EQ(stats.retransmissions.load(), 1);
  EXPECT_EQ(stats.nack_callbacks.load(), 1);
  // The same packet again is a duplicate, not a late retransmission.
  ASSERT_EQ(chain.source_port()->push_buffer(VjbRtpFrom(all[lost], 6)), 0);
  EXPECT_EQ(stats.retransmissions.load(), 1);
  EXPECT_EQ(stats.late_retransmissions.load(), 0);
  EXPECT_FALSE(chain.Drain(3000).empty());
}

// Packets carrying the frame-descriptor extension: the packet buffer works in
// the descriptor's own sequence numbers (the RTP numbers skip every other
// value here); the orientation, the descriptor's layer values and the
// stream-event session id reach the released frames.
TEST(VideoJitterBufferNodeTest, FrameDescriptorNumbersAndOrientationFromHeaderExtensions) {
  VideoReceiveChain chain;
  ASSERT_NE(chain.node, nullptr);
  chain.Play();
  std::mt19937 rng(8);
  const std::vector<video_test::AccessUnit> units = video_test::MakeH264Stream(6, 10, rng);
  const VXRtpExtensionMap map = {{kRtpExtFrameDescriptor, 5},
                                 {kRtpExtVideoRotation, 6},
                                 {kRtpExtStreamEventSessionId, 7}};
  uint16_t descriptor_seq = 500;
  uint16_t rtp_seq = 9000;
  std::vector<video_test::Bytes> got;
  std::vector<int32_t> rotations;
  std::vector<VXVideoStreamMeta> metas;
  std::vector<uint16_t> session_ids;
  for (size_t f = 0; f < units.size(); ++f) {
    uint16_t ignored = 0;
    const std::vector<video_test::RtpPayload> packets =
        video_test::Packetize(units[f], 0, &ignored, 400);
    for (size_t i = 0; i < packets.size(); ++i) {
      VXNetRtpPacket packet(map, 1500);
      packet.SetSsrc(0x5678);
      packet.SetPayloadType(kVjbTestH264Pt);
      packet.SetSequenceNumber(rtp_seq);
      rtp_seq = static_cast<uint16_t>(rtp_seq + 2);
      packet.SetTimestamp(units[f].timestamp);
      packet.SetMarker(packets[i].marker);
      FrameMarkingInfo d;
      d.start_of_frame = i == 0 ? 1 : 0;
      d.descriptor_bit6 = i + 1 == packets.size() ? 1 : 0;
      d.frame_type = units[f].key ? 4 : 2;
      d.descriptor_number = 1;
      d.frame_number = 100 + f;
      d.temporal_id = static_cast<uint8_t>(f % 2);
      d.has_trailer = 1;
      d.trailer = descriptor_seq++;
      ASSERT_TRUE(SetRtpExtension<FrameDescriptorExtension>(
          packet, FrameDescriptorExtension::Size(d), d));
      ASSERT_TRUE(SetRtpExtension<VideoOrientationExtension>(packet, 1, int32_t{90}));
      ASSERT_TRUE(SetRtpExtension<StreamEventSessionIdExtension>(
          packet, StreamEventSessionIdExtension::kSize, static_cast<uint16_t>(40 + f)));
      uint8_t* out = packet.AllocatePayload(packets[i].payload.size());
      std::copy(packets[i].payload.begin(), packets[i].payload.end(), out);
      packet.meta()->packet_type = 4;
      packet.meta()->media_type = 2;
      ASSERT_EQ(chain.source_port()->push_buffer(packet.Release()), 0);
    }
    for (int ms = 0; ms < 33; ++ms) {
      std::unique_ptr<VXBuffer> out;
      while (chain.Pull(&out) == 0 && out != nullptr) {
        video_test::Bytes bytes;
        for (const auto& memory : out->memories()) {
          const VXByteMemory* m = memory->byte_memory();
          bytes.insert(bytes.end(), m->data(), m->data() + m->size());
        }
        got.push_back(std::move(bytes));
        rotations.push_back(out->video_stream_meta()->rotation);
        metas.push_back(*out->video_stream_meta());
        session_ids.push_back(out->meta_id());
        out.reset();
      }
      chain.clock->ms += 1;
    }
  }
  ASSERT_EQ(got.size(), units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(got[i], units[i].AnnexB()) << i;
    EXPECT_EQ(rotations[i], 90) << i;
    EXPECT_EQ(metas[i].frame_number, 100 + i) << i;
    EXPECT_EQ(metas[i].descriptor_frame_type, units[i].key ? 4 : 2) << i;
    EXPECT_EQ(metas[i].temporal_id, i % 2) << i;
    EXPECT_NE(metas[i].descriptor, nullptr) << i;
    EXPECT_EQ(session_ids[i], 40 + i) << i;
  }
  const VXVideoRecvNetworkStatic& stats = chain.node->receive_record()->network_static;
  EXPECT_EQ(stats.descriptor_frame_number.load(), 105);
  EXPECT_EQ(stats.descriptor_sequence_number.load(), descriptor_seq - 1);
}

TEST(VideoJitterBufferSettingsTest, TheSyncConfigLineListsEveryLabelInOrder) {
  VXNetVideoJitterBufferSettings settings;
  settings.bad_lossrate_thresh = 7;
  settings.low_delay_noise_std_devs[1] = 3.5f;
  settings.screen.enable_flexible_render = true;
  const std::string camera = VideoJitterBufferSyncConfigLine(settings, false);
  const std::string screen = VideoJitterBufferSyncConfigLine(settings, true);
  EXPECT_EQ(camera.rfind("sync config use_net_adaptive_buffer:0", 0), 0u) << camera;
  size_t at = 0;
  for (const char* label :
       {" bad_lossrate_thresh:7", " max_nack_nums:1000", " min_delay:0", " stall_threshold_:500",
        " low_delay_noise_std_devs:2.03&3.5", " stall_count_timeout_ms:30000&30000",
        " enable_ltr:0", ", enable flexible render: 0", ", enable close av sync: 0"}) {
    const size_t found = camera.find(label, at);
    ASSERT_NE(found, std::string::npos) << label << " in " << camera;
    at = found;
  }
  EXPECT_NE(screen.find(", enable flexible render: 1"), std::string::npos) << screen;
}


// Channel profile 4 with the SEI monitor on: a key frame's stream-sync SEI
// goes to the bound audio stream as message 1017; delta frames' do not, and
// without the monitor nothing is sent.
TEST(VideoAvSyncTest, AKeyFramesStreamSyncSeiReachesTheAudioSide) {
  const std::string json =
      "{\"recent_frame_info\":{\"audio_pts\":4321,\"audio_len\":371,\"audio_sig\":"
      "\"a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3\",\"video_pts\":4300}}";
  video_test::Bytes sei = {0x06, 5, static_cast<uint8_t>(json.size())};
  sei.insert(sei.end(), json.begin(), json.end());
  sei.push_back(0x80);
  for (bool monitor : {true, false}) {
    SCOPED_TRACE(monitor);
    const auto prepare = VjbPrepareSyncWith([monitor](VXNetworkSettings& v) {
      v.enable_sync_monitor = monitor;
    });
    VideoReceiveChain chain([&prepare](VXGlobalContext& context,
                                       VXNetVideoJitterBufferConfig& config) {
      prepare(context, config);
      context.channel_profile = 4;
    });
    ASSERT_NE(chain.node, nullptr);
    chain.Play();
    std::mt19937 rng(12);
    std::vector<video_test::AccessUnit> units = video_test::MakeH264Stream(2, 10, rng);
    ASSERT_TRUE(units[0].key);
    units[0].nalus.insert(units[0].nalus.end() - 1, sei);
    units[1].nalus.insert(units[1].nalus.begin(), sei);
    uint16_t seq = 20;
    for (const auto& au : units) {
      for (const auto& p : video_test::Packetize(au, 0, &seq)) ASSERT_EQ(chain.Push(p), 0);
    }
    if (!monitor) {
      EXPECT_TRUE(chain.recorder_->sync_seis.empty());
      continue;
    }
    ASSERT_EQ(chain.recorder_->sync_seis.size(), 1u);
    const VjbMessageRecorder::SyncSei& got = chain.recorder_->sync_seis[0];
    EXPECT_EQ(got.audio_id, kVjbTestAudioId);
    EXPECT_EQ(got.pts, 4321);
    EXPECT_EQ(got.length, 371);
    ASSERT_EQ(got.signature.size(), 20u);
    EXPECT_EQ(got.signature.front(), 0xA0);
    EXPECT_EQ(got.signature.back(), 0xB3);
  }
}

// An H.264 user-data SEI unit with the first UUID and `data` after it.
video_test::Bytes VjbFirstUuidSei(const video_test::Bytes& data) {
  video_test::Bytes unit = {0x06, 5, static_cast<uint8_t>(kVXSeiFirstUuid.size() + data.size())};
  unit.insert(unit.end(), kVXSeiFirstUuid.begin(), kVXSeiFirstUuid.end());
  unit.insert(unit.end(), data.begin(), data.end());
  unit.push_back(0x80);
  return unit;
}

TEST(VideoJitterBufferNodeTest, ReleasedFramesCarryTheirSeiArrivalAndContentType) {
  VideoReceiveChain chain;
  ASSERT_NE(chain.node, nullptr);
  chain.Play();
  struct Case {
    bool key;
    video_test::Bytes sei;  // empty: the frame has no SEI unit
    int content_type;       // -1: no content-type extension
  };
  const std::vector<Case> cases = {
      {true, {1, 2, 3}, -1},
      {false, {7, 7}, 0},
      {true, {}, 0},
      {false, {}, -1},
  };
  std::mt19937 rng(21);
  std::vector<video_test::AccessUnit> units = video_test::MakeH264Stream(cases.size(), 2, rng);
  const VXRtpExtensionMap map = {{kRtpExtVideoContentType, 4}};
  uint16_t seq = 300;
  std::vector<int64_t> first_push_ms;
  std::vector<VXVideoStreamMeta> metas;
  for (size_t f = 0; f < cases.size(); ++f) {
    ASSERT_EQ(units[f].key, cases[f].key) << f;
    if (!cases[f].sei.empty()) {
      units[f].nalus.insert(units[f].nalus.end() - 1, VjbFirstUuidSei(cases[f].sei));
    }
    first_push_ms.push_back(chain.clock->ms);
    // Several packets a millisecond apart: the frame keeps the earliest.
    for (const video_test::RtpPayload& p : video_test::Packetize(units[f], 0, &seq, 300)) {
      VXNetRtpPacket packet(map, 1500);
      packet.SetSsrc(0x5678);
      packet.SetPayloadType(kVjbTestH264Pt);
      packet.SetSequenceNumber(p.seq);
      packet.SetTimestamp(p.timestamp);
      packet.SetMarker(p.marker);
      if (cases[f].content_type >= 0) {
        ASSERT_TRUE(SetRtpExtension<VideoContentTypeExtension>(
            packet, VideoContentTypeExtension::kSize,
            static_cast<uint8_t>(cases[f].content_type)));
      }
      uint8_t* out = packet.AllocatePayload(p.payload.size());
      std::copy(p.payload.begin(), p.payload.end(), out);
      packet.meta()->packet_type = 4;
      packet.meta()->media_type = 2;
      ASSERT_EQ(chain.source_port()->push_buffer(packet.Release()), 0);
      chain.clock->ms += 1;
    }
    for (int ms = 0; ms < 33; ++ms) {
      std::unique_ptr<VXBuffer> out;
      while (chain.Pull(&out) == 0 && out != nullptr) {
        metas.push_back(*out->video_stream_meta());
        out.reset();
      }
      chain.clock->ms += 1;
    }
  }
  ASSERT_EQ(metas.size(), cases.size());
  for (size_t f = 0; f < cases.size(); ++f) {
    SCOPED_TRACE(f);
    const VXVideoStreamMeta& m = metas[f];
    EXPECT_EQ(m.frame_type, cases[f].key ? 1 : 2);
    EXPECT_EQ(m.width, 1280);  // the key frame's SPS size, repeated on delta frames
    EXPECT_EQ(m.sei_format, kSeiCodecH264);
    ASSERT_NE(m.sei_info, nullptr);
    if (cases[f].sei.empty()) {
      EXPECT_EQ(m.sei_info->first, nullptr);
    } else {
      ASSERT_NE(m.sei_info->first, nullptr);
      EXPECT_EQ(*m.sei_info->first, cases[f].sei);
    }
    EXPECT_EQ(m.arrival_stamp, first_push_ms[f]);
    EXPECT_EQ(m.content_type, cases[f].content_type >= 0 ? cases[f].content_type : 5);
    EXPECT_EQ(m.no_output, 0);
    EXPECT_EQ(m.codec_header_value, 0u);  // no header extension carries it
  }
}

// A frame whose fields no packet sets directly: the decode-side skip flag and
// the video header's value.
struct VjbReleaseTestFrame : video_coding::VXNetEncodedFrame {
  int64_t arrival = 0;
  std::shared_ptr<RTPVideoHeader> header;
  int64_t ReceivedTime() const override { return 0; }
  int64_t FirstPacketReceivedTime() const override { return 0; }
  int64_t PacketArrivalStamp() const override { return arrival; }
  uint16_t stream_event_session_id() const override { return 0; }
  uint16_t local_stream_event_session_id() const override { return 0; }
  std::shared_ptr<RTPVideoHeader> GetRtpVideoHeader() const override { return header; }
};

TEST(VideoJitterBufferNodeTest, ReleasedMetaTakesEveryFrameField) {
  struct Case {
    bool key;
    int32_t sps_width;  // of the frame; delta frames keep the last key frame's
    bool has_sei;
    bool has_header;
    uint32_t header_value;
    bool render_skip;
    int32_t content_type;
    int64_t arrival;
    int32_t want_width;
  };
  const std::vector<Case> cases = {
      {true, 640, true, true, 0x1234, false, 1, 5000, 640},
      {false, 0, false, true, 0, true, 0, 5040, 640},
      {false, 0, true, false, 0, false, 5, 0, 640},
      {true, 320, false, true, 7, true, 0, 6000, 320},
  };
  VXVideoReleasedSize kept;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    VjbReleaseTestFrame frame;
    frame.num_references = c.key ? 0 : 1;
    frame.sps_width = c.sps_width;
    frame.sps_height = c.sps_width / 2;
    frame.rtp_timestamp_ = 9000 * static_cast<uint32_t>(i + 1);
    frame.render_skip = c.render_skip;
    frame.content_type_ = c.content_type;
    frame.arrival = c.arrival;
    frame.sei_format = kSeiCodecQuillVC1;
    if (c.has_sei) frame.sei_data->others.push_back(std::make_shared<video_test::Bytes>(3, 9));
    if (c.has_header) {
      frame.header = std::make_shared<RTPVideoHeader>();
      frame.header->extra_value = c.header_value;
    }
    VXBuffer buffer(kVXBufferEncodedVideo);
    VXVideoStreamMeta* meta = buffer.video_stream_meta();
    ASSERT_NE(meta, nullptr);
    FillReleasedFrameMeta(frame, &kept, meta);
    EXPECT_EQ(meta->rtp_timestamp, frame.rtp_timestamp_);
    EXPECT_EQ(meta->frame_type, c.key ? 1 : 2);
    EXPECT_EQ(meta->width, c.want_width);
    EXPECT_EQ(meta->height, c.want_width / 2);
    EXPECT_EQ(meta->sei_format, kSeiCodecQuillVC1);
    // Shared with the frame, not copied.
    EXPECT_EQ(meta->sei_info.get(), frame.sei_data.get());
    EXPECT_EQ(meta->sei_info->others.size(), c.has_sei ? 1u : 0u);
    EXPECT_EQ(meta->arrival_stamp, c.arrival);
    EXPECT_EQ(meta->no_output, c.render_skip ? 1 : 0);
    EXPECT_EQ(meta->content_type, c.content_type);
    EXPECT_EQ(meta->codec_header_value, c.has_header ? c.header_value : 0u);
    // Without a frame descriptor: temporal id 0, no simulcast index.
    EXPECT_EQ(meta->temporal_id, 0);
    EXPECT_EQ(meta->layer_id, 255);
  }
}

}  // namespace
}  // namespace video_jitter_buffer_node_test
}  // namespace vexa
