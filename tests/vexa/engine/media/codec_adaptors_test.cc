#include "src/vexa/engine/media/vx_codec_adaptors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/vexa/base/vx_mpeg4_audio_config.h"
#include "src/vexa/engine/media/vx_payload_type_tables.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

using cricket::AudioCodec;
using cricket::FeedbackParam;
using cricket::VideoCodec;

AudioCodec AdaptorAudio(int id, const std::string& name, int clock = 48000, size_t channels = 2,
                 std::map<std::string, std::string> params = {}) {
  AudioCodec codec(id, name, clock, channels);
  for (const auto& [k, v] : params) codec.SetParam(k, v);
  return codec;
}

TEST(CodecAdaptorsTest, CodecNamesAndTypesBothWays) {
  const std::pair<std::string, uint32_t> rows[] = {
      {"opus", 10001}, {"PCMA", 10002}, {"PCMU", 10003}, {"MP4A-LATM", 10004},
      {"G7221", 10005}, {"OPUS", 0},    {"pcma", 0},     {"red", 0},
  };
  for (const auto& [name, type] : rows) {
    EXPECT_EQ(VXAudioCodecFromName(name), type) << name;
    if (type != 0) EXPECT_EQ(VXAudioCodecName(type), name);
  }
  EXPECT_EQ(VXAudioCodecName(10006), "Unknown");
  EXPECT_EQ(VXAudioCodecName(0), "Unknown");
}

TEST(CodecAdaptorsTest, EncoderParametersFromOneCodec) {
  struct Case {
    AudioCodec codec;
    int32_t type, rate, channels, ptime;
    bool stereo;
    int32_t bitrate;  // -1: untouched
    bool fec, dtx;
    int32_t trans, aot;
  };
  const Case cases[] = {
      {AdaptorAudio(111, "opus"), 10001, 48000, 1, 20, true, -1, false, false, 1, 2},
      {AdaptorAudio(111, "opus", 48000, 2, {{"stereo", "1"}, {"ptime", "30"}}), 10001, 48000, 2, 40,
       true, -1, false, false, 1, 2},
      {AdaptorAudio(111, "opus", 48000, 2, {{"stereo", "0"}, {"ptime", "61"}}), 10001, 48000, 1, 60,
       true, -1, false, false, 1, 2},
      {AdaptorAudio(111, "opus", 48000, 1, {{"ptime", "10"}, {"useinbandfec", "1"}, {"usedtx", "1"}}),
       10001, 48000, 1, 20, false, -1, true, true, 1, 2},
      {AdaptorAudio(9, "G7221", 16000, 1, {{"bitrate", "24000"}}), 10005, 16000, 1, 20, false, 24000,
       false, false, 1, 2},
      {AdaptorAudio(9, "g7221", 16000, 1, {{"bitrate", "32000"}}), 0, 16000, 1, 20, false, 32000, false,
       false, 1, 2},
      {AdaptorAudio(100, "MP4A-LATM", 44100, 2, {{"object", "5"}, {"cpresent", "0"}}), 10004, 44100, 2,
       20, true, -1, false, false, 4, 5},
      {AdaptorAudio(100, "MP4A-LATM", 44100, 2, {{"object", "x"}, {"cpresent", "1"}}), 10004, 44100, 2,
       20, true, -1, false, false, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec.ToString());
    VXAudioEncParams p;
    p.bitrate = -1;
    fill_audio_enc_params(c.codec, p);
    EXPECT_EQ(p.enc_codec_type, c.type);
    EXPECT_EQ(p.enc_sample_rate, c.rate);
    EXPECT_EQ(p.enc_channel_num, c.channels);
    EXPECT_EQ(p.frame_ms, c.ptime);
    EXPECT_EQ(p.mode_nonzero, c.stereo);
    EXPECT_EQ(p.bitrate, c.bitrate);
    EXPECT_EQ(p.inband_fec, c.fec);
    EXPECT_EQ(p.dtx, c.dtx);
    EXPECT_EQ(p.value_1, c.trans);
    EXPECT_EQ(p.value_2, c.aot);
  }
}

