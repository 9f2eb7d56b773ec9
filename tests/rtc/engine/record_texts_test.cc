#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/rtc_room.h"
#include "corvane/rtc_video_defines.h"
#include "rtc/engine/callback_value_texts.h"
#include "rtc/engine/room_event_payloads.h"

namespace vedodado {
namespace {

TEST(RecordTextsTest, FormsOfTheRecordsWithoutTheirOwnCallbackText) {
  ForwardStreamTarget targets[2];
  targets[0].room_id = "r1";
  targets[0].token = "SecretToken1";
  targets[1].room_id = "r2";
  targets[1].token = "SecretToken2";
  const std::string destinations = ForwardDestinationsToString(ForwardStreamTargets{targets, 2});
  EXPECT_EQ(destinations, "dest_count: 2, room_id: r1, room_id: r2");
  EXPECT_EQ(ForwardDestinationToString(targets[0]), "{room_id:r1}");
  EXPECT_EQ(ForwardDestinationsToString(ForwardStreamTargets{nullptr, 3}), "dest_count: 0");

  RecordingInfo recording;
  recording.file_path = "/tmp/a.mp4";
  recording.width = 640;
  recording.height = 360;
  recording.video_codec_type = 1;
  EXPECT_EQ(RecordingFileInfoToString(recording),
            "file_path: /tmp/a.mp4, width: 640, height: 360, video_codec_type: 1");

  RemoteAudioPropertiesInfo audio;
  audio.stream_key.room_id = "room";
  audio.stream_key.user_id = "u";
  audio.stream_key.stream_index = 1;
  audio.audio_properties_info.linear_volume = 7;
  audio.audio_properties_info.nonlinear_volume = 9;
  EXPECT_EQ(RemoteAudioPropertiesToString(audio),
            "room_id: room, user_id: u, stream_index: screen, linear_volume: 7, "
            "nonlinear_volume: 9");

  NetworkQualityRecord quality;
  quality.user_id = "u";
  quality.rtt = 40;
  quality.fraction_lost = 0.1234567;
  quality.total_bandwidth = 900;
  quality.tx_quality = 1;
  quality.rx_quality = 2;
  quality.tx_estimated_bandwidth = 3;
  quality.tx_bandwidth_status = 4;
  quality.rx_estimated_bandwidth = 5;
  quality.rx_bandwidth_status = 6;
  EXPECT_EQ(NetworkQualityStatsToString(quality),
            "uid: u, rtt: 40, loss: 0.123457, total_bandwidth: 900, tx_quality: 1, "
            "rx_quality: 2, tx_estimate_bandwidth: 3, tx_bandwidth_status: 4, "
            "rx_estimate_bandwidth: 5, rx_bandwidth_status: 6");
  quality.fraction_lost = 0.05;
  EXPECT_NE(NetworkQualityStatsToString(quality).find("loss: 0.05, "), std::string::npos);

  AudioFormat format;
  format.sample_rate = 44100;
  format.channel = 2;
  EXPECT_EQ(ExternalAudioFormatToString(format), "{ audio_sample_rate: 44100, audio_channel: 2 }");

  VideoCaptureConfig capture;
  capture.width = 1280;
  capture.height = 720;
  capture.frame_rate = 30;
  EXPECT_EQ(CaptureConfigToString(capture), "width: 1280, height: 720, frameRate: 30, ");

  EXPECT_EQ(StreamProfileListToString({}), "{}");
  VideoProfileInfo profile;
  profile.width = 2;
  const std::string one = VideoProfileToString(profile);
  EXPECT_EQ(StreamProfileListToString({profile, profile}), "{" + one + "," + one + "}");
}

}  // namespace
}  // namespace vedodado
