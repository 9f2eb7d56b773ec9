// The stream manager (component 32): its hooks, the push-stream and
// public-stream calls' guards, the stop acknowledgements it reports and the
// engine stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtc/engine/quill_rtc_component_manager.h"
#include "rtc/engine/room_publish_registry.h"
#include "rtc/signaling/signaling_requests.h"
#include "tests/rtc/stream/stream_test_engine.h"

namespace vedodado::testing {
namespace {

class StreamManagerTest : public ::testing::Test {
 protected:
  void OnWorker(std::function<void(RtcStreamManager&)> body) {
    engine_.RunOnWorker([&] { body(*engine_.manager()); });
  }
  StreamTestEngine engine_;
};

TEST_F(StreamManagerTest, HooksRegisterOneManagerThatRoomsAndTheRegistryReach) {
  std::shared_ptr<RtcStreamManager> first = engine_.manager();
  ASSERT_NE(first, nullptr);
  engine_.RunOnWorker([&] { CreateRtcStreamManager(engine_.context()); });
  EXPECT_EQ(GetRtcStreamManager(engine_.context()), first);
  EXPECT_EQ(GetRoomStreamLayer(engine_.context()).get(),
            static_cast<RoomStreamLayer*>(first.get()));
  // Without the session multiplexer, and for a description without a stream
  // id, the room steps answer empty.
  EXPECT_FALSE(first->HasSessionMux());
  EXPECT_EQ(first->CreateLocalMediaStream(LocalStreamDescription{}), "");

  RoomStreamRegistry registry(engine_.context());
  registry.Start();
  OnWorker([](RtcStreamManager& m) { m.StartPlayPublicStream("pub-1", "", PullChoice{}); });
  StreamInfoMap streams;
  OnWorker([&](RtcStreamManager& m) { m.DescribeStreams(streams); });
  ASSERT_EQ(streams.count("pub-1"), 1u);
  EXPECT_FALSE(streams["pub-1"].is_local);
  registry.Stop();

  engine_.RunOnWorker([&] { DestroyRtcStreamManager(engine_.context()); });
  EXPECT_EQ(GetRtcStreamManager(engine_.context()), nullptr);
}

TEST_F(StreamManagerTest, PushCallsThatFailTheirChecksChangeNothing) {
  engine_.Connection(2, "conn-1");
  OnWorker([](RtcStreamManager& m) { m.StartPushStream("", "t"); });
  EXPECT_EQ(engine_.join_events(), 0);
  EXPECT_TRUE(engine_.media().local.empty());

  OnWorker([](RtcStreamManager& m) { m.StopPushStream(); });
  OnWorker([](RtcStreamManager& m) {
    EXPECT_TRUE(m.ClaimPushStream("probe")) << "the claim was never taken";
    EXPECT_TRUE(m.ReleasePushStream("probe"));
  });

  OnWorker([](RtcStreamManager& m) { m.StartPushStream("a", "t"); });
  OnWorker([](RtcStreamManager& m) { m.StartPushStream("b", "t"); });
  EXPECT_EQ(engine_.join_events(), 1);
  OnWorker([](RtcStreamManager& m) {
    EXPECT_EQ(m.current_push_stream_id(), "a");
    EXPECT_EQ(m.publisher_count(), 1u);
    EXPECT_EQ(m.FindPublisher("b"), nullptr);
  });
}

TEST_F(StreamManagerTest, PushNeedsTheExclusiveClaim) {
  engine_.Connection(2, "conn-1");
  std::shared_ptr<RoomPublishRegistry> holder =
      GetRoomConfigManager(engine_.context())->GetPublishRegistry().lock();
  ASSERT_NE(holder, nullptr);
  engine_.RunOnWorker([&] { ASSERT_TRUE(holder->ClaimExclusive("taken")); });
  OnWorker([](RtcStreamManager& m) { m.StartPushStream("push-1", "t"); });
  EXPECT_EQ(engine_.join_events(), 0);
  OnWorker([](RtcStreamManager& m) { EXPECT_EQ(m.current_push_stream_id(), ""); });
  engine_.RunOnWorker([&] { holder->ReleaseExclusive("taken"); });
  OnWorker([](RtcStreamManager& m) { m.StartPushStream("push-1", "t"); });
  engine_.RunOnWorker([&] { EXPECT_EQ(holder->exclusive_id(), "push-1"); });
  OnWorker([](RtcStreamManager& m) { m.StopPushStream(); });
  engine_.RunOnWorker([&] { EXPECT_EQ(holder->exclusive_id(), ""); });
}

// Without a media stream nothing is stored, and a push that could not start
// gives its id and the exclusive claim back: rooms may publish and a later
// push may start.
TEST_F(StreamManagerTest, WithoutMediaStreamsNothingIsStoredAndThePushClaimIsGivenBack) {
  engine_.media().refuse = true;
  OnWorker([](RtcStreamManager& m) {
    m.StartPushStream("push-1", "t");
    m.StartPlayPublicStream("pub-1", "", PullChoice{});
  });
  EXPECT_EQ(engine_.join_events(), 2);
  std::shared_ptr<RoomPublishRegistry> holder =
      GetRoomConfigManager(engine_.context())->GetPublishRegistry().lock();
  ASSERT_NE(holder, nullptr);
  OnWorker([&](RtcStreamManager& m) {
    EXPECT_EQ(m.publisher_count(), 0u);
    EXPECT_EQ(m.subscriber_count(), 0u);
    EXPECT_EQ(m.current_push_stream_id(), "");
    EXPECT_EQ(holder->exclusive_id(), "");
  });
  engine_.media().refuse = false;
  OnWorker([](RtcStreamManager& m) {
    m.StartPushStream("push-1", "t");
    EXPECT_EQ(m.current_push_stream_id(), "push-1");
    EXPECT_EQ(m.publisher_count(), 1u);
  });
}

TEST_F(StreamManagerTest, PlayingTwiceKeepsOneSubscriberAndStoppingAnUnknownIdDoesNothing) {
  OnWorker([](RtcStreamManager& m) {
    m.StartPlayPublicStream("pub-1", "", PullChoice{});
    m.StartPlayPublicStream("pub-1", "", PullChoice{});
  });
  EXPECT_EQ(engine_.join_events(), 1);
  OnWorker([](RtcStreamManager& m) {
    EXPECT_EQ(m.subscriber_count(), 1u);
    m.StopPlayPublicStream("nobody");
  });
  EXPECT_TRUE(engine_.media().destroyed.empty());
  OnWorker([](RtcStreamManager& m) { m.DestroySubscriber("nobody"); });
  EXPECT_EQ(engine_.media().destroyed, std::vector<std::string>{"remote nobody"});
}

TEST_F(StreamManagerTest, CreatingTwiceUnderOneIdKeepsTheSecondObject) {
  OnWorker([](RtcStreamManager& m) {
    RtcPublisher* first = m.CreatePublisher("p");
    RtcPublisher* second = m.CreatePublisher("p");
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(m.publisher_count(), 1u);
    EXPECT_EQ(m.FindPublisher("p"), second);
  });
}

TEST_F(StreamManagerTest, StopAllStreamsStopsInIdOrderAndKeepsThePushId) {
  engine_.Connection(2, "conn-1");
  OnWorker([](RtcStreamManager& m) {
    m.StartPushStream("B", "t");
    m.CreatePublisher("A")->StartPush({"A", "t"});
    m.StartPlayPublicStream("pub-1", "", PullChoice{});
  });
  engine_.mux().calls.clear();
  engine_.RunOnWorker([&] { StopRtcStreamManager(engine_.context()); });
  EXPECT_EQ(engine_.mux().calls,
            (std::vector<std::string>{"unpublish A", "unpublish B", "unsubscribe pub-1"}));
  EXPECT_EQ(engine_.media().destroyed,
            (std::vector<std::string>{"local A", "local B", "remote pub-1"}));
  OnWorker([](RtcStreamManager& m) {
    EXPECT_EQ(m.publisher_count(), 0u);
    EXPECT_EQ(m.subscriber_count(), 0u);
    EXPECT_EQ(m.current_push_stream_id(), "B");
    EXPECT_EQ(m.connection_id(), "conn-1");
  });
}

TEST_F(StreamManagerTest, ReportsTheStopAcknowledgementsOfGoneStreams) {
  struct Case {
    int ack_type;
    int code;
    int32_t event;
    int32_t subscribe;
    int32_t reported_code;
  };
  const Case cases[] = {{signaling::kAckStopPushStream, 200, 63, 0, 0},
                        {signaling::kAckStopPushStream, 404, 63, 0, 404},
                        {signaling::kAckStopPullStream, 200, 67, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ack_type * 1000 + c.code);
    StreamTestEngine engine;
    std::shared_ptr<signaling::SignalingRequestBase> request;
    if (c.ack_type == signaling::kAckStopPushStream) {
      auto r = std::make_shared<signaling::StopPushStreamRequest>();
      r->streamId = "s-1";
      request = r;
    } else {
      auto r = std::make_shared<signaling::StopPullStreamRequest>();
      r->streamId = "s-1";
      request = r;
    }
    request->eventSessionId = "esid";
    engine.Ack(c.ack_type, "{\"code\":" + std::to_string(c.code) + "}", request);
    std::vector<SignalingReport> reports = engine.signaling_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].signaling_type, c.event);
    EXPECT_EQ(reports[0].code, c.reported_code);
    EXPECT_EQ(reports[0].texts[1], "esid");
    EXPECT_EQ(reports[0].texts[2], "s-1");
    EXPECT_EQ(reports[0].numbers[0], c.subscribe);
  }
  // A start acknowledgement is not the manager's to report.
  StreamTestEngine engine;
  engine.Ack(signaling::kAckStartPushStream, R"({"code":200})",
             std::make_shared<signaling::StartPushStreamRequest>());
  EXPECT_TRUE(engine.signaling_reports().empty());
}

