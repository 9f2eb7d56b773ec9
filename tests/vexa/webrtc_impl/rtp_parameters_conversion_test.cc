#include <gtest/gtest.h>

#include "src/vexa/webrtc_impl/webrtc/pc/rtp_encoding_aliases.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_parameters_conversion.h"
#include "tests/fakes/rtc_log_capture.h"

namespace {

using cricket::AudioCodec;
using cricket::VideoCodec;
using webrtc::RtcpFeedback;
using webrtc::RtcpFeedbackMessageType;
using webrtc::RtcpFeedbackType;
using webrtc::RTCErrorType;

cricket::VideoCodec Named(int id, const char* name) {
  cricket::VideoCodec c;
  c.id = id;
  c.name = name;
  return c;
}

TEST(RtpParametersConversion, CapabilitiesFecListTable) {
  struct Case {
    std::vector<const char*> names;
    size_t codec_count;
    std::vector<webrtc::FecMechanism> fec;
  };
  using F = webrtc::FecMechanism;
  const Case cases[] = {
      {{"H264", "red", "hxfec", "rtx", "rtx"}, 4, {F::RED, F::RED_AND_ULPFEC}},
      {{"hxfec"}, 1, {}},
      {{"ulpfec", "red"}, 2, {F::RED}},
      {{"flexfec-03"}, 1, {F::FLEXFEC}},
  };
  for (const Case& c : cases) {
    std::vector<VideoCodec> codecs;
    for (size_t i = 0; i < c.names.size(); ++i) {
      codecs.push_back(Named(96 + static_cast<int>(i), c.names[i]));
      codecs.back().SetParam("apt", "96");
    }
    const auto caps = webrtc::CapabilitiesFromCodecs(
        codecs, {{"urn:ietf:params:rtp-hdrext:toffset", 2}});
    EXPECT_EQ(caps.codecs.size(), c.codec_count);
    EXPECT_EQ(caps.fec, c.fec);
    for (const auto& cap : caps.codecs) {
      if (cap.name == "rtx") EXPECT_TRUE(cap.parameters.empty());
    }
    ASSERT_EQ(caps.header_extensions.size(), 1u);
    EXPECT_EQ(caps.header_extensions[0].preferred_id, 2);
  }
}

TEST(RtpParametersConversion, FeedbackFromParamsDropsTheEnginesOwnWithAWarning) {
  VideoCodec codec = Named(100, "H264");
  for (const auto& [id, p] : std::vector<std::pair<std::string, std::string>>{
           {"nack", ""}, {"nack", "pli"}, {"ccm", "fir"}, {"goog-remb", ""},
           {"transport-cc", ""}, {"frame-ack", ""}}) {
    codec.AddFeedbackParam(cricket::FeedbackParam(id, p));
  }
  corvane_test::RtcLogCapture log(rtc::LS_WARNING);
  const webrtc::RtpCodecCapability cap = webrtc::CodecCapabilityFromCodec(codec);
  EXPECT_EQ(cap.rtcp_feedback,
            (std::vector<RtcpFeedback>{
                {RtcpFeedbackType::NACK, RtcpFeedbackMessageType::GENERIC_NACK},
                {RtcpFeedbackType::NACK, RtcpFeedbackMessageType::PLI},
                {RtcpFeedbackType::CCM, RtcpFeedbackMessageType::FIR},
                RtcpFeedback(RtcpFeedbackType::REMB), RtcpFeedback(RtcpFeedbackType::TRANSPORT_CC)}));
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "Unsupported RTCP feedback type: frame-ack"), 1);
  EXPECT_EQ(cap.clock_rate, 90000);
  EXPECT_EQ(cap.preferred_payload_type, 100);
  EXPECT_FALSE(cap.num_channels.has_value());
}

TEST(RtpParametersConversion, FeedbackParamErrorTable) {
  struct Case {
    RtcpFeedback feedback;
    const char* error;  // nullptr: succeeds
    cricket::FeedbackParam expected;
  };
  const Case cases[] = {
      {RtcpFeedback(RtcpFeedbackType::CCM), "Missing message type in CCM RtcpFeedback.", {}},
      {{RtcpFeedbackType::CCM, RtcpFeedbackMessageType::PLI},
       "Invalid message type in CCM RtcpFeedback.", {}},
      {{RtcpFeedbackType::CCM, RtcpFeedbackMessageType::FIR}, nullptr, {"ccm", "fir"}},
      {RtcpFeedback(RtcpFeedbackType::NACK), "Missing message type in NACK RtcpFeedback.", {}},
      {{RtcpFeedbackType::NACK, RtcpFeedbackMessageType::FIR},
       "Invalid message type in NACK RtcpFeedback.", {}},
      {{RtcpFeedbackType::NACK, RtcpFeedbackMessageType::PLI}, nullptr, {"nack", "pli"}},
      {{RtcpFeedbackType::REMB, RtcpFeedbackMessageType::PLI},
       "Didn't expect message type in REMB RtcpFeedback.", {}},
      {{RtcpFeedbackType::TRANSPORT_CC, RtcpFeedbackMessageType::PLI},
       "Didn't expect message type in transport-cc RtcpFeedback.", {}},
  };
  for (const Case& c : cases) {
    const auto result = webrtc::FeedbackParamFromRtcpFeedback(c.feedback);
    if (c.error == nullptr) {
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(result.value(), c.expected);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().type(), RTCErrorType::INVALID_PARAMETER);
      EXPECT_STREQ(result.error().message(), c.error);
    }
  }
}

