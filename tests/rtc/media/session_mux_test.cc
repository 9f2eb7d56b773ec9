#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/engine/room_event_payloads.h"
#include "rtc/engine/stats_report_sources.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/audio_level_report.h"
#include "rtc/media/media_control_configer.h"
#include "rtc/media/pc_factory_wrapper.h"
#include "rtc/media/pc_session_mux.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/room/room_observers.h"
#include "rtc/util/quill_basic_utils.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/engine/media/vx_media_engine_interface.h"
#include "tests/rtc/media/session_mux_doubles.h"

namespace vedodado {
namespace {

using mux_test::MuxTestStream;
using mux_test::OfferText;
using mux_test::ScriptedPcFactory;
using mux_test::ScriptedPeerConnection;

// What the rooms hear from the configuration manager.
class RecordingRooms : public RoomConnectionObserver {
 public:
  struct Offer {
    int32_t status;
    std::string offer;
    std::string connection_id;
  };
  void OnConnectionStateChanged(int32_t, const std::string&) override {}
  void OnIceConnectionChange(int32_t state, int32_t) override { ice_states.push_back(state); }
  void OnIceInterrupted(bool) override {}
  void OnSdpOfferStatus(int32_t, const std::string&) override {}
  void OnSdpOfferCreateInAdvance(int32_t status, const std::string& offer,
                                 const std::string& connection_id) override {
    offers.push_back({status, offer, connection_id});
  }
  void OnAudioLevelReport(const AudioLevelReport& report) override { levels.push_back(report); }

  std::vector<Offer> offers;
  std::vector<AudioLevelReport> levels;
  std::vector<int32_t> ice_states;
};

class RecordingStream : public StreamSdpObserver,
                        public AudioSendStreamObserver,
                        public AudioReceiveStreamObserver {
 public:
  void OnLocalSdp(const std::string& stream_id, const std::string& sdp, int32_t code,
                  const std::string&, const std::string&, const std::string& esid,
                  const std::string&) override {
    events.push_back("local " + stream_id + " " + std::to_string(code) + " " + esid);
    last_sdp = sdp;
  }
  void OnCreateSessionDescription(const std::string& stream_id, int32_t code,
                                  const std::string& message, const std::string&,
                                  const std::string&, const std::string&) override {
    events.push_back("create " + stream_id + " " + std::to_string(code) + " " + message);
  }
  void OnSetSessionDescription(bool is_local, const std::string& stream_id, int32_t code,
                               const std::string&, const std::string&, const std::string&,
                               const std::string&) override {
    events.push_back(std::string(is_local ? "setlocal " : "setremote ") + stream_id + " " +
                     std::to_string(code));
  }
  void OnFirstPacket(const std::string& stream_id, int64_t value, const std::string&,
                     const std::string&, const std::string&) override {
    events.push_back("first " + stream_id + " " + std::to_string(value));
  }
  std::vector<std::string> events;
  std::string last_sdp;
};

class SessionMuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = std::make_shared<EngineContext>();
    context_->Init();
    CreateRoomConfigManager(context_);
    GetRoomConfigManager(context_)->AddConnectionObserver(&rooms_);
    auto wrapper = std::make_shared<PeerConnectionFactoryWrapper>(context_);
    factory_ = rtc::scoped_refptr<ScriptedPcFactory>(new rtc::RefCountedObject<ScriptedPcFactory>());
    wrapper->SetFactory(factory_.get());
    context_->SetComponent<PeerConnectionFactoryWrapper>(kComponentPeerConnectionFactory, wrapper);
    OnWorker([this] {
      CreatePCSessionMux(context_);
      mux_ = GetPCSessionMux(context_);
    });
  }
  void TearDown() override {
    OnWorker([this] {
      StopPCSessionMux(context_);
      mux_.reset();
      DestroyPCSessionMux(context_);
    });
    GetRoomConfigManager(context_)->RemoveConnectionObserver(&rooms_);
    context_->Shutdown();
    ContextRegistry::Instance().Remove(context_->handle());
  }

  void OnWorker(std::function<void()> task) {
    RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, std::move(task));
  }
  // Lets the closures the adapters posted run.
  void Drain() {
    OnWorker([] {});
    OnWorker([] {});
  }
  ScriptedPeerConnection* pc() { return factory_->last(); }
  void StartWithJoinOffer(const std::string& text) {
    OnWorker([this] { mux_->Start(); });
    ASSERT_NE(pc(), nullptr);
    ASSERT_TRUE(pc()->SucceedOffer(text));
    Drain();
  }

  std::shared_ptr<EngineContext> context_;
  RecordingRooms rooms_;
  rtc::scoped_refptr<ScriptedPcFactory> factory_;
  std::shared_ptr<PCSessionMux> mux_;
};

