// The bandwidth balancer between the sub-pipelines of one transport: its
// strategy choice, change test, rate calibration, limits and the session
// observer's bookkeeping, with resilience-controller doubles.
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/nodes/network/bandwidth_allocator/vx_network_bwa.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

// A controller that answers set statistics and records what it is given.
class DemandController : public VXResilienceControllerInterface {
 public:
  explicit DemandController(uint8_t mode) : mode(mode) {}
  void update(const VXNetworkInformation&, uint32_t bandwidth, int64_t) override {
    seen_bandwidth = bandwidth;
  }
  void allocate(VXResilienceAllocation& entry) override { allocations.push_back(entry); }
  void set_strategy(const VXResilienceStrategy& s) override { strategy_ = s; }
  VXResilienceStrategy strategy() const override { return strategy_; }
  void set_qos_feedback_table(std::shared_ptr<QosFeedbackObserver>) override { feedback = true; }
  float max_redundancy_ratio() const override { return 0; }
  VXForwardRtxParameters forward_rtx_parameters() const override { return {}; }
  FecParameters fec_parameters() const override { return FecParameters{0, 0, 0, 0, 0, 0}; }
  FecParameters key_frame_fec_parameters() const override { return fec_parameters(); }
  int64_t extra_parameter() const override { return 0; }
  VXResilienceStatistics statistics(int64_t) override { return stats; }
  void set_fec_correction(bool on) override { calibration = on; }
  void set_pipeline_id(uint32_t id) override { pipeline_id = id; }
  void set_rate_factor_pinned(bool on) override { flag = on; }
  float rate_factor() const override { return 1.0f; }
  VXResiliencePercentages percentages() const override { return {mode, 0, 0, 0, 0, 0, 0, 100}; }

  uint8_t mode;
  VXResilienceStatistics stats;
  std::vector<VXResilienceAllocation> allocations;
  uint32_t seen_bandwidth = 0;
  uint32_t pipeline_id = 0;
  bool feedback = false;
  bool calibration = false;
  bool flag = false;

 private:
  VXResilienceStrategy strategy_;
};

std::shared_ptr<SessionObserver> BwaObserver(uint32_t id = 0, int32_t media_type = 0) {
  return std::make_shared<SessionObserver>(id, 0, media_type);
}

// A balancer whose controllers are DemandControllers kept by sub-pipeline.
struct BwaBench {
  explicit BwaBench(BwaConfig config, VXAllocatorStatisticsReader statistics = nullptr)
      : bwa(
            config, nullptr,
            [this](uint8_t mode, std::shared_ptr<SessionObserver>) {
              auto c = std::make_unique<DemandController>(mode);
              made.push_back(c.get());
              return c;
            },
            std::move(statistics)) {}
  DemandController* Add(uint32_t id, int32_t media_type, uint32_t low, uint32_t high) {
    bwa.add_sub_pipeline(id, media_type, BwaObserver(id, media_type));
    DemandController* c = made.back();
    c->stats.limits.min_bitrate = low;
    c->stats.limits.max_bitrate = high;
    c->stats.limits.has_data = 1;
    c->stats.limits_flag_inverted = true;
    c->stats.min_protected_bitrate = low;
    c->stats.max_redundant_bitrate = high;
    c->stats.media_type = media_type;
    return c;
  }
  std::vector<DemandController*> made;
  VXNetworkBWA bwa;
};

BwaConfig DesiredConfig() {
  BwaConfig config;
  config.desired_allocation = true;
  config.rate_calibration = true;
  config.audio_strategy.strategy_mode = 1;
  config.video_strategy.strategy_mode = 4;
  config.screen_strategy.strategy_mode = 7;  // out of range: the kind's default
  return config;
}

