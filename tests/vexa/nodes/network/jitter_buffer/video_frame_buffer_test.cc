// Video frame buffer: insertion and continuity, release in decode order with
// the timing model on a hand-moved clock, late frames, superframes, smoothing
// statistics and long-term-reference acknowledgements.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <atomic>
#include <chrono>
#include <thread>

#include "src/vexa/core/vx_video_recv_stats.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_buffer2.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_jitter_estimator.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_vcm_timing.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa::video_coding {
namespace {

constexpr int64_t kStartMs = 100000;

class FbTestFrame : public VXNetEncodedFrame {
 public:
  int64_t ReceivedTime() const override { return received_ms; }
  int64_t FirstPacketReceivedTime() const override { return first_received_ms; }
  int64_t PacketArrivalStamp() const override { return received_ms; }
  bool WasRetransmitted() const override { return retransmitted; }
  uint16_t stream_event_session_id() const override { return 0; }
  uint16_t local_stream_event_session_id() const override { return 0; }
  uint16_t last_seq_num() const override { return seq; }
  std::shared_ptr<RTPVideoHeader> GetRtpVideoHeader() const override { return header; }

  int64_t received_ms = 0;
  int64_t first_received_ms = 0;
  uint16_t seq = 0;
  bool retransmitted = false;
  std::shared_ptr<RTPVideoHeader> header;
};

std::unique_ptr<FbTestFrame> FbFrame(int64_t pid, uint32_t ts, std::vector<int64_t> refs,
                                     int64_t received_ms, uint16_t seq = 0, size_t bytes = 4) {
  auto f = std::make_unique<FbTestFrame>();
  f->id = {pid, 0};
  f->rtp_timestamp_ = ts;
  f->num_references = refs.size();
  for (size_t i = 0; i < refs.size() && i < VXNetEncodedFrame::kMaxFrameReferences; ++i) {
    f->references[i] = refs[i];
  }
  f->frame_type_ = refs.empty() ? 3 : 4;
  f->received_ms = received_ms;
  f->first_received_ms = received_ms;
  f->seq = seq;
  f->AllocateBitstream(bytes);
  for (size_t i = 0; i < bytes; ++i) f->mutable_data()[i] = static_cast<uint8_t>(pid * 16 + i);
  return f;
}

// Records the acknowledgements the buffer sends.
struct FbAckRecorder : RevFrameAckSender {
  struct Ack {
    uint16_t seq;
    int32_t repeat;
    bool recent_event;
    std::vector<uint16_t> ids;
    int32_t stream_index;
  };
  void SendFrameAck(int32_t, bool, const std::vector<uint16_t>&, int32_t) override {}
  void SendFrameAckUpTo(uint16_t seq_num, int32_t flag_a, bool flag_b,
                        const std::vector<uint16_t>& frame_ids, int32_t stream_index) override {
    acks.push_back({seq_num, flag_a, flag_b, frame_ids, stream_index});
  }
  std::vector<Ack> acks;
};

// An estimator with a fixed frame interval and jitter estimate.
struct FbFixedEstimator : VXNetVCMJitterEstimator {
  explicit FbFixedEstimator(const VXClock* clock) : VXNetVCMJitterEstimator(clock) {}
  int32_t get_jitter_estimate(double) override { return estimate; }
  double expected_frame_interval_ms() override { return interval; }
  double get_frame_rate() override { return 1000.0 / interval; }
  int32_t estimate = 100;
  double interval = 40;
};

struct FbRig {
  corvane_test::ManualVXClock clock{kStartMs};
  VXNetVCMTiming timing{&clock};
  FbFixedEstimator estimator{&clock};
  FbAckRecorder recorder;
  VXNetFrameBuffer buffer{&clock, &estimator, &timing, &recorder};

