#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "src/vexa/engine/track/vx_track_config.h"
#include "src/vexa/engine/track/vx_track_observer_proxy.h"
#include "src/vexa/engine/webrtc/pc/rtp_sender.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_encoding_aliases.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/engine/pc/rtp_doubles.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/thread.h"

namespace webrtc {
namespace {

using vexa::sender_test::LocalAudioTrack;
using vexa::sender_test::LocalVideoTrack;
using vexa::sender_test::MakeRef;
using vexa::sender_test::TrackTableEngine;

bool IsUuidV4(const std::string& text) {
  static const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(text, kUuid);
}

class RtpSenderTest : public ::testing::Test {
 protected:
  RtpSenderTest() {
    signaling_ = rtc::Thread::Create();
    signaling_->SetName("test_signaling", nullptr);
    signaling_->Start();
    worker_ = rtc::Thread::Create();
    worker_->SetName("test_worker", nullptr);
    worker_->Start();
  }
  ~RtpSenderTest() override {
    audio_ = nullptr;
    video_ = nullptr;
    signaling_->Stop();
    worker_->Stop();
  }

  // Senders are built on the signaling thread, as the transmission manager
  // builds them, and reached through their proxies.
  void MakeSenders() {
    signaling_->Invoke<void>(RTC_FROM_HERE, [this] {
      audio_ = RtpSenderProxyWithInternal<RtpSenderInternal>::Create(
          signaling_.get(), AudioRtpSender::Create(worker_.get(), "audio_id", &engine_));
      video_ = RtpSenderProxyWithInternal<RtpSenderInternal>::Create(
          signaling_.get(), VideoRtpSender::Create(worker_.get(), "video_id", &engine_));
    });
  }
  template <class F>
  auto OnSignaling(F&& f) {
    return signaling_->Invoke<decltype(f())>(RTC_FROM_HERE, std::forward<F>(f));
  }
  void SetTrackId(const rtc::scoped_refptr<RtpSenderProxyWithInternal<RtpSenderInternal>>& s,
                  uint32_t id) {
    OnSignaling([&] { s->internal()->SetTrackId(id); });
  }

  std::unique_ptr<rtc::Thread> signaling_;
  std::unique_ptr<rtc::Thread> worker_;
  TrackTableEngine engine_;
  rtc::scoped_refptr<RtpSenderProxyWithInternal<RtpSenderInternal>> audio_;
  rtc::scoped_refptr<RtpSenderProxyWithInternal<RtpSenderInternal>> video_;
};

TEST_F(RtpSenderTest, UnboundSetParametersChecksEveryStepAndReportsARefusedChange) {
  MakeSenders();
  struct Case {
    const char* name;
    bool call_get;
    bool stale_transaction;
    std::function<void(RtpParameters&)> change;
    RTCErrorType expected;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"never read", false, false, nullptr, RTCErrorType::INVALID_STATE, false},
      {"stale transaction", true, true, nullptr, RTCErrorType::INVALID_MODIFICATION, false},
      {"unimplemented mid", true, false, [](RtpParameters& p) { p.mid = "0"; },
       RTCErrorType::UNSUPPORTED_PARAMETER, false},
      {"encoding count", true, false, [](RtpParameters& p) { p.encodings.emplace_back(); },
       RTCErrorType::INVALID_MODIFICATION, false},
      {"ssrc modified", true, false, [](RtpParameters& p) { p.encodings[0].ssrc = 9; },
       RTCErrorType::INVALID_MODIFICATION, false},
      {"priority zero", true, false, [](RtpParameters& p) { p.encodings[0].bitrate_priority = 0; },
       RTCErrorType::INVALID_RANGE, false},
      {"min above max", true, false,
       [](RtpParameters& p) {
         p.encodings[0].max_bitrate_bps = 100;
         p.encodings[0].min_bitrate_bps = 200;
       },
       RTCErrorType::INVALID_RANGE, false},
      {"max bitrate", true, false, [](RtpParameters& p) { p.encodings[0].max_bitrate_bps = 300000; },
       RTCErrorType::NONE, true},
  };
  for (const auto& sender : {audio_, video_}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " / " + sender->id());
      RtpParameters parameters;
      if (c.call_get) {
        parameters = sender->GetParameters();
        if (c.stale_transaction) sender->GetParameters();
      }
      if (c.change) c.change(parameters);
      const std::vector<RtpEncodingParameters> before = sender->init_send_encodings();
      RTCError result = sender->SetParameters(parameters);
      EXPECT_EQ(result.type(), c.expected) << result.message();
      if (c.stored) {
        EXPECT_EQ(sender->init_send_encodings(), parameters.encodings);
      } else {
        EXPECT_EQ(sender->init_send_encodings(), before);
      }
      // Reset the stored parameters so every case starts from one default encoding.
      RtpParameters fresh = sender->GetParameters();
      fresh.encodings = {RtpEncodingParameters()};
      OnSignaling([&] { sender->internal()->set_init_send_encodings(fresh.encodings); });
    }
  }
  EXPECT_TRUE(engine_.lookup_threads.empty());
}

