// The report cycle's ratings and packed figures: the network-quality mode
// rates each stream ("netMOS") and the send streams' ratings choose the
// reference quality; received video streams take their stall figures,
// histogram and FEC group word from their records; the receive pipelines'
// downlink jitter and original bandwidth reach the meta line; audio send
// streams decide the all-silent flag. The records are filled as the nodes
// that own them fill them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string>
#include <iterator>
#include <thread>
#include <vector>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/vx_report_manager.h"
#include "src/vexa/engine/vx_report_quality.h"
#include "src/vexa/engine/webrtc/pc/stream_stats_producers.h"
#include "webrtc/api/stats/rtcstats_objects.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace report_quality_test {
namespace {

// The "[Engine]" report lines, with their prefix cut off.
class ReportLineSink : public rtc::LogSink {
 public:
  ReportLineSink() { rtc::LogMessage::AddLogToStream(this, rtc::LS_VERBOSE); }
  ~ReportLineSink() override { rtc::LogMessage::RemoveLogToStream(this); }
  void OnLogMessage(const std::string& message) override {
    const size_t at = message.find("[Engine][");
    if (at == std::string::npos) return;
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(message.substr(at + 11));
  }
  std::string last(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
      if (it->find(prefix) != std::string::npos) return *it;
    }
    return std::string();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(ReportPackingTest, DecimalPackingsFollowTheirFormulas) {
  struct Case {
    const char* name;
    uint32_t got;
    uint32_t want;
  };
  const Case cases[] = {
      {"triple", PackDecimalTriple(12, 345, 6), 12345006u},
      {"percentile and average", PackPercentileAverage(87, 3), 30087u},
      {"recovered groups", PackRecoveredGroups(4, 10), 4010040u},
      {"recovered groups without groups", PackRecoveredGroups(0, 0), 0u},
      {"fec rate", PackFecRate(2, 8), 2008025u},
      {"fec rate without packets", PackFecRate(3, 0), 3000000u},
      {"delay clamped", PackDelayRatio(12345, 2), 29999u},
      {"delay", PackDelayRatio(250, 0), 250u},
      {"loss fractions", PackLossFractions(0.125f, 0.5f, 0.0f), 12050000u},
      {"negative loss counts 0", PackLossFractions(-0.3f, 0.25f, 1.0f), 25100u},
  };
  const int64_t buckets[5] = {1, 2, 3, 4, 5};
  const int64_t crowded[5] = {120, 0, 0, 0, 50};
  const Case frame_buffer_cases[] = {
      {"interval buckets", PackIntervalBuckets(buckets), 504030201u},
      {"interval buckets clamped", PackIntervalBuckets(crowded), 3900000099u},
      {"release gaps", PackReleaseGaps(45, 12, 30, 25), 1100453012u},
      {"release gaps clamped", PackReleaseGaps(20000, 5, 150, 7), 799999905u},
      {"no release gaps", PackReleaseGaps(INT32_MIN, INT32_MAX, 0, 0), 0u},
      {"retransmission times", PackRetransmissionTimes(4000, 2, true), 2004u},
      {"retransmission times unflagged", PackRetransmissionTimes(INT32_MIN, 0, false),
       1000000000u},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  for (const Case& c : frame_buffer_cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(ReportPackingTest, FrameHistogramFoldsEachSlotToOneDigitAndClearsIt) {
  std::atomic<uint32_t> slots[18] = {};
  slots[0] = 3;
  slots[2] = 12;  // more than 9 counts 9
  slots[17] = 1;
  EXPECT_EQ(FoldDecimalHistogram(slots), 100000000000000903ull);
  for (const std::atomic<uint32_t>& slot : slots) EXPECT_EQ(slot.load(), 0u);
  EXPECT_EQ(FoldDecimalHistogram(slots), 0u);
}

TEST(ReportPackingTest, RatiosOutsideTheirRangeCountAsNeutral) {
  struct Case {
    float got;
    float want;
  };
  const Case cases[] = {
      {ReportBandwidthRatio(5, 9999), 1.0f},        // 0.0005
      {ReportBandwidthRatio(1300, 999), 1.0f},      // 1.3
      {ReportBandwidthRatio(500, 999), 0.5f},
      {ReportStallRate(3, 999), 0.003f},
      {ReportStallRate(5, 2), 0.0f},                // above 1
      {ReportStallRate(0, 0), 0.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.got, c.want);
}

TEST(ReportPackingTest, ReceivedStreamsTakeTheRemoteFiguresAndAdjustTheSecond) {
  // Preset level 4, the remote's figures (2, 3); an end-to-end delay of 0
  // gives no verdict, 100 ms verdict 1, 2000 ms (above 1200) verdict 3.
  struct Case {
    const char* name;
    int32_t mode;
    bool p2p;
    uint32_t remote_second;
    int32_t e2e_ms;
    VXStreamQuality want;
    VXRemoteQuality want_remote;
  };
  const Case cases[] = {
      {"mode outside 2 and 3", 1, true, 3, 100, {5, 0, 5}, {0, 0, 0}},
      {"no verdict keeps both", 2, false, 3, 0, {4, 0, 4}, {2, 3, 3}},
      {"verdict 1 lowers by 2", 3, false, 3, 100, {4, 1, 2}, {2, 3, 1}},
      {"verdict 3 raises by 1", 2, false, 3, 2000, {4, 3, 5}, {2, 3, 4}},
      {"peer-to-peer rates from the remote", 2, true, 3, 100, {3, 1, 1}, {2, 3, 1}},
      {"no second figure adjusts to 0", 2, false, 0, 100, {4, 1, 2}, {2, 0, 0}},
  };
  VXNetQualityEvaluator evaluator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VXRemoteQuality remote{7, 7, 7};
    const VXStreamQuality got = RateReceivedStreamWithRemote(
        evaluator, c.mode, true, false, 4, c.p2p, 2, c.remote_second, c.e2e_ms, 0.0f, &remote);
    EXPECT_EQ(got.level, c.want.level);
    EXPECT_EQ(got.verdict, c.want.verdict);
    EXPECT_EQ(got.adjusted, c.want.adjusted);
    EXPECT_EQ(remote.remote_rx, c.want_remote.remote_rx);
    EXPECT_EQ(remote.remote_tx, c.want_remote.remote_tx);
    EXPECT_EQ(remote.remote_tx_qoe, c.want_remote.remote_tx_qoe);
  }
}

constexpr uint32_t kAudioSend = 11;
constexpr uint32_t kVideoSend = 12;
constexpr uint32_t kVideoRecv = 13;
constexpr uint32_t kAudioRecv = 14;

VXReportStream ReportStream(uint32_t id, bool share) {
  VXReportStream stream;
  stream.id = id;
  stream.stream_name = "s" + std::to_string(id);
  stream.share = share;
  return stream;
}

// The RTCP receive node's round trip and loss of a sending pipeline.
void SetSendFigures(VXGlobalContext& context, uint32_t id, uint32_t rtt_ms, double loss) {
  VXPipelineInfo* pipeline = context.find_pipeline_info(static_cast<int32_t>(id));
  ASSERT_NE(pipeline, nullptr);
  pipeline->rtt_ms.store(rtt_ms);
  pipeline->loss_ratio.store(loss);
}

// The configuration's "net_quality_report" switches that let the report rate
// streams and apply its verdicts.
void EnableQualityRating(VXGlobalContext& context) {
  context.settings().network.enable_net_quality_report = true;
  context.settings().network.enable_qoe_related = true;
}

TEST(ReportCycleQualityTest, NetworkQualityModeRatesSendStreams) {
  // A camera video stream with a 600 ms round trip rates level 3; residual
  // loss moves the verdict and with it the adjusted level.
  struct Case {
    int32_t mode;
    uint32_t residual_loss_percent;
    int32_t want_mos;
  };
  const Case cases[] = {{0, 0, 5}, {1, 0, 5}, {2, 0, 1}, {3, 0, 1}, {2, 20, 4}, {3, 6, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rloss " << c.residual_loss_percent);
    VXGlobalContext context;
    context.add_video_send_stream(static_cast<int32_t>(kVideoSend), 1, 1);
    SetSendFigures(context, kVideoSend, 600, 0.0);
    context.network_quality_mode.store(c.mode);
    EnableQualityRating(context);
    VXReportManager report(&context);
    TransportStatsSnapshot transport;
    transport.send_residual_loss_percent = c.residual_loss_percent;
    report.StoreTransportSnapshot(transport);
    const VXReportStream stream = ReportStream(kVideoSend, false);
    report.update_report({}, {}, {stream}, {}, nullptr);
    VXVideoSendStreamStats record;
    ASSERT_TRUE(report.get_video_send_stats(stream, &record));
    EXPECT_EQ(record.net_mos, c.want_mos);
    EXPECT_EQ(context.reference_quality.load(), c.want_mos);
    // The statistics producers read the rating from the stored snapshot.
    VideoSendStreamSnapshot snapshot;
    ASSERT_TRUE(report.GetVideoSendSnapshot(kVideoSend, &snapshot));
    EXPECT_EQ(snapshot.network_quality, c.want_mos);
    webrtc::StreamStatsList outbound;
    webrtc::ProduceOutboundVideoStreamStats(
        report, {webrtc::StreamInfoEntry{kVideoSend, "s12", "me", "", 0, false}}, 1, &outbound);
    ASSERT_EQ(outbound.size(), 1u);
    const auto& out = static_cast<const webrtc::RTCOutboundRTPStreamStats&>(*outbound[0]);
    EXPECT_EQ(*out.network_quality, c.want_mos);
  }
}

TEST(ReportCycleQualityTest, VideoSendLayersTakeTheControllersFrameStatistics) {
  VXGlobalContext context;
  const int32_t id = static_cast<int32_t>(kVideoSend);
  context.add_video_send_stream(id, 2, 2);
  VXPipelineInfo* pipeline = context.find_pipeline_info(id);
  VXVideoEncodeInfo* encode = context.find_video_encode_info(id);
  ASSERT_NE(pipeline, nullptr);
  ASSERT_NE(encode, nullptr);
  {
    // The congestion controller counted packets and its frame statistics.
    std::lock_guard<std::mutex> lock(pipeline->send_stats_mutex);
    ASSERT_EQ(pipeline->send_layers.size(), 2u);
    pipeline->send_layers[0].packets = 5;
  }
  {
    std::lock_guard<std::mutex> lock(encode->send_timing_mutex);
    ASSERT_EQ(encode->layer_send_figures.size(), 2u);
    const uint32_t second[7] = {2, 340, 25, 4, 9, 64000, 32000};
    std::copy(std::begin(second), std::end(second),
              std::begin(encode->layer_send_figures[1].frame_stats));
  }
  VXReportManager report(&context);
  const VXReportStream stream = ReportStream(kVideoSend, false);
  report.update_report({}, {}, {stream}, {}, nullptr);
  VXVideoSendStreamStats record;
  ASSERT_TRUE(report.get_video_send_stats(stream, &record));
  ASSERT_EQ(record.layers.size(), 2u);
  const std::vector<uint32_t> first(std::begin(record.layers[0].frame_info),
                                    std::end(record.layers[0].frame_info));
  const std::vector<uint32_t> second(std::begin(record.layers[1].frame_info),
                                     std::end(record.layers[1].frame_info));
  EXPECT_EQ(first, std::vector<uint32_t>(7, 0));
  EXPECT_EQ(second, (std::vector<uint32_t>{2, 340, 25, 4, 9, 64000, 32000}));
}

TEST(ReportCycleQualityTest, ReferenceQualityPrefersAudioCameraThenVideoScreen) {
  VXGlobalContext context;
  context.network_quality_mode.store(2);
  EnableQualityRating(context);
  context.add_audio_send_stream(static_cast<int32_t>(kAudioSend));
  context.add_video_send_stream(static_cast<int32_t>(kVideoSend), 1, 1);
  SetSendFigures(context, kAudioSend, 600, 0.0);   // level 3, adjusted 1
  SetSendFigures(context, kVideoSend, 1700, 0.0);  // screen: level 5, adjusted 3
  VXReportManager report(&context);
  const VXReportStream audio = ReportStream(kAudioSend, false);
  const VXReportStream screen = ReportStream(kVideoSend, true);

  report.update_report({audio}, {}, {screen}, {}, nullptr);
  VXAudioSendStreamStats audio_record;
  ASSERT_TRUE(report.get_audio_send_stats(audio, &audio_record));
  EXPECT_EQ(audio_record.net_mos, 1);
  EXPECT_EQ(context.reference_quality.load(), 1);

  report.update_report({}, {}, {screen}, {}, nullptr);
  EXPECT_EQ(context.reference_quality.load(), 3);

  // A screen-shared audio stream is not the reference.
  report.update_report({ReportStream(kAudioSend, true)}, {}, {}, {}, nullptr);
  EXPECT_EQ(context.reference_quality.load(), 0);

  context.reference_quality.store(77);
  context.reference_quality_fixed.store(true);
  report.update_report({audio}, {}, {screen}, {}, nullptr);
  EXPECT_EQ(context.reference_quality.load(), 77);
}

TEST(ReportCycleQualityTest, ReceivedVideoTakesStallsHistogramFecGroupsAndRating) {
  VXGlobalContext context;
  context.network_quality_mode.store(3);
  EnableQualityRating(context);
  context.network_preset_level.store(4);
  const int32_t id = static_cast<int32_t>(kVideoRecv);
  context.add_video_recv_stream(id, true);
  VXVideoRecvInfo* info = context.find_video_recv_info(id);
  VXPipelineInfo* pipeline = context.find_pipeline_info(id);
  ASSERT_NE(info, nullptr);
  // The jitter buffer's camera (first) and screen (fifth) stall counters.
  VXStallCounter& camera_stalls = info->track_statistics.stalls[0];
  ASSERT_NE(pipeline, nullptr);
  VXReportManager report(&context);
  const VXReportStream camera = ReportStream(kVideoRecv, false);
  report.update_report({}, {}, {}, {camera}, nullptr);  // starts the stall period

  // One 560 ms gap on the camera counter; the histogram and the FEC
  // receiver's group counters as the receive nodes leave them.
  camera_stalls.on_frame();
  std::this_thread::sleep_for(std::chrono::milliseconds(560));
  camera_stalls.on_frame();
  pipeline->frame_histogram[0] = 3;
  pipeline->frame_histogram[2] = 12;
  pipeline->fec_recv.groups_opened = 10;
  pipeline->fec_recv.groups_recovered = 4;
  // The frame buffer's insert and output intervals, release-call gaps and
  // sizes.
  VXVideoRecvNetworkStatic& network = info->network_static;
  for (int64_t interval : {10, 10, 10, 300}) network.insert_interval_histogram.count(interval);
  network.output_interval_histogram.count(1500);
  {
    std::lock_guard<std::mutex> lock(network.frame_buffer_mutex);
    for (int32_t gap : {40, 60}) {
      network.release_call_gap_max.update(gap);
      network.release_call_gap_min.update(gap);
      network.release_call_gap_average.update(gap);
    }
  }
  // Three retransmission requests of the NACK module: 30, 50 and 200 ms,
  // one and three retries.
  network.nack_elapsed_histogram.add(30);
  network.nack_elapsed_histogram.add(50);
  network.nack_elapsed_histogram.add(200);
  {
    std::lock_guard<std::mutex> lock(network.nack_mutex);
    for (int64_t elapsed : {30, 50, 200}) network.nack_elapsed_average.update(elapsed);
    for (int64_t retries : {1000, 3000}) {
      network.nack_retries_max.update(retries);
      network.nack_retries_average.update(retries);
    }
  }
  {
    std::lock_guard<std::mutex> lock(info->track_statistics.samples_mutex);
    info->track_statistics.frame_buffer_size.add(4);
    info->track_statistics.frame_buffer_size.add(6);
  }
  report.update_report({}, {}, {}, {camera}, nullptr);
  VXVideoRecvStreamStats record;
  ASSERT_TRUE(report.get_video_recv_stats(camera, &record));
  EXPECT_EQ(record.stuck_count, 1u);
  EXPECT_GE(record.stuck_length, 500u);
  EXPECT_GE(record.active_length, record.stuck_length);
  EXPECT_EQ(record.frame_histogram, 903u);
  EXPECT_EQ(record.fec_group_recover, 4010040u);
  EXPECT_EQ(record.frame_buffer_in_interval, 10003u);
  EXPECT_EQ(record.frame_buffer_out_interval, 100000000u);
  EXPECT_EQ(record.next_frame_invoke_interval, 200605040u);
  EXPECT_EQ(record.frame_buffer_list_count, 10u);
  // 90th percentile 200 ms, average 93 ms; last request 3 retries, average
  // 2 (× 1000), no NACK timer.
  EXPECT_EQ(record.rtx_recovery_b, 930200u);
  EXPECT_EQ(record.rtx_recovery_a, 1002000003u);
  // Rated from the preset level; without an end-to-end delay no verdict.
  EXPECT_EQ(record.net_level, 4);
  EXPECT_EQ(record.net_verdict, 0);
  EXPECT_EQ(record.net_mos, 4);
  VideoReceiveStreamSnapshot snapshot;
  ASSERT_TRUE(report.GetVideoRecvSnapshot(kVideoRecv, &snapshot));
  EXPECT_EQ(snapshot.local_rx_quality, 4);
  EXPECT_EQ(snapshot.recv_qoe_level, 0);
  EXPECT_EQ(snapshot.network_quality, 4);

  // The next period counts only what changed.
  pipeline->fec_recv.groups_opened = 15;
  pipeline->fec_recv.groups_recovered = 5;
  report.update_report({}, {}, {}, {camera}, nullptr);
  ASSERT_TRUE(report.get_video_recv_stats(camera, &record));
  EXPECT_EQ(record.stuck_count, 0u);
  EXPECT_EQ(record.frame_histogram, 0u);
  EXPECT_EQ(record.fec_group_recover, 1005020u);
  EXPECT_EQ(record.frame_buffer_in_interval, 0u);
  EXPECT_EQ(record.frame_buffer_out_interval, 0u);

  // A screen entry prints the screen counter, which saw no stall.
  camera_stalls.on_frame();
  std::this_thread::sleep_for(std::chrono::milliseconds(560));
  camera_stalls.on_frame();
  const VXReportStream screen = ReportStream(kVideoRecv, true);
  report.update_report({}, {}, {}, {screen}, nullptr);
  ASSERT_TRUE(report.get_video_recv_stats(screen, &record));
  EXPECT_EQ(record.stuck_count, 0u);
  EXPECT_EQ(record.stuck_length, 0u);
}

TEST(ReportCycleQualityTest, ReceivePipelinesGiveDownlinkJitterAndOriginalBandwidth) {
  // The audio stream's receive figure is 300; the video stream, reported
  // after it, has a receive figure and an override.
  struct Case {
    int32_t forced_on_video;
    const char* want_jitter;
    int32_t video_bandwidth;
    int32_t video_override;
    const char* want_bandwidth;
  };
  const Case cases[] = {
      {0, ", dn_qdly_jitter:50", 0, 900, ", rxoribw:900"},
      {7, ", dn_qdly_jitter:7", 400, 0, ", rxoribw:400"},
      {0, ", dn_qdly_jitter:50", 400, 900, ", rxoribw:900"},  // the override wins
      {0, ", dn_qdly_jitter:50", 0, 0, ", rxoribw:300"},      // the counter keeps its value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.want_jitter << c.want_bandwidth);
    VXGlobalContext context;
    context.add_audio_recv_stream(static_cast<int32_t>(kAudioRecv));
    context.add_video_recv_stream(static_cast<int32_t>(kVideoRecv), true);
    VXPipelineInfo* audio = context.find_pipeline_info(static_cast<int32_t>(kAudioRecv));
    VXPipelineInfo* video = context.find_pipeline_info(static_cast<int32_t>(kVideoRecv));
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(video, nullptr);
    audio->downlink_qdelay_jitter = 50;
    audio->original_bandwidth[0] = 300;
    video->downlink_qdelay_jitter = 30;
    video->forced_downlink_qdelay_jitter = c.forced_on_video;
    video->original_bandwidth[0] = c.video_bandwidth;
    video->original_bandwidth[1] = c.video_override;
    VXReportManager report(&context);
    ReportLineSink lines;
    report.update_report({}, {ReportStream(kAudioRecv, false)}, {},
                         {ReportStream(kVideoRecv, false)}, nullptr);
    const std::string meta = lines.last("STAT_META");
    ASSERT_FALSE(meta.empty());
    EXPECT_NE(meta.find(c.want_jitter), std::string::npos) << meta;
    EXPECT_NE(meta.find(c.want_bandwidth), std::string::npos) << meta;

    // Both counters start again at 0 in a report without receive streams.
    report.update_report({}, {}, {}, {}, nullptr);
    const std::string empty = lines.last("STAT_META");
    EXPECT_NE(empty.find(", rxoribw:0"), std::string::npos) << empty;
    EXPECT_NE(empty.find(", dn_qdly_jitter:0"), std::string::npos) << empty;
  }
}

TEST(ReportCycleQualityTest, AudioSendingIsSilentOnlyWhenNoStreamPlaysUnmuted) {
  struct Entry {
    bool has_pipeline, active, muted;
  };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    bool want_silent;
  };
  const Case cases[] = {
      {"one playing", {{true, true, false}}, false},
      {"muted", {{true, true, true}}, true},
      {"not playing", {{true, false, false}}, true},
      {"no pipeline", {{false, true, false}}, true},
      {"one of two playing", {{true, true, true}, {true, true, false}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VXGlobalContext context;
    std::vector<VXReportStream> streams;
    for (size_t i = 0; i < c.entries.size(); ++i) {
      const uint32_t id = kAudioSend + static_cast<uint32_t>(i) * 10;
      context.add_audio_send_stream(static_cast<int32_t>(id));
      VXReportStream stream = ReportStream(id, false);
      stream.has_pipeline = c.entries[i].has_pipeline;
      stream.pipeline_active = c.entries[i].active;
      stream.pipeline_muted = c.entries[i].muted;
      streams.push_back(stream);
    }
    VXReportManager report(&context);
    report.update_report(streams, {}, {}, {}, nullptr);
    EXPECT_EQ(context.all_audio_send_silent.load(), c.want_silent);
    // The state is written into each stream's allocation entry.
    for (size_t i = 0; i < c.entries.size(); ++i) {
      VXAudioSendInfo* info = context.find_audio_send_info(static_cast<int32_t>(streams[i].id));
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->pipeline_active.load(), c.entries[i].active);
      EXPECT_EQ(info->pipeline_muted.load(), c.entries[i].muted);
    }
    // A report without audio send streams leaves the flag alone.
    report.update_report({}, {}, {}, {}, nullptr);
    EXPECT_EQ(context.all_audio_send_silent.load(), c.want_silent);
  }
}

TEST(ReportCycleQualityTest, ReceivedStreamsCarryTheRemoteQualityReport) {
  // The RTCP receive node leaves the remote's quality report (2, 3) in the
  // stream's pipeline record; the preset level is 4.
  for (const uint32_t id : {kAudioRecv, kVideoRecv}) {
    SCOPED_TRACE(id == kAudioRecv ? "audio" : "video");
    VXGlobalContext context;
    context.network_quality_mode.store(2);
    EnableQualityRating(context);
    context.network_preset_level.store(4);
    if (id == kAudioRecv) {
      context.add_audio_recv_stream(static_cast<int32_t>(id));
    } else {
      context.add_video_recv_stream(static_cast<int32_t>(id), true);
    }
    VXPipelineInfo* pipeline = context.find_pipeline_info(static_cast<int32_t>(id));
    ASSERT_NE(pipeline, nullptr);
    pipeline->rnqr_value1 = 2;
    pipeline->rnqr_value2 = 3;
    VXReportManager report(&context);
    const VXReportStream stream = ReportStream(id, false);
    auto run = [&]() {
      const std::vector<VXReportStream> listed = {stream};
      if (id == kAudioRecv) {
        report.update_report({}, listed, {}, {}, nullptr);
      } else {
        report.update_report({}, {}, {}, listed, nullptr);
      }
      ReceiveQualitySnapshot got;
      if (id == kAudioRecv) {
        AudioReceiveStreamSnapshot snapshot;
        EXPECT_TRUE(report.GetAudioRecvSnapshot(id, &snapshot));
        got = snapshot;
      } else {
        VideoReceiveStreamSnapshot snapshot;
        EXPECT_TRUE(report.GetVideoRecvSnapshot(id, &snapshot));
        got = snapshot;
      }
      return got;
    };
    ReceiveQualitySnapshot got = run();
    EXPECT_EQ(got.local_rx_quality, 4);
    EXPECT_EQ(got.remote_rx_quality, 2);
    EXPECT_EQ(got.remote_tx_quality, 3);
    EXPECT_EQ(got.remote_tx_qoe_quality, 3);  // no verdict without a delay

    // A peer-to-peer transport counts from the report after the one that
    // saw it: then the remote's second figure is the preset level.
    context.is_p2p_connected.store(true);
    EXPECT_EQ(run().local_rx_quality, 4);
    got = run();
    EXPECT_EQ(got.local_rx_quality, 3);
    EXPECT_EQ(got.network_quality, 3);

    // Outside the rating modes the remote figures are 0.
    context.network_quality_mode.store(0);
    got = run();
    EXPECT_EQ(got.network_quality, 5);
    EXPECT_EQ(got.remote_rx_quality, 0);
    EXPECT_EQ(got.remote_tx_quality, 0);
    EXPECT_EQ(got.remote_tx_qoe_quality, 0);
  }
}

TEST(ReportCycleQualityTest, EvaluatorFollowsTheNetQualitySettingsOfEveryReport) {
  // A camera video stream with a 600 ms round trip and no residual loss:
  // level 3 under the default 1000 ms threshold, verdict 1.
  struct Case {
    const char* name;
    bool enable;
    bool qoe_related;
    int32_t qos_rtt;
    int32_t want_mos;
  };
  const Case cases[] = {
      {"rating off by default", false, false, 1000, 0},
      {"verdict applied", true, true, 1000, 1},
      {"verdict not applied", true, false, 1000, 3},
      {"lower round-trip threshold", true, true, 500, 3},
  };
  VXGlobalContext context;
  context.add_video_send_stream(static_cast<int32_t>(kVideoSend), 1, 1);
  SetSendFigures(context, kVideoSend, 600, 0.0);
  context.network_quality_mode.store(2);
  // One manager for every row: each report takes the settings again.
  VXReportManager report(&context);
  const VXReportStream stream = ReportStream(kVideoSend, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context.settings().network.enable_net_quality_report = c.enable;
    context.settings().network.enable_qoe_related = c.qoe_related;
    context.settings().network.qos_rtt = c.qos_rtt;
    report.update_report({}, {}, {stream}, {}, nullptr);
    VXVideoSendStreamStats record;
    ASSERT_TRUE(report.get_video_send_stats(stream, &record));
    EXPECT_EQ(record.net_mos, c.want_mos);
  }
}

}  // namespace
}  // namespace report_quality_test
}  // namespace vexa