  int64_t Insert(std::unique_ptr<FbTestFrame> f, bool* continuous = nullptr) {
    return buffer.InsertFrame(std::move(f), continuous);
  }
  // Next frame without waiting; answers the picture id or -result-code - 10.
  int64_t Pull(bool keyframe_required = false,
               std::unique_ptr<VXNetEncodedFrame>* keep = nullptr) {
    std::unique_ptr<VXNetEncodedFrame> out;
    const int32_t r = buffer.NextFrame(0, &out, keyframe_required);
    if (r != VXNetFrameBuffer::kFrameFound) return -10 - r;
    const int64_t pid = out->id.picture_id;
    if (keep != nullptr) *keep = std::move(out);
    return pid;
  }
};

TEST(VideoFrameBufferTest, InsertionRejectsBadFramesAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::vector<int64_t> refs;
    bool inter_layer;
    uint8_t layer;
  };
  const Case cases[] = {
      {"own id", {10}, false, 0},
      {"larger id", {11}, false, 0},
      {"duplicate reference", {8, 8}, false, 0},
      {"inter-layer on layer 0", {}, true, 0},
  };
  for (const Case& c : cases) {
    FbRig rig;
    auto f = FbFrame(10, 900, c.refs, kStartMs);
    f->inter_layer_predicted = c.inter_layer;
    f->id.spatial_layer = c.layer;
    bool continuous = false;
    EXPECT_EQ(rig.Insert(std::move(f), &continuous), -1) << c.name;
    EXPECT_FALSE(continuous) << c.name;
    EXPECT_EQ(rig.buffer.Size(), 0u) << c.name;
  }
  FbRig rig;
  EXPECT_EQ(rig.buffer.InsertFrame(nullptr), -1);
  EXPECT_EQ(rig.Insert(FbFrame(1, 0, {}, kStartMs)), 1);
  // The same id again is dropped; the buffer keeps the first.
  EXPECT_EQ(rig.Insert(FbFrame(1, 0, {}, kStartMs)), 1);
  EXPECT_EQ(rig.buffer.Size(), 1u);
}

TEST(VideoFrameBufferTest, MissingReferenceHoldsContinuityUntilItArrives) {
  FbRig rig;
  bool continuous = false;
  EXPECT_EQ(rig.Insert(FbFrame(3, 6000, {2}, kStartMs), &continuous), -1);
  EXPECT_FALSE(continuous);
  EXPECT_EQ(rig.buffer.Size(), 2u);  // frame 3 and a placeholder for 2
  EXPECT_EQ(rig.Pull(), -11);        // nothing continuous: timeout
  EXPECT_EQ(rig.Insert(FbFrame(2, 3000, {1}, kStartMs)), -1);
  EXPECT_EQ(rig.Insert(FbFrame(1, 0, {}, kStartMs), &continuous), 3);
  EXPECT_TRUE(continuous);
  // Released in decode order whatever the insertion order was.
  EXPECT_EQ(rig.Pull(), 1);
  EXPECT_EQ(rig.Pull(), 2);
  EXPECT_EQ(rig.Pull(), 3);
  EXPECT_EQ(rig.Pull(), -11);
  EXPECT_EQ(rig.buffer.Size(), 0u);
}

TEST(VideoFrameBufferTest, FullBufferDropsDeltaFramesAndAKeyFrameClearsIt) {
  FbRig rig;
  // 400 frames, each waiting for a missing reference: 800 entries.
  for (int64_t p = 0; p < 400; ++p) rig.Insert(FbFrame(2 * p + 1, 0, {2 * p}, kStartMs));
  ASSERT_EQ(rig.buffer.Size(), VXNetFrameBuffer::kMaxFramesBuffered);
  EXPECT_EQ(rig.Insert(FbFrame(1000, 0, {999}, kStartMs)), -1);
  EXPECT_EQ(rig.buffer.Size(), VXNetFrameBuffer::kMaxFramesBuffered);
  EXPECT_EQ(rig.Insert(FbFrame(1001, 0, {}, kStartMs)), 1001);
  EXPECT_EQ(rig.buffer.Size(), 1u);
}