TEST_F(RtpSenderTest, UnboundGetParametersGivesTheInitialSetWithAFreshTransactionId) {
  MakeSenders();
  const RtpParameters first = audio_->GetParameters();
  const RtpParameters second = audio_->GetParameters();
  ASSERT_EQ(first.encodings.size(), 1u);
  EXPECT_EQ(first.encodings[0], RtpEncodingParameters());
  EXPECT_TRUE(IsUuidV4(first.transaction_id)) << first.transaction_id;
  EXPECT_TRUE(IsUuidV4(second.transaction_id)) << second.transaction_id;
  EXPECT_NE(first.transaction_id, second.transaction_id);
  // Only the latest id is accepted.
  EXPECT_EQ(audio_->SetParameters(first).type(), RTCErrorType::INVALID_MODIFICATION);
  EXPECT_TRUE(audio_->SetParameters(second).ok());
}

TEST_F(RtpSenderTest, BoundSetParametersGoesToTheEngineTrackOnTheWorkerThread) {
  MakeSenders();
  auto* audio_track = engine_.add_audio(5);
  auto* video_track = engine_.add_video(7);
  SetTrackId(audio_, 5);
  SetTrackId(video_, 7);

  RtpParameters parameters = audio_->GetParameters();
  EXPECT_TRUE(audio_->SetParameters(parameters).ok());
  ASSERT_EQ(audio_track->journal.updates.size(), 1u);
  EXPECT_EQ(audio_track->journal.updates[0].transaction_id, parameters.transaction_id);
  EXPECT_EQ(audio_track->journal.threads.back(), worker_.get());
  // The transaction id was consumed.
  EXPECT_EQ(audio_->SetParameters(parameters).type(), RTCErrorType::INVALID_STATE);

  corvane_test::RtcLogCapture log;
  audio_track->update_result = 5;
  RTCError refused = audio_->SetParameters(audio_->GetParameters());
  EXPECT_EQ(refused.type(), RTCErrorType::INTERNAL_ERROR);
  EXPECT_STREQ(refused.message(), "failed to set parameters with error 5");
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "failed to set parameters with error 5 (INTERNAL_ERROR)"), 1);

  // Audio: a vanished engine track is code 1 and consumes the transaction.
  engine_.remove_audio(5);
  RtpParameters gone = audio_->GetParameters();
  RTCError missing = audio_->SetParameters(gone);
  EXPECT_STREQ(missing.message(), "failed to set parameters with error 1");
  EXPECT_EQ(audio_->SetParameters(gone).type(), RTCErrorType::INVALID_STATE);

  // Video: a vanished engine track keeps the transaction id.
  engine_.remove_video(7);
  RtpParameters video_parameters = video_->GetParameters();
  RTCError video_missing = video_->SetParameters(video_parameters);
  EXPECT_EQ(video_missing.type(), RTCErrorType::INTERNAL_ERROR);
  EXPECT_STREQ(video_missing.message(), "track not found, id:7");
  EXPECT_STREQ(video_->SetParameters(video_parameters).message(), "track not found, id:7");
  (void)video_track;
}

