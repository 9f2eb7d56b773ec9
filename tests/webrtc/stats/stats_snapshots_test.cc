// The engine's statistics snapshots: the defaults a new snapshot holds and
// whole copies.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/engine/vx_report_manager.h"
#include "src/vexa/engine/vx_stats_snapshots.h"

namespace vexa {
namespace {

// One numeric field against its default, whatever the field's type.
struct SnapshotDefaultCase {
  template <typename T>
  SnapshotDefaultCase(const char* f, T v, double e)
      : field(f), value(static_cast<double>(v)), expected(e) {}
  const char* field;
  double value;
  double expected;
};

TEST(StatsSnapshotTest, NewSnapshotsHoldTheirDefaults) {
  const AudioSendStreamSnapshot send;
  const AudioReceiveStreamSnapshot recv;
  const VideoSendStreamSnapshot video_send;
  const VideoReceiveStreamSnapshot video_recv;
  const TransportStatsSnapshot transport;
  using Case = SnapshotDefaultCase;
  const Case cases[] = {
      {"send.encInputLevel", send.encInputLevel, 127.0},
      {"send.impact_device", send.impact_device, 1},
      {"send.capture.audioLevel", send.capture.audioLevel, 127.0},
      {"send.capture.audioLevelRight", send.capture.audioLevelRight, 127.0},
      {"send.capture.aecMode", static_cast<double>(send.capture.aecMode), 2},
      {"send.capture.ansMode", static_cast<double>(send.capture.ansMode), 2},
      {"send.capture.select_mic", send.capture.select_mic, -1},
      {"send.capture.mic_volume", send.capture.mic_volume, -1},
      {"send.capture.aec_channel_mode", static_cast<double>(send.capture.aec_channel_mode), 1},
      {"send.capture.prep_channel_select", send.capture.prep_channel_select, -1},
      {"send.capture.playback_level", send.capture.playback_level, 127},
      {"send.capture.mic_snr", send.capture.mic_snr, 127},
      {"send.capture.volume", send.capture.volume, 0},
      {"send.screen_level", send.screen_level, 127.0},
      {"send.bwa_result_d", static_cast<double>(send.bwa_result_d), 1},
      {"send.bwa_result_c", static_cast<double>(send.bwa_result_c), 0},
      {"recv.recvAudioLevel", recv.recvAudioLevel, 127.0},
      {"recv.audioLevel", recv.audioLevel, 127.0},
      {"recv.audioLevelRight", recv.audioLevelRight, 127.0},
      {"recv.speaker_sys_volume", recv.speaker_sys_volume, -1},
      {"recv.speaker_app_volume", recv.speaker_app_volume, -1},
      {"recv.ducking_aux_input_level", recv.ducking_aux_input_level, 127},
      {"recv.ducking_speech_output_level", recv.ducking_speech_output_level, 127},
      {"recv.playback_post_input_level", recv.playback_post_input_level, 127},
      {"recv.playback_post_output_level", recv.playback_post_output_level, 127},
      {"recv.volume", recv.volume, 0},
      {"recv.recvAudioEnergy", recv.recvAudioEnergy, 0},
      {"video_send.bwa_result[0]", video_send.bwa_result[0], 0},
      {"video_send.bwa_result[3]", video_send.bwa_result[3], 1.0},
      {"video_send.bwa_input[2]", video_send.bwa_input[2], 0},
      {"video_recv.decode_usage", video_recv.decode_usage, -1},
      {"video_recv.video_mos_metric", video_recv.video_mos_metric, -1},
      {"video_recv.video_mos_speed", video_recv.video_mos_speed, -1},
      {"video_recv.frameWidth", static_cast<double>(video_recv.frameWidth), 0},
      {"transport.gcc_overuse_report", static_cast<double>(transport.gcc_overuse_report), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(c.value, c.expected);
  }
  EXPECT_EQ(send.codecName, "null");
  EXPECT_EQ(recv.codecName, "null");
  EXPECT_EQ(video_send.content_type, "unknown");
  EXPECT_EQ(video_recv.codecName, "");
  EXPECT_TRUE(send.codecs.empty());
  EXPECT_TRUE(video_send.send_layers.empty());
  EXPECT_TRUE(recv.stall_start_time.empty());
}

TEST(StatsSnapshotTest, CopiesOwnTheirStringsAndLists) {
  AudioReceiveStreamSnapshot store;
  store.codecName = "opus";
  store.stall_segment_duration = {100, 200};
  store.volume = 16000;
  AudioReceiveStreamSnapshot copy = store;
  copy.codecName += "-changed";
  copy.stall_segment_duration.push_back(300);
  EXPECT_EQ(store.codecName, "opus");
  EXPECT_EQ(store.stall_segment_duration, (std::vector<uint32_t>{100, 200}));
  EXPECT_EQ(copy.volume, 16000);

  VideoSendStreamSnapshot video;
  video.send_layers.resize(2);
  video.send_layers[1].mediaBitratebps = 500000;
  video.codec_names = {"H264"};
  VideoSendStreamSnapshot video_copy = video;
  video_copy.send_layers[1].mediaBitratebps = 1;
  EXPECT_EQ(video.send_layers[1].mediaBitratebps, 500000u);
  EXPECT_EQ(video_copy.codec_names, video.codec_names);
}

TEST(StatsStoreTest, GivesCopiesOnlyOfStoredTracks) {
  VXReportManager store;
  VideoReceiveStreamSnapshot out;
  out.frameWidth = 5;
  EXPECT_FALSE(store.GetVideoRecvSnapshot(3, &out));
  EXPECT_EQ(out.frameWidth, 5u);  // untouched
  VideoReceiveStreamSnapshot stored;
  stored.frameWidth = 640;
  stored.codecName = "H264";
  store.StoreVideoRecvSnapshot(3, stored);
  ASSERT_TRUE(store.GetVideoRecvSnapshot(3, &out));
  EXPECT_EQ(out.frameWidth, 640u);
  out.codecName = "changed";
  VideoReceiveStreamSnapshot again;
  ASSERT_TRUE(store.GetVideoRecvSnapshot(3, &again));
  EXPECT_EQ(again.codecName, "H264");
  // The kinds are separate maps.
  AudioSendStreamSnapshot audio;
  EXPECT_FALSE(store.GetAudioSendSnapshot(3, &audio));
  EXPECT_FALSE(store.GetVideoSendSnapshot(3, nullptr));
  TransportStatsSnapshot transport;
  transport.probe_count = 4;
  store.StoreTransportSnapshot(transport);
  EXPECT_EQ(store.GetTransportSnapshot().probe_count, 4u);
}

// The report cycle stores while producers copy out: every copy (the
// transport block's too) is one whole stored snapshot, never a mix of two.
TEST(StatsStoreTest, CopiesAreWholeWhileTheStoreIsUpdated) {
  VXReportManager store;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int k = 1; k <= 2000; ++k) {
      AudioReceiveStreamSnapshot s;
      s.volume = k;
      s.recvAudioEnergy = k;
      s.codecName = std::string(static_cast<size_t>(k % 64), 'x');
      store.StoreAudioRecvSnapshot(7, s);
      TransportStatsSnapshot t;
      t.probe_count = static_cast<uint32_t>(k);
      t.probe_success_count = static_cast<uint32_t>(k);
      store.StoreTransportSnapshot(t);
    }
    stop = true;
  });
  int mixed = 0;
  while (!stop) {
    AudioReceiveStreamSnapshot out;
    if (!store.GetAudioRecvSnapshot(7, &out))
      continue;
    if (out.recvAudioEnergy != out.volume ||
        out.codecName.size() != static_cast<size_t>(out.volume % 64))
      ++mixed;
    const TransportStatsSnapshot t = store.GetTransportSnapshot();
    if (t.probe_count != t.probe_success_count)
      ++mixed;
  }
  writer.join();
  EXPECT_EQ(mixed, 0);
  AudioReceiveStreamSnapshot last;
  ASSERT_TRUE(store.GetAudioRecvSnapshot(7, &last));
  EXPECT_EQ(last.volume, 2000);
}

}  // namespace
}  // namespace vexa