// A destroyed stream object removes only its own bus listeners: the other
// listeners of the acknowledgement and push events stay.
TEST_F(StreamManagerTest, DestroyedStreamObjectsLeaveOtherListenersInPlace) {
  std::shared_ptr<EventBus> bus = EventBus::FromContext(engine_.context()).lock();
  ASSERT_NE(bus, nullptr);
  const size_t acks = bus->ListenerCount(kBusEventSignalingAck);
  const size_t pushes = bus->ListenerCount(kBusEventSignalingPush);
  OnWorker([](RtcStreamManager& m) {
    m.CreatePublisher("p");
    m.CreateSubscriber("s");
  });
  EXPECT_EQ(bus->ListenerCount(kBusEventSignalingAck), acks + 2);
  EXPECT_EQ(bus->ListenerCount(kBusEventSignalingPush), pushes + 1);
  OnWorker([](RtcStreamManager& m) {
    m.DestroyPublisher("p");
    m.DestroySubscriber("s");
  });
  EXPECT_EQ(bus->ListenerCount(kBusEventSignalingAck), acks);
  EXPECT_EQ(bus->ListenerCount(kBusEventSignalingPush), pushes);
  // The manager still reports the stop acknowledgement that comes after.
  auto request = std::make_shared<signaling::StopPushStreamRequest>();
  request->streamId = "p";
  engine_.Ack(signaling::kAckStopPushStream, R"({"code":200})", request);
  std::vector<SignalingReport> reports = engine_.signaling_reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().signaling_type, 63);
}

