#include <gtest/gtest.h>

#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/webrtc_impl/sdp_test_support.h"

namespace {

using cricket::AudioCodec;
using cricket::MediaSectionOptions;
using cricket::NegotiationOptions;
using cricket::VideoCodec;
using webrtc::RtpExtension;
using webrtc::RtpTransceiverDirection;
using webrtc::SdpType;

VideoCodec Video(int id, const std::string& name,
                 std::vector<std::pair<std::string, std::string>> params = {}) {
  VideoCodec codec;
  codec.id = id;
  codec.name = name;
  for (const auto& [k, v] : params) codec.SetParam(k, v);
  return codec;
}

VideoCodec Rtx(int id, int apt) { return Video(id, "rtx", {{"apt", std::to_string(apt)}}); }

std::vector<int> Ids(const std::vector<VideoCodec>& codecs) {
  std::vector<int> ids;
  for (const VideoCodec& c : codecs) ids.push_back(c.id);
  return ids;
}

std::string Param(const std::vector<VideoCodec>& codecs, const std::string& name,
                  const std::string& key) {
  for (const VideoCodec& c : codecs) {
    std::string value;
    if (c.name == name && c.GetParam(key, &value)) return value;
  }
  return "<absent>";
}

TEST(CodecNegotiation, AnswerFollowsOfferOrderPayloadTypesAndNames) {
  const std::vector<VideoCodec> local = {Video(100, "H264", {{"profile-level-id", "42e01f"}}),
                                         Video(96, "VP8")};
  const std::vector<VideoCodec> offered = {Video(120, "vp8"),
                                           Video(121, "h264", {{"profile-level-id", "42e01f"}}),
                                           Video(122, "VP9")};
  const auto answer = cricket::NegotiateCodecList(local, offered, false);
  ASSERT_EQ(Ids(answer), (std::vector<int>{120, 121}));
  EXPECT_EQ(answer[0].name, "vp8");
  EXPECT_EQ(answer[1].name, "h264");
}

TEST(CodecNegotiation, RtxPairingTable) {
  struct Case {
    const char* name;
    std::vector<VideoCodec> offered;
    std::vector<int> expected_ids;
    std::string expected_apt;  // of the answered RTX
    bool warns_missing_apt;
  };
  const std::vector<VideoCodec> local = {Video(100, "VP8"), Rtx(101, 100), Video(102, "VP9"),
                                         Rtx(103, 102)};
  const Case cases[] = {
      {"rtx follows its media codec with the offer's apt", {Video(96, "VP8"), Rtx(97, 96)},
       {96, 97}, "96", false},
      {"rtx whose apt names an unshared codec is not answered",
       {Video(96, "VP8"), Video(98, "AV1"), Rtx(99, 98)}, {96}, "<absent>", false},
      {"rtx without apt is skipped with a warning", {Video(96, "VP8"), Video(97, "rtx")}, {96},
       "<absent>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    corvane_test::RtcLogCapture log(rtc::LS_WARNING);
    const auto answer = cricket::NegotiateCodecList(local, c.offered, false);
    EXPECT_EQ(Ids(answer), c.expected_ids);
    EXPECT_EQ(Param(answer, "rtx", "apt"), c.expected_apt);
    EXPECT_EQ(log.Contains("RTX missing associated payload type."), c.warns_missing_apt);
  }
}

TEST(CodecNegotiation, H264AnswerParameterTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> local;
    std::vector<std::pair<std::string, std::string>> offered;
    bool limits;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"lower level without asymmetry", {{"profile-level-id", "42e01f"}},
       {{"profile-level-id", "42e00d"}}, false, "profile-level-id", "42e00d"},
      {"local level with asymmetry on both sides",
       {{"profile-level-id", "42e01f"}, {"level-asymmetry-allowed", "1"}},
       {{"profile-level-id", "42e00d"}, {"level-asymmetry-allowed", "1"}}, false,
       "profile-level-id", "42e01f"},
      {"max-fps: smaller without asymmetry", {{"max-fps", "30"}}, {{"max-fps", "60"}}, true,
       "max-fps", "30"},
      {"max-fps: local with asymmetry",
       {{"max-fps", "30"}, {"level-asymmetry-allowed", "1"}},
       {{"max-fps", "60"}, {"level-asymmetry-allowed", "1"}}, true, "max-fps", "30"},
      {"max-fs: offered when local has none", {}, {{"max-fs", "3600"}}, true, "max-fs", "3600"},
      {"max-mbps: local when the offer has none", {{"max-mbps", "108000"}}, {}, true, "max-mbps",
       "108000"},
      {"limits off: offered max-fs not taken", {}, {{"max-fs", "3600"}}, false, "max-fs",
       "<absent>"},
      {"limits off: local max-fps kept", {{"max-fps", "30"}}, {{"max-fps", "15"}}, false,
       "max-fps", "30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = cricket::NegotiateCodecList({Video(100, "H264", c.local)},
                                                    {Video(110, "H264", c.offered)}, c.limits);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(Param(answer, "H264", c.key), c.expected);
  }
}

