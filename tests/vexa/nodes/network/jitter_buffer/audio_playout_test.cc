#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/neteq/audio_jitter_buffer_core.h"
#include "tests/fakes/audio_playout_driver.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

using corvane_test::AudioPlayoutDriver;
using corvane_test::ScriptedAudioPacket;
using corvane_test::SteadyAudioStream;

std::string OpString(const std::vector<corvane_test::AudioPullRecord>& records) {
  std::string s;
  for (const auto& r : records) {
    if (r.code != 0) {
      s += '.';
      continue;
    }
    static const char kOps[] = "NEAPC";
    s += r.operation >= 0 && r.operation <= 4 ? kOps[r.operation] : 'U';
    if (!r.extracted && r.operation == 0) s.back() = 'n';
  }
  return s;
}

class AudioPlayoutTest : public ::testing::Test {
 protected:
  std::unique_ptr<AudioJitterBufferCore> MakeCore() {
    auto core = std::make_unique<AudioJitterBufferCore>(clock_, config_);
    core->SetSampleRate(48000);
    core->Setup();
    return core;
  }
  corvane_test::ManualVXClock clock_{100000};
  VXNetAudioJitterBufferConfig config_;
};

// Ops per pull: N normal with a packet, n normal from the decoder's own
// buffer, E expand, A accelerate, P preemptive expand, C comfort noise,
// '.' not ready.
TEST_F(AudioPlayoutTest, NotReadyBeforeTheFirstPacketThenResetsToIt) {
  auto core = MakeCore();
  AudioPullRequest request;
  AudioPullResult result;
  EXPECT_EQ(core->Pull(request, &result), AudioJitterBufferCore::kPullNotReady);
  EXPECT_EQ(result.operation, kAudioOpUndefined);

  AudioPlayoutDriver driver(clock_, *core);
  vedodado::testing::LogCapture log;
  driver.Run({{0, 7, 123456}}, 10);
  EXPECT_EQ(log.Matching("audio jitter buffer in pipeline 0 receive first packet").size(), 1u);
  ASSERT_EQ(driver.records().size(), 1u);
  EXPECT_EQ(driver.records()[0].code, 0);
  EXPECT_EQ(driver.records()[0].operation, kAudioOpNormal);
  EXPECT_TRUE(driver.records()[0].extracted);
  EXPECT_EQ(driver.records()[0].sequence_number, 7);
  EXPECT_FALSE(core->reset_pending());
}

TEST_F(AudioPlayoutTest, SteadyStreamBuildsUpToTheTargetWithoutExpanding) {
  auto core = MakeCore();
  AudioPlayoutDriver driver(clock_, *core);
  driver.Run(SteadyAudioStream(100), 1900);
  const std::string ops = OpString(driver.records());
  // The buffer starts below the lower limit: preemptive expansion builds the
  // delay up; nothing is concealed or shortened.
  EXPECT_EQ(driver.Count(kAudioOpExpand), 0) << ops;
  EXPECT_EQ(driver.Count(kAudioOpAccelerate), 0) << ops;
  EXPECT_GE(driver.Count(kAudioOpPreemptiveExpand), 10) << ops;
  EXPECT_GE(core->current_delay_ms(), core->TargetDelayMs());
  const std::vector<uint16_t> played = driver.ExtractedSequence();
  ASSERT_FALSE(played.empty());
  for (size_t i = 0; i < played.size(); ++i) EXPECT_EQ(played[i], 1000 + i);
  // When the stream stops the buffer drains and concealment takes over.
  driver.RunUntil(2600);
  EXPECT_GT(driver.Count(kAudioOpExpand), 0);
  EXPECT_EQ(driver.records().back().operation, kAudioOpExpand);
}

