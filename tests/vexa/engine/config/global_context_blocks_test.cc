// The global context's runtime blocks: what a fresh context holds, the
// limits its engine counters clamp to, and the one place of each engine-wide
// rate.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_recv_stats.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_blocks.h"

namespace vexa {
namespace {

TEST(GlobalContextBlocksTest, EngineCountersClampEachReadToItsLimit) {
  VXGlobalContext context;
  VXEngineCounters& counters = context.pipeline_stats().engine_counters;
  struct Case {
    VXClampedDelta* counter;
    int32_t limit;
  };
  const Case cases[] = {
      {&counters.leading[0], 999},      {&counters.leading[1], 999},
      {&counters.middle[0], 9999},      {&counters.middle[1], 9999},
      {&counters.middle[2], 999999999}, {&counters.middle[3], 999999999},
      {&counters.middle[4], 9999},      {&counters.trailing[0], 40},
      {&counters.trailing[1], 99},      {&counters.trailing[2], 99},
      {&counters.trailing[3], 99},      {&counters.trailing[4], 99},
      {&counters.trailing[5], 99},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    EXPECT_EQ(0, c.counter->take()) << "a fresh counter has not grown";
    c.counter->add(c.limit - 1);
    EXPECT_EQ(c.limit - 1, c.counter->take()) << "growth below the limit passes";
    c.counter->add(c.limit);
    c.counter->add(5);
    EXPECT_EQ(c.limit, c.counter->take()) << "growth above the limit is clamped";
    c.counter->set(0);
    EXPECT_EQ(0, c.counter->take()) << "a decrease reads as the lower limit 0";
  }
  for (const auto& total : counters.totals) EXPECT_EQ(0, total.load());
}

TEST(GlobalContextBlocksTest, ValueHistoryKeepsTheLastTen) {
  VXGlobalContext context;
  VXEngineCounters& counters = context.pipeline_stats().engine_counters;
  size_t count = 99;
  counters.history_in_order(&count);
  EXPECT_EQ(0u, count);
  for (int64_t v = 1; v <= 3; ++v) counters.push_history(v);
  std::array<int64_t, 10> held = counters.history_in_order(&count);
  ASSERT_EQ(3u, count);
  EXPECT_EQ(1, held[0]);
  EXPECT_EQ(3, held[2]);
  for (int64_t v = 4; v <= 13; ++v) counters.push_history(v);
  held = counters.history_in_order(&count);
  ASSERT_EQ(10u, count);
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(static_cast<int64_t>(i) + 4, held[i]) << i;
}

TEST(GlobalContextBlocksTest, EngineRatesLiveOnlyInThePipelineBlock) {
  VXGlobalContext context;
  VXPipelineStats& stats = context.pipeline_stats();
  struct Case {
    const char* name;
    std::unique_ptr<VXRateCounter>* block;
    std::unique_ptr<VXRateCounter>* context_name;
  };
  const Case cases[] = {
      {"send", &stats.send_rate, &context.engine_send_rate},
      {"receive", &stats.receive_rate, &context.engine_receive_rate},
      {"rtcp send", &stats.rtcp_send_rate, &context.rtcp_send_rate},
      {"rtcp receive", &stats.rtcp_recv_rate, &context.rtcp_recv_rate},
  };
  uint64_t bits = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.block, c.context_name) << "one counter under both names";
    ASSERT_NE(nullptr, c.block->get());
    EXPECT_EQ(0u, (*c.block)->total());
    (*c.context_name)->update_at(bits, 1000);
    EXPECT_EQ(bits, (*c.block)->total());
    bits += 100;
  }
  // The four counters are distinct.
  EXPECT_EQ(100u, stats.send_rate->total());
  EXPECT_EQ(400u, stats.rtcp_recv_rate->total());
}

