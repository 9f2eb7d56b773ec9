// The engine's peer connection between two peers in one process: made by
// the factory, offers and answers through the proxies, transports over
// 127.0.0.1 with ICE and DTLS, media-engine tracks made and removed on the
// worker thread (a recording engine), receive tracks made ahead of their
// description and confirmed or expired on a test clock, and the refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <utility>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/client/basic_port_allocator.h"
#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/vx_report_manager.h"
#include "src/vexa/engine/vx_stats_snapshots.h"
#include "src/vexa/engine/webrtc/pc/peer_connection_config.h"
#include "src/vexa/engine/webrtc/pc/peer_connection_factory.h"
#include "src/vexa/engine/webrtc/pc/rtp_transmission_manager.h"
#include "src/vexa/engine/webrtc/pc/sdp_offer_answer.h"
#include "src/vexa/engine/webrtc/pc/vx_peer_connection.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_session_description.h"
#include "tests/fakes/fake_network_manager.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/engine/peer_connection_doubles.h"
#include "tests/vexa/engine/description_observers.h"
#include "tests/vexa/webrtc_impl/sdp_test_support.h"
#include "webrtc/api/peer_connection_proxy.h"
#include "webrtc/api/rtc_event_log_output_file.h"
#include "webrtc/rtc_base/ssl_certificate_verifier.h"
#include "webrtc/api/stats/rtc_stats_collector_callback.h"
#include "webrtc/api/stats/rtc_stats_report.h"
#include "webrtc/api/stats/rtcstats_objects.h"
#include "webrtc/rtc_base/time_utils.h"

namespace pc_test {
namespace {

using webrtc::PeerConnectionInterface;
using webrtc::SdpType;

using CreateObserver = vedodado::testing::RecordingCreateObserver;
using SetObserver = vedodado::testing::RecordingSetOutcomes<webrtc::SetSessionDescriptionObserver>;

// Holds the peer connection's delayed messages against the test's clock.
void PcTestPostDelayedOn(webrtc::VXPeerConnection* pc, ManualDelayedPoster& clock) {
  pc->SetDelayedPosterForTesting(
      [&clock](int ms, rtc::MessageHandler* h, uint32_t id, rtc::MessageData* d) {
        clock.Post(ms, h, id, d);
      });
}

// The report's record of type T (the last one when there are several); null
// when it holds none.
template <typename T>
const T* PcStatsRecordOfType(const webrtc::RTCStatsReport& report) {
  const T* found = nullptr;
  for (const webrtc::RTCStats& stats : report) {
    if (std::string(stats.type()) == T::kType) found = static_cast<const T*>(&stats);
  }
  return found;
}

// One side: its engine, factory, peer connection (behind its proxy) and
// application observer.
struct Peer {
  RecordingPcEngine* engine = nullptr;
  rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory;
  rtc::scoped_refptr<PeerConnectionInterface> pc;
  PcObserver observer;
  ~Peer() {
    if (pc) pc->Close();
    pc = nullptr;
    factory = nullptr;
  }
  webrtc::VXPeerConnection* internal() const {
    auto* proxy = static_cast<webrtc::PeerConnectionProxyWithInternal<PeerConnectionInterface>*>(
        pc.get());
    return static_cast<webrtc::VXPeerConnection*>(proxy->internal());
  }
};

class VXPeerConnectionTest : public ::testing::Test {
 protected:
  VXPeerConnectionTest()
      : network_(rtc::Thread::CreateWithSocketServer()), worker_(rtc::Thread::Create()) {
    network_->SetName("test_network", nullptr);
    worker_->SetName("test_worker", nullptr);
    network_->Start();
    worker_->Start();
    nm_.AddInterface("lo", "127.0.0.1", rtc::ADAPTER_TYPE_LOOPBACK);
  }

  // A factory with a recording engine and a peer connection whose allocator
  // gathers UDP host candidates on 127.0.0.1 only.
  void Make(Peer* peer, PeerConnectionInterface::RTCConfiguration config = {},
            webrtc::PeerConnectionFactoryInterface::Options options = {}, int profile = 0) {
    auto engine = std::make_unique<RecordingPcEngine>();
    engine->global_context()->channel_profile = profile;
    peer->engine = engine.get();
    options.network_ignore_mask = 0;
    peer->factory = webrtc::CreatePeerConnectionFactory(network_.get(), worker_.get(),
                                                        rtc::Thread::Current(), nullptr, options,
                                                        nullptr, nullptr, std::move(engine));
    ASSERT_TRUE(peer->factory);
    auto allocator = network_->Invoke<std::unique_ptr<cricket::BasicPortAllocator>>(
        RTC_FROM_HERE, [this] {
          auto a = std::make_unique<cricket::BasicPortAllocator>(&nm_);
          a->AllowLoopbackNetworksForTesting();
          return a;
        });
    config.tcp_candidate_policy = PeerConnectionInterface::kTcpCandidatePolicyDisabled;
    peer->pc = peer->factory->CreatePeerConnection(config, std::move(allocator), nullptr,
                                                   &peer->observer);
  }

  void Pump(int rounds = 8) {
    for (int i = 0; i < rounds; ++i) rtc::Thread::Current()->ProcessMessages(1);
  }
  bool WaitFor(const std::function<bool()>& done, int64_t limit_ms = 15000) {
    const int64_t deadline = rtc::TimeMillis() + limit_ms;
    while (!done()) {
      if (rtc::TimeMillis() > deadline) return false;
      rtc::Thread::Current()->ProcessMessages(5);
    }
    return true;
  }

  std::string Create(Peer& p, bool offer) {
    auto observer = rtc::make_ref_counted<CreateObserver>();
    if (offer) {
      p.pc->CreateOffer(observer.get(), {});
    } else {
      p.pc->CreateAnswer(observer.get(), {});
    }
    // The first description waits for the DTLS certificate.
    EXPECT_TRUE(WaitFor([&] { return !observer->results.empty(); }));
    EXPECT_EQ(observer->results, std::vector<std::string>{"ok"});
    std::string text;
    if (observer->description) observer->description->ToString(&text);
    return text;
  }
  std::string SetLocal(Peer& p, const std::string& text, SdpType type) {
    auto observer = rtc::make_ref_counted<SetObserver>();
    p.pc->SetLocalDescription(observer.get(), sdp_test::Read(text, type).release());
    WaitFor([&] { return !observer->results.empty(); });
    return observer->results.size() == 1 ? observer->results[0] : "no single result";
  }
  std::string SetRemote(Peer& p, const std::string& text, SdpType type) {
    auto observer = rtc::make_ref_counted<SetObserver>();
    p.pc->SetRemoteDescription(observer.get(), sdp_test::Read(text, type).release(), "");
    WaitFor([&] { return !observer->results.empty(); });
    return observer->results.size() == 1 ? observer->results[0] : "no single result";
  }
  // Offer from `a`, answer from `b`; every step must succeed.
  void Negotiate(Peer& a, Peer& b) {
    const std::string offer = Create(a, true);
    ASSERT_EQ(SetLocal(a, offer, SdpType::kOffer), "ok");
    ASSERT_EQ(SetRemote(b, offer, SdpType::kOffer), "ok");
    const std::string answer = Create(b, false);
    ASSERT_EQ(SetLocal(b, answer, SdpType::kAnswer), "ok");
    ASSERT_EQ(SetRemote(a, answer, SdpType::kAnswer), "ok");
  }
  void ExchangeCandidates(Peer& a, Peer& b) {
    for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
      for (const auto& c : from->observer.candidates) {
        webrtc::JsepIceCandidate candidate(c.mid, c.index, c.candidate);
        EXPECT_TRUE(to->pc->AddIceCandidate(&candidate));
      }
      from->observer.candidates.clear();
    }
  }
  static size_t CountPrefix(const std::vector<std::string>& log, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& e) {
      return e.rfind(prefix, 0) == 0;
    }));
  }

  std::unique_ptr<rtc::Thread> network_;
  std::unique_ptr<rtc::Thread> worker_;
  corvane_test::FakeNetworkManager nm_;
};

rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> AudioTrack(const std::string& id) {
  return vexa::sender_test::MakeRef<vexa::sender_test::LocalAudioTrack>(id);
}
rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> VideoTrack(const std::string& id) {
  return vexa::sender_test::MakeRef<vexa::sender_test::LocalVideoTrack>(id);
}

