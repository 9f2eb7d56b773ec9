// The rooms' publishers and subscribers as the stream layer makes them:
// negotiating on the real session multiplexer over a scripted peer
// connection, with the media manager played by a double, requests read from
// the bus and acknowledgements read by the signaling catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/engine/event_report_entries.h"
#include "rtc/engine/log_report.h"
#include "rtc/media/room_media_state_notifier.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/stats/rtc_log_room_stats.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/stream/mux_room_stream_layer.h"
#include "rtc/stream/mux_stream_publisher.h"
#include "rtc/stream/mux_stream_subscriber.h"
#include "rtc/util/logsdk/event_log.pb.h"
#include "rtc/util/logsdk/log_sdk_handoff.h"
#include "rtc/util/quill_basic_utils.h"
#include "src/vexa/base/vx_message.h"
#include "webrtc/rtc_base/time_utils.h"
#include "tests/fakes/frame_trace_double.h"
#include "tests/fakes/log_sdk_recorder.h"
#include "tests/rtc/stream/room_stream_test_engine.h"

namespace vedodado::testing {
namespace {

using signaling::PublishAck;
using signaling::PublishRequest;
using signaling::SubscribeAck;
using signaling::SubscribeRequest;

const char kPublishedSsrcs[] =
    "a=ssrc:1111 cname:x\r\na=ssrc:1111 msid:main-1 audio0\r\n";

std::string AnswerJson(int code, const std::string& key, int sequence = 0,
                       const std::string& extra = std::string()) {
  std::string json = "{\"code\":" + std::to_string(code) + extra;
  if (!key.empty()) {
    json += ",\"" + key + "\":{\"type\":\"answer\",\"sdp\":\"" +
            "v=0\\r\\no=- 2 2 IN IP4 127.0.0.1\\r\\ns=-\\r\\nt=0 0\\r\\n"
            "m=audio 9 RTP/AVPF 111\\r\\nc=IN IP4 0.0.0.0\\r\\na=mid:audio\\r\\n"
            "a=sendrecv\\r\\na=rtcp-mux\\r\\na=rtpmap:111 opus/48000/2\\r\\n\"," +
            "\"peerConnectionId\":\"pc\",\"sequenceId\":" + std::to_string(sequence) + "}";
  }
  return json + "}";
}

class RoomStreamObjectsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    engine_.RunOnWorker([this] {
      publisher_.reset();
      subscriber_.reset();
    });
  }

  // Makes the main publication "main-1" of user "alice" in room "room-1".
  // Without video the stream's local media stream has no video track.
  MuxStreamPublisher* MakePublisher(bool in_room = true, bool with_video = true) {
    engine_.RunOnWorker([&] {
      LocalStreamDescription description;
      description.stream_id = "main-1";
      description.user_id = "alice";
      description.room_id = "room-1";
      description.user_id2 = "alice";
      description.session_id = "sess-1";
      const std::string id = engine_.layer()->CreateLocalMediaStream(description);
      ASSERT_EQ(id, "main-1");
      if (!with_video) engine_.media().local[id]->video.reset();
      StreamPublisherParams params;
      params.event_sink = events_;
      params.owner = &owner_;
      params.in_room = in_room;
      params.channel_name = "main";
      publisher_ = engine_.layer()->CreatePublisher(id, params);
    });
    auto* publisher = dynamic_cast<MuxStreamPublisher*>(publisher_.get());
    if (publisher) {
      engine_.RunOnWorker([&] { publisher->SetRetryScheduler(scheduler_); });
    }
    return publisher;
  }

  // Starts it and answers the peer connection's offer: the publish request.
  std::shared_ptr<PublishRequest> StartPublishing(MuxStreamPublisher* publisher) {
    engine_.RunOnWorker([&] { publisher->Start(); });
    EXPECT_TRUE(engine_.AnswerOffer(mux_test::OfferText("2", kPublishedSsrcs)));
    return engine_.LastRequest<PublishRequest>("publish");
  }

  void PublishAckOf(MuxStreamPublisher* publisher, const std::string& json,
                    const std::shared_ptr<PublishRequest>& request) {
    auto ack = RoomStreamTestEngine::ReadAck<PublishAck>(signaling::kAckPublish, json);
    ASSERT_NE(ack, nullptr);
    engine_.RunOnWorker([&] { publisher->OnSignalingPublishAck(*ack, *request); });
    engine_.Flush();
  }

  MuxStreamSubscriber* MakeSubscriber() {
    engine_.RunOnWorker([&] {
      StreamSubscriberParams params;
      params.record.user_id = "bob";
      params.record.stream_id = "bob-main";
      params.record.audio = true;
      params.record.video = true;
      params.event_sink = events_;
      params.owner = &owner_;
      params.in_room = true;
      params.subscribe_fallback_option = 2;
      params.room_id = "room-1";
      params.room_session_id = "sess-1";
      params.local_user_id = "alice";
      subscriber_ = engine_.layer()->CreateSubscriber(params);
    });
    auto* subscriber = dynamic_cast<MuxStreamSubscriber*>(subscriber_.get());
    if (subscriber) {
      engine_.RunOnWorker([&] { subscriber->SetRetryScheduler(scheduler_); });
    }
    return subscriber;
  }

  int32_t StateOf(StreamNegotiation* stream) {
    int32_t state = -1;
    engine_.RunOnWorker([&] { state = stream->state(); });
    return state;
  }

  RoomStreamTestEngine engine_;
  std::shared_ptr<RecordingRoomEvents> events_ = std::make_shared<RecordingRoomEvents>();
  std::shared_ptr<HeldRetryScheduler> scheduler_ = std::make_shared<HeldRetryScheduler>();
  RecordingOwner owner_;
  std::unique_ptr<StreamPublisher> publisher_;
  std::unique_ptr<StreamSubscriber> subscriber_;
};

TEST_F(RoomStreamObjectsTest, PublisherSendsThePeerConnectionsOfferAndAppliesTheAnswer) {
  MuxStreamPublisher* publisher = MakePublisher();
  ASSERT_NE(publisher, nullptr);
  std::shared_ptr<PublishRequest> request = StartPublishing(publisher);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(StateOf(publisher), 3);
  EXPECT_EQ(request->roomId, "room-1");
  EXPECT_EQ(request->sessionId, "sess-1");
  EXPECT_EQ(request->eventSessionId.size(), 32u);
  EXPECT_EQ(request->state, "relay");
  EXPECT_EQ(request->sdpInfo.type, "offer");
  EXPECT_EQ(request->sdpInfo.msid, "main-1");
  EXPECT_EQ(request->initStreamId, "main-1");
  EXPECT_NE(request->sdpInfo.sdp.find("a=ssrc:1111 msid:main-1"), std::string::npos);
  EXPECT_EQ(request->attributes.sourceSSRCs.audio, 1111u);
  EXPECT_EQ(request->peerConnectionId, engine_.mux()->GetPeerConnectionId());
  EXPECT_TRUE(request->streamId.empty());
  EXPECT_EQ(engine_.media().local["main-1"]->starts, 1);

  PublishAckOf(publisher, AnswerJson(200, "relayMessage", 5, ",\"streamId\":\"srv-7\""), request);
  EXPECT_EQ(StateOf(publisher), 6);
  EXPECT_EQ(publisher->stream_id(), "srv-7");
  ASSERT_FALSE(engine_.pc()->remote_texts.empty());
  EXPECT_NE(engine_.pc()->remote_texts.back().find("opus/48000/2"), std::string::npos);
  EXPECT_EQ(events_->Take(), std::vector<std::string>{"published alice"});

  // A second start while negotiated is refused.
  int32_t again = 0;
  engine_.RunOnWorker([&] { again = publisher->StartPublish(); });
  EXPECT_EQ(again, -1);

  // Stop withdraws the stream from the service and the multiplexer.
  engine_.RunOnWorker([&] { publisher->Stop(true); });
  auto unpublish = engine_.LastRequest<signaling::UnpublishRequest>("unpublish");
  ASSERT_NE(unpublish, nullptr);
  EXPECT_EQ(unpublish->streamId, "srv-7");
  EXPECT_EQ(unpublish->initStreamId, "main-1");
  EXPECT_EQ(StateOf(publisher), 0);
  EXPECT_EQ(engine_.media().local["main-1"]->stops, 1);
  int32_t idle_stop = 0;
  engine_.RunOnWorker([&] { idle_stop = publisher->StopPublish(true); });
  EXPECT_EQ(idle_stop, -1);
  EXPECT_EQ(engine_.Requests("unpublish").size(), 1u);
}

