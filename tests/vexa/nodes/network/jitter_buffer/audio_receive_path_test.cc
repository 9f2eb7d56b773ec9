// Received audio packets into the audio jitter buffer: how each packet kind
// and codec is stored, redundant copies split out of the payload, the
// start-phase flush and the sample-rate switch.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/neteq/audio_jitter_buffer_core.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/delay_manager.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

constexpr uint8_t kRxOpusPt = 111;

class AudioReceivePathTest : public ::testing::Test {
 protected:
  // The cores' delay managers lower process-wide limits: restore them.
#if defined(CORVANE_TEST_HOOKS)
  void TearDown() override { DelayManager::ResetSharedValuesForTesting(); }
#endif
  std::unique_ptr<AudioJitterBufferCore> MakeCore() {
    auto core = std::make_unique<AudioJitterBufferCore>(clock_, config_);
    core->SetSampleRate(48000);
    core->Setup();
    core->AddPayloadType(kRxOpusPt, AudioCodecInfo());
    return core;
  }
  static int32_t Insert(AudioJitterBufferCore& core, const std::vector<uint8_t>& payload,
                        uint16_t seq, uint32_t ts, int32_t kind = 4, uint8_t pt = kRxOpusPt) {
    AudioRtpPacketIn in;
    in.payload = payload.data();
    in.size = payload.size();
    in.payload_type = pt;
    in.sequence_number = seq;
    in.timestamp = ts;
    in.kind = kind;
    in.arrival_time = 123456789;
    return core.InsertPacket(in);
  }

  corvane_test::ManualVXClock clock_{100000};
  VXNetAudioJitterBufferConfig config_;
  const std::vector<uint8_t> plain_{0x48, 0x00, 0x11, 0x22, 0x33};
};

TEST_F(AudioReceivePathTest, PacketKindsSetThePriority) {
  struct Case {
    int32_t kind;
    int32_t redundancy;
    int32_t retransmission;
    bool arrival;
  };
  for (const Case& c : {Case{4, 0, 0, true}, Case{5, 1, 0, false}, Case{6, 0, 1, false},
                        Case{1, 0, 0, false}}) {
    auto core = MakeCore();
    ASSERT_EQ(Insert(*core, plain_, 10, 960, c.kind), 0);
    const BufferedPacket* p = core->packet_buffer()->PeekFirstPacket();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->priority.redundancy_level, c.redundancy) << c.kind;
    EXPECT_EQ(p->priority.retransmission_level, c.retransmission) << c.kind;
    EXPECT_EQ(p->arrival_time != 0, c.arrival) << c.kind;
    EXPECT_EQ(p->frame_role, 2u);
    EXPECT_EQ(p->codec_id, 10001u);
  }
}

TEST_F(AudioReceivePathTest, HeAacTimestampsAreDoubled) {
  auto core = MakeCore();
  AudioCodecInfo aac;
  aac.codec_id = 10004;
  aac.sample_rate_hz = 48000;
  for (int32_t aot : {2, 5, 29}) {
    aac.audio_object_type = aot;
    const uint8_t pt = static_cast<uint8_t>(100 + aot);
    core->AddPayloadType(pt, aac);
    core->packet_buffer()->Flush(true);
    ASSERT_EQ(Insert(*core, plain_, static_cast<uint16_t>(aot), 1000, 4, pt), 0);
    EXPECT_EQ(core->packet_buffer()->PeekFirstPacket()->timestamp, aot == 2 ? 1000u : 2000u) << aot;
  }
}

TEST_F(AudioReceivePathTest, UnknownPayloadTypeIsRefused) {
  auto core = MakeCore();
  vedodado::testing::LogCapture log;
  EXPECT_EQ(Insert(*core, plain_, 1, 960, 4, 55), -1);
  EXPECT_EQ(log.Matching("query codec info fail pt: 55").size(), 1u);
  EXPECT_TRUE(core->packet_buffer()->IsEmpty());
  // An empty payload only moves the delay manager's sequence number on.
  AudioRtpPacketIn empty;
  empty.payload_type = kRxOpusPt;
  EXPECT_EQ(core->InsertPacket(empty), 0);
  EXPECT_TRUE(core->packet_buffer()->IsEmpty());
}

TEST_F(AudioReceivePathTest, TooManyPacketsInTheStartPhaseFlush) {
  auto core = MakeCore();
  vedodado::testing::LogCapture log;
  for (uint16_t i = 0; i < 50; ++i) ASSERT_EQ(Insert(*core, plain_, i, 960u * i), 0);
  EXPECT_EQ(core->packet_buffer()->PacketCount(), 50u);
  ASSERT_EQ(Insert(*core, plain_, 50, 960u * 50), 0);
  EXPECT_EQ(log.Matching("too many audio packet in start phase").size(), 1u);
  EXPECT_EQ(core->packet_buffer()->PacketCount(), 1u);
  // After the start phase the buffer may hold more.
  clock_.ms += 2000;
  for (uint16_t i = 51; i < 110; ++i) Insert(*core, plain_, i, 960u * i);
  EXPECT_EQ(core->packet_buffer()->PacketCount(), 60u);
}