TEST_F(AudioPlayoutTest, LostPacketIsConcealedThenMerged) {
  struct Case {
    std::vector<int> lost;  // indices into the stream
    int expands;            // at least: 20 ms of concealment per lost packet
  };
  for (const Case& c : {Case{{30}, 2}, Case{{30, 31}, 4}, Case{{30, 31, 32, 33}, 8}}) {
    auto core = MakeCore();
    AudioPlayoutDriver driver(clock_, *core);
    auto table = SteadyAudioStream(100);
    for (auto it = c.lost.rbegin(); it != c.lost.rend(); ++it) table.erase(table.begin() + *it);
    driver.Run(table, 1900);
    const std::string ops = OpString(driver.records());
    SCOPED_TRACE(ops);
    // The concealment covers the gap (10 ms per expansion) in one run.
    EXPECT_GE(driver.Count(kAudioOpExpand), c.expands);
    EXPECT_NE(ops.find(std::string(static_cast<size_t>(driver.Count(kAudioOpExpand)), 'E')),
              std::string::npos);
    // The pull after the last expansion decodes the next packet (merge).
    const auto& records = driver.records();
    size_t last_expand = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].operation == kAudioOpExpand) last_expand = i;
    }
    ASSERT_LT(last_expand + 1, records.size());
    EXPECT_EQ(records[last_expand + 1].operation, kAudioOpNormal);
    EXPECT_TRUE(records[last_expand + 1].extracted);
    EXPECT_EQ(records[last_expand + 1].sequence_number, 1000 + c.lost.back() + 1);
    const std::vector<uint16_t> played = driver.ExtractedSequence();
    for (int lost : c.lost) {
      EXPECT_EQ(std::count(played.begin(), played.end(), 1000 + lost), 0);
    }
    EXPECT_TRUE(std::is_sorted(played.begin(), played.end()));
    EXPECT_EQ(core->statistics()->sequence_gap_losses(), c.lost.size());
  }
}

TEST_F(AudioPlayoutTest, GapIsListedForRetransmission) {
  auto core = MakeCore();
  AudioPlayoutDriver driver(clock_, *core);
  auto table = SteadyAudioStream(60);
  table.erase(table.begin() + 40, table.begin() + 43);  // 1040..1042 lost
  // A number is listed once more than two newer packets arrived (threshold 2).
  driver.Run(table, 20 * 43 + 5);
  EXPECT_EQ(core->NackList(0, 0), (std::vector<uint16_t>{1040}));
  driver.RunUntil(20 * 44 + 5);
  EXPECT_EQ(core->NackList(0, 0), (std::vector<uint16_t>{1040, 1041}));
  driver.RunUntil(20 * 45 + 5);
  EXPECT_EQ(core->NackList(0, 0), (std::vector<uint16_t>{1040, 1041, 1042}));
  core->DisableNack();
  EXPECT_TRUE(core->NackList(0, 0).empty());
}

TEST_F(AudioPlayoutTest, ReorderedPacketsPlayInOrderAndLateOnesExpire) {
  auto core = MakeCore();
  AudioPlayoutDriver driver(clock_, *core);
  auto table = SteadyAudioStream(100);
  std::swap(table[40].arrival_ms, table[41].arrival_ms);   // 1041 before 1040
  std::swap(table[60].arrival_ms, table[63].arrival_ms);   // 1063 three slots early
  table[80].arrival_ms += 200;                             // 1080 too late
  driver.Run(table, 1900);
  const std::string ops = OpString(driver.records());
  const std::vector<uint16_t> played = driver.ExtractedSequence();
  EXPECT_TRUE(std::is_sorted(played.begin(), played.end())) << ops;
  for (uint16_t seq : {1040, 1041, 1060, 1061, 1062, 1063}) {
    EXPECT_EQ(std::count(played.begin(), played.end(), seq), 1) << seq << " " << ops;
  }
  EXPECT_EQ(std::count(played.begin(), played.end(), 1080), 0) << ops;
  EXPECT_EQ(driver.Count(kAudioOpExpand), 2) << ops;  // 20 ms, only for 1080
  EXPECT_GE(core->statistics()->expired_packets(), 1u);
}