TEST_F(RoomStreamObjectsTest, PublishAckCodesReachTheRoomAsTheirPublicCodes) {
  struct Case {
    int code;
    std::vector<std::string> events;
    std::vector<std::string> drops;
    int32_t state;
  };
  const std::vector<Case> cases = {
      {503, {"warning -2002", "state alice -2002"}, {}, 2},
      {403, {"error -1002", "state alice -1002"}, {}, 4},
      {414, {"warning -2007", "state alice -2007"}, {}, 4},
      {427, {"error -1080", "state alice -1080"}, {"main"}, 4},
      {428, {"error -1080", "state alice -1080"}, {"main"}, 4},
      {404, {}, {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    MuxStreamPublisher* publisher = MakePublisher();
    ASSERT_NE(publisher, nullptr);
    std::shared_ptr<PublishRequest> request = StartPublishing(publisher);
    ASSERT_NE(request, nullptr);
    owner_.drops.clear();
    PublishAckOf(publisher, AnswerJson(c.code, ""), request);
    EXPECT_EQ(events_->Take(), c.events);
    EXPECT_EQ(owner_.drops, c.drops);
    EXPECT_EQ(StateOf(publisher), c.state);
    engine_.RunOnWorker([&] {
      publisher_.reset();
      engine_.layer()->RemoveLocalMediaStream("main-1");
    });
    scheduler_->pending.clear();
  }
}

TEST_F(RoomStreamObjectsTest, AnAckOfAnotherEventSessionIsIgnored) {
  MuxStreamPublisher* publisher = MakePublisher();
  ASSERT_NE(publisher, nullptr);
  std::shared_ptr<PublishRequest> request = StartPublishing(publisher);
  ASSERT_NE(request, nullptr);
  auto stale = std::make_shared<PublishRequest>(*request);
  stale->eventSessionId = "other";
  PublishAckOf(publisher, AnswerJson(200, "relayMessage", 5, ",\"streamId\":\"srv-7\""), stale);
  EXPECT_EQ(StateOf(publisher), 3);
  EXPECT_TRUE(publisher->stream_id().empty());
  EXPECT_TRUE(events_->Take().empty());
}

TEST_F(RoomStreamObjectsTest, FiveHundredAnswersAreResentWithTheBackOffUntilTheBudgetIsSpent) {
  MuxStreamPublisher* publisher = MakePublisher();
  ASSERT_NE(publisher, nullptr);
  std::shared_ptr<PublishRequest> request = StartPublishing(publisher);
  ASSERT_NE(request, nullptr);
  int warnings = 0;
  for (int answer = 1; answer <= 18; ++answer) {
    PublishAckOf(publisher, AnswerJson(503, ""), request);
    EXPECT_EQ(StateOf(publisher), 2);
    for (const std::string& line : events_->Take()) warnings += line == "warning -2002";
    std::function<void()> resend = scheduler_->TakeOldest();
    if (answer == 18) {
      EXPECT_FALSE(resend) << "no resend once the budget is spent";
      break;
    }
    ASSERT_TRUE(resend) << answer;
    engine_.RunOnWorker(resend);
    EXPECT_EQ(StateOf(publisher), 3);
    request = engine_.LastRequest<PublishRequest>("publish");
  }
  const std::vector<int64_t> expected = {200,  400,  800,  1600, 3200, 5000, 5000, 5000, 5000,
                                         5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000};
  EXPECT_EQ(scheduler_->posted_delays_ms, expected);
  // One publish and seventeen resends of the same offer.
  const std::vector<RoomStreamTestEngine::Request> sent = engine_.Requests("publish");
  ASSERT_EQ(sent.size(), 18u);
  for (const auto& r : sent) {
    EXPECT_EQ(std::dynamic_pointer_cast<PublishRequest>(r)->sdpInfo.sdp,
              std::dynamic_pointer_cast<PublishRequest>(sent.front())->sdpInfo.sdp);
  }
  // Every answer warns once, and every third attempt once more (3rd … 15th).
  EXPECT_EQ(warnings, 18 + 5);
  // A 200 answer resets the back-off.
  PublishAckOf(publisher, AnswerJson(200, "", 0, ",\"streamId\":\"srv-7\""), request);
  engine_.RunOnWorker([&] {
    EXPECT_EQ(publisher->retry_delay_ms(), 100u);
    EXPECT_EQ(publisher->retry_total_ms(), 0u);
  });
}

TEST_F(RoomStreamObjectsTest, AStreamDestroyedDuringABackOffLeavesNoTaskBehind) {
  MuxStreamPublisher* publisher = MakePublisher();
  ASSERT_NE(publisher, nullptr);
  std::shared_ptr<PublishRequest> request = StartPublishing(publisher);
  ASSERT_NE(request, nullptr);
  PublishAckOf(publisher, AnswerJson(502, ""), request);
  ASSERT_EQ(scheduler_->pending.size(), 1u);
  // Keep the task as a queue would have held it, then destroy the stream.
  std::function<void()> held = scheduler_->pending.begin()->second.second;
  engine_.RunOnWorker([&] { publisher_.reset(); });
  EXPECT_TRUE(scheduler_->pending.empty());
  EXPECT_EQ(scheduler_->cancelled, 1);
  const size_t publishes = engine_.Requests("publish").size();
  engine_.RunOnWorker(held);
  EXPECT_EQ(engine_.Requests("publish").size(), publishes);
  // The destroyed publisher, still negotiating, withdrew its stream.
  EXPECT_EQ(engine_.Requests("unpublish").size(), 1u);
}

TEST_F(RoomStreamObjectsTest, AttributeChangesFollowThePublishState) {
  MuxStreamPublisher* publisher = MakePublisher(/*in_room=*/true, /*with_video=*/false);
  ASSERT_NE(publisher, nullptr);
  std::shared_ptr<PublishRequest> request = StartPublishing(publisher);
  ASSERT_NE(request, nullptr);
  // In flight: kept until the 200 answer, and the channel change with it.
  engine_.RunOnWorker([&] {
    publisher->SetPublishState(0x0001);
    publisher->SetChannelName("side");
  });
  EXPECT_TRUE(engine_.Requests("updateStreamAttributes").empty());
  PublishAckOf(publisher, AnswerJson(200, "relayMessage", 5, ",\"streamId\":\"srv-7\""), request);
  auto update =
      engine_.LastRequest<signaling::UpdateStreamAttributesRequest>("updateStreamAttributes");
  ASSERT_NE(update, nullptr);
  EXPECT_TRUE(update->attributes.audiostream);
  EXPECT_FALSE(update->attributes.videostream);
  EXPECT_EQ(update->streamId, "srv-7");
  const std::string text = JsonToString(update->ToJson());
  EXPECT_EQ(text.find("channelName"), std::string::npos);
  EXPECT_EQ(text.find("sourceSSRCs"), std::string::npos);
  auto channel = engine_.LastRequest<signaling::UpdatePublishStreamChannelRequest>(
      "updatePublishStreamChannel");
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->pubChannel, "side");
  // Negotiated: a change goes out at once, an unchanged value sends nothing.
  engine_.RunOnWorker([&] {
    publisher->SetPublishState(0x0101);
    publisher->SetAudioSyncClientId("carol");
    publisher->SetAudioSyncClientId("carol");
    publisher->SetChannelName("side");
  });
  EXPECT_EQ(engine_.Requests("updateStreamAttributes").size(), 3u);
  EXPECT_EQ(engine_.Requests("updatePublishStreamChannel").size(), 1u);
}

TEST_F(RoomStreamObjectsTest, NotInTheRoomThePublishIsBuiltButNotSent) {
  MuxStreamPublisher* publisher = MakePublisher(/*in_room=*/false);
  ASSERT_NE(publisher, nullptr);
  EXPECT_EQ(StartPublishing(publisher), nullptr);
  EXPECT_EQ(StateOf(publisher), 3);
  bool reported = false;
  for (const SignalingReport& r : engine_.signaling_reports()) reported |= r.signaling_type == 4;
  EXPECT_TRUE(reported);
}

TEST_F(RoomStreamObjectsTest, SubscriberSubscribesAppliesTheAnswerAndUnsubscribes) {
  MuxStreamSubscriber* subscriber = MakeSubscriber();
  ASSERT_NE(subscriber, nullptr);
  SubscribeConfiguration config;
  config.sub_audio = true;
  config.sub_video = true;
  config.video_index = 1;
  int32_t started = -1;
  engine_.RunOnWorker([&] { started = subscriber->Subscribe(config, 3); });
  EXPECT_EQ(started, 0);
  // The join offer is ready, so the subscription takes it without a new one.
  engine_.Flush();
  auto request = engine_.LastRequest<SubscribeRequest>("subscribe");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->streamId, "bob-main");
  EXPECT_EQ(request->roomId, "room-1");
  EXPECT_TRUE(request->audio);
  EXPECT_TRUE(request->video);
  EXPECT_EQ(request->ipType, "both");
  EXPECT_TRUE(request->config.audio);
  EXPECT_TRUE(request->config.video);
  EXPECT_EQ(request->config.spatialLayer, 1);
  EXPECT_EQ(request->config.fallbackOption, 2);
  EXPECT_EQ(request->sdpInfo.type, "offer");
  EXPECT_FALSE(request->sdpInfo.sdp.empty());
  EXPECT_EQ(StateOf(subscriber), 3);
  EXPECT_EQ(events_->Take(), std::vector<std::string>{"subscribe bob"});

  // The service answers under "message".
  auto ack = RoomStreamTestEngine::ReadAck<SubscribeAck>(signaling::kAckSubscribe,
                                                         AnswerJson(200, "message", 3));
  ASSERT_NE(ack, nullptr);
  engine_.RunOnWorker([&] { subscriber->OnSignalingSubscribeAck(*ack, *request); });
  engine_.Flush();
  EXPECT_EQ(StateOf(subscriber), 6);
  EXPECT_EQ(events_->Take(), std::vector<std::string>{"subscribed 0 bob a1v1"});
  EXPECT_TRUE(engine_.Requests("updateSubscribe").empty());

  // A configuration the tracks report differently goes out as an update.
  config.video_index = 2;
  engine_.RunOnWorker([&] { subscriber->UpdateSubscribeConfig(config); });
  auto update = engine_.LastRequest<signaling::UpdateSubscribeRequest>("updateSubscribe");
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->config.spatialLayer, 2);
  EXPECT_EQ(update->streamList, std::vector<std::string>{"bob-main"});
  EXPECT_EQ(JsonToString(update->ToJson()).find("fallbackOption"), std::string::npos);
  // Changing only the width sends nothing.
  config.sub_width = 640;
  engine_.RunOnWorker([&] { subscriber->UpdateSubscribeConfig(config); });
  EXPECT_EQ(engine_.Requests("updateSubscribe").size(), 1u);

  engine_.RunOnWorker([&] { subscriber->Stop(true); });
  auto unsubscribe = engine_.LastRequest<signaling::UnsubscribeRequest>("unsubscribe");
  ASSERT_NE(unsubscribe, nullptr);
  EXPECT_EQ(unsubscribe->streamId, "bob-main");
  EXPECT_TRUE(unsubscribe->audio);
  EXPECT_TRUE(unsubscribe->video);
  EXPECT_EQ(StateOf(subscriber), 0);
  EXPECT_EQ(events_->Take(), std::vector<std::string>{"unsubscribe bob"});
}

