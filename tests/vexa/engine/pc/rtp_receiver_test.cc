#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/vexa/base/vx_message.h"
#include "src/vexa/engine/media/vx_engine_event_hub.h"
#include "src/vexa/engine/track/vx_track_config.h"
#include "src/vexa/engine/track/vx_track_observer_proxy.h"
#include "src/vexa/engine/webrtc/pc/remote_audio_source.h"
#include "src/vexa/engine/webrtc/pc/rtp_receiver.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/engine/pc/rtp_doubles.h"
#include "webrtc/api/media_stream_proxy.h"
#include "webrtc/pc/media_objects.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/thread.h"

namespace webrtc {
namespace {

using vexa::sender_test::TrackTableEngine;
using ReceiverProxy = rtc::scoped_refptr<RtpReceiverProxyWithInternal<RtpReceiverInternal>>;

class FirstPacketRecorder : public TrackFirstPacketInterface {
 public:
  void OnFirstPacketArrived(const std::string& track_id, const std::string& kind,
                            int64_t time) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen.push_back(track_id + "/" + kind + "/" + std::to_string(time));
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> seen;
};

class RtpObserverRecorder : public RtpReceiverObserverInterface {
 public:
  void OnFirstPacketReceived(cricket::MediaType type) override { types.push_back(type); }
  std::vector<cricket::MediaType> types;
};

class DiscardCounter : public rtc::VideoSinkInterface<VideoFrame> {
 public:
  void OnFrame(const VideoFrame&) override {}
  void OnDiscardedFrame() override { ++discarded; }
  int discarded = 0;
};

class VideoRtpReceiverTest : public ::testing::Test {
 protected:
  VideoRtpReceiverTest() {
    signaling_ = rtc::Thread::Create();
    signaling_->Start();
    worker_ = rtc::Thread::Create();
    worker_->Start();
  }
  ~VideoRtpReceiverTest() override {
    signaling_->Invoke<void>(RTC_FROM_HERE, [this] { receivers_.clear(); });
    signaling_->Stop();
    worker_->Stop();
  }
  template <class F>
  auto OnSignaling(F&& f) {
    return signaling_->Invoke<decltype(f())>(RTC_FROM_HERE, std::forward<F>(f));
  }
  ReceiverProxy Make(const std::string& id, const std::vector<std::string>& stream_ids) {
    return OnSignaling([&] {
      ReceiverProxy proxy = RtpReceiverProxyWithInternal<RtpReceiverInternal>::Create(
          signaling_.get(), VideoRtpReceiver::Create(worker_.get(), id, stream_ids, &engine_));
      receivers_.push_back(proxy);
      return proxy;
    });
  }
  VideoRtpReceiver* Inner(const ReceiverProxy& r) {
    return static_cast<VideoRtpReceiver*>(r->internal());
  }
  void Bind(const ReceiverProxy& r, uint32_t id) {
    OnSignaling([&] { r->internal()->SetTrackId(id); });
  }

