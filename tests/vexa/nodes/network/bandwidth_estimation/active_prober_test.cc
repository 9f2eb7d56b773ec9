// The cycle-based prober on a fake clock: its maximum filter, the gain-cycle
// state machine, per-cycle samples with their acceptance window and sharp
// drops, and the enhanced mode's packet records, cycle adaptation and gains.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vexa_network_controller.h"
#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vx_active_prober.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

using corvane_test::ManualVXClock;

// ---- windowed maximum filter ----

struct FilterStep {
  int64_t value;
  int64_t period;
  int64_t best, second, third;
};

TEST(ActiveProberFilter, KeepsTheBestThreeOfTheWindow) {
  // Window 10 periods, no extension; hand-worked through the five rules.
  const std::vector<FilterStep> steps = {
      {500000, 0, 500000, 500000, 500000},   // empty: all three take it
      {400000, 1, 500000, 500000, 500000},   // lower, second still fresh
      {400000, 3, 500000, 400000, 400000},   // second older than W/4: replaced
      {450000, 4, 500000, 450000, 450000},   // above the second
      {300000, 11, 450000, 450000, 300000},  // best expired: shift once
      {200000, 23, 200000, 200000, 200000},  // third older than W: reset
      {600000, 24, 600000, 600000, 600000},  // above the best: reset
  };
  VXBandwidthMaxFilter f;
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    f.update(s.value, s.period, 160000);
    EXPECT_EQ(f.best(), s.best) << "step " << i;
    EXPECT_EQ(f.sample(1).value, s.second) << "step " << i;
    EXPECT_EQ(f.sample(2).value, s.third) << "step " << i;
  }
}

TEST(ActiveProberFilter, ExpiredBestShiftsTwiceWhenTheSecondIsOldToo) {
  VXBandwidthMaxFilter f;
  f.update(500000, 0, 160000);
  f.update(400000, 3, 160000);  // second = third = (400000, 3)
  f.update(350000, 9, 160000);  // third = (350000, 9)
  // Period 14: best (0) expired; after one shift the best is (400000, 3),
  // still expired, so the best becomes the second and the second the new one.
  f.update(100000, 14, 160000);
  EXPECT_EQ(f.best(), 350000);
  EXPECT_EQ(f.sample(0).period, 9);
  EXPECT_EQ(f.sample(1).value, 100000);
  EXPECT_EQ(f.sample(2).value, 100000);
}

TEST(ActiveProberFilter, ExtensionLimitsAJumpAboveTheBest) {
  struct Case {
    int64_t best, sample, floor, expected;
  };
  const std::vector<Case> cases = {
      {500000, 900000, 160000, 600000},    // +max(100000, 20 %)
      {1000000, 2000000, 160000, 1200000}, // +20 %
      {100000, 900000, 160000, 900000},    // best below the floor: no limit
  };
  for (const auto& c : cases) {
    VXBandwidthMaxFilter f;
    f.update(c.best, 0, c.floor);
    f.set_extension(5);
    f.update(c.sample, 1, c.floor);
    EXPECT_EQ(f.best(), c.expected) << c.best << " -> " << c.sample;
    EXPECT_EQ(f.extension(), 0);  // a reset clears the extension
  }
}

// ---- basic mode ----

// One feedback report of `count` packets of cycle `group`, sent every 10 ms
// from `start_ms` and received `delay_ms` later every `recv_spacing_us`.
TransportFeedbackReport GroupReport(int32_t group, int count, int64_t size, int64_t start_ms,
                                    int64_t recv_spacing_us, int64_t feedback_ms) {
  TransportFeedbackReport report;
  report.feedback_time_us = feedback_ms * 1000;
  for (int i = 0; i < count; ++i) {
    PacketFeedbackResult r;
    r.sent.send_time_us = (start_ms + 10 * i) * 1000;
    r.sent.size = size;
    r.sent.sequence_number = i;
    r.sent.pacing_info.extra[0] = group;
    r.receive_time_us = (start_ms + 50) * 1000 + recv_spacing_us * i;
    report.packet_results.push_back(r);
  }
  return report;
}