TEST_F(RoomStreamObjectsTest, SubscribeRefusedWith425IsHandedToTheRoom) {
  MuxStreamSubscriber* subscriber = MakeSubscriber();
  ASSERT_NE(subscriber, nullptr);
  SubscribeConfiguration config;
  engine_.RunOnWorker([&] { subscriber->Subscribe(config, 1); });
  engine_.Flush();
  auto request = engine_.LastRequest<SubscribeRequest>("subscribe");
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(request->audio);
  EXPECT_FALSE(request->video);
  events_->Take();
  auto ack = RoomStreamTestEngine::ReadAck<SubscribeAck>(signaling::kAckSubscribe,
                                                         AnswerJson(425, ""));
  engine_.RunOnWorker([&] { subscriber->OnSignalingSubscribeAck(*ack, *request); });
  const std::vector<std::string> expected = {"subscribed 3 bob a1v1", "error -1070",
                                             "state bob -1070"};
  EXPECT_EQ(events_->Take(), expected);
  EXPECT_EQ(owner_.drops, std::vector<std::string>{"refused bob-main"});
}

TEST_F(RoomStreamObjectsTest, TheRoomsTraceFollowsEachStreamsNegotiation) {
  RoomStatsManager::Install(engine_.context(), RoomStatsEnvironment{});
  std::shared_ptr<RoomStats> stats =
      RoomStatsManager::FromContext(engine_.context()).lock()->CreateRoomStats("room-1", "sess-1")
          .lock();
  ASSERT_NE(stats, nullptr);

  MuxStreamPublisher* publisher = MakePublisher();
  ASSERT_NE(publisher, nullptr);
  std::optional<StreamTrace> sent = stats->SendStreamTrace("alice", false);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->state, 0);
  EXPECT_FALSE(stats->SendStreamTrace("alice", true).has_value());

  EXPECT_EQ(sent->request_time_ms, 0);
  const int64_t before_ms = rtc::TimeUTCMillis();
  std::shared_ptr<PublishRequest> request = StartPublishing(publisher);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(stats->SendStreamTrace("alice", false)->state, 3);
  EXPECT_EQ(stats->SendStreamTrace("alice", false)->event_session_id, request->eventSessionId);
  EXPECT_GE(stats->SendStreamTrace("alice", false)->request_time_ms, before_ms);
  EXPECT_LE(stats->SendStreamTrace("alice", false)->request_time_ms, rtc::TimeUTCMillis());
  PublishAckOf(publisher, AnswerJson(200, "relayMessage", 5, ",\"streamId\":\"srv-7\""), request);
  EXPECT_EQ(stats->SendStreamTrace("alice", false)->state, 6);
  EXPECT_FALSE(stats->SendStreamTrace("alice", false)->succeeded);
  // The local audio track reports its media through the publisher it holds.
  engine_.RunOnWorker([&] {
    ASSERT_NE(engine_.media().local["main-1"]->audio->publisher_observer, nullptr);
    engine_.media().local["main-1"]->audio->publisher_observer->OnPublishMediaReady(1);
  });
  EXPECT_TRUE(stats->SendStreamTrace("alice", false)->succeeded);
  engine_.RunOnWorker([&] { publisher->OnIceFailed(); });
  EXPECT_EQ(stats->SendStreamTrace("alice", false)->failure, "ice failed");
  engine_.RunOnWorker([&] { publisher->Restart(); });
  EXPECT_EQ(stats->SendStreamTrace("alice", false)->failure, "join room ack failed");

  MuxStreamSubscriber* subscriber = MakeSubscriber();
  ASSERT_NE(subscriber, nullptr);
  ASSERT_TRUE(stats->RecvStreamTrace("bob-main", "bob").has_value());
  engine_.RunOnWorker([&] { subscriber->OnIceFailed(); });
  EXPECT_EQ(stats->RecvStreamTrace("bob-main", "bob")->failure, "ice failed");
  engine_.RunOnWorker([&] {
    ASSERT_NE(engine_.media().remote["bob-main"]->video->subscriber_observer, nullptr);
    engine_.media().remote["bob-main"]->video->subscriber_observer->OnSubscribeMediaReady(2);
  });
  EXPECT_TRUE(stats->RecvStreamTrace("bob-main", "bob")->succeeded);
  EXPECT_EQ(stats->RecvStreamTrace("bob-main", "bob")->request_time_ms, 0);

  // A subscribe request starts a new attempt: the earlier outcome is gone.
  SubscribeConfiguration config;
  int32_t started = -1;
  engine_.RunOnWorker([&] {
    subscriber->StopSubscribe(false);
    started = subscriber->Subscribe(config, 3);
  });
  ASSERT_EQ(started, 0);
  engine_.Flush();
  auto subscribe = engine_.LastRequest<SubscribeRequest>("subscribe");
  ASSERT_NE(subscribe, nullptr);
  std::optional<StreamTrace> received = stats->RecvStreamTrace("bob-main", "bob");
  ASSERT_TRUE(received.has_value());
  EXPECT_FALSE(received->succeeded);
  EXPECT_EQ(received->failure, "");
  EXPECT_EQ(received->state, 3);
  EXPECT_EQ(received->event_session_id, subscribe->eventSessionId);
  EXPECT_GE(received->request_time_ms, before_ms);
}