TEST(GlobalContextBlocksTest, FreshBlocksHoldTheirStartingValues) {
  VXGlobalContext context;
  const VXNetworkStateRecord& network = context.network_state();
  EXPECT_FALSE(network.state_valid.load());
  EXPECT_EQ(0, network.connection_kind.load());
  EXPECT_EQ(0u, network.available_bitrate_bps.load());
  EXPECT_EQ(0, network.rtt_ms.load());
  EXPECT_EQ("", network.connection_type());
  ASSERT_NE(nullptr, network.engine_rate);
  EXPECT_EQ(0u, network.engine_rate->total());
  const VXTransportSummary& summary = context.transport_summary();
  EXPECT_FALSE(summary.valid.load());
  ASSERT_NE(nullptr, summary.engine_rate);
  EXPECT_EQ(0u, summary.engine_rate->total());
  EXPECT_EQ(0u, context.measurements().reported_stall_threshold_ms.load());
  EXPECT_EQ(0.0, context.measurements().send_bandwidth_kbps.load());
  EXPECT_FALSE(context.node_flags().all_audio_sends_silent.load());
  EXPECT_FALSE(context.node_flags().local_mute.load());
  EXPECT_TRUE(context.node_flags().remote_audio_muted().empty());
  EXPECT_EQ(0u, context.pipeline_stats().quality_figure.load());
  EXPECT_EQ(0, context.pipeline_stats().arrival_history->loss_percent());
  EXPECT_EQ(nullptr, context.model_downloader_provider);
  EXPECT_EQ(nullptr, context.hw_device_context);
  EXPECT_EQ(0, context.audio_engine_value.load());
}

// The state blocks' rates are built with 500 ms x 4 buckets: fed alike,
// each answers as a counter of that shape does, and unlike the pipeline
// block's 100 ms x 20.
TEST(GlobalContextBlocksTest, StateBlockRatesCountInFourHalfSecondBuckets) {
  VXGlobalContext context;
  for (VXRateCounter* rate :
       {context.network_state().engine_rate.get(), context.transport_summary().engine_rate.get()}) {
    VXRateCounter same(500, 4);
    VXRateCounter other(100, 20);
    const int64_t times[] = {10000, 10050, 10400, 10500, 10900, 11300, 11700};
    for (int64_t t : times) {
      rate->update_at(1000, t);
      same.update_at(1000, t);
      other.update_at(1000, t);
    }
    bool differs = false;
    for (int64_t now : {11800, 12000, 12300, 12900}) {
      for (int64_t interval : {500, 1000, 2000}) {
        EXPECT_DOUBLE_EQ(same.rate_at(interval, now), rate->rate_at(interval, now))
            << now << " " << interval;
        differs = differs || other.rate_at(interval, now) != same.rate_at(interval, now);
      }
    }
    EXPECT_TRUE(differs) << "the queries tell the two shapes apart";
  }
}

TEST(GlobalContextBlocksTest, SummaryEventsAreTakenOnce) {
  VXGlobalContext context;
  VXTransportSummary& summary = context.transport_summary();
  EXPECT_EQ(0u, summary.take_events());
  for (int i = 0; i < 3; ++i) summary.count_event();
  EXPECT_EQ(3u, summary.take_events());
  EXPECT_EQ(0u, summary.take_events()) << "the take resets the count";
  summary.set_text("relay");
  EXPECT_EQ("relay", summary.text());
}

TEST(GlobalContextBlocksTest, RemoteAudioMutesFollowTheirTracks) {
  VXGlobalContext context;
  VXNodeRuntimeFlags& flags = context.node_flags();
  flags.set_remote_audio_muted(5, true);
  flags.set_remote_audio_muted(2, false);
  flags.set_remote_audio_muted(5, false);
  EXPECT_EQ((std::map<int32_t, bool>{{2, false}, {5, false}}), flags.remote_audio_muted());
  flags.erase_remote_audio(2);
  flags.erase_remote_audio(77);
  EXPECT_EQ((std::map<int32_t, bool>{{5, false}}), flags.remote_audio_muted());
}

// The arrival history is built with a window of 300 and a guard of 20: it
// answers only once 320 numbers are covered, then counts the 300 before the
// newest 20.
TEST(GlobalContextBlocksTest, ArrivalHistoryWindowAndGuard) {
  VXGlobalContext context;
  VXSeqWindowLoss& history = *context.pipeline_stats().arrival_history;
  const int64_t now = SteadyTimeMillis();
  for (uint16_t s = 0; s < 319; ++s) {
    if (s % 10 != 5) history.update(s, now);
  }
  EXPECT_EQ(0, history.loss_percent()) << "319 numbers covered";
  history.update(319, now);
  EXPECT_EQ(10, history.loss_percent());
}

}  // namespace
}  // namespace vexa