TEST_F(VXPeerConnectionTest, OfferAndAnswerBringBothToStableWithEngineTracksOnTheWorker) {
  Peer a, b;
  Make(&a);
  Make(&b);
  ASSERT_TRUE(a.pc && b.pc);
  // Plan B: one audio and one video transceiver from the start.
  ASSERT_EQ(a.pc->GetTransceivers().size(), 2u);
  EXPECT_EQ(a.pc->GetTransceivers()[0]->media_type(), cricket::MEDIA_TYPE_AUDIO);
  EXPECT_EQ(a.pc->GetTransceivers()[1]->media_type(), cricket::MEDIA_TYPE_VIDEO);

  ASSERT_TRUE(a.pc->AddTrack(AudioTrack("a_mic"), {"streamA"}).ok());
  auto a_cam = a.pc->AddTrack(VideoTrack("a_cam"), {"streamA"});
  ASSERT_TRUE(a_cam.ok());
  ASSERT_TRUE(b.pc->AddTrack(AudioTrack("b_mic"), {"streamB"}).ok());
  EXPECT_GE(a.observer.renegotiations, 2);

  Negotiate(a, b);
  EXPECT_EQ(a.pc->signaling_state(), PeerConnectionInterface::kStable);
  EXPECT_EQ(b.pc->signaling_state(), PeerConnectionInterface::kStable);
  EXPECT_NE(std::find(a.observer.events.begin(), a.observer.events.end(), "add stream streamB"),
            a.observer.events.end());
  EXPECT_NE(std::find(b.observer.events.begin(), b.observer.events.end(), "add stream streamA"),
            b.observer.events.end());

  // Every engine track was made on the worker thread: A sends audio and
  // video and receives B's audio; B the other way round.
  for (Peer* p : {&a, &b}) {
    for (const EngineCall& call : p->engine->calls()) {
      EXPECT_EQ(call.thread, worker_.get()) << call.what;
    }
  }
  const auto a_calls = a.engine->call_texts();
  EXPECT_EQ(CountPrefix(a_calls, "create audio send"), 1u) << testing::PrintToString(a_calls);
  EXPECT_EQ(CountPrefix(a_calls, "create video send"), 1u);
  EXPECT_EQ(CountPrefix(a_calls, "create audio receive"), 1u);
  const auto b_calls = b.engine->call_texts();
  EXPECT_EQ(CountPrefix(b_calls, "create audio send"), 1u) << testing::PrintToString(b_calls);
  EXPECT_EQ(CountPrefix(b_calls, "create audio receive"), 1u);
  EXPECT_EQ(CountPrefix(b_calls, "create video receive"), 1u);
  EXPECT_EQ(a.engine->video_send_encodings(), 1u);
  // Receive tracks named by a description wait for nothing.
  EXPECT_TRUE(b.internal()->tracks_awaiting_confirm().empty());

  // Candidates both ways: ICE and DTLS connect over 127.0.0.1.
  ASSERT_TRUE(WaitFor([&] { return !a.observer.candidates.empty() && !b.observer.candidates.empty(); }));
  ExchangeCandidates(a, b);
  ASSERT_TRUE(WaitFor([&] {
    ExchangeCandidates(a, b);
    const auto sa = a.pc->ice_connection_state();
    const auto sb = b.pc->ice_connection_state();
    return (sa == PeerConnectionInterface::kIceConnectionConnected ||
            sa == PeerConnectionInterface::kIceConnectionCompleted) &&
           (sb == PeerConnectionInterface::kIceConnectionConnected ||
            sb == PeerConnectionInterface::kIceConnectionCompleted);
  }));
  EXPECT_EQ(a.engine->global_context()->ice_connection_state.load(),
            static_cast<int>(a.pc->ice_connection_state()));

  // The camera goes: after the next exchange its engine tracks are removed
  // on both sides, again on the worker thread.
  ASSERT_TRUE(a.pc->RemoveTrack(a_cam.value().get()));
  Negotiate(a, b);
  const auto a_after = a.engine->calls();
  const auto b_after = b.engine->calls();
  EXPECT_EQ(CountPrefix(a.engine->call_texts(), "remove "), 1u)
      << testing::PrintToString(a.engine->call_texts());
  EXPECT_EQ(CountPrefix(b.engine->call_texts(), "remove "), 1u)
      << testing::PrintToString(b.engine->call_texts());
  for (const auto* calls : {&a_after, &b_after}) {
    for (const EngineCall& call : *calls) EXPECT_EQ(call.thread, worker_.get()) << call.what;
  }

  // Close removes what is left, once; a second Close changes nothing.
  const size_t events_before = a.observer.events.size();
  a.pc->Close();
  EXPECT_EQ(a.engine->live_tracks(), 0u);
  EXPECT_EQ(a.pc->signaling_state(), PeerConnectionInterface::kClosed);
  EXPECT_EQ(a.pc->ice_connection_state(), PeerConnectionInterface::kIceConnectionClosed);
  const size_t after_close = a.observer.events.size();
  EXPECT_GT(after_close, events_before);
  a.pc->Close();
  EXPECT_EQ(a.observer.events.size(), after_close);
  EXPECT_FALSE(a.pc->AddTrack(AudioTrack("late"), {"streamA"}).ok());
}

TEST_F(VXPeerConnectionTest, ReceiveTracksMadeAheadAreConfirmedOrExpireOnTheTestClock) {
  Peer a, b;
  Make(&a);
  Make(&b);
  ASSERT_TRUE(a.pc->AddTrack(AudioTrack("a_mic"), {"streamA"}).ok());
  ASSERT_TRUE(b.pc->AddTrack(VideoTrack("b_cam"), {"streamB"}).ok());
  ASSERT_TRUE(b.pc->AddTrack(AudioTrack("b_mic"), {"streamB"}).ok());
  Negotiate(a, b);
  ManualDelayedPoster clock(rtc::Thread::Current());
  webrtc::VXPeerConnection* pc = a.internal();
  PcTestPostDelayedOn(pc, clock);

  // Two streams seen on the network before any description names them.
  auto announce = [&](const std::string& rid, uint32_t ssrc, int kind) {
    vexa::VXStreamStartRecord r;
    r.kind = kind;
    r.rid = rid;
    r.ssrc = ssrc;
    r.associated_ssrc = ssrc + 1;
    network_->Invoke<void>(RTC_FROM_HERE, [pc, r] { pc->create_receive_stream_n({r}); });
    Pump();
  };
  announce("early1", 5000, 2);
  announce("early2", 6000, 1);
  ASSERT_EQ(pc->tracks_awaiting_confirm().size(), 2u);
  const auto calls = a.engine->calls();
  // B's camera (described) and the announced video stream.
  EXPECT_EQ(CountPrefix(a.engine->call_texts(), "create video receive"), 2u);
  for (const EngineCall& call : calls) EXPECT_EQ(call.thread, worker_.get()) << call.what;
  EXPECT_NE(std::find(a.observer.events.begin(), a.observer.events.end(), "add stream early1"),
            a.observer.events.end());
  // The same stream again makes nothing new.
  announce("early1", 5000, 2);
  EXPECT_EQ(pc->tracks_awaiting_confirm().size(), 2u);

  // 9.999 s: nothing expires yet.
  clock.Advance(9999);
  Pump();
  EXPECT_EQ(pc->tracks_awaiting_confirm().size(), 2u);
  EXPECT_EQ(CountPrefix(a.engine->call_texts(), "remove "), 0u);
  // 10 s: both expire; their engine tracks are removed on the worker.
  clock.Advance(1);
  Pump();
  EXPECT_TRUE(pc->tracks_awaiting_confirm().empty());
  EXPECT_EQ(CountPrefix(a.engine->call_texts(), "remove "), 2u)
      << testing::PrintToString(a.engine->call_texts());
  for (const EngineCall& call : a.engine->calls()) EXPECT_EQ(call.thread, worker_.get());
  for (const auto& info : pc->sdp_handler()->remote_video_tracks()) {
    EXPECT_NE(info.stream_id, "early1");
  }

  // A stream that its description then names (same SSRC, stream id and
  // sender id) is confirmed: the time-out later changes nothing.
  ASSERT_TRUE(b.pc->AddTrack(VideoTrack("streamC-video"), {"streamC"}).ok());
  const std::string offer = Create(b, true);
  ASSERT_EQ(SetLocal(b, offer, SdpType::kOffer), "ok");
  uint32_t c_ssrc = 0;
  for (const auto& info : b.internal()->sdp_handler()->local_video_tracks()) {
    if (info.stream_id == "streamC") c_ssrc = info.ssrc;
  }
  ASSERT_NE(c_ssrc, 0u);
  announce("streamC", c_ssrc, 2);
  ASSERT_EQ(pc->tracks_awaiting_confirm().size(), 1u);
  const size_t creates = CountPrefix(a.engine->call_texts(), "create video receive");
  const size_t removes = CountPrefix(a.engine->call_texts(), "remove ");
  ASSERT_EQ(SetRemote(a, offer, SdpType::kOffer), "ok");
  EXPECT_TRUE(pc->tracks_awaiting_confirm().empty());
  const std::string answer = Create(a, false);
  ASSERT_EQ(SetLocal(a, answer, SdpType::kAnswer), "ok");
  ASSERT_EQ(SetRemote(b, answer, SdpType::kAnswer), "ok");
  clock.Advance(10000);
  Pump();
  EXPECT_EQ(CountPrefix(a.engine->call_texts(), "create video receive"), creates);
  EXPECT_EQ(CountPrefix(a.engine->call_texts(), "remove "), removes);
  EXPECT_EQ(std::count_if(pc->sdp_handler()->remote_video_tracks().begin(),
                          pc->sdp_handler()->remote_video_tracks().end(),
                          [](const vexa::VXTrackInfo& i) { return i.stream_id == "streamC"; }),
            1);
}

