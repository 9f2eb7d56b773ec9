#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/base/vx_video_codec_info.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/media/vx_codec_adaptors.h"
#include "src/vexa/engine/media/vx_performance_controller.h"
#include "src/vexa/webrtc_impl/webrtc/quill/message_parser.h"
#include "src/vexa/engine/media/rts_media_engine.h"
#include "src/vexa/engine/media/vx_media_engine.h"
#include "src/vexa/engine/media/vx_perf_types.h"
#include "src/vexa/engine/webrtc/pc/peer_connection_factory.h"
#include "tests/vexa/engine/media/track_doubles.h"
#include "webrtc/media/base/audio_options.h"
#include "webrtc/media/base/video_capturer.h"
#include "webrtc/rtc_base/thread.h"

namespace {

using webrtc::PeerConnectionFactoryInterface;

// Records which thread ran each engine operation and what reached it.
class PcfRecordingEngine : public vexa::track_test::FakeMediaEngine {
 public:
  struct Log {
    std::atomic<rtc::Thread*> init_thread{nullptr};
    std::atomic<rtc::Thread*> destroy_thread{nullptr};
    std::atomic<rtc::Thread*> control_thread{nullptr};
    std::atomic<int> init_calls{0};
    std::atomic<int> profile{-1};
    std::atomic<int> role{-1};
  };
  explicit PcfRecordingEngine(std::shared_ptr<Log> log) : log_(std::move(log)) {
    audio_codecs_.emplace_back(111, "opus", 48000, size_t{2});
    video_codecs_.emplace_back(96, "H264");
  }
  ~PcfRecordingEngine() override { log_->destroy_thread = rtc::Thread::Current(); }

  void init() override {
    log_->init_thread = rtc::Thread::Current();
    ++log_->init_calls;
  }
  const std::vector<cricket::AudioCodec>& audio_codecs() override { return audio_codecs_; }
  const std::vector<cricket::VideoCodec>& video_codecs() override { return video_codecs_; }
  std::vector<webrtc::RtpExtension> audio_rtp_header_extensions() override {
    return {webrtc::RtpExtension("urn:ietf:params:rtp-hdrext:ssrc-audio-level", 1)};
  }
  void set_channel_profile_client_role(int32_t profile, int32_t role) override {
    log_->control_thread = rtc::Thread::Current();
    log_->profile = profile;
    log_->role = role;
  }
  int set_media_transport_options(const vexa::VXMediaTransportOptions&) override {
    log_->control_thread = rtc::Thread::Current();
    return 7;
  }
  bool start_manual_perf_adjust(vexa::VXPerfCtrlObserver*) override { return true; }
  int set_manual_perf_next_adjust_unit(int32_t, int32_t, int32_t) override { return 3; }

 private:
  std::shared_ptr<Log> log_;
  std::vector<cricket::AudioCodec> audio_codecs_;
  std::vector<cricket::VideoCodec> video_codecs_;
};

class PcfCapturer : public cricket::VideoCapturer {
 public:
  explicit PcfCapturer(bool* gone) : gone_(gone) {}
  ~PcfCapturer() override { *gone_ = true; }

