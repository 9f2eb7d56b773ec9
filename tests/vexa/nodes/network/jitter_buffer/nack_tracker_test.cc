#include "src/vexa/nodes/network/jitter_buffer/neteq/nack_tracker.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/fakes/log_capture.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

class NackTrackerTest : public ::testing::Test {
 protected:
  std::unique_ptr<NackTracker> Make(uint32_t threshold, int32_t max_times = 15) {
    return NackTracker::Create(clock_, threshold, max_times);
  }
  static std::vector<uint16_t> Listed(const NackTracker& t) {
    std::vector<uint16_t> out;
    for (const auto& [seq, entry] : t.List()) out.push_back(seq);
    return out;
  }
  static std::vector<uint16_t> Missing(const NackTracker& t) {
    std::vector<uint16_t> out;
    for (const auto& [seq, entry] : t.List()) {
      if (entry.is_missing) out.push_back(seq);
    }
    return out;
  }
  corvane_test::ManualVXClock clock_{1000};
};

TEST_F(NackTrackerTest, GapsBecomeMissingAfterThreshold) {
  struct Case {
    std::vector<uint16_t> received;  // 960 samples per packet
    std::vector<uint16_t> listed;
    std::vector<uint16_t> missing;
  };
  const std::vector<Case> cases = {
      {{100, 104}, {101, 102, 103}, {101}},
      {{100, 104, 105}, {101, 102, 103}, {101, 102}},
      {{100, 104, 102}, {101, 103}, {101}},        // a late arrival leaves the list
      {{100, 104, 99}, {101, 102, 103}, {101}},    // an old one changes nothing
      {{65534, 1}, {65535, 0}, {}},                // ordered across the wrap
      {{65534, 1, 3}, {65535, 0, 2}, {65535, 0}},
      {{100, 101, 102}, {}, {}},
  };
  for (const Case& c : cases) {
    auto t = Make(2);
    for (uint16_t seq : c.received) {
      t->OnPacketReceived(seq, static_cast<uint32_t>(seq) * 960u, 4);
    }
    EXPECT_EQ(Listed(*t), c.listed) << ::testing::PrintToString(c.received);
    EXPECT_EQ(Missing(*t), c.missing) << ::testing::PrintToString(c.received);
  }
}

TEST_F(NackTrackerTest, EstimatesTimestampsAndPlayTimes) {
  auto t = Make(2);
  t->OnPacketReceived(100, 5000, 4);
  t->OnPacketReceived(104, 5000 + 4 * 480, 4);  // 480 samples per packet
  EXPECT_EQ(t->samples_per_packet(), 480u);
  const auto list = t->List();
  ASSERT_EQ(list.size(), 3u);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].second.estimated_timestamp, 5000u + 480u * (i + 1));
    EXPECT_EQ(list[i].second.time_to_play_ms, 10 * static_cast<int64_t>(i + 1));
  }
  // Decoding 101 drops it and measures the rest from 101's timestamp.
  t->OnPacketDecoded(101, 5480);
  EXPECT_EQ(Listed(*t), (std::vector<uint16_t>{102, 103}));
  EXPECT_EQ(t->List()[0].second.time_to_play_ms, 10);
  EXPECT_EQ(t->abandoned_entries(), 1);
  // The same number again: 10 ms of playout without a packet.
  t->OnPacketDecoded(101, 5480);
  EXPECT_EQ(Listed(*t), (std::vector<uint16_t>{103}));
  EXPECT_EQ(t->List()[0].second.time_to_play_ms, 10);
  EXPECT_EQ(t->abandoned_entries(), 2);
  t->SetSampleRate(0);
  EXPECT_EQ(t->sample_rate_hz(), 48000u);
}

TEST_F(NackTrackerTest, RequestIntervalFollowsRttAndJitter) {
  struct Case {
    int64_t rtt;
    int64_t jitter;
    int64_t interval;
    std::vector<uint16_t> first;  // play times 20, 40, 60 ms
  };
  for (const Case& c : {Case{5, 8, 15, {101, 102, 103}}, Case{0, 0, 15, {101, 102, 103}},
                        Case{30, 45, 45, {102, 103}}, Case{300, 0, 100, {103}},
                        Case{99, 10, 99, {103}}}) {
    auto t = Make(0);
    t->OnPacketReceived(100, 0, 4);
    t->OnPacketReceived(104, 4 * 960, 4);
    EXPECT_EQ(t->BuildNackList(c.rtt, c.jitter), c.first) << c.rtt;
    clock_.ms += c.interval;
    EXPECT_TRUE(t->BuildNackList(c.rtt, c.jitter).empty()) << c.rtt;
    clock_.ms += 1;
    EXPECT_EQ(t->BuildNackList(c.rtt, c.jitter), c.first) << c.rtt;
    EXPECT_EQ(t->nacked_sequence_count(), c.first.size());
  }
}

TEST_F(NackTrackerTest, RequestsAreCappedAndLoggedByCount) {
  vedodado::testing::LogCapture log(vedodado::kLogDebug);
  auto t = Make(0, 3);
  t->OnPacketReceived(100, 0, 4);
  t->OnPacketReceived(122, 22 * 960, 4);  // 21 missing numbers
  int requests_of_101 = 0;
  for (int i = 0; i < 10; ++i) {
    for (uint16_t seq : t->BuildNackList(0, 0)) requests_of_101 += seq == 101;
    if (i == 0) {
      // Counts 1, 11 and 21 were reached.
      EXPECT_EQ(log.Matching("nack cnt: ").size(), 3u);
      EXPECT_EQ(log.Matching("nack cnt: 11, nack seq: 111, rtt: 0, jitter: 0, retryCnt: 1").size(),
                1u);
    }
    clock_.ms += 16;
  }
  EXPECT_EQ(requests_of_101, 3);
  EXPECT_EQ(t->nacked_sequence_count(), 21u);
  // Every repeat while the count stands at 21 is logged: 3 + 2 × 21.
  EXPECT_EQ(log.Matching("nack cnt: ").size(), 45u);
}