TEST(NetworkBwaTest, StrategySelectionTable) {
  VXNetworkBWA bwa(DesiredConfig(), nullptr);
  struct Case {
    int32_t media_type;
    std::optional<int32_t> content;
    const char* strategy;
    uint8_t mode;
  };
  const Case cases[] = {
      {1, std::nullopt, "audio", 1}, {5, std::nullopt, "audio", 1},
      {2, std::nullopt, "video", 4}, {4, std::nullopt, "screen", 1},
      {4, 0, "video", 4},            {4, 1, "screen", 1},
      {4, 2, "default", 0},          {3, std::nullopt, "default", 0},
  };
  for (const Case& c : cases) {
    const VXNetworkBWA::Selection s = bwa.select_strategy(c.media_type, c.content);
    const char* which = s.strategy->strategy_mode == 1   ? "audio"
                        : s.strategy->strategy_mode == 4 ? "video"
                        : s.strategy->strategy_mode == 7 ? "screen"
                                                         : "default";
    EXPECT_STREQ(which, c.strategy) << c.media_type << "/" << c.content.value_or(-1);
    EXPECT_EQ(s.mode, c.mode) << c.media_type << "/" << c.content.value_or(-1);
  }
  // Kinds without a configured mode fall back to 3 (audio), 2 (video), 1 (screen).
  VXNetworkBWA plain(BwaConfig{}, nullptr);
  EXPECT_EQ(plain.select_strategy(1, std::nullopt).mode, 3);
  EXPECT_EQ(plain.select_strategy(2, std::nullopt).mode, 2);
  EXPECT_EQ(plain.select_strategy(4, 1).mode, 1);
  EXPECT_EQ(plain.select_strategy_by_index(9).mode, 0);
}

TEST(NetworkBwaTest, NetworkChangeTable) {
  struct Case {
    uint32_t bw_before, bw_now;
    int32_t rtt_before, rtt_now;
    float loss_before, loss_now;
    bool changed;
  };
  const Case cases[] = {
      {1000, 1200, 0, 0, 0, 0, true},    // > 10 % and > 10
      {50, 58, 0, 0, 0, 0, false},       // > 10 % but not > 10
      {1000, 1100, 0, 0, 0, 0, false},   // 100 is not > 110.1
      {0, 0, 100, 200, 0, 0, true},      // 100 > 40.2 and > 50
      {0, 0, 300, 200, 0, 0, true},
      {0, 0, 200, 240, 0, 0, false},     // 40 not > 50
      {0, 0, 0, 0, 0.05f, 0.16f, true},  // loss moved by 0.11
      {0, 0, 0, 0, 0.2f, 0.25f, false},
  };
  for (const Case& c : cases) {
    NetworkInfo before, now;
    before.bandwidth_bps = c.bw_before;
    now.bandwidth_bps = c.bw_now;
    before.estimate.rtt_ms = c.rtt_before;
    now.estimate.rtt_ms = c.rtt_now;
    before.estimate.loss = c.loss_before;
    now.estimate.loss = c.loss_now;
    EXPECT_EQ(VXNetworkBWA::network_info_changed(now, before), c.changed)
        << c.bw_before << "->" << c.bw_now << " rtt " << c.rtt_before << "->" << c.rtt_now;
  }
}

TEST(NetworkBwaTest, CalibrationFollowsThePacerDelay) {
  struct Case {
    int32_t delay_ms;
    float factor_after_many_rounds;
  };
  // The factor moves 0.1 at most per round towards the target and never
  // below 0.7: 100 ms -> 1.0, 200 ms -> 0.9, 550 ms -> 0.7 (target 0.55).
  for (const Case c : {Case{100, 1.0f}, Case{200, 0.9f}, Case{550, 0.7f}, Case{5000, 0.7f}}) {
    VXNetworkBWA bwa(DesiredConfig(), nullptr);
    AllocationResults none;
    for (int i = 0; i < 10; ++i) bwa.calibrate_rates(none, c.delay_ms);
    EXPECT_NEAR(bwa.calibration_factor(), c.factor_after_many_rounds, 1e-5) << c.delay_ms;
  }
  VXNetworkBWA bwa(DesiredConfig(), nullptr);
  AllocationResults none;
  std::vector<float> steps;
  for (int i = 0; i < 4; ++i) {
    bwa.calibrate_rates(none, 1000);
    steps.push_back(bwa.calibration_factor());
  }
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_NEAR(steps[0], 0.9f, 1e-5);
  EXPECT_NEAR(steps[1], 0.8f, 1e-5);
  EXPECT_NEAR(steps[2], 0.7f, 1e-5);
  EXPECT_NEAR(steps[3], 0.7f, 1e-5);
  EXPECT_EQ(bwa.get_sub_pipeline_status(77).calibration_percent, 100);  // unknown id
}