  std::unique_ptr<rtc::Thread> signaling_;
  std::unique_ptr<rtc::Thread> worker_;
  TrackTableEngine engine_;
  std::vector<ReceiverProxy> receivers_;
};

TEST_F(VideoRtpReceiverTest, ConstructionBuildsALiveRemoteTrackInItsStreams) {
  ReceiverProxy first = Make("remote_v", {"s1", "s2"});
  ReceiverProxy second = Make("remote_w", {});
  EXPECT_EQ(first->track()->id(), "remote_v");
  EXPECT_EQ(first->track()->kind(), "video");
  EXPECT_EQ(first->media_type(), cricket::MEDIA_TYPE_VIDEO);
  EXPECT_EQ(first->stream_ids(), (std::vector<std::string>{"s1", "s2"}));
  for (const auto& stream : first->streams()) {
    EXPECT_NE(stream->FindVideoTrack("remote_v"), nullptr) << stream->id();
  }
  EXPECT_EQ(Inner(first)->source()->state(), MediaSourceInterface::kLive);
  EXPECT_TRUE(Inner(first)->source()->remote());
  const int a = OnSignaling([&] { return first->internal()->attachment_id(); });
  const int b = OnSignaling([&] { return second->internal()->attachment_id(); });
  EXPECT_GT(a, 0);
  EXPECT_EQ(b, a + 1);
}

TEST_F(VideoRtpReceiverTest, StreamsAreMatchedById) {
  ReceiverProxy receiver = Make("v", {"a", "b"});
  const auto old_streams = receiver->streams();
  OnSignaling([&] {
    // "a" under a new object keeps its track on the old one; "b" loses it.
    auto replacement = MakeStreamsFromIds({"a", "c"});
    receiver->internal()->SetStreams(replacement);
    EXPECT_NE(old_streams[0]->FindVideoTrack("v"), nullptr);
    EXPECT_EQ(old_streams[1]->FindVideoTrack("v"), nullptr);
    EXPECT_EQ(replacement[0]->FindVideoTrack("v"), nullptr);  // id already present: not added
    EXPECT_NE(replacement[1]->FindVideoTrack("v"), nullptr);
    receiver->internal()->SetStreams({});
    EXPECT_EQ(replacement[1]->FindVideoTrack("v"), nullptr);
  });
  EXPECT_TRUE(receiver->stream_ids().empty());
}

TEST_F(VideoRtpReceiverTest, BindingHandsTheBroadcasterToTheEngineTrack) {
  struct Case {
    bool exists;
    bool render_present;
    bool flag;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {true, false, true, {"get_parameters", "set_video_sink"}},
      {true, true, true, {"get_parameters"}},
      {true, false, false, {"get_parameters", "set_video_sink", "set_subscribe_event_session_id"}},
      {false, false, true, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const uint32_t id = 100 + static_cast<uint32_t>(i);
    ReceiverProxy receiver = Make("v" + std::to_string(i), {"s"});
    receiver->set_subscribe_event_session_id(77);  // unbound: kept only
    vexa::sender_test::RecordingVideoReceiveTrack* track = nullptr;
    if (c.exists) {
      track = engine_.add_video_receive(id);
      track->render_present = c.render_present;
      track->flag = c.flag;
    }
    corvane_test::RtcLogCapture log;
    Bind(receiver, id);
    if (track) {
      EXPECT_EQ(track->journal.calls, c.calls) << i;
      for (rtc::Thread* t : track->journal.threads) EXPECT_EQ(t, worker_.get());
      if (!c.render_present) EXPECT_EQ(track->sink, Inner(receiver)->source()->broadcaster());
      if (!c.flag) EXPECT_EQ(track->journal.session_ids, (std::vector<uint16_t>{77}));
    } else {
      // The sink and the session id both miss the track.
      EXPECT_EQ(log.Count(rtc::LS_ERROR, "video recv track not found, id: " + std::to_string(id)), 2);
    }
  }
}

TEST_F(VideoRtpReceiverTest, EngineFramesReachEverySinkOfTheTrack) {
  ReceiverProxy receiver = Make("v", {"s"});
  auto* track = engine_.add_video_receive(5);
  Bind(receiver, 5);
  DiscardCounter one;
  DiscardCounter two;
  auto video = rtc::scoped_refptr<VideoTrackInterface>(
      static_cast<VideoTrackInterface*>(receiver->track().get()));
  video->AddOrUpdateSink(&one, rtc::VideoSinkWants());
  video->AddOrUpdateSink(&two, rtc::VideoSinkWants());
  ASSERT_NE(track->sink, nullptr);
  track->sink->OnDiscardedFrame();
  EXPECT_EQ(one.discarded, 1);
  EXPECT_EQ(two.discarded, 1);
  video->RemoveSink(&one);
  video->RemoveSink(&two);
}

TEST_F(VideoRtpReceiverTest, EventsAndTheFirstPacketTravelThroughTheTrackProxy) {
  ReceiverProxy receiver = Make("v", {"s"});
  vexa::track_test::RecordingReceiverObserver events;
  RtpObserverRecorder rtp_observer;
  FirstPacketRecorder first_packets;
  receiver->track()->SetFirstPacketReceived(&first_packets);

  // Unbound: nothing to attach to, nothing remembered.
  receiver->SetEventObserver(&events);
  auto* track = engine_.add_video_receive(5);
  Bind(receiver, 5);
  vexa::VXRecvTrackObserverProxy* proxy = track->config->observer;
  EXPECT_EQ(proxy->get_observer(), nullptr);

  // The engine reports from its own thread before anyone listens.
  worker_->Invoke<void>(RTC_FROM_HERE, [&] {
    proxy->on_event(2, std::make_unique<ReceiverEventObserver::ReceiverEvent>(
                           kFirstPacketReceived, 55));
    proxy->on_event(2, std::make_unique<ReceiverEventObserver::ReceiverEvent>(4, 60));
  });
  OnSignaling([] {});  // the posted first-packet call has run
  EXPECT_EQ(first_packets.get(), (std::vector<std::string>{"v/video/55"}));

  receiver->SetEventObserver(&events);
  ASSERT_TRUE(events.wait_for(2));
  EXPECT_EQ(events.events[0]->kind, kFirstPacketReceived);
  EXPECT_EQ(events.events[1]->kind, 4);
  receiver->SetObserver(&rtp_observer);
  EXPECT_EQ(rtp_observer.types, (std::vector<cricket::MediaType>{cricket::MEDIA_TYPE_VIDEO}));

  // After Stop the proxy is gone and later first packets reach no track.
  OnSignaling([&] { receiver->internal()->Stop(); });
  receiver->SetObserver(nullptr);
  EXPECT_EQ(proxy->get_observer(), &events);
  proxy->set_observer(nullptr);
}

TEST_F(VideoRtpReceiverTest, EngineControlsNeedABoundLiveReceiver) {
  ReceiverProxy receiver = Make("v", {"s"});
  EXPECT_FALSE(receiver->SetVideoRender(nullptr));
  EXPECT_FALSE(receiver->SetVideoEncodedSink(nullptr));
  EXPECT_FALSE(receiver->SetVideoDecodeController(nullptr));
  EXPECT_EQ(receiver->GetParameters(), RtpParameters());
  EXPECT_TRUE(engine_.lookup_threads.empty());

  auto* track = engine_.add_video_receive(9);
  track->stored.mid = "1";
  Bind(receiver, 9);
  track->journal.calls.clear();
  EXPECT_TRUE(receiver->SetVideoRender(nullptr));
  EXPECT_TRUE(receiver->SetVideoEncodedSink(nullptr));
  EXPECT_TRUE(receiver->SetVideoDecodeController(nullptr));
  EXPECT_EQ(receiver->GetParameters().mid, "1");
  EXPECT_FALSE(receiver->SetParameters(RtpParameters()));
  EXPECT_TRUE(receiver->GetSources().empty());
  OnSignaling([&] { receiver->internal()->SetJitterBufferMinimumDelay(1.9); });
  EXPECT_EQ(track->journal.calls,
            (std::vector<std::string>{"set_video_render null", "set_video_encoded_sink null",
                                      "set_video_decoder_controller", "get_parameters",
                                      "set_jitter_buffer_minimum_delay 1"}));

  // Stop clears the render and encoded sink, ends the source; then nothing.
  track->journal.calls.clear();
  OnSignaling([&] { receiver->internal()->Stop(); });
  EXPECT_EQ(track->journal.calls,
            (std::vector<std::string>{"set_video_render null", "set_video_encoded_sink null"}));
  EXPECT_EQ(Inner(receiver)->source()->state(), MediaSourceInterface::kEnded);
  EXPECT_EQ(receiver->GetParameters(), RtpParameters());
  OnSignaling([&] { receiver->internal()->SetJitterBufferMinimumDelay(3.0); });
  EXPECT_EQ(track->journal.calls.size(), 2u);
}

TEST_F(VideoRtpReceiverTest, StopWithoutATrackIdWarnsOnce) {
  ReceiverProxy receiver = Make("v", {});
  corvane_test::RtcLogCapture log;
  OnSignaling([&] { receiver->internal()->Stop(); });
  OnSignaling([&] { receiver->internal()->Stop(); });
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "VideoRtpReceiver::Stop: No video channel exists."), 1);
  EXPECT_EQ(Inner(receiver)->source()->state(), MediaSourceInterface::kEnded);
}

}  // namespace
}  // namespace webrtc