webrtc::RtpCodecParameters Params(cricket::MediaType kind, int pt, std::optional<int> clock,
                                  std::optional<int> channels) {
  webrtc::RtpCodecParameters p;
  p.name = "x";
  p.kind = kind;
  p.payload_type = pt;
  p.clock_rate = clock;
  p.num_channels = channels;
  return p;
}

TEST(RtpParametersConversion, CodecFromParametersErrorTable) {
  using M = cricket::MediaType;
  struct Case {
    bool audio;
    webrtc::RtpCodecParameters params;
    RTCErrorType type;
    const char* message;
  };
  const Case cases[] = {
      {true, Params(M::MEDIA_TYPE_VIDEO, 96, 48000, 2), RTCErrorType::INVALID_PARAMETER,
       "Can't use video codec with audio sender or receiver."},
      {true, Params(M::MEDIA_TYPE_AUDIO, 96, std::nullopt, std::nullopt),
       RTCErrorType::INVALID_PARAMETER, "Missing number of channels for audio codec."},
      {true, Params(M::MEDIA_TYPE_AUDIO, 96, 48000, 0), RTCErrorType::INVALID_RANGE,
       "Number of channels must be positive."},
      {true, Params(M::MEDIA_TYPE_AUDIO, 96, 0, 2), RTCErrorType::INVALID_RANGE,
       "Clock rate must be positive."},
      {false, Params(M::MEDIA_TYPE_VIDEO, 96, 48000, std::nullopt),
       RTCErrorType::INVALID_PARAMETER, "Video clock rate must be 90000."},
      {false, Params(M::MEDIA_TYPE_VIDEO, 96, 90000, 1), RTCErrorType::INVALID_PARAMETER,
       "Video codec shouldn't have num_channels."},
      {false, Params(M::MEDIA_TYPE_VIDEO, 128, 90000, std::nullopt), RTCErrorType::INVALID_RANGE,
       "Invalid payload type: 128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    corvane_test::RtcLogCapture log(rtc::LS_ERROR);
    const webrtc::RTCError error =
        c.audio ? webrtc::CodecFromCodecParameters<AudioCodec>(c.params).error()
                : webrtc::CodecFromCodecParameters<VideoCodec>(c.params).error();
    EXPECT_EQ(error.type(), c.type);
    EXPECT_STREQ(error.message(), c.message);
    EXPECT_TRUE(log.Contains(std::string(c.message) + " (" + webrtc::ToString(c.type) + ")"));
  }
  auto two = webrtc::CodecsFromCodecParameters<VideoCodec>(
      {Params(cricket::MEDIA_TYPE_VIDEO, 96, 90000, std::nullopt),
       Params(cricket::MEDIA_TYPE_VIDEO, 96, 90000, std::nullopt)});
  ASSERT_FALSE(two.ok());
  EXPECT_STREQ(two.error().message(), "Duplicate payload type: 96");
  auto audio = webrtc::CodecFromCodecParameters<AudioCodec>(
      Params(cricket::MEDIA_TYPE_AUDIO, 111, 48000, 2));
  ASSERT_TRUE(audio.ok());
  EXPECT_EQ(audio.value(), AudioCodec(111, "x", 48000, 0, 2));
}

TEST(RtpParametersConversion, ExtensionIdsAndStreamsFromEncodings) {
  EXPECT_EQ(webrtc::ExtensionsFromParameters({{"a", 0}}).error().type(), RTCErrorType::INVALID_RANGE);
  EXPECT_EQ(webrtc::ExtensionsFromParameters({{"a", 256}}).error().type(),
            RTCErrorType::INVALID_RANGE);
  EXPECT_TRUE(webrtc::ExtensionsFromParameters({{"a", 1}, {"b", 255}}).ok());
  EXPECT_STREQ(webrtc::ExtensionsFromParameters({{"a", 3}, {"b", 3}}).error().message(),
               "Duplicate header extension id: 3");

  webrtc::RtpEncodingParameters rtx_only;
  rtx_only.rtx = webrtc::RtpRtxParameters(2);
  EXPECT_EQ(webrtc::StreamsFromEncodings({rtx_only}).error().type(),
            RTCErrorType::UNSUPPORTED_PARAMETER);
  webrtc::RtpEncodingParameters both = rtx_only;
  both.ssrc = 1;
  const auto streams = webrtc::StreamsFromEncodings({both});
  ASSERT_TRUE(streams.ok());
  ASSERT_EQ(streams.value().size(), 1u);
  EXPECT_EQ(streams.value()[0].ssrcs, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(streams.value()[0].ssrc_groups[0], cricket::SsrcGroup("FID", {1, 2}));
  EXPECT_TRUE(webrtc::StreamsFromEncodings({webrtc::RtpEncodingParameters()}).value().empty());
  EXPECT_EQ(webrtc::StreamsFromEncodings({both, both}).error().type(),
            RTCErrorType::UNSUPPORTED_PARAMETER);

  // And back: the first SSRC and the FID partner; a stream without SSRCs
  // gives SSRC 0.
  const auto encodings = webrtc::EncodingsFromStreams({streams.value()[0], cricket::StreamParams()});
  ASSERT_EQ(encodings.size(), 2u);
  EXPECT_EQ(encodings[0].ssrc, 1u);
  ASSERT_TRUE(encodings[0].rtx);
  EXPECT_EQ(encodings[0].rtx->ssrc, 2u);
  EXPECT_EQ(encodings[1].ssrc, 0u);
  EXPECT_FALSE(encodings[1].rtx);
}

// The older names of encoding members land on the members at their
// positions.
TEST(RtpEncodingAliases, MappingByPositionIsPinned) {
  namespace a = webrtc::encoding_alias;
  using E = webrtc::RtpEncodingParameters;
  struct IntCase {
    const char* name;
    std::optional<int>& (*alias)(E&);
    std::optional<int> E::*member;
  };
  const IntCase int_cases[] = {
      {"option_a", a::option_a, &E::max_framerate},
      {"mode", a::mode, &E::engine_value1},
      {"option_b", a::option_b, &E::engine_value1},
      {"degradation_preference", a::degradation_preference, &E::engine_value2},
      {"encoding_mode", a::encoding_mode, &E::engine_value2},
      {"layer_index", a::layer_index, &E::engine_value3},
      {"option_c", a::option_c, &E::engine_value3},
  };
  for (const IntCase& c : int_cases) {
    E e;
    c.alias(e) = 7;
    EXPECT_EQ(e.*(c.member), 7) << c.name;
  }
  std::optional<int> E::*const extra[] = {&E::ptime, &E::max_bitrate_bps, &E::min_bitrate_bps,
                                          &E::max_framerate, &E::num_temporal_layers};
  for (int n = 1; n <= 5; ++n) {
    E e;
    a::extra_int(e, n) = n;
    EXPECT_EQ(e.*extra[n - 1], n) << "extra_int " << n;
  }
  std::optional<int> E::*const layers[] = {&E::layer_width,    &E::layer_height,
                                           &E::layer_setting3, &E::layer_setting4,
                                           &E::layer_setting5, &E::layer_setting6,
                                           &E::layer_setting7, &E::layer_setting8};
  for (int n = 1; n <= 8; ++n) {
    E e;
    a::layer_int(e, n) = 100 + n;
    EXPECT_EQ(e.*layers[n - 1], 100 + n) << "layer_int " << n;
    E f;
    a::layer_slot(f, n - 1) = 200 + n;
    EXPECT_EQ(f.*layers[n - 1], 200 + n) << "layer_slot " << n - 1;
  }
  E e;
  a::flag_a(e) = true;
  a::flag_b(e) = false;
  a::flag_c(e) = true;
  a::extra_text(e) = "QuillVC1";
  EXPECT_EQ(e.engine_flag1, true);
  EXPECT_EQ(e.engine_flag2, false);
  EXPECT_EQ(e.engine_flag3, true);
  EXPECT_EQ(e.preferred_codec_name, "QuillVC1");
  EXPECT_EQ(&a::global_flag(e), &e.engine_flag3);
  EXPECT_EQ(&a::codec_name(e), &e.preferred_codec_name);
  webrtc::RtpParameters p;
  a::configured_encodings(p).push_back(e);
  EXPECT_EQ(p.second_encodings.size(), 1u);
}

}  // namespace
