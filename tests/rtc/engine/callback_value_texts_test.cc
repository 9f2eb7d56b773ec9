#include "rtc/engine/callback_value_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rtc/engine/room_event_payloads.h"

namespace vedodado {
namespace {

struct CodeText {
  const char* (*render)(int32_t);
  int32_t value;
  const char* text;
};

// Every code table, including values outside the named range: tables that
// wrap pick an entry, the others fall back to their fixed text.
TEST(CallbackValueTextsTest, CodeTables) {
  const CodeText cases[] = {
      {StreamIndexToString, 0, "Main"},
      {StreamIndexToString, 1, "Screen"},
      {StreamIndexToString, 2, ""},
      {MuteStateToString, 0, "mute_state_off"},
      {MuteStateToString, 1, "mute_state_on"},
      {MuteStateToString, 2, "unknonw mute state"},
      {AudioRecordingStateToString, 2, "encoding"},
      {AudioRecordingStateToString, 5, "recording"},
      {AudioRecordingStateToString, -1, "failed"},
      {AudioRecordingErrorToString, 6, "no device"},
      {AudioRecordingErrorToString, 8, "failure"},
      {AudioRecordingErrorToString, -1, "busy"},  // taken as unsigned
      {FramePlayStateToString, 1, "played"},
      {FramePlayStateToString, 5, "end"},
      {FrameSendStateToString, 0, "sending"},
      {FrameSendStateToString, -2, "end"},
      {LocalVideoStateToString, 3, "Failed"},
      {LocalVideoStateToString, 4, "unknow_state"},
      {LocalVideoStateToString, -1, "unknow_state"},
      {LocalVideoErrorToString, 7, "DeviceDisconnected"},
      {LocalVideoErrorToString, 8, "unknow_error"},
      {RemoteAudioStateToString, 3, "frozen"},
      {RemoteVideoStateToString, 7, "decoding"},
      {RemoteVideoStateToString, -1, "stopped"},
  };
  for (const CodeText& c : cases) {
    EXPECT_STREQ(c.render(c.value), c.text) << "value " << c.value;
  }
}

TEST(CallbackValueTextsTest, RecordRenderings) {
  EXPECT_EQ(VideoFrameInfoToString({640, 360, 90}), "{ width: 640, height: 360, rotation: 90 }");
  SubscribeInfo sub;
  sub.sub_video = true;
  sub.video_index = 2;
  EXPECT_EQ(SubscribeConfigToString(sub), "subVideo: 1, subAudio: 0, videoIndex: 2");
  EXPECT_EQ(SpeakerVolumeToString({"u1", 10, -3, 0}),
            "(uid: u1, linear_volume: 10, nonlinear_volume: -3, smooth_volume: 0)");
  EXPECT_EQ(ForwardStreamEventToString({"r9", 4}), "(room_id: r9, event: 4)");
  EXPECT_EQ(ForwardStreamStateToString({"r9", 1, -2}), "(room_id: r9, state: 1, error: -2)");
  EXPECT_EQ(RemoteStreamKeyToString({"room", "user", 1}),
            "user_id: user, room_id: room, stream_index: 1");
  RemoteStreamStatistics stats;
  stats.uid = "peer";
  stats.is_screen = true;
  stats.audio_kbitrate = 32;
  stats.video_kbitrate = 800;
  EXPECT_EQ(RemoteStreamStatsToString(stats),
            "{user_id:peer, is_screen:1, audio_kbitrate:32, video_kbitrate:800}");
  EXPECT_EQ(FrameUserToString({"u", "meta"}), "user_id: u, meta_data: meta");
  EXPECT_EQ(UserInfoToString({"u", "x"}), "(uid: u, extra_info: x)");
  SimulcastFallbackInfo fallback{"u", true, 0, 2, false, true, 1};
  EXPECT_EQ(SimulcastFallbackToString(fallback),
            "user_id: u, is_screen: 1,before_video_index: 0, after_video_index: 2, "
            "before_enable: 0, after_enable: 1, reason: subscribe fallback by performance");
  fallback.reason = 8;
  EXPECT_NE(SimulcastFallbackToString(fallback).find("reason: unknown reason"), std::string::npos);
}

TEST(CallbackValueTextsTest, StreamDescriptionListsProfilesThenMaximum) {
  StreamRecord stream;
  stream.user_id = "pub";
  stream.has_video = true;
  stream.profiles = {{640, 360, 15, 500, 0, 1, 0, 2}, {320, 180, 15, 200, 0, 1, 0, 2}};
  stream.max_profile = stream.profiles[0];
  EXPECT_EQ(StreamDescriptionToString(stream),
            "userId: pub, has_video: true, has_audio: false, is_screen: false, profile_count: 2, "
            "profiles: {{width: 640, height: 360, fps: 15, maxSendKbps: 500, scaleMode: 0, "
            "encodePreference: 2, codec_name: 1, codec_mode: 0},{width: 320, height: 180, fps: 15, "
            "maxSendKbps: 200, scaleMode: 0, encodePreference: 2, codec_name: 1, codec_mode: 0}}, "
            "max_profile:{width: 640, height: 360, fps: 15, maxSendKbps: 500, scaleMode: 0, "
            "encodePreference: 2, codec_name: 1, codec_mode: 0}");
  stream.profiles.clear();
  EXPECT_NE(StreamDescriptionToString(stream).find("profile_count: 0, profiles: {}, max_profile:"),
            std::string::npos);
}

// The public view of an owned record must point at the record's own texts
// after the producer's memory is gone, and again after every copy and move.
TEST(RoomEventPayloadsTest, OwnedViewsSurviveProducerMemoryCopiesAndMoves) {
  std::vector<OwnedRemoteStreamKey> keys;
  for (int i = 0; i < 20; ++i) {  // growth moves the earlier elements
    std::string room = "room-" + std::to_string(i) + std::string(40, 'r');
    std::string user = "user-" + std::to_string(i);
    keys.emplace_back(RemoteStreamKey{room.c_str(), user.c_str(), i % 2});
    room.assign(room.size(), '#');
    user.assign(user.size(), '#');
  }
  std::vector<OwnedRemoteStreamKey> copies = keys;
  keys.clear();
  for (int i = 0; i < 20; ++i) {
    const RemoteStreamKey& view = copies[i].view();
    EXPECT_EQ(std::string(view.room_id), "room-" + std::to_string(i) + std::string(40, 'r'));
    EXPECT_STREQ(view.user_id, ("user-" + std::to_string(i)).c_str());
    EXPECT_EQ(view.stream_index, i % 2);
  }

  char meta[] = "meta";
  OwnedUserMetadata user(UserMetadata{"u", meta});
  std::memset(meta, 0, sizeof(meta));
  OwnedUserMetadata moved(std::move(user));
  OwnedUserMetadata assigned;
  assigned = moved;
  EXPECT_STREQ(assigned.view().meta_data, "meta");
  EXPECT_STREQ(moved.view().user_id, "u");
  EXPECT_LE(std::strlen(user.view().user_id), 1u);  // the moved-from view stays readable

  OwnedServerMessageData data(std::string("ab\0cd", 5));
  OwnedServerMessageData data_copy = data;
  EXPECT_EQ(data_copy.view().length, 5);
  EXPECT_EQ(std::memcmp(data_copy.view().message, "ab\0cd", 5), 0);
}

TEST(RoomEventPayloadsTest, PublicConversionsAndDeviceKinds) {
  StreamRecord stream = MakeStreamRecord([] {
    static const VideoProfileInfo profiles[] = {{1280, 720, 30, 1500, 0, 0, 0, 0}};
    StreamInfo info;
    info.user_id = "pub";
    info.is_screen = true;
    info.profiles = profiles;
    info.profile_count = 1;
    info.max_profile = profiles[0];
    return info;
  }());
  StreamInfo out;
  ToPublicStreamInfo(stream, out);
  EXPECT_STREQ(out.user_id, "pub");
  EXPECT_TRUE(out.is_screen);
  ASSERT_EQ(out.profile_count, 1);
  EXPECT_EQ(out.profiles, stream.profiles.data());
  EXPECT_EQ(out.max_profile.width, 1280);

  NetworkQualityRecord quality{"q", 40, 0.25, 900, 1, 2, 3, 4, 5, 6};
  NetworkQualityStats stats;
  ToPublicNetworkQuality(quality, stats);
  EXPECT_STREQ(stats.uid, "q");
  EXPECT_DOUBLE_EQ(stats.fraction_lost, 0.25);
  EXPECT_EQ(stats.rtt, 40);
  EXPECT_EQ(stats.total_bandwidth, 900);
  EXPECT_EQ(stats.tx_quality, 1);
  EXPECT_EQ(stats.rx_quality, 2);

  struct Kind {
    int32_t kind;
    bool audio;
    bool video;
    int32_t audio_kind;
    int32_t video_kind;
  };
  const Kind kinds[] = {{-1, true, false, -1, -1}, {0, true, false, 0, -1},
                        {1, true, false, 1, -1},   {5, true, false, 2, -1},
                        {2, false, true, -1, 0},   {3, false, true, -1, 1},
                        {4, false, true, -1, 2},   {7, false, false, -1, -1}};
  for (const Kind& k : kinds) {
    EXPECT_EQ(IsAudioDeviceKind(k.kind), k.audio) << k.kind;
    EXPECT_EQ(IsVideoDeviceKind(k.kind), k.video) << k.kind;
    EXPECT_EQ(ToAudioDeviceKind(k.kind), k.audio_kind) << k.kind;
    EXPECT_EQ(ToVideoDeviceKind(k.kind), k.video_kind) << k.kind;
  }
}

}  // namespace
}  // namespace vedodado