TEST_F(VXPeerConnectionTest, AnnouncedStreamsAndTheirTimeOutsRunAsEngineTasks) {
  Peer a, b;
  Make(&a);
  Make(&b);
  ASSERT_TRUE(a.pc && b.pc);
  ASSERT_TRUE(b.pc->AddTrack(VideoTrack("b_cam"), {"streamB"}).ok());
  Negotiate(a, b);
  ManualDelayedPoster clock(rtc::Thread::Current());
  webrtc::VXPeerConnection* pc = a.internal();
  PcTestPostDelayedOn(pc, clock);
  a.engine->hold_tasks = true;
  auto announce = [&](uint32_t ssrc) {
    vexa::VXStreamStartRecord r;
    r.kind = 2;
    r.rid = "early" + std::to_string(ssrc);
    r.ssrc = ssrc;
    r.associated_ssrc = ssrc + 1;
    network_->Invoke<void>(RTC_FROM_HERE, [pc, r] { pc->create_receive_stream_n({r}); });
    Pump();
  };
  // The engine decides when the announcement is handled: nothing happens
  // until its task runs, here on the worker thread, which hands the work
  // back to the signaling thread.
  const size_t creates = CountPrefix(a.engine->call_texts(), "create video receive");
  announce(5000);
  ASSERT_EQ(a.engine->held_tasks.size(), 1u);
  EXPECT_TRUE(pc->tracks_awaiting_confirm().empty());
  EXPECT_EQ(CountPrefix(a.engine->call_texts(), "create video receive"), creates);
  auto run_on_worker = [&](std::function<void()> task) {
    std::atomic<bool> done{false};
    worker_->PostTask([task, &done] {
      task();
      done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
  };
  run_on_worker(a.engine->held_tasks[0]);
  EXPECT_EQ(pc->tracks_awaiting_confirm().size(), 1u);
  EXPECT_EQ(CountPrefix(a.engine->call_texts(), "create video receive"), creates + 1);

  // So is the time-out: it waits for its task too.
  clock.Advance(10000);
  Pump();
  ASSERT_EQ(a.engine->held_tasks.size(), 2u);
  EXPECT_EQ(pc->tracks_awaiting_confirm().size(), 1u);
  run_on_worker(a.engine->held_tasks[1]);
  EXPECT_TRUE(pc->tracks_awaiting_confirm().empty());
  EXPECT_EQ(CountPrefix(a.engine->call_texts(), "remove "), 1u);

  // A task the engine runs once the connection has closed does nothing.
  announce(7000);
  ASSERT_EQ(a.engine->held_tasks.size(), 3u);
  std::function<void()> late = a.engine->held_tasks[2];
  a.pc->Close();
  const size_t calls = a.engine->calls().size();
  late();
  EXPECT_EQ(a.engine->calls().size(), calls);
  EXPECT_TRUE(pc->tracks_awaiting_confirm().empty());
}

TEST_F(VXPeerConnectionTest, AdvanceTracksAreCappedAtTen) {
  Peer a, b;
  Make(&a);
  Make(&b);
  ASSERT_TRUE(a.pc->AddTrack(VideoTrack("a_cam"), {"streamA"}).ok());
  Negotiate(a, b);
  ManualDelayedPoster clock(rtc::Thread::Current());
  webrtc::VXPeerConnection* pc = a.internal();
  PcTestPostDelayedOn(pc, clock);
  std::vector<vexa::VXStreamStartRecord> records;
  for (uint32_t i = 0; i < 12; ++i) {
    vexa::VXStreamStartRecord r;
    r.kind = 2;
    r.rid = "s" + std::to_string(i);
    r.ssrc = 100 + 2 * i;
    r.associated_ssrc = r.ssrc + 1;
    records.push_back(r);
  }
  network_->Invoke<void>(RTC_FROM_HERE, [pc, records] { pc->create_receive_stream_n(records); });
  Pump();
  EXPECT_EQ(pc->tracks_awaiting_confirm().size(), webrtc::VXPeerConnection::kMaxTracksAwaitingConfirm);
  EXPECT_EQ(CountPrefix(a.engine->call_texts(), "create video receive"), 10u);
  EXPECT_EQ(clock.pending(), 10u);
  clock.Advance(10000);
  Pump();
  EXPECT_TRUE(pc->tracks_awaiting_confirm().empty());
  EXPECT_EQ(CountPrefix(a.engine->call_texts(), "remove "), 10u);
}

TEST_F(VXPeerConnectionTest, AdvanceContentKeepsTheEngineCodecsWithTheirFeedback) {
  // The local description offers H264 and VP8; only H264 (with its eight
  // feedback entries when both flags are set) reaches the advance section.
  Peer a, b;
  Make(&a);
  Make(&b);
  ASSERT_TRUE(a.pc->AddTrack(VideoTrack("a_cam"), {"streamA"}).ok());
  Negotiate(a, b);
  webrtc::VXReceiveStreamParams params;
  params.type = 2;
  params.stream_id = "";
  params.ssrc = 77;
  params.rtx_ssrc = 78;
  params.transport_cc = true;
  params.goog_remb = true;
  cricket::ContentInfo content;
  ASSERT_TRUE(webrtc::BuildAdvanceReceiveContent(a.pc->local_description(), params, &content));
  const auto* video =
      dynamic_cast<const cricket::VideoContentDescription*>(content.media_description());
  ASSERT_NE(video, nullptr);
  std::vector<std::string> names;
  for (const auto& c : video->codecs()) names.push_back(c.name);
  EXPECT_EQ(std::count(names.begin(), names.end(), "VP8"), 0);
  auto h264 = std::find_if(video->codecs().begin(), video->codecs().end(),
                           [](const cricket::VideoCodec& c) { return c.name == "H264"; });
  ASSERT_NE(h264, video->codecs().end());
  EXPECT_EQ(h264->feedback_params.params().size(), 8u);
  ASSERT_EQ(video->streams().size(), 1u);
  EXPECT_EQ(video->streams()[0].id, "-video");
  EXPECT_EQ(video->streams()[0].get_ssrc_group("FID")->ssrcs, (std::vector<uint32_t>{77, 78}));
  params.transport_cc = params.goog_remb = false;
  ASSERT_TRUE(webrtc::BuildAdvanceReceiveContent(a.pc->local_description(), params, &content));
  video = dynamic_cast<const cricket::VideoContentDescription*>(content.media_description());
  h264 = std::find_if(video->codecs().begin(), video->codecs().end(),
                      [](const cricket::VideoCodec& c) { return c.name == "H264"; });
  EXPECT_EQ(h264->feedback_params.params().size(), 6u);
  // No local description: nothing to copy.
  EXPECT_FALSE(webrtc::BuildAdvanceReceiveContent(nullptr, params, &content));
  params.type = 3;
  EXPECT_FALSE(webrtc::BuildAdvanceReceiveContent(a.pc->local_description(), params, &content));
}

TEST_F(VXPeerConnectionTest, InitializeRefusesBadConfigurationsAndMissingParts) {
  corvane_test::RtcLogCapture log;
  Peer p;
  PeerConnectionInterface::RTCConfiguration config;
  config.ice_regather_interval_range = PeerConnectionInterface::PortRange{1000, 2000};
  config.continual_gathering_policy = PeerConnectionInterface::GATHER_ONCE;
  Make(&p, config);
  EXPECT_FALSE(p.pc);
  EXPECT_TRUE(log.Contains("Invalid configuration: ice_regather_interval_range specified but "
                           "continual gathering policy is GATHER_ONCE"));

  // No observer.
  webrtc::PeerConnectionDependencies deps(nullptr);
  deps.allocator = std::make_unique<cricket::BasicPortAllocator>(&nm_);
  EXPECT_FALSE(p.factory->CreatePeerConnection(PeerConnectionInterface::RTCConfiguration(),
                                               std::move(deps)));
  EXPECT_TRUE(log.Contains("PeerConnection initialized without a PeerConnectionObserver"));
}

TEST_F(VXPeerConnectionTest, ConfigurationChangesAndTheClosedState) {
  Peer p;
  Make(&p);
  ASSERT_TRUE(p.pc);
  auto config = p.pc->GetConfiguration();
  config.ice_candidate_pool_size = 2;
  webrtc::RTCError error;
  EXPECT_TRUE(p.pc->SetConfiguration(config, &error)) << error.message();
  EXPECT_EQ(p.pc->GetConfiguration().ice_candidate_pool_size, 2);
  config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
  EXPECT_FALSE(p.pc->SetConfiguration(config, &error));
  EXPECT_EQ(error.type(), webrtc::RTCErrorType::INVALID_MODIFICATION);
  EXPECT_EQ(p.pc->GetConfiguration().sdp_semantics, webrtc::SdpSemantics::kPlanB);

  // Bit-rate checks, first violation wins.
  struct Case {
    std::optional<int> min, start, max;
    const char* message;
  };
  for (const Case& c : {Case{{}, {}, {}, ""}, Case{0, {}, {}, ""},
                        Case{-1, {}, {}, "min_bitrate_bps <= 0"},
                        Case{{}, -1, {}, "curent_bitrate_bps < 0"},
                        Case{100, 50, {}, "start_bitrate_bps < min_bitrate_bps"},
                        Case{10, 200, 100, "max_bitrate_bps < start_bitrate_bps"},
                        Case{300, {}, 100, "max_bitrate_bps < min_bitrate_bps"}}) {
    webrtc::BitrateSettings settings;
    settings.min_bitrate_bps = c.min;
    settings.start_bitrate_bps = c.start;
    settings.max_bitrate_bps = c.max;
    EXPECT_EQ(p.pc->SetBitrate(settings).message(), std::string(c.message));
  }
  EXPECT_FALSE(p.pc->StartRtcEventLog(nullptr, -1));

  p.pc->Close();
  EXPECT_FALSE(p.pc->SetConfiguration(config, &error));
  EXPECT_EQ(std::string(error.message()), "SetConfiguration: PeerConnection is closed");
  p.pc->SetConnId("x");
  p.pc->DestroyAllTransports();
  EXPECT_FALSE(p.pc->CreateDataChannel("d", nullptr));
}

TEST_F(VXPeerConnectionTest, ChannelProfileShapesTheOfferedVideoCodecs) {
  struct Case {
    int profile;
    const char* name;
    bool bframe;
  };
  for (const Case& c : {Case{0, "QuillVC1", false}, Case{4, "H265", true}, Case{5, "QuillVC1", true}}) {
    Peer p;
    Make(&p, {}, {}, c.profile);
    ASSERT_TRUE(p.pc);
    auto* pc = p.internal();
    // The engine's QuillVC1 codec as the handler would see it.
    const_cast<std::vector<cricket::VideoCodec>&>(p.engine->video_codecs())
        .emplace_back(100, "QuillVC1");
    const std::vector<cricket::VideoCodec> codecs = pc->SupportedVideoCodecs();
    auto it = std::find_if(codecs.begin(), codecs.end(),
                           [](const cricket::VideoCodec& v) { return v.id == 100; });
    ASSERT_NE(it, codecs.end());
    EXPECT_EQ(it->name, c.name) << c.profile;
    std::string value;
    EXPECT_EQ(it->GetParam("BFrame-enabled", &value), c.bframe) << c.profile;
    p.pc->Close();
  }
}

TEST_F(VXPeerConnectionTest, DescriptionWithALiveDataSectionIsRefused) {
  Peer a, b;
  Make(&a);
  Make(&b);
  ASSERT_TRUE(a.pc->AddTrack(AudioTrack("a_mic"), {"streamA"}).ok());
  std::string offer = Create(a, true);
  // A data section that is not rejected.
  offer += "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\n"
           "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
           "a=fingerprint:sha-256 "
           "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n"
           "a=setup:actpass\r\na=mid:data\r\na=sctp-port:5000\r\n";
  corvane_test::RtcLogCapture log;
  const std::string result = SetRemote(b, offer, SdpType::kOffer);
  EXPECT_NE(result.find("Failed to create data channel."), std::string::npos) << result;
  EXPECT_EQ(b.pc->signaling_state(), PeerConnectionInterface::kStable);
  EXPECT_TRUE(log.Contains("Trying to create SCTP transport, but didn't compile with SCTP support"));
}

TEST_F(VXPeerConnectionTest, AddTrackRefusalsAndTheSimulcastWarning) {
  Peer p;
  Make(&p);
  corvane_test::RtcLogCapture log;
  auto track = AudioTrack("mic");
  ASSERT_TRUE(p.pc->AddTrack(track, {"s"}).ok());
  struct Case {
    rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track;
    const char* message;
  };
  for (const Case& c : {Case{nullptr, "Track is null."},
                        Case{vexa::sender_test::MakeRef<vexa::sender_test::LocalAudioTrack>(
                                 "x", "data"),
                             "Track has invalid kind: data"},
                        Case{track, "Sender already exists for track mic."}}) {
    auto result = p.pc->AddTrack(c.track, {"s"});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().type(), webrtc::RTCErrorType::INVALID_PARAMETER);
    EXPECT_EQ(std::string(result.error().message()), c.message);
  }
  // Five layers: a warning, and the sender is still made; four: none.
  webrtc::quill::TrackInitParameters init;
  init.layers.resize(4);
  EXPECT_TRUE(p.pc->AddTrack(VideoTrack("cam4"), init, {"s"}).ok());
  EXPECT_FALSE(log.Contains("simulcast layers exceed limit of 4 layers"));
  init.layers.resize(5);
  EXPECT_TRUE(p.pc->AddTrack(VideoTrack("cam5"), init, {"s"}).ok());
  EXPECT_TRUE(log.Contains("simulcast layers exceed limit of 4 layers"));
  EXPECT_FALSE(p.pc->AddTransceiver(cricket::MEDIA_TYPE_DATA).ok());
  EXPECT_EQ(std::string(p.pc->RemoveTrackNew(nullptr).message()), "Sender is null.");
  p.pc->Close();
  auto closed = p.pc->AddTrack(VideoTrack("late"), {"s"});
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().type(), webrtc::RTCErrorType::INVALID_STATE);
}