TEST(VideoFrameBufferTest, DecodedHistoryDropsLateFramesAndKeyFramesJumpBack) {
  FbRig rig;
  rig.Insert(FbFrame(10, 90000, {}, kStartMs, 100));
  ASSERT_EQ(rig.Pull(), 10);
  struct Case {
    const char* name;
    int64_t pid;
    uint32_t ts;
    std::vector<int64_t> refs;
    uint16_t seq;
    int64_t result;  // the last continuous id stays that of frame 10
  };
  const Case cases[] = {
      // Not above the last decoded id: dropped, unless a key frame with a
      // newer timestamp (a picture id jump), which clears the buffer.
      {"late delta", 9, 93000, {8}, 101, 10},
      {"late key with old ts", 8, 80000, {}, 99, 10},
      // Newer sequence number but older timestamp: delta dropped.
      {"ts regression delta", 12, 87000, {10}, 105, 10},
      // Reference before the last decoded id that was never decoded.
      {"undecoded reference", 13, 96000, {9}, 106, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rig.Insert(FbFrame(c.pid, c.ts, c.refs, kStartMs, c.seq)), c.result) << c.name;
  }
  // The undecodable frame's entry stays, without a frame.
  EXPECT_EQ(rig.buffer.Size(), 1u);
  EXPECT_EQ(rig.Pull(), -11);
  // A key frame with a lower id but a newer timestamp clears and is inserted.
  EXPECT_EQ(rig.Insert(FbFrame(3, 120000, {}, kStartMs, 110)), 3);
  EXPECT_EQ(rig.Pull(), 3);
  // A key frame with a timestamp regression clears the history too.
  EXPECT_EQ(rig.Insert(FbFrame(4, 100000, {}, kStartMs, 111)), 4);
  EXPECT_EQ(rig.Pull(), 4);
}

// With the stream's network figures set, each insertion drop counts under
// its reason and in the total; continuous insertions and hand-outs count
// their intervals.
TEST(VideoFrameBufferTest, DropsAndIntervalsAreCountedInTheNetworkFigures) {
  FbRig rig;
  VXVideoRecvNetworkStatic stats;
  rig.buffer.SetNetworkStatistics(&stats);
  rig.Insert(FbFrame(5, 80000, {5}, kStartMs));  // invalid: references itself
  rig.Insert(FbFrame(10, 90000, {}, kStartMs, 100));
  ASSERT_EQ(rig.Pull(), 10);
  rig.Insert(FbFrame(9, 93000, {8}, kStartMs, 101));     // late
  rig.Insert(FbFrame(12, 87000, {10}, kStartMs, 105));   // timestamp regression
  rig.Insert(FbFrame(13, 96000, {9}, kStartMs, 106));    // undecodable reference
  rig.clock.ms += 250;
  EXPECT_EQ(rig.Insert(FbFrame(20, 99000, {10}, kStartMs + 250, 120)), 20);
  EXPECT_EQ(rig.Insert(FbFrame(20, 99000, {10}, kStartMs + 250, 120)), 20);  // already there
  EXPECT_EQ(stats.insert_invalid_count.load(), 2);
  EXPECT_EQ(stats.insert_late_count.load(), 2);
  EXPECT_EQ(stats.insert_undecodable_count.load(), 1);
  EXPECT_EQ(stats.insert_full_count.load(), 0);
  EXPECT_EQ(stats.insert_dropped_count.load(), 5);
  // Frame 10 then frame 20 became continuous 250 ms apart.
  EXPECT_EQ(stats.insert_interval_histogram.bucket(2), 1);
  rig.clock.ms += 1000;
  ASSERT_EQ(rig.Pull(), 20);
  EXPECT_EQ(stats.output_interval_histogram.bucket(4), 1);  // 1250 ms after frame 10
}

TEST(VideoFrameBufferTest, ReleaseFollowsTheTimingModelOnTheClock) {
  FbRig rig;
  rig.timing.SetJitterDelayMs(40);
  rig.Insert(FbFrame(1, 0, {}, kStartMs));
  const int64_t now = rig.clock.ms;
  const int64_t render = rig.timing.ComputeRenderTimeMs(0, now);
  const int64_t budget = rig.timing.WaitBudgetMs(render, now);
  ASSERT_GT(budget, 0);
  // Not due yet: the wait the timing gives, bounded by the caller's maximum.
  EXPECT_EQ(rig.buffer.TimeToNextFrame(1000, false), budget);
  EXPECT_EQ(rig.buffer.TimeToNextFrame(budget - 1, false), budget - 1);
  rig.clock.ms = now + budget;
  EXPECT_EQ(rig.buffer.TimeToNextFrame(1000, false), 0);
  std::unique_ptr<VXNetEncodedFrame> out;
  ASSERT_EQ(rig.Pull(false, &out), 1);
  EXPECT_EQ(out->RenderTime(), render);
  rig.clock.ms += 33;
  rig.Insert(FbFrame(2, 3000, {1}, rig.clock.ms));
  const int64_t render2 = rig.timing.ComputeRenderTimeMs(3000, rig.clock.ms);
  ASSERT_EQ(rig.Pull(false, &out), 2);
  EXPECT_EQ(out->RenderTime(), render2);

  // Stop answers the stopped result at once; Start resumes.
  rig.Insert(FbFrame(3, 6000, {2}, kStartMs + 66));
  rig.buffer.Stop();
  EXPECT_EQ(rig.Pull(), -12);
  EXPECT_EQ(rig.buffer.TimeToNextFrame(1000, false), 0);
  rig.buffer.Start();
  EXPECT_EQ(rig.Pull(), 3);
}