 private:
  bool* gone_;
};

struct PcfThreads {
  PcfThreads() : network(rtc::Thread::CreateWithSocketServer()), worker(rtc::Thread::Create()),
                 signaling(rtc::Thread::Create()) {
    network->Start();
    worker->Start();
    signaling->Start();
  }
  std::unique_ptr<rtc::Thread> network;
  std::unique_ptr<rtc::Thread> worker;
  std::unique_ptr<rtc::Thread> signaling;
};

TEST(PeerConnectionFactoryTest, CreatedFromAnotherThreadRunsOnTheSignalingThread) {
  PcfThreads threads;
  auto log = std::make_shared<PcfRecordingEngine::Log>();
  auto engine = std::make_unique<PcfRecordingEngine>(log);
  vexa::VXMediaEngineInterface* engine_ptr = engine.get();
  PeerConnectionFactoryInterface::Options options;
  options.stats_period_ms = 1500;

  auto factory = webrtc::CreatePeerConnectionFactory(
      threads.network.get(), threads.worker.get(), threads.signaling.get(), nullptr, options,
      nullptr, nullptr, std::move(engine));
  ASSERT_TRUE(factory);
  // The given engine is kept, initialised once on the worker thread.
  EXPECT_EQ(factory->media_engine(), engine_ptr);
  EXPECT_EQ(log->init_calls.load(), 1);
  EXPECT_EQ(log->init_thread.load(), threads.worker.get());
  EXPECT_EQ(factory->GetOptions().stats_period_ms, 1500);

  factory = nullptr;
  // The engine goes with the factory, on the worker thread.
  EXPECT_EQ(log->destroy_thread.load(), threads.worker.get());
}

TEST(PeerConnectionFactoryTest, MissingThreadsAreStartedAndTheCallerSignals) {
  auto log = std::make_shared<PcfRecordingEngine::Log>();
  auto factory = webrtc::CreatePeerConnectionFactory(
      nullptr, nullptr, nullptr, nullptr, PeerConnectionFactoryInterface::Options(), nullptr,
      nullptr, std::make_unique<PcfRecordingEngine>(log));
  ASSERT_TRUE(factory);
  rtc::Thread* worker = log->init_thread.load();
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->name(), "pc_worker_thread");
  EXPECT_NE(worker, rtc::Thread::Current());
  // The calling thread was wrapped as the signaling thread.
  EXPECT_NE(rtc::Thread::Current(), nullptr);
  factory->SetChannelProfileClientRole(1, 2);
  EXPECT_EQ(log->control_thread.load(), worker);
  factory = nullptr;
  EXPECT_EQ(log->destroy_thread.load(), worker);
}

TEST(PeerConnectionFactoryTest, ControlsReachTheEngineOnTheWorkerThread) {
  PcfThreads threads;
  auto log = std::make_shared<PcfRecordingEngine::Log>();
  auto factory = webrtc::CreatePeerConnectionFactory(
      threads.network.get(), threads.worker.get(), threads.signaling.get(), nullptr,
      PeerConnectionFactoryInterface::Options(), nullptr, nullptr,
      std::make_unique<PcfRecordingEngine>(log));
  ASSERT_TRUE(factory);

  struct Case {
    int profile;
    int expected;
  };
  for (const Case& c : {Case{6, 3}, Case{4, 4}, Case{0, 0}, Case{3, 3}}) {
    factory->SetChannelProfileClientRole(c.profile, 9);
    EXPECT_EQ(log->profile.load(), c.expected) << "profile " << c.profile;
    EXPECT_EQ(log->role.load(), 9);
    EXPECT_EQ(log->control_thread.load(), threads.worker.get());
  }
  // Engine answers pass through unchanged.
  EXPECT_EQ(factory->set_media_transport_options(vexa::VXMediaTransportOptions()), 7);
  EXPECT_TRUE(factory->StartManualPerfAdjust(nullptr));
  EXPECT_EQ(static_cast<int>(factory->SetManualPerfNextAdjustUnit(
                static_cast<vexa::VXPerfUnitType>(0), static_cast<vexa::VXPerfAdjustDirection>(0),
                vexa::VXPerfConfig())),
            3);
}