TEST(CodecNegotiation, QuillVC1AnswerParameterTable) {
  struct Case {
    const char* name;
    bool asymmetry;
    const char* expected_level;
  };
  const Case cases[] = {{"lower level", false, "93"}, {"local level with asymmetry", true, "120"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> local = {{"profile-id", "1"},
                                                              {"level-id", "120"}};
    std::vector<std::pair<std::string, std::string>> offered = {{"profile-id", "1"},
                                                                {"level-id", "93"}};
    if (c.asymmetry) {
      local.emplace_back("level-asymmetry-allowed", "1");
      offered.emplace_back("level-asymmetry-allowed", "1");
    }
    const auto answer = cricket::NegotiateCodecList({Video(102, "QuillVC1", local)},
                                                    {Video(98, "QuillVC1", offered)}, false);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].id, 98);
    EXPECT_EQ(Param(answer, "QuillVC1", "level-id"), c.expected_level);
    EXPECT_EQ(Param(answer, "QuillVC1", "profile-id"), "1");
    EXPECT_EQ(Param(answer, "QuillVC1", "interop-constraints"), "B00000000000");
  }
  // Different profiles do not match at all.
  EXPECT_TRUE(cricket::NegotiateCodecList({Video(102, "QuillVC1", {{"profile-id", "1"}, {"level-id", "93"}})},
                                          {Video(98, "QuillVC1", {{"profile-id", "2"}, {"level-id", "93"}})},
                                          false)
                  .empty());
}