TEST(ActiveProber, StartsCruisingAtTheProcessMinimum) {
  ManualVXClock clock;
  VXActiveProber p({}, &clock);
  EXPECT_EQ(p.state(), VXActiveProber::kCruising);
  EXPECT_EQ(p.cycle_index(), 0);
  EXPECT_EQ(p.target_rate(), 160000);
  EXPECT_EQ(p.pacing_rate_or_default(), 350000);
  EXPECT_DOUBLE_EQ(p.pacing_gain(), 1.0);
  // 2 x (100 ms x 160 kbps / 8 + rounding) bytes.
  EXPECT_EQ(p.congestion_window(), 4000);
  EXPECT_DOUBLE_EQ(p.smoothed_rtt_ms(), 50.0);
  EXPECT_DOUBLE_EQ(p.loss_gain(), 0.0);
  EXPECT_DOUBLE_EQ(p.send_ratio(), 1.0);
}

TEST(ActiveProber, GainCycleOfTheDefaults) {
  ManualVXClock clock;
  VXActiveProber p({}, &clock);
  struct At {
    int64_t ms;
    int32_t state, cycle;
    double gain;
  };
  const std::vector<At> table = {
      {0, 2, 0, 1.0},      {170, 2, 0, 1.0},    {180, 2, 1, 1.0},   {360, 2, 2, 1.0},
      {530, 2, 2, 1.0},    {540, 0, 32, 1.25},  {620, 0, 32, 1.25}, {630, 1, -1, 0.75},
      {720, 2, 0, 1.0},    {900, 2, 1, 1.0},    {1260, 0, 32, 1.25},
  };
  size_t next = 0;
  for (int64_t ms = 0; ms <= 1260 && next < table.size(); ms += 10) {
    p.on_sent_packet(ms * 1000, 1000000, ms / 10, 1000);
    if (ms == table[next].ms) {
      EXPECT_EQ(p.state(), table[next].state) << "at " << ms;
      EXPECT_EQ(p.cycle_index(), table[next].cycle) << "at " << ms;
      EXPECT_DOUBLE_EQ(p.pacing_gain(), table[next].gain) << "at " << ms;
      ++next;
    }
  }
  EXPECT_EQ(next, table.size());
  EXPECT_EQ(p.period_count(), 14);  // one period per 90 ms
}

TEST(ActiveProber, GroupSamplesInsideTheAllocatedWindowOnly) {
  // Allocated 1 Mbps; 10 packets 10 ms apart, received at the same pace.
  // The send rate is size x 800 bps.
  struct Case {
    std::string name;
    int64_t size;
    bool accepted;
    int64_t best;
  };
  const std::vector<Case> cases = {
      {"below 0.9", 1000, false, 0},
      {"at 0.9", 1125, true, 900000},
      {"at 1.0", 1250, true, 1000000},
      {"at 1.12", 1400, true, 1120000},
      {"above 1.3", 1700, false, 0},
  };
  for (const auto& c : cases) {
    ManualVXClock clock;
    VXActiveProber p({}, &clock);
    p.on_sent_packet(1000, 1000000, 0, c.size);
    p.on_feedback(GroupReport(0, 10, c.size, 100, 10000, 300));
    int32_t counters[6];
    p.take_counters(counters);
    EXPECT_EQ(counters[1], 7) << c.name;  // packets 4..10 of the group
    EXPECT_EQ(counters[0], c.accepted ? 7 : 0) << c.name;
    EXPECT_EQ(counters[5], c.accepted ? 0 : 1) << c.name;
    EXPECT_EQ(p.filter().best(), c.best) << c.name;
    if (c.accepted) {
      EXPECT_EQ(p.target_rate(), c.best) << c.name;
      EXPECT_EQ(p.groups().at(0).count, 10) << c.name;
    }
  }
}

TEST(ActiveProber, NoSampleFromDrainingOrShortGroups) {
  struct Case {
    std::string name;
    int32_t group;
    int count;
  };
  // Draining packets carry -1; three packets span 20 ms of receive time but
  // give no sample (a group needs more than 2 packets before the sampled one),
  // four packets span 30 ms and give one.
  const std::vector<Case> cases = {{"draining", -1, 10}, {"three", 0, 3}, {"four", 0, 4}};
  for (const auto& c : cases) {
    ManualVXClock clock;
    VXActiveProber p({}, &clock);
    p.on_sent_packet(1000, 1000000, 0, 1250);
    p.on_feedback(GroupReport(c.group, c.count, 1250, 100, 10000, 300));
    int32_t counters[6];
    p.take_counters(counters);
    EXPECT_EQ(counters[1], c.name == "four" ? 1 : 0) << c.name;
    EXPECT_EQ(p.groups().size(), c.group == -1 ? 0u : 1u) << c.name;
  }
}