TEST(VideoFrameBufferTest, RenderTimeOutOfBoundsResetsTimingAndIsRecomputed) {
  struct Case {
    const char* name;
    int64_t render_offset_ms;  // from now; the bound is 10000
    bool recomputed;
  };
  const Case cases[] = {
      {"far ahead", 20000, true},
      {"negative", -kStartMs - 5, true},
      {"inside the bound", 9000, false},
  };
  for (const Case& c : cases) {
    FbRig rig;
    rig.timing.SetJitterDelayMs(40);
    auto f = FbFrame(1, 0, {}, kStartMs);
    f->render_time_ms_ = kStartMs + c.render_offset_ms;
    rig.Insert(std::move(f));
    std::unique_ptr<VXNetEncodedFrame> out;
    ASSERT_EQ(rig.Pull(false, &out), 1) << c.name;
    if (c.recomputed) {
      EXPECT_GE(out->RenderTime(), kStartMs) << c.name;
      EXPECT_LE(out->RenderTime(), kStartMs + 1000) << c.name;
    } else {
      EXPECT_EQ(out->RenderTime(), kStartMs + c.render_offset_ms) << c.name;
    }
  }
}

TEST(VideoFrameBufferTest, SmoothRenderKeepsRenderTimesWithinAStallThreshold) {
  struct Case {
    const char* name;
    int64_t gap_ms;  // between the two frames, on the clock and in RTP time
    bool clamped;
  };
  const Case cases[] = {{"33 ms later", 33, false}, {"after a 1 s stall", 1000, true}};
  for (const Case& c : cases) {
    FbRig rig;
    rig.timing.SetJitterDelayMs(40);
    rig.buffer.SetEnableSmoothRender(true);
    rig.Insert(FbFrame(1, 90000, {}, kStartMs));
    std::unique_ptr<VXNetEncodedFrame> out;
    ASSERT_EQ(rig.Pull(false, &out), 1) << c.name;
    const int64_t first = out->RenderTime();
    rig.clock.ms += c.gap_ms;
    const uint32_t ts = 90000 + static_cast<uint32_t>(c.gap_ms * 90);
    rig.Insert(FbFrame(2, ts, {1}, rig.clock.ms));
    const int64_t computed = rig.timing.ComputeRenderTimeMs(ts, rig.clock.ms);
    ASSERT_EQ(rig.Pull(false, &out), 2) << c.name;
    // The stall threshold is 500 * 9 / 10 while the windows are short: a
    // render time is never more than that after the previous one.
    EXPECT_EQ(out->RenderTime(), c.clamped ? first + 450 : computed) << c.name;
    if (c.clamped) EXPECT_GT(computed, first + 450) << c.name;
  }
}

TEST(VideoFrameBufferTest, LowDelayModeSpacesRenderTimesByTheFrameInterval) {
  FbRig rig;
  rig.estimator.estimate = 0;
  rig.estimator.interval = 40;
  rig.buffer.SetEnableLowDelayJitterMode(true);
  // min(500 * 9 / 10, max(190, 40 * 1.2)).
  EXPECT_EQ(rig.buffer.StallThresholdMs(), 190);
  rig.Insert(FbFrame(1, 90000, {}, kStartMs));
  rig.Insert(FbFrame(2, 90000 + 900, {1}, kStartMs));
  std::unique_ptr<VXNetEncodedFrame> out;
  ASSERT_EQ(rig.Pull(false, &out), 1);
  const int64_t computed = rig.timing.ComputeRenderTimeMs(90000 + 900, kStartMs);
  ASSERT_LT(computed, kStartMs + 16);
  ASSERT_EQ(rig.Pull(false, &out), 2);
  // Two frames handed out back to back are spaced by at least 40 * 0.4 ms.
  EXPECT_EQ(out->RenderTime(), kStartMs + 16);
}