TEST_F(RoomStreamObjectsTest, EachSubscribeAttemptTagsTheReceiveTraceAndNamesTheMediaStream) {
  auto traces = std::make_shared<FrameTraceDouble>();
  RoomStatsEnvironment environment;
  environment.frame_traces = [traces](const std::string& room_id, const std::string& user_id) {
    return room_id == "room-1" && user_id == "alice" ? traces : nullptr;
  };
  RoomStatsManager::Install(engine_.context(), environment);
  engine_.RunOnWorker([&] { traces->CreateRecvFrameTrace("room-1", "sess-1", "bob", false); });
  traces->Take();

  MuxStreamSubscriber* subscriber = MakeSubscriber();
  ASSERT_NE(subscriber, nullptr);
  SubscribeConfiguration config;
  engine_.RunOnWorker([&] { subscriber->Subscribe(config, 3); });
  engine_.Flush();
  auto request = engine_.LastRequest<SubscribeRequest>("subscribe");
  ASSERT_NE(request, nullptr);
  ASSERT_FALSE(request->eventSessionId.empty());
  EXPECT_EQ(traces->Take(),
            std::vector<std::string>{"bob main pc session '" + request->eventSessionId + "'"});
  EXPECT_EQ(engine_.media().remote["bob-main"]->stream_ids, std::vector<std::string>{"bob-main"});

  // The service's push readies the session again (the stream keeps its
  // event session id); a trace of another user is left alone.
  engine_.RunOnWorker([&] { traces->CreateRecvFrameTrace("room-1", "sess-1", "carol", false); });
  traces->Take();
  signaling::RelayMessage message;
  message.type = "offer";
  engine_.RunOnWorker([&] { subscriber->OnSignalingPushStream(3, config, message, "push-7"); });
  EXPECT_EQ(traces->Take(),
            std::vector<std::string>{"bob main pc session '" + request->eventSessionId + "'"});
  EXPECT_EQ(engine_.media().remote["bob-main"]->stream_ids,
            (std::vector<std::string>{"bob-main", "bob-main"}));
  RoomStatsManager::Uninstall(engine_.context());
  engine_.RunOnWorker([&] { subscriber_.reset(); });
}

// Component 36 as the subscribers see it: the observers it holds and a way
// to hand them a configuration message.
class HeldConfigDispatcher : public EngineConfigDispatcher {
 public:
  void AddObserver(EngineConfigObserver* observer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
      observers_.push_back(observer);
    }
  }
  void RemoveObserver(EngineConfigObserver* observer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer),
                     observers_.end());
  }
  void Dispatch(const VXMessage& message) {
    std::vector<EngineConfigObserver*> observers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      observers = observers_;
    }
    for (EngineConfigObserver* observer : observers) observer->OnEngineConfig(message);
  }
  size_t observer_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return observers_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<EngineConfigObserver*> observers_;
};