TEST_F(VXPeerConnectionTest, ReceiveStreamControlsReachTheEngineOnTheWorker) {
  Peer a, b;
  Make(&a);
  Make(&b);
  ASSERT_TRUE(b.pc->AddTrack(AudioTrack("b_mic"), {"streamB"}).ok());
  ASSERT_TRUE(b.pc->AddTrack(VideoTrack("b_cam"), {"streamB"}).ok());
  // The subscribe type of a stream picks its video receive track's mode.
  a.pc->SetStreamSubscribeType("streamB",
                               static_cast<PeerConnectionInterface::SubscribeTypeConfig>(2));
  Negotiate(b, a);
  EXPECT_EQ(a.engine->last_subscribe_mode(), 3);

  const auto& remote_audio = a.internal()->sdp_handler()->remote_audio_tracks();
  ASSERT_EQ(remote_audio.size(), 1u);
  a.pc->RescaleRecvStreamVolumeByMsid("streamB", 0.5, 30);
  auto track = a.engine->audio_receive(remote_audio[0].id);
  ASSERT_TRUE(track);
  EXPECT_EQ(track->rescales, (std::vector<std::pair<double, int>>{{50.0, 30}}));
  a.pc->RescaleRecvStreamVolumeByMsid("nobody", 0.5, 30);
  EXPECT_EQ(track->rescales.size(), 1u);

  const uint32_t video_id = a.internal()->sdp_handler()->remote_video_tracks()[0].id;
  a.pc->OnVideoSubscribeStatusUpdated("streamB", false);
  a.pc->OnVideoSubscribeStatusUpdated("streamB", true);
  const auto texts = a.engine->call_texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "park " + std::to_string(video_id)), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "activate " + std::to_string(video_id) + " forced"),
            texts.end());
  for (const EngineCall& call : a.engine->calls()) EXPECT_EQ(call.thread, worker_.get());

  // Audio levels every 20 ms until the interval goes to 0.
  vexa::ReportAudioVolumeParameters params;
  params.interval_ms = 20;
  a.pc->SetReportAudioVolumeParameters(params);
  ASSERT_TRUE(WaitFor([&] { return a.observer.volume_reports.size() >= 2; }));
  EXPECT_NE(a.observer.volume_reports[0].find("\"remote\":[{\"level\":9"), std::string::npos)
      << a.observer.volume_reports[0];
  params.interval_ms = 0;
  a.pc->SetReportAudioVolumeParameters(params);
  Pump();
  const size_t reports = a.observer.volume_reports.size();
  worker_->Invoke<void>(RTC_FROM_HERE, [] {});
  Pump(20);
  EXPECT_EQ(a.observer.volume_reports.size(), reports);
}

// Transport events by name, with their records.
class TransportEventRecorder : public rtc::TransportEventSink {
 public:
  void OnEngineEvent(const std::string&, const std::string&) override {}
  void OnTransportEvent(const std::string& name, const std::string& json) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(name + " " + json);
  }
  void OnBandwidthStateChangeEvent(int32_t) override {}
  void OnSocks5ProxyStats(const std::string&, const std::string&, const std::string&,
                          const std::string&, int32_t, int64_t) override {}
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(events, {});
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

TEST_F(VXPeerConnectionTest, Nat64TranslatesIpv4RemoteCandidatesAndDropsOthers) {
  Peer a, b;
  PeerConnectionInterface::RTCConfiguration config;
  config.nat64_translation_enabled = true;
  config.nat64_prefix = "64:ff9b::";
  Make(&a, config);
  Make(&b);
  ASSERT_TRUE(b.pc->AddTrack(AudioTrack("b_mic"), {"streamB"}).ok());
  Negotiate(b, a);
  TransportEventRecorder events;
  rtc::SetTransportEventSink(&events);
  corvane_test::RtcLogCapture log;
  cricket::Candidate v4;
  v4.set_address(rtc::SocketAddress("192.0.2.1", 3478));
  v4.set_protocol("udp");
  v4.set_component(1);
  v4.set_username("ufrag");
  webrtc::JsepIceCandidate c4("audio", 0, v4);
  a.pc->AddIceCandidate(&c4);
  EXPECT_TRUE(log.Contains("nat64 translate, new_remote_candidate:"));
  auto seen = events.Take();
  // Translated (7), added (5), then the state moved to checking (1).
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].rfind("translate_remote_candidate ", 0), 0u) << seen[0];
  EXPECT_NE(seen[0].find("[64:ff9b::c000:201]:3478"), std::string::npos) << seen[0];
  EXPECT_EQ(seen[1].rfind("add_remote_candidate ", 0), 0u) << seen[1];
  EXPECT_EQ(a.pc->ice_connection_state(), PeerConnectionInterface::kIceConnectionChecking);

  // An IPv6 candidate is not translated and not added: the added-event
  // record stays empty.
  cricket::Candidate v6 = v4;
  v6.set_address(rtc::SocketAddress("2001:db8::1", 3478));
  webrtc::JsepIceCandidate c6("audio", 0, v6);
  a.pc->AddIceCandidate(&c6);
  seen = events.Take();
  rtc::SetTransportEventSink(nullptr);
  ASSERT_EQ(seen.size(), 1u) << testing::PrintToString(seen);
  EXPECT_EQ(seen[0].rfind("add_remote_candidate ", 0), 0u);
  EXPECT_EQ(seen[0].find("remote_addr"), std::string::npos) << seen[0];
}

class StatsCatcher : public webrtc::RTCStatsCollectorCallback {
 public:
  void OnStatsReady(const rtc::scoped_refptr<const webrtc::RTCStatsReport>& report) override {
    reports.push_back(report);
  }
  std::vector<rtc::scoped_refptr<const webrtc::RTCStatsReport>> reports;
};