TEST(VideoFrameBufferTest, KeyFrameRequiredAndOldTimestampsAreSkipped) {
  FbRig rig;
  rig.Insert(FbFrame(1, 9000, {}, kStartMs, 1));
  ASSERT_EQ(rig.Pull(), 1);
  rig.Insert(FbFrame(2, 12000, {1}, kStartMs, 2));
  EXPECT_EQ(rig.Pull(true), -11);  // decodable, but not a key frame
  EXPECT_EQ(rig.Pull(), 2);
  // A key frame older than the last decoded timestamp (not a newer sequence
  // number, so insertion keeps it) is never handed out and is erased when a
  // newer frame goes.
  rig.Insert(FbFrame(3, 6000, {}, kStartMs, 2));
  EXPECT_EQ(rig.Pull(), -11);
  rig.Insert(FbFrame(4, 15000, {}, kStartMs, 3));
  EXPECT_EQ(rig.Pull(), 4);
  EXPECT_EQ(rig.buffer.Size(), 0u);
}

TEST(VideoFrameBufferTest, LateFramesArePassedOverOrKeptByMode) {
  struct Case {
    const char* name;
    bool drop_frames;
    bool delayed_render;
    int64_t after_first_output_ms;
    int64_t expect_first;
  };
  const Case cases[] = {
      {"drop near start", true, false, 0, 3},
      {"kept when dropping is off", false, false, 0, 2},
      {"delayed render near start still drops", true, true, 0, 3},
      {"delayed render later keeps it", true, true, 4000, 2},
      {"dropping later", true, false, 4000, 3},
  };
  for (const Case& c : cases) {
    FbRig rig;
    rig.buffer.SetEnableDropFrames(c.drop_frames);
    rig.buffer.SetEnableDelayedFramesRender(c.delayed_render);
    rig.Insert(FbFrame(1, 0, {}, kStartMs));
    ASSERT_EQ(rig.Pull(), 1) << c.name;
    rig.clock.ms += c.after_first_output_ms;
    const int64_t now = rig.clock.ms;
    auto late = FbFrame(2, 3000, {}, now);
    late->render_time_ms_ = now - 100;  // far behind
    auto due = FbFrame(3, 6000, {}, now);
    due->render_time_ms_ = now + 20;
    rig.Insert(std::move(late));
    rig.Insert(std::move(due));
    EXPECT_EQ(rig.Pull(), c.expect_first) << c.name;
    if (c.expect_first == 3) EXPECT_EQ(rig.buffer.Size(), 0u) << c.name;  // late one erased
  }
}

TEST(VideoFrameBufferTest, TwoLayerSuperframeIsHandedOutAsOneFrame) {
  FbRig rig;
  auto base = FbFrame(5, 3000, {}, kStartMs, 0, 3);
  base->is_last_spatial_layer = false;
  auto upper = FbFrame(5, 3000, {}, kStartMs, 0, 5);
  upper->id.spatial_layer = 1;
  upper->inter_layer_predicted = true;
  std::vector<uint8_t> expected(base->data(), base->data() + 3);
  expected.insert(expected.end(), upper->data(), upper->data() + 5);
  rig.Insert(std::move(upper));
  EXPECT_EQ(rig.Pull(), -11);  // the base layer is missing
  rig.Insert(std::move(base));
  std::unique_ptr<VXNetEncodedFrame> out;
  ASSERT_EQ(rig.Pull(false, &out), 5);
  EXPECT_EQ(out->size(), 8u);
  EXPECT_EQ(out->id.spatial_layer, 1);
  EXPECT_EQ(std::vector<uint8_t>(out->data(), out->data() + out->size()), expected);
  EXPECT_EQ(rig.buffer.Size(), 0u);
}