TEST(ActiveProber, ReceiveSpanOfTenPercentGivesNoSample) {
  // Receive spacing 3 ms: packet 4 has a 9 ms receive span (no sample),
  // packet 5 has 12 ms (a sample, rejected by the rate window or not).
  ManualVXClock clock;
  VXActiveProber p({}, &clock);
  p.on_sent_packet(1000, 1000000, 0, 1250);
  p.on_feedback(GroupReport(0, 5, 1250, 100, 3000, 300));
  int32_t counters[6];
  p.take_counters(counters);
  EXPECT_EQ(counters[1], 1);
}

TEST(ActiveProber, TwoSharpDownReportsStartRoundTripProbing) {
  ManualVXClock clock;
  VXActiveProber p({}, &clock);
  p.on_sent_packet(1000, 1000000, 0, 1250);
  // Sent at 1 Mbps, received at 2/3 of it: allocated / receive = 1.5 > 1.4.
  p.on_feedback(GroupReport(0, 10, 1250, 100, 15000, 300));
  EXPECT_EQ(p.sharp_down_count(), 1);
  EXPECT_EQ(p.state(), VXActiveProber::kCruising);
  p.on_feedback(GroupReport(1, 10, 1250, 250, 15000, 450));
  EXPECT_EQ(p.state(), VXActiveProber::kRttProbing);
  EXPECT_EQ(p.cycle_index(), -1);
  EXPECT_EQ(p.rtt_probe_length(), 15);
  EXPECT_EQ(p.sharp_down_count(), 0);
  // The filter holds only the last sample: 9 x 10000 bits over 135 ms.
  EXPECT_EQ(p.filter().best(), 666666);
  EXPECT_DOUBLE_EQ(p.pacing_gain(), 0.75);
  int32_t counters[6];
  p.take_counters(counters);
  EXPECT_EQ(counters[4], 1);
  p.take_counters(counters);
  EXPECT_EQ(counters[4], 1);  // the sharp-down entries are kept
  EXPECT_EQ(counters[0], 0);
  // Round-trip probing lasts 15 cycle times, then cruising with no minimum.
  p.on_sent_packet(450000 + 15 * 90000 - 1000, 0, 1, 1000);
  EXPECT_EQ(p.state(), VXActiveProber::kRttProbing);
  p.on_sent_packet(450000 + 15 * 90000, 0, 2, 1000);
  EXPECT_EQ(p.state(), VXActiveProber::kCruising);
  EXPECT_EQ(p.min_rtt_us(), 0);
}

TEST(ActiveProber, ProbeResultsAndResetsGoToTheFilter) {
  ManualVXClock clock;
  VXActiveProber p({}, &clock);
  p.add_bandwidth_sample(800000);
  EXPECT_EQ(p.target_rate(), 800000);
  p.on_sent_packet(1000, 800000, 0, 1000);
  EXPECT_EQ(p.pacing_rate(), 800000);  // cruising gain 1.0
  p.add_bandwidth_sample(700000);
  EXPECT_EQ(p.target_rate(), 800000);
  p.reset_bandwidth(300000);
  EXPECT_EQ(p.target_rate(), 300000);
  p.reset_bandwidth(100000);
  EXPECT_EQ(p.target_rate(), 160000);  // never below the process minimum
}

TEST(ActiveProber, ProcessMinimumFollowsTheLastValidSetting) {
  ManualVXClock clock;
  VXActiveProberSettings s;
  s.sendside_bwe_min = 5000;  // below 7000: ignored
  VXActiveProber a(s, &clock);
  EXPECT_EQ(VXActiveProber::process_min_bitrate(), 160000);
  s.sendside_bwe_min = 250000;
  VXActiveProber b(s, &clock);
  EXPECT_EQ(a.target_rate(), 250000);  // shared by every prober
  s.sendside_bwe_min = 160000;
  b.apply_config(s);
  EXPECT_EQ(VXActiveProber::process_min_bitrate(), 160000);
}

// ---- enhanced mode ----

VXActiveProberSettings Enhanced() {
  VXActiveProberSettings s;
  s.enable_new_active_probe = true;
  return s;
}