TEST(NetworkBwaTest, AllocationRoundGivesEntriesBackAndCalibratesPacedStreams) {
  BwaConfig config = DesiredConfig();
  config.video_strategy.enable_pacer_control = true;
  BwaBench bench(config);
  DemandController* audio = bench.Add(1, 1, 20000, 40000);
  DemandController* video = bench.Add(2, 2, 100000, 800000);
  DemandController* screen = bench.Add(3, 4, 100000, 600000);
  NetworkInfo info;
  info.bandwidth_bps = 2'000'000;
  info.pacer_delay_ms = 1000;
  info.media_kind4_scale = 0.5f;
  const AllocationResults result = bench.bwa.allocate(info, 5000);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(video->seen_bandwidth, 2'000'000u);
  // Entries reach the controllers as the allocator made them.
  ASSERT_EQ(video->allocations.size(), 1u);
  ASSERT_EQ(audio->allocations.size(), 1u);
  ASSERT_EQ(screen->allocations.size(), 1u);
  const uint32_t video_raw = video->allocations[0].allocated_bps;
  const uint32_t screen_raw = screen->allocations[0].allocated_bps;
  ASSERT_GT(video_raw, 0u);
  // Video has pacer control: 0.9 of its rate stays, 0.1 is held back.
  const double raw = video_raw;
  EXPECT_EQ(result.at(2).allocated_bps, static_cast<uint32_t>(raw * 0.9f));
  EXPECT_EQ(result.at(2).calibration_held_bps, static_cast<uint32_t>((1.0 - 0.9f) * raw));
  EXPECT_EQ(result.at(1).allocated_bps, audio->allocations[0].allocated_bps);
  // Media kind 4 is scaled by the network information's factor.
  EXPECT_EQ(result.at(3).allocated_bps, screen_raw / 2);
  EXPECT_EQ(bench.bwa.get_sub_pipeline_status(2).calibration_percent, 90);
  EXPECT_TRUE(video->calibration);
  EXPECT_EQ(video->pipeline_id, 2u);
  EXPECT_EQ(bench.bwa.get_sub_pipeline_status(2).controller[0], 4);  // the controller's figures
}

TEST(NetworkBwaTest, WithoutDesiredAllocationTheOlderAllocatorSplits) {
  BwaConfig config = DesiredConfig();
  config.desired_allocation = false;
  int statistics_reads = 0;
  BwaBench bench(config, [&statistics_reads](NetworkStatistics*) { ++statistics_reads; });
  AllocatorConfig limits;
  limits.video_max_bps = 500000;
  bench.bwa.init_allocator(limits);
  DemandController* audio = bench.Add(1, 1, 20000, 40000);
  DemandController* video = bench.Add(2, 2, 100000, 800000);
  NetworkInfo info;
  info.bandwidth_bps = 2'000'000;
  const AllocationResults result = bench.bwa.allocate(info, 5000);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(statistics_reads, 1);
  // Each stream ends at its maximum; video at the configured video cap.
  EXPECT_EQ(result.at(1).final_rate_bps, 40000u);
  EXPECT_EQ(result.at(2).final_rate_bps, 500000u);
  // The allocated rate, which caps each sub-pipeline's retransmissions in
  // the congestion controller, is the final rate, not 0.
  EXPECT_EQ(result.at(1).allocated_bps, 40000u);
  EXPECT_EQ(result.at(2).allocated_bps, 500000u);
  EXPECT_EQ(result.at(1).mode, 1);
  EXPECT_EQ(result.at(2).mode, 2);
  // The controllers keep their own rates and the bandwidth is sufficient.
  EXPECT_TRUE(audio->allocations.empty());
  EXPECT_TRUE(video->allocations.empty());
  EXPECT_TRUE(bench.bwa.get_alloc_limits().allocator_flag);
}