namespace webrtc {
namespace {

using vexa::sender_test::BlockBytes;
using vexa::sender_test::BytesBlock;
using vexa::sender_test::XorFrameDecryptor;

TEST_F(VideoRtpReceiverTest, DecryptorAdaptorDecryptsOnlyTheReceiversStreams) {
  ReceiverProxy receiver = Make("v", {"s1"});
  auto decryptor = rtc::scoped_refptr<XorFrameDecryptor>(new rtc::RefCountedObject<XorFrameDecryptor>());
  receiver->SetFrameDecryptor(decryptor);
  EXPECT_EQ(Inner(receiver)->decryptor_adaptor(), nullptr);  // unbound
  engine_.add_video_receive(3);
  Bind(receiver, 3);
  receiver->SetFrameDecryptor(decryptor);
  auto adaptor = OnSignaling([&] { return Inner(receiver)->decryptor_adaptor(); });
  ASSERT_NE(adaptor, nullptr);
  EXPECT_EQ(receiver->GetFrameDecryptor(), decryptor);

  corvane_test::RtcLogCapture log;
  EXPECT_EQ(BlockBytes(adaptor->on_video_stream_decyption("s1", BytesBlock({0xee, 0x01 ^ 0x5a}))),
            (std::vector<uint8_t>{0x01}));
  EXPECT_EQ(adaptor->on_video_stream_decyption("s2", BytesBlock({0xee, 0x00})), nullptr);
  EXPECT_EQ(log.Count(rtc::LS_WARNING,
                      "VideoReceiverDecryptorAdaptor::on_video_stream_decyption: No stream_id exists."),
            1);
  // A frame the decryptor refuses is dropped, not passed on as it came.
  EXPECT_EQ(adaptor->on_video_stream_decyption("s1", BytesBlock({0x01, 0x02})), nullptr);
  OnSignaling([&] { receiver->internal()->Stop(); });
}

}  // namespace
}  // namespace webrtc