TEST(ActiveProberEnhanced, RecordsOnlyPlausiblePackets) {
  ManualVXClock clock;
  VXActiveProber p(Enhanced(), &clock);
  p.on_sent_packet(1000, 500000, 1, 1200);
  p.on_sent_packet(2000, 500000, -1, 1200);  // no sequence number
  p.on_sent_packet(3000, 500000, 2, 2000);   // too large
  p.on_sent_packet(4000, 500000, 3, 0);      // empty
  p.on_sent_packet(5000, 500000, 4, 1999);
  EXPECT_EQ(p.sent_record_count(), 2u);
}

TEST(ActiveProberEnhanced, CycleAdaptsToRoundTripQueueAndRemoteLoss) {
  struct Case {
    std::string name;
    double srtt, queue;
    uint8_t q1, q2;
    float cycle_f;  // after one report
  };
  const std::vector<Case> cases = {
      {"quiet path", 50, 50, 0, 0, 90.0f},
      {"rtt 300 ms: target 115", 300, 50, 0, 0, 91.0f},
      {"rtt 1000 ms: target 165", 1000, 50, 0, 0, 93.0f},
      {"queue 80 ms: target 210", 50, 80, 0, 0, 94.8f},
      {"remote loss 20 %: target 142.5", 50, 50, 5, 20, 92.1f},
  };
  for (const auto& c : cases) {
    ManualVXClock clock;
    VXActiveProber p(Enhanced(), &clock);
    p.set_smoothed_rtt_for_test(c.srtt);
    p.set_queue_delay_for_test(c.queue);
    p.on_remote_quality(c.q1, c.q2, 0);
    EXPECT_NEAR(p.cycle_time_ms_f(), c.cycle_f, 1e-4) << c.name;
    EXPECT_EQ(p.cycle_time_us(), static_cast<int64_t>(static_cast<double>(p.cycle_time_ms_f()) * 1000.0))
        << c.name;
    // No send rate measured yet: the window is at least 250 ms.
    EXPECT_EQ(p.cycle_time_ms(), 250) << c.name;
    // Offset 0.25 over the cycle's share of the base cycle; the filter
    // extension follows the cycle.
    EXPECT_NEAR(p.pacing_gain_offset(), 0.25 / std::min(2.0, c.cycle_f / 90.0), 1e-4) << c.name;
    EXPECT_EQ(p.filter().extension(), static_cast<int64_t>(2500.0 / c.cycle_f + 5.0)) << c.name;
  }
}

TEST(ActiveProberEnhanced, RemoteLossSmoothing) {
  ManualVXClock clock;
  VXActiveProber p(Enhanced(), &clock);
  p.on_remote_quality(5, 20, 8);
  EXPECT_DOUBLE_EQ(p.smoothed_q2(), 15.0);  // 0.75 of a rise
  EXPECT_DOUBLE_EQ(p.smoothed_q3(), 6.0);
  EXPECT_DOUBLE_EQ(p.slow_q2(), 2.0);
  EXPECT_DOUBLE_EQ(p.q2_deviation(), 13.5);
  p.on_remote_quality(5, 0, 0);
  EXPECT_DOUBLE_EQ(p.smoothed_q2(), 15.0 - 0.03 * 15.0);  // 0.03 of a fall
  EXPECT_DOUBLE_EQ(p.slow_q2(), 1.8);
}

TEST(ActiveProberEnhanced, GainsDifferFromTheBasicMode) {
  // At the minimum target (160 kbps) the amplitude allows the configured
  // offset; draining is floored at 0.8 in the enhanced mode.
  struct Case {
    int64_t at_ms;
    double basic, enhanced;
    int32_t basic_cycle, enhanced_cycle;  // the enhanced cruise stays at index 0
  };
  const std::vector<Case> cases = {
      {100, 1.0, 1.0, 0, 0}, {200, 1.0, 1.0, 1, 0}, {540, 1.25, 1.25, 32, 32}, {630, 0.75, 0.8, -1, -1}};
  ManualVXClock clock;
  VXActiveProber basic({}, &clock);
  VXActiveProber enhanced(Enhanced(), &clock);
  size_t next = 0;
  for (int64_t ms = 0; ms <= 630; ms += 10) {
    basic.on_sent_packet(ms * 1000, 500000, ms / 10, 1000);
    enhanced.on_sent_packet(ms * 1000, 500000, ms / 10, 1000);
    if (next < cases.size() && ms == cases[next].at_ms) {
      EXPECT_DOUBLE_EQ(basic.pacing_gain(), cases[next].basic) << ms;
      EXPECT_DOUBLE_EQ(enhanced.pacing_gain(), cases[next].enhanced) << ms;
      EXPECT_EQ(basic.cycle_index(), cases[next].basic_cycle) << ms;
      EXPECT_EQ(enhanced.cycle_index(), cases[next].enhanced_cycle) << ms;
      ++next;
    }
  }
  EXPECT_EQ(next, cases.size());
}