// What the room's tracker tells the room's sink about remote media.
class RemoteStateEvents : public RoomEventSink {
 public:
  void OnRemoteAudioStateChanged(const RemoteStreamKey& key, int32_t state, int32_t) override {
    Add("audio " + std::string(key.user_id) + " " + std::to_string(state));
  }
  void OnRemoteVideoStateChanged(const RemoteStreamKey& key, int32_t state, int32_t) override {
    Add("video " + std::string(key.user_id) + " " + std::to_string(state));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The room's remote-media state tracker as the subscriber's owner answers it,
// knowing the stream "bob-main".
class TrackingOwner : public RecordingOwner {
 public:
  TrackingOwner(const std::shared_ptr<EngineContext>& context,
                const std::shared_ptr<RemoteStateEvents>& sink)
      : notifier(context, "room-1") {
    notifier.SetEventSink(sink);
    notifier.OnRemoteStreamAdded("bob", "bob-main");
  }
  MediaStateObserver* remote_media_state_tracker() override { return &notifier; }
  RoomMediaStateNotifier notifier;
};

TEST_F(RoomStreamObjectsTest, SubscriberMediaControlAndReceiveModeReachTheTrackOfTheirKind) {
  MuxStreamSubscriber* subscriber = MakeSubscriber();
  ASSERT_NE(subscriber, nullptr);
  RecordingRemoteStream& stream = *engine_.media().remote["bob-main"];
  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<std::string> audio;
    std::vector<std::string> video;
  };
  const std::vector<Case> cases = {
      {"value audio", [&] { subscriber->SetMediaControlValue(1, 0x12345); }, {"value 9029"}, {}},
      {"value video", [&] { subscriber->SetMediaControlValue(2, 7); }, {}, {"value 7"}},
      {"value other", [&] { subscriber->SetMediaControlValue(3, 7); }, {}, {}},
      {"reset audio", [&] { subscriber->ResetMediaControlValue(1); }, {"reset"}, {}},
      {"reset video", [&] { subscriber->ResetMediaControlValue(2); }, {}, {"reset"}},
      {"add audio", [&] { subscriber->AddTimeSinceStamp(1); }, {}, {}},
      {"add video", [&] { subscriber->AddTimeSinceStamp(2); }, {}, {"add"}},
      {"stamp audio", [&] { subscriber->TakeTimeStamp(1); }, {}, {}},
      {"stamp video", [&] { subscriber->TakeTimeStamp(2); }, {}, {"stamp"}},
      {"mode 1", [&] { subscriber->SetVideoReceiveMode(1); }, {}, {"mode 1"}},
      {"mode 2", [&] { subscriber->SetVideoReceiveMode(2); }, {}, {"mode 2"}},
      {"mode 3", [&] { subscriber->SetVideoReceiveMode(3); }, {}, {"mode 0"}},
      {"mode -1", [&] { subscriber->SetVideoReceiveMode(-1); }, {}, {"mode 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t audio_before = stream.audio->control_calls().size();
    const size_t video_before = stream.video->control_calls().size();
    engine_.RunOnWorker(c.call);
    const std::vector<std::string> audio = stream.audio->control_calls();
    const std::vector<std::string> video = stream.video->control_calls();
    EXPECT_EQ(std::vector<std::string>(audio.begin() + audio_before, audio.end()), c.audio);
    EXPECT_EQ(std::vector<std::string>(video.begin() + video_before, video.end()), c.video);
  }
  engine_.RunOnWorker([&] { subscriber_.reset(); });
}

TEST_F(RoomStreamObjectsTest, StreamsRegisterWithTheirTracksAndLeaveThemBeforeTheyGo) {
  ASSERT_NE(MakePublisher(), nullptr);
  ASSERT_NE(MakeSubscriber(), nullptr);
  // The media manager keeps the streams' tracks after the streams are gone.
  std::shared_ptr<RecordingLocalStream> local = engine_.media().local["main-1"];
  std::shared_ptr<RecordingRemoteStream> remote = engine_.media().remote["bob-main"];
  engine_.RunOnWorker([&] {
    auto* publisher_observer = dynamic_cast<PublisherTrackObserver*>(publisher_.get());
    auto* subscriber_observer = dynamic_cast<SubscriberTrackObserver*>(subscriber_.get());
    ASSERT_NE(publisher_observer, nullptr);
    ASSERT_NE(subscriber_observer, nullptr);
    EXPECT_EQ(local->audio->publisher_observer, publisher_observer);
    EXPECT_EQ(local->video->publisher_observer, publisher_observer);
    EXPECT_EQ(remote->audio->subscriber_observer, subscriber_observer);
    EXPECT_EQ(remote->video->subscriber_observer, subscriber_observer);
    publisher_.reset();
    subscriber_.reset();
    EXPECT_EQ(local->audio->publisher_observer, nullptr);
    EXPECT_EQ(local->video->publisher_observer, nullptr);
    EXPECT_EQ(remote->audio->subscriber_observer, nullptr);
    EXPECT_EQ(remote->video->subscriber_observer, nullptr);
  });
}

TEST_F(RoomStreamObjectsTest, RoomSettingsMadeThroughTheRoomsViewReachRequestsAndStatistics) {
  MuxStreamPublisher* publisher = MakePublisher();
  MuxStreamSubscriber* subscriber = MakeSubscriber();
  ASSERT_NE(publisher, nullptr);
  ASSERT_NE(subscriber, nullptr);
  // What the room calls right after making the streams and on later changes.
  StreamPublisher* publisher_view = publisher_.get();
  StreamSubscriber* subscriber_view = subscriber_.get();
  auto join_config_of = [&](AbstractStream* stream) {
    std::map<std::string, std::string> stats;
    engine_.RunOnWorker([&] { stream->AddStats(stats); });
    Json::Value entry;
    EXPECT_EQ(stats.size(), 1u);
    if (stats.empty() || !signaling::ParseJson(stats.begin()->second, entry)) return std::string("?");
    return entry["join_config"].asString();
  };
  for (const std::string config : {"vid-7", ""}) {
    SCOPED_TRACE(config);
    engine_.RunOnWorker([&] {
      publisher_view->SetJoinConfig(config);
      subscriber_view->SetJoinConfig(config);
    });
    EXPECT_EQ(join_config_of(publisher_view), config);
    EXPECT_EQ(join_config_of(subscriber_view), config);
  }
  // The room's fallback option replaces the one the tracks give.
  engine_.RunOnWorker([&] {
    subscriber_view->SetFallbackOption(1);
    subscriber_view->SetVideoReceiveMode(2);
  });
  EXPECT_EQ(engine_.media().remote["bob-main"]->video->control_calls(),
            std::vector<std::string>{"mode 2"});
  SubscribeConfiguration config;
  engine_.RunOnWorker([&] { subscriber->Subscribe(config, 3); });
  engine_.Flush();
  auto request = engine_.LastRequest<SubscribeRequest>("subscribe");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->config.fallbackOption, 1);
}

TEST_F(RoomStreamObjectsTest, PublisherStatisticsSayWhichTracksSendUnderTheMediaStreamId) {
  MuxStreamPublisher* publisher = MakePublisher();
  ASSERT_NE(publisher, nullptr);
  RecordingLocalStream& stream = *engine_.media().local["main-1"];
  struct Case {
    const char* name;
    int32_t audio[2];
    int32_t video[2];  // the first is 0 while enabled, the second non-zero while capturing
    bool audio_present;
    bool video_present;
  };
  const std::vector<Case> cases = {
      {"both send", {1, 1}, {0, 1}, true, true},
      {"audio disabled", {1, 0}, {0, 1}, false, true},
      {"video disabled", {1, 1}, {1, 1}, true, false},
      {"video not capturing", {1, 1}, {0, 0}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stream.audio->set_enable_values(c.audio[0], c.audio[1]);
    stream.video->set_enable_values(c.video[0], c.video[1]);
    std::map<std::string, std::string> stats;
    engine_.RunOnWorker([&] { publisher_->AddStats(stats); });
    ASSERT_EQ(stats.count("main-1"), 1u);
    Json::Value entry;
    ASSERT_TRUE(signaling::ParseJson(stats["main-1"], entry));
    EXPECT_EQ(entry["audio_present"].asBool(), c.audio_present);
    EXPECT_EQ(entry["video_present"].asBool(), c.video_present);
  }
}

TEST_F(RoomStreamObjectsTest, TheStreamsRecordReachesTheVideoTrackAndTheReceiveTrace) {
  RoomStatsManager::Install(engine_.context(), RoomStatsEnvironment{});
  std::shared_ptr<RoomStats> stats =
      RoomStatsManager::FromContext(engine_.context()).lock()->CreateRoomStats("room-1", "sess-1")
          .lock();
  ASSERT_NE(stats, nullptr);
  MuxStreamSubscriber* subscriber = MakeSubscriber();
  ASSERT_NE(subscriber, nullptr);
  RecordingRemoteStream& stream = *engine_.media().remote["bob-main"];
  // At construction the video track gets the room's record, the audio track
  // none; the receive trace starts with it.
  std::vector<RemoteStreamRecord> given = stream.video->stream_infos();
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0].stream_id, "bob-main");
  EXPECT_FALSE(given[0].screen);
  EXPECT_TRUE(stream.audio->stream_infos().empty());
  std::optional<StreamTrace> trace = stats->RecvStreamTrace("bob-main", "bob");
  ASSERT_TRUE(trace.has_value());
  ASSERT_NE(trace->stream_info, nullptr);
  EXPECT_FALSE(trace->stream_info->video_stream);

  RemoteStreamRecord changed = subscriber->record();
  changed.video_stream = true;
  changed.local_video = true;
  changed.audio_sync_client_id = "carol";
  engine_.RunOnWorker([&] { subscriber_->UpdateStreamArribute(changed); });
  given = stream.video->stream_infos();
  ASSERT_EQ(given.size(), 2u);
  EXPECT_TRUE(given[1].video_stream);
  EXPECT_EQ(given[1].audio_sync_client_id, "carol");
  trace = stats->RecvStreamTrace("bob-main", "bob");
  ASSERT_TRUE(trace.has_value() && trace->stream_info);
  EXPECT_TRUE(trace->stream_info->video_stream);
  EXPECT_EQ(trace->stream_info->audio_sync_client_id, "carol");
  // The trace keeps the record through later phases that carry it.
  engine_.RunOnWorker([&] { subscriber->OnIceFailed(); });
  trace = stats->RecvStreamTrace("bob-main", "bob");
  ASSERT_TRUE(trace.has_value() && trace->stream_info);
  EXPECT_EQ(trace->stream_info->audio_sync_client_id, "carol");

  // Without a receive trace an update records nothing.
  StreamTraceRecord other;
  other.stream_id = "dave-main";
  other.user_id = "dave";
  other.stream_info = std::make_shared<const RemoteStreamRecord>(changed);
  stats->UpdateRecvStreamInfo(other);
  EXPECT_FALSE(stats->RecvStreamTrace("dave-main", "dave").has_value());
  RoomStatsManager::Uninstall(engine_.context());
  engine_.RunOnWorker([&] { subscriber_.reset(); });
}

TEST_F(RoomStreamObjectsTest, SubscriberStatisticsSayWhatIsReceivedAndWhatIsLeftOut) {
  struct Case {
    const char* name;
    bool audio_stream, local_audio, video_stream, local_video;
    bool sub_audio, sub_video;
    bool audio, video;
    int remote_audio_off, audio_unsubscribed;
  };
  const std::vector<Case> cases = {
      {"all sent and wanted", true, true, true, true, true, true, true, true, 0, 0},
      {"remote audio stream off", false, true, true, true, true, true, false, true, 1, 0},
      {"remote local audio off", true, false, true, true, true, true, false, true, 0, 0},
      {"remote video off", true, true, false, true, true, true, true, false, 0, 0},
      {"remote local video off", true, true, true, false, true, true, true, false, 0, 0},
      {"audio not wanted", true, true, true, true, false, true, false, true, 0, 1},
      {"video not wanted", true, true, true, true, true, false, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.RunOnWorker([&] { subscriber_.reset(); });
    MuxStreamSubscriber* subscriber = MakeSubscriber();
    ASSERT_NE(subscriber, nullptr);
    RemoteStreamRecord record = subscriber->record();
    record.audio_stream = c.audio_stream;
    record.local_audio = c.local_audio;
    record.video_stream = c.video_stream;
    record.local_video = c.local_video;
    SubscribeConfiguration config;
    config.sub_audio = c.sub_audio;
    config.sub_video = c.sub_video;
    engine_.RunOnWorker([&] {
      subscriber_->UpdateStreamArribute(record);
      ASSERT_EQ(subscriber->Subscribe(config, 3), 0);
    });
    engine_.Flush();
    auto request = engine_.LastRequest<SubscribeRequest>("subscribe");
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->config.audio, c.sub_audio);
    std::map<std::string, std::string> stats;
    engine_.RunOnWorker([&] { subscriber_->AddStats(stats); });
    ASSERT_EQ(stats.count("bob-main"), 1u);
    Json::Value entry;
    ASSERT_TRUE(signaling::ParseJson(stats["bob-main"], entry));
    EXPECT_EQ(entry["direction"].asInt(), 1);
    EXPECT_EQ(entry["receive_counters"].asInt(), 0);
    EXPECT_EQ(entry["audio"].asBool(), c.audio);
    EXPECT_EQ(entry["video"].asBool(), c.video);
    EXPECT_EQ(entry["remote_audio_off"].asInt(), c.remote_audio_off);
    EXPECT_EQ(entry["audio_unsubscribed"].asInt(), c.audio_unsubscribed);
    EXPECT_EQ(entry["media_mask"].asUInt(), 3u);
    // Both tracks add their own figures.
    EXPECT_TRUE(entry["audio_track"].asBool());
    EXPECT_TRUE(entry["video_track"].asBool());
  }
}

TEST_F(RoomStreamObjectsTest, SubscribeAndUpdateRequestsKeepTheReceiveTracksInStep) {
  MuxStreamSubscriber* subscriber = MakeSubscriber();
  ASSERT_NE(subscriber, nullptr);
  RecordingRemoteStream& stream = *engine_.media().remote["bob-main"];
  SubscribeConfiguration config;
  engine_.RunOnWorker([&] { subscriber->Subscribe(config, 3); });
  engine_.Flush();
  ASSERT_NE(engine_.LastRequest<SubscribeRequest>("subscribe"), nullptr);
  EXPECT_EQ(stream.audio->control_calls(), std::vector<std::string>{"subscribe time"});
  EXPECT_EQ(stream.video->control_calls(),
            (std::vector<std::string>{"subscribe time", "reapply layer"}));

  // A changed configuration goes out as an update; the video track applies
  // its layer again and hands its parameters on.
  config.video_index = 2;
  engine_.RunOnWorker([&] { subscriber->UpdateSubscribeConfig(config); });
  ASSERT_NE(engine_.LastRequest<signaling::UpdateSubscribeRequest>("updateSubscribe"), nullptr);
  EXPECT_EQ(stream.audio->control_calls(), std::vector<std::string>{"subscribe time"});
  EXPECT_EQ(stream.video->control_calls(),
            (std::vector<std::string>{"subscribe time", "reapply layer", "reapply layer",
                                      "params to engine"}));
  engine_.RunOnWorker([&] { subscriber_.reset(); });
}

TEST_F(RoomStreamObjectsTest, TheStreamsVideoDecoderChoiceReachesThePeerConnectionWithTheAnswer) {
  for (int32_t selection : {0, 2}) {
    SCOPED_TRACE(selection);
    MuxStreamSubscriber* subscriber = MakeSubscriber();
    ASSERT_NE(subscriber, nullptr);
    engine_.media().remote["bob-main"]->decoder_selection = selection;
    engine_.pc()->subscribe_types.clear();
    SubscribeConfiguration config;
    config.sub_audio = true;
    config.sub_video = true;
    engine_.RunOnWorker([&] { subscriber->Subscribe(config, 3); });
    engine_.Flush();
    auto request = engine_.LastRequest<SubscribeRequest>("subscribe");
    ASSERT_NE(request, nullptr);
    // Each answer takes the next sequence id of the shared peer connection.
    auto ack = RoomStreamTestEngine::ReadAck<SubscribeAck>(
        signaling::kAckSubscribe, AnswerJson(200, "message", 3 + selection));
    engine_.RunOnWorker([&] { subscriber->OnSignalingSubscribeAck(*ack, *request); });
    engine_.Flush();
    EXPECT_EQ(StateOf(subscriber), 6);
    const std::vector<std::string> expected =
        selection == 0 ? std::vector<std::string>{} : std::vector<std::string>{"bob-main 2"};
    EXPECT_EQ(engine_.pc()->subscribe_types, expected);
    engine_.RunOnWorker([&] {
      subscriber_.reset();
      engine_.layer()->RemoveRemoteMediaStream("bob-main");
    });
  }
}

TEST_F(RoomStreamObjectsTest, ItemNineteenOfTheEngineConfigurationSwitchesTheVideoStatusReport) {
  auto dispatcher = std::make_shared<HeldConfigDispatcher>();
  engine_.RunOnWorker([&] {
    engine_.context()->SetComponent<EngineConfigDispatcher>(kComponentEngineSceneDispatcher2,
                                                            dispatcher);
  });
  MuxStreamSubscriber* subscriber = MakeSubscriber();
  ASSERT_NE(subscriber, nullptr);
  EXPECT_EQ(dispatcher->observer_count(), 1u);
  EXPECT_FALSE(subscriber->report_video_subscribe_status());

  struct Step {
    const char* name;
    VXMessage message;
    bool expected;
  };
  const std::vector<Step> steps = {
      {"on", VXMessage().set_bool(19, true), true},
      {"absent keeps it", VXMessage().set_bool(18, false), true},
      {"not a flag keeps it", VXMessage().set_int(19, 0), true},
      {"off", VXMessage().set_bool(19, false), false},
      {"on again", VXMessage().set_bool(19, true), true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    dispatcher->Dispatch(step.message);
    EXPECT_EQ(subscriber->report_video_subscribe_status(), step.expected);
  }

  // Switched on, an update request also tells the peer connection.
  SubscribeConfiguration config;
  config.sub_audio = true;
  config.sub_video = true;
  engine_.RunOnWorker([&] { subscriber->Subscribe(config, 3); });
  engine_.Flush();
  auto request = engine_.LastRequest<SubscribeRequest>("subscribe");
  ASSERT_NE(request, nullptr);
  auto ack = RoomStreamTestEngine::ReadAck<SubscribeAck>(signaling::kAckSubscribe,
                                                         AnswerJson(200, "message", 3));
  engine_.RunOnWorker([&] { subscriber->OnSignalingSubscribeAck(*ack, *request); });
  engine_.Flush();
  engine_.pc()->subscribe_types.clear();
  config.sub_video = false;
  engine_.RunOnWorker([&] { subscriber->UpdateSubscribeConfig(config); });
  ASSERT_NE(engine_.LastRequest<signaling::UpdateSubscribeRequest>("updateSubscribe"), nullptr);
  EXPECT_EQ(engine_.pc()->subscribe_types, std::vector<std::string>{"bob-main off"});

  // The subscriber leaves the dispatcher when it goes.
  engine_.RunOnWorker([&] { subscriber_.reset(); });
  EXPECT_EQ(dispatcher->observer_count(), 0u);
}

TEST_F(RoomStreamObjectsTest, AFailedSubscriptionTellsTheRoomsTrackerEachRequestedMedium) {
  struct Case {
    int code;
    bool audio;
    bool video;
    bool failed;  // whether the tracker hears of it
  };
  const std::vector<Case> cases = {
      {403, true, true, true}, {404, true, false, true}, {414, false, true, true},
      {503, true, true, true}, {425, true, true, false}, {200, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto remote_events = std::make_shared<RemoteStateEvents>();
    TrackingOwner owner(engine_.context(), remote_events);
    engine_.RunOnWorker([&] {
      StreamSubscriberParams params;
      params.record.user_id = "bob";
      params.record.stream_id = "bob-main";
      params.record.audio = true;
      params.record.video = true;
      params.event_sink = events_;
      params.owner = &owner;
      params.in_room = true;
      params.room_id = "room-1";
      params.room_session_id = "sess-1";
      params.local_user_id = "alice";
      subscriber_ = engine_.layer()->CreateSubscriber(params);
    });
    auto* subscriber = dynamic_cast<MuxStreamSubscriber*>(subscriber_.get());
    ASSERT_NE(subscriber, nullptr);
    engine_.RunOnWorker([&] { subscriber->SetRetryScheduler(scheduler_); });
    SubscribeConfiguration config;
    config.sub_audio = c.audio;
    config.sub_video = c.video;
    engine_.RunOnWorker([&] { subscriber->Subscribe(config, (c.audio ? 1 : 0) | (c.video ? 2 : 0)); });
    engine_.Flush();
    auto request = engine_.LastRequest<SubscribeRequest>("subscribe");
    ASSERT_NE(request, nullptr);
    auto ack = RoomStreamTestEngine::ReadAck<SubscribeAck>(signaling::kAckSubscribe,
                                                           AnswerJson(c.code, ""));
    engine_.RunOnWorker([&] { subscriber->OnSignalingSubscribeAck(*ack, *request); });
    engine_.Flush();
    // State 4 is "failed" for the medium.
    std::vector<std::string> expected;
    if (c.failed && c.video) expected.push_back("video bob 4");
    if (c.failed && c.audio) expected.push_back("audio bob 4");
    EXPECT_EQ(remote_events->Take(), expected);
    engine_.RunOnWorker([&] {
      subscriber_.reset();
      engine_.layer()->RemoveRemoteMediaStream("bob-main");
    });
    scheduler_->pending.clear();
  }
}

TEST_F(RoomStreamObjectsTest, PublishAnswersGiveTheServicesStreamIdToTheLocalMediaStream) {
  MuxStreamPublisher* publisher = MakePublisher();
  ASSERT_NE(publisher, nullptr);
  std::shared_ptr<PublishRequest> request = StartPublishing(publisher);
  ASSERT_NE(request, nullptr);
  PublishAckOf(publisher, AnswerJson(200, "relayMessage", 5, ",\"streamId\":\"srv-7\""), request);
  EXPECT_EQ(engine_.media().local["main-1"]->server_ids, std::vector<std::string>{"srv-7"});
}

TEST_F(RoomStreamObjectsTest, OffersDescriptionsAndAnswersReachTheEnginesEventReporter) {
  auto log = std::make_shared<LogSdkRecorder>();
  SetLogSdkBackend(log);
  CreateLogReport(engine_.context());
  ASSERT_NE(GetEventReporter(engine_.context()), nullptr);

  MuxStreamPublisher* publisher = MakePublisher();
  ASSERT_NE(publisher, nullptr);
  std::shared_ptr<PublishRequest> request = StartPublishing(publisher);
  ASSERT_NE(request, nullptr);
  PublishAckOf(publisher, AnswerJson(200, "relayMessage", 5, ",\"streamId\":\"srv-7\""), request);
  ASSERT_EQ(StateOf(publisher), 6);

  std::vector<LogWrapper> offers, descriptions, answers;
  for (const LogSdkRecorder::Record& record : log->Records()) {
    LogWrapper wrapper;
    ASSERT_TRUE(wrapper.ParseFromString(record.bytes));
    if (wrapper.has_rtc_create_offer()) offers.push_back(wrapper);
    if (wrapper.has_rtc_set_description()) descriptions.push_back(wrapper);
    if (wrapper.has_rtc_recv_answer()) answers.push_back(wrapper);
  }
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].rtc_create_offer().code(), 0);
  EXPECT_EQ(offers[0].rtc_create_offer().direction(),
            RtcCreateOfferMessage::RTCCREATEOFFER_DIRECTION_UP);
  EXPECT_EQ(offers[0].rtc_create_offer().stream_user_id(), "alice");
  EXPECT_EQ(offers[0].rtc_create_offer().pc_session_id(), request->eventSessionId);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].rtc_recv_answer().answer_type(),
            RtcRecvAnswerMessage::RTCRECVANSWER_ANSWERTYPE_ANSWER);
  EXPECT_EQ(answers[0].rtc_recv_answer().seq_id(), 5);
  EXPECT_EQ(answers[0].rtc_recv_answer().stream_id(), "srv-7");
  EXPECT_EQ(answers[0].rtc_recv_answer().direction(),
            RtcRecvAnswerMessage::RTCRECVANSWER_DIRECTION_UP);
  // The local offer and the remote answer were both set.
  ASSERT_EQ(descriptions.size(), 2u);
  EXPECT_EQ(descriptions[0].rtc_set_description().is_local(),
            RtcSetDescriptionMessage::RTCSETDESCRIPTION_ISLOCAL_1);
  EXPECT_EQ(descriptions[1].rtc_set_description().is_local(),
            RtcSetDescriptionMessage::RTCSETDESCRIPTION_ISLOCAL_0);
  EXPECT_EQ(descriptions[1].rtc_set_description().stream_id(), "srv-7");
  EXPECT_EQ(descriptions[1].rtc_set_description().code(), 0);

  engine_.RunOnWorker([&] { publisher_.reset(); });
  ReleaseLogReport(engine_.context());
  SetLogSdkBackend(nullptr);
}