TEST_F(VXPeerConnectionTest, StatisticsDescribeTheConnectedTransportsAndStreams) {
  Peer a, b;
  Make(&a);
  Make(&b);
  ASSERT_TRUE(a.pc && b.pc);
  ASSERT_TRUE(a.pc->AddTrack(AudioTrack("a_mic"), {"streamA"}).ok());
  Negotiate(a, b);
  ASSERT_TRUE(WaitFor([&] { return !a.observer.candidates.empty() && !b.observer.candidates.empty(); }));
  ASSERT_TRUE(WaitFor([&] {
    ExchangeCandidates(a, b);
    return a.pc->peer_connection_state() == PeerConnectionInterface::PeerConnectionState::kConnected &&
           b.pc->peer_connection_state() == PeerConnectionInterface::PeerConnectionState::kConnected;
  }));
  EXPECT_FALSE(a.pc->GetStats(static_cast<webrtc::StatsObserver*>(nullptr), nullptr,
                              PeerConnectionInterface::kStatsOutputLevelStandard));

  auto catcher = rtc::make_ref_counted<StatsCatcher>();
  a.pc->GetStats(catcher.get());
  ASSERT_TRUE(WaitFor([&] { return !catcher->reports.empty(); }));
  const webrtc::RTCStatsReport& report = *catcher->reports[0];
  // Transport -> selected pair -> both candidates; the transport names both
  // certificates of its DTLS link.
  const auto* transport =
      static_cast<const webrtc::RTCTransportStats*>(report.Get("RTCTransport_audio_1"));
  ASSERT_NE(transport, nullptr) << report.ToJson();
  EXPECT_EQ(*transport->dtlsState, "connected");
  ASSERT_TRUE(transport->selectedCandidatePairId.is_defined()) << report.ToJson();
  const auto* pair = static_cast<const webrtc::RTCIceCandidatePairStats*>(
      report.Get(*transport->selectedCandidatePairId));
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(*pair->transportId, "RTCTransport_audio_1");
  EXPECT_TRUE(*pair->bestConnection);
  EXPECT_NE(report.Get(*pair->localCandidateId), nullptr);
  EXPECT_NE(report.Get(*pair->remoteCandidateId), nullptr);
  ASSERT_TRUE(transport->localCertificateId.is_defined());
  ASSERT_TRUE(transport->remoteCertificateId.is_defined());
  EXPECT_NE(report.Get(*transport->localCertificateId), nullptr);
  EXPECT_NE(report.Get(*transport->remoteCertificateId), nullptr);
  EXPECT_NE(*transport->localCertificateId, *transport->remoteCertificateId);
  // The sent audio stream and its track, and the connection record.
  const auto* stream =
      static_cast<const webrtc::RTCMediaStreamStats*>(report.Get("RTCMediaStream_streamA"));
  ASSERT_NE(stream, nullptr) << report.ToJson();
  EXPECT_EQ(stream->trackIds->size(), 1u);
  EXPECT_NE(report.Get("RTCPeerConnection"), nullptr);

  // Without engine statistics the sent stream has no track or RTP record.
  const std::string track_stats_id = stream->trackIds->at(0);
  const std::string prefix = "RTCMediaStreamTrack_sender_";
  ASSERT_EQ(track_stats_id.rfind(prefix, 0), 0u) << track_stats_id;
  EXPECT_EQ(report.Get(track_stats_id), nullptr);
  const uint32_t engine_track_id =
      static_cast<uint32_t>(std::stoul(track_stats_id.substr(prefix.size())));

  // Dropping the cache makes the next request gather afresh (the cache's
  // lifetime is covered on a test clock with the collector alone); once the
  // engine holds statistics of the stream, the report describes it:
  // outbound record -> track record, the track's codec, and the transport.
  vexa::AudioSendStreamSnapshot sent;
  webrtc::RtpCodecParameters opus;
  opus.kind = cricket::MEDIA_TYPE_AUDIO;
  opus.name = "opus";
  opus.payload_type = 111;
  opus.clock_rate = 48000;
  sent.codecs.push_back(opus);
  sent.packetsSent = 50;
  sent.mediaBitratebps = 32000;
  a.engine->reports.StoreAudioSendSnapshot(engine_track_id, sent);
  a.internal()->ClearStatsCache();
  auto fresh = rtc::make_ref_counted<StatsCatcher>();
  a.pc->GetStats(fresh.get());
  ASSERT_TRUE(WaitFor([&] { return !fresh->reports.empty(); }));
  EXPECT_NE(fresh->reports[0].get(), catcher->reports[0].get());
  const webrtc::RTCStatsReport& described = *fresh->reports[0];
  const auto* outbound = PcStatsRecordOfType<webrtc::RTCOutboundRTPStreamStats>(described);
  ASSERT_NE(outbound, nullptr) << described.ToJson();
  EXPECT_EQ(outbound->id(), "RTCOutboundRTPAudioStream_" + std::to_string(*outbound->ssrc));
  EXPECT_NE(*outbound->ssrc, 0u);
  EXPECT_EQ(*outbound->trackId, track_stats_id);
  EXPECT_EQ(*outbound->packetsSent, 50u);
  EXPECT_EQ(*outbound->mediaBitratebps, 32000);
  const auto* sent_track =
      static_cast<const webrtc::RTCMediaStreamTrackStats*>(described.Get(track_stats_id));
  ASSERT_NE(sent_track, nullptr);
  EXPECT_EQ(*sent_track->trackIdentifier, "a_mic");
  EXPECT_EQ(*sent_track->kind, "audio");
  EXPECT_NE(described.Get("RTCCodec_audio_sender" + std::to_string(engine_track_id) +
                          "_Outbound_111"),
            nullptr);
  EXPECT_NE(described.Get("RTCTransport_audio_1"), nullptr);

  // The receiving side describes the stream by its inbound record and its
  // remote track, from a new snapshot while its engine holds none.
  auto received = rtc::make_ref_counted<StatsCatcher>();
  b.pc->GetStats(received.get());
  ASSERT_TRUE(WaitFor([&] { return !received->reports.empty(); }));
  const webrtc::RTCStatsReport& remote = *received->reports[0];
  const auto* inbound = PcStatsRecordOfType<webrtc::RTCInboundRTPStreamStats>(remote);
  ASSERT_NE(inbound, nullptr) << remote.ToJson();
  EXPECT_EQ(*inbound->ssrc, *outbound->ssrc);
  EXPECT_EQ(*inbound->mediaType, "audio");
  ASSERT_EQ(inbound->trackId->rfind("RTCMediaStreamTrack_receiver_", 0), 0u);
  EXPECT_NE(remote.Get(*inbound->trackId), nullptr);

  // Audio levels: the two kinds the collector knows.
  auto levels = rtc::make_ref_counted<StatsCatcher>();
  a.pc->GetQuillStats("local-audio-level", levels.get());
  a.pc->GetQuillStats("Local-Audio-Level", levels.get());
  ASSERT_TRUE(WaitFor([&] { return !levels->reports.empty(); }));
  Pump();
  EXPECT_EQ(levels->reports.size(), 1u);
  a.pc->StopRtcEventLog();
}

TEST_F(VXPeerConnectionTest, LocalDescriptionCarriesTheEngineIceInactiveTimeout) {
  struct Case {
    int engine_value;
    std::optional<int> expected;
  };
  for (const Case& c : {Case{0, std::nullopt}, Case{15000, 15000}}) {
    Peer p;
    Make(&p);
    p.engine->global_context()->set_ice_inactive_timeout(c.engine_value);
    ASSERT_TRUE(p.pc->AddTrack(AudioTrack("mic"), {"s"}).ok());
    corvane_test::RtcLogCapture log;
    ASSERT_EQ(SetLocal(p, Create(p, true), SdpType::kOffer), "ok");
    EXPECT_EQ(p.pc->GetConfiguration().ice_inactive_timeout, c.expected) << c.engine_value;
    EXPECT_EQ(log.Contains("set ice_inactive_timeout15000"), c.expected.has_value());
  }
}

TEST_F(VXPeerConnectionTest, DataChannelsAreNumberedAndKeptButNeverOpen) {
  corvane_test::RtcLogCapture log;
  Peer sctp;
  Make(&sctp);
  const int before = sctp.observer.renegotiations;
  auto first = sctp.pc->CreateDataChannel("first", nullptr);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id(), -1);
  EXPECT_EQ(first->state(), webrtc::DataChannelInterface::kConnecting);
  EXPECT_FALSE(first->Send(webrtc::DataBuffer("hello")));
  EXPECT_EQ(sctp.observer.renegotiations, before + 1);
  ASSERT_TRUE(sctp.pc->CreateDataChannel("second", nullptr));
  EXPECT_EQ(sctp.observer.renegotiations, before + 1);

  struct Case {
    int id;
    int max_retransmits;
    int max_retransmit_time;
    bool made;
  };
  for (const Case& c : {Case{5, -1, -1, true}, Case{5, -1, -1, false}, Case{7, 1, 1, false},
                        Case{7, 1, -1, true}, Case{1023, -1, -1, true},
                        Case{1024, -1, -1, false}}) {
    webrtc::DataChannelInit init;
    init.id = c.id;
    init.maxRetransmits = c.max_retransmits;
    init.maxRetransmitTime = c.max_retransmit_time;
    EXPECT_EQ(static_cast<bool>(sctp.pc->CreateDataChannel("c", &init)), c.made) << c.id;
  }
  EXPECT_TRUE(log.Contains("AddSctpDataStream called when sctp_transport_ is NULL"));
  EXPECT_TRUE(log.Contains(
      "Failed to create a SCTP data channel because the id is already in use or out of range"));
  EXPECT_EQ(sctp.internal()->sctp_data_channels().size(), 5u);
  EXPECT_FALSE(sctp.internal()->sctp_transport_name());
  sctp.pc->Close();
  EXPECT_FALSE(sctp.pc->CreateDataChannel("late", nullptr));

  // RTP data channels: each tells the observer; labels are unique.
  Peer rtp;
  PeerConnectionInterface::RTCConfiguration config;
  config.enable_rtp_data_channel = true;
  Make(&rtp, config);
  const int rtp_before = rtp.observer.renegotiations;
  ASSERT_TRUE(rtp.pc->CreateDataChannel("x", nullptr));
  ASSERT_TRUE(rtp.pc->CreateDataChannel("y", nullptr));
  EXPECT_EQ(rtp.observer.renegotiations, rtp_before + 2);
  EXPECT_FALSE(rtp.pc->CreateDataChannel("x", nullptr));
  EXPECT_TRUE(log.Contains("DataChannel with label x already exists"));

  // No data at all.
  Peer none;
  webrtc::PeerConnectionFactoryInterface::Options options;
  options.disable_sctp_data_channels = true;
  Make(&none, {}, options);
  EXPECT_FALSE(none.pc->CreateDataChannel("x", nullptr));
  EXPECT_TRUE(log.Contains("InternalCreateDataChannel: Data is not supported in this call"));
}

TEST_F(VXPeerConnectionTest, UsageReportOnRequestAndPacketsOnlyForKnownSections) {
  Peer a, b;
  Make(&a);
  Make(&b);
  ASSERT_TRUE(a.pc->AddTrack(AudioTrack("a_mic"), {"streamA"}).ok());
  ASSERT_EQ(SetLocal(a, Create(a, true), SdpType::kOffer), "ok");
  ASSERT_TRUE(WaitFor([&] { return !a.observer.candidates.empty(); }));
  // A local description and a gathered candidate, nothing from the far
  // side: the pattern is reported at once on request.
  a.internal()->RequestUsagePatternReportForTesting();
  ASSERT_TRUE(WaitFor([&] { return !a.observer.usage_reports.empty(); }));
  EXPECT_EQ(a.observer.usage_reports[0] & 0xa0, 0xa0);

  char packet[12] = {static_cast<char>(0x80), 111};
  EXPECT_TRUE(a.pc->OnPacketReceived(packet, sizeof(packet), "audio"));
  EXPECT_FALSE(a.pc->OnPacketReceived(packet, sizeof(packet), "nope"));
  network_->Invoke<void>(RTC_FROM_HERE, [] {});
  rtc::SSLRole role;
  EXPECT_FALSE(a.internal()->GetSslRole("audio", &role));
  a.pc->Close();
  EXPECT_FALSE(a.pc->OnPacketReceived(packet, sizeof(packet), "audio"));
}


