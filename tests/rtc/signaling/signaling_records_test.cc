// The shared records: readers' kind and range rules, writers' presence rules.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_records.h"

namespace vedodado::signaling {
namespace {

Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJson(text, value)) << text;
  return value;
}

template <typename Record>
Record ReadRecord(const std::string& text) {
  Record record;
  record.FromJson(Parse(text));
  return record;
}

template <typename Record>
std::string Written(const Record& record) {
  return CompactText(record.ToJson());
}

TEST(SignalingRecords, StreamDescriptionReadingRules) {
  const struct {
    const char* text;
    int32_t streamFlag;
    const char* channelName;
  } cases[] = {{R"({})", 1, "main"},
               {R"({"streamFlag":0,"channelName":""})", 1, ""},
               {R"({"streamFlag":"7","channelName":5})", 1, "main"},
               {R"({"streamFlag":-5,"channelName":"c"})", -5, "c"},
               {R"({"streamFlag":6.0})", 6, "main"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto d = ReadRecord<StreamDescription>(c.text);
    EXPECT_EQ(c.streamFlag, d.streamFlag);
    EXPECT_EQ(c.channelName, d.channelName);
  }
  // videoFallback is never read; kind is never changed.
  const auto d = ReadRecord<StreamDescription>(
      R"({"videoFallback":{"action":"drop"},"sourceSSRCs":{"audio":3,"kind":"x"},)"
      R"("firstFrameSessionId":9007199254740993,"videoDescriptions":[{"width":640},5]})");
  EXPECT_EQ("", d.videoFallback.action);
  EXPECT_EQ("", d.sourceSSRCs.kind);
  EXPECT_EQ(3u, d.sourceSSRCs.audio);
  EXPECT_EQ(9007199254740993, d.firstFrameSessionId);
  ASSERT_EQ(2u, d.videoDescriptions.size());
  EXPECT_EQ(640, d.videoDescriptions[0].width);
  EXPECT_EQ(0, d.videoDescriptions[1].width);
}

TEST(SignalingRecords, SourceSsrcsTakeOnlyTheFirstIntegerElement) {
  const struct {
    const char* text;
    uint32_t video;
    uint32_t audio;
  } cases[] = {{R"({"video":[],"audio":3000000000})", 9, 9},
               {R"({"video":5,"audio":-1})", 9, 4294967295u},
               {R"({"video":[5,6],"audio":7})", 5, 7},
               {R"({"video":["5"]})", 9, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SourceSSRCs ssrcs;
    ssrcs.video = 9;
    ssrcs.audio = 9;
    ssrcs.FromJson(Parse(c.text));
    EXPECT_EQ(c.video, ssrcs.video);
    EXPECT_EQ(c.audio, ssrcs.audio);
  }
  SourceSSRCs written;
  written.videoRtx = 7;
  EXPECT_EQ("{\"audio\":0,\"audioRtx\":0,\"video\":[],\"videoRtx\":[7]}\n", Written(written));
}

TEST(SignalingRecords, WritersLeaveOutUnsetMembers) {
  const struct {
    const char* label;
    std::string written;
    const char* expected;
  } cases[] = {
      {"fresh SdpInfo", Written(SdpInfo()), R"({"mode":1})"},
      {"fresh ClientParams", Written(ClientParams()),
       R"({"audioPerfProfile":"0","memorySize":0})"},
      {"fresh SubVideoDescription", Written(SubVideoDescription()),
       R"({"framerate":0,"height":0,"maxkbps":0,"sub_index":4294967295,)"
       R"("video_index":4294967295,"width":0})"},
      {"fresh P2PInfo", Written(P2PInfo()),
       R"({"EnableSmoothOnNetworkChange":false,"p2pConnectionId":"","p2pEnableSdes":false,)"
       R"("p2pEnableSmoothSwitch":false,"p2pSessionId":"","p2pVersion":3,)"
       R"("switchP2pByNetworkQuality":false,"switchSfuByNetworkQuality":false})"},
      {"fresh RoomClient", Written(RoomClient()),
       R"({"attributes":{"enableaudio":true,"enablevideo":true,"role":"normalUser"},"clientId":""})"},
      {"fresh StreamInfo", Written(StreamInfo()),
       R"({"attributes":{"audioSyncClientId":"","audiostream":false,"extaudio":false,)"
       R"("extvideo":false,"firstFrameSessionId":0,"localaudio":false,"localvideo":false,)"
       R"("videoType":0,"videostream":false},"audio":false,"clientId":"","data":false,)"
       R"("isReady":false,"screen":false,"streamId":"","video":false})"},
      {"fresh RelayMessage", Written(RelayMessage()),
       R"({"peerConnectionId":"","sdp":"","sequenceId":0,"type":""})"},
      {"fresh FeedbackInfo", Written(FeedbackInfo()), R"({"message":"","msIP":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(std::string(c.expected) + "\n", c.written);
  }

  UserInfo unset;
  unset.enableaudio = unset.enablevideo = false;
  unset.role.clear();
  unset.serverMuteAudio = 1;
  EXPECT_TRUE(unset.ToJson().isNull());
  UserInfo full;
  full.teamId = "t";
  full.sendMode = 2;
  full.recvMode = 3;
  full.muteaudio = true;
  full.extra_info = "x";
  full.supportStreamFlags = 0;
  EXPECT_EQ(R"({"enableaudio":true,"enablevideo":true,"extra_info":"x","muteaudio":true,)"
            R"("recvMode":3,"role":"normalUser","sendMode":2,"supportStreamFlags":0,"teamId":"t"})"
            "\n",
            Written(full));
  // A false flag is not written and reads back as true.
  UserInfo muted;
  muted.enableaudio = false;
  const auto back = ReadRecord<UserInfo>(Written(muted));
  EXPECT_TRUE(back.enableaudio);
}

TEST(SignalingRecords, P2PInfoCandidatesAndTargets) {
  P2PInfo info;
  const Json::Value payload = Parse(R"({"candidate":["a",1.5,false],"p2pVersion":4294967295})");
  info.FromJson(payload);
  info.FromJson(payload);  // lists are appended to, never cleared
  EXPECT_EQ((std::vector<std::string>{"a", "1.5", "false", "a", "1.5", "false"}),
            info.candidate);
  EXPECT_EQ(4294967295u, info.p2pVersion);
  EXPECT_EQ(3u, ReadRecord<P2PInfo>(R"({"p2pVersion":-1})").p2pVersion);

  info.WriteTo(nullptr);  // nothing happens
  Json::Value array(Json::arrayValue);
  info.WriteTo(&array);
  EXPECT_TRUE(array.isArray());
  EXPECT_TRUE(array.empty());
  Json::Value target;
  target["own"] = 1;
  info.WriteTo(&target);
  EXPECT_EQ(1, target["own"].asInt());
  EXPECT_EQ(6u, target["candidate"].size());
}

TEST(SignalingRecords, ForwardResultAndDisconnectedUser) {
  const struct {
    const char* kind;
    int32_t expected;
  } kinds[] = {{R"("start")", 1}, {R"("stop")", 2},   {R"("update")", 3},
               {R"("Start")", 0}, {R"("starts")", 0}, {"1", 0}};
  for (const auto& c : kinds) {
    SCOPED_TRACE(c.kind);
    const auto result =
        ReadRecord<ForwardStreamResult>(std::string(R"({"forwardStreamType":)") + c.kind + "}");
    EXPECT_EQ(c.expected, result.forwardStreamType);
  }
  EXPECT_EQ(42, ReadRecord<DisconnectedUserInfo>(R"({"code":42})").code);
  EXPECT_EQ(0, ReadRecord<DisconnectedUserInfo>(R"({"code":"42"})").code);
}

TEST(SignalingRecords, RoomConfigReadsFromTheAcknowledgementsConfig) {
  const struct {
    const char* config;
    bool ondemand_default;
    int32_t ondemand_enable;
    int32_t first_frame_timeout;
    double volume_scale;
    bool fakeVideo;
  } cases[] = {
      {R"({"engine_VPM":{"ondemand":{"default":-1}}})", true, -1, 10000, 1.0, false},
      {R"({"engine_VPM":{"ondemand":{"default":0,"enable":false}}})", false, 0, 10000, 1.0,
       false},
      {R"({"engine_VPM":{"ondemand":{"default":2,"enable":true}}})", true, 1, 10000, 1.0, false},
      {R"({"engine_core_indicators":{"first_frame_timeout":0}})", true, -1, 10000, 1.0, false},
      {R"({"engine_core_indicators":{"first_frame_timeout":"15000"}})", true, -1, 10000, 1.0,
       false},
      {R"({"engine_core_indicators":{"first_frame_timeout":15000}})", true, -1, 15000, 1.0,
       false},
      {R"({"subChannel_volume":{"volume_scale":2},"fakeVideo":true})", true, -1, 10000, 2.0,
       true},
      {R"({"fakeVideo":null})", true, -1, 10000, 1.0, false},
      {R"("srtp")", true, -1, 10000, 1.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    RoomConfig config;
    config.FromJson(Parse(std::string(R"({"config":)") + c.config + "}"));
    EXPECT_EQ(c.ondemand_default, config.ondemand_default);
    EXPECT_EQ(c.ondemand_enable, config.ondemand_enable);
    EXPECT_EQ(c.first_frame_timeout, config.first_frame_timeout);
    EXPECT_DOUBLE_EQ(c.volume_scale, config.volume_scale);
    EXPECT_EQ(c.fakeVideo, config.fakeVideo);
  }
  RoomConfig full;
  full.FromJson(Parse(
      R"({"config":{"_abtest_vid":"v","_device_policy_id":"p","srtp":true,"multiChatMode":true,)"
      R"("mute_replace_unsub":true,"engine_VNM":{"net_quality_report":)"
      R"({"network_quality_priority":3}},"subChannel_volume":{"volume_Indicate_Interval":300,)"
      R"("channel_switch_delay":20},"engine_core_indicators":{"accurate_video_stall_stats":true,)"
      R"("push_video_timeout":7000,"push_audio_timeout":6000}}})"));
  EXPECT_EQ("v", full._abtest_vid);
  EXPECT_EQ("p", full._device_policy_id);
  EXPECT_TRUE(full.srtp);
  EXPECT_TRUE(full.multiChatMode);
  EXPECT_TRUE(full.mute_replace_unsub);
  EXPECT_EQ(3, full.network_quality_priority);
  EXPECT_EQ(300, full.volume_Indicate_Interval);
  EXPECT_EQ(20, full.channel_switch_delay);
  EXPECT_TRUE(full.accurate_video_stall_stats);
  EXPECT_EQ(7000, full.push_video_timeout);
  EXPECT_EQ(6000, full.push_audio_timeout);
}

TEST(SignalingRecords, SubscribeConfigRoundTrips) {
  SubscribeConfig config;
  config.video = true;
  config.spatialLayer = 2;
  config.spatialSubLayer = 1;
  config.fallbackOption = 0;
  config.priority = 3;
  config.temporalLayer = 1;
  config.framerate = 15;
  const auto back = ReadRecord<SubscribeConfig>(Written(config));
  EXPECT_EQ(Written(config), Written(back));
  EXPECT_TRUE(back.video);
  EXPECT_FALSE(back.audio);
  EXPECT_EQ(0, back.fallbackOption);
  // Layer keys outside "qualityLayer" are not read.
  EXPECT_EQ(0, ReadRecord<SubscribeConfig>(R"({"spatialLayer":2})").spatialLayer);
}

}  // namespace
}  // namespace vedodado::signaling