TEST_F(AudioPlayoutTest, BurstAboveTheTargetIsAccelerated) {
  auto core = MakeCore();
  AudioPlayoutDriver driver(clock_, *core);
  auto table = SteadyAudioStream(200);
  for (int i = 0; i < 40; ++i) table[i].arrival_ms = 0;  // 40 packets at once
  driver.Run(table, 1500);
  const uint64_t packets_before = core->packet_buffer()->PacketCount();
  driver.RunUntil(3900);
  const std::string ops = OpString(driver.records());
  EXPECT_GE(driver.Count(kAudioOpAccelerate), 5) << ops;
  EXPECT_EQ(driver.Count(kAudioOpExpand), 0) << ops;
  EXPECT_LT(core->packet_buffer()->PacketCount(), packets_before) << ops;
  // Accelerate happens at most once per time-scale interval (6 pulls).
  int last = -100;
  for (size_t i = 0; i < driver.records().size(); ++i) {
    if (driver.records()[i].operation != kAudioOpAccelerate) continue;
    EXPECT_GE(static_cast<int>(i) - last, 6) << ops;
    last = static_cast<int>(i);
  }
}

TEST_F(AudioPlayoutTest, MinimumDelayIsReachedByPreemptiveExpansion) {
  config_.min_delay = 200;
  auto core = MakeCore();
  AudioPlayoutDriver driver(clock_, *core);
  driver.Run(SteadyAudioStream(150), 2900);
  const std::string ops = OpString(driver.records());
  EXPECT_GE(core->TargetDelayMs(), 200);
  EXPECT_GE(driver.Count(kAudioOpPreemptiveExpand), 30) << ops;
  EXPECT_EQ(driver.Count(kAudioOpAccelerate), 0) << ops;
  EXPECT_EQ(driver.Count(kAudioOpExpand), 0) << ops;
  EXPECT_GE(core->current_delay_ms(), 150) << ops;
}

TEST_F(AudioPlayoutTest, DtxSilenceIsComfortNoiseNotConcealment) {
  auto core = MakeCore();
  AudioPlayoutDriver driver(clock_, *core);
  auto table = SteadyAudioStream(20);
  table.back().dtx = true;
  auto resumed = SteadyAudioStream(20, 1020, 48000 + 960 * 60, 1200);
  table.insert(table.end(), resumed.begin(), resumed.end());
  driver.Run(table, 1000);
  EXPECT_GT(core->DtxGapMs(), 300);  // the decode side is in DTX
  driver.RunUntil(1600);
  EXPECT_EQ(core->DtxGapMs(), 0);
  const std::string ops = OpString(driver.records());
  EXPECT_GE(driver.Count(kAudioOpComfortNoise), 50) << ops;
  EXPECT_EQ(driver.Count(kAudioOpExpand), 0) << ops;
  const std::vector<uint16_t> played = driver.ExtractedSequence();
  EXPECT_EQ(std::count(played.begin(), played.end(), 1025), 1) << ops;  // playout resumed
}

TEST_F(AudioPlayoutTest, PacketBufferStaysWithinItsCapacity) {
  config_.max_packets_in_buffer = 20;
  auto core = MakeCore();
  AudioPlayoutDriver driver(clock_, *core);
  auto table = SteadyAudioStream(120);
  for (int i = 0; i < 45; ++i) table[i].arrival_ms = 0;
  driver.Run(table, 1500);
  for (const auto& r : driver.records()) EXPECT_LE(r.packets_in_buffer, 20u);
  EXPECT_GE(core->statistics()->OperationsStatistics().light_flushes, 25u);
}

TEST_F(AudioPlayoutTest, LongOutageWithVoiceCountsOneStall) {
  auto core = MakeCore();
  AudioPlayoutDriver driver(clock_, *core);
  auto table = SteadyAudioStream(100);
  for (int i = 50; i < 100; ++i) table[i].arrival_ms += 400;  // 400 ms network outage
  driver.Run(table, 2300);
  AudioNetworkStats stats;
  core->statistics()->TakeNetworkStatistics(960, &stats);
  EXPECT_EQ(stats.stall_events, 1u);
  ASSERT_EQ(stats.stall_durations.size(), 1u);
  // Counted from the 80 ms threshold on, in 10 ms steps, until playout resumed.
  EXPECT_GE(stats.stall_durations[0], 300);
  EXPECT_LE(stats.stall_durations[0], 480);
}

}  // namespace
}  // namespace vexa