TEST_F(RtpSenderTest, StoppedSenderRefusesParametersAndTracks) {
  MakeSenders();
  auto track = MakeRef<LocalAudioTrack>("a1");
  EXPECT_TRUE(audio_->SetTrack(track.get()));
  OnSignaling([&] { audio_->internal()->Stop(); });
  EXPECT_EQ(audio_->GetParameters(), RtpParameters());
  RTCError error = audio_->SetParameters(RtpParameters());
  EXPECT_EQ(error.type(), RTCErrorType::INVALID_STATE);
  EXPECT_STREQ(error.message(), "");
  EXPECT_FALSE(audio_->SetTrack(MakeRef<LocalAudioTrack>("a2").get()));
  EXPECT_EQ(audio_->track().get(), track.get());
  EXPECT_EQ(track->observer_count(), 0u);
  EXPECT_TRUE(track->sinks.empty());
}

TEST_F(RtpSenderTest, TrackSwapsChangeAttachmentIdsAndMirrorTheEnabledState) {
  MakeSenders();
  auto* engine_track = engine_.add_audio(5);
  auto first = MakeRef<LocalAudioTrack>("a1");
  first->set_enabled(false);

  EXPECT_FALSE(audio_->SetTrack(MakeRef<LocalVideoTrack>("v").get()));
  EXPECT_FALSE(video_->SetTrack(first.get()));
  EXPECT_EQ(OnSignaling([&] { return audio_->internal()->attachment_id(); }), 0);

  ASSERT_TRUE(audio_->SetTrack(first.get()));
  const int id1 = OnSignaling([&] { return audio_->internal()->attachment_id(); });
  EXPECT_GT(id1, 0);
  EXPECT_EQ(first->observer_count(), 1u);
  EXPECT_EQ(first->sinks.size(), 1u);

  // Bound: the disabled track mutes engine track 5 at once; enabling unmutes.
  SetTrackId(audio_, 5);
  OnSignaling([&] { first->set_enabled(true); });
  EXPECT_EQ(engine_track->journal.mutes, (std::vector<bool>{true, false}));
  for (rtc::Thread* t : engine_track->journal.threads) EXPECT_EQ(t, worker_.get());

  // Swap to a second track: old one detached, new attachment id.
  auto second = MakeRef<LocalAudioTrack>("a2");
  ASSERT_TRUE(audio_->SetTrack(second.get()));
  const int id2 = OnSignaling([&] { return audio_->internal()->attachment_id(); });
  EXPECT_GT(id2, id1);
  EXPECT_EQ(first->observer_count(), 0u);
  EXPECT_TRUE(first->sinks.empty());
  EXPECT_EQ(engine_track->journal.mutes.back(), false);

  // Null on a bound sender clears the send state (audio ends unmuted).
  const size_t before = engine_track->journal.mutes.size();
  ASSERT_TRUE(audio_->SetTrack(nullptr));
  EXPECT_EQ(OnSignaling([&] { return audio_->internal()->attachment_id(); }), 0);
  ASSERT_EQ(engine_track->journal.mutes.size(), before + 1);
  EXPECT_FALSE(engine_track->journal.mutes.back());
}

TEST_F(RtpSenderTest, VideoPushesTheMuteStateOnlyOnTrackNotifications) {
  MakeSenders();
  auto* engine_track = engine_.add_video(9);
  auto track = MakeRef<LocalVideoTrack>("v1");
  ASSERT_TRUE(video_->SetTrack(track.get()));
  SetTrackId(video_, 9);
  EXPECT_TRUE(engine_track->journal.mutes.empty());
  OnSignaling([&] { track->set_enabled(false); });
  OnSignaling([&] { track->set_content_hint(VideoTrackInterface::ContentHint::kText); });
  // Every notification re-applies the state; clearing mutes the video track.
  ASSERT_TRUE(video_->SetTrack(nullptr));
  EXPECT_EQ(engine_track->journal.mutes, (std::vector<bool>{true, true, true}));
}

