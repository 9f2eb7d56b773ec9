#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/media/vx_rtp_parameter_adaptors.h"
#include "src/vexa/engine/media/vx_track_description_adaptors.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_encoding_aliases.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

using cricket::AudioCodec;
using cricket::FeedbackParam;
using cricket::VideoCodec;
using webrtc::RtpExtension;

constexpr int32_t kId = 7;

cricket::StreamParams DescSsrcs(std::vector<uint32_t> ssrcs, std::vector<cricket::SsrcGroup> groups,
                            std::string cname = "cn") {
  cricket::StreamParams p;
  p.ssrcs = std::move(ssrcs);
  p.ssrc_groups = std::move(groups);
  p.cname = std::move(cname);
  return p;
}

std::vector<std::pair<int32_t, int32_t>> DescMappings(const VXTrackStreamInfo& track) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const auto& m : track.rtp_extensions) out.emplace_back(m.type, m.id);
  return out;
}

struct ContextRig {
  ContextRig() {
    context.add_track_info(kId, 1);
    context.add_audio_send_stream(kId);
    context.add_audio_recv_stream(kId);
    context.add_video_send_stream(kId, 3, 3);
    context.add_video_recv_stream(kId, true);
  }
  VXTrackStreamInfo& track() { return *context.find_track_info(kId); }
  VXGlobalContext context;
};

