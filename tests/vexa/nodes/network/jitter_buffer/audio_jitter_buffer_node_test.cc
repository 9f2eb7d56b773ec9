// The audio jitter-buffer node in a receive pipeline, made through the node
// factory catalogue: RTP packets pushed in, 10 ms pulls answered with the
// playout operation and the encoded audio, NACK and the node's messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <span>
#include <memory>
#include <thread>
#include <vector>

#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/network/rtcp_send_recv/vx_remote_ntp_time_estimator.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_blocks.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/jitter_buffer/vx_net_audio_jitter_buffer_node.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/manual_vx_clock.h"
#include "webrtc/api/crypto/frame_decryptor_interface.h"
#include "webrtc/modules/rtp_rtcp/rtp_to_ntp_estimator.h"
#include "webrtc/rtc_base/ref_counted_object.h"

namespace vexa {
namespace audio_jitter_buffer_node_test {
namespace {

constexpr uint32_t kPipelineId = 9;
constexpr uint8_t kOpusPt = 111;

class MessageRecorder : public VXNode {
 public:
  bool handle_message(const VXMessage& message) override {
    messages.push_back(message);
    // Byte values point into the sender's memory: read them while handling.
    auto it = message.fields().find(1001);
    if (message.type() == VXNetAudioJitterBufferNode::kMsgNack && it != message.fields().end()) {
      const auto* bytes = static_cast<const uint8_t*>(it->second.as_pointer());
      nack_sizes.push_back(it->second.size());
      for (uint64_t i = 0; i + 1 < it->second.size(); i += 2) {
        nacked.push_back(static_cast<uint16_t>((bytes[i] << 8) | bytes[i + 1]));
      }
    }
    return true;
  }
  std::vector<VXMessage> messages;
  std::vector<uint16_t> nacked;
  std::vector<uint64_t> nack_sizes;
};

std::unique_ptr<VXBuffer> AudioRtp(uint8_t pt, uint16_t seq, uint32_t ts, int32_t kind = 4) {
  VXNetRtpPacket p;
  p.SetSsrc(0x1234);
  p.SetPayloadType(pt);
  p.SetSequenceNumber(seq);
  p.SetTimestamp(ts);
  const uint8_t payload[] = {0x48, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  uint8_t* out = p.AllocatePayload(sizeof(payload));
  std::copy(payload, payload + sizeof(payload), out);
  p.meta()->packet_type = kind;
  p.meta()->media_type = 1;
  return p.Release();
}

// network side -> "audio_jitterbuffer" <- decode side (pull).
class AudioReceiveChain {
 public:
  explicit AudioReceiveChain(bool with_records = true,
                             const std::function<void(VXGlobalContext&)>& prepare = {},
                             const std::function<void(VXNetAudioJitterBufferConfig&)>& edit = {}) {
    if (with_records) context_.add_audio_recv_stream(static_cast<int32_t>(kPipelineId));
    if (prepare) prepare(context_);
    build_node_factory_map(&factories_);
    pipeline_config_.pipeline_id = kPipelineId;
    pipeline_ = std::make_unique<VXPipeline>(&factories_, &context_, "arecv", &manager_,
                                             &pipeline_config_);
    VXNetAudioJitterBufferConfig config;
    config.pipeline_id = kPipelineId;
    config.clock = clock_;
    if (edit) edit(config);
    node = dynamic_cast<VXNetAudioJitterBufferNode*>(
        pipeline_->create_node("NAJb", "audio_jitterbuffer", &config));
    auto source = std::make_unique<VXNode>();
    auto decode = std::make_unique<VXNode>();
    auto recorder = std::make_unique<MessageRecorder>();
    source_ = source.get();
    decode_ = decode.get();
    recorder_ = recorder.get();
    pipeline_->add_node(std::move(source));
    pipeline_->add_node(std::move(decode));
    pipeline_->add_node(std::move(recorder));
    for (int32_t type : {VXNetAudioJitterBufferNode::kMsgNack, VXNetAudioJitterBufferNode::kMsgSessionId}) {
      recorder_->subscribe(VXMessageFilter(type));
    }
    if (node == nullptr) return;
    node->AddPayloadType(kOpusPt, AudioCodecInfo());
    source_->link_to({}, node, {}, kVXLinkPush);
    node->link_to({}, decode_, {}, kVXLinkPull);
    source_->set_state(kVXStateReady);
    decode_->set_state(kVXStateReady);
    ready_result = node->set_state(kVXStateReady);
    for (VXNode* n : {source_, static_cast<VXNode*>(node), decode_}) {
      n->set_state(kVXStatePlaying);
      n->set_ports_flag(true);
    }
  }

  int32_t Push(std::unique_ptr<VXBuffer> buffer) {
    return source_->first_output_port()->push_buffer(std::move(buffer));
  }
  int32_t Pull(VXPullBufferOptions* options, std::unique_ptr<VXBuffer>* out) {
    return decode_->first_input_port()->pull_buffer(out, options);
  }

  std::shared_ptr<corvane_test::ManualVXClock> clock_ =
      std::make_shared<corvane_test::ManualVXClock>(50000);
  VXGlobalContext context_;
  VXMessageManager manager_;
  VXNetAudioJitterBufferNode* node = nullptr;
  MessageRecorder* recorder_ = nullptr;
  int32_t ready_result = -1;

 private:
  VXNodeFactoryMap factories_;
  VXPipelineConfig pipeline_config_;
  std::unique_ptr<VXPipeline> pipeline_;
  VXNode* source_ = nullptr;
  VXNode* decode_ = nullptr;
};

TEST(AudioJitterBufferNodeTest, SetupNeedsTheStreamRecords) {
  vedodado::testing::LogCapture log;
  AudioReceiveChain chain(false);
  ASSERT_NE(chain.node, nullptr);
  EXPECT_EQ(chain.ready_result, 1);
  EXPECT_EQ(log.Matching("VXNetAudioJitterBufferNode get global context address failed").size(), 1u);
  EXPECT_EQ(log.Matching("state changed form NULL to Ready Failed").size(), 1u);
  EXPECT_EQ(chain.Push(AudioRtp(kOpusPt, 1, 960)), VXNetAudioJitterBufferNode::kNotPlaying);
}

TEST(AudioJitterBufferNodeTest, PullsHandOverEncodedAudioInPlayoutOrder) {
  AudioReceiveChain chain;
  ASSERT_EQ(chain.ready_result, 0);
  VXPullBufferOptions options;
  std::unique_ptr<VXBuffer> out;
  EXPECT_EQ(chain.Pull(&options, &out), VXNetAudioJitterBufferNode::kNotReady);
  EXPECT_EQ(options.audio_operation, -1);

  // Two packets, the second arriving first.
  EXPECT_EQ(chain.Push(AudioRtp(kOpusPt, 101, 48960)), 0);
  EXPECT_EQ(chain.Push(AudioRtp(kOpusPt, 100, 48000)), 0);
  std::vector<uint16_t> played;
  uint32_t end_ts = 0;
  for (int i = 0; i < 4; ++i) {
    VXPullBufferOptions pull;
    pull.end_timestamp = end_ts;
    std::unique_ptr<VXBuffer> audio;
    ASSERT_EQ(chain.Pull(&pull, &audio), 0);
    EXPECT_EQ(pull.audio_operation, 0);
    ASSERT_NE(audio, nullptr);
    const VXAudioStreamMeta* meta = audio->audio_stream_meta();
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->codec_id, 10001);
    EXPECT_EQ(meta->sample_rate, 48000);
    EXPECT_EQ(meta->pair_count, 1);
    EXPECT_EQ(meta->pairs[0], 8);
    played.push_back(static_cast<uint16_t>(meta->small_value));
    end_ts = meta->rtp_timestamp + 960;
    chain.clock_->ms += 20;
    if (played.size() == 2) break;
  }
  EXPECT_EQ(played, (std::vector<uint16_t>{100, 101}));
}

// In channel profile 4 a stream at a rate outside 8, 16, 32, 44.1 and 48 kHz
// is not played: every pull answers not-ready, the error is logged once.
TEST(AudioJitterBufferNodeTest, ChannelProfile4PlaysOnlyTheListedRates) {
  struct Case {
    int32_t rate;
    bool plays;
  };
  for (const Case& c : {Case{48000, true}, Case{44100, true}, Case{24000, false}}) {
    SCOPED_TRACE(c.rate);
    vedodado::testing::LogCapture log;
    AudioReceiveChain chain(true, [](VXGlobalContext& context) { context.channel_profile = 4; });
    ASSERT_EQ(chain.ready_result, 0);
    AudioCodecInfo codec;
    codec.sample_rate_hz = c.rate;
    constexpr uint8_t kPt = 120;
    chain.node->AddPayloadType(kPt, codec);
    const uint32_t step = static_cast<uint32_t>(c.rate / 50);
    ASSERT_EQ(chain.Push(AudioRtp(kPt, 1, step)), 0);
    ASSERT_EQ(chain.Push(AudioRtp(kPt, 2, 2 * step)), 0);
    for (int i = 0; i < 3; ++i) {
      VXPullBufferOptions pull;
      std::unique_ptr<VXBuffer> audio;
      const int32_t answer = chain.Pull(&pull, &audio);
      EXPECT_EQ(answer == VXNetAudioJitterBufferNode::kNotReady, !c.plays) << answer;
      if (!c.plays) EXPECT_EQ(pull.audio_operation, -1);
      chain.clock_->ms += 10;
    }
    EXPECT_EQ(log.Matching("audio sample rate error").size(), c.plays ? 0u : 1u);
  }
}

// Pulls refused while the node is not playing count 10 ms of stall each, but
// only for a stream that has played.
TEST(AudioJitterBufferNodeTest, RefusedPullsOfAPlayedStreamCountAsStall) {
  for (bool played : {false, true}) {
    SCOPED_TRACE(played);
    AudioReceiveChain chain;
    ASSERT_EQ(chain.ready_result, 0);
    uint32_t end_ts = 0;
    for (uint16_t seq = 1; played && seq <= 10; ++seq) {
      ASSERT_EQ(chain.Push(AudioRtp(kOpusPt, seq, 960u * seq)), 0);
      VXPullBufferOptions pull;
      pull.end_timestamp = end_ts;
      std::unique_ptr<VXBuffer> audio;
      chain.Pull(&pull, &audio);
      if (audio != nullptr) end_ts = audio->audio_stream_meta()->rtp_timestamp + 960;
      chain.clock_->ms += 20;
    }
    uint32_t stall_before = 0;
    chain.node->WithCore([&](AudioJitterBufferCore& core) {
      AudioNetworkStats stats;
      core.statistics()->TakeNetworkStatistics(960, &stats);
      stall_before = stats.stall_ms_total;
    });
    ASSERT_EQ(chain.node->set_state(kVXStatePaused), 0);
    for (int i = 0; i < 3; ++i) {
      VXPullBufferOptions pull;
      std::unique_ptr<VXBuffer> audio;
      EXPECT_EQ(chain.Pull(&pull, &audio), VXNetAudioJitterBufferNode::kNotPlaying);
    }
    chain.node->WithCore([&](AudioJitterBufferCore& core) {
      AudioNetworkStats stats;
      core.statistics()->TakeNetworkStatistics(960, &stats);
      EXPECT_EQ(stats.stall_ms_total, stall_before + (played ? 30u : 0u));
    });
  }
}

// The engine's local-mute flag starts a stopwatch on the next received
// packet; once it has run longer than local_audio_lt_mute_ms the insertions
// put the stream in long-term mute: room for half as many packets again and
// half as much delay again. Clearing the flag drops the stopwatch.
TEST(AudioJitterBufferNodeTest, LongLocalMuteWidensTheBuffer) {
  struct Case {
    const char* name;
    int32_t lt_mute_ms;
    bool screen_audio;
    bool takes_effect;
  };
  for (const Case& c : {Case{"rule on", 1000, false, true}, Case{"rule off", 0, false, false},
                        Case{"screen audio", 1000, true, false}}) {
    SCOPED_TRACE(c.name);
    vedodado::testing::LogCapture log;
    AudioReceiveChain chain(
        true,
        [&c](VXGlobalContext& context) {
          context.settings().audio_receive.local_audio_lt_mute_ms = c.lt_mute_ms;
        },
        [&c](VXNetAudioJitterBufferConfig& config) { config.is_screen_audio = c.screen_audio; });
    ASSERT_EQ(chain.ready_result, 0);
    uint16_t seq = 0;
    uint32_t end_ts = 0;
    // One 20 ms packet and one pull every 20 ms.
    auto run_ms = [&](int64_t ms) {
      for (int64_t t = 0; t < ms; t += 20) {
        ++seq;
        ASSERT_EQ(chain.Push(AudioRtp(kOpusPt, seq, 960u * seq)), 0);
        VXPullBufferOptions pull;
        pull.end_timestamp = end_ts;
        std::unique_ptr<VXBuffer> audio;
        chain.Pull(&pull, &audio);
        if (audio != nullptr) end_ts = audio->audio_stream_meta()->rtp_timestamp + 960;
        chain.clock_->ms += 20;
      }
    };
    uint64_t max_packets = 0;
    int32_t max_delay = 0;
    bool long_term = false;
    VXAudioRecvStats* stats =
        chain.context_.find_audio_recv_stats(static_cast<int32_t>(kPipelineId));
    ASSERT_NE(stats, nullptr);
    // The long-term mute state as the statistics publication reports it.
    auto observe = [&]() {
      chain.node->WithCore([&](AudioJitterBufferCore& core) {
        max_packets = core.packet_buffer()->max_packets();
        max_delay = core.delay_manager()->maximum_delay_ms();
      });
      VXMessage publish(VXNetAudioJitterBufferNode::kMsgPublishStatistics);
      chain.recorder_->send_message(publish);
      std::lock_guard<std::mutex> lock(stats->mutex);
      long_term = stats->local_mute_long_term;
    };
    uint64_t normal_packets = 0;
    uint32_t normal_delay = 0;
    chain.node->WithCore([&](AudioJitterBufferCore& core) {
      normal_packets = core.config().max_packets_in_buffer;
      normal_delay = core.config().max_delay;
    });
    ASSERT_GT(normal_packets, 0u);
    ASSERT_GT(normal_delay, 0u);

    // Not muted: nothing changes however long the stream runs.
    run_ms(1500);
    observe();
    EXPECT_FALSE(long_term);
    EXPECT_EQ(max_packets, normal_packets);
    EXPECT_EQ(max_delay, static_cast<int32_t>(normal_delay));

    // Muted, not yet longer than the threshold.
    chain.context_.node_flags().local_mute = true;
    run_ms(900);
    observe();
    EXPECT_FALSE(long_term);
    EXPECT_EQ(max_packets, normal_packets);

    // Muted past the threshold.
    run_ms(300);
    observe();
    EXPECT_EQ(long_term, c.takes_effect);
    EXPECT_EQ(max_packets, c.takes_effect ? normal_packets * 3 / 2 : normal_packets);
    EXPECT_EQ(max_delay, static_cast<int32_t>(c.takes_effect ? normal_delay * 3 / 2 : normal_delay));
    EXPECT_EQ(log.Matching("LongTermMute state changed, state:1").size(), c.takes_effect ? 1u : 0u);

    // Unmuted: the first packet still finds the stopwatch and drops it, the
    // next one ends the long-term mute.
    chain.context_.node_flags().local_mute = false;
    run_ms(40);
    observe();
    EXPECT_FALSE(long_term);
    EXPECT_EQ(max_packets, normal_packets);
    EXPECT_EQ(max_delay, static_cast<int32_t>(normal_delay));

    // Muted again: the stopwatch starts afresh.
    chain.context_.node_flags().local_mute = true;
    run_ms(600);
    observe();
    EXPECT_FALSE(long_term);
    run_ms(600);
    observe();
    EXPECT_EQ(long_term, c.takes_effect);
  }
}

TEST(AudioJitterBufferNodeTest, UnstorablePacketIsReportedAsAFailure) {
  AudioReceiveChain chain;
  vedodado::testing::LogCapture log;
  EXPECT_EQ(chain.Push(AudioRtp(99, 1, 960)), VXNetAudioJitterBufferNode::kInsertFailed);
  EXPECT_EQ(log.Matching("query codec info fail pt: 99").size(), 1u);
  EXPECT_EQ(log.Matching(" audio jitterbuffer pt: 99, Failed to insert packet").size(), 1u);
  EXPECT_EQ(chain.Push(AudioRtp(kOpusPt, 2, 1920)), 0);
}

TEST(AudioJitterBufferNodeTest, LostPacketsAreRequestedWithMessage1003) {
  AudioReceiveChain chain;
  std::vector<uint16_t> observed;
  chain.node->SetNackObserver(
      [&observed](uint32_t, const std::vector<uint16_t>& list) { observed = list; });
  uint32_t end_ts = 0;
  for (uint16_t seq = 10; seq < 30; ++seq) {
    if (seq != 15 && seq != 16) {
      chain.Push(AudioRtp(kOpusPt, seq, 960u * seq));
    }
    for (int half = 0; half < 2; ++half) {
      VXPullBufferOptions pull;
      pull.end_timestamp = end_ts;
      std::unique_ptr<VXBuffer> audio;
      chain.Pull(&pull, &audio);
      if (audio != nullptr) end_ts = audio->audio_stream_meta()->rtp_timestamp + 960;
      chain.clock_->ms += 10;
    }
  }
  ASSERT_FALSE(chain.recorder_->nacked.empty());
  for (uint16_t seq : chain.recorder_->nacked) EXPECT_TRUE(seq == 15 || seq == 16) << seq;
  for (uint64_t size : chain.recorder_->nack_sizes) EXPECT_EQ(size % 2, 0u);
  for (const VXMessage& m : chain.recorder_->messages) {
    if (m.type() == VXNetAudioJitterBufferNode::kMsgNack) {
      EXPECT_EQ(m.get_u32(3).value_or(0), kPipelineId);
    }
  }
  EXPECT_FALSE(observed.empty());
}

TEST(AudioJitterBufferNodeTest, MessagesChangeTheNodeState) {
  AudioReceiveChain chain;
  VXMessage missing(VXNetAudioJitterBufferNode::kMsgSubscribeSessionId);
  missing.set_u32(3, kPipelineId);
  vedodado::testing::LogCapture log;
  EXPECT_FALSE(chain.node->handle_message(missing));
  EXPECT_EQ(log.Matching("no subscribe_event_session_id in the message!").size(), 1u);
  VXMessage session(VXNetAudioJitterBufferNode::kMsgSubscribeSessionId);
  session.set_u32(3, kPipelineId);
  session.set_u16(11, 77);
  chain.manager_.dispatch(session);
  EXPECT_EQ(chain.node->subscribe_event_session_id(), 77);
  // The next packet announces the new session ids.
  chain.Push(AudioRtp(kOpusPt, 1, 960));
  bool announced = false;
  for (const VXMessage& m : chain.recorder_->messages) {
    if (m.type() == VXNetAudioJitterBufferNode::kMsgSessionId) {
      announced = m.get_u16(11).value_or(0) == 77;
    }
  }
  EXPECT_TRUE(announced);

  chain.context_.is_p2p_connected = true;
  chain.manager_.dispatch(VXMessage(VXNetAudioJitterBufferNode::kMsgP2PState));
  chain.node->WithCore([](AudioJitterBufferCore& core) {
    EXPECT_EQ(core.delay_manager()->maximum_delay_ms(), 800);
    EXPECT_EQ(core.delay_manager()->min_declined_interval_ms(), 800);
  });
}

TEST(AudioJitterBufferNodeTest, SyncEstimatorIsKeptAliveByTheNode) {
  AudioReceiveChain chain;
  auto estimator = std::make_shared<const webrtc::RtpToNtpEstimator>();
  std::weak_ptr<const webrtc::RtpToNtpEstimator> watch = estimator;
  VXMessage notice(VXNetAudioJitterBufferNode::kMsgSyncEstimator);
  notice.set_u32(3, kPipelineId);
  notice.set_object(VXNetAudioJitterBufferNode::kKeySyncEstimator, estimator);
  chain.manager_.dispatch(notice);
  estimator.reset();  // the sender lets go
  notice = VXMessage();
  EXPECT_TRUE(chain.node->has_sync_estimator());
  EXPECT_FALSE(watch.expired());
}

TEST(AudioJitterBufferNodeTest, ReconfigurationIsAppliedBeforeTheNextPush) {
  AudioReceiveChain chain;
  chain.context_.settings().audio_receive.maxdelay = 600;
  VXMessage other(VXNetAudioJitterBufferNode::kMsgReconfigure);
  other.set_text(4002, "someone_else");
  chain.manager_.dispatch(other);
  VXMessage mine(VXNetAudioJitterBufferNode::kMsgReconfigure);
  mine.set_text(4002, chain.node->name());
  chain.manager_.dispatch(mine);
  chain.node->WithCore([](AudioJitterBufferCore& core) {
    EXPECT_EQ(core.config().max_delay, 1280u);  // queued, not yet applied
  });
  chain.Push(AudioRtp(kOpusPt, 1, 960));
  chain.node->WithCore([](AudioJitterBufferCore& core) {
    EXPECT_EQ(core.config().max_delay, 600u);
    EXPECT_EQ(core.delay_manager()->maximum_delay_ms(), 600);
  });
}

TEST(AudioJitterBufferNodeTest, TimingIsPublishedAndSyncDelaysApplied) {
  AudioReceiveChain chain;
  VXAudioRecvInfo* record = chain.context_.find_audio_recv_info(static_cast<int32_t>(kPipelineId));
  ASSERT_NE(record, nullptr);
  {
    std::lock_guard<std::mutex> lock(record->jb_mutex);
    record->min_delay_ms = 300;
  }
  chain.Push(AudioRtp(kOpusPt, 1, 960));
  {
    std::lock_guard<std::mutex> lock(record->jb_mutex);
    EXPECT_EQ(record->last_rtp_timestamp, -1);  // less than 100 ms since the start
  }
  chain.clock_->ms += 100;
  chain.Push(AudioRtp(kOpusPt, 2, 1920));
  {
    std::lock_guard<std::mutex> lock(record->jb_mutex);
    EXPECT_EQ(record->last_rtp_timestamp, 1920);
    EXPECT_EQ(record->last_arrival_ms, chain.clock_->ms.load());
    EXPECT_GE(record->current_delay_ms, 0);
  }
  chain.node->WithCore([](AudioJitterBufferCore& core) {
    EXPECT_EQ(core.delay_manager()->MinimumDelay(), 300);
  });
}

// Pushes on the network thread, pulls on the playout thread and messages from
// a third thread meet only under the node's locks.
TEST(AudioJitterBufferNodeTest, PushPullAndMessagesFromThreeThreads) {
  AudioReceiveChain chain;
  std::atomic<bool> done{false};
  std::thread network([&chain, &done] {
    for (uint16_t seq = 0; seq < 300; ++seq) chain.Push(AudioRtp(kOpusPt, seq, 960u * seq));
    done = true;
  });
  std::thread messages([&chain, &done] {
    while (!done) {
      chain.manager_.dispatch(VXMessage(VXNetAudioJitterBufferNode::kMsgPublishStatistics));
      chain.node->CurrentDelayMs();
      // The engine's local-mute flag changes on another thread than pushes.
      chain.context_.node_flags().local_mute = !chain.context_.node_flags().local_mute;
      std::this_thread::yield();
    }
  });
  std::vector<uint16_t> played;
  uint32_t end_ts = 0;
  auto pull_once = [&] {
    VXPullBufferOptions pull;
    pull.end_timestamp = end_ts;
    std::unique_ptr<VXBuffer> audio;
    chain.Pull(&pull, &audio);
    if (audio != nullptr) {
      played.push_back(static_cast<uint16_t>(audio->audio_stream_meta()->small_value));
      end_ts = audio->audio_stream_meta()->rtp_timestamp + 960;
    }
  };
  // Pull while the pushes run, however long the scheduler keeps them, then
  // until something has played from what they left.
  while (!done) pull_once();
  for (int i = 0; i < 600 && played.size() < 2; ++i) pull_once();
  network.join();
  messages.join();
  EXPECT_FALSE(played.empty());
  EXPECT_TRUE(std::is_sorted(played.begin(), played.end()));
}


// Decrypts by XOR with 0x5A; can fail, or claim more bytes than it was given.
class AjbXorDecryptor : public webrtc::FrameDecryptorInterface {
 public:
  enum class Mode { kOk, kFail, kOverrun };
  Result Decrypt(cricket::MediaType, const std::vector<uint32_t>&, std::span<const uint8_t>,
                 std::span<const uint8_t> encrypted, std::span<uint8_t> out) override {
    if (mode == Mode::kFail) return Result(Result::Status::kFailedToDecrypt, 0);
    for (size_t i = 0; i < encrypted.size() && i < out.size(); ++i) out[i] = encrypted[i] ^ 0x5A;
    return Result(Result::Status::kOk, encrypted.size() + (mode == Mode::kOverrun ? 64 : 0));
  }
  size_t GetMaxPlaintextByteSize(cricket::MediaType, size_t size) override { return size; }
  Mode mode = Mode::kOk;
};

std::unique_ptr<VXBuffer> AjbRtpWithPayload(uint16_t seq, uint32_t ts,
                                            const std::vector<uint8_t>& payload) {
  VXNetRtpPacket p;
  p.SetSsrc(0x1234);
  p.SetPayloadType(kOpusPt);
  p.SetSequenceNumber(seq);
  p.SetTimestamp(ts);
  uint8_t* out = p.AllocatePayload(payload.size());
  std::copy(payload.begin(), payload.end(), out);
  p.meta()->packet_type = 4;
  p.meta()->media_type = 1;
  return p.Release();
}

std::vector<uint8_t> AjbPulledPayload(AudioReceiveChain& chain) {
  VXPullBufferOptions pull;
  std::unique_ptr<VXBuffer> audio;
  if (chain.Pull(&pull, &audio) != 0 || audio == nullptr || audio->memories().empty()) return {};
  const VXByteMemory* m = audio->memories().front()->byte_memory();
  return std::vector<uint8_t>(m->data(), m->data() + m->size());
}

TEST(AudioJitterBufferNodeTest, PayloadsAreDecryptedOrDropped) {
  const std::vector<uint8_t> plain = {0x48, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  std::vector<uint8_t> encrypted;
  for (uint8_t b : plain) encrypted.push_back(b ^ 0x5A);
  struct Case {
    const char* name;
    bool with_decryptor;
    AjbXorDecryptor::Mode mode;
    bool required;
    int32_t push_result;
    bool plays;
  };
  for (const Case& c :
       {Case{"decrypted", true, AjbXorDecryptor::Mode::kOk, true, 0, true},
        Case{"decryption fails", true, AjbXorDecryptor::Mode::kFail, true,
             VXNetAudioJitterBufferNode::kInsertFailed, false},
        Case{"decryptor overruns its output", true, AjbXorDecryptor::Mode::kOverrun, true,
             VXNetAudioJitterBufferNode::kInsertFailed, false},
        Case{"required but not set", false, AjbXorDecryptor::Mode::kOk, true,
             VXNetAudioJitterBufferNode::kInsertFailed, false}}) {
    SCOPED_TRACE(c.name);
    AudioReceiveChain chain;
    ASSERT_EQ(chain.ready_result, 0);
    vedodado::testing::LogCapture log;
    rtc::scoped_refptr<AjbXorDecryptor> decryptor;
    if (c.with_decryptor) {
      decryptor = rtc::scoped_refptr<AjbXorDecryptor>(new rtc::RefCountedObject<AjbXorDecryptor>());
      decryptor->mode = c.mode;
    }
    chain.node->SetFrameDecryptor(decryptor, c.required);
    EXPECT_EQ(chain.Push(AjbRtpWithPayload(100, 48000, encrypted)), c.push_result);
    EXPECT_EQ(log.Matching("FrameDecryptor required but not set, dropping packet").size(),
              c.with_decryptor ? 0u : 1u);
    const std::vector<uint8_t> played = AjbPulledPayload(chain);
    // Nothing undecrypted ever reaches the decoder.
    EXPECT_NE(played, encrypted);
    if (c.plays) EXPECT_EQ(played, plain);
    else EXPECT_TRUE(played.empty());
  }
}

VXMessage AjbSeiMessage(int64_t pts, int32_t length, const std::vector<uint8_t>& signature) {
  VXMessage m(1017);
  m.set_u32(3, kPipelineId);
  m.set_i64(1015, pts);
  m.set_int(1016, length);
  m.set(1017, VXMessageValue::from_bytes(signature.data(), signature.size()));
  return m;
}

// Channel profile 4: a stream-sync SEI names a packet by its payload length
// and tail; that packet anchors presentation times, whether the SEI comes
// while the packet is buffered or before it arrives.
TEST(AudioJitterBufferNodeTest, StreamSyncSeiAnchorsPresentationTimes) {
  const std::vector<uint8_t> payload = {0x48, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  for (bool sei_first : {false, true}) {
    SCOPED_TRACE(sei_first);
    AudioReceiveChain chain(true, [](VXGlobalContext& context) { context.channel_profile = 4; });
    ASSERT_EQ(chain.ready_result, 0);
    EXPECT_EQ(chain.Push(AudioRtp(kOpusPt, 1, 48000)), 0);
    EXPECT_EQ(chain.node->PresentationTimeMs(48960), 0);  // no anchor yet
    VXMessage sei = AjbSeiMessage(7000, static_cast<int32_t>(payload.size()), payload);
    if (sei_first) chain.recorder_->send_message(sei);
    EXPECT_EQ(chain.Push(AjbRtpWithPayload(2, 48960, payload)), 0);
    if (!sei_first) chain.recorder_->send_message(sei);
    EXPECT_EQ(chain.node->PresentationTimeMs(48960), 7000);
    EXPECT_EQ(chain.node->PresentationTimeMs(48960 + 48000), 8000);
    // An older SEI does not move the anchor.
    VXMessage older = AjbSeiMessage(6000, 9, payload);
    chain.recorder_->send_message(older);
    EXPECT_EQ(chain.node->PresentationTimeMs(48960), 7000);
    // Later packets are stamped from the anchor: the pulled buffer carries it.
    EXPECT_EQ(chain.Push(AudioRtp(kOpusPt, 3, 49920)), 0);
    std::vector<int64_t> stamps;
    uint32_t end_ts = 0;
    for (int i = 0; i < 6; ++i) {
      VXPullBufferOptions pull;
      pull.end_timestamp = end_ts;
      std::unique_ptr<VXBuffer> audio;
      if (chain.Pull(&pull, &audio) == 0 && audio != nullptr) {
        stamps.push_back(audio->audio_stream_meta()->value64);
        end_ts = audio->audio_stream_meta()->rtp_timestamp + 960;
      }
      chain.clock_->ms += 20;
    }
    EXPECT_NE(std::find(stamps.begin(), stamps.end(), 7020), stamps.end());
  }
}

TEST(AudioJitterBufferNodeTest, PullsAndPublicationFillTheStatisticsRecord) {
  AudioReceiveChain chain;
  ASSERT_EQ(chain.ready_result, 0);
  VXAudioRecvStats* stats = chain.context_.find_audio_recv_stats(static_cast<int32_t>(kPipelineId));
  ASSERT_NE(stats, nullptr);
  uint32_t end_ts = 0;
  for (uint16_t seq = 1; seq <= 10; ++seq) {
    ASSERT_EQ(chain.Push(AudioRtp(kOpusPt, seq, 960u * seq)), 0);
    for (int half = 0; half < 2; ++half) {
      VXPullBufferOptions pull;
      pull.end_timestamp = end_ts;
      std::unique_ptr<VXBuffer> audio;
      chain.Pull(&pull, &audio);
      if (audio != nullptr) end_ts = audio->audio_stream_meta()->rtp_timestamp + 960;
      chain.clock_->ms += 10;
    }
  }
  // The stream stops: the decode side conceals.
  for (int i = 0; i < 20; ++i) {
    VXPullBufferOptions pull;
    pull.end_timestamp = end_ts;
    std::unique_ptr<VXBuffer> audio;
    chain.Pull(&pull, &audio);
    chain.clock_->ms += 10;
  }
  int64_t expands = 0;
  {
    std::lock_guard<std::mutex> lock(stats->mutex);
    expands = stats->expand_count;
    EXPECT_EQ(stats->packet_duration_samples, 960);
    EXPECT_EQ(stats->total_samples_received, 0u);  // not published yet
  }
  EXPECT_GT(expands, 0);
  VXMessage publish(VXNetAudioJitterBufferNode::kMsgPublishStatistics);
  chain.recorder_->send_message(publish);
  std::lock_guard<std::mutex> lock(stats->mutex);
  EXPECT_GT(stats->total_samples_received, 0u);
  EXPECT_NEAR(stats->concealed_ratio,
              static_cast<double>(stats->concealed_samples) /
                  (static_cast<double>(stats->total_samples_received) + 0.1),
              1e-6);
}


// The periodic publication maps the stream's RTP time to NTP time once two
// sender reports have been received.
// Each pushed packet reaches the statistics record's loss tracker with the
// pipeline record's RTT: every fifth packet lost reads as 20 %.
TEST(AudioJitterBufferNodeTest, TheStatisticsRecordMeasuresTheStreamsLoss) {
  struct Case {
    int drop_every;
    uint32_t rtt_ms;
    uint32_t expected_percent;
  };
  for (const Case& c : {Case{0, 50, 0}, Case{5, 50, 20}, Case{5, 900, 20}, Case{2, 0, 50}}) {
    SCOPED_TRACE(::testing::Message() << c.drop_every << " " << c.rtt_ms);
    AudioReceiveChain chain;
    ASSERT_EQ(chain.ready_result, 0);
    chain.context_.find_pipeline_info(static_cast<int32_t>(kPipelineId))->rtt_ms = c.rtt_ms;
    uint32_t end_ts = 0;
    for (uint16_t seq = 1; seq <= 150; ++seq) {
      if (c.drop_every == 0 || seq % c.drop_every != 0) {
        ASSERT_EQ(chain.Push(AudioRtp(kOpusPt, seq, 960u * seq)), 0);
      }
      VXPullBufferOptions pull;
      pull.end_timestamp = end_ts;
      std::unique_ptr<VXBuffer> audio;
      chain.Pull(&pull, &audio);
      if (audio != nullptr) end_ts = audio->audio_stream_meta()->rtp_timestamp + 960;
      chain.clock_->ms += 20;
    }
    VXAudioRecvStats* stats =
        chain.context_.find_audio_recv_stats(static_cast<int32_t>(kPipelineId));
    ASSERT_NE(stats, nullptr);
    std::lock_guard<std::mutex> lock(stats->mutex);
    EXPECT_GT(stats->loss_estimator.expected_count(), 10);
    // Whole-packet steps at the window's edges move the figure by a little.
    EXPECT_NEAR(static_cast<double>(stats->loss_estimator.loss_percent()),
                static_cast<double>(c.expected_percent), 3.0);
  }
}

// The pipeline record's three receive trackers (all, media, stored packets)
// get each packet with payload by its kind, and their window from the RTT.
TEST(AudioJitterBufferNodeTest, ThePipelineRecordsTrackersCountPacketsByKind) {
  struct Case {
    int32_t kind;
    uint32_t rtt_ms;
    bool all, media;
    double window_ms;
  };
  for (const Case& c : {Case{4, 50, true, true, 250}, Case{5, 50, false, false, 250},
                        Case{6, 600, false, true, 900}}) {
    SCOPED_TRACE(c.kind);
    AudioReceiveChain chain;
    ASSERT_EQ(chain.ready_result, 0);
    VXPipelineInfo* record = chain.context_.find_pipeline_info(static_cast<int32_t>(kPipelineId));
    ASSERT_NE(record, nullptr);
    record->rtt_ms = c.rtt_ms;
    for (uint16_t seq = 1; seq <= 150; ++seq) {
      if (seq % 5 != 0) chain.Push(AudioRtp(kOpusPt, seq, 960u * seq, c.kind));
      chain.clock_->ms += 20;
    }
    std::lock_guard<std::mutex> lock(record->recv_trackers_mutex);
    EXPECT_EQ(record->recv_all_packets.loss() > 0, c.all);
    EXPECT_EQ(record->recv_media_packets.loss() > 0, c.media);
    EXPECT_GT(record->recv_stored_packets.loss(), 0);
    EXPECT_DOUBLE_EQ(record->recv_stored_packets.window_ms(), c.window_ms);
  }
}

TEST(AudioJitterBufferNodeTest, PublicationCarriesTheStreamsNtpEstimate) {
  AudioReceiveChain chain(true, [](VXGlobalContext& context) {
    context.settings().network.remote_ntp_sync_duration = 30000;
  });
  ASSERT_EQ(chain.ready_result, 0);
  VXAudioRecvInfo* info = chain.context_.find_audio_recv_info(static_cast<int32_t>(kPipelineId));
  ASSERT_NE(info, nullptr);
  uint16_t seq = 1;
  auto second = [&](uint32_t s) {
    info->sr_ntp_seconds = 3000u + s;
    info->sr_ntp_fraction = 0;
    info->sr_rtp_timestamp = 48000u * s;
    for (int i = 0; i < 6; ++i) {
      ASSERT_EQ(chain.Push(AudioRtp(kOpusPt, seq, 960u * seq)), 0);
      ++seq;
      chain.clock_->ms += 20;
    }
  };
  // The estimator follows the engine's NTP synchronisation interval.
  ASSERT_NE(chain.node->remote_ntp_estimator(), nullptr);
  EXPECT_EQ(chain.node->remote_ntp_estimator()->filter_interval(), 30000);
  second(1);
  EXPECT_FALSE(info->ntp_estimate_valid.load());
  second(2);
  second(3);
  EXPECT_TRUE(info->ntp_estimate_valid.load());
  EXPECT_GT(info->ntp_estimate_ms.load(), 0);
}

// The publication copies the loss fraction of the stream's last receive-report
// interval (closed by the RTCP receiver reports) without closing one itself.
TEST(AudioJitterBufferNodeTest, PublicationCarriesTheLastReportedLossFraction) {
  AudioReceiveChain chain;
  ASSERT_EQ(chain.ready_result, 0);
  VXAudioRecvInfo* info = chain.context_.find_audio_recv_info(static_cast<int32_t>(kPipelineId));
  VXPipelineInfo* record = chain.context_.find_pipeline_info(static_cast<int32_t>(kPipelineId));
  ASSERT_NE(info, nullptr);
  ASSERT_NE(record, nullptr);
  VXSeqStats& received = record->recv_stats.tracker;
  uint16_t seq = 1;
  auto publish = [&]() {
    chain.clock_->ms += 100;
    ASSERT_EQ(chain.Push(AudioRtp(kOpusPt, seq, 960u * seq)), 0);
    ++seq;
  };
  auto receive = [&](uint16_t first, uint16_t last, std::vector<uint16_t> lost) {
    for (uint16_t n = first; n <= last; ++n) {
      if (std::find(lost.begin(), lost.end(), n) == lost.end()) {
        received.update(960u * n, n, 0, 4, 0, 48);
      }
    }
  };
  receive(1, 10, {3, 7});
  publish();
  EXPECT_EQ(info->loss_fraction.load(), 0);  // no interval closed yet
  EXPECT_EQ(received.report().fraction_lost, 51u);
  publish();
  EXPECT_EQ(info->loss_fraction.load(), 51);
  // The next interval loses one of ten: publications in between leave it open.
  receive(11, 20, {15});
  publish();
  publish();
  EXPECT_EQ(info->loss_fraction.load(), 51);
  EXPECT_EQ(received.report().fraction_lost, 25u);
  publish();
  EXPECT_EQ(info->loss_fraction.load(), 25);
}

}  // namespace
}  // namespace audio_jitter_buffer_node_test
}  // namespace vexa