TEST_F(RtpSenderTest, TrackIdChangesMoveTheSendStateAndTheSsrc) {
  MakeSenders();
  auto* five = engine_.add_audio(5);
  auto* six = engine_.add_audio(6);
  five->ssrc_value = 1111;
  six->ssrc_value = 2222;
  auto track = MakeRef<LocalAudioTrack>("a1");
  ASSERT_TRUE(audio_->SetTrack(track.get()));

  corvane_test::RtcLogCapture log;
  EXPECT_EQ(audio_->ssrc(), 0u);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "audio send track not found, id:0"), 1);
  EXPECT_EQ(video_->ssrc(), 0u);
  EXPECT_FALSE(log.Contains("video send track not found"));

  SetTrackId(audio_, 5);
  EXPECT_EQ(audio_->ssrc(), 1111u);
  SetTrackId(audio_, 5);  // same id: nothing
  SetTrackId(audio_, 6);
  EXPECT_EQ(audio_->ssrc(), 2222u);
  EXPECT_EQ(five->journal.mutes, (std::vector<bool>{false, false}));  // set, then cleared
  EXPECT_EQ(six->journal.mutes, (std::vector<bool>{false}));
  SetTrackId(audio_, 0);
  EXPECT_EQ(six->journal.mutes, (std::vector<bool>{false, false}));
  EXPECT_EQ(OnSignaling([&] { return audio_->internal()->track_id(); }), 0u);
}

TEST_F(RtpSenderTest, StreamIdsAndInitialEncodingsAreKeptUntilFilled) {
  MakeSenders();
  OnSignaling([&] {
    audio_->internal()->set_stream_ids({"s1", "s2"});
    RtpEncodingParameters e;
    e.max_bitrate_bps = 64000;
    audio_->internal()->set_init_send_encodings({e, e});
  });
  EXPECT_EQ(audio_->stream_ids(), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(audio_->init_send_encodings().size(), 2u);

  auto input = std::make_shared<vexa::track_test::RecordingInputStream>();
  audio_->SetAudioSource(input);
  vexa::VXAudioSendParameters record;
  record.rtp_parameters.mid = "left over";
  OnSignaling([&] { audio_->internal()->FillSendParameters(&record); });
  ASSERT_EQ(record.rtp_parameters.encodings.size(), 2u);
  EXPECT_EQ(record.rtp_parameters.encodings[1].max_bitrate_bps, 64000);
  EXPECT_TRUE(record.rtp_parameters.mid.empty());
  EXPECT_EQ(record.input_stream, input);
  ASSERT_NE(record.observer, nullptr);
  EXPECT_EQ(record.observer->media_kind(), 1u);
  EXPECT_TRUE(audio_->init_send_encodings().empty());
}

TEST_F(RtpSenderTest, VideoFillTradesSsrcsAndAppliesSourceAndHint) {
  struct Case {
    VideoTrackInterface::ContentHint hint;
    bool source_screencast;
    std::optional<bool> expected;
  };
  const std::vector<Case> cases = {
      {VideoTrackInterface::ContentHint::kNone, false, false},
      {VideoTrackInterface::ContentHint::kNone, true, true},
      {VideoTrackInterface::ContentHint::kFluid, true, false},
      {VideoTrackInterface::ContentHint::kDetailed, false, true},
      {VideoTrackInterface::ContentHint::kText, false, true},
  };
  for (const Case& c : cases) {
    MakeSenders();
    auto track = MakeRef<LocalVideoTrack>("v1");
    track->hint = c.hint;
    track->source->screencast = c.source_screencast;
    track->source->denoising = true;
    ASSERT_TRUE(video_->SetTrack(track.get()));
    RtpEncodingParameters layer;
    layer.max_bitrate_bps = 500000;
    OnSignaling([&] { video_->internal()->set_init_send_encodings({layer, layer}); });

    vexa::VXVideoSendParameters record;
    record.rtp_parameters.encodings.resize(1);
    record.rtp_parameters.encodings[0].ssrc = 4321;
    OnSignaling([&] { video_->internal()->FillSendParameters(&record); });
    ASSERT_EQ(record.rtp_parameters.encodings.size(), 1u);
    EXPECT_EQ(record.rtp_parameters.encodings[0].ssrc, 4321u);
    EXPECT_EQ(record.rtp_parameters.encodings[0].max_bitrate_bps, 500000);
    const auto kept = video_->init_send_encodings();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].ssrc, 4321u);
    EXPECT_FALSE(kept[1].ssrc.has_value());
    EXPECT_EQ(record.capture_object, static_cast<void*>(track->source.get()));
    EXPECT_EQ(VideoSendScreencast(record), c.expected) << static_cast<int>(c.hint);
    EXPECT_EQ(VideoSendDenoising(record), std::optional<bool>(true));
  }
}