TEST(VideoFrameBufferTest, SmoothingStatisticsFollowArrivalAndRenderIntervals) {
  FbRig rig;
  rig.buffer.SetEnableSmoothRender(true);
  // The render key is then the RTP time in ms, kept on the clock's scale.
  rig.buffer.SetEnableChangeFramesInterval(true);
  const uint32_t base_ts = static_cast<uint32_t>(kStartMs * 90);
  EXPECT_EQ(rig.buffer.StallThresholdMs(), 450);  // 500 * 9 / 10, no samples
  auto insert_at = [&](int64_t pid, int64_t offset_ms) {
    rig.clock.ms = kStartMs + offset_ms;
    rig.Insert(FbFrame(pid, base_ts + static_cast<uint32_t>(offset_ms * 90), {},
                       rig.clock.ms));
  };
  for (int64_t k = 0; k < 10; ++k) insert_at(k + 1, k * 100);
  // Intervals of 100 ms over 900 ms: 11 fps, mean 90, max 100.
  EXPECT_EQ(rig.buffer.StallThresholdMs(), 200);
  EXPECT_EQ(rig.buffer.SmoothDelayMs(), 0);
  // A 1000 ms gap: mean 100 (the short intervals), max (166 + 1000) / 2.
  insert_at(11, 1900);
  EXPECT_EQ(rig.buffer.StallThresholdMs(), 450);
  EXPECT_EQ(rig.buffer.SmoothDelayMs(), 583 - 225 - 100);
  // The smoothing delay raised the timing's minimum target.
  EXPECT_GE(rig.timing.TargetDelayMs(), 583 - 225 - 100);
  rig.buffer.SetMaxSmoothDelay(120);
  EXPECT_EQ(rig.buffer.SmoothDelayMs(), 120);
  // A clear empties the windows.
  rig.buffer.Clear();
  EXPECT_EQ(rig.buffer.SmoothDelayMs(), 0);
  EXPECT_EQ(rig.buffer.StallThresholdMs(), 450);
}

TEST(VideoFrameBufferTest, FlexibleRenderPacesByTheBufferedDuration) {
  // Target 100 ms; a 33 ms timestamp step; thresholds 1.0 / 0.8, ratios
  // 1.5 / 0.5. The wait is the interval minus the decode margin (1 ms here).
  struct Case {
    const char* name;
    int64_t buffered_ms;
    bool inserted_before_output;
    int32_t mode;
    int64_t interval_ms;
  };
  const Case cases[] = {
      {"accelerate", 150, false, 1, 22},
      {"normal", 90, false, 0, 33},
      {"decelerate", 70, false, 2, 47},
      {"decelerate without a new frame", 70, true, 2, 200},
  };
  for (const Case& c : cases) {
    FbRig rig;
    rig.estimator.estimate = 90;
    rig.timing.SetJitterDelayMs(90);
    rig.buffer.SetEnableFlexibleRender(true);
    rig.Insert(FbFrame(1, 0, {}, kStartMs));
    auto second = [&] {
      auto f = FbFrame(2, 2970, {1}, kStartMs);
      f->first_received_ms = kStartMs - c.buffered_ms;
      rig.Insert(std::move(f));
    };
    if (c.inserted_before_output) second();
    ASSERT_EQ(rig.Pull(), 1) << c.name;
    if (!c.inserted_before_output) second();
    ASSERT_EQ(rig.timing.TargetDelayMs(), 100) << c.name;
    EXPECT_EQ(rig.buffer.TimeToNextFrame(1000, false), c.interval_ms - 1) << c.name;
    EXPECT_EQ(rig.buffer.flexible_speed_mode(), c.mode) << c.name;
    EXPECT_EQ(rig.buffer.buffered_duration_ms(), c.buffered_ms) << c.name;
  }
}

std::unique_ptr<FbTestFrame> FbLtrFrame(int64_t pid, uint32_t ts, std::vector<int64_t> refs,
                                        int64_t now, uint16_t seq) {
  auto f = FbFrame(pid, ts, refs, now, seq);
  f->header = std::make_shared<RTPVideoHeader>();
  f->header->simulcast_index = 1;
  f->header->generic_descriptor = std::make_shared<VXVideoFrameDescriptor>();
  f->header->generic_descriptor->frame_type = 2;
  return f;
}