TEST(CodecAdaptorsTest, SendCodecChoice) {
  AudioCodec opus = AdaptorAudio(111, "opus");
  opus.AddFeedbackParam(FeedbackParam("transport-cc"));
  opus.AddFeedbackParam(FeedbackParam("nack"));
  AudioCodec pcma = AdaptorAudio(8, "PCMA", 8000, 1);
  pcma.AddFeedbackParam(FeedbackParam("rrtr"));
  struct Case {
    uint32_t room, fallback;
    std::vector<AudioCodec> codecs;
    bool chosen;
    int32_t type;
    uint8_t payload_type;
    bool tcc, rrtr, nack;
  };
  const Case cases[] = {
      {10002, 0, {opus, pcma}, true, 10002, 8, false, true, false},
      {0, 0, {AdaptorAudio(0, "PCMU", 8000, 1), opus}, true, 10001, 111, true, false, true},
      {10006, 10003, {opus, AdaptorAudio(0, "PCMU", 8000, 1)}, true, 10003, 0, false, false, false},
      {10004, 0, {AdaptorAudio(9, "G7221", 16000, 1), opus}, true, 10005, 9, false, false, false},
      {10001, 0, {AdaptorAudio(13, "CN", 8000, 1), AdaptorAudio(126, "telephone-event", 8000, 1)}, false, 0, 0,
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.room) + " " + std::to_string(c.codecs.size()));
    corvane_test::RtcLogCapture log;
    VXAudioSendCodecConfig config;
    config.room_codec = c.room;
    config.default_codec = c.fallback;
    config.bitrate = 64000;  // applied to opus only
    VXAudioSendInfo send;
    send.payload_type = 77;
    VXTrackStreamInfo track;
    EXPECT_EQ(select_audio_codec(config, send, track, c.codecs), c.chosen);
    EXPECT_EQ(log.Contains("signal server sent invalid audio codec"),
              c.room == 0 || c.room == 10006);
    if (!c.chosen) {
      EXPECT_EQ(send.payload_type, 77);
      EXPECT_EQ(send.audio_enc_params.enc_codec_type, 10001);
      EXPECT_TRUE(log.Contains("Unknown codec CN"));
      continue;
    }
    EXPECT_EQ(send.audio_enc_params.enc_codec_type, c.type);
    EXPECT_EQ(send.payload_type, c.payload_type);
    EXPECT_EQ(track.fb_transport_cc, c.tcc);
    EXPECT_EQ(track.fb_rrtr, c.rrtr);
    EXPECT_EQ(track.fb_nack, c.nack);
    const bool is_opus = c.type == 10001;
    EXPECT_EQ(send.audio_enc_params.bitrate, is_opus ? 64000 : 32000);
    EXPECT_EQ(send.bitrate_c, is_opus ? 64000 : 32000);
  }
}

TEST(CodecAdaptorsTest, OpusOverridesAndTheFlagByte) {
  VXAudioSendCodecConfig config;
  config.room_codec = 10001;
  config.stereo = 1;
  config.sample_rate = 32000;
  config.channels = 2;
  config.dtx = true;
  config.inband_fec = true;
  config.further[0] = 7;
  config.further[1] = 8;
  config.further[2] = 9;
  VXAudioSendInfo send;
  send.params_applied = true;
  VXTrackStreamInfo track;
  ASSERT_TRUE(select_audio_codec(config, send, track, {AdaptorAudio(111, "opus", 48000, 1)}));
  const VXAudioEncParams& p = send.audio_enc_params;
  EXPECT_TRUE(p.mode_nonzero);
  EXPECT_EQ(p.enc_sample_rate, 32000);
  EXPECT_EQ(p.enc_channel_num, 2);
  EXPECT_TRUE(p.dtx);
  EXPECT_TRUE(p.inband_fec);
  EXPECT_EQ(p.inbandfecMode, 7);
  EXPECT_EQ(p.value_3, 8);
  EXPECT_EQ(p.value_1c, 9);
  EXPECT_FALSE(send.params_applied);
}

TEST(CodecAdaptorsTest, RtxMapAndPayloadTypes) {
  std::vector<VideoCodec> codecs = {
      VideoCodec(96, "H264"),          VideoCodec::CreateRtxCodec(97, 96),
      VideoCodec(98, "QuillVC1"),      VideoCodec::CreateRtxCodec(99, 98),
      VideoCodec::CreateRtxCodec(100, 96),  // replaces 97 for 96
      VideoCodec(101, "RED"),          VideoCodec(103, "HxFec"),
  };
  VideoCodec upper_rtx(104, "RTX");
  upper_rtx.SetParam("apt", "98");
  codecs.push_back(upper_rtx);
  EXPECT_EQ(build_rtx_payload_map(codecs), (std::map<uint8_t, uint8_t>{{96, 100}, {98, 99}}));

  // An invalid association ends the map there.
  std::vector<VideoCodec> broken = codecs;
  broken.insert(broken.begin() + 2, VideoCodec::CreateRtxCodec(110, 200));
  corvane_test::RtcLogCapture log;
  EXPECT_EQ(build_rtx_payload_map(broken), (std::map<uint8_t, uint8_t>{{96, 97}}));
  EXPECT_TRUE(log.Contains("RTX codec with invalid or no associated payload type: "));

  VXTrackStreamInfo track;
  ASSERT_EQ(update_payload_types(track, codecs), 0);
  EXPECT_EQ(track.payload_types, (std::vector<uint8_t>{96, 97, 98, 99, 100, 101, 103, 104}));
  EXPECT_EQ(track.red_payload_type, 101);
  EXPECT_EQ(track.fec_payload_type, 103);
  EXPECT_EQ(update_payload_types(track, std::vector<VideoCodec>{}), 1);
  EXPECT_EQ(track.payload_types.size(), 8u);
  EXPECT_EQ(track.red_payload_type, 101);
  EXPECT_TRUE(log.Contains("update payload types with empty codecs"));
}