TEST_F(RtpSenderTest, FirstPacketReachesTheTrackAndDropsTheVideoSource) {
  MakeSenders();
  auto track = MakeRef<LocalVideoTrack>("v1");
  ASSERT_TRUE(video_->SetTrack(track.get()));
  vexa::VXVideoSendParameters record;
  OnSignaling([&] { video_->internal()->FillSendParameters(&record); });
  ASSERT_NE(record.observer, nullptr);
  vexa::track_test::RecordingSenderObserver events;

  // The engine reports from its own thread; the track hears on signaling.
  rtc::Thread* engine_thread = worker_.get();
  engine_thread->Invoke<void>(RTC_FROM_HERE, [&] {
    record.observer->on_event(2, std::make_unique<SenderEvent>(kFirstRtpFeedback, 777));
  });
  OnSignaling([] {});  // the posted first-packet call has run
  EXPECT_EQ(track->first_packet_times(), (std::vector<int64_t>{777}));

  video_->SetEventObserver(&events);
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_EQ(events.events[0]->kind, kFirstRtpFeedback);

  vexa::VXVideoSendParameters later;
  OnSignaling([&] { video_->internal()->FillSendParameters(&later); });
  EXPECT_EQ(later.capture_object, nullptr);
  video_->SetEventObserver(nullptr);
}

TEST_F(RtpSenderTest, EncodingModeMapsToDegradationPreference) {
  MakeSenders();
  auto* engine_track = engine_.add_video(3);
  engine_track->stored.encodings.resize(2);
  SetTrackId(video_, 3);
  struct Case {
    int mode;
    int preference;
  };
  for (const Case& c : std::vector<Case>{{3, 1}, {4, 1}, {0, 2}, {1, 2}, {2, 2}, {5, 2}}) {
    ASSERT_TRUE(video_->UpdateVideoEncodingMode(c.mode)) << c.mode;
    const RtpParameters& sent = engine_track->journal.updates.back();
    EXPECT_EQ(static_cast<int>(sent.degradation_preference), c.preference) << c.mode;
    for (auto e : sent.encodings) {
      EXPECT_EQ(encoding_alias::encoding_mode(e), c.preference) << c.mode;
    }
  }
  engine_track->update_result = 4;
  EXPECT_FALSE(video_->UpdateVideoEncodingMode(3));
  engine_track->get_result = 1;
  EXPECT_FALSE(video_->UpdateVideoEncodingMode(3));
  EXPECT_FALSE(audio_->UpdateVideoEncodingMode(3));
  SetTrackId(video_, 0);
  EXPECT_FALSE(video_->UpdateVideoEncodingMode(3));
}

TEST_F(RtpSenderTest, PublishSessionIdWaitsForBindingAndTheTrackFlag) {
  struct Case {
    bool track_exists;
    bool flag;
    bool sent;
  };
  const std::vector<Case> cases = {{true, true, false}, {true, false, true}, {false, true, false}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const uint32_t id = 8 + static_cast<uint32_t>(i);
    MakeSenders();
    vexa::sender_test::RecordingVideoSendTrack* engine_track = nullptr;
    if (c.track_exists) {
      engine_track = engine_.add_video(id);
      engine_track->flag = c.flag;
    }
    corvane_test::RtcLogCapture log;
    video_->set_publish_event_session_id(42);
    if (engine_track) EXPECT_TRUE(engine_track->journal.session_ids.empty());
    SetTrackId(video_, id);
    if (engine_track) {
      EXPECT_EQ(engine_track->journal.session_ids,
                c.sent ? std::vector<uint16_t>{42} : std::vector<uint16_t>{});
    } else {
      // Posted, and the lookup misses.
      EXPECT_EQ(log.Count(rtc::LS_ERROR, "video send track not found, id:" + std::to_string(id)), 1);
    }
  }
}