TEST(VideoFrameBufferTest, LtrRecoveryAcknowledgesContinuousFrames) {
  FbRig rig;
  rig.buffer.SetEnableLtr(true);
  EXPECT_FALSE(rig.buffer.InLtrPeriod());
  // Without the marker nothing is acknowledged.
  rig.Insert(FbFrame(4999, 0, {}, kStartMs, 9));
  EXPECT_TRUE(rig.recorder.acks.empty());
  rig.buffer.SetLtrEventTime(kStartMs);
  rig.Insert(FbLtrFrame(5000, 3000, {4999}, kStartMs, 10));
  EXPECT_TRUE(rig.buffer.InLtrPeriod());
  ASSERT_EQ(rig.recorder.acks.size(), 1u);
  EXPECT_EQ(rig.recorder.acks[0].seq, 10);
  EXPECT_EQ(rig.recorder.acks[0].repeat, 0);
  EXPECT_TRUE(rig.recorder.acks[0].recent_event);
  EXPECT_EQ(rig.recorder.acks[0].ids, std::vector<uint16_t>{5000 & 0xFFF});
  EXPECT_EQ(rig.recorder.acks[0].stream_index, 1);

  // 5002 waits for 5001; when 5001 arrives both are listed, in map order,
  // with the sequence number of the last one.
  rig.clock.ms += 1500;
  rig.Insert(FbFrame(5002, 9000, {5001}, rig.clock.ms, 30));
  EXPECT_EQ(rig.recorder.acks.size(), 1u);
  rig.Insert(FbFrame(5001, 6000, {5000}, rig.clock.ms, 20));
  ASSERT_EQ(rig.recorder.acks.size(), 2u);
  EXPECT_EQ(rig.recorder.acks[1].seq, 30);
  EXPECT_EQ(rig.recorder.acks[1].ids, (std::vector<uint16_t>{5001 & 0xFFF, 5002 & 0xFFF}));
  EXPECT_FALSE(rig.recorder.acks[1].recent_event);

  std::unique_ptr<VXNetEncodedFrame> out;
  ASSERT_EQ(rig.Pull(false, &out), 4999);
  EXPECT_FALSE(out->ltr_acked);
  ASSERT_EQ(rig.Pull(false, &out), 5000);
  EXPECT_TRUE(out->ltr_acked);  // acknowledged during the recovery

  // A late frame was passed over (default timing: render delay 10 ms, no
  // jitter delay), so the normal wait stays on during the recovery.
  EXPECT_TRUE(rig.buffer.InLtrPeriod());
  EXPECT_TRUE(rig.buffer.UseNormalWait());

  // 3000 ms after the marker the period is over.
  rig.clock.ms = kStartMs + 3000;
  EXPECT_FALSE(rig.buffer.InLtrPeriod());
  EXPECT_TRUE(rig.buffer.UseNormalWait());
  rig.Insert(FbFrame(5003, 12000, {5002}, rig.clock.ms, 40));
  EXPECT_EQ(rig.recorder.acks.size(), 2u);
}

TEST(VideoFrameBufferTest, LtrAcknowledgementIsRepeatedAtTheDerivedInterval) {
  struct Case {
    const char* name;
    int64_t event_age_ms;  // now - last LTR event
    int64_t jitter_ms;     // smoothed interarrival jitter
    int64_t interval_ms;
    bool recent_event;
  };
  // Frame interval 40, factors 2.0 / 1.5, estimate 100 (j = 25, doubled
  // after 10 s), cap 500.
  const Case cases[] = {
      {"fresh event", 500, 0, 80, true},
      {"jitter raises it to the 200 cap", 500, 100, 200, true},
      {"15 s after the event", 15000, 0, 180, false},
      {"25 s after the event", 25000, 0, 280, false},
      {"35 s after the event", 35000, 0, 380, false},
  };
  for (const Case& c : cases) {
    FbRig rig;
    rig.timing.SetJitterDelayMs(40);  // the frame is on time: no late drop
    rig.buffer.SetEnableLtr(true);
    rig.buffer.SetLtrEventTime(kStartMs - c.event_age_ms);
    if (c.jitter_ms > 0) rig.buffer.UpdateLtrJitter(c.jitter_ms * 10 / 9);
    rig.Insert(FbLtrFrame(7, 3000, {}, kStartMs, 70));
    ASSERT_EQ(rig.recorder.acks.size(), 1u) << c.name;
    ASSERT_EQ(rig.Pull(), 7) << c.name;
    EXPECT_FALSE(rig.buffer.UseNormalWait()) << c.name;  // recovering, no late drop
    rig.buffer.ResendLtrAck();
    EXPECT_EQ(rig.recorder.acks.size(), 1u) << c.name;  // just acknowledged
    rig.clock.ms = kStartMs + c.interval_ms - 1;
    rig.buffer.ResendLtrAck();
    EXPECT_EQ(rig.recorder.acks.size(), 1u) << c.name;
    rig.clock.ms = kStartMs + c.interval_ms;
    rig.buffer.ResendLtrAck();
    ASSERT_EQ(rig.recorder.acks.size(), 2u) << c.name;
    EXPECT_EQ(rig.recorder.acks[1].seq, 70) << c.name;
    EXPECT_EQ(rig.recorder.acks[1].repeat, 1) << c.name;
    EXPECT_EQ(rig.recorder.acks[1].ids, std::vector<uint16_t>{7}) << c.name;
    EXPECT_EQ(rig.recorder.acks[1].stream_index, 1) << c.name;
    EXPECT_EQ(rig.recorder.acks[1].recent_event, c.event_age_ms + c.interval_ms < 1000) << c.name;
  }
}