TEST(CodecNegotiation, AudioMatchTable) {
  struct Case {
    const char* name;
    AudioCodec local;
    AudioCodec offered;
    bool matches;
  };
  const Case cases[] = {
      {"static types match by number only", AudioCodec(8, "PCMA", 8000, 0, 1),
       AudioCodec(8, "other", 8000, 0, 1), true},
      {"static type against another number", AudioCodec(8, "PCMA", 8000, 0, 1),
       AudioCodec(0, "PCMA", 8000, 0, 1), false},
      {"dynamic types match by name ignoring case", AudioCodec(111, "opus", 48000, 0, 2),
       AudioCodec(109, "OPUS", 48000, 0, 2), true},
      {"clock rate must agree", AudioCodec(111, "opus", 48000, 0, 2),
       AudioCodec(109, "opus", 44100, 0, 2), false},
      {"channel counts 0 and 1 are alike", AudioCodec(111, "L16", 16000, 0, 0),
       AudioCodec(109, "L16", 16000, 0, 1), true},
      {"stereo against mono", AudioCodec(111, "opus", 48000, 0, 2),
       AudioCodec(109, "opus", 48000, 0, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cricket::NegotiateCodecList({c.local}, {c.offered}, false).size(),
              c.matches ? 1u : 0u);
  }
}

TEST(HeaderExtensionNegotiation, Table) {
  const std::string a = RtpExtension::kAudioLevelUri;
  const std::string b = RtpExtension::kStreamSyncInfoUri;
  struct Case {
    const char* name;
    std::vector<RtpExtension> offered;
    bool prefer_encrypted;
    std::vector<RtpExtension> expected;
  };
  const Case cases[] = {
      {"first entry without preference", {{a, 3}, {a, 4, true}}, false, {{a, 3}}},
      {"encrypted entry with preference", {{a, 3}, {a, 4, true}}, true, {{a, 4, true}}},
      {"last plain entry when none is encrypted", {{a, 3}, {a, 5}}, true, {{a, 5}}},
      {"ids above 14 stay as offered", {{b, 40}, {a, 1}}, false, {{a, 1}, {b, 40}}},
      {"unknown to the local list is dropped", {{"urn:x", 2}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cricket::NegotiateHeaderExtensions({{a, 1}, {b, 9}}, c.offered, c.prefer_encrypted),
              c.expected);
  }
}

TEST(DirectionNegotiation, Table) {
  using D = RtpTransceiverDirection;
  struct Case {
    D offered, wanted, expected;
  };
  const Case cases[] = {
      {D::kSendRecv, D::kSendRecv, D::kSendRecv}, {D::kSendOnly, D::kSendRecv, D::kRecvOnly},
      {D::kRecvOnly, D::kSendRecv, D::kSendOnly}, {D::kSendOnly, D::kSendOnly, D::kInactive},
      {D::kInactive, D::kSendRecv, D::kInactive}, {D::kSendRecv, D::kRecvOnly, D::kRecvOnly},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cricket::NegotiateDirection(c.offered, c.wanted), c.expected)
        << static_cast<int>(c.offered) << "/" << static_cast<int>(c.wanted);
  }
}

TEST(OfferPools, DuplicatePayloadTypesMoveDownFrom127AndAFullPoolFailsTheOffer) {
  sdp_test::BuilderFixture f;
  std::vector<VideoCodec> codecs = {Video(100, "A"), Video(100, "B"), Video(100, "C")};
  f.builder.set_video_codecs(codecs);
  NegotiationOptions options;
  options.sections.emplace_back(cricket::MEDIA_TYPE_VIDEO, "video",
                                RtpTransceiverDirection::kSendRecv, false);
  {
    corvane_test::RtcLogCapture log(rtc::LS_WARNING);
    auto offer = f.builder.CreateOffer(options, nullptr);
    ASSERT_TRUE(offer);
    const auto& offered =
        static_cast<const cricket::VideoContentDescription*>(offer->contents()[0].media_description())
            ->codecs();
    EXPECT_EQ(Ids(offered), (std::vector<int>{100, 127, 126}));
    EXPECT_TRUE(log.Contains("Duplicate id found. Reassigning from 100 to 127"));
    EXPECT_TRUE(log.Contains("Duplicate id found. Reassigning from 100 to 126"));
  }
  // 33 dynamic codecs cannot share 32 payload types: no id is reused.
  codecs.clear();
  for (int i = 0; i < 33; ++i) codecs.push_back(Video(96 + i % 32, "codec" + std::to_string(i)));
  f.builder.set_video_codecs(codecs);
  corvane_test::RtcLogCapture log(rtc::LS_ERROR);
  EXPECT_EQ(f.builder.CreateOffer(options, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("No free id left between 96 and 127."));
}

TEST(OfferPools, EngineExtensionIdsAbove14AreNeverReassignedUnifiedPlanOnesMoveDown) {
  sdp_test::BuilderFixture f;
  f.builder.set_unified_plan(true);
  f.builder.set_audio_header_extensions({{RtpExtension::kAudioLevelUri, 9},
                                         {RtpExtension::kStreamStartInfoUri, 20},
                                         {RtpExtension::kStreamSyncInfoUri, 20}});
  f.builder.set_video_header_extensions({});
  NegotiationOptions options;
  options.sections.emplace_back(cricket::MEDIA_TYPE_AUDIO, "0",
                                RtpTransceiverDirection::kSendRecv, false);
  auto offer = f.builder.CreateOffer(options, nullptr);
  ASSERT_TRUE(offer);
  const std::vector<RtpExtension> expected = {{RtpExtension::kAudioLevelUri, 9},
                                              {RtpExtension::kStreamStartInfoUri, 20},
                                              {RtpExtension::kStreamSyncInfoUri, 20},
                                              {RtpExtension::kMidUri, 14},
                                              {RtpExtension::kRidUri, 13},
                                              {RtpExtension::kRepairedRidUri, 12}};
  EXPECT_EQ(offer->contents()[0].media_description()->rtp_header_extensions(), expected);
}

// An offer text as a remote peer would send it, read through the reader.
std::unique_ptr<webrtc::JsepSessionDescription> RemoteOffer(const NegotiationOptions& options,
                                                            bool dtls) {
  sdp_test::BuilderFixture remote(dtls);
  auto offer = sdp_test::Wrap(remote.builder.CreateOffer(options, nullptr), SdpType::kOffer);
  return sdp_test::Read(webrtc::WriteSdpText(*offer), SdpType::kOffer);
}

NegotiationOptions AnswerSections(bool bundle) {
  NegotiationOptions options;
  options.bundle = bundle;
  options.sections.emplace_back(cricket::MEDIA_TYPE_AUDIO, "audio",
                                RtpTransceiverDirection::kRecvOnly, false);
  options.sections.emplace_back(cricket::MEDIA_TYPE_VIDEO, "video",
                                RtpTransceiverDirection::kRecvOnly, false);
  return options;
}

TEST(Answers, AnswerToAnEngineOfferReadsBackAndSharesTheBundleTransport) {
  auto offer = RemoteOffer(AnswerSections(true), true);
  ASSERT_TRUE(offer);
  sdp_test::BuilderFixture f;
  NegotiationOptions options = AnswerSections(true);
  options.sections[0].AddAudioSectionSender("a", {"s"});
  auto answer = f.builder.CreateAnswer(offer->description(), options, nullptr);
  ASSERT_TRUE(answer);
  const cricket::ContentGroup* bundle = answer->GetGroupByName("BUNDLE");
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->content_names(), (std::vector<std::string>{"audio", "video"}));
  const auto* audio_t = answer->GetTransportDescriptionByName("audio");
  const auto* video_t = answer->GetTransportDescriptionByName("video");
  EXPECT_EQ(audio_t->ice_ufrag, video_t->ice_ufrag);
  EXPECT_EQ(audio_t->ice_pwd, video_t->ice_pwd);
  EXPECT_EQ(audio_t->connection_role, cricket::CONNECTIONROLE_ACTIVE);
  // Answered codecs carry the offer's payload types; the offered direction
  // (receive-only) against our wanted send-receive... here receive-only.
  const auto* video =
      static_cast<const cricket::VideoContentDescription*>(answer->contents()[1].media_description());
  EXPECT_EQ(Ids(video->codecs()), (std::vector<int>{100, 101, 102, 103, 116, 117}));
  EXPECT_EQ(video->direction(), RtpTransceiverDirection::kInactive);
  EXPECT_EQ(answer->contents()[0].media_description()->streams().size(), 1u);

  auto jdesc = sdp_test::Wrap(std::move(answer), SdpType::kAnswer);
  const std::string text = webrtc::WriteSdpText(*jdesc);
  auto read = sdp_test::Read(text, SdpType::kAnswer);
  ASSERT_TRUE(read);
  EXPECT_EQ(webrtc::WriteSdpText(*read), text);
}

TEST(Answers, RejectionTable) {
  struct Case {
    const char* name;
    bool offer_dtls;
    bool answer_dtls;
    const char* protocol_override;  // written into the offer's video section
    bool video_stopped;
    bool expect_video_rejected;
  };
  const Case cases[] = {
      {"DTLS offer over a DTLS answer", true, true, nullptr, false, false},
      {"stopped section", true, true, nullptr, true, true},
      {"plain RTP/AVPF over a secure transport", true, true, "RTP/AVPF", false, false},
      {"DTLS protocol over a transport without fingerprint", false, true, "UDP/TLS/RTP/SAVPF",
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto offer = RemoteOffer(AnswerSections(false), c.offer_dtls);
    ASSERT_TRUE(offer);
    if (c.protocol_override) {
      offer->description()->contents()[1].media_description()->set_protocol(c.protocol_override);
    }
    sdp_test::BuilderFixture f(c.answer_dtls);
    f.builder.set_sdes_policy(cricket::SEC_DISABLED);
    NegotiationOptions options = AnswerSections(false);
    options.sections[1].stopped = c.video_stopped;
    corvane_test::RtcLogCapture log(rtc::LS_INFO);
    auto answer = f.builder.CreateAnswer(offer->description(), options, nullptr);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->contents()[1].rejected, c.expect_video_rejected);
    EXPECT_EQ(log.Contains("Video m= section 'video' being rejected in answer."),
              c.expect_video_rejected);
    EXPECT_EQ(answer->GetGroupByName("BUNDLE"), nullptr);
  }
}

TEST(Answers, AllRejectedBundleOfferGetsAnEmptyGroup) {
  auto offer = RemoteOffer(AnswerSections(true), true);
  ASSERT_TRUE(offer);
  sdp_test::BuilderFixture f;
  NegotiationOptions options = AnswerSections(true);
  options.sections[0].stopped = true;
  options.sections[1].stopped = true;
  auto answer = f.builder.CreateAnswer(offer->description(), options, nullptr);
  ASSERT_TRUE(answer);
  ASSERT_NE(answer->GetGroupByName("BUNDLE"), nullptr);
  EXPECT_TRUE(answer->GetGroupByName("BUNDLE")->content_names().empty());
}

TEST(Answers, DataSectionTable) {
  struct Case {
    const char* name;
    cricket::DataChannelKind kind;
    const char* protocol;
    bool dtls;
    bool rejected;
  };
  const Case cases[] = {
      {"no data channels", cricket::DataChannelKind::kNone, "UDP/DTLS/SCTP", true, true},
      {"UDP/DTLS/SCTP over DTLS", cricket::DataChannelKind::kSctp, "UDP/DTLS/SCTP", true, false},
      {"UDP/DTLS/SCTP without fingerprint", cricket::DataChannelKind::kSctp, "UDP/DTLS/SCTP",
       false, true},
      {"SCTP without fingerprint", cricket::DataChannelKind::kSctp, "SCTP", false, false},
      {"SCTP over DTLS", cricket::DataChannelKind::kSctp, "SCTP", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NegotiationOptions offer_options;
    offer_options.data_channel_kind = cricket::DataChannelKind::kSctp;
    offer_options.sections.emplace_back(cricket::MEDIA_TYPE_DATA, "data",
                                        RtpTransceiverDirection::kSendRecv, false);
    auto offer = RemoteOffer(offer_options, c.dtls);
    ASSERT_TRUE(offer);
    offer->description()->contents()[0].media_description()->set_protocol(c.protocol);
    sdp_test::BuilderFixture f(c.dtls);
    f.builder.set_sdes_policy(cricket::SEC_DISABLED);
    NegotiationOptions options = offer_options;
    options.data_channel_kind = c.kind;
    corvane_test::RtcLogCapture log(rtc::LS_INFO);
    auto answer = f.builder.CreateAnswer(offer->description(), options, nullptr);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->contents()[0].rejected, c.rejected);
    EXPECT_EQ(log.Contains("Data is not supported in the answer."), c.rejected);
    EXPECT_EQ(answer->contents()[0].media_description()->bandwidth(), c.rejected ? -1 : 30720);
  }
}

TEST(Answers, SdesRequiredWithoutAnAcceptableSuiteFailsAndAReanswerKeepsItsKey) {
  NegotiationOptions offer_options;
  offer_options.sections.emplace_back(cricket::MEDIA_TYPE_VIDEO, "video",
                                      RtpTransceiverDirection::kSendRecv, false);
  auto offer = RemoteOffer(offer_options, false);
  ASSERT_TRUE(offer);
  auto* offered_video = offer->description()->contents()[0].media_description();
  ASSERT_FALSE(offered_video->cryptos().empty());
  sdp_test::BuilderFixture f(false);

  cricket::CryptoParams only32 = offered_video->cryptos()[0];
  only32.cipher_suite = "AES_CM_128_HMAC_SHA1_32";
  auto narrowed = offer->description()->Clone();
  narrowed->contents()[0].media_description()->set_cryptos({only32});
  EXPECT_EQ(f.builder.CreateAnswer(narrowed.get(), offer_options, nullptr), nullptr);

  auto first = f.builder.CreateAnswer(offer->description(), offer_options, nullptr);
  ASSERT_TRUE(first);
  const cricket::CryptoParams kept = first->contents()[0].media_description()->cryptos().at(0);
  EXPECT_EQ(kept.tag, offered_video->cryptos()[0].tag);
  EXPECT_NE(kept.key_params, offered_video->cryptos()[0].key_params);
  auto again = f.builder.CreateAnswer(offer->description(), offer_options, first.get());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->contents()[0].media_description()->cryptos().at(0), kept);
}