TEST(PeerConnectionFactoryTest, SourcesTracksAndCapabilities) {
  PcfThreads threads;
  auto log = std::make_shared<PcfRecordingEngine::Log>();
  auto factory = webrtc::CreatePeerConnectionFactory(
      threads.network.get(), threads.worker.get(), threads.signaling.get(), nullptr,
      PeerConnectionFactoryInterface::Options(), nullptr, nullptr,
      std::make_unique<PcfRecordingEngine>(log));
  ASSERT_TRUE(factory);

  // Video sources are never made; a capturer handed in is gone at once.
  bool gone_raw = false;
  EXPECT_EQ(factory->CreateVideoSource(new PcfCapturer(&gone_raw)), nullptr);
  EXPECT_TRUE(gone_raw);
  bool gone_owned = false;
  EXPECT_EQ(factory->CreateVideoSource(std::make_unique<PcfCapturer>(&gone_owned), nullptr),
            nullptr);
  EXPECT_TRUE(gone_owned);

  const webrtc::RtpCapabilities audio = factory->GetRtpSenderCapabilities(cricket::MEDIA_TYPE_AUDIO);
  ASSERT_EQ(audio.codecs.size(), 1u);
  EXPECT_EQ(audio.codecs[0].name, "opus");
  EXPECT_EQ(audio.codecs[0].clock_rate, 48000);
  ASSERT_EQ(audio.header_extensions.size(), 1u);
  EXPECT_EQ(audio.header_extensions[0].preferred_id, 1);
  const webrtc::RtpCapabilities video = factory->GetRtpSenderCapabilities(cricket::MEDIA_TYPE_VIDEO);
  ASSERT_EQ(video.codecs.size(), 1u);
  EXPECT_EQ(video.codecs[0].name, "H264");
  EXPECT_EQ(factory->GetRtpReceiverCapabilities(cricket::MEDIA_TYPE_VIDEO), video);
  EXPECT_EQ(factory->GetRtpReceiverCapabilities(cricket::MEDIA_TYPE_AUDIO), audio);
  EXPECT_EQ(factory->GetRtpSenderCapabilities(cricket::MEDIA_TYPE_DATA), webrtc::RtpCapabilities());

  auto source = factory->CreateAudioSource(cricket::AudioOptions());
  ASSERT_TRUE(source);
  auto audio_track = factory->CreateAudioTrack("mic", source.get());
  ASSERT_TRUE(audio_track);
  EXPECT_EQ(audio_track->id(), "mic");
  EXPECT_EQ(audio_track->GetSource(), source.get());
  auto stream = factory->CreateLocalMediaStream("s1");
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->id(), "s1");
  EXPECT_TRUE(stream->AddTrack(audio_track.get()));
  EXPECT_EQ(stream->GetAudioTracks().size(), 1u);
}

TEST(PeerConnectionFactoryTest, BuildsTheEngineFlavourOfTheChannelProfile) {
  struct Case {
    int32_t profile;
    bool streaming;
  };
  for (const Case& c : {Case{0, false}, Case{3, false}, Case{4, true}, Case{5, true}}) {
    PcfThreads threads;
    PeerConnectionFactoryInterface::Options options;
    options.channel_profile = c.profile;
    options.sdk_version = "9.1.0";
    options.rtc_sid = "sid-7";
    options.download_config = 5;
    options.shared_context_flag = true;
    auto factory = webrtc::CreatePeerConnectionFactory(
        threads.network.get(), threads.worker.get(), threads.signaling.get(), nullptr, options,
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(factory);
    vexa::VXMediaEngineInterface* engine = factory->media_engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(dynamic_cast<vexa::RTSMediaEngine*>(engine) != nullptr, c.streaming)
        << "profile " << c.profile;
    EXPECT_NE(dynamic_cast<vexa::VXMediaEngine*>(engine), nullptr);
    // The options reach the engine's shared context by meaning.
    vexa::VXGlobalContext* context = engine->global_context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->config_string_a, "9.1.0");
    EXPECT_EQ(context->model_config, "sid-7");
    EXPECT_EQ(context->model_env, 5);
    EXPECT_TRUE(context->context_flag);
    if (c.profile != 0) EXPECT_EQ(context->channel_profile.load(), c.profile);
  }
}