TEST(CodecAdaptorsTest, DecoderTableEntries) {
  struct Case {
    AudioCodec codec;
    std::optional<int32_t> configured;
    uint32_t type, rate, channels, trans, aot;
  };
  const Case cases[] = {
      {AdaptorAudio(111, "opus", 48000, 2), std::nullopt, 10001, 48000, 1, 1, 2},
      {AdaptorAudio(111, "opus", 48000, 2, {{"stereo", "1"}}), std::nullopt, 10001, 48000, 2, 1, 2},
      {AdaptorAudio(111, "opus", 48000, 2, {{"stereo", "1"}}), 1, 10001, 48000, 1, 1, 2},
      {AdaptorAudio(8, "PCMA", 8000, 1), 2, 10002, 8000, 1, 1, 2},
      // Out-of-band configuration: AAC LC, 44100 Hz, stereo.
      {AdaptorAudio(100, "MP4A-LATM", 90000, 2,
             {{"cpresent", "0"}, {"config", BuildLatmConfigText({2, 44100, 2})}}),
       std::nullopt, 10004, 44100, 2, 4, 2},
      {AdaptorAudio(100, "MP4A-LATM", 90000, 1, {{"object", "5"}}), std::nullopt, 10004, 90000, 1, 3,
       5},
      {AdaptorAudio(100, "MP4A-LATM", 90000, 1, {{"object", "two"}, {"cpresent", "00"}}), std::nullopt,
       10004, 90000, 1, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec.ToString());
    const VXAudioCodecInfo info = make_audio_codec_info(c.codec, c.configured);
    EXPECT_EQ(info.codec_type, c.type);
    EXPECT_EQ(info.sample_rate, c.rate);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.aac_trans_type, c.trans);
    EXPECT_EQ(info.aac_aot, c.aot);
    EXPECT_EQ(info.params, c.codec.params);
  }
}

std::vector<std::string> AdaptorCodecNames(const std::vector<AudioCodec>& list) {
  std::vector<std::string> out;
  for (const AudioCodec& c : list) {
    std::string apt;
    out.push_back(c.name + (c.GetParam("apt", &apt) ? ":" + apt : ""));
  }
  return out;
}

TEST(CodecAdaptorsTest, LocalCodecLists) {
  VXAudioPayloadTypeTable audio_table;
  VXAudioFormatRecord opus;
  opus.codec_type = kVXAudioCodecOpus;
  opus.clock_rate = 48000;
  opus.channels = 2;
  VXAudioFormatRecord pcmu;
  pcmu.codec_type = kVXAudioCodecPcmu;
  pcmu.clock_rate = 8000;
  pcmu.channels = 1;
  const std::vector<AudioCodec> audio = build_audio_codec_list({opus, pcmu}, audio_table);
  ASSERT_EQ(audio.size(), 6u);
  const std::string opus_pt = std::to_string(audio[0].id);
  const std::string red_pt = std::to_string(audio[4].id);
  EXPECT_EQ(AdaptorCodecNames(audio), (std::vector<std::string>{"opus", "rtx:" + opus_pt, "PCMU", "hxfec",
                                                    "red", "rtx:" + red_pt}));

  struct Case {
    std::vector<VXVideoCodecInfo> descriptors;
    int32_t packetization;
    bool per_profile;
    std::vector<std::string> want;  // name[/profile-level-id][/mode]
  };
  auto d = [](uint8_t codec, uint8_t profile) {
    VXVideoCodecInfo info;
    info.codec = codec;
    info.profile = profile;
    return info;
  };
  const Case cases[] = {
      {{d(0, 2), d(0, 5)}, 0, false,
       {"H264/42e01f/0", "rtx", "QuillVC1/1", "rtx", "red", "rtx", "hxfec"}},
      {{d(0, 2), d(0, 5)}, 0, true,
       {"H264/428032/0", "rtx", "H264/640032/0", "rtx", "QuillVC1/1", "rtx", "red", "rtx",
        "hxfec"}},
      {{d(0, 3), d(5, 1)}, 1, true,
       {"H264/4d0032/0", "rtx", "H264/4d0032/1", "rtx", "QuillVC1/1", "rtx", "red", "rtx",
        "hxfec"}},
  };
  for (const Case& c : cases) {
    VXVideoPayloadTypeTable video_table;
    std::vector<std::string> got;
    for (const VideoCodec& codec :
         build_video_codec_list(c.descriptors, video_table, c.packetization, c.per_profile)) {
      std::string line = codec.name;
      std::string value;
      if (codec.GetParam("profile-level-id", &value)) line += "/" + value;
      if (codec.GetParam("packetization-mode", &value)) line += "/" + value;
      got.push_back(line);
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace vexa