// A stream object made on the worker after a connection event was dispatched
// but before the manager's task for it ran starts from the older pair and
// never hears the event itself: the manager passes the change on, once.
TEST_F(StreamManagerTest, StreamsMadeWhileAConnectionChangeIsUnderWayFollowIt) {
  struct Case {
    bool play;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.play ? "play" : "push");
    StreamTestEngine engine;
    const std::string start_name = c.play ? "startPullStream" : "startPushStream";
    auto start = [&] {
      if (c.play) {
        engine.manager()->StartPlayPublicStream("pub-1", "t", PullChoice{1, 1, 0});
      } else {
        engine.manager()->StartPushStream("push-1", "t");
      }
    };
    auto state = [&] {
      int32_t value = -1;
      engine.RunOnWorker([&] {
        RtcBaseStream* stream = c.play ? static_cast<RtcBaseStream*>(
                                             engine.manager()->FindSubscriber("pub-1"))
                                       : engine.manager()->FindPublisher("push-1");
        if (stream) value = stream->state();
      });
      return value;
    };
    // Connected while the object is being made: it starts on that connection.
    engine.RunOnWorker([&] {
      engine.PostConnection(2, "conn-1");
      start();
    });
    engine.Flush();
    std::vector<StreamTestEngine::Request> starts = engine.Requests(start_name);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]->connectionId, "conn-1");
    EXPECT_EQ(state(), 1);
    // The same id again starts nothing more.
    engine.Connection(3, "conn-1");
    EXPECT_EQ(engine.Requests(start_name).size(), 1u);

    auto stops = [&] {
      return c.play ? engine.media().remote["pub-1"]->stops : engine.media().local["push-1"]->stops;
    };
    // A drop the object hears itself and the manager passes on stops it once.
    engine.Connection(4);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(stops(), 1);
    engine.Connection(2, "conn-2");
    starts = engine.Requests(start_name);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts.back()->connectionId, "conn-2");

    // Dropped while a second object is being made: it stops, and starts
    // again on the next connection.
    engine.RunOnWorker([&] {
      if (c.play) {
        engine.manager()->StopPlayPublicStream("pub-1");
      } else {
        engine.manager()->StopPushStream();
      }
    });
    engine.RunOnWorker([&] {
      engine.PostConnection(4);
      start();
    });
    engine.Flush();
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(stops(), 1);
    engine.Connection(2, "conn-3");
    starts = engine.Requests(start_name);
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_EQ(starts.back()->connectionId, "conn-3");
    EXPECT_EQ(state(), 1);
  }
}

TEST_F(StreamManagerTest, EventsAfterTheManagerIsDestroyedHaveNoEffect) {
  std::weak_ptr<RtcStreamManager> weak = engine_.manager();
  engine_.RunOnWorker([&] { DestroyRtcStreamManager(engine_.context()); });
  std::shared_ptr<RtcStreamManager> held = weak.lock();
  ASSERT_NE(held, nullptr) << "the fixture still holds it";
  engine_.Connection(2, "conn-9");
  engine_.RunOnWorker([&] { EXPECT_EQ(held->connection_id(), "conn-9"); });
  // Once the last reference is gone the listeners are inert.
  held.reset();
  engine_.DropManagerReference();
  EXPECT_TRUE(weak.expired());
  engine_.Connection(2, "conn-10");
  engine_.Ack(signaling::kAckStopPushStream, R"({"code":200})",
              std::make_shared<signaling::StopPushStreamRequest>());
  EXPECT_TRUE(engine_.signaling_reports().empty());
}

}  // namespace
}  // namespace vedodado::testing
