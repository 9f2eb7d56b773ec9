#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/resilience_controller/vx_qos_feedback_observer.h"
#include "src/vexa/nodes/network/resilience_controller/vx_resilience_controller.h"

namespace vexa {
namespace {

VXNetworkInformation ResilienceNet(float loss, int32_t rtt_ms, int32_t delay_ms = 0, bool congested = false) {
  VXNetworkInformation info;
  info.loss = loss;
  info.rtt_ms = rtt_ms;
  info.delay_ms = delay_ms;
  info.congested = congested;
  return info;
}

std::shared_ptr<SessionObserver> ResilienceObserver(int32_t media_type = 2, uint32_t min_bps = 100000,
                                          uint32_t max_bps = 1000000, uint32_t per_frame = 0,
                                          uint32_t round_ms = 0) {
  auto observer = std::make_shared<SessionObserver>(9, 1, media_type);
  UpdateSessionLimits(observer.get(), 1, min_bps, max_bps, per_frame, round_ms, 0, 0);
  return observer;
}

TEST(ResilienceControllerTest, StrategyTypeChoosesTheController) {
  struct Case {
    int32_t type;
    const char* want;
  };
  const Case cases[] = {{0, "RtxFec"}, {1, "Rtx"},          {2, "RtxFec"},
                        {3, "ForwardRtx"}, {4, "Experimental"}, {7, "RtxFec"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto controller = CreateResilienceController(c.type, ResilienceObserver());
    const char* got = dynamic_cast<VXExperimentalResilienceController*>(controller.get()) ? "Experimental"
                      : dynamic_cast<VXForwardRtxResilienceController*>(controller.get()) ? "ForwardRtx"
                      : dynamic_cast<VXRtxFecResilienceController*>(controller.get())     ? "RtxFec"
                      : dynamic_cast<VXRtxResilienceController*>(controller.get())        ? "Rtx"
                                                                                            : "?";
    EXPECT_STREQ(got, c.want);
  }
}

// Constant loss x for n rounds smooths to x × (1 − 0.9^n): 0.3 → 8.13 % after
// three rounds, 0.5 → 13.55 %.
TEST(ResilienceControllerTest, RtxFecRateFollowsSmoothedLoss) {
  struct Case {
    const char* name;
    uint8_t max_fec_times;
    float min_fec_ratio;
    float loss;
    int32_t delay_ms;
    std::vector<int32_t> rates;  // normal rate after each round
    int32_t cap;                 // after the last round
    float max_redundancy;
  };
  const Case cases[] = {
      // M = 8: 255 × 8 / 92 × 2 = 44 → the quarter step, 63.
      {"8 % loss, one step", 1, 0, 0.3f, 100, {0, 0, 63}, 75, 2.0f},
      // M = 13, short delay: 76 → the half step.
      {"13 % loss, short delay", 1, 0, 0.5f, 100, {0, 0, 127}, 152, 2.0f},
      // M = 13 and a delay of 200 ms or more: the whole budget.
      {"13 % loss, long delay", 1, 0, 0.5f, 250, {0, 0, 255}, 306, 2.0f},
      // F = 2: o = 510, 88 → the quarter of 510.
      {"two times", 2, 0, 0.3f, 100, {0, 0, 127}, 152, 3.0f},
      // The floor applies from the first round.
      {"floor", 1, 0.5f, 0.3f, 100, {127, 127, 127}, 152, 2.0f},
      {"no loss", 1, 0, 0.0f, 100, {0, 0, 0}, 0, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto controller = CreateResilienceController(2, ResilienceObserver());
    VXResilienceStrategy strategy;
    strategy.max_fec_times = c.max_fec_times;
    strategy.min_fec_ratio = c.min_fec_ratio;
    controller->set_strategy(strategy);
    for (size_t i = 0; i < c.rates.size(); ++i) {
      controller->update(ResilienceNet(c.loss, 50, c.delay_ms), 1000000, 1000 + 100 * static_cast<int64_t>(i));
      EXPECT_EQ(controller->fec_parameters().fec_rate, c.rates[i]) << "round " << i;
      EXPECT_EQ(controller->key_frame_fec_parameters().fec_rate, c.rates[i]);
    }
    EXPECT_EQ(controller->fec_parameters().fec_cap, c.cap);
    EXPECT_EQ(controller->fec_parameters().min_fec_packets, 1u);
    EXPECT_EQ(controller->key_frame_fec_parameters().min_fec_packets, 3u);
    EXPECT_FLOAT_EQ(controller->max_redundancy_ratio(), c.max_redundancy);
    EXPECT_FLOAT_EQ(controller->upper_redundancy(), c.rates.back() / 255.0f);
  }
}

TEST(ResilienceControllerTest, RtxFecDropsFecWhileCongestedWithoutLoss) {
  auto controller = CreateResilienceController(2, ResilienceObserver());
  VXResilienceStrategy strategy;
  strategy.max_fec_times = 1;
  controller->set_strategy(strategy);
  for (int i = 0; i < 3; ++i) controller->update(ResilienceNet(0.5f, 50, 250), 1000000, 100 * i);
  ASSERT_EQ(controller->fec_parameters().fec_rate, 255);
  controller->update(ResilienceNet(0, 50, 250, true), 1000000, 1000);  // congestion signal
  controller->update(ResilienceNet(0, 50, 250), 1000000, 1501);        // 501 ms without loss
  EXPECT_TRUE(controller->fec_control().is_no_fec());
  EXPECT_EQ(controller->fec_parameters().fec_rate, 0);
  EXPECT_EQ(controller->key_frame_fec_parameters().min_fec_packets, 0u);
}

TEST(ResilienceControllerTest, RtxAddsNoFec) {
  auto controller = CreateResilienceController(1, ResilienceObserver());
  VXResilienceStrategy strategy;
  strategy.rtx_max_redundancy = 0.5f;
  controller->set_strategy(strategy);
  for (int i = 0; i < 5; ++i) controller->update(ResilienceNet(0.4f, 50, 300), 1000000, 100 * i);
  EXPECT_EQ(controller->fec_parameters().fec_rate, 0);
  EXPECT_FLOAT_EQ(controller->max_redundancy_ratio(), 0.5f);
  EXPECT_GT(controller->smoothed_loss(), 0.0f);
}

TEST(ResilienceControllerTest, ForwardRtxLevelsWithHysteresis) {
  struct Step {
    int64_t t;
    float loss;
    int32_t rtt;
    uint64_t copies;
    int32_t second_count;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"rise at once, fall one level per 10 s",
       {{0, 0.3f, 200, 2, 2},
        {5000, 0.0f, 200, 2, 1},
        {10000, 0.0f, 200, 1, 1},
        {19999, 0.0f, 200, 1, 1},
        {20000, 0.0f, 200, 0, 1}}},
      {"low RTT caps the level at 1", {{0, 0.6f, 50, 1, 3}}},
      {"high RTT adds two to the second count", {{0, 1.0f, 400, 4, 6}, {100, 0.56f, 399, 4, 3}}},
      {"thresholds", {{0, 0.09f, 200, 0, 1}, {100, 0.1f, 200, 1, 1}, {200, 0.55f, 200, 3, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = CreateResilienceController(3, ResilienceObserver());
    auto* controller = static_cast<VXForwardRtxResilienceController*>(owned.get());
    for (const Step& s : c.steps) {
      controller->update(ResilienceNet(s.loss, s.rtt), 1000000, s.t);
      const VXForwardRtxParameters p = controller->forward_rtx_parameters();
      EXPECT_EQ(p.copies, s.copies) << "t=" << s.t;
      EXPECT_EQ(p.second_count, s.second_count) << "t=" << s.t;
      EXPECT_EQ(p.spacing_ms, 400);
      EXPECT_FLOAT_EQ(controller->upper_redundancy(), static_cast<float>(s.copies));
    }
    EXPECT_FLOAT_EQ(controller->max_redundancy_ratio(), 5.0f);
  }
}

TEST(ResilienceControllerTest, AllocationSplitsMediaAndProtection) {
  struct Case {
    const char* name;
    uint32_t allocated;
    int32_t mode;
    bool with_fec;  // RtxFec at 8 % loss (rate 63) or plain Rtx
    uint32_t want_encoder;
  };
  const Case cases[] = {
      {"no protection", 500000, 0, false, 500000},
      {"fec takes its share", 500000, 0, true, static_cast<uint32_t>(500000 / (1 + 63 / 255.0))},
      {"capped at the maximum", 1500000, 0, false, 1000000},
      {"raised to the minimum", 50000, 0, false, 100000},
      {"mode 1 snaps above 95 %", 960000, 1, false, 1000000},
      {"mode 0 does not snap", 960000, 0, false, 960000},
      {"mode 1 below 95 %", 940000, 1, false, 940000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto controller = CreateResilienceController(c.with_fec ? 2 : 1, ResilienceObserver());
    VXResilienceStrategy strategy;
    strategy.max_fec_times = 1;
    controller->set_strategy(strategy);
    for (int i = 0; i < 3; ++i) controller->update(ResilienceNet(c.with_fec ? 0.3f : 0, 50, 100), 0, 100 * i);
    VXResilienceAllocation entry;
    entry.allocated_bps = c.allocated;
    entry.mode = c.mode;
    controller->allocate(entry);
    EXPECT_NEAR(entry.encoder_bps, c.want_encoder, 1.0);
    EXPECT_EQ(entry.protection_bps, c.allocated > entry.encoder_bps ? c.allocated - entry.encoder_bps : 0);
    EXPECT_TRUE(entry.spare);
    if (c.with_fec) {
      // The spare share pays for nearly all of the planned FEC.
      EXPECT_NEAR(entry.fec.fec_rate, 63, 1);
      EXPECT_EQ(entry.fec.fec_cap, entry.fec.fec_rate);
      EXPECT_EQ(entry.key_frame_fec.min_fec_packets, 3u);
    } else {
      EXPECT_EQ(entry.fec.fec_rate, 0);
    }
  }
}

TEST(ResilienceControllerTest, QosLimitBoundsTheMediaBitrate) {
  auto qos = std::make_shared<QosFeedbackObserver>();
  VXNetQoSFeedbackInfo info;
  info.media_ssrc = 0x5555;
  info.qos_value1 = 300;
  info.media_target_bitrate_kbps = 400;
  qos->OnQosFeedback(info, 9, 1000);
  ASSERT_TRUE(qos->GetStreamFeedback(9).valid);

  struct Case {
    bool enabled;
    uint32_t want_encoder;
    uint32_t want_min_media;
  };
  const Case cases[] = {{true, 400000, 100000}, {false, 900000, 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enabled);
    auto controller = CreateResilienceController(1, ResilienceObserver());
    VXResilienceStrategy strategy;
    strategy.enable_qos_feedback_control = c.enabled;
    controller->set_strategy(strategy);
    controller->set_pipeline_id(9);
    controller->set_qos_feedback_table(qos);
    controller->update(ResilienceNet(0, 50), 0, 1000);
    VXResilienceAllocation entry;
    entry.allocated_bps = 900000;
    controller->allocate(entry);
    EXPECT_EQ(entry.encoder_bps, c.want_encoder);
    EXPECT_EQ(controller->min_media_bitrate(), c.want_min_media);
  }
}

TEST(ResilienceControllerTest, RateFactorShrinksOnBurstsAndRecovers) {
  auto observer = ResilienceObserver();
  auto controller = CreateResilienceController(2, observer);
  // Steady 1000 bytes per 100 ms for 2 s, then a burst of 20000 bytes.
  for (int64_t t = 0; t < 2000; t += 100) UpdateStreamSendRate(observer.get(), 1, 4, 1000, true, t);
  UpdateStreamSendRate(observer.get(), 1, 4, 20000, true, 2000);
  const double peak = observer->total_rate(2000);
  const double media = observer->totals(2000, true).media;
  ASSERT_GT(peak * 0.75, media) << "the fixture must be a burst";
  controller->statistics(2000);
  EXPECT_NEAR(controller->rate_factor(), std::max(0.2, media / peak), 1e-4);

  // No burst any more: doubles back at most once per second, up to 1.
  const float shrunk = controller->rate_factor();
  controller->statistics(2500);
  EXPECT_FLOAT_EQ(controller->rate_factor(), shrunk);
  controller->statistics(3000);
  EXPECT_FLOAT_EQ(controller->rate_factor(), std::min(1.0f, 2 * shrunk));
  controller->statistics(4000);
  controller->statistics(5000);
  EXPECT_FLOAT_EQ(controller->rate_factor(), 1.0f);

  controller->set_rate_factor_pinned(true);
  controller->statistics(6000);
  EXPECT_FLOAT_EQ(controller->rate_factor(), 0.2f);
}

TEST(ResilienceControllerTest, StatisticsReportMeasuredShares) {
  auto observer = ResilienceObserver();
  auto controller = CreateResilienceController(1, observer);
  UpdateStreamSendRate(observer.get(), 1, 4, 10000, true, 1000);  // 40000 bit/s
  UpdateStreamSendRate(observer.get(), 1, 2, 2000, true, 1000);   // 8000
  UpdateStreamSendRate(observer.get(), 1, 1, 1000, true, 1000);   // 4000
  const VXResilienceStatistics s = controller->statistics(1000);
  EXPECT_EQ(s.totals.media, 40000);
  EXPECT_EQ(s.pipeline_id, 9u);
  EXPECT_EQ(s.total_sent_bitrate, 52000u);
  EXPECT_FALSE(s.limits_flag_inverted);
  const VXResiliencePercentages p = controller->percentages();
  EXPECT_EQ(p[0], 40000);
  EXPECT_EQ(p[1], 30);  // (4000 + 8000) / 40000
  EXPECT_EQ(p[2], 20);
  EXPECT_EQ(p[3], 100);  // no applied FEC yet
}

// ---- loss-probability strategy

TEST(ExperimentalResilienceTest, ModelFindsTheFewestRepairPackets) {
  struct Case {
    int32_t media, budget, rounds;
    double q, probability;
    int32_t want;
  };
  // One media packet at 10 % loss: S(0) = 0.9, S(1) = 0.99, S(2) = 0.999;
  // one retransmission round lifts S(0) to 0.99 and S(1) to 0.999.
  const Case cases[] = {
      {8, 8, 0, 0.0, 0.995, 0}, {1, 2, 0, 0.1, 0.995, 2}, {1, 2, 1, 0.1, 0.995, 1},
      {1, 1, 0, 0.1, 0.995, -1}, {1, 0, 0, 0.1, 0.9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.media << "/" << c.budget << "/" << c.rounds << " q=" << c.q);
    EXPECT_EQ(VXExperimentalResilienceController::RequiredFecPackets(c.media, c.budget, c.rounds,
                                                                     c.q, c.probability),
              c.want);
  }
  // More loss never needs fewer packets.
  int32_t last = 0;
  for (double q = 0.0; q <= 0.5; q += 0.05) {
    const int32_t n = VXExperimentalResilienceController::RequiredFecPackets(8, 16, 1, q, 0.995);
    ASSERT_GE(n, 0);
    EXPECT_GE(n, last) << q;
    last = n;
  }
}

struct ExperimentalRun {
  int32_t media_type = 1;
  uint8_t max_fec_times = 1;
  float loss = 0.1f;
  float loss_increase = 0.05f;
  float recover_probability = 0.995f;
  int32_t discount_fec_kbps = 0;
  uint32_t bandwidth = 1000000;
  uint32_t per_frame = 0;
  int updates = 1;
};

std::unique_ptr<VXExperimentalResilienceController> RunExperimentalRounds(const ExperimentalRun& r) {
  auto controller = std::make_unique<VXExperimentalResilienceController>(
      ResilienceObserver(r.media_type, 100000, 1000000, r.per_frame, 0));
  VXResilienceStrategy strategy;
  strategy.max_fec_times = r.max_fec_times;
  strategy.loss_increase = r.loss_increase;
  strategy.recover_probability = r.recover_probability;
  strategy.discount_fec_kbps = r.discount_fec_kbps;
  controller->set_strategy(strategy);
  for (int i = 0; i < r.updates; ++i) controller->update(ResilienceNet(r.loss, 100), r.bandwidth, 1000 * (i + 1));
  return controller;
}

TEST(ExperimentalResilienceTest, DecisionsByLossAndBudget) {
  // RTT 100 and no measured round time: rounds = floor(500 / 130 + 0.2) = 4.
  // The model's own answer for an audio group of 8 (its table is checked above).
  const auto expected_rate = [](float model_loss, float probability) {
    const double q = static_cast<double>(0.05f + model_loss);
    const int32_t n = VXExperimentalResilienceController::RequiredFecPackets(8, 8, 4, q, probability);
    return (n < 0 ? 8 : n) * 255 / 8;
  };
  const int32_t modelled_rate = expected_rate(0.25f, 0.995f);
  const int32_t moderate_rate = expected_rate(0.3f, 0.9999f);
  struct Case {
    const char* name;
    ExperimentalRun run;
    int32_t rate, cap;
    uint32_t normal_counts, key_counts;
  };
  ExperimentalRun no_times;
  no_times.max_fec_times = 0;
  ExperimentalRun lossless;
  lossless.loss = 0;
  lossless.loss_increase = 0;
  ExperimentalRun unreachable;
  unreachable.loss = 0.5f;
  unreachable.recover_probability = 0.9999f;
  ExperimentalRun modelled;
  modelled.loss = 0.25f;
  ExperimentalRun discounted = unreachable;
  discounted.discount_fec_kbps = 1000;
  discounted.bandwidth = 600000;
  ExperimentalRun faded = discounted;
  faded.bandwidth = 500000;
  ExperimentalRun moderate;
  moderate.loss = 0.3f;
  moderate.recover_probability = 0.9999f;
  const Case cases[] = {
      {"max_fec_times 0 adds nothing", no_times, 0, 0, 2, 3},
      {"no loss needs nothing", lossless, 0, 0, 2, 3},
      {"unreachable target uses the whole budget", unreachable, 255, 306, 4, 6},
      {"audio groups are 8 packets", modelled, modelled_rate, static_cast<int32_t>(1.2 * modelled_rate), 3, 4},
      {"bandwidth below the discount scales by 0.2", discounted, 51, 61, 4, 6},
      {"at half the discount FEC is off", faded, 0, 0, 4, 6},
      {"model loss above 0.2 raises the counts", moderate, moderate_rate,
       static_cast<int32_t>(1.2 * moderate_rate), 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto controller = RunExperimentalRounds(c.run);
    EXPECT_EQ(controller->fec_parameters().fec_rate, c.rate);
    EXPECT_EQ(controller->key_frame_fec_parameters().fec_rate, c.rate);
    EXPECT_EQ(controller->fec_parameters().fec_cap, c.cap);
    EXPECT_EQ(controller->fec_parameters().min_fec_packets, c.normal_counts);
    EXPECT_EQ(controller->key_frame_fec_parameters().min_fec_packets, c.key_counts);
  }
}

TEST(ExperimentalResilienceTest, VideoGroupsFollowPacketsPerFrame) {
  ExperimentalRun run;
  run.media_type = 2;
  run.per_frame = 2;
  run.loss = 0.5f;
  run.recover_probability = 0.9999f;  // out of reach: n' = E = group size
  auto first = RunExperimentalRounds(run);
  EXPECT_EQ(first->fec_parameters().fec_rate, 0) << "no key-frame counts yet: group of 0";
  run.updates = 2;
  auto second = RunExperimentalRounds(run);
  // Group = min(10, 2 × 6, 8) = 8 after the first update set the key counts to 6.
  EXPECT_EQ(second->fec_parameters().fec_rate, 255);
}

TEST(ExperimentalResilienceTest, SameInputsReadTheCache) {
  ExperimentalRun run;
  run.loss = 0;
  run.loss_increase = 0.1f;
  run.updates = 3;
  auto controller = RunExperimentalRounds(run);
  EXPECT_EQ(controller->model_runs(), 1u);
  controller->update(ResilienceNet(0.9f, 100), 1000000, 9000);  // new loss percent
  EXPECT_EQ(controller->model_runs(), 2u);
}

}  // namespace
}  // namespace vexa