// ---- Unified Plan, rollback and the frozen candidate pool ----

PeerConnectionInterface::RTCConfiguration PcUnifiedPlanConfig() {
  PeerConnectionInterface::RTCConfiguration config;
  config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
  return config;
}

// "mid kind" per section, with " rejected" where it is.
std::vector<std::string> PcSectionsOf(const webrtc::SessionDescriptionInterface* desc) {
  std::vector<std::string> out;
  if (!desc) return out;
  for (const auto& c : desc->description()->contents()) {
    const auto* media = c.media_description();
    const char* kind = !media                                      ? "data"
                       : media->type() == cricket::MEDIA_TYPE_AUDIO ? "audio"
                       : media->type() == cricket::MEDIA_TYPE_VIDEO ? "video"
                                                                    : "data";
    out.push_back(c.name + " " + kind + (c.rejected ? " rejected" : ""));
  }
  return out;
}

bool PcBothConnected(Peer& a, Peer& b) {
  auto connected = [](PeerConnectionInterface::IceConnectionState s) {
    return s == PeerConnectionInterface::kIceConnectionConnected ||
           s == PeerConnectionInterface::kIceConnectionCompleted;
  };
  return connected(a.pc->ice_connection_state()) && connected(b.pc->ice_connection_state());
}

std::string PcRollback(Peer& p, bool local, const std::function<bool(const std::function<bool()>&)>& wait) {
  auto observer = rtc::make_ref_counted<SetObserver>();
  auto desc = std::make_unique<webrtc::JsepSessionDescription>(SdpType::kRollback);
  if (local) {
    p.pc->SetLocalDescription(observer.get(), desc.release());
  } else {
    p.pc->SetRemoteDescription(observer.get(), desc.release(), "");
  }
  wait([&] { return !observer->results.empty(); });
  return observer->results.size() == 1 ? observer->results[0] : "no single result";
}

TEST_F(VXPeerConnectionTest, UnifiedPlanPairsTransceiversRecyclesStoppedSectionsAndConnects) {
  Peer a, b;
  Make(&a, PcUnifiedPlanConfig());
  Make(&b, PcUnifiedPlanConfig());
  ASSERT_TRUE(a.pc && b.pc);
  // Unified Plan starts without transceivers; each track gets its own.
  EXPECT_TRUE(a.pc->GetTransceivers().empty());
  ASSERT_TRUE(a.pc->AddTrack(AudioTrack("a_mic"), {"streamA"}).ok());
  ASSERT_TRUE(a.pc->AddTrack(VideoTrack("a_cam"), {"streamA"}).ok());
  ASSERT_TRUE(b.pc->AddTrack(AudioTrack("b_mic"), {"streamB"}).ok());
  ASSERT_EQ(a.pc->GetTransceivers().size(), 2u);
  // Negotiation stays needed until it happens: one notification for both.
  EXPECT_EQ(a.observer.renegotiations, 1);

  Negotiate(a, b);
  EXPECT_EQ(a.pc->signaling_state(), PeerConnectionInterface::kStable);
  EXPECT_EQ(b.pc->signaling_state(), PeerConnectionInterface::kStable);
  EXPECT_EQ(PcSectionsOf(a.pc->local_description()),
            (std::vector<std::string>{"0 audio", "1 video"}));
  EXPECT_EQ(PcSectionsOf(b.pc->local_description()),
            (std::vector<std::string>{"0 audio", "1 video"}));
  // B's own audio transceiver took the offered audio section; the video one
  // was made for the offer and only receives.
  const auto bt = b.pc->GetTransceivers();
  ASSERT_EQ(bt.size(), 2u);
  EXPECT_EQ(bt[0]->mid(), std::optional<std::string>("0"));
  EXPECT_EQ(bt[0]->current_direction(), webrtc::RtpTransceiverDirection::kSendRecv);
  EXPECT_EQ(bt[1]->mid(), std::optional<std::string>("1"));
  EXPECT_EQ(bt[1]->media_type(), cricket::MEDIA_TYPE_VIDEO);
  EXPECT_EQ(bt[1]->current_direction(), webrtc::RtpTransceiverDirection::kRecvOnly);
  const auto at = a.pc->GetTransceivers();
  EXPECT_EQ(at[0]->current_direction(), webrtc::RtpTransceiverDirection::kSendRecv);
  EXPECT_EQ(at[1]->current_direction(), webrtc::RtpTransceiverDirection::kSendOnly);
  for (const char* event : {"track 0", "track 1", "add stream streamA"}) {
    EXPECT_NE(std::find(b.observer.events.begin(), b.observer.events.end(), event),
              b.observer.events.end())
        << event << " " << testing::PrintToString(b.observer.events);
  }
  EXPECT_FALSE(a.internal()->sdp_handler()->negotiation_needed());

  // Engine tracks on the worker: A sends audio and video and receives B's
  // audio; B the other way round. Each record carries its section's MID.
  for (Peer* p : {&a, &b}) {
    for (const EngineCall& call : p->engine->calls()) {
      EXPECT_EQ(call.thread, worker_.get()) << call.what;
    }
  }
  const auto a_calls = a.engine->call_texts();
  EXPECT_EQ(CountPrefix(a_calls, "create audio send"), 1u) << testing::PrintToString(a_calls);
  EXPECT_EQ(CountPrefix(a_calls, "create video send"), 1u);
  EXPECT_EQ(CountPrefix(a_calls, "create audio receive"), 1u);
  // B only receives video, so A receives none.
  EXPECT_EQ(CountPrefix(a_calls, "create video receive"), 0u);
  const auto b_calls = b.engine->call_texts();
  EXPECT_EQ(CountPrefix(b_calls, "create audio send"), 1u) << testing::PrintToString(b_calls);
  EXPECT_EQ(CountPrefix(b_calls, "create audio receive"), 1u);
  EXPECT_EQ(CountPrefix(b_calls, "create video receive"), 1u);
  EXPECT_EQ(CountPrefix(b_calls, "create video send"), 0u);
  const webrtc::SdpOfferAnswerHandler* bh = b.internal()->sdp_handler();
  ASSERT_EQ(bh->remote_video_tracks().size(), 1u);
  EXPECT_EQ(bh->remote_video_tracks()[0].media_kind, "1");
  EXPECT_EQ(bh->remote_video_tracks()[0].stream_id, "streamA");
  ASSERT_EQ(bh->local_audio_tracks().size(), 1u);
  EXPECT_EQ(bh->local_audio_tracks()[0].media_kind, "0");

  // ICE and DTLS connect over 127.0.0.1.
  ASSERT_TRUE(WaitFor([&] { return !a.observer.candidates.empty() && !b.observer.candidates.empty(); }));
  ASSERT_TRUE(WaitFor([&] {
    ExchangeCandidates(a, b);
    return PcBothConnected(a, b);
  }));
  EXPECT_NE(a.pc->GetTransceivers()[0]->sender()->dtls_transport(), nullptr);

  // A third transceiver gets section 2; stopped, its section is rejected on
  // both sides and B's partner transceiver stops too.
  auto extra = a.pc->AddTransceiver(cricket::MEDIA_TYPE_AUDIO);
  ASSERT_TRUE(extra.ok());
  // Flagged again once stable: the handler notifies once, and adding a
  // transceiver notifies on its own.
  EXPECT_TRUE(a.internal()->sdp_handler()->negotiation_needed());
  EXPECT_EQ(a.observer.renegotiations, 3);
  Negotiate(a, b);
  EXPECT_EQ(PcSectionsOf(a.pc->local_description()),
            (std::vector<std::string>{"0 audio", "1 video", "2 audio"}));
  ASSERT_EQ(b.pc->GetTransceivers().size(), 3u);
  extra.value()->Stop();
  Negotiate(a, b);
  EXPECT_EQ(PcSectionsOf(a.pc->local_description()),
            (std::vector<std::string>{"0 audio", "1 video", "2 audio rejected"}));
  EXPECT_EQ(PcSectionsOf(b.pc->remote_description()),
            (std::vector<std::string>{"0 audio", "1 video", "2 audio rejected"}));
  EXPECT_TRUE(b.pc->GetTransceivers()[2]->stopped());

  // The next new transceiver reuses the rejected section under a new MID;
  // the stopped ones let go of theirs.
  auto camera2 = a.pc->AddTransceiver(cricket::MEDIA_TYPE_VIDEO);
  ASSERT_TRUE(camera2.ok());
  Negotiate(a, b);
  EXPECT_EQ(PcSectionsOf(a.pc->local_description()),
            (std::vector<std::string>{"0 audio", "1 video", "3 video"}));
  EXPECT_EQ(PcSectionsOf(b.pc->local_description()),
            (std::vector<std::string>{"0 audio", "1 video", "3 video"}));
  EXPECT_EQ(camera2.value()->mid(), std::optional<std::string>("3"));
  EXPECT_FALSE(extra.value()->mid().has_value());
  EXPECT_FALSE(b.pc->GetTransceivers()[2]->mid().has_value());
  ASSERT_EQ(b.pc->GetTransceivers().size(), 4u);
  EXPECT_EQ(b.pc->GetTransceivers()[3]->mid(), std::optional<std::string>("3"));
  EXPECT_EQ(b.pc->GetTransceivers()[3]->current_direction(),
            webrtc::RtpTransceiverDirection::kRecvOnly);
  EXPECT_EQ(a.pc->signaling_state(), PeerConnectionInterface::kStable);
  EXPECT_EQ(b.pc->signaling_state(), PeerConnectionInterface::kStable);
  // Everything runs over the bundled transport that connected first.
  EXPECT_TRUE(PcBothConnected(a, b));
  EXPECT_EQ(a.pc->GetTransceivers()[3]->sender()->dtls_transport(),
            a.pc->GetTransceivers()[0]->sender()->dtls_transport());
}