TEST(VideoFrameBufferTest, LtrJitterRisesFastAndFallsSlowly) {
  // Observed through the repeat interval: (40 + jitter) * 2, capped at 200.
  struct Case {
    std::vector<int64_t> updates;
    int64_t interval_ms;
  };
  const Case cases[] = {
      {{}, 80},
      {{20}, 116},      // 0 -> 18: (58) * 2
      {{20, 0}, 108},   // 18 -> 14.4: (54.4) * 2 = 108.8
  };
  for (const Case& c : cases) {
    FbRig rig;
    rig.buffer.SetEnableLtr(true);
    rig.buffer.SetLtrEventTime(kStartMs);
    for (int64_t v : c.updates) rig.buffer.UpdateLtrJitter(v);
    rig.Insert(FbLtrFrame(7, 3000, {}, kStartMs, 70));
    ASSERT_EQ(rig.Pull(), 7);
    rig.clock.ms = kStartMs + c.interval_ms - 1;
    rig.buffer.ResendLtrAck();
    EXPECT_EQ(rig.recorder.acks.size(), 1u) << c.interval_ms;
    rig.clock.ms = kStartMs + c.interval_ms;
    rig.buffer.ResendLtrAck();
    EXPECT_EQ(rig.recorder.acks.size(), 2u) << c.interval_ms;
  }
}

}  // namespace
}  // namespace vexa::video_coding

namespace vexa::video_coding {
namespace {

// The decode side waits on the buffer while the packet side inserts: a new
// continuous frame or Stop wakes the waiting pull. Runs on the engine clock.
TEST(VideoFrameBufferThreadTest, InsertAndStopWakeAWaitingPull) {
  VXSystemClock clock;
  VXNetVCMTiming timing(&clock);
  VXNetVCMJitterEstimator estimator(&clock);
  FbAckRecorder recorder;
  VXNetFrameBuffer buffer(&clock, &estimator, &timing, &recorder);
  buffer.SetEnableLtr(true);

  constexpr int64_t kFrames = 60;
  std::vector<int64_t> pulled;
  std::thread decoder([&] {
    for (int attempt = 0; attempt < 400 && (pulled.empty() || pulled.back() < kFrames);
         ++attempt) {
      std::unique_ptr<VXNetEncodedFrame> out;
      if (buffer.NextFrame(200, &out, false) == VXNetFrameBuffer::kFrameFound) {
        pulled.push_back(out->id.picture_id);
      }
      buffer.ResendLtrAck();
    }
  });
  for (int64_t p = 1; p <= kFrames; ++p) {
    const int64_t now = clock.now() / 1000000;
    buffer.UpdateLtrJitter(p % 7);
    if (p % 10 == 1) {
      buffer.InsertFrame(FbLtrFrame(p, static_cast<uint32_t>(p * 3000), {}, now,
                                    static_cast<uint16_t>(p)));
    } else {
      buffer.InsertFrame(FbFrame(p, static_cast<uint32_t>(p * 3000), {p - 1}, now,
                                 static_cast<uint16_t>(p)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  decoder.join();
  ASSERT_FALSE(pulled.empty());
  // Strictly increasing: never out of decode order, never twice.
  for (size_t i = 1; i < pulled.size(); ++i) EXPECT_LT(pulled[i - 1], pulled[i]);
  EXPECT_EQ(pulled.back(), kFrames);
  EXPECT_FALSE(recorder.acks.empty());

  // Stop wakes a pull that would otherwise wait five seconds.
  int32_t result = -1;
  std::atomic<bool> started{false};
  std::thread waiter([&] {
    std::unique_ptr<VXNetEncodedFrame> out;
    started = true;
    result = buffer.NextFrame(5000, &out, false);
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int64_t before = clock.now();
  buffer.Stop();
  waiter.join();
  EXPECT_EQ(result, VXNetFrameBuffer::kStopped);
  EXPECT_LT(clock.now() - before, int64_t{4000} * 1000000);
}

}  // namespace
}  // namespace vexa::video_coding