TEST_F(AudioReceivePathTest, SampleRateFollowsTheCodec) {
  auto core = MakeCore();
  AudioCodecInfo wideband;
  wideband.sample_rate_hz = 16000;
  core->AddPayloadType(96, wideband);
  vedodado::testing::LogCapture log;
  ASSERT_EQ(Insert(*core, plain_, 1, 320, 4, 96), 0);
  EXPECT_EQ(core->sample_rate_hz(), 16000);
  EXPECT_EQ(core->output_size_samples(), 160);
  EXPECT_EQ(log.Matching("SetSampleRate: 16000").size(), 1u);
  EXPECT_TRUE(core->reset_pending());
  EXPECT_EQ(core->packet_duration_samples(), 320);  // 20 ms at 16 kHz
}

// A code-3 Opus packet of one 20 ms frame whose padding carries the
// redundancy header `header` and a "frame copy" byte.
std::vector<uint8_t> RedundantOpus(uint8_t header, uint8_t copy_flag) {
  return {0x4B, 0x41, 3, 0x00, 0x11, 0x22, header, copy_flag, 0};
}

TEST_F(AudioReceivePathTest, PaddingRedundancySplitsCopiesOut) {
  config_.padding_redundancy_enabled = true;
  auto core = MakeCore();
  // Type 5 (redundant copy four frames back) with the previous-frame copy.
  ASSERT_EQ(Insert(*core, RedundantOpus(0x14, 1), 20, 48000), 0);
  std::vector<std::pair<uint32_t, uint32_t>> stored;  // (timestamp, frame role)
  for (const BufferedPacket& p : core->packet_buffer()->packets()) {
    stored.emplace_back(p.timestamp, p.frame_role);
    if (p.frame_role == 0) EXPECT_EQ(p.priority.redundancy_level, 2);
  }
  EXPECT_EQ(stored, (std::vector<std::pair<uint32_t, uint32_t>>{
                        {48000 - 4 * 960, 0}, {48000 - 960, 1}, {48000, 2}}));
  // Without padding redundancy the same bytes are one primary frame.
  config_.padding_redundancy_enabled = false;
  auto plain = MakeCore();
  ASSERT_EQ(Insert(*plain, RedundantOpus(0x14, 1), 20, 48000), 0);
  EXPECT_EQ(plain->packet_buffer()->PacketCount(), 1u);
}

TEST_F(AudioReceivePathTest, PrimaryAndFrameCopyOfOneTimestampDecodeTogether) {
  config_.padding_redundancy_enabled = true;
  auto core = MakeCore();
  // Packet 30 repeats the frame before it in its padding (type 1, copy set);
  // packet 31 carries the same for packet 30's audio.
  ASSERT_EQ(Insert(*core, RedundantOpus(0x04, 1), 30, 960 * 30), 0);
  ASSERT_EQ(Insert(*core, RedundantOpus(0x04, 1), 31, 960 * 31), 0);
  AudioPullRequest request;
  request.padding_redundancy_enabled = true;
  AudioPullResult first;
  ASSERT_EQ(core->Pull(request, &first), 0);  // reset to the first buffered audio
  ASSERT_TRUE(first.extracted);
  EXPECT_EQ(first.timestamp, 960u * 29);
  EXPECT_EQ(first.payload_sizes.size(), 1u);
  EXPECT_EQ(first.frame_kind, 1);
  request.end_timestamp = 960u * 30;
  AudioPullResult second;
  ASSERT_EQ(core->Pull(request, &second), 0);
  ASSERT_TRUE(second.extracted);
  EXPECT_EQ(second.timestamp, 960u * 30);
  // The primary of packet 30 and the copy from packet 31, sizes in order.
  EXPECT_EQ(second.payload_sizes, (std::vector<int32_t>{9, 9}));
  EXPECT_EQ(second.payload.size(), 18u);
  EXPECT_EQ(second.frame_kind, 3);
  EXPECT_EQ(second.sequence_number, 31);
}

TEST_F(AudioReceivePathTest, DuplicateRemovalStopsTheInsertion) {
  config_.jb_rm_duplicates = true;
  auto core = MakeCore();
  ASSERT_EQ(Insert(*core, plain_, 5, 960), 0);
  ASSERT_EQ(Insert(*core, plain_, 5, 960), 0);
  EXPECT_EQ(core->packet_buffer()->PacketCount(), 1u);
  EXPECT_EQ(core->statistics()->primary_discarded_packets(), 0u);
}

}  // namespace
}  // namespace vexa