TEST(TrackDescriptionAdaptorsTest, SsrcGroupsFillPrimaryFecAndRtxSsrcs) {
  for (int32_t fec_mode : {1, 0}) {
    SCOPED_TRACE(fec_mode);
    ContextRig rig;
    VXRemoteTrackDescription d;
    d.description_id = "desc-1";
    d.fec_mode = fec_mode;
    d.stream_params =
        DescSsrcs({100, 101, 102}, {{"FEC-FR", {100, 101}}, {"FID", {100, 102}}}, "alice");
    d.audio_codecs = {AudioCodec(111, "opus", 48000, 2)};
    ASSERT_EQ(apply_audio_send_description(rig.context, kId, d), 0);
    VXTrackStreamInfo& t = rig.track();
    EXPECT_TRUE(t.is_send);
    EXPECT_EQ(t.media_type, 1);
    EXPECT_EQ(t.primary_ssrcs, (std::vector<uint32_t>{100}));
    // The per-layer list the packetizer sends with holds the same SSRC.
    ASSERT_FALSE(t.media_ssrcs.empty());
    EXPECT_EQ(t.media_ssrcs.front(), 100);
    EXPECT_EQ(t.fec_ssrcs, fec_mode == 1 ? std::vector<uint32_t>{101} : std::vector<uint32_t>{});
    EXPECT_EQ(t.fec_groups_off, fec_mode == 1 ? 0 : 1);
    EXPECT_EQ(t.rtx_ssrcs, (std::map<uint32_t, uint32_t>{{100, 102}}));
    EXPECT_EQ(t.cname, "alice");
    EXPECT_EQ(t.description_id, "desc-1");
  }
  // Simulcast: the "SIM" group's SSRCs; a primary without an FEC partner
  // takes its SSRC plus one.
  ContextRig rig;
  VXRemoteTrackDescription d;
  d.fec_mode = 1;
  d.stream_params = DescSsrcs({10, 20, 30, 11}, {{"SIM", {10, 20, 30}}, {"FEC-FR", {10, 11}}});
  d.video_codecs = {VideoCodec(96, "H264")};
  ASSERT_EQ(apply_video_send_description(rig.context, kId, d), 0);
  EXPECT_EQ(rig.track().primary_ssrcs, (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(rig.track().media_ssrcs, (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(rig.track().fec_ssrcs, (std::vector<uint32_t>{11, 21, 31}));
}

TEST(TrackDescriptionAdaptorsTest, HeaderExtensionsAreFilteredPerMediaType) {
  using E = RtpExtension;
  struct Case {
    int32_t media_type;
    std::vector<RtpExtension> offered;
    std::vector<RtpExtension> kept;
    bool unsupported_line;
  };
  const Case cases[] = {
      {2,
       {{E::kAbsSendTimeUri, 3}, {E::kTransportSequenceNumberUri, 5}},
       {{E::kTransportSequenceNumberUri, 5}},
       false},
      {2,
       {{E::kTimestampOffsetUri, 2}, {E::kAbsSendTimeUri, 3}},
       {{E::kAbsSendTimeUri, 3}},
       false},
      {1,
       {{E::kVideoRotationUri, 4}, {E::kAudioLevelUri, 1}},
       {{E::kAudioLevelUri, 1}},
       true},
      // Encrypted first, then by URI; equal neighbours collapse to the first.
      {2,
       {{E::kMidUri, 9}, {E::kFrameDescriptorUri, 59}, {E::kMidUri, 10}, {E::kMidUri, 11, true}},
       {{E::kMidUri, 11, true}, {E::kMidUri, 9}, {E::kFrameDescriptorUri, 59}},
       false},
      {0, {{"urn:anything", 1}, {"urn:anything", 1}}, {{"urn:anything", 1}, {"urn:anything", 1}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media_type);
    corvane_test::RtcLogCapture log;
    EXPECT_EQ(filter_rtp_extensions(c.offered, c.media_type), c.kept);
    EXPECT_EQ(log.Contains("Unsupported RTP extension: {uri: urn:3gpp:video-orientation"),
              c.unsupported_line);
  }
}

TEST(TrackDescriptionAdaptorsTest, AudioReceiveDescription) {
  ContextRig rig;
  VXRemoteTrackDescription d;
  d.stream_params = DescSsrcs({}, {});  // no SSRCs
  AudioCodec opus(111, "opus", 48000, 2);
  opus.SetParam("stereo", "1");
  opus.AddFeedbackParam(FeedbackParam("transport-cc"));
  AudioCodec pcma(8, "PCMA", 8000, 1);
  pcma.AddFeedbackParam(FeedbackParam("nack"));
  d.audio_codecs = {opus, pcma, AudioCodec(13, "CN", 8000, 1), AudioCodec::CreateRtxCodec(112, 111, 48000, 2)};
  d.rtp_extensions = {{RtpExtension::kAudioLevelUri, 1}};
  rig.track().primary_ssrcs = {55};
  ASSERT_EQ(apply_audio_receive_description(rig.context, kId, d), 0);
  VXTrackStreamInfo& t = rig.track();
  EXPECT_FALSE(t.is_send);
  EXPECT_EQ(t.primary_ssrcs, (std::vector<uint32_t>{55}));  // unchanged
  EXPECT_EQ(t.ssrc, 0u);
  EXPECT_EQ(t.fec_ssrcs, (std::vector<uint32_t>{1}));
  EXPECT_TRUE(t.use_transport_cc);
  EXPECT_TRUE(t.fb_transport_cc);
  EXPECT_TRUE(t.fb_nack);
  EXPECT_FALSE(t.fb_rrtr);
  EXPECT_EQ(t.rtx_payload_types, (std::map<uint8_t, uint8_t>{{111, 112}}));
  EXPECT_EQ(t.payload_types, (std::vector<uint8_t>{111, 8, 13, 112}));
  EXPECT_EQ(DescMappings(t), (std::vector<std::pair<int32_t, int32_t>>{{kRtpExtAudioLevel, 1}}));
  const VXAudioRecvInfo& receive = *rig.context.find_audio_recv_info(kId);
  EXPECT_EQ(receive.codecs.size(), 4u);
  ASSERT_EQ(receive.decoder_codecs.size(), 2u);  // opus and PCMA only
  EXPECT_EQ(receive.decoder_codecs.at(111).channels, 2u);
  EXPECT_EQ(receive.decoder_codecs.at(8).codec_type, 10002u);

  // With SSRCs, and flags are never cleared by a later description.
  d.stream_params = DescSsrcs({900, 901}, {{"FID", {900, 901}}});
  d.audio_codecs = {AudioCodec(0, "PCMU", 8000, 1)};
  ASSERT_EQ(apply_audio_receive_description(rig.context, kId, d), 0);
  EXPECT_EQ(t.ssrc, 900u);
  // The receive nodes demultiplex and report by the stream's media SSRC.
  EXPECT_EQ(t.media_ssrc, 900u);
  EXPECT_EQ(t.fec_ssrcs, (std::vector<uint32_t>{901}));
  EXPECT_EQ(t.primary_ssrcs, (std::vector<uint32_t>{900}));
  EXPECT_TRUE(t.fb_nack);
}

TEST(TrackDescriptionAdaptorsTest, SendUpdatesWithTheSameCodecsTouchOnlyStreamParameters) {
  ContextRig rig;
  VXRemoteTrackDescription d;
  d.stream_params = DescSsrcs({1000}, {}, "first");
  d.audio_codecs = {AudioCodec(111, "opus", 48000, 2), AudioCodec(8, "PCMA", 8000, 1)};
  ASSERT_EQ(apply_audio_send_description(rig.context, kId, d), 0);
  VXAudioSendInfo& send = *rig.context.find_audio_send_info(kId);
  EXPECT_EQ(send.payload_type, 111);
  // Marks that a re-selection would overwrite.
  send.payload_type = 42;
  rig.track().payload_types = {1};
  d.stream_params = DescSsrcs({2000}, {}, "second");
  d.rtp_extensions = {{RtpExtension::kMidUri, 3}};
  ASSERT_EQ(update_audio_send_description(rig.context, kId, d), 0);
  EXPECT_EQ(send.payload_type, 42);
  EXPECT_EQ(rig.track().payload_types, (std::vector<uint8_t>{1}));
  EXPECT_EQ(rig.track().cname, "second");
  EXPECT_EQ(rig.track().primary_ssrcs, (std::vector<uint32_t>{1000}));  // no SSRC handling
  EXPECT_EQ(DescMappings(rig.track()), (std::vector<std::pair<int32_t, int32_t>>{{kRtpExtMid, 3}}));
  // New codecs: selected again.
  d.audio_codecs = {AudioCodec(8, "PCMA", 8000, 1)};
  ASSERT_EQ(update_audio_send_description(rig.context, kId, d), 0);
  EXPECT_EQ(send.payload_type, 8);
  EXPECT_EQ(send.codecs, d.audio_codecs);

  // The same for video: unchanged codecs leave the payload types alone.
  VXRemoteTrackDescription v;
  v.stream_params = DescSsrcs({3000}, {});
  v.video_codecs = {VideoCodec(96, "H264"), VideoCodec(101, "red")};
  ASSERT_EQ(apply_video_send_description(rig.context, kId, v), 0);
  rig.track().payload_types = {2};
  ASSERT_EQ(update_video_send_description(rig.context, kId, v), 0);
  EXPECT_EQ(rig.track().payload_types, (std::vector<uint8_t>{2}));
  v.video_codecs.pop_back();
  ASSERT_EQ(update_video_send_description(rig.context, kId, v), 0);
  EXPECT_EQ(rig.track().payload_types, (std::vector<uint8_t>{96}));
}

TEST(TrackDescriptionAdaptorsTest, FrameDescriptorFlagsOnlyWithId59) {
  for (int id : {59, 58}) {
    SCOPED_TRACE(id);
    ContextRig rig;
    VXRemoteTrackDescription d;
    d.stream_params = DescSsrcs({1}, {});
    d.video_codecs = {VideoCodec(96, "H264")};
    d.rtp_extensions = {{RtpExtension::kFrameDescriptorUri, id}};
    ASSERT_EQ(apply_video_send_description(rig.context, kId, d), 0);
    ASSERT_EQ(update_video_send_description(rig.context, kId, d), 0);
    const VXVideoSendInfo& send = *rig.context.find_video_send_info(kId);
    EXPECT_EQ(send.frame_descriptor_at_create, id == 59);
    EXPECT_EQ(send.frame_descriptor_on_update, id == 59);
  }
}

TEST(TrackDescriptionAdaptorsTest, DescriptionsWithoutCodecs) {
  ContextRig rig;
  VXRemoteTrackDescription d;
  d.stream_params = DescSsrcs({5}, {});
  corvane_test::RtcLogCapture log;
  EXPECT_EQ(apply_video_send_description(rig.context, kId, d), 1);
  EXPECT_EQ(apply_audio_send_description(rig.context, kId, d), 0);
  EXPECT_TRUE(log.Contains("No vallid audio codec selected"));
  EXPECT_TRUE(log.Contains("update payload types with empty codecs"));
  const VXAudioSendInfo fresh;
  EXPECT_EQ(rig.context.find_audio_send_info(kId)->audio_enc_params.enc_codec_type,
            fresh.audio_enc_params.enc_codec_type);
  EXPECT_EQ(apply_video_receive_description(rig.context, kId, d), 0);
  // An unknown track changes nothing and reports 0.
  EXPECT_EQ(apply_video_send_description(rig.context, 999, d), 0);
}

TEST(TrackDescriptionAdaptorsTest, VideoReceiveFeedback) {
  ContextRig rig;
  VXRemoteTrackDescription d;
  d.stream_params = DescSsrcs({77, 78}, {{"FID", {77, 78}}});
  VideoCodec h264(96, "H264");
  h264.AddFeedbackParam(FeedbackParam("sys-feedback"));
  h264.AddFeedbackParam(FeedbackParam("frame-ack"));
  h264.AddFeedbackParam(FeedbackParam("rrtr"));
  d.video_codecs = {h264, VideoCodec::CreateRtxCodec(97, 96)};
  ASSERT_EQ(apply_video_receive_description(rig.context, kId, d), 0);
  const VXTrackStreamInfo& t = rig.track();
  EXPECT_TRUE(t.fb_sys_feedback);
  EXPECT_TRUE(t.fb_frame_ack);
  EXPECT_TRUE(t.fb_rrtr);
  EXPECT_FALSE(t.fb_nack);
  EXPECT_EQ(t.ssrc, 77u);
  EXPECT_EQ(t.rtx_ssrcs.at(77), 78u);
  EXPECT_EQ(t.rtx_payload_types.at(96), 97);
  ASSERT_EQ(rig.context.find_video_recv_info(kId)->codecs.size(), 2u);
  EXPECT_EQ(rig.context.find_video_recv_info(kId)->codecs[0].name, "H264");
}

// ---- RTP parameters

namespace alias = webrtc::encoding_alias;

TEST(RtpParameterAdaptorsTest, ReceiveAndAudioSendEncodings) {
  ContextRig rig;
  rig.track().ssrc = 4242;
  rig.track().primary_ssrcs = {11, 12};
  rig.track().rtp_extensions = {{kRtpExtMid, 3}, {kRtpExtUnknown, 9}};
  webrtc::RtpParameters p;
  p.encodings.resize(2);
  ASSERT_EQ(get_video_receive_rtp_parameters(rig.context, kId, p), 0);
  ASSERT_EQ(p.encodings.size(), 3u);
  EXPECT_EQ(p.encodings[0].ssrc, 4242u);
  EXPECT_FALSE(p.encodings[2].ssrc.has_value());
  EXPECT_EQ(p.header_extensions,
            (std::vector<RtpExtension>{{RtpExtension::kMidUri, 3}, {"", 9}}));

  webrtc::RtpParameters a;
  ASSERT_EQ(get_audio_send_rtp_parameters(rig.context, kId, a), 0);
  ASSERT_EQ(a.encodings.size(), 2u);
  EXPECT_EQ(a.encodings[0].ssrc, 11u);
  EXPECT_EQ(a.encodings[1].ssrc, 12u);
}

webrtc::RtpEncodingParameters ParamEncoding(int width, int height, int max_bitrate) {
  webrtc::RtpEncodingParameters e;
  alias::layer_int(e, 1) = width;
  alias::layer_int(e, 2) = height;
  alias::extra_int(e, 2) = max_bitrate;
  return e;
}

TEST(RtpParameterAdaptorsTest, VideoSendLayersRoundTrip) {
  ContextRig rig;
  rig.track().primary_ssrcs = {1, 2, 3};
  webrtc::RtpParameters p;
  p.encodings = {ParamEncoding(320, 180, 200000), ParamEncoding(640, 360, 600000),
                 ParamEncoding(1280, 720, 1500000)};
  alias::layer_int(p.encodings[0], 3) = 5;  // stream-wide value a
  alias::extra_int(p.encodings[1], 4) = 24;
  alias::codec_name(p.encodings[2]) = "QuillVC1";
  alias::codec_name(p.encodings[1]) = "NoSuchCodec";
  alias::flag_a(p.encodings[0]) = true;
  alias::degradation_preference(p.encodings[1]) = 2;
  alias::mode(p.encodings[2]) = 1;
  alias::global_flag(p.encodings[0]) = true;
  VXVideoSendSource source;
  source.has_capture = true;
  source.capture_is_screen = true;
  ASSERT_EQ(prepare_video_send_context(rig.context, kId, p, source), 0);
  VXVideoSendInfo& send = *rig.context.find_video_send_info(kId);
  EXPECT_EQ(send.content_type, 1);
  EXPECT_EQ(send.internal_content_type, 1);
  EXPECT_EQ(send.encode_params[1][0], 640);
  EXPECT_EQ(send.encode_params[1][1], 360);
  EXPECT_EQ(send.encode_params[1][2], 600000);
  EXPECT_EQ(send.encode_params[1][4], 24);
  EXPECT_EQ(send.encode_params[1][9], 1);   // maintain resolution
  EXPECT_EQ(send.encode_params[1][12], 0);  // unknown codec name: unchanged
  EXPECT_EQ(send.encode_params[2][12], 1 | (kVXVideoCodecQuillVC1 << 8));
  EXPECT_EQ(send.encode_params[0][10], 1 | (2 << 8));
  EXPECT_EQ(send.encode_params[2][13], 2);
  EXPECT_EQ(send.positive_value_a, 5);
  EXPECT_EQ(send.stream_mode, 1);
  EXPECT_TRUE(rig.context.video_send_global_flag.load());
  EXPECT_EQ(send.layer_settings_copy, send.encode_params);
  EXPECT_EQ(send.encoding_values, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(send.encoding_params[0], [] {
    std::vector<int32_t> w = DefaultEncodingSettings();
    w.back() = 0;
    return w;
  }());

  // Layer 1 disabled: its encoding reports inactive.
  send.active_stream_mask = 0b101;
  webrtc::RtpParameters got;
  ASSERT_EQ(get_video_send_rtp_parameters(rig.context, kId, got), 0);
  ASSERT_EQ(got.encodings.size(), 3u);
  EXPECT_EQ(got.encodings[1].ssrc, 2u);
  EXPECT_EQ(alias::layer_int(got.encodings[1], 1), 640);
  EXPECT_EQ(alias::extra_int(got.encodings[2], 2), 1500000);
  EXPECT_EQ(alias::layer_int(got.encodings[0], 3), 5);
  EXPECT_FALSE(alias::layer_int(got.encodings[0], 4).has_value());  // value b not above 0
  EXPECT_TRUE(got.encodings[0].active);
  EXPECT_FALSE(got.encodings[1].active);
  EXPECT_TRUE(got.encodings[2].active);
}

TEST(RtpParameterAdaptorsTest, MaintainFramerateOnScreenForcesCameraContent) {
  for (int preference : {1, 2, 3}) {
    SCOPED_TRACE(preference);
    ContextRig rig;
    VXVideoSendInfo& send = *rig.context.find_video_send_info(kId);
    send.content_type = 1;
    send.internal_content_type = 1;
    webrtc::RtpParameters p;
    p.encodings = {ParamEncoding(320, 180, 1), ParamEncoding(640, 360, 2), ParamEncoding(1280, 720, 3)};
    for (auto& e : p.encodings) alias::degradation_preference(e) = preference;
    corvane_test::RtcLogCapture log;
    ASSERT_EQ(update_video_send_rtp_parameters(rig.context, kId, p), 0);
    EXPECT_EQ(send.encode_params[0][9], preference == 1 ? 2 : preference == 2 ? 1 : 0);
    EXPECT_EQ(send.internal_content_type, preference == 1 ? 0 : 1);
    EXPECT_EQ(send.content_type_forced, preference == 1 ? 1 : 0);
    EXPECT_EQ(log.Count(rtc::LS_INFO, "screen content, but preference is MAINTAIN_FRAMERATE"),
              preference == 1 ? 3 : 0);
  }
}

TEST(RtpParameterAdaptorsTest, ConfiguredEncodingsNameTheLayers) {
  ContextRig rig;
  VXVideoSendInfo& send = *rig.context.find_video_send_info(kId);
  webrtc::RtpParameters p;
  // Two configured encodings for three layers: not used for the settings, but
  // for the encoding-to-layer lists.
  alias::configured_encodings(p) = {ParamEncoding(640, 360, 600000), ParamEncoding(320, 180, 200000)};
  p.encodings = {ParamEncoding(320, 180, 200000), ParamEncoding(640, 360, 600000),
                 ParamEncoding(999, 999, 1)};
  send.encoding_values = {9, 9, 9};
  ASSERT_EQ(update_video_send_rtp_parameters(rig.context, kId, p), 0);
  EXPECT_EQ(send.encode_params[0][0], 320);  // from encodings, not configured
  EXPECT_EQ(send.encoding_values, (std::vector<int32_t>{1, 0, 9}));  // no match: unchanged

  // Three configured encodings: they set the layers, with their layer index.
  alias::configured_encodings(p).push_back(ParamEncoding(1280, 720, 1500000));
  alias::layer_index(alias::configured_encodings(p)[2]) = 0;
  ASSERT_EQ(update_video_send_rtp_parameters(rig.context, kId, p), 0);
  EXPECT_EQ(send.encode_params[0][0], 640);
  EXPECT_EQ(send.encode_params[2][13], 0);
  EXPECT_EQ(send.encode_params[1][13], 1);
}

}  // namespace
}  // namespace vexa