TEST_F(VXPeerConnectionTest, UnifiedPlanRefusesTwoTracksInOneSectionAndUnpairableSections) {
  Peer a, b;
  Make(&a);  // Plan B: two audio tracks share one section.
  Make(&b, PcUnifiedPlanConfig());
  ASSERT_TRUE(a.pc && b.pc);
  ASSERT_TRUE(a.pc->AddTrack(AudioTrack("m1"), {"s1"}).ok());
  ASSERT_TRUE(a.pc->AddTrack(AudioTrack("m2"), {"s2"}).ok());
  const std::string offer = Create(a, true);
  EXPECT_EQ(SetRemote(b, offer, SdpType::kOffer),
            "INVALID_PARAMETER Failed to set remote offer sdp: Media section has more than one "
            "track specified with a=ssrc lines which is not supported with Unified Plan.");
  EXPECT_EQ(b.pc->signaling_state(), PeerConnectionInterface::kStable);

  // Pairing refusals: a section of another kind than the transceiver of its
  // MID, and a local section that no transceiver was offered for.
  ASSERT_TRUE(b.pc->AddTrack(AudioTrack("b_mic"), {"sB"}).ok());
  ASSERT_EQ(SetLocal(b, Create(b, true), SdpType::kOffer), "ok");
  ASSERT_EQ(b.pc->GetTransceivers()[0]->mid(), std::optional<std::string>("0"));
  webrtc::SdpOfferAnswerHandler* handler = b.internal()->sdp_handler();
  struct PairingCase {
    const char* name;
    webrtc::SdpOfferAnswerHandler::Source source;
    const char* mid;
    size_t index;
    const char* message;
  };
  const PairingCase pairing[] = {
      {"kinds differ", webrtc::SdpOfferAnswerHandler::Source::kRemote, "0", 0,
       "Transceiver type does not match media description type."},
      {"no transceiver at the index", webrtc::SdpOfferAnswerHandler::Source::kLocal, "7", 5,
       "Transceiver not found based on m-line index"},
  };
  for (const PairingCase& c : pairing) {
    cricket::ContentInfo video;
    video.name = c.mid;
    video.description = std::make_unique<cricket::VideoContentDescription>();
    auto paired = handler->AssociateTransceiver(c.source, SdpType::kOffer, c.index, video,
                                                nullptr, nullptr);
    ASSERT_FALSE(paired.ok()) << c.name;
    EXPECT_EQ(paired.error().type(), webrtc::RTCErrorType::INVALID_PARAMETER) << c.name;
    EXPECT_EQ(std::string(paired.error().message()), c.message) << c.name;
  }
  EXPECT_EQ(b.pc->GetTransceivers().size(), 1u);
  EXPECT_EQ(b.pc->GetTransceivers()[0]->mid(), std::optional<std::string>("0"));
}

TEST_F(VXPeerConnectionTest, UnifiedPlanPairingUnderMaxBundleAndPastDataSections) {
  Peer p;
  auto config = PcUnifiedPlanConfig();
  config.bundle_policy = PeerConnectionInterface::kBundlePolicyMaxBundle;
  Make(&p, config);
  ASSERT_TRUE(p.pc);
  auto sdesc = std::make_unique<cricket::SessionDescription>();
  sdesc->AddContent("0", cricket::MediaProtocolType::kRtp, false,
                    std::make_unique<cricket::AudioContentDescription>());
  auto offer = sdp_test::Wrap(std::move(sdesc), SdpType::kOffer);
  webrtc::SdpOfferAnswerHandler* handler = p.internal()->sdp_handler();
  const webrtc::RTCError refused = handler->UpdateTransceiversAndDataChannels(
      webrtc::SdpOfferAnswerHandler::Source::kRemote, *offer, nullptr, nullptr, {});
  EXPECT_EQ(refused.type(), webrtc::RTCErrorType::INVALID_PARAMETER);
  EXPECT_EQ(std::string(refused.message()),
            "max-bundle configured but session description has no BUNDLE group");
  EXPECT_TRUE(p.pc->GetTransceivers().empty());
  // An answer is paired: the remote section gets a receiving transceiver.
  auto answer_desc = std::make_unique<cricket::SessionDescription>();
  answer_desc->AddContent("0", cricket::MediaProtocolType::kRtp, false,
                          std::make_unique<cricket::AudioContentDescription>());
  auto answer = sdp_test::Wrap(std::move(answer_desc), SdpType::kAnswer);
  EXPECT_TRUE(handler
                  ->UpdateTransceiversAndDataChannels(
                      webrtc::SdpOfferAnswerHandler::Source::kRemote, *answer, nullptr, nullptr, {})
                  .ok());
  ASSERT_EQ(p.pc->GetTransceivers().size(), 1u);
  EXPECT_EQ(p.pc->GetTransceivers()[0]->mid(), std::optional<std::string>("0"));
  EXPECT_EQ(p.pc->GetTransceivers()[0]->direction(), webrtc::RtpTransceiverDirection::kRecvOnly);

  // A data section between media sections does not end the pairing.
  auto mixed_desc = std::make_unique<cricket::SessionDescription>();
  mixed_desc->AddContent("0", cricket::MediaProtocolType::kRtp, false,
                         std::make_unique<cricket::AudioContentDescription>());
  mixed_desc->AddContent("1", cricket::MediaProtocolType::kSctp, true,
                         std::make_unique<cricket::DataContentDescription>());
  mixed_desc->AddContent("2", cricket::MediaProtocolType::kRtp, false,
                         std::make_unique<cricket::VideoContentDescription>());
  cricket::ContentGroup bundle(cricket::GROUP_TYPE_BUNDLE);
  bundle.AddContentName("0");
  mixed_desc->AddGroup(bundle);
  auto mixed = sdp_test::Wrap(std::move(mixed_desc), SdpType::kOffer);
  const auto groups = webrtc::SdpOfferAnswerHandler::GetBundleGroupsByMid(mixed->description());
  EXPECT_TRUE(handler
                  ->UpdateTransceiversAndDataChannels(
                      webrtc::SdpOfferAnswerHandler::Source::kRemote, *mixed, nullptr, nullptr,
                      groups)
                  .ok());
  ASSERT_EQ(p.pc->GetTransceivers().size(), 2u);
  EXPECT_EQ(p.pc->GetTransceivers()[1]->mid(), std::optional<std::string>("2"));
  EXPECT_EQ(p.pc->GetTransceivers()[1]->media_type(), cricket::MEDIA_TYPE_VIDEO);
}

TEST_F(VXPeerConnectionTest, UnifiedPlanOfferToReceiveOptionsChangeTheTransceivers) {
  Peer p;
  Make(&p, PcUnifiedPlanConfig());
  ASSERT_TRUE(p.pc);
  ASSERT_TRUE(p.pc->AddTrack(AudioTrack("mic"), {"s"}).ok());
  const int notified = p.observer.renegotiations;
  auto offer_with = [&](int audio, int video) {
    PeerConnectionInterface::RTCOfferAnswerOptions options;
    options.offer_to_receive_audio = audio;
    options.offer_to_receive_video = video;
    auto observer = rtc::make_ref_counted<CreateObserver>();
    p.pc->CreateOffer(observer.get(), options);
    EXPECT_TRUE(WaitFor([&] { return !observer->results.empty(); }));
    return observer;
  };
  // Out of range is refused before anything changes.
  auto refused = offer_with(2, -1);
  EXPECT_EQ(refused->results,
            std::vector<std::string>{"INVALID_PARAMETER CreateOffer called with invalid options."});
  EXPECT_EQ(p.pc->GetTransceivers().size(), 1u);

  // 0 takes receiving away from the audio transceiver, 1 adds a receiving
  // video one; neither asks for another negotiation.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto made = offer_with(0, 1);
    ASSERT_EQ(made->results, std::vector<std::string>{"ok"});
    const auto t = p.pc->GetTransceivers();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0]->direction(), webrtc::RtpTransceiverDirection::kSendOnly);
    EXPECT_EQ(t[1]->media_type(), cricket::MEDIA_TYPE_VIDEO);
    EXPECT_EQ(t[1]->direction(), webrtc::RtpTransceiverDirection::kRecvOnly);
    ASSERT_TRUE(made->description);
    const auto& sections = made->description->description()->contents();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].media_description()->direction(),
              webrtc::RtpTransceiverDirection::kSendOnly);
    EXPECT_EQ(sections[1].media_description()->direction(),
              webrtc::RtpTransceiverDirection::kRecvOnly);
    EXPECT_NE(sections[0].name, sections[1].name);
  }
  EXPECT_EQ(p.observer.renegotiations, notified);
}