TEST(SessionMuxSplitString, PiecesForEveryMode) {
  struct Case {
    const char* text;
    int mode;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a,,b", 1, {"a", "", "b"}}, {"a,,b", 0, {"a", "b"}}, {"abc", 0, {}},
      {"abc,", 0, {"abc"}},        {",abc", 0, {"abc"}},    {"abc", 1, {"abc"}},
      {"a,b", 2, {}},              {"a;b,c", 1, {"a;b", "c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitString(c.text, ",", c.mode), c.pieces) << c.text << " mode " << c.mode;
  }
  EXPECT_EQ(SplitString("a;b,c", ",;", 0), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitString("a,b", "", 1), (std::vector<std::string>{"a,b"}));
}

TEST_F(SessionMuxTest, JoinOfferReachesTheRoomsStrippedWithTheConnectionId) {
  OnWorker([this] { mux_->SetConnId("conn-7"); });
  OnWorker([this] { mux_->Start(); });
  ASSERT_EQ(factory_->configurations.size(), 1u);
  EXPECT_EQ(factory_->configurations[0].bundle_policy,
            webrtc::PeerConnectionInterface::kBundlePolicyMaxBundle);
  EXPECT_EQ(factory_->configurations[0].conn_id, "conn-7");
  EXPECT_EQ(factory_->observers[0], static_cast<webrtc::PeerConnectionObserver*>(mux_.get()));
  ASSERT_EQ(pc()->offers.size(), 1u);
  EXPECT_EQ(pc()->offers[0].options.offer_to_receive_audio, 1);
  // No media control configuration in this engine: video is left undefined.
  EXPECT_EQ(pc()->offers[0].options.offer_to_receive_video, -1);
  EXPECT_EQ(pc()->offers[0].options.num_simulcast_layers, 1);
  EXPECT_TRUE(rooms_.offers.empty());

  ASSERT_TRUE(pc()->SucceedOffer(OfferText("2")));
  Drain();
  ASSERT_EQ(rooms_.offers.size(), 1u);
  EXPECT_EQ(rooms_.offers[0].status, 0);
  EXPECT_EQ(rooms_.offers[0].connection_id, "conn-7");
  EXPECT_NE(rooms_.offers[0].offer.find("a=mid:audio"), std::string::npos);
  // Transport credentials stay out of the text handed to the room.
  EXPECT_EQ(rooms_.offers[0].offer.find("a=ice-pwd"), std::string::npos);
  // The join offer is not applied as the local description.
  EXPECT_EQ(pc()->set_local_calls, 0);
  OnWorker([this] { EXPECT_EQ(mux_->offer_status(), 0); });
  EXPECT_EQ(mux_->GetPeerConnectionId().size(), 32u);
}

TEST_F(SessionMuxTest, FailedJoinOfferReachesTheRoomsAsNoOffer) {
  OnWorker([this] { mux_->Start(); });
  ASSERT_TRUE(pc()->FailOffer("no codecs"));
  Drain();
  ASSERT_EQ(rooms_.offers.size(), 1u);
  EXPECT_EQ(rooms_.offers[0].status, -1);
  EXPECT_TRUE(rooms_.offers[0].offer.empty());
  OnWorker([this] {
    EXPECT_EQ(mux_->offer_status(), 0);
    EXPECT_TRUE(mux_->local_sdp().empty());
  });
}

TEST_F(SessionMuxTest, NoFactoryMeansNoPeerConnectionAndNoOffer) {
  context_->RemoveComponent(kComponentPeerConnectionFactory);
  RecordingStream stream;
  OnWorker([this, &stream] {
    mux_->Start();
    EXPECT_FALSE(mux_->has_peer_connection());
    EXPECT_EQ(mux_->Subscribe("s1", &stream, &stream, nullptr, "e1"), -1);
    EXPECT_EQ(mux_->Publish("s1", nullptr, &stream, nullptr, nullptr, "e1", false), -1);
  });
  EXPECT_TRUE(rooms_.offers.empty());
  EXPECT_TRUE(stream.events.empty());
}

TEST_F(SessionMuxTest, SubscribeAfterTheJoinOfferIsAnsweredAtOnceWithoutANewOffer) {
  StartWithJoinOffer(OfferText("2"));
  RecordingStream stream;
  OnWorker([this, &stream] { EXPECT_EQ(mux_->Subscribe("s1", &stream, &stream, nullptr, "e1"), 0); });
  Drain();
  EXPECT_TRUE(pc()->offers.empty());
  // The stored offer was applied once as local description (no notice).
  EXPECT_EQ(pc()->set_local_calls, 1);
  ASSERT_EQ(stream.events.size(), 3u);
  EXPECT_EQ(stream.events[0], "create s1 0 success");
  EXPECT_EQ(stream.events[1], "setlocal s1 0");
  EXPECT_EQ(stream.events[2], "local s1 0 e1");
  EXPECT_NE(stream.last_sdp.find("a=mid:audio"), std::string::npos);
  // A second subscription of the same id is refused.
  OnWorker([this, &stream] { EXPECT_EQ(mux_->Subscribe("s1", &stream, &stream, nullptr, "e2"), -1); });
}

TEST_F(SessionMuxTest, PublishesWaitForTheOfferInProgressAndRunOneAfterAnother) {
  OnWorker([this] { mux_->Start(); });  // join offer still being created
  RecordingStream a, b;
  rtc::scoped_refptr<webrtc::MediaStreamInterface> stream_a(new rtc::RefCountedObject<MuxTestStream>("a"));
  rtc::scoped_refptr<webrtc::MediaStreamInterface> stream_b(new rtc::RefCountedObject<MuxTestStream>("b"));
  OnWorker([&] {
    EXPECT_EQ(mux_->Publish("a", stream_a, &a, nullptr, nullptr, "ea", false), 0);
    EXPECT_EQ(mux_->Publish("b", stream_b, &b, nullptr, nullptr, "eb", false), 0);
    EXPECT_EQ(mux_->pending_operations().size(), 2u);
  });
  ASSERT_TRUE(pc()->SucceedOffer(OfferText("2")));  // the join offer
  Drain();
  // "a" starts the next offer; "b" stays pending.
  ASSERT_EQ(pc()->offers.size(), 1u);
  OnWorker([this] {
    EXPECT_EQ(mux_->offer_status(), 1);
    EXPECT_EQ(mux_->pending_operations().count("b"), 1u);
  });
  ASSERT_TRUE(pc()->SucceedOffer(OfferText("3", "a=ssrc:11 cname:c\r\na=ssrc:11 msid:a a-audio\r\n")));
  Drain();
  EXPECT_EQ(a.events, (std::vector<std::string>{"create a 0 success", "setlocal a 0", "local a 0 ea"}));
  // After "a"'s local description was set, "b" starts its offer.
  ASSERT_EQ(pc()->offers.size(), 1u);
  ASSERT_TRUE(pc()->SucceedOffer(OfferText("4", "a=ssrc:11 cname:c\r\na=ssrc:11 msid:a a-audio\r\na=ssrc:12 cname:c\r\na=ssrc:12 msid:b b-audio\r\n")));
  Drain();
  EXPECT_EQ(b.events, (std::vector<std::string>{"create b 0 success", "setlocal b 0", "local b 0 eb"}));
  EXPECT_NE(b.last_sdp.find("msid:b"), std::string::npos);
  OnWorker([this] {
    EXPECT_EQ(mux_->offer_status(), 4);
    EXPECT_TRUE(mux_->pending_operations().empty());
  });
}

TEST_F(SessionMuxTest, PendingPublishIsReplacedByANewerOneAndErasedByUnpublish) {
  OnWorker([this] { mux_->Start(); });
  RecordingStream first, second;
  OnWorker([&] {
    EXPECT_EQ(mux_->Publish("a", nullptr, &first, nullptr, nullptr, "e1", false), 0);
    EXPECT_EQ(mux_->Publish("a", nullptr, &second, nullptr, nullptr, "e2", false), 0);
    ASSERT_EQ(mux_->pending_operations().size(), 1u);
    EXPECT_EQ(mux_->pending_operations().at("a").event_session_id, "e2");
    EXPECT_EQ(mux_->Unpublish("a"), -1);  // not in media_stream yet
    EXPECT_TRUE(mux_->pending_operations().empty());
  });
  ASSERT_TRUE(pc()->SucceedOffer(OfferText("2")));
  Drain();
  EXPECT_TRUE(pc()->offers.empty());
  EXPECT_TRUE(first.events.empty());
  EXPECT_TRUE(second.events.empty());
}

TEST_F(SessionMuxTest, UnpublishRemovesTheStreamAndItsLinesFromTheOffer) {
  StartWithJoinOffer(OfferText("2"));
  RecordingStream a;
  rtc::scoped_refptr<webrtc::MediaStreamInterface> stream_a(new rtc::RefCountedObject<MuxTestStream>("a"));
  OnWorker([&] { EXPECT_EQ(mux_->Publish("a", stream_a, &a, nullptr, nullptr, "ea", false), 0); });
  ASSERT_TRUE(pc()->SucceedOffer(OfferText("3", "a=ssrc:11 cname:c\r\na=ssrc:11 msid:a a-audio\r\n")));
  Drain();
  OnWorker([&] {
    EXPECT_NE(mux_->local_sdp().find("a=ssrc:11"), std::string::npos);
    EXPECT_EQ(mux_->Unpublish("a"), 0);
    EXPECT_EQ(mux_->local_sdp().find("a=ssrc:11"), std::string::npos);
    EXPECT_EQ(mux_->offer_status(), 0);
    EXPECT_EQ(mux_->media_streams().count("a"), 0u);
  });
  EXPECT_EQ(pc()->removed_streams, std::vector<std::string>{"a"});
}

TEST_F(SessionMuxTest, ResultsOfAReplacedPeerConnectionAreDropped) {
  OnWorker([this] { mux_->Start(); });
  ScriptedPeerConnection* first = pc();
  rtc::scoped_refptr<ScriptedPeerConnection> keep(first);
  const std::string first_id = mux_->GetPeerConnectionId();
  OnWorker([this] { mux_->RecreateIfStarted(); });
  EXPECT_EQ(first->close_calls, 1);
  EXPECT_NE(mux_->GetPeerConnectionId(), first_id);
  ASSERT_NE(pc(), first);
  ASSERT_TRUE(first->SucceedOffer(OfferText("2")));
  Drain();
  EXPECT_TRUE(rooms_.offers.empty());
  ASSERT_TRUE(pc()->SucceedOffer(OfferText("3")));
  Drain();
  ASSERT_EQ(rooms_.offers.size(), 1u);
  EXPECT_EQ(rooms_.offers[0].status, 0);
}

TEST_F(SessionMuxTest, IceStateOfAReplacedPeerConnectionIsDroppedAndFailedDropsTheOffer) {
  StartWithJoinOffer(OfferText("2"));
  mux_->OnIceConnectionChange(webrtc::PeerConnectionInterface::kIceConnectionConnected);
  Drain();
  EXPECT_EQ(rooms_.ice_states, std::vector<int32_t>{2});
  // Posted, then the peer connection is recreated before it runs.
  OnWorker([this] {
    mux_->OnIceConnectionChange(webrtc::PeerConnectionInterface::kIceConnectionFailed);
    mux_->RecreateIfStarted();
  });
  Drain();
  EXPECT_EQ(rooms_.ice_states, std::vector<int32_t>{2});
  ASSERT_TRUE(pc()->SucceedOffer(OfferText("3")));
  Drain();
  mux_->OnIceConnectionChange(webrtc::PeerConnectionInterface::kIceConnectionFailed);
  Drain();
  EXPECT_EQ(rooms_.ice_states, (std::vector<int32_t>{2, 4}));
  OnWorker([this] { EXPECT_TRUE(mux_->local_sdp().empty()); });
}

TEST_F(SessionMuxTest, FirstPacketsBeforeTheStreamAreHeldAndReplayedOnce) {
  StartWithJoinOffer(OfferText("2"));
  mux_->OnFirstPacketArrived("s1", "audio", 5);
  mux_->OnFirstPacketArrived("s1", "audio", 6);  // replaces the first
  mux_->OnFirstPacketArrived("s1", "data", 7);   // ignored
  Drain();
  RecordingStream stream;
  OnWorker([&] {
    mux_->ReplayMeidaStreamCallback("s1");  // no entry yet: kept
    EXPECT_EQ(mux_->Subscribe("s1", &stream, &stream, nullptr, "e1"), 0);
    stream.events.clear();
    mux_->ReplayMeidaStreamCallback("s1");
    mux_->ReplayMeidaStreamCallback("s1");
  });
  EXPECT_EQ(stream.events, std::vector<std::string>{"first s1 6"});
  mux_->OnFirstPacketArrived("s1", "audio", 9);
  Drain();
  EXPECT_EQ(stream.events, (std::vector<std::string>{"first s1 6", "first s1 9"}));
}

TEST_F(SessionMuxTest, AClosureQueuedForADestroyedMuxDoesNotRun) {
  StartWithJoinOffer(OfferText("2"));
  RecordingStream stream;
  OnWorker([&] {
    EXPECT_EQ(mux_->Subscribe("s1", &stream, &stream, nullptr, "e1"), 0);
    stream.events.clear();
    // Queued behind this task; the mux goes before it runs.
    mux_->OnFirstPacketArrived("s1", "audio", 1);
    mux_->Stop();
    mux_.reset();
    DestroyPCSessionMux(context_);
  });
  Drain();
  EXPECT_TRUE(stream.events.empty());
}

TEST_F(SessionMuxTest, FullAnswersApplyOnlyNewerSequenceIdsUnlessDummy) {
  StartWithJoinOffer(OfferText("2"));
  RecordingStream stream;
  OnWorker([&] { ASSERT_EQ(mux_->Subscribe("s1", &stream, &stream, nullptr, "e1"), 0); });
  Drain();
  stream.events.clear();
  struct Case {
    int32_t seq_id;
    bool dummy;
    int expected;
  };
  const Case cases[] = {{5, false, 0}, {5, false, -1}, {4, false, -1}, {4, true, 0}, {6, false, 0}};
  for (const Case& c : cases) {
    int result = 99;
    OnWorker([&] {
      result = mux_->SetRemoteSdp(OfferText("9"), "s1", c.seq_id, "", false, c.dummy, 3);
    });
    EXPECT_EQ(result, c.expected) << c.seq_id << (c.dummy ? " dummy" : "");
    Drain();
  }
  // The subscription applied the stored offer; each later answer found the
  // connection stable and applied it again first. The stream heard every one.
  EXPECT_EQ(pc()->remote_texts.size(), 3u);
  EXPECT_EQ(pc()->set_local_calls, 3);
  EXPECT_EQ(std::count(stream.events.begin(), stream.events.end(), "setremote s1 0"), 3);
  // Transport lines never reach the peer connection's remote description.
  EXPECT_EQ(pc()->remote_texts[0].find("a=ice-pwd"), std::string::npos);
}

TEST_F(SessionMuxTest, IncrementalAnswersAreMergedPerStreamAndRemovedOnUnsubscribe) {
  StartWithJoinOffer(OfferText("2"));
  RecordingStream a, b;
  OnWorker([&] {
    ASSERT_EQ(mux_->Subscribe("A", &a, &a, nullptr, "ea"), 0);
    ASSERT_EQ(mux_->Subscribe("B", &b, &b, nullptr, "eb"), 0);
    EXPECT_EQ(mux_->SetRemoteSdp(OfferText("3"), "X", 1, "", true, false, 1), -1);  // unknown
    EXPECT_EQ(mux_->SetRemoteSdp(OfferText("3", "a=ssrc:21 cname:a\r\na=ssrc:21 msid:A A-audio\r\n"),
                                 "A", 1, "", true, false, 1),
              0);
  });
  Drain();
  OnWorker([&] {
    EXPECT_EQ(mux_->SetRemoteSdp(OfferText("3", "a=ssrc:22 cname:b\r\na=ssrc:22 msid:B B-audio\r\n"),
                                 "B", 1, "", true, false, 1),
              0);
    // The same sequence id again with text is stale.
    EXPECT_EQ(mux_->SetRemoteSdp(OfferText("3"), "B", 1, "", true, false, 1), -1);
  });
  Drain();
  ASSERT_EQ(pc()->remote_texts.size(), 2u);
  const std::string& both = pc()->remote_texts[1];
  EXPECT_NE(both.find("a=ssrc:21 msid:A A-audio"), std::string::npos) << both;
  EXPECT_NE(both.find("a=ssrc:22 msid:B B-audio"), std::string::npos) << both;
  // Unsubscribing A takes its lines out of the remote description.
  OnWorker([&] { EXPECT_EQ(mux_->Unsubscribe("A"), 0); });
  Drain();
  ASSERT_EQ(pc()->remote_texts.size(), 3u);
  EXPECT_EQ(pc()->remote_texts[2].find("a=ssrc:21"), std::string::npos);
  EXPECT_NE(pc()->remote_texts[2].find("a=ssrc:22"), std::string::npos);
}

// Receive tracks the media engine made before their stream registered are
// cached and handed over once; tracks of registered streams reach their
// observers directly.
class TrackRecorder : public AudioReceiveStreamObserver, public VideoReceiveStreamObserver,
                      public AudioSendStreamObserver {
 public:
  void OnAudioReceiveTrackReady(const std::string& id,
                                std::shared_ptr<vexa::VXAudioReceiveTrackInterface>) override {
    events.push_back("audio ready " + id);
  }
  void OnVideoReceiveTrackReady(const std::string& id,
                                std::shared_ptr<vexa::VXVideoReceiveTrackInterface>) override {
    events.push_back("video ready " + id);
  }
  void OnAudioReceiveTrackRemove(const std::string& id) override {
    events.push_back("audio remove " + id);
  }
  void OnPrepareAudioSendTrack(const std::string& id, vexa::VXAudioSendParameters*) override {
    events.push_back("audio send prepare " + id);
  }
  std::vector<std::string> events;
};

TEST_F(SessionMuxTest, ReceiveTracksBeforeTheirStreamAreCachedAndHandedOverOnce) {
  StartWithJoinOffer(OfferText("2"));
  TrackRecorder tracks;
  // Made on the media engine's thread before the subscriber registers.
  mux_->OnAudioReceiveTrackReady("s1", nullptr);
  mux_->OnVideoReceiveTrackReady("s1", nullptr);
  mux_->OnVideoReceiveTrackRemove("s1", vexa::VXTrackInfo{});  // the video one goes again
  OnWorker([&] {
    EXPECT_EQ(mux_->AddSubscribeStream("s1", nullptr, &tracks, &tracks, "e1"), 0);
    EXPECT_EQ(mux_->AddSubscribeStream("s1", nullptr, &tracks, &tracks, "e1"), -1);
    mux_->GetExistingRtpReceiver("s1", &tracks, &tracks);
    mux_->GetExistingRtpReceiver("s1", &tracks, &tracks);
  });
  EXPECT_EQ(tracks.events, std::vector<std::string>{"audio ready s1"});
  // Registered now: straight to the observer, and removals are forwarded.
  mux_->OnVideoReceiveTrackReady("s1", nullptr);
  mux_->OnAudioReceiveTrackRemove("s1", vexa::VXTrackInfo{});
  mux_->OnPrepareAudioSendTrack("s1", nullptr);  // no send observer: nothing
  EXPECT_EQ(tracks.events, (std::vector<std::string>{"audio ready s1", "video ready s1",
                                                     "audio remove s1"}));
}

TEST_F(SessionMuxTest, ClosuresOfTheMediaEngineRunOnlyForTheCurrentPeerConnection) {
  StartWithJoinOffer(OfferText("2"));
  int runs = 0;
  mux_->PostToWorkerQueue([&runs] { ++runs; });
  Drain();
  EXPECT_EQ(runs, 1);
  OnWorker([&] {
    mux_->PostToWorkerQueue([&runs] { ++runs; });
    mux_->RecreateIfStarted();
  });
  Drain();
  EXPECT_EQ(runs, 1);
}

TEST_F(SessionMuxTest, AudioVolumeIntervalOutlivesThePeerConnectionAndReportsReachTheRooms) {
  vexa::ReportAudioVolumeParameters parameters;
  parameters.interval_ms = 300;
  OnWorker([&] { mux_->SetReportAudioVolumeParameters(parameters); });  // no connection yet
  StartWithJoinOffer(OfferText("2"));
  EXPECT_EQ(pc()->volume_intervals, std::vector<int32_t>{300});
  parameters.interval_ms = 500;
  OnWorker([&] {
    mux_->SetReportAudioVolumeParameters(parameters);
    mux_->RecreateIfStarted();
  });
  EXPECT_EQ(factory_->made[0]->volume_intervals, (std::vector<int32_t>{300, 500}));
  EXPECT_EQ(pc()->volume_intervals, std::vector<int32_t>{500});

  mux_->OnAudioVolumeReport(
      R"({"local":[{"stream_id":"me","sender_id":"1","level":100}],)"
      R"("remote":[{"stream_id":"s1","level":32767},{"stream_id":"s2","level":"loud"}],)"
      R"("local_level":100,"remote_level":20000})");
  mux_->OnAudioVolumeReport("not json");
  Drain();
  ASSERT_EQ(rooms_.levels.size(), 1u);
  const AudioLevelReport& report = rooms_.levels[0];
  ASSERT_EQ(report.local_entries.size(), 1u);
  EXPECT_EQ(report.local_entries[0].stream_id, "me");
  ASSERT_EQ(report.remote_entries.size(), 2u);
  EXPECT_EQ(report.remote_entries[0].level, 32767);
  EXPECT_EQ(report.remote_entries[1].level, 0);  // not a number: no level
  EXPECT_EQ(report.remote_total_level, 20000);
}

// Component 20 knowing one received stream.
class OneStreamKey : public StreamInfoSource {
 public:
  void CollectStreamInfos(StreamInfoMap& infos) override {
    StreamInfoRecord bob;
    bob.room_id = "room-1";
    bob.user_id = "bob";
    infos["s1"] = bob;
  }
};

TEST_F(SessionMuxTest, VolumeReportsAlsoReachTheApplicationAsRemoteAudioProperties) {
  VedodAdoConfig::ClearGlobals();
  VedodAdoConfig::Create(context_);
  MediaControlConfiger::Create(context_);
  context_->SetComponent<StreamInfoSource>(kComponentManager20, std::make_shared<OneStreamKey>());
  std::mutex mutex;
  std::vector<std::string> posted;  // "<user> <linear> <nonlinear> total <total>"
  SubscribeEvent(
      kBusEventEngineCallback,
      [&](const BusEvent& event) {
        auto infos = GetArg<std::vector<OwnedRemoteAudioProperties>>(event,
                                                                      "audio_properties_infos");
        auto total = GetArg<int32_t>(event, "total_remote_volume");
        if (!infos || !total) return;
        std::string line;
        for (const OwnedRemoteAudioProperties& owned : *infos) {
          const RemoteAudioPropertiesInfo& info = owned.view();
          line += std::string(info.stream_key.user_id) + " " +
                  std::to_string(info.audio_properties_info.linear_volume) + " " +
                  std::to_string(info.audio_properties_info.nonlinear_volume) + " ";
        }
        std::lock_guard<std::mutex> lock(mutex);
        posted.push_back(line + "total " + std::to_string(*total));
      },
      "session_mux_properties_test", context_);
  StartWithJoinOffer(OfferText("2"));
  const std::string report =
      R"({"remote":[{"stream_id":"s1","level":32767},{"stream_id":"s9","level":100}],)"
      R"("remote_level":20000})";
  // Switched off nothing reaches the application; the rooms
  // still hear every report.
  for (bool enabled : {false, true}) {
    GetMediaControlConfiger(context_)->SetAudioPropertiesReportEnabled(enabled);
    mux_->OnAudioVolumeReport(report);
    Drain();
  }
  UnsubscribeEvent(kBusEventEngineCallback, "session_mux_properties_test", context_);
  EXPECT_EQ(rooms_.levels.size(), 2u);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(posted, std::vector<std::string>{"bob 255 0 total 155"});
  }
  context_->RemoveComponent(kComponentManager20);
  MediaControlConfiger::Destroy(context_);
  VedodAdoConfig::Destroy(context_);
  VedodAdoConfig::ClearGlobals();
}

TEST_F(SessionMuxTest, DecoderSelectionsSubscriptionStatesAndRejectionsPassThrough) {
  OnWorker([&] { mux_->SetStreamVideoDecoderConfig("s1", 2); });  // no connection: nothing
  StartWithJoinOffer(OfferText("2"));
  OnWorker([&] {
    for (int32_t selection : {0, 1, 2, 3, -1}) mux_->SetStreamVideoDecoderConfig("s1", selection);
    mux_->OnVideoSubscribeStatusUpdated("s2", false);
    mux_->NotifyRequestRejected();
  });
  EXPECT_EQ(pc()->subscribe_types,
            (std::vector<std::string>{"s1 0", "s1 1", "s1 2", "s1 0", "s1 0", "s2 off"}));
  EXPECT_EQ(rooms_.ice_states, std::vector<int32_t>{7});
}

TEST_F(SessionMuxTest, LocalMediaStreamsAreRegisteredOncePerId) {
  OnWorker([this] {
    EXPECT_TRUE(mux_->RegisterLocalMediaStream("m", nullptr, nullptr));
    EXPECT_FALSE(mux_->RegisterLocalMediaStream("m", nullptr, nullptr));
    mux_->UnregisterLocalMediaStream("m");
    EXPECT_TRUE(mux_->RegisterLocalMediaStream("m", nullptr, nullptr));
  });
}

TEST(PeerConnectionFactoryWrapperTest, ComponentStepsMakeTheWorkerThreadOnceAndTheFactory) {
  auto context = std::make_shared<EngineContext>();
  context->Init();
  CreatePeerConnectionFactoryWrapper(context);
  auto wrapper = GetPeerConnectionFactoryWrapper(context);
  ASSERT_NE(wrapper, nullptr);
  auto worker = context->GetComponentAs<rtc::Thread>(kComponentPcWorkerThread);
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->name(), "pc_worker_thread");
  CreatePeerConnectionFactoryWrapper(context);  // a second create changes nothing
  EXPECT_EQ(context->GetComponentAs<rtc::Thread>(kComponentPcWorkerThread), worker);
  // Without the signaling and network threads no factory is made.
  StartPeerConnectionFactoryWrapper(context);
  EXPECT_EQ(wrapper->GetFactory(), nullptr);
  vexa::VXEncryptionOptions encryption;
  EXPECT_EQ(wrapper->SetEncryptionOptions(encryption), -1);
  EXPECT_EQ(wrapper->UpdateBandwidthConfig(1, 2, 3), -1);
  EXPECT_EQ(wrapper->UpdateLocalNetworkQuality(1, 2), -1);
  StopPeerConnectionFactoryWrapper(context);
  EXPECT_EQ(GetPeerConnectionFactoryWrapper(context), nullptr);
  EXPECT_FALSE(context->HasComponent(kComponentPcWorkerThread));
  context->Shutdown();
  ContextRegistry::Instance().Remove(context->handle());
}

