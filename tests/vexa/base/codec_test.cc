#include "src/vexa/base/webrtc/media/base/codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/vexa/base/webrtc/media/base/quillvc1_profile_level_id.h"

namespace cricket {
namespace {

AudioCodec Audio(int id, const std::string& name, int clockrate, int bitrate,
                 size_t channels, CodecParameterMap params = {}) {
  AudioCodec c(id, name, clockrate, bitrate, channels);
  c.params = std::move(params);
  return c;
}

TEST(CodecModel, AudioMatchingFollowsPayloadTypeRateBitrateAndChannelRules) {
  struct Case {
    const char* what;
    AudioCodec a;
    AudioCodec b;
    bool a_matches_b;
    bool b_matches_a;
  } cases[] = {
      {"static 95 vs dynamic 96", Audio(95, "opus", 48000, 0, 2),
       Audio(96, "opus", 48000, 0, 2), false, false},
      {"static equal types ignore names", Audio(0, "PCMU", 8000, 0, 1),
       Audio(0, "x", 8000, 0, 1), true, true},
      {"dynamic names ignore case", Audio(96, "opus", 48000, 0, 2),
       Audio(97, "OPUS", 48000, 0, 2), true, true},
      {"channels 0 vs 1", Audio(96, "L16", 16000, 0, 0),
       Audio(96, "L16", 16000, 0, 1), true, true},
      {"channels 1 vs 2", Audio(96, "L16", 16000, 0, 1),
       Audio(96, "L16", 16000, 0, 2), false, false},
      {"bitrate 32000 vs any", Audio(96, "G722", 16000, 32000, 1),
       Audio(96, "G722", 16000, 0, 1), true, true},
      {"bitrate 32000 vs 64000", Audio(96, "G722", 16000, 32000, 1),
       Audio(96, "G722", 16000, 64000, 1), false, false},
      {"clock rate 0 on one side", Audio(96, "opus", 48000, 0, 2),
       Audio(96, "opus", 0, 0, 2), true, false},
      {"clock rates differ", Audio(96, "opus", 48000, 0, 2),
       Audio(96, "opus", 16000, 0, 2), false, false},
      {"LATM objects differ", Audio(96, "MP4A-LATM", 90000, 0, 2, {{"object", "2"}}),
       Audio(97, "MP4A-LATM", 90000, 0, 2, {{"object", "5"}}), false, false},
      {"LATM object missing on one side",
       Audio(96, "MP4A-LATM", 90000, 0, 2, {{"object", "2"}}),
       Audio(97, "MP4A-LATM", 90000, 0, 2), true, true},
      {"LATM rule needs exactly equal names",
       Audio(96, "mp4a-latm", 90000, 0, 2, {{"object", "2"}}),
       Audio(97, "MP4A-LATM", 90000, 0, 2, {{"object", "5"}}), true, true},
      {"G7221 bitrates differ", Audio(96, "G7221", 16000, 0, 1, {{"bitrate", "24000"}}),
       Audio(97, "G7221", 16000, 0, 1, {{"bitrate", "32000"}}), false, false},
      {"G7221 bitrates equal", Audio(96, "G7221", 16000, 0, 1, {{"bitrate", "24000"}}),
       Audio(97, "G7221", 16000, 0, 1, {{"bitrate", "24000"}}), true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.Matches(c.b), c.a_matches_b) << c.what;
    EXPECT_EQ(c.b.Matches(c.a), c.b_matches_a) << c.what;
  }
}

VideoCodec Video(int id, const std::string& name, CodecParameterMap params) {
  VideoCodec c(id, name);
  c.params = std::move(params);
  return c;
}

TEST(CodecModel, VideoMatchingComparesProfileAndPacketizationMode) {
  struct Case {
    const char* what;
    VideoCodec a;
    VideoCodec b;
    bool matches;
  } cases[] = {
      {"H264 absent mode equals 0", Video(96, "H264", {}),
       Video(97, "H264", {{"packetization-mode", "0"}}), true},
      {"H264 mode 1 vs absent", Video(96, "H264", {{"packetization-mode", "1"}}),
       Video(97, "H264", {}), false},
      {"H264 same profile, other level",
       Video(96, "H264", {{"profile-level-id", "42e01f"}}),
       Video(97, "H264", {{"profile-level-id", "42e034"}}), true},
      {"H264 absent profile is constrained baseline", Video(96, "H264", {}),
       Video(97, "h264", {{"profile-level-id", "42e00b"}}), true},
      {"H264 profiles differ", Video(96, "H264", {{"profile-level-id", "42e01f"}}),
       Video(97, "H264", {{"profile-level-id", "640c1f"}}), false},
      {"H264 unparsable profile", Video(96, "H264", {{"profile-level-id", "zzzzzz"}}),
       Video(97, "H264", {}), false},
      {"QuillVC1 defaults", VideoCodec(96, "QuillVC1"), VideoCodec(98, "quillvc1"), true},
      {"QuillVC1 profiles differ",
       Video(96, "QuillVC1", {{"profile-id", "1"}, {"level-id", "93"}}),
       Video(97, "QuillVC1", {{"profile-id", "2"}, {"level-id", "120"}}), false},
      {"QuillVC1 same profile, other level",
       Video(96, "QuillVC1",
             {{"profile-id", "1"}, {"level-id", "93"}, {"packetization-mode", "1"}}),
       Video(97, "QuillVC1",
             {{"profile-id", "1"}, {"level-id", "186"}, {"packetization-mode", "1"}}),
       true},
      {"QuillVC1 received without mode", VideoCodec(96, "QuillVC1"),
       Video(97, "QuillVC1", {}), false},
      {"QuillVC1 unparsable level",
       Video(96, "QuillVC1", {{"profile-id", "1"}, {"level-id", "91"}}),
       Video(97, "QuillVC1", {{"profile-id", "1"}, {"level-id", "93"}}), false},
      {"other names ignore params", Video(96, "VP8", {{"x", "1"}}),
       Video(97, "vp8", {{"x", "2"}}), true},
      {"static type rule applies to video", VideoCodec(34, "H263"),
       VideoCodec(96, "H263"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.Matches(c.b), c.matches) << c.what;
    EXPECT_EQ(c.b.Matches(c.a), c.matches) << c.what;
  }
}

TEST(CodecModel, ConstructorsAndDefaultParameters) {
  const Codec base;
  EXPECT_EQ(base.id, 0);
  EXPECT_EQ(base.clockrate, 0);
  const VideoCodec empty_video;
  EXPECT_EQ(empty_video.clockrate, 90000);
  EXPECT_TRUE(empty_video.params.empty());
  EXPECT_EQ(DataCodec().clockrate, 90000);
  EXPECT_EQ(DataCodec(127, "data").clockrate, 90000);

  const CodecParameterMap mode1 = {{"packetization-mode", "1"}};
  EXPECT_EQ(VideoCodec(96, "H264").params, mode1);
  EXPECT_EQ(VideoCodec(96, "h264").params, mode1);
  EXPECT_EQ(VideoCodec(98, "QuillVC1").params, mode1);
  EXPECT_TRUE(VideoCodec(100, "VP8").params.empty());

  const VideoCodec rtx = VideoCodec::CreateRtxCodec(97, 96);
  EXPECT_EQ(rtx.id, 97);
  EXPECT_EQ(rtx.name, "rtx");
  EXPECT_EQ(rtx.clockrate, 90000);
  EXPECT_EQ(rtx.params, (CodecParameterMap{{"apt", "96"}}));

  const AudioCodec artx = AudioCodec::CreateRtxCodec(105, 111, 48000, 2);
  EXPECT_EQ(artx, Audio(105, "rtx", 48000, 0, 2, {{"apt", "111"}}));

  const AudioCodec four_args(111, "opus", 48000, size_t{2});
  EXPECT_EQ(four_args.bitrate, 0);
  EXPECT_EQ(four_args.channels, 2u);
}

TEST(CodecModel, EqualityComparesEveryField) {
  const AudioCodec opus = Audio(111, "opus", 48000, 0, 2, {{"minptime", "10"}});
  AudioCodec same = opus;
  EXPECT_EQ(opus, same);
  same.AddFeedbackParam(FeedbackParam("nack"));
  EXPECT_NE(opus, same);

  AudioCodec upper = opus;
  upper.name = "OPUS";
  EXPECT_NE(opus, upper);  // equality is case-sensitive on names...
  EXPECT_TRUE(opus.Matches(upper));  // ...matching is not

  AudioCodec bitrate = opus;
  bitrate.bitrate = 32000;
  EXPECT_NE(opus, bitrate);
  AudioCodec channels = opus;
  channels.channels = 1;
  EXPECT_NE(opus, channels);
  AudioCodec param = opus;
  param.params["minptime"] = "20";
  EXPECT_NE(opus, param);

  // Feedback lists compare entries ignoring case, in order.
  VideoCodec a(96, "VP8"), b(96, "VP8");
  a.AddFeedbackParam(FeedbackParam("nack", "pli"));
  a.AddFeedbackParam(FeedbackParam("ccm", "fir"));
  b.AddFeedbackParam(FeedbackParam("NACK", "PLI"));
  b.AddFeedbackParam(FeedbackParam("CCM", "FIR"));
  EXPECT_EQ(a, b);
  VideoCodec reversed(96, "VP8");
  reversed.AddFeedbackParam(FeedbackParam("ccm", "fir"));
  reversed.AddFeedbackParam(FeedbackParam("nack", "pli"));
  EXPECT_NE(a, reversed);
}

TEST(CodecModel, IntegerParamsNeedWholeDecimalTextIn32Bits) {
  struct Case {
    const char* text;
    std::optional<int> expected;
  } cases[] = {
      {"42", 42},
      {"-7", -7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"12a", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
  };
  for (const Case& c : cases) {
    Codec codec(96, "x", 90000);
    codec.SetParam("p", c.text);
    int out = -99;
    EXPECT_EQ(codec.GetParam("p", &out), c.expected.has_value()) << c.text;
    EXPECT_EQ(out, c.expected.value_or(-99)) << c.text;
  }
  Codec codec(96, "x", 90000);
  int out = 5;
  std::string text = "keep";
  EXPECT_FALSE(codec.GetParam("absent", &out));
  EXPECT_FALSE(codec.GetParam("absent", &text));
  EXPECT_EQ(out, 5);
  EXPECT_EQ(text, "keep");
  codec.SetParam("n", -5);
  ASSERT_TRUE(codec.GetParam("n", &text));
  EXPECT_EQ(text, "-5");
  codec.SetParam("n", "6");
  ASSERT_TRUE(codec.GetParam("n", &out));
  EXPECT_EQ(out, 6);
}

TEST(CodecModel, FeedbackListsStayUniqueAndIntersectInOrder) {
  FeedbackParams list;
  list.Add(FeedbackParam("NACK", "PLI"));
  list.Add(FeedbackParam("nack", "pli"));
  list.Add(FeedbackParam("", "pli"));
  ASSERT_EQ(list.params().size(), 1u);
  EXPECT_EQ(list.params()[0].id(), "NACK");

  Codec only_pli(96, "VP8", 90000);
  only_pli.AddFeedbackParam(FeedbackParam("nack", "pli"));
  EXPECT_FALSE(only_pli.HasNack());

  Codec local(96, "VP8", 90000);
  local.AddFeedbackParam(FeedbackParam("nack"));
  local.AddFeedbackParam(FeedbackParam("transport-cc"));
  local.AddFeedbackParam(FeedbackParam("rrtr"));
  Codec remote(96, "VP8", 90000);
  remote.AddFeedbackParam(FeedbackParam("rrtr"));
  remote.AddFeedbackParam(FeedbackParam("NACK"));
  local.IntersectFeedbackParams(remote);
  ASSERT_EQ(local.feedback_params.params().size(), 2u);
  EXPECT_EQ(local.feedback_params.params()[0], FeedbackParam("nack"));
  EXPECT_EQ(local.feedback_params.params()[1], FeedbackParam("rrtr"));
  EXPECT_EQ(remote.feedback_params.params().size(), 2u);

  struct Presence {
    const char* id;
    bool (Codec::*test)() const;
  } presence[] = {
      {"nack", &Codec::HasNack},         {"transport-cc", &Codec::HasTransportCc},
      {"rrtr", &Codec::HasRrtr},         {"frame-ack", &Codec::HasFrameAck},
      {"sys-feedback", &Codec::HasSysFeedback},
  };
  for (const Presence& p : presence) {
    Codec codec(96, "VP8", 90000);
    EXPECT_FALSE((codec.*p.test)()) << p.id;
    codec.AddFeedbackParam(FeedbackParam(p.id));
    EXPECT_TRUE((codec.*p.test)()) << p.id;
    for (const Presence& other : presence) {
      if (&other != &p) {
        EXPECT_FALSE((codec.*other.test)()) << p.id << " " << other.id;
      }
    }
  }
}

TEST(CodecModel, ToCodecParametersCarriesKindChannelsAndParams) {
  AudioCodec opus = Audio(111, "opus", 48000, 32000, 2, {{"useinbandfec", "1"}});
  opus.AddFeedbackParam(FeedbackParam("transport-cc"));
  const Codec& as_base = opus;
  const webrtc::RtpCodecParameters a = as_base.ToCodecParameters();  // virtual
  EXPECT_EQ(a.kind, MEDIA_TYPE_AUDIO);
  EXPECT_EQ(a.payload_type, 111);
  EXPECT_EQ(a.name, "opus");
  EXPECT_EQ(a.clock_rate, 48000);
  EXPECT_EQ(a.num_channels, 2);
  EXPECT_EQ(a.parameters.at("useinbandfec"), "1");
  EXPECT_TRUE(a.rtcp_feedback.empty());

  VideoCodec h264(96, "H264");
  const webrtc::RtpCodecParameters v = static_cast<const Codec&>(h264).ToCodecParameters();
  EXPECT_EQ(v.kind, MEDIA_TYPE_VIDEO);
  EXPECT_EQ(v.clock_rate, 90000);
  EXPECT_FALSE(v.num_channels.has_value());
  EXPECT_EQ(v.parameters.size(), 1u);

  const Codec zero_rate(0, "PCMU", 0);
  const webrtc::RtpCodecParameters z = zero_rate.ToCodecParameters();
  ASSERT_TRUE(z.clock_rate.has_value());
  EXPECT_EQ(*z.clock_rate, 0);
  EXPECT_EQ(z.kind, MEDIA_TYPE_AUDIO);  // the record's default
}

TEST(CodecModel, TextForms) {
  EXPECT_EQ(Audio(111, "opus", 48000, 0, 2).ToString(), "AudioCodec[111:opus:48000:0:2]");
  EXPECT_EQ(VideoCodec(96, "H264").ToString(), "VideoCodec[96:H264]");
  const std::string long_name(400, 'n');
  const std::string text = VideoCodec(96, long_name).ToString();
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.substr(0, 14), "VideoCodec[96:");
}

// ------------------------------------------------------------- QuillVC1

TEST(QuillVC1FormatParams, ParseProfileAndLevelText) {
  using webrtc::QuillVC1ProfileLevel;
  struct Case {
    const char* profile;
    const char* level;
    std::optional<QuillVC1ProfileLevel> expected;
  } cases[] = {
      {"1", "93", QuillVC1ProfileLevel{1, 93}},
      {"2", "186", QuillVC1ProfileLevel{2, 186}},
      {"1", "30", QuillVC1ProfileLevel{1, 30}},
      {"1", "93abc", QuillVC1ProfileLevel{1, 93}},
      {"1", "286", QuillVC1ProfileLevel{1, 30}},   // low 8 bits
      {"1", " +120", QuillVC1ProfileLevel{1, 120}},
      {"3", "93", std::nullopt},
      {"01", "93", std::nullopt},
      {"0", "93", std::nullopt},
      {"1", "9", std::nullopt},
      {"1", "91", std::nullopt},
      {"1", "00", std::nullopt},
      {"1", "ab", std::nullopt},
      {"", "93", std::nullopt},
      {"1", "99999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(webrtc::ParseQuillVC1ProfileLevel(c.profile, c.level), c.expected)
        << c.profile << "/" << c.level;
  }
}

TEST(QuillVC1FormatParams, SameProfileAndAsymmetryFlag) {
  EXPECT_TRUE(webrtc::IsSameQuillVC1Profile({{"profile-id", "2"}},
                                            {{"profile-id", "1"}, {"level-id", "120"}}));
  EXPECT_FALSE(webrtc::IsSameQuillVC1Profile({{"profile-id", "2"}, {"level-id", "93"}},
                                             {{"profile-id", "1"}, {"level-id", "93"}}));
  EXPECT_FALSE(webrtc::IsSameQuillVC1Profile({{"profile-id", "3"}, {"level-id", "93"}},
                                             {{"profile-id", "3"}, {"level-id", "93"}}));
  struct Case {
    std::optional<std::string> value;
    bool allowed;
  } cases[] = {{"1", true}, {"true", false}, {"01", false}, {" 1", false},
               {std::nullopt, false}};
  for (const Case& c : cases) {
    webrtc::CodecParameterMap params;
    if (c.value) params["level-asymmetry-allowed"] = *c.value;
    EXPECT_EQ(webrtc::QuillVC1LevelAsymmetryAllowed(params), c.allowed)
        << c.value.value_or("(absent)");
  }
}

TEST(QuillVC1FormatParams, AnswerTakesLowerLevelUnlessBothAllowAsymmetry) {
  const webrtc::CodecParameterMap local_120 = {{"profile-id", "1"}, {"level-id", "120"}};
  const webrtc::CodecParameterMap remote_93 = {{"profile-id", "1"}, {"level-id", "93"}};
  auto with_asym = [](webrtc::CodecParameterMap p) {
    p["level-asymmetry-allowed"] = "1";
    return p;
  };
  struct Case {
    const char* what;
    webrtc::CodecParameterMap local;
    webrtc::CodecParameterMap remote;
    std::optional<std::string> level;  // empty: answer untouched
  } cases[] = {
      {"no asymmetry", local_120, remote_93, "93"},
      {"asymmetry both sides", with_asym(local_120), with_asym(remote_93), "120"},
      {"asymmetry local only", with_asym(local_120), remote_93, "93"},
      {"asymmetry remote only", local_120, with_asym(remote_93), "93"},
      {"local defaults", {}, {{"profile-id", "1"}, {"level-id", "150"}}, "93"},
      {"neither has profile-id", {{"level-id", "120"}}, {}, std::nullopt},
      {"unparsable side", {{"profile-id", "1"}, {"level-id", "91"}}, remote_93,
       std::nullopt},
  };
  for (const Case& c : cases) {
    webrtc::CodecParameterMap answer = {{"packetization-mode", "1"},
                                        {"interop-constraints", "old"}};
    webrtc::SetQuillVC1AnswerProfileLevel(c.local, c.remote, &answer);
    if (!c.level) {
      EXPECT_EQ(answer, (webrtc::CodecParameterMap{{"packetization-mode", "1"},
                                                   {"interop-constraints", "old"}}))
          << c.what;
      continue;
    }
    EXPECT_EQ(answer, (webrtc::CodecParameterMap{{"packetization-mode", "1"},
                                                 {"profile-id", "1"},
                                                 {"level-id", *c.level},
                                                 {"interop-constraints", "B00000000000"}}))
        << c.what;
  }
  webrtc::CodecParameterMap answer;
  webrtc::SetQuillVC1AnswerProfileLevel({{"profile-id", "2"}, {"level-id", "186"}},
                                        {{"profile-id", "2"}, {"level-id", "153"}}, &answer);
  EXPECT_EQ(answer.at("profile-id"), "2");
  EXPECT_EQ(answer.at("level-id"), "153");
}

}  // namespace
}  // namespace cricket