TEST(NetworkBwaTest, LimitsTable) {
  struct Stream {
    int32_t media_type;
    uint32_t low, high;
    bool muted, sent;
  };
  struct Case {
    std::vector<Stream> streams;
    int64_t min_total, max_total;
    bool audio_only;
  };
  const std::vector<Case> cases = {
      {{{2, 50000, 500000, false, true}, {2, 50000, 500000, false, true},
        {2, 50000, 500000, false, true}, {2, 50000, 500000, false, true}},
       130000, 2000000, false},
      {{{1, 20000, 40000, false, true}, {2, 60000, 300000, true, true}}, 80000, 340000, true},
      {{{1, 20000, 40000, false, true}, {4, 60000, 300000, false, false}}, 80000, 340000, true},
      {{{1, 20000, 40000, false, true}, {4, 60000, 300000, false, true}}, 80000, 340000, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    BwaBench bench(DesiredConfig());
    uint32_t id = 1;
    for (const Stream& s : cases[i].streams) {
      DemandController* c = bench.Add(id++, s.media_type, s.low, s.high);
      c->stats.limits.flag = s.muted ? 1 : 0;
      c->stats.limits.has_data = s.sent ? 1 : 0;
    }
    NetworkInfo info;
    info.bandwidth_bps = 1'000'000;
    bench.bwa.allocate(info, 1000);
    const AllocLimits limits = bench.bwa.get_alloc_limits();
    EXPECT_EQ(limits.min_total_bps, cases[i].min_total) << i;
    EXPECT_EQ(limits.max_total_bps, cases[i].max_total) << i;
    EXPECT_EQ(limits.audio_only, cases[i].audio_only) << i;
    EXPECT_EQ(limits.fixed, INT64_MAX);
    EXPECT_FALSE(limits.unset.has_value());
  }
}

TEST(NetworkBwaTest, SubPipelinesComeAndGo) {
  BwaConfig config = DesiredConfig();
  config.screen_strategy.enable_qos_feedback_control = true;
  config.screen_strategy.peak_rate_window_size_ms = 700;
  BwaBench bench(config);
  bench.Add(1, 2, 1, 2);
  auto observer = BwaObserver(1, 4);
  bench.bwa.add_sub_pipeline(1, 1, observer);  // a second add keeps the first
  EXPECT_EQ(bench.made.size(), 1u);
  EXPECT_EQ(observer->rate_window_ms(), SessionObserver::kDefaultRateWindowMs);
  bench.bwa.update_sub_pipeline(9, 4, 1, observer);  // unknown: nothing
  EXPECT_EQ(bench.made.size(), 1u);
  bench.bwa.update_sub_pipeline(1, 4, std::nullopt, observer);
  ASSERT_EQ(bench.made.size(), 2u);
  EXPECT_EQ(bench.made[1]->mode, 1);  // screen, mode 7 -> default 1
  EXPECT_TRUE(bench.made[1]->feedback);
  EXPECT_EQ(observer->rate_window_ms(), 700);
  const uint8_t flags[8] = {0, 0, 0, 0, 1, 0, 0, 0};
  bench.bwa.set_sub_pipeline_flag(flags, 1);
  EXPECT_TRUE(bench.made[1]->flag);
  bench.bwa.remove_sub_pipeline(1);
  EXPECT_FALSE(bench.bwa.has_controller(1));

  // A factory that answers none leaves the sub-pipeline out, but its
  // observer still gets the strategy's window.
  VXNetworkBWA bare(config, nullptr,
                    [](uint8_t, std::shared_ptr<SessionObserver>) { return nullptr; });
  auto lone = BwaObserver(4, 4);
  bare.add_sub_pipeline(4, 4, lone);
  EXPECT_FALSE(bare.has_controller(4));
  EXPECT_EQ(lone->rate_window_ms(), 700);
}

// Without a factory the balancer makes real controllers: media type ->
// strategy record -> controller kind.
TEST(NetworkBwaTest, DefaultControllersFollowTheStrategyRecords) {
  BwaConfig config = DesiredConfig();  // audio 1, video 4, screen 7 (default 1)
  config.audio_strategy.peak_rate_window_size_ms = 200;
  config.video_strategy.peak_rate_window_size_ms = 400;
  config.screen_strategy.peak_rate_window_size_ms = 600;
  BwaConfig plain;  // audio 3, video 2 by default
  plain.desired_allocation = true;
  enum Kind { kRtx, kRtxFec, kForwardRtx, kExperimental };
  struct Case {
    const BwaConfig* config;
    int32_t media_type;
    std::optional<int32_t> content;
    Kind kind;
    uint8_t strategy_mode;  // of the record the controller holds
    int64_t window_ms;
  };
  const Case cases[] = {
      {&config, 1, std::nullopt, kRtx, 1, 200},
      {&config, 5, std::nullopt, kRtx, 1, 200},
      {&config, 2, std::nullopt, kExperimental, 4, 400},
      {&config, 4, 1, kRtx, 7, 600},
      {&config, 4, 0, kExperimental, 4, 400},
      {&config, 3, std::nullopt, kRtxFec, 0, 300},
      {&plain, 1, std::nullopt, kForwardRtx, 0, 300},
      {&plain, 2, std::nullopt, kRtxFec, 0, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "media " << c.media_type << " content "
                                    << c.content.value_or(-1));
    VXNetworkBWA bwa(*c.config, nullptr);
    auto observer = BwaObserver(6, c.media_type);
    bwa.add_sub_pipeline(6, c.media_type, observer);
    if (c.content) bwa.update_sub_pipeline(6, c.media_type, c.content, observer);
    VXResilienceControllerInterface* made = bwa.controller(6);
    ASSERT_NE(made, nullptr);
    const bool rtx = dynamic_cast<VXRtxResilienceController*>(made) != nullptr;
    const bool rtx_fec = dynamic_cast<VXRtxFecResilienceController*>(made) != nullptr;
    const bool forward = dynamic_cast<VXForwardRtxResilienceController*>(made) != nullptr;
    const bool experimental = dynamic_cast<VXExperimentalResilienceController*>(made) != nullptr;
    EXPECT_EQ(rtx, c.kind == kRtx);
    EXPECT_EQ(rtx_fec, c.kind == kRtxFec);
    EXPECT_EQ(forward, c.kind == kForwardRtx);
    EXPECT_EQ(experimental, c.kind == kExperimental);
    EXPECT_EQ(made->strategy().strategy_mode, c.strategy_mode);
    EXPECT_EQ(observer->rate_window_ms(), c.window_ms);
    EXPECT_EQ(bwa.get_sub_pipeline_status(6).controller[7], 100);
  }
}

// A round through a real controller: its statistics become the demand, the
// allocator's entry comes back to it and limits follow the session state.
TEST(NetworkBwaTest, RealControllerRoundUsesTheSessionObserver) {
  BwaConfig config;
  config.desired_allocation = true;
  config.video_strategy.strategy_mode = 1;
  VXNetworkBWA bwa(config, nullptr);
  auto observer = BwaObserver(3, 2);
  bwa.add_sub_pipeline(3, 2, observer);
  for (int64_t t = 0; t <= 1000; t += 100) observer->on_packet_sent(9, 4, 2000, true, t);
  observer->update_state(0, 300000, 1200000, 4, 100, 0, 1000);

  const VXResilienceStatistics stats = bwa.controller(3)->statistics(1000);
  const AllocationRequest demand = VXNetworkBWA::demand_of(stats, 3);
  EXPECT_EQ(demand.min_rate_bps, 300000u);
  EXPECT_EQ(demand.max_rate_bps, 1200000u);
  EXPECT_TRUE(demand.active);
  EXPECT_TRUE(demand.sends);
  EXPECT_EQ(demand.stream_id, 3);
  EXPECT_EQ(demand.media_type, 2);
  EXPECT_EQ(demand.sent_by_kind[0], observer->totals(1000, true).media);
  EXPECT_GT(demand.sent_by_kind[0], 0u);
  EXPECT_EQ(demand.realsend, stats.total_sent_bitrate);
  EXPECT_EQ(demand.ma, stats.max_redundant_bitrate);

  NetworkInfo info;
  info.bandwidth_bps = 3'000'000;
  const AllocationResults result = bwa.allocate(info, 1000);
  ASSERT_EQ(result.count(3), 1u);
  EXPECT_GT(result.at(3).allocated_bps, 0u);
  const AllocLimits limits = bwa.get_alloc_limits();
  EXPECT_EQ(limits.min_total_bps, 130000);  // 300000 capped
  EXPECT_EQ(limits.high_rate_sum, 1200000);
  EXPECT_FALSE(limits.audio_only);

  observer->update_state(1, 300000, 1200000, 4, 100, 0, 1000);  // muted video
  bwa.allocate(info, 1001);
  EXPECT_TRUE(bwa.get_alloc_limits().audio_only);

  // The record's flag reaches the controller: its rate factor is pinned.
  const uint8_t flags[8] = {0, 0, 0, 1, 0, 0, 0, 0};
  bwa.set_sub_pipeline_flag(flags, 3);
  EXPECT_FLOAT_EQ(bwa.controller(3)->statistics(1002).rate_factor, 0.2f);
  EXPECT_FLOAT_EQ(VXNetworkBWA::demand_of(bwa.controller(3)->statistics(1003), 3).factor, 0.2f);
}

TEST(NetworkBwaTest, DetailRoundsWaitTwoSecondsAfterAChange) {
  BwaBench bench(DesiredConfig());
  bench.Add(1, 2, 100000, 500000);
  struct Round {
    int64_t now;
    uint32_t bandwidth;
    bool detail;
  };
  // The change test compares with the information of the last detail round.
  const Round rounds[] = {{1000, 1000, false},  // changed, but within 2000 ms of 0
                          {2001, 1000, true},   {3000, 1200, false},
                          {4002, 1200, true},   {6003, 1230, false},
                          {6004, 50, true}};
  for (const Round& r : rounds) {
    corvane_test::RtcLogCapture log;
    NetworkInfo info;
    info.bandwidth_bps = r.bandwidth;
    bench.bwa.allocate(info, r.now);
    EXPECT_EQ(log.Count(rtc::LS_INFO, " bwa info, loss: "), r.detail ? 1 : 0) << r.now;
    EXPECT_EQ(log.Count(rtc::LS_INFO, " bwa info, sub_id: 1, bps: { bt/mi/be/ma: 0/100000/0/500000"),
              r.detail ? 1 : 0)
        << r.now;
  }
}

TEST(NetworkBwaTest, SessionObserverTable) {
  SessionObserver observer(1, 0, 2);
  observer.set_peak_window(1000);
  observer.on_packet_sent(7, 4, 1000, true, 0);
  observer.on_packet_sent(8, 2, 1000, false, 0);
  EXPECT_EQ(observer.stream_rate(7, 4, true, 0), 4000u);  // 1000 B over 2000 ms
  EXPECT_EQ(observer.total_rate(0), 8000u);              // 1000 B over 1000 ms
  observer.on_packet_sent(8, 2, 10, false, 10000);        // stream 7 updated 10000 ms ago stays
  EXPECT_TRUE(observer.has_stream(7, 4, true));
  observer.on_packet_sent(8, 2, 10, false, 10001);  // now 10001 ms: dropped
  EXPECT_FALSE(observer.has_stream(7, 4, true));
  observer.on_packet_sent(7, 4, 500, true, 10002);
  EXPECT_EQ(observer.stream_rate(7, 4, true, 10002), 2000u);  // restarted, empty counter

  struct Case {
    uint32_t first, second;
    int64_t now;
    uint32_t low, high;
    uint8_t recent;
  };
  for (const Case c : {Case{300, 100, 15001, 100, 300, 1}, Case{100, 300, 15002, 100, 300, 0},
                       Case{300, 0, 10002, 0, 0, 1}}) {
    observer.update_state(1, c.first, c.second, 1, 2, 3, c.now);
    const VXSessionLimits state = observer.limits();
    EXPECT_EQ(state.min_bitrate, c.low);
    EXPECT_EQ(state.max_bitrate, c.high);
    EXPECT_EQ(state.packets_per_frame, 1u);
    EXPECT_EQ(state.rtx_round_time_ms, 2u);
    EXPECT_EQ(state.further, 3u);
    EXPECT_EQ(state.has_data, 1);
    EXPECT_EQ(state.active, c.recent) << c.now;
    EXPECT_EQ(state.flag, 1);
  }
  SessionObserver fresh(2, 0, 1);
  fresh.update_state(0, 1, 2, 0, 0, 0, 0);
  EXPECT_EQ(fresh.limits().has_data, 0);
}

TEST(NetworkBwaTest, AllocatorLimitConfigTable) {
  const AllocatorConfig defaults = make_allocator_limit_config({}, {});
  EXPECT_EQ(defaults.statistics_threshold, 500u);
  EXPECT_EQ(defaults.extra_repair_count, 4u);
  EXPECT_EQ(defaults.repair_step, 1u);
  EXPECT_EQ(defaults.group_high_threshold, 100);
  EXPECT_EQ(defaults.group_low_threshold, 5);
  EXPECT_EQ(defaults.group_interval, 200);
  EXPECT_EQ(defaults.startup_hold_ms, 10000);
  EXPECT_EQ(defaults.receiver_rate, 0);
  EXPECT_EQ(defaults.averaged_loss, 1);
  EXPECT_EQ(defaults.overuse_numerator, 600);
  EXPECT_EQ(defaults.overuse_denominator, 100);
  EXPECT_EQ(defaults.audio_default_max_bps, 60000);
  EXPECT_EQ(defaults.other_default_max_bps, 100000);
  EXPECT_EQ(defaults.high_loss_cap_bps, 200000);

  struct Case {
    std::optional<int32_t> hold;
    std::optional<uint32_t> video_min;
    std::optional<int32_t> video_max;
    uint8_t receiver_rate;
    int32_t max_after;
  };
  const Case cases[] = {{4999, std::nullopt, std::nullopt, 1, 0},
                        {5000, std::nullopt, std::nullopt, 0, 0},
                        {std::nullopt, 300000, 200000, 0, 300000},
                        {std::nullopt, 300000, 0, 0, 0},
                        {std::nullopt, 100000, 200000, 0, 200000}};
  for (const Case& c : cases) {
    AllocatorLimitSource first, second;
    first.startup_hold_ms = c.hold;
    first.video_min_bps = c.video_min;
    second.video_max_bps = c.video_max;
    const AllocatorConfig config = make_allocator_limit_config(first, second);
    EXPECT_EQ(config.receiver_rate, c.receiver_rate);
    EXPECT_EQ(config.video_max_bps, c.max_after);
  }
  AllocatorLimitSource first, second;
  first.group_size = 1;
  second.group_size = 0;  // the second record wins where both carry a value
  first.fec_cap_type2 = 9;
  const AllocatorConfig both = make_allocator_limit_config(first, second);
  EXPECT_EQ(both.group_size, 0);
  EXPECT_EQ(both.fec_cap_type2, 9);
}

}  // namespace
}  // namespace vexa