TEST(PeerConnectionFactoryWrapperTest, NetworkThreadPriorityFollowsTheConfiguration) {
  auto context = std::make_shared<EngineContext>();
  std::unique_ptr<rtc::Thread> network = rtc::Thread::Create();
  network->Start();
  std::unique_ptr<rtc::Thread> signaling = rtc::Thread::Create();
  std::unique_ptr<rtc::Thread> worker = rtc::Thread::Create();
  worker->Start();
  {
    PeerConnectionFactoryWrapper wrapper(context);
    wrapper.CreatePeerConnectionFactory(network.get(), signaling.get(), worker.get(), nullptr);
    ASSERT_NE(wrapper.GetFactory(), nullptr);
    EXPECT_EQ(wrapper.network_thread_priority(), 2);
    struct Case {
      const char* config;
      int32_t priority;
    };
    const Case cases[] = {
        {R"({"networkThreadPriority":3})", 3}, {R"({"networkThreadPriority":3})", 3},
        {R"({"networkThreadPriority":7})", 3}, {R"({"networkThreadPriority":0})", 3},
        {R"({"networkThreadPriority":"3"})", 2}, {R"({"networkThreadPriority":4})", 4},
        {"", 2},
    };
    for (const Case& c : cases) {
      wrapper.SetNetworkThreadPriority(c.config);
      EXPECT_EQ(wrapper.network_thread_priority(), c.priority) << c.config;
    }
    // A text that is not a JSON object is stored as empty.
    wrapper.SendConfigMessage("[1,2]", true);
    EXPECT_EQ(wrapper.scene_config_text(), "");
    wrapper.SendConfigMessage(R"({"a":1})", false);
    EXPECT_EQ(wrapper.scene_config_text(), R"({"a":1})");
    EXPECT_EQ(wrapper.UpdateBandwidthConfig(100, 200, 50), 0);
    EXPECT_EQ(wrapper.UpdateLocalNetworkQuality(4, 2), 0);
    // A second creation while a factory exists changes nothing.
    webrtc::PeerConnectionFactoryInterface* factory = wrapper.GetFactory();
    wrapper.CreatePeerConnectionFactory(network.get(), signaling.get(), worker.get(), nullptr);
    EXPECT_EQ(wrapper.GetFactory(), factory);
  }
  signaling->Stop();
  worker->Stop();
  network->Stop();
  ContextRegistry::Instance().Remove(context->handle());
}

}  // namespace
}  // namespace vedodado