namespace webrtc {
namespace {

class BlockCounter : public AudioTrackSinkInterface {
 public:
  void OnData(const void* data, int bits, int rate, size_t channels, size_t frames) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen.push_back(std::to_string(data == nullptr) + "/" + std::to_string(bits) + "/" +
                   std::to_string(rate) + "/" + std::to_string(channels) + "/" +
                   std::to_string(frames));
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> seen;
};

class AudioRtpReceiverTest : public VideoRtpReceiverTest {
 protected:
  ReceiverProxy MakeAudio(const std::string& id, const std::vector<std::string>& stream_ids) {
    return OnSignaling([&] {
      ReceiverProxy proxy = RtpReceiverProxyWithInternal<RtpReceiverInternal>::Create(
          signaling_.get(), AudioRtpReceiver::Create(worker_.get(), id, stream_ids, &engine_));
      receivers_.push_back(proxy);
      return proxy;
    });
  }
  AudioRtpReceiver* AudioInner(const ReceiverProxy& r) {
    return static_cast<AudioRtpReceiver*>(r->internal());
  }
};

TEST_F(AudioRtpReceiverTest, BindingChainsItsProxyBehindTheTracksAndRelaysEvents) {
  ReceiverProxy receiver = MakeAudio("mic", {"s"});
  EXPECT_EQ(receiver->track()->kind(), "audio");
  auto* track = engine_.add_audio_receive(21);
  vexa::track_test::RecordingReceiverObserver earlier;
  track->config->observer->set_observer(&earlier);  // an observer already there
  Bind(receiver, 21);
  vexa::VXRecvTrackObserverProxy* track_proxy = track->config->observer;
  ASSERT_NE(track_proxy->get_observer(), nullptr);
  EXPECT_NE(track_proxy->get_observer(), &earlier);  // ours sits in between

  BlockCounter sink;
  static_cast<AudioTrackInterface*>(receiver->track().get())->AddSink(&sink);
  worker_->Invoke<void>(RTC_FROM_HERE, [&] {
    track_proxy->on_event(1, std::make_unique<ReceiverEventObserver::ReceiverEvent>(3, 10));
  });
  EXPECT_EQ(sink.get(), (std::vector<std::string>{"1/16/16000/1/1024"}));
  ASSERT_TRUE(earlier.wait_for(1));
  EXPECT_EQ(earlier.events[0]->kind, 3);

  // Rebinding unlinks the old track's proxy.
  engine_.add_audio_receive(22);
  Bind(receiver, 22);
  EXPECT_EQ(track_proxy->get_observer(), nullptr);
  static_cast<AudioTrackInterface*>(receiver->track().get())->RemoveSink(&sink);
}

class StreamFirstPacketRecorder : public MediaStreamFirstPacketObserver {
 public:
  void OnFirstPacketArrived(const std::string& stream_id, const std::string& kind,
                            int64_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen.push_back(stream_id + "/" + kind);
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> seen;
};

// The engine's first-packet message (1009) for the receive track's pipeline
// goes through the event hub, the track's observer proxies and the remote
// track to every stream of the receiver, which name themselves.
TEST_F(AudioRtpReceiverTest, TheEnginesFirstPacketMessageReachesEveryStreamOfTheReceiver) {
  ReceiverProxy receiver = MakeAudio("mic", {"s1", "s2"});
  StreamFirstPacketRecorder streams;
  for (const auto& stream : receiver->streams()) stream->SetFirstPacketObserver(&streams);
  auto* track = engine_.add_audio_receive(21);
  vexa::VXEngineEventHub hub(signaling_.get(), worker_.get(), worker_.get());
  hub.add_receiver_observer(21, 1, track->config->observer);
  Bind(receiver, 21);

  auto first_packet = [&hub](uint32_t pipeline_id) {
    auto message = std::make_unique<vexa::VXMessage>(1009);
    message->set_u32(3, pipeline_id).set_u32(8, 1).set_u16(10, 0).set_u16(11, 0);
    return hub.on_message(std::move(message));
  };
  const struct {
    uint32_t pipeline_id;
    std::vector<std::string> heard;
  } kSteps[] = {
      {99, {}},                          // another pipeline: nobody hears it
      {21, {"s1/audio", "s2/audio"}},    // the receiver's: every stream, by its own id
      {21, {"s1/audio", "s2/audio"}},    // only the first one counts
  };
  for (const auto& step : kSteps) {
    EXPECT_TRUE(first_packet(step.pipeline_id));
    OnSignaling([] {});  // the hub's posted delivery has run
    EXPECT_EQ(streams.get(), step.heard) << "pipeline " << step.pipeline_id;
  }

  // Gone with its receiver, the track tells no stream any more.
  rtc::scoped_refptr<MediaStreamTrackInterface> remote = receiver->track();
  hub.remove_receiver_observer(21);
  OnSignaling([&] {
    receivers_.clear();
    receiver = nullptr;
  });
  remote->OnFristPacketReceived(7);
  EXPECT_EQ(streams.get(), (std::vector<std::string>{"s1/audio", "s2/audio"}));
}

TEST_F(AudioRtpReceiverTest, ReplacedStreamsAreTheOnesTold) {
  ReceiverProxy receiver = MakeAudio("mic", {"old"});
  StreamFirstPacketRecorder streams;
  const std::vector<rtc::scoped_refptr<MediaStreamInterface>> replacement =
      OnSignaling([] { return MakeStreamsFromIds({"new"}); });
  for (const auto& stream : receiver->streams()) stream->SetFirstPacketObserver(&streams);
  replacement[0]->SetFirstPacketObserver(&streams);
  OnSignaling([&] { receiver->internal()->SetStreams(replacement); });
  receiver->track()->OnFristPacketReceived(3);
  EXPECT_EQ(streams.get(), (std::vector<std::string>{"new/audio"}));
}

TEST_F(AudioRtpReceiverTest, VolumeIsCachedAndAppliedWhenBoundAndEnabled) {
  ReceiverProxy receiver = MakeAudio("mic", {"s"});
  corvane_test::RtcLogCapture log;
  OnSignaling([&] { AudioInner(receiver)->source()->SetVolume(0.5); });
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "AudioRtpReceiver::OnSetVolume: No audio channel exists."), 1);