TEST_F(RtpSenderTest, DtmfNeverSendsAndVideoHasNone) {
  MakeSenders();
  rtc::scoped_refptr<DtmfSenderInterface> dtmf = audio_->GetDtmfSender();
  ASSERT_NE(dtmf, nullptr);
  EXPECT_FALSE(dtmf->CanInsertDtmf());
  engine_.add_audio(5);
  SetTrackId(audio_, 5);
  EXPECT_FALSE(dtmf->CanInsertDtmf());
  EXPECT_FALSE(dtmf->InsertDtmf("123", 100, 50));
  EXPECT_EQ(video_->GetDtmfSender(), nullptr);
}

TEST_F(RtpSenderTest, EncodedSourceIsAcceptedOnlyWhileUnbound) {
  MakeSenders();
  EXPECT_TRUE(video_->SetVideoEncodedSource(nullptr));
  engine_.add_video(2);
  SetTrackId(video_, 2);
  EXPECT_FALSE(video_->SetVideoEncodedSource(nullptr));
  EXPECT_FALSE(audio_->SetVideoEncodedSource(nullptr));
}

}  // namespace
}  // namespace webrtc

namespace webrtc {
namespace {

using vexa::sender_test::BlockBytes;
using vexa::sender_test::BytesBlock;
using vexa::sender_test::XorFrameEncryptor;

TEST_F(RtpSenderTest, EncryptorAdaptorEncryptsOnlyTheSendersStreamsAndDropsFailures) {
  MakeSenders();
  auto encryptor = MakeRef<XorFrameEncryptor>();
  auto* inner = static_cast<VideoRtpSender*>(video_->internal());
  OnSignaling([&] { inner->set_stream_ids({"s1"}); });
  video_->SetFrameEncryptor(encryptor);
  EXPECT_EQ(video_->GetFrameEncryptor(), encryptor);
  EXPECT_EQ(inner->encryptor_adaptor(), nullptr);  // unbound: none yet

  engine_.add_video(4)->ssrc_value = 3030;
  SetTrackId(video_, 4);
  video_->SetFrameEncryptor(encryptor);
  auto adaptor = OnSignaling([&] { return inner->encryptor_adaptor(); });
  ASSERT_NE(adaptor, nullptr);

  corvane_test::RtcLogCapture log;
  struct Case {
    const char* stream;
    bool fail;
    std::vector<uint8_t> expected;
  };
  const std::vector<Case> cases = {
      {"s1", false, {0xee, 0x01 ^ 0x5a, 0x02 ^ 0x5a}},
      {"s2", false, {}},
      {"s1", true, {}},
  };
  for (const Case& c : cases) {
    encryptor->fail = c.fail;
    std::shared_ptr<vexa::VXMemory> out =
        adaptor->on_video_stream_encyption(c.stream, BytesBlock({0x01, 0x02}));
    EXPECT_EQ(out == nullptr, c.expected.empty()) << c.stream << c.fail;
    EXPECT_EQ(BlockBytes(out), c.expected) << c.stream << c.fail;
  }
  EXPECT_EQ(log.Count(rtc::LS_WARNING,
                      "VideoSenderEncryptorAdaptor::on_video_stream_encyption: No stream_id exists"),
            1);
  EXPECT_EQ(encryptor->ssrcs, (std::vector<uint32_t>{3030, 3030}));
  EXPECT_EQ(encryptor->types[0], cricket::MEDIA_TYPE_VIDEO);
  // Audio frames pass the video adaptor untouched.
  std::shared_ptr<vexa::VXMemory> plain = BytesBlock({7});
  EXPECT_EQ(adaptor->on_audio_stream_encyption("s1", plain), plain);
}

}  // namespace
}  // namespace webrtc