TEST(PeerConnectionFactoryTest, ChangeCodecMessagesSetTheTargetCodecs) {
  PcfThreads threads;
  auto factory = webrtc::CreatePeerConnectionFactory(
      threads.network.get(), threads.worker.get(), threads.signaling.get(), nullptr,
      PeerConnectionFactoryInterface::Options(), nullptr, nullptr, nullptr);
  ASSERT_TRUE(factory);
  vexa::VXGlobalContext* context = factory->media_engine()->global_context();
  ASSERT_NE(context, nullptr);
  auto message = [](const std::string& content_type, const std::string& media,
                    const std::string& codec) {
    webrtc::quill::ConfigMessage m;
    m.name = "config";
    m.content_type = content_type;
    m.sender = "server";
    m.body = R"({"type":"changeCodec","body":{"media":")" + media + R"(","codec":")" + codec +
             R"("}})";
    return m;
  };
  const uint8_t camera_before = context->settings().video_send.camera_codec;
  const uint8_t screen_before = context->settings().video_send.screen_codec;

  // Another content type and an unknown media change nothing.
  for (auto m : {message("text/plain", "video", "vp8"), message("application/json", "Video", "vp8"),
                 message("application/json", "other", "vp8")}) {
    factory->OnConfigMessage(&m);
    EXPECT_EQ(context->settings().video_send.camera_codec, camera_before);
    EXPECT_EQ(context->settings().video_send.screen_codec, screen_before);
    EXPECT_FALSE(context->settings().video_send.video_codec_present);
  }

  auto video = message("application/json", "video", "vp8");
  factory->OnConfigMessage(&video);
  EXPECT_EQ(context->settings().video_send.camera_codec, vexa::VXVideoCodecFromName("vp8"));
  EXPECT_TRUE(context->settings().video_send.video_codec_present);
  EXPECT_EQ(context->settings().video_send.screen_codec, screen_before);

  auto screen = message("application/json", "screen", "H264");
  factory->OnConfigMessage(&screen);
  EXPECT_EQ(context->settings().video_send.screen_codec, vexa::VXVideoCodecFromName("H264"));

  auto audio = message("application/json", "audio", "opus");
  factory->OnConfigMessage(&audio);
  EXPECT_TRUE(context->settings().audio_send.audio_codec_present);
  EXPECT_EQ(context->settings().audio_send.audio_codec,
            static_cast<int32_t>(vexa::VXAudioCodecFromName("opus")));
}

TEST(PeerConnectionFactoryTest, ProfileLimitationsComeFromThePerformanceController) {
  PcfThreads threads;
  auto factory = webrtc::CreatePeerConnectionFactory(
      threads.network.get(), threads.worker.get(), threads.signaling.get(), nullptr,
      PeerConnectionFactoryInterface::Options(), nullptr, nullptr, nullptr);
  ASSERT_TRUE(factory);
  vexa::VXPerformanceController* perf = factory->media_engine()->performance_controller();
  ASSERT_NE(perf, nullptr);
  const webrtc::VideoProfileLimitations limits = factory->GetVideoProfileLimitations();
  using L = webrtc::VideoProfileLimitations::Limitation;
  struct Case {
    const char* name;
    const L* got;
    vexa::VideoLimitation want;
  };
  const Case cases[] = {
      {"publish", &limits.publish, perf->publish_limitation()},
      {"screen share", &limits.screen_share, perf->screen_share_limitation()},
      {"screen share high fps", &limits.screen_share_high_fps,
       perf->screen_share_high_fps_limitation()},
      {"relay", &limits.screen_cast_relay, perf->screen_cast_relay_limitation()},
      {"relay high fps", &limits.screen_cast_relay_high_fps,
       perf->screen_cast_relay_high_fps_limitation()},
      {"p2p", &limits.screen_cast_p2p, perf->screen_cast_p2p_limitation()},
      {"p2p high fps", &limits.screen_cast_p2p_high_fps,
       perf->screen_cast_p2p_high_fps_limitation()},
      {"subscribe", &limits.subscribe, perf->subscribe_limitation()},
      {"screen subscribe", &limits.screen_subscribe, perf->screen_subscribe_limitation()},
  };
  bool any_set = false;
  for (const Case& c : cases) {
    auto same = [](std::optional<uint32_t> a, std::optional<int32_t> b) {
      return a.has_value() == b.has_value() && (!a || *a == static_cast<uint32_t>(*b));
    };
    EXPECT_TRUE(same(c.got->width, c.want.width)) << c.name;
    EXPECT_TRUE(same(c.got->height, c.want.height)) << c.name;
    EXPECT_TRUE(same(c.got->fps, c.want.fps)) << c.name;
    EXPECT_TRUE(same(c.got->bps, c.want.bps)) << c.name;
    any_set = any_set || c.want.width.has_value() || c.want.bps.has_value();
  }
  // The default tables set limits, so the comparison above sees values.
  EXPECT_TRUE(any_set);
}

}  // namespace