  auto* track = engine_.add_audio_receive(30);
  track->flag = false;  // the engine wants the receiver to push its state
  Bind(receiver, 30);
  EXPECT_EQ(track->volumes, (std::vector<double>{0.5}));
  OnSignaling([&] { receiver->track()->set_enabled(false); });
  EXPECT_EQ(track->volumes, (std::vector<double>{0.5, 0.0}));
  OnSignaling([&] { AudioInner(receiver)->source()->SetVolume(0.8); });  // disabled: kept only
  OnSignaling([&] { receiver->track()->set_enabled(true); });
  EXPECT_EQ(track->volumes, (std::vector<double>{0.5, 0.0, 0.8}));
  OnSignaling([&] { AudioInner(receiver)->OnSetOutputDirection(1, 2, 3, 4); });
  ASSERT_EQ(track->directions.size(), 1u);
  EXPECT_EQ(track->directions[0].values[1], 2.0f);
  // Stop silences the track; later volumes only cache.
  OnSignaling([&] { receiver->internal()->Stop(); });
  OnSignaling([&] { AudioInner(receiver)->source()->SetVolume(0.3); });
  EXPECT_EQ(track->volumes, (std::vector<double>{0.5, 0.0, 0.8, 0.0}));
  for (rtc::Thread* t : track->journal.threads) EXPECT_EQ(t, worker_.get());
}

TEST_F(AudioRtpReceiverTest, DecryptorAdaptorDecryptsOnlyTheReceiversStreams) {
  ReceiverProxy receiver = MakeAudio("mic", {"s1"});
  auto decryptor = rtc::scoped_refptr<vexa::sender_test::XorFrameDecryptor>(
      new rtc::RefCountedObject<vexa::sender_test::XorFrameDecryptor>());
  receiver->SetFrameDecryptor(decryptor);
  EXPECT_EQ(AudioInner(receiver)->decryptor_adaptor(), nullptr);  // unbound
  engine_.add_audio_receive(8);
  Bind(receiver, 8);
  receiver->SetFrameDecryptor(decryptor);
  auto adaptor = OnSignaling([&] { return AudioInner(receiver)->decryptor_adaptor(); });
  ASSERT_NE(adaptor, nullptr);
  corvane_test::RtcLogCapture log;
  EXPECT_EQ(vexa::sender_test::BlockBytes(adaptor->on_audio_stream_decyption(
                "s1", vexa::sender_test::BytesBlock({0xee, 0x02 ^ 0x5a}))),
            (std::vector<uint8_t>{0x02}));
  EXPECT_EQ(adaptor->on_audio_stream_decyption("s9", vexa::sender_test::BytesBlock({0xee})),
            nullptr);
  EXPECT_EQ(log.Count(rtc::LS_WARNING,
                      "AudioReceiverDecryptorAdaptor::on_audio_stream_decyption: No stream_id exists."),
            1);
  decryptor->fail = true;
  EXPECT_EQ(adaptor->on_audio_stream_decyption("s1", vexa::sender_test::BytesBlock({0xee, 1})),
            nullptr);
}

}  // namespace
}  // namespace webrtc
