#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "src/vexa/nodes/network/resilience_controller/vx_session_observer.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

constexpr uint32_t kSsrcA = 0x1111;
constexpr uint32_t kSsrcB = 0x2222;

// Entries use a 2000 ms window at scale 8000: bytes × 4 bit/s.
TEST(SessionObserverTest, TotalsSortPacketsByKindAndCountedFlag) {
  struct Sent {
    uint32_t ssrc;
    int32_t kind;
    uint64_t bytes;
    bool counted;
  };
  const std::vector<Sent> sent = {
      {kSsrcA, 4, 1000, true}, {kSsrcA, 1, 500, true},  {kSsrcA, 2, 250, true},
      {kSsrcB, 2, 100, false}, {kSsrcB, 7, 50, true},   {kSsrcB, 8, 25, true},
      {kSsrcB, 3, 10, true},   {kSsrcB, 4, 300, false}, {kSsrcA, 6, 999, true},
  };
  SessionObserver observer(7, 2, 2);
  for (const Sent& s : sent) UpdateStreamSendRate(&observer, s.ssrc, s.kind, s.bytes, s.counted, 1000);

  corvane_test::RtcLogCapture log;
  struct Case {
    const char* name;
    VXSessionTotals got;
    VXSessionTotals want;
  };
  const Case cases[] = {
      {"counted, all SSRCs", observer.totals(1000, true), {4000, 2000, 1000, 200, 100, 40}},
      {"not counted, all SSRCs", observer.totals(1000, false), {1200, 0, 400, 0, 0, 0}},
      {"counted, SSRC A", observer.totals_for(kSsrcA, 1000, true), {4000, 2000, 1000, 0, 0, 0}},
      {"not counted, SSRC B", observer.totals_for(kSsrcB, 1000, false), {1200, 0, 400, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.media, c.want.media);
    EXPECT_EQ(c.got.fec, c.want.fec);
    EXPECT_EQ(c.got.rtx, c.want.rtx);
    EXPECT_EQ(c.got.kind7, c.want.kind7);
    EXPECT_EQ(c.got.kind8, c.want.kind8);
    EXPECT_EQ(c.got.kind3, c.want.kind3);
  }
  // Kind 6 is stored but unknown to the totals: each counted walk that meets it logs.
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "Unknown packet type when updating session statistic"), 2);
}

TEST(SessionObserverTest, IdleEntriesExpireAfterTenSeconds) {
  SessionObserver observer(1, 0, 2);
  UpdateStreamSendRate(&observer, kSsrcA, 4, 1000, true, 0);
  UpdateStreamSendRate(&observer, kSsrcB, 4, 1000, true, 10000);
  EXPECT_EQ(observer.entry_count(), 2u) << "an entry updated exactly 10000 ms ago stays";
  UpdateStreamSendRate(&observer, kSsrcB, 4, 1000, true, 10001);
  EXPECT_EQ(observer.entry_count(), 1u);
  EXPECT_EQ(observer.totals_for(kSsrcA, 10001, true).media, 0);
  // A's next packet starts a fresh window: only its own bytes count.
  UpdateStreamSendRate(&observer, kSsrcA, 4, 500, true, 10002);
  EXPECT_EQ(observer.totals_for(kSsrcA, 10002, true).media, 2000);
}

TEST(SessionObserverTest, PeakWindowRateCountsOnlyCountedMedia) {
  SessionObserver observer(1, 0, 2);
  UpdateStreamSendRate(&observer, kSsrcA, 4, 300, true, 1000);    // 300 × 8000 / 300
  UpdateStreamSendRate(&observer, kSsrcA, 4, 900, false, 1000);   // not counted
  UpdateStreamSendRate(&observer, kSsrcA, 2, 900, true, 1000);    // not media
  EXPECT_EQ(observer.total_rate(1000), 8000u);
  EXPECT_EQ(observer.total_rate(1299), 8000u);
  EXPECT_EQ(observer.total_rate(1300), 0u) << "the sample left the 300 ms window";

  UpdateStreamSendRate(&observer, kSsrcA, 4, 300, true, 2000);
  observer.set_peak_window(600);
  EXPECT_EQ(observer.total_rate(2000), 0u) << "a new window starts empty";
  UpdateStreamSendRate(&observer, kSsrcA, 4, 600, true, 2001);
  EXPECT_EQ(observer.total_rate(2001), 8000u);
}

TEST(SessionObserverTest, LimitsTakeTheOrderedPairAndActivity) {
  struct Case {
    uint32_t a, b;
    int64_t last_packet_ms;  // -1: none
    int64_t now_ms;
    uint32_t min, max;
    uint8_t has_data, active;
  };
  const Case cases[] = {
      {100000, 800000, 1000, 2000, 100000, 800000, 1, 1},
      {900000, 800000, 1000, 5999, 800000, 900000, 1, 1},
      {100000, 0, 1000, 6000, 0, 0, 1, 0},
      {100000, 800000, -1, 100, 100000, 800000, 0, 0},
      {100000, 800000, 0, 100, 100000, 800000, 1, 1},  // a packet at time 0 was sent
      {100000, 800000, 0, 5000, 100000, 800000, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "/" << c.b << " at " << c.now_ms);
    SessionObserver observer(3, 1, 1);
    if (c.last_packet_ms >= 0) UpdateStreamSendRate(&observer, kSsrcA, 4, 10, true, c.last_packet_ms);
    EXPECT_EQ(observer.rate_window_ms(), SessionObserver::kDefaultRateWindowMs);
    UpdateSessionLimits(&observer, 1, c.a, c.b, 4, 120, 9, c.now_ms);
    const VXSessionLimits l = observer.limits();
    EXPECT_EQ(l.min_bitrate, c.min);
    EXPECT_EQ(l.max_bitrate, c.max);
    EXPECT_EQ(l.packets_per_frame, 4u);
    EXPECT_EQ(l.rtx_round_time_ms, 120u);
    EXPECT_EQ(l.further, 9u);
    EXPECT_EQ(l.flag, 1);
    EXPECT_EQ(l.has_data, c.has_data);
    EXPECT_EQ(l.active, c.active);
  }
}

}  // namespace
}  // namespace vexa