// A paced flow at `send_bps` through a bottleneck of `capacity_bps`, with a
// feedback report every 50 ms; returns the prober after `seconds`.
struct FlowResult {
  int64_t target;
  int32_t accepted;
  int32_t considered;
  double queue_delay;
};

FlowResult RunEnhancedFlow(int64_t send_bps, int64_t capacity_bps, int seconds) {
  ManualVXClock clock(0);
  VXActiveProber p(Enhanced(), &clock);
  const int64_t size = 1000;
  const int64_t gap_us = size * 8 * 1000000 / send_bps;
  const int64_t service_us = size * 8 * 1000000 / capacity_bps;
  std::vector<PacketFeedbackResult> pending;
  int64_t link_free_us = 0;
  int64_t seq = 0;
  int64_t next_fb_us = 50000;
  int32_t accepted = 0, considered = 0;
  for (int64_t t = 0; t < seconds * 1000000LL; t += gap_us) {
    clock.ms = t / 1000;
    while (t >= next_fb_us) {
      TransportFeedbackReport report;
      report.feedback_time_us = next_fb_us;
      for (auto it = pending.begin(); it != pending.end();) {
        if (it->receive_time_us <= next_fb_us) {
          report.packet_results.push_back(*it);
          it = pending.erase(it);
        } else {
          ++it;
        }
      }
      p.on_feedback(report);
      int32_t c[6];
      p.take_counters(c);
      accepted += c[0];
      considered += c[1];
      next_fb_us += 50000;
    }
    p.on_sent_packet(t, static_cast<int32_t>(send_bps), seq, size);
    PacketFeedbackResult r;
    r.sent.send_time_us = t;
    r.sent.size = size;
    r.sent.sequence_number = seq++;
    r.sent.pacing_info.extra[0] = p.cycle_index();
    link_free_us = std::max(link_free_us, t) + service_us;
    r.receive_time_us = link_free_us + 20000;
    pending.push_back(r);
  }
  return {p.target_rate(), accepted, considered, p.queue_delay_ms()};
}

TEST(ActiveProberEnhanced, WindowSamplesFollowTheDeliveryRate) {
  // Unconstrained: the estimate tracks the send rate. Constrained: it
  // follows what the bottleneck delivers, well below what is sent.
  const FlowResult free_flow = RunEnhancedFlow(800000, 5000000, 4);
  EXPECT_GT(free_flow.considered, 0);
  EXPECT_GT(free_flow.accepted, 0);
  // A window counts the packet at its start edge too, so short windows read
  // up to one packet high; the maximum filter keeps the highest.
  EXPECT_GT(free_flow.target, 640000);
  EXPECT_LT(free_flow.target, 1000000);

  const FlowResult squeezed = RunEnhancedFlow(800000, 400000, 4);
  EXPECT_GT(squeezed.considered, 0);
  EXPECT_LT(squeezed.target, 520000);
  EXPECT_GT(squeezed.queue_delay, free_flow.queue_delay);
}

TEST(ActiveProberEnhanced, NoWindowSampleBeforeHalfASecondOfRecords) {
  // Twenty packets over 190 ms: both maps have enough entries but do not
  // span half a second.
  ManualVXClock clock(0);
  VXActiveProber p(Enhanced(), &clock);
  TransportFeedbackReport report;
  report.feedback_time_us = 400000;
  for (int i = 0; i < 20; ++i) {
    p.on_sent_packet(i * 10000, 800000, i, 1000);
    PacketFeedbackResult r;
    r.sent.send_time_us = i * 10000;
    r.sent.size = 1000;
    r.sent.sequence_number = i;
    r.sent.pacing_info.extra[0] = 0;
    r.receive_time_us = i * 10000 + 30000;
    report.packet_results.push_back(r);
  }
  p.on_feedback(report);
  int32_t c[6];
  p.take_counters(c);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[5], 1);
  EXPECT_EQ(p.received_record_count(), 20u);
}