TEST(Offers, SdesSuitesAndBundleCommonCryptoSet) {
  sdp_test::BuilderFixture f(false);
  NegotiationOptions options;
  options.crypto.srtp.enable_aes128_sha1_32_crypto_cipher = true;
  options.sections.emplace_back(cricket::MEDIA_TYPE_AUDIO, "audio",
                                RtpTransceiverDirection::kSendRecv, false);
  auto offer = f.builder.CreateOffer(options, nullptr);
  ASSERT_TRUE(offer);
  const auto& cryptos = offer->contents()[0].media_description()->cryptos();
  ASSERT_EQ(cryptos.size(), 2u);
  EXPECT_EQ(cryptos[0].tag, 0);
  EXPECT_EQ(cryptos[0].cipher_suite, "AES_CM_128_HMAC_SHA1_32");
  EXPECT_EQ(cryptos[1].tag, 1);
  EXPECT_EQ(cryptos[1].cipher_suite, "AES_CM_128_HMAC_SHA1_80");
  // 16 key bytes and 14 salt bytes in Base64.
  EXPECT_EQ(cryptos[1].key_params.size(), std::string("inline:").size() + 40);
  EXPECT_NE(cryptos[0].key_params, cryptos[1].key_params);
  EXPECT_EQ(offer->contents()[0].media_description()->protocol(), "RTP/SAVPF");

  // Under BUNDLE the sections keep the suites they all carry, with the first
  // section's keys.
  options.bundle = true;
  options.crypto.srtp.enable_gcm_crypto_suites = true;
  options.sections.emplace_back(cricket::MEDIA_TYPE_VIDEO, "video",
                                RtpTransceiverDirection::kSendRecv, false);
  auto bundled = f.builder.CreateOffer(options, nullptr);
  ASSERT_TRUE(bundled);
  const auto& audio = bundled->contents()[0].media_description()->cryptos();
  const auto& video = bundled->contents()[1].media_description()->cryptos();
  ASSERT_EQ(video.size(), 3u);
  EXPECT_EQ(video, audio);
  EXPECT_EQ(video[0].cipher_suite, "AEAD_AES_256_GCM");
  EXPECT_EQ(video[1].cipher_suite, "AEAD_AES_128_GCM");
  EXPECT_EQ(video[2].tag, 3);
}