TEST_F(NackTrackerTest, RetransmissionOutcomes) {
  auto t = Make(0);
  std::vector<std::vector<int64_t>> recovered;
  std::vector<int64_t> late;
  t->SetRecoveredCallback([&](int64_t ms, uint32_t count, uint32_t dup, uint32_t nacked,
                              uint32_t abandoned) {
    recovered.push_back({ms, count, dup, nacked, abandoned});
  });
  t->SetLateRecoveryCallback([&](int64_t ms) { late.push_back(ms); });
  t->OnPacketReceived(100, 0, 4);
  t->OnPacketReceived(104, 4 * 960, 4);
  ASSERT_EQ(t->BuildNackList(20, 0).size(), 3u);
  clock_.ms += 30;
  t->OnPacketReceived(101, 960, NackTracker::kKindRetransmitted);
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0], (std::vector<int64_t>{30, 1, 0, 3, 0}));
  // A second copy once the number left the list.
  t->OnPacketReceived(101, 960, NackTracker::kKindRetransmitted);
  EXPECT_EQ(t->duplicate_retransmissions(), 1);
  EXPECT_EQ(recovered.size(), 1u);
  // A media packet (not a retransmission) of a listed number: no callback.
  t->OnPacketReceived(103, 3 * 960, 4);
  EXPECT_EQ(recovered.size(), 1u);
  // Decoding passes 102: its retransmission is late, every time.
  t->OnPacketDecoded(102, 2 * 960);
  clock_.ms += 5;
  t->OnPacketReceived(102, 2 * 960, NackTracker::kKindRetransmitted);
  t->OnPacketReceived(102, 2 * 960, NackTracker::kKindRetransmitted);
  EXPECT_EQ(late, (std::vector<int64_t>{35, 35}));
  EXPECT_EQ(t->duplicate_retransmissions(), 1);
  EXPECT_TRUE(t->InHistory(102));
  // The history keeps 256 numbers behind decoding.
  t->OnPacketReceived(400, 400 * 960, 4);
  t->OnPacketDecoded(360, 360 * 960);
  EXPECT_FALSE(t->InHistory(102));
  EXPECT_TRUE(t->InHistory(105));
}

TEST_F(NackTrackerTest, CallbackMayDestroyTheTracker) {
  auto t = Make(0);
  t->SetRecoveredCallback([&](int64_t, uint32_t, uint32_t, uint32_t, uint32_t) { t.reset(); });
  t->OnPacketReceived(100, 0, 4);
  t->OnPacketReceived(103, 3 * 960, 4);
  t->OnPacketReceived(101, 960, NackTracker::kKindRetransmitted);
  EXPECT_EQ(t, nullptr);
}

TEST_F(NackTrackerTest, SizeLimitAndGapWindow) {
  struct Case {
    uint64_t max_size;
    uint16_t next;
    uint16_t first_listed;
    size_t listed;
    int32_t abandoned;
  };
  for (const Case& c : {Case{5, 120, 115, 5, 14}, Case{500, 30000, 29500, 500, 29399},
                        Case{500, 400, 101, 299, 0}}) {
    auto t = Make(2);
    t->SetMaxListSize(c.max_size);
    t->OnPacketReceived(100, 0, 4);
    t->OnPacketReceived(c.next, 960u * (c.next - 100u), 4);
    const auto list = t->List();
    ASSERT_EQ(list.size(), c.listed) << c.next;
    EXPECT_EQ(list.front().first, c.first_listed);
    EXPECT_EQ(list.back().first, static_cast<uint16_t>(c.next - 1));
    EXPECT_EQ(t->abandoned_entries(), c.abandoned);
  }
  auto t = Make(2);
  t->OnPacketReceived(100, 0, 4);
  t->OnPacketReceived(110, 9600, 4);
  t->SetMaxListSize(3);  // applied at once
  EXPECT_EQ(Listed(*t), (std::vector<uint16_t>{107, 108, 109}));
  EXPECT_TRUE(t->GapAddedWithin(1000));
  clock_.ms += 999;
  EXPECT_TRUE(t->GapAddedWithin(1000));
  clock_.ms += 1;
  EXPECT_FALSE(t->GapAddedWithin(1000));
  EXPECT_TRUE(t->GapAddedWithin(2000));
}

TEST_F(NackTrackerTest, DecodingBackwardsResets) {
  vedodado::testing::LogCapture log;
  auto t = Make(0);
  t->SetSampleRate(16000);
  t->OnPacketReceived(100, 0, 4);
  t->OnPacketReceived(104, 4 * 320, 4);
  t->OnPacketDecoded(101, 320);
  t->OnPacketDecoded(99, 0);
  EXPECT_TRUE(t->List().empty());
  EXPECT_EQ(t->sample_rate_hz(), 48000u);
  EXPECT_EQ(log.Matching("Seq is not equal last seq, reset nacktrack. seq: 99, lastSeq: 101, "
                         "timestamp: 0, last timestamp: 320")
                .size(),
            1u);
  // Starts again: the first packet only sets the reference.
  t->OnPacketReceived(500, 0, 4);
  EXPECT_TRUE(t->List().empty());
  t->OnPacketReceived(503, 3 * 960, 4);
  EXPECT_EQ(Listed(*t), (std::vector<uint16_t>{501, 502}));
}

}  // namespace
}  // namespace vexa