TEST(StreamAnswerReadingTest, AnAnswerIsReadUnderRelayMessageAndUnderMessage) {
  struct Case {
    int ack_type;
    std::string json;
    std::string type;
    int32_t sequence;
  };
  const std::vector<Case> cases = {
      {signaling::kAckPublish,
       R"({"code":200,"relayMessage":{"type":"answer","sdp":"a","sequenceId":2}})", "answer", 2},
      {signaling::kAckPublish,
       R"({"code":200,"message":{"type":"incranswer","sdp":"a","sequenceId":3}})", "incranswer",
       3},
      {signaling::kAckSubscribe,
       R"({"code":200,"relayMessage":{"type":"answer","sdp":"a","sequenceId":4}})", "answer", 4},
      {signaling::kAckSubscribe,
       R"({"code":200,"message":{"type":"answer","sdp":"a","sequenceId":5}})", "answer", 5},
      // "relayMessage" wins when both hold an answer.
      {signaling::kAckSubscribe,
       R"({"code":200,"relayMessage":{"type":"answer","sdp":"a","sequenceId":6},)"
       R"("message":{"type":"incranswer","sdp":"b","sequenceId":7}})",
       "answer", 6},
      // A text "message" is no answer.
      {signaling::kAckSubscribe, R"({"code":200,"message":"refused"})", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    signaling::RelayMessage answer;
    if (c.ack_type == signaling::kAckPublish) {
      auto ack = RoomStreamTestEngine::ReadAck<PublishAck>(c.ack_type, c.json);
      ASSERT_NE(ack, nullptr);
      answer = ack->relayMessage;
    } else {
      auto ack = RoomStreamTestEngine::ReadAck<SubscribeAck>(c.ack_type, c.json);
      ASSERT_NE(ack, nullptr);
      answer = ack->relayMessage;
    }
    EXPECT_EQ(answer.type, c.type);
    EXPECT_EQ(answer.sequenceId, c.sequence);
  }
}

TEST(SourceSsrcExtractionTest, OffersGiveTheSsrcsOfTheLabel) {
  struct Case {
    std::string name;
    std::string sdp;
    OfferSourceSsrcs expected;
  };
  const std::vector<Case> cases = {
      {"fid pair in video, none in audio",
       "m=audio 9 RTP/AVPF 111\r\na=ssrc:2001 msid:L a0\r\n"
       "m=video 9 RTP/AVPF 96\r\na=ssrc-group:FID 1001 1002\r\n"
       "a=ssrc:1001 msid:L v0\r\na=ssrc:1002 msid:L v0\r\n",
       {2001, 0, 1001, 1002}},
      {"simulcast picks its first ssrc",
       "m=video 9 RTP/AVPF 96\r\na=ssrc-group:SIM 3001 3002 3003\r\n"
       "a=ssrc-group:FID 3001 4001\r\na=ssrc:3001 msid:L v\r\na=ssrc:3002 msid:L v\r\n"
       "a=ssrc:3003 msid:L v\r\n",
       {0, 0, 3001, 4001}},
      {"other labels are ignored",
       "m=audio 9 RTP/AVPF 111\r\na=ssrc:5 msid:M a\r\nm=video 9 RTP/AVPF 96\r\n"
       "a=ssrc:6 msid:M v\r\n",
       {0, 0, 0, 0}},
      {"a number out of range is skipped",
       "m=audio 9 RTP/AVPF 111\r\na=ssrc:99999999999 msid:L a\r\na=ssrc:7 msid:L a\r\n",
       {7, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OfferSourceSsrcs got = ExtractSourceSsrcs(c.sdp, "L");
    EXPECT_EQ(got.audio, c.expected.audio);
    EXPECT_EQ(got.audio_rtx, c.expected.audio_rtx);
    EXPECT_EQ(got.video, c.expected.video);
    EXPECT_EQ(got.video_rtx, c.expected.video_rtx);
  }
}

TEST(StreamNamesTest, MediaTypesAndSignalingEvents) {
  const std::vector<std::pair<int32_t, std::string>> types = {
      {0, "none"}, {1, "audio"}, {2, "video"}, {3, "both"}, {4, ""}, {-1, ""}};
  for (const auto& [type, name] : types) EXPECT_EQ(MediaTypeName(type), name) << type;
  const std::vector<std::pair<std::string, int32_t>> events = {
      {"call-publish", 4},   {"publish", 5},          {"call-subscribe", 10},
      {"unsubscribe", 15},   {"on-streamFailed", 30}, {"updatePublishStreamChannel", 36},
      {"Publish", 34},       {"", 34}};
  for (const auto& [name, value] : events) EXPECT_EQ(SignalingEventOf(name), value) << name;
}

TEST(RoomStreamLayerWiringTest, TheStreamManagerMakesThePublishersOnTheMultiplexer) {
  RoomStreamTestEngine engine;
  std::shared_ptr<RoomStreamLayer> layer = engine.layer();
  ASSERT_NE(layer, nullptr);
  engine.RunOnWorker([&] {
    EXPECT_TRUE(layer->HasSessionMux());
    LocalStreamDescription description;
    description.stream_id = "s-1";
    EXPECT_EQ(layer->CreateLocalMediaStream(description), "s-1");
    std::unique_ptr<StreamPublisher> publisher =
        layer->CreatePublisher("s-1", StreamPublisherParams());
    EXPECT_NE(dynamic_cast<MuxStreamPublisher*>(publisher.get()), nullptr);
    EXPECT_EQ(layer->CreatePublisher("unknown", StreamPublisherParams()), nullptr);
    // Without the media manager no media stream, and so no subscriber.
    engine.context()->RemoveComponent(kComponentMediaManager);
    EXPECT_TRUE(layer->CreateLocalMediaStream(description).empty());
    StreamSubscriberParams params;
    params.record.stream_id = "r-1";
    EXPECT_EQ(layer->CreateSubscriber(params), nullptr);
  });
}

TEST(SessionMuxStreamAdapterTest, APushStreamNegotiatesOnTheSharedPeerConnection) {
  RoomStreamTestEngine engine;
  BusEvent connected(kBusEventConnectionState, VD_FROM_HERE);
  connected.AddArg("sig_name", MakeBusArg(int32_t{2}))
      .AddArg("conn_id", MakeBusArg(std::string("conn-1")));
  connected.Post(engine.context());
  engine.Flush();
  engine.RunOnWorker(
      [&] { GetRtcStreamManager(engine.context())->StartPushStream("push-1", "tok"); });
  const char push_ssrcs[] = "a=ssrc:42 cname:x\r\na=ssrc:42 msid:push-1 a0\r\n";
  ASSERT_TRUE(engine.AnswerOffer(mux_test::OfferText("5", push_ssrcs)));
  auto request = engine.LastRequest<signaling::StartPushStreamRequest>("startPushStream");
  ASSERT_NE(request, nullptr);
  EXPECT_NE(request->sdpInfo.sdp.find("a=ssrc:42 msid:push-1"), std::string::npos);
  EXPECT_EQ(engine.mux()->media_streams().count("push-1"), 1u);

  // The acknowledgement's answer is set on the peer connection.
  std::shared_ptr<signaling::SignalingAckBase> ack =
      signaling::CreateAck(signaling::kAckStartPushStream);
  Json::Value root;
  signaling::ParseJson(AnswerJson(200, "relayMessage", 2), root);
  ack->FromJson(root);
  BusEvent acked(kBusEventSignalingAck, VD_FROM_HERE);
  acked.AddArg("ack_name", MakeBusArg(std::move(ack)))
      .AddArg("request_obj",
              MakeBusArg(std::static_pointer_cast<signaling::SignalingRequestBase>(request)));
  acked.Post(engine.context());
  engine.Flush();
  ASSERT_FALSE(engine.pc()->remote_texts.empty());
  EXPECT_NE(engine.pc()->remote_texts.back().find("opus/48000/2"), std::string::npos);

  // Stopping the push takes the stream off the multiplexer.
  engine.RunOnWorker([&] { GetRtcStreamManager(engine.context())->StopPushStream(); });
  engine.Flush();
  EXPECT_EQ(engine.mux()->media_streams().count("push-1"), 0u);
}

}  // namespace
}  // namespace vedodado::testing