TEST(Offers, NewSsrcsNeverRepeatAndTheFlexFecRule) {
  sdp_test::BuilderFixture f;
  std::vector<VideoCodec> codecs = {Video(100, "VP8"), Rtx(101, 100), Video(102, "flexfec-03")};
  f.builder.set_video_codecs(codecs);
  NegotiationOptions options;
  options.sections.emplace_back(cricket::MEDIA_TYPE_VIDEO, "v1",
                                RtpTransceiverDirection::kSendRecv, false);
  options.sections.emplace_back(cricket::MEDIA_TYPE_VIDEO, "v2",
                                RtpTransceiverDirection::kSendRecv, false);
  options.sections[0].AddVideoSectionSender("one", {"s"}, {}, {}, 1);
  options.sections[1].AddVideoSectionSender("three", {"s"}, {}, {}, 3);
  corvane_test::RtcLogCapture log(rtc::LS_WARNING);
  auto offer = f.builder.CreateOffer(options, nullptr);
  ASSERT_TRUE(offer);
  const auto& one = offer->contents()[0].media_description()->streams().at(0);
  const auto& three = offer->contents()[1].media_description()->streams().at(0);
  EXPECT_EQ(one.ssrcs.size(), 3u);  // primary, RTX, FEC
  ASSERT_NE(one.get_ssrc_group("FEC-FR"), nullptr);
  EXPECT_EQ(one.get_ssrc_group("SIM"), nullptr);
  EXPECT_EQ(three.ssrcs.size(), 6u);
  EXPECT_EQ(three.get_ssrc_group("FEC-FR"), nullptr);
  EXPECT_TRUE(log.Contains("Our FlexFEC implementation only supports protecting a single media"));
  std::set<uint32_t> all(one.ssrcs.begin(), one.ssrcs.end());
  all.insert(three.ssrcs.begin(), three.ssrcs.end());
  EXPECT_EQ(all.size(), 9u);
}

}  // namespace