TEST_F(VXPeerConnectionTest, RollbackOfALocalOrRemoteOfferRestoresTheStableState) {
  struct Case {
    const char* name;
    bool unified;
    bool local;
  };
  const Case cases[] = {
      {"plan b, local offer", false, true},
      {"plan b, remote offer", false, false},
      {"unified plan, local offer", true, true},
      {"unified plan, remote offer", true, false},
  };
  auto wait = [this](const std::function<bool()>& done) { return WaitFor(done); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer a, b;
    const auto config = c.unified ? PcUnifiedPlanConfig() : PeerConnectionInterface::RTCConfiguration();
    Make(&a, config);
    Make(&b, config);
    ASSERT_TRUE(a.pc && b.pc);
    ASSERT_TRUE(a.pc->AddTrack(AudioTrack("a_mic"), {"streamA"}).ok());
    Negotiate(a, b);
    // Nothing to roll back while stable.
    EXPECT_EQ(PcRollback(a, true, wait),
              "INTERNAL_ERROR Failed to set local  sdp: Called in wrong state: kStable");

    ASSERT_TRUE(a.pc->AddTrack(VideoTrack("a_cam"), {"streamA"}).ok());
    const std::string offer = Create(a, true);
    Peer& side = c.local ? a : b;
    const size_t tracks_before = side.engine->live_tracks();
    const size_t transceivers_before = side.pc->GetTransceivers().size();
    const auto sections_before = PcSectionsOf(side.pc->local_description());
    if (c.local) {
      ASSERT_EQ(SetLocal(a, offer, SdpType::kOffer), "ok");
      EXPECT_EQ(a.pc->signaling_state(), PeerConnectionInterface::kHaveLocalOffer);
    } else {
      ASSERT_EQ(SetRemote(b, offer, SdpType::kOffer), "ok");
      EXPECT_EQ(b.pc->signaling_state(), PeerConnectionInterface::kHaveRemoteOffer);
      // The other side's rollback is refused in this state.
      EXPECT_EQ(PcRollback(b, true, wait),
                "INTERNAL_ERROR Failed to set local  sdp: Called in wrong state: "
                "kHaveRemoteOffer");
    }
    EXPECT_GT(side.engine->live_tracks(), tracks_before);

    EXPECT_EQ(PcRollback(side, c.local, wait), "ok");
    EXPECT_EQ(side.pc->signaling_state(), PeerConnectionInterface::kStable);
    EXPECT_EQ(side.pc->pending_local_description(), nullptr);
    EXPECT_EQ(side.pc->pending_remote_description(), nullptr);
    EXPECT_EQ(PcSectionsOf(side.pc->local_description()), sections_before);
    // The engine track made for the offer is gone, and so is a transceiver
    // made for a remote offer.
    EXPECT_EQ(side.engine->live_tracks(), tracks_before);
    EXPECT_EQ(side.pc->GetTransceivers().size(), transceivers_before);

    // The same change negotiates afterwards.
    Negotiate(a, b);
    EXPECT_EQ(a.pc->signaling_state(), PeerConnectionInterface::kStable);
    EXPECT_EQ(b.pc->signaling_state(), PeerConnectionInterface::kStable);
    EXPECT_EQ(CountPrefix(b.engine->call_texts(), "create video receive"), c.local ? 1u : 2u)
        << testing::PrintToString(b.engine->call_texts());
    EXPECT_EQ(b.engine->live_tracks(), 2u);
  }
}

TEST_F(VXPeerConnectionTest, CandidatePoolIsFrozenOnceALocalDescriptionExists) {
  Peer p;
  PeerConnectionInterface::RTCConfiguration config;
  config.ice_candidate_pool_size = 1;
  Make(&p, config);
  ASSERT_TRUE(p.pc);
  cricket::PortAllocator* allocator = p.internal()->PortAllocatorOf();
  auto on_network = [this](auto f) { return network_->Invoke<decltype(f())>(RTC_FROM_HERE, f); };
  // The oldest pooled session, known by its random ICE ufrag ("" when none).
  auto pooled = [&] {
    return on_network([&] {
      const cricket::PortAllocatorSession* s = allocator->GetPooledSession();
      return s ? s->ice_ufrag() : std::string();
    });
  };
  auto stun_on = [](int port) {
    PeerConnectionInterface::IceServer server;
    server.urls = {"stun:127.0.0.1:" + std::to_string(port)};
    return server;
  };

  // The pooled session gathers ahead; its candidates are in the statistics.
  webrtc::RTCError error;
  const std::string first = pooled();
  ASSERT_FALSE(first.empty());
  std::vector<cricket::CandidateStats> pooled_stats;
  ASSERT_TRUE(WaitFor([&] {
    pooled_stats = p.internal()->GetPooledCandidateStats();
    return !pooled_stats.empty();
  }));
  EXPECT_EQ(pooled_stats[0].candidate.address().ipaddr().ToString(), "127.0.0.1");

  // Before any description the pool follows the configuration: other
  // servers gather it afresh, and its size may change.
  auto changed = p.pc->GetConfiguration();
  changed.servers = {stun_on(3478)};
  ASSERT_TRUE(p.pc->SetConfiguration(changed, &error)) << error.message();
  EXPECT_NE(pooled(), first);
  changed.ice_candidate_pool_size = 2;
  ASSERT_TRUE(p.pc->SetConfiguration(changed, &error)) << error.message();
  EXPECT_EQ(on_network([&] { return allocator->pooled_session_count(); }), 2u);
  EXPECT_FALSE(on_network([&] { return allocator->candidate_pool_frozen(); }));

  ASSERT_TRUE(p.pc->AddTrack(AudioTrack("mic"), {"s"}).ok());
  ASSERT_EQ(SetLocal(p, Create(p, true), SdpType::kOffer), "ok");

  // The first change after the local description freezes the pool: other
  // servers no longer touch it.
  const size_t kept = on_network([&] { return allocator->pooled_session_count(); });
  const std::string frozen = pooled();
  changed.servers = {stun_on(3479)};
  ASSERT_TRUE(p.pc->SetConfiguration(changed, &error)) << error.message();
  EXPECT_TRUE(on_network([&] { return allocator->candidate_pool_frozen(); }));
  EXPECT_EQ(on_network([&] { return allocator->pooled_session_count(); }), kept);
  EXPECT_EQ(pooled(), frozen);

  // Its size is refused, by the configuration check and by the allocator.
  changed.ice_candidate_pool_size = 3;
  EXPECT_FALSE(p.pc->SetConfiguration(changed, &error));
  EXPECT_EQ(error.type(), webrtc::RTCErrorType::INVALID_MODIFICATION);
  EXPECT_EQ(std::string(error.message()),
            "Can't change candidate pool size after calling SetLocalDescription");
  EXPECT_EQ(p.pc->GetConfiguration().ice_candidate_pool_size, 2);
  EXPECT_FALSE(on_network([&] {
    return webrtc::ReconfigurePortAllocator_n(allocator, {}, {}, PeerConnectionInterface::kAll, 3,
                                              false, true);
  }));
  EXPECT_EQ(on_network([&] { return allocator->candidate_pool_size(); }), 2);
}

TEST_F(VXPeerConnectionTest, TurnEntriesCarryTheConnectionsCertificateVerifier) {
  struct RefusingVerifier : rtc::SSLCertificateVerifier {
    bool Verify(const rtc::SSLCertificate&) override { return false; }
  };
  Peer p;
  Make(&p);
  ASSERT_TRUE(p.factory);
  PcObserver observer;
  webrtc::PeerConnectionDependencies deps(&observer);
  deps.allocator = network_->Invoke<std::unique_ptr<cricket::BasicPortAllocator>>(
      RTC_FROM_HERE, [this] { return std::make_unique<cricket::BasicPortAllocator>(&nm_); });
  cricket::PortAllocator* allocator = deps.allocator.get();
  auto verifier = std::make_unique<RefusingVerifier>();
  rtc::SSLCertificateVerifier* expected = verifier.get();
  deps.tls_cert_verifier = std::move(verifier);
  PeerConnectionInterface::RTCConfiguration config;
  PeerConnectionInterface::IceServer turn;
  turn.urls = {"turns:127.0.0.1:5349", "turn:127.0.0.1:3478?transport=udp"};
  turn.username = "user";
  turn.password = "secret";
  config.servers = {turn};
  auto pc = p.factory->CreatePeerConnection(config, std::move(deps));
  ASSERT_TRUE(pc);
  auto entries = [&] {
    return network_->Invoke<std::vector<cricket::RelayServerConfig>>(
        RTC_FROM_HERE, [allocator] { return allocator->turn_servers(); });
  };
  for (const char* step : {"initialized", "reconfigured"}) {
    SCOPED_TRACE(step);
    const auto relays = entries();
    ASSERT_FALSE(relays.empty());
    for (const auto& relay : relays) EXPECT_EQ(relay.tls_cert_verifier, expected);
    if (std::string(step) == "initialized") {
      auto changed = pc->GetConfiguration();
      changed.servers[0].urls = {"turns:127.0.0.1:5350"};
      webrtc::RTCError error;
      ASSERT_TRUE(pc->SetConfiguration(changed, &error)) << error.message();
      ASSERT_EQ(entries().size(), 1u);
    }
  }
  pc->Close();
}

TEST_F(VXPeerConnectionTest, EventLogFileHandleIsTakenAndClosedThoughTheNullLogRefuses) {
  Peer p;
  Make(&p);
  ASSERT_TRUE(p.pc);
  for (int64_t max_size : {int64_t{-1}, int64_t{0}, int64_t{4096}}) {
    SCOPED_TRACE(max_size);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* file = fdopen(fds[1], "w");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(p.pc->StartRtcEventLog(file, max_size));
    // The only write end is closed: the reader sees the end at once.
    char byte = 0;
    EXPECT_EQ(read(fds[0], &byte, 1), 0);
    close(fds[0]);
  }
  p.pc->StopRtcEventLog();
}

TEST(RtcEventLogOutputFileTest, WritesUpToTheLimitAndOwnsTheFile) {
  struct Case {
    const char* name;
    size_t limit;
    std::vector<std::string> writes;
    std::vector<bool> accepted;
    std::string content;
  };
  const Case cases[] = {
      {"no limit", 0, {"ab", "cde"}, {true, true}, "abcde"},
      {"a write past the limit is dropped", 4, {"ab", "cde", "cd", "x"},
       {true, false, true, false}, "abcd"},
      {"exactly the limit", 3, {"abc"}, {true}, "abc"},
      {"empty writes", 1, {"", "a", ""}, {true, true, true}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char* buffer = nullptr;
    size_t length = 0;
    FILE* memory = open_memstream(&buffer, &length);
    ASSERT_NE(memory, nullptr);
    {
      webrtc::RtcEventLogOutputFile output(memory, c.limit);
      std::vector<bool> accepted;
      for (const std::string& w : c.writes) accepted.push_back(output.Write(w));
      EXPECT_EQ(accepted, c.accepted);
      EXPECT_TRUE(output.IsActive());
      EXPECT_EQ(output.written_bytes(), c.content.size());
    }
    // Destroying the output closed the stream, which hands over its bytes.
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer, length), c.content);
    free(buffer);
  }
  webrtc::RtcEventLogOutputFile none(nullptr, 0);
  EXPECT_FALSE(none.IsActive());
  EXPECT_FALSE(none.Write("a"));
}

}  // namespace
}  // namespace pc_test