// ---- the network controller's target selection ----

TEST(ActiveProberTarget, SelectionBetweenProberAndLossBasedRate) {
  struct Case {
    std::string name;
    bool gcc_if_higher;
    int64_t prober_sample;  // 0: none
    int32_t target;
    double gain;
    int64_t pacing_rate;
    int64_t window;
  };
  // The loss-based rate starts at 350 kbps; the prober at its 160 kbps minimum.
  const std::vector<Case> cases = {
      {"loss-based higher wins, paced by the factor", true, 0, 350000, 4.5, 1575000, 0},
      {"prober higher wins, its gain and window", true, 800000, 800000, 1.0, 800000, 20000},
      {"prober alone", false, 0, 160000, 1.0, 160000, 4000},
  };
  for (const auto& c : cases) {
    ManualVXClock clock;
    VexaNetworkControllerSettings s;
    s.active_prober_enabled = true;
    s.use_gcc_if_higher = c.gcc_if_higher;
    VexaNetworkController ctl(s, &clock);
    if (c.prober_sample > 0) ctl.active_prober().add_bandwidth_sample(c.prober_sample);
    const VXNetworkControlUpdate u = ctl.on_process_interval(1000000);
    EXPECT_EQ(u.target_rate.target_bitrate_bps, c.target) << c.name;
    ASSERT_TRUE(u.pacing_gain_info.has_value()) << c.name;
    EXPECT_DOUBLE_EQ(u.pacing_gain_info->pacing_gain, c.gain) << c.name;
    EXPECT_EQ(u.pacing_gain_info->cycle_index, 0) << c.name;
    EXPECT_EQ(u.pacing_gain_info->congestion_window, c.window) << c.name;
    ASSERT_TRUE(u.pacer_settings.has_value()) << c.name;
    EXPECT_EQ(u.pacer_settings->pacing_rate_bps, c.pacing_rate) << c.name;
  }
}

TEST(ActiveProberTarget, ProberOffLeavesTheGainInfoOut) {
  ManualVXClock clock;
  VexaNetworkController ctl(VexaNetworkControllerSettings{}, &clock);
  const VXNetworkControlUpdate u = ctl.on_process_interval(1000000);
  EXPECT_FALSE(u.pacing_gain_info.has_value());
  EXPECT_EQ(u.pacer_settings->pacing_rate_bps, 1575000);
}

TEST(ActiveProberTarget, ControllerFeedsThePacketsReportsAndRemoteQuality) {
  ManualVXClock clock;
  VexaNetworkControllerSettings s;
  s.active_prober_enabled = true;
  s.active_prober.enable_new_active_probe = true;
  VexaNetworkController ctl(s, &clock);
  for (int i = 0; i <= 20; ++i) {
    VXSentPacket p;
    p.send_time_us = i * 10000;
    p.size = 1000;
    p.sequence_number = i;
    p.allocated_bitrate_bps = 800000;
    ctl.on_sent_packet(p);
  }
  EXPECT_EQ(ctl.active_prober().sent_record_count(), 21u);
  EXPECT_EQ(ctl.active_prober().period_count(), 2);
  // The send side hands the remote values with the first two swapped.
  ctl.on_remote_network_quality(20, 5, 8, 0, 1000);
  EXPECT_DOUBLE_EQ(ctl.active_prober().smoothed_q2(), 15.0);
  EXPECT_DOUBLE_EQ(ctl.active_prober().smoothed_q3(), 6.0);
  // A report reaches the prober even with the delay-based estimate off.
  TransportFeedbackReport report;
  report.feedback_time_us = 300000;
  PacketFeedbackResult r;
  r.sent.send_time_us = 0;
  r.sent.size = 1000;
  r.sent.sequence_number = 0;
  r.receive_time_us = 40000;
  report.packet_results.push_back(r);
  ctl.on_transport_packets_feedback(report);
  EXPECT_EQ(ctl.active_prober().received_record_count(), 1u);
  EXPECT_EQ(ctl.active_prober().min_rtt_us(), 300000);
}

}  // namespace
}  // namespace vexa
