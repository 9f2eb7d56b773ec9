// The push-stream publisher and the public-stream subscriber through the
// stream manager, with the session multiplexer and the media manager played
// by doubles, signaling acknowledgements injected on the bus and resends run
// on a fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtc/engine/event_report_entries.h"
#include "rtc/engine/log_report.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/stats/rtc_stats_cache.h"
#include "rtc/util/base64.h"
#include "rtc/util/logsdk/event_log.pb.h"
#include "rtc/util/logsdk/log_sdk_handoff.h"
#include "tests/fakes/log_sdk_recorder.h"
#include "tests/rtc/stream/stream_test_engine.h"

namespace vedodado::testing {
namespace {

using signaling::StartPullStreamRequest;
using signaling::StartPushStreamRequest;

class StreamObjectsTest : public ::testing::Test {
 protected:
  // Connects signaling and starts a push of "push-1" with the token.
  RtcPublisher* StartPush(const std::string& token = "tok") {
    engine_.Connection(2, "conn-1");
    RtcPublisher* publisher = nullptr;
    engine_.RunOnWorker([&] {
      engine_.manager()->StartPushStream("push-1", token);
      publisher = engine_.manager()->FindPublisher("push-1");
      if (publisher) engine_.UseFakeClock(publisher);
    });
    return publisher;
  }
  RtcSubscriber* StartPlay(const std::string& id = "pub-1") {
    engine_.Connection(2, "conn-1");
    RtcSubscriber* subscriber = nullptr;
    engine_.RunOnWorker([&] {
      engine_.manager()->StartPlayPublicStream(id, "", PullChoice{1, 1, 0});
      subscriber = engine_.manager()->FindSubscriber(id);
      if (subscriber) engine_.UseFakeClock(subscriber);
    });
    return subscriber;
  }
  int32_t StateOf(RtcBaseStream* stream) {
    int32_t state = -1;
    engine_.RunOnWorker([&] { state = stream->state(); });
    return state;
  }

  StreamTestEngine engine_;
};

TEST_F(StreamObjectsTest, PushStartSendsTheOfferAndAppliesTheAnswer) {
  RtcPublisher* publisher = StartPush("secret-token");
  ASSERT_NE(publisher, nullptr);
  auto request = engine_.LastRequest<StartPushStreamRequest>("startPushStream");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->streamId, "push-1");
  EXPECT_EQ(request->appId, "app-1");
  EXPECT_EQ(request->connectionId, "conn-1");
  EXPECT_EQ(request->sdpInfo.sdp, "v=0 offer 1");
  EXPECT_EQ(request->sdpInfo.type, "offer");
  EXPECT_EQ(request->authorization, "Bearer secret-token");
  EXPECT_EQ(request->eventSessionId.size(), 32u);
  EXPECT_TRUE(request->attributes.audiostream && request->attributes.videostream);
  EXPECT_EQ(request->params.sdkVersion, "3.45.114");
  EXPECT_EQ(request->params.supportedAudioCodecs, std::vector<std::string>{"opus"});
  EXPECT_EQ(StateOf(publisher), 1);
  EXPECT_EQ(engine_.mux().calls.front(), "publish push-1 a v");
  EXPECT_EQ(engine_.media().local["push-1"]->starts, 1);

  engine_.Ack(signaling::kAckStartPushStream,
              R"({"code":200,"relayMessage":{"type":"answer","sdp":"v=0 answer",)"
              R"("peerConnectionId":"pc-9","sequenceId":4}})",
              request);
  EXPECT_EQ(StateOf(publisher), 3);
  ASSERT_EQ(engine_.mux().applied.size(), 1u);
  EXPECT_EQ(engine_.mux().applied[0].sdp, "v=0 answer");
  EXPECT_EQ(engine_.mux().applied[0].sequence_id, 4);
  EXPECT_EQ(engine_.mux().applied[0].peer_connection_id, "pc-9");
  EXPECT_FALSE(engine_.mux().applied[0].incremental);
  // The token never reaches a report in the clear.
  for (const SignalingReport& report : engine_.signaling_reports()) {
    EXPECT_EQ(report.message.find("secret-token"), std::string::npos) << report.message;
  }
}

TEST_F(StreamObjectsTest, DescriptionsSayWhichMediaAPushSendsAndAPlayReceives) {
  ASSERT_NE(StartPush(), nullptr);
  RecordingLocalStream& local = *engine_.media().local["push-1"];
  struct Case {
    const char* name;
    int32_t audio[2];
    int32_t video[2];  // the first is 0 while enabled, the second non-zero while capturing
    bool has_audio;
    bool has_video;
  };
  const std::vector<Case> cases = {
      {"both send", {1, 1}, {0, 1}, true, true},
      {"audio disabled", {1, 0}, {0, 1}, false, true},
      {"audio muted", {0, 1}, {0, 1}, false, true},
      {"video disabled", {1, 1}, {1, 1}, true, false},
      {"video not capturing", {1, 1}, {0, 0}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    local.audio->set_enable_values(c.audio[0], c.audio[1]);
    local.video->set_enable_values(c.video[0], c.video[1]);
    StreamInfoMap streams;
    engine_.RunOnWorker([&] { engine_.manager()->DescribeStreams(streams); });
    ASSERT_EQ(streams.count("push-1"), 1u);
    const StreamInfoRecord& record = streams["push-1"];
    EXPECT_TRUE(record.is_local);
    EXPECT_TRUE(record.media_stats);
    EXPECT_EQ(record.has_audio, c.has_audio);
    EXPECT_EQ(record.has_video, c.has_video);
    // The statistics keep the flags in the stream's description.
    const StreamStatsDescription description = StreamDescriptionOf("push-1", record);
    EXPECT_TRUE(description.flags[1]);
    EXPECT_EQ(description.flags[2], c.has_audio);
    EXPECT_EQ(description.flags[3], c.has_video);
  }
  // An entry already there stays as it was.
  StreamInfoMap streams;
  streams["push-1"].has_audio = true;
  streams["push-1"].media_stats = false;
  engine_.RunOnWorker([&] { engine_.manager()->DescribeStreams(streams); });
  EXPECT_FALSE(streams["push-1"].media_stats);
  EXPECT_FALSE(streams["push-1"].is_local);

  // A played stream describes itself as receiving both media, over an
  // existing entry.
  ASSERT_NE(StartPlay(), nullptr);
  streams["pub-1"].has_audio = false;
  streams["pub-1"].has_video = false;
  streams["pub-1"].media_stats = false;
  engine_.RunOnWorker([&] { engine_.manager()->DescribeStreams(streams); });
  const StreamInfoRecord& played = streams["pub-1"];
  EXPECT_FALSE(played.is_local);
  EXPECT_TRUE(played.media_stats);
  EXPECT_TRUE(played.has_audio);
  EXPECT_TRUE(played.has_video);
}

TEST_F(StreamObjectsTest, AnswerTypesAreMatchedExactly) {
  struct Case {
    const char* type;
    bool applied;
    bool incremental;
  };
  const Case cases[] = {{"answer", true, false},
                        {"incranswer", true, true},
                        {"Answer", false, false},
                        {"answer ", false, false},
                        {"offer", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    StreamTestEngine engine;
    engine.Connection(2, "conn-1");
    engine.RunOnWorker([&] { engine.manager()->StartPushStream("push-1", "t"); });
    auto request = engine.LastRequest<StartPushStreamRequest>("startPushStream");
    ASSERT_NE(request, nullptr);
    engine.Ack(signaling::kAckStartPushStream,
               std::string(R"({"code":200,"relayMessage":{"type":")") + c.type +
                   R"(","sdp":"v=0 a"}})",
               request);
    ASSERT_EQ(engine.mux().applied.size(), c.applied ? 1u : 0u);
    if (c.applied) EXPECT_EQ(engine.mux().applied[0].incremental, c.incremental);
    int32_t state = -1;
    engine.RunOnWorker([&] { state = engine.manager()->FindPublisher("push-1")->state(); });
    EXPECT_EQ(state, 3) << "a 200 answer runs the stream whatever its relay";
  }
}

TEST_F(StreamObjectsTest, AuthorizationWithoutTokenIsBasicOfAppIdAndStreamId) {
  StartPush("");
  auto request = engine_.LastRequest<StartPushStreamRequest>("startPushStream");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->authorization, "Basic " + Base64Encode("app-1::push-1"));
}

TEST_F(StreamObjectsTest, BlankTokenIsStillABearerToken) {
  StartPush(" ");
  auto request = engine_.LastRequest<StartPushStreamRequest>("startPushStream");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->authorization, "Bearer  ");
}

// 5xx answers resend the same offer after 100, 200, ... 5000 ms; once more
// than 60 s of delays were scheduled the next 5xx schedules nothing; a 200
// answer starts the back-off again at 100 ms.
TEST_F(StreamObjectsTest, ServerErrorsResendWithBackoffOnTheFakeClock) {
  ASSERT_NE(StartPush(), nullptr);
  const std::vector<int64_t> expected = {100,  200,  400,  800,  1600, 3200, 5000, 5000, 5000,
                                         5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000};
  std::vector<int64_t> delays;
  for (size_t i = 0; i <= expected.size(); ++i) {
    auto request = engine_.LastRequest<StartPushStreamRequest>("startPushStream");
    engine_.Ack(signaling::kAckStartPushStream, R"({"code":503})", request);
    std::vector<int64_t> pending = engine_.PendingDelays();
    if (pending.empty()) break;
    ASSERT_EQ(pending.size(), 1u);
    delays.push_back(pending[0]);
    engine_.Advance(pending[0] - 1);
    EXPECT_EQ(engine_.Requests("startPushStream").size(), i + 1) << "resent early";
    engine_.Advance(1);
    ASSERT_EQ(engine_.Requests("startPushStream").size(), i + 2);
    EXPECT_EQ(engine_.LastRequest<StartPushStreamRequest>("startPushStream")->sdpInfo.sdp,
              "v=0 offer 1");
  }
  EXPECT_EQ(delays, expected);
  EXPECT_EQ(engine_.mux().calls.size(), 1u) << "resends make no new offer";

  engine_.Ack(signaling::kAckStartPushStream, R"({"code":200})",
              engine_.LastRequest<StartPushStreamRequest>("startPushStream"));
  uint32_t interval = 0, total = 1;
  engine_.RunOnWorker([&] {
    interval = engine_.manager()->FindPublisher("push-1")->retry_interval_ms();
    total = engine_.manager()->FindPublisher("push-1")->retry_total_ms();
  });
  EXPECT_EQ(interval, 100u);
  EXPECT_EQ(total, 0u);
}

TEST_F(StreamObjectsTest, OtherErrorCodesAreOnlyReported) {
  RtcPublisher* publisher = StartPush();
  auto request = engine_.LastRequest<StartPushStreamRequest>("startPushStream");
  engine_.Ack(signaling::kAckStartPushStream, R"({"code":403})", request);
  EXPECT_TRUE(engine_.PendingDelays().empty());
  EXPECT_EQ(StateOf(publisher), 1);
  bool reported = false;
  for (const SignalingReport& r : engine_.signaling_reports()) {
    reported |= r.signaling_type == 61 && r.code == 403 && r.texts[2] == "push-1";
  }
  EXPECT_TRUE(reported);
}

TEST_F(StreamObjectsTest, StreamDestroyedDuringBackoffLeavesNothingToRun) {
  StartPush();
  engine_.Ack(signaling::kAckStartPushStream, R"({"code":500})",
              engine_.LastRequest<StartPushStreamRequest>("startPushStream"));
  ASSERT_EQ(engine_.PendingDelays().size(), 1u);
  engine_.RunOnWorker([&] { engine_.manager()->StopPushStream(); });
  engine_.Advance(100);
  EXPECT_EQ(engine_.Requests("startPushStream").size(), 1u);
}

TEST_F(StreamObjectsTest, AcknowledgementOfAnEarlierStartIsIgnored) {
  RtcPublisher* publisher = StartPush();
  auto first = engine_.LastRequest<StartPushStreamRequest>("startPushStream");
  // Disconnect and reconnect under a new id: a new start with a new event
  // session id.
  engine_.Connection(4);
  engine_.Connection(2, "conn-2");
  auto second = engine_.LastRequest<StartPushStreamRequest>("startPushStream");
  ASSERT_NE(first->eventSessionId, second->eventSessionId);
  engine_.Ack(signaling::kAckStartPushStream, R"({"code":200})", first);
  EXPECT_EQ(StateOf(publisher), 1);
  engine_.Ack(signaling::kAckStartPushStream, R"({"code":200})", second);
  EXPECT_EQ(StateOf(publisher), 3);
}

TEST_F(StreamObjectsTest, ConnectionEventsStartOnceRestartOnNewIdAndStopOnDisconnect) {
  // Started while signaling is down: nothing goes out.
  RtcPublisher* publisher = nullptr;
  engine_.RunOnWorker([&] {
    engine_.manager()->StartPushStream("push-1", "t");
    publisher = engine_.manager()->FindPublisher("push-1");
  });
  ASSERT_NE(publisher, nullptr);
  EXPECT_EQ(StateOf(publisher), 0);
  EXPECT_TRUE(engine_.Requests("startPushStream").empty());

  engine_.Connection(2, "conn-1");
  engine_.Connection(2, "conn-1");
  engine_.Connection(3, "conn-1");
  EXPECT_EQ(engine_.Requests("startPushStream").size(), 1u);
  engine_.Connection(5);
  EXPECT_EQ(StateOf(publisher), 1) << "a failed connection changes nothing";

  engine_.Ack(signaling::kAckStartPushStream, R"({"code":200})",
              engine_.LastRequest<StartPushStreamRequest>("startPushStream"));
  engine_.Connection(4);
  EXPECT_EQ(StateOf(publisher), 0);
  EXPECT_TRUE(engine_.Requests("stopPushStream").empty()) << "no stop without a connection";
  engine_.RunOnWorker([&] {
    EXPECT_EQ(engine_.manager()->connection_id(), "");
    EXPECT_EQ(engine_.manager()->connection_down(), 1);
  });

  engine_.Connection(3, "conn-2");
  EXPECT_EQ(engine_.Requests("startPushStream").size(), 2u);
  EXPECT_EQ(engine_.Requests("startPushStream").back()->connectionId, "conn-2");
  engine_.RunOnWorker([&] { EXPECT_EQ(engine_.manager()->connection_id(), "conn-2"); });
}

TEST_F(StreamObjectsTest, StopSendsTheStopRequestOnlyOnceRunning) {
  StartPush();
  engine_.RunOnWorker([&] { engine_.manager()->StopPushStream(); });
  EXPECT_TRUE(engine_.Requests("stopPushStream").empty());
  EXPECT_EQ(engine_.mux().calls.back(), "unpublish push-1");

  StartPush();
  engine_.Ack(signaling::kAckStartPushStream, R"({"code":200})",
              engine_.LastRequest<StartPushStreamRequest>("startPushStream"));
  engine_.RunOnWorker([&] { engine_.manager()->StopPushStream(); });
  auto stop = engine_.LastRequest<signaling::StopPushStreamRequest>("stopPushStream");
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->streamId, "push-1");
  EXPECT_EQ(stop->appId, "app-1");
  EXPECT_TRUE(stop->connectionId.empty());
}

TEST_F(StreamObjectsTest, FirstFrameReportsBeginAtStartAndEndOnceAtStop) {
  StartPush();
  ASSERT_EQ(engine_.reports().first_frames.size(), 2u);
  EXPECT_EQ(engine_.reports().first_frames[0].event_type, stream_reports::kFirstFrameBeginSend);
  EXPECT_EQ(engine_.reports().first_frames[0].media_type, stream_reports::kFirstFrameAudio);
  EXPECT_EQ(engine_.reports().first_frames[1].media_type, stream_reports::kFirstFrameVideo);
  EXPECT_EQ(engine_.reports().first_frames[0].counter, 1);
  EXPECT_EQ(engine_.media().local["push-1"]->audio->watch_counters(), std::vector<uint16_t>{1});

  RtcPublisher* publisher = engine_.manager()->FindPublisher("push-1");
  engine_.RunOnWorker([&] {
    publisher->Stop();
    publisher->Stop();
  });
  ASSERT_EQ(engine_.reports().first_frames.size(), 4u);
  for (size_t i : {2u, 3u}) {
    EXPECT_EQ(engine_.reports().first_frames[i].event_type, stream_reports::kFirstFrameSentEnd);
    EXPECT_FALSE(engine_.reports().first_frames[i].arrived);
  }
  EXPECT_EQ(engine_.reports().first_frames[2].media_type, stream_reports::kFirstFrameAudio);
  EXPECT_EQ(engine_.reports().first_frames[3].media_type, stream_reports::kFirstFrameVideo);
  EXPECT_FALSE(engine_.media().local["push-1"]->audio->watching());
}

TEST_F(StreamObjectsTest, PushedByOtherStopsWithoutStopRequestAndEndsThePush) {
  StartPush();
  engine_.Ack(signaling::kAckStartPushStream, R"({"code":200})",
              engine_.LastRequest<StartPushStreamRequest>("startPushStream"));
  engine_.Push("onStreamPushedByOther", R"({"streamId":"someone-else"})");
  engine_.RunOnWorker([&] { EXPECT_NE(engine_.manager()->FindPublisher("push-1"), nullptr); });

  engine_.Push("onStreamPushedByOther", R"({"streamId":"push-1"})");
  engine_.Flush();
  EXPECT_TRUE(engine_.Requests("stopPushStream").empty());
  engine_.RunOnWorker([&] {
    EXPECT_EQ(engine_.manager()->FindPublisher("push-1"), nullptr);
    EXPECT_EQ(engine_.manager()->current_push_stream_id(), "");
  });
  EXPECT_EQ(engine_.media().destroyed, std::vector<std::string>{"local push-1"});
  // The claim is released: a new push may start.
  StartPush();
  EXPECT_EQ(engine_.Requests("startPushStream").size(), 2u);
}

TEST_F(StreamObjectsTest, PlayReportsEveryStartResultAndResendsOnServerErrors) {
  RtcSubscriber* subscriber = StartPlay();
  ASSERT_NE(subscriber, nullptr);
  auto request = engine_.LastRequest<StartPullStreamRequest>("startPullStream");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->streamId, "pub-1");
  EXPECT_TRUE(request->config.audio);
  EXPECT_TRUE(request->config.video);
  EXPECT_EQ(request->config.spatialLayer, 0);
  EXPECT_EQ(engine_.mux().calls, (std::vector<std::string>{"receivers pub-1", "subscribe pub-1"}));

  engine_.Ack(signaling::kAckStartPullStream, R"({"code":404})", request);
  ASSERT_EQ(engine_.callbacks().size(), 1u);
  EXPECT_EQ(engine_.callbacks()[0].id, 157);
  EXPECT_EQ(engine_.callbacks()[0].name, "OnPlayPublicStreamResult");
  EXPECT_EQ(engine_.callbacks()[0].stream_id, "pub-1");
  EXPECT_EQ(engine_.callbacks()[0].code, 404);
  EXPECT_TRUE(engine_.PendingDelays().empty());

  engine_.Ack(signaling::kAckStartPullStream, R"({"code":503})", request);
  EXPECT_EQ(engine_.callbacks().size(), 2u);
  EXPECT_EQ(engine_.PendingDelays(), std::vector<int64_t>{100});
  engine_.Advance(100);
  EXPECT_EQ(engine_.Requests("startPullStream").size(), 2u);

  engine_.Ack(signaling::kAckStartPullStream,
              R"({"code":200,"relayMessage":{"type":"answer","sdp":"v=0 pull answer"}})",
              engine_.LastRequest<StartPullStreamRequest>("startPullStream"));
  EXPECT_EQ(engine_.callbacks().back().code, 200);
  EXPECT_EQ(StateOf(subscriber), 3);
  ASSERT_EQ(engine_.mux().applied.size(), 1u);
  EXPECT_EQ(engine_.mux().applied[0].stream_id, "pub-1");

  // A result for an earlier start reaches nobody.
  auto stale = std::make_shared<StartPullStreamRequest>(*request);
  stale->eventSessionId = "0123";
  engine_.Ack(signaling::kAckStartPullStream, R"({"code":200})", stale);
  EXPECT_EQ(engine_.callbacks().size(), 3u);
}

TEST_F(StreamObjectsTest, PullConfigChangesSendAnUpdateOnlyWhenMediaOrLayerChange) {
  RtcSubscriber* subscriber = StartPlay();
  engine_.Ack(signaling::kAckStartPullStream, R"({"code":200})",
              engine_.LastRequest<StartPullStreamRequest>("startPullStream"));
  engine_.media().remote["pub-1"]->video->set_frame_rate(30);
  engine_.RunOnWorker([&] { subscriber->UpdatePullConfig(PullChoice{1, 1, 0}); });
  EXPECT_TRUE(engine_.Requests("updatePullStream").empty()) << "frame rate alone is not taken";

  engine_.RunOnWorker([&] { subscriber->UpdatePullConfig(PullChoice{1, 0, 2}); });
  auto update = engine_.LastRequest<signaling::UpdatePullStreamRequest>("updatePullStream");
  ASSERT_NE(update, nullptr);
  EXPECT_FALSE(update->config.video);
  EXPECT_TRUE(update->config.audio);
  EXPECT_EQ(update->config.spatialLayer, 2);
  EXPECT_EQ(update->config.framerate, 30);

  engine_.RunOnWorker([&] { engine_.manager()->StopPlayPublicStream("pub-1"); });
  auto stop = engine_.LastRequest<signaling::StopPullStreamRequest>("stopPullStream");
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->streamId, "pub-1");
  EXPECT_EQ(engine_.media().destroyed, std::vector<std::string>{"remote pub-1"});
}

TEST_F(StreamObjectsTest, PlayStopBeforeTheAnswerSendsNoStopRequest) {
  StartPlay();
  engine_.RunOnWorker([&] { engine_.manager()->StopPlayPublicStream("pub-1"); });
  EXPECT_TRUE(engine_.Requests("stopPullStream").empty());
  EXPECT_EQ(engine_.mux().calls.back(), "unsubscribe pub-1");
  // Two receive-end reports, without the arrived flag.
  ASSERT_EQ(engine_.reports().first_frames.size(), 4u);
  EXPECT_EQ(engine_.reports().first_frames[2].event_type, stream_reports::kFirstFrameRecvEnd);
  EXPECT_EQ(engine_.reports().first_frames[3].event_type, stream_reports::kFirstFrameRecvEnd);
}

// Offers, descriptions and media results of both stream kinds reach the
// engine's event reporter with the stream's direction, id and event session
// id; a failed offer or description is reported with code 9999, a media
// result other than 1 as failed.
TEST_F(StreamObjectsTest, OffersAndDescriptionsReachTheEnginesEventReporter) {
  auto log = std::make_shared<LogSdkRecorder>();
  SetLogSdkBackend(log);
  CreateLogReport(engine_.context());
  ASSERT_NE(GetEventReporter(engine_.context()), nullptr);
  GetEngineConfig(engine_.context())->SetMediaServerIp("10.1.2.3");

  struct Case {
    bool play;
    bool fail;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(std::string(c.play ? "play" : "push") + (c.fail ? " failing" : ""));
    engine_.mux().fail_offer = c.fail;
    const size_t from = log->Records().size();
    RtcBaseStream* stream = c.play ? static_cast<RtcBaseStream*>(StartPlay())
                                   : static_cast<RtcBaseStream*>(StartPush());
    ASSERT_NE(stream, nullptr);
    std::string event_session_id;
    engine_.RunOnWorker([&] {
      event_session_id = stream->stream()->event_session_id();
      stream->OnSetSessionDescription(true, c.fail ? 1 : 0);
      stream->OnSetSessionDescription(false, 0);
      auto* media = dynamic_cast<StreamMediaObserver*>(stream);
      ASSERT_NE(media, nullptr);
      media->OnMediaResult(1);
      media->OnMediaResult(0);
    });
    std::vector<LogWrapper> offers, descriptions, results;
    const std::vector<LogSdkRecorder::Record> records = log->Records();
    for (size_t i = from; i < records.size(); ++i) {
      LogWrapper wrapper;
      ASSERT_TRUE(wrapper.ParseFromString(records[i].bytes));
      if (wrapper.has_rtc_create_offer()) offers.push_back(wrapper);
      if (wrapper.has_rtc_set_description()) descriptions.push_back(wrapper);
      if (wrapper.has_rtc_publish() || wrapper.has_rtc_subscribe()) results.push_back(wrapper);
    }
    const std::string id = c.play ? "pub-1" : "push-1";
    ASSERT_EQ(offers.size(), 1u);
    const RtcCreateOfferMessage& offer = offers[0].rtc_create_offer();
    EXPECT_EQ(offer.code(), c.fail ? 9999 : 0);
    EXPECT_EQ(offer.direction(), c.play ? RtcCreateOfferMessage::RTCCREATEOFFER_DIRECTION_DOWN
                                        : RtcCreateOfferMessage::RTCCREATEOFFER_DIRECTION_UP);
    EXPECT_EQ(offer.stream_id(), id);
    EXPECT_EQ(offer.pc_session_id(), event_session_id);
    EXPECT_EQ(event_session_id.size(), 32u);
    ASSERT_EQ(descriptions.size(), 2u);
    const RtcSetDescriptionMessage& local = descriptions[0].rtc_set_description();
    EXPECT_EQ(local.is_local(), RtcSetDescriptionMessage::RTCSETDESCRIPTION_ISLOCAL_1);
    EXPECT_EQ(local.code(), c.fail ? 9999 : 0);
    EXPECT_EQ(local.message(), "success");
    EXPECT_EQ(local.direction(), c.play ? RtcSetDescriptionMessage::RTCSETDESCRIPTION_DIRECTION_DOWN
                                        : RtcSetDescriptionMessage::RTCSETDESCRIPTION_DIRECTION_UP);
    EXPECT_EQ(local.stream_id(), id);
    EXPECT_EQ(local.pc_session_id(), event_session_id);
    EXPECT_EQ(local.media_server_ip(), "10.1.2.3");
    EXPECT_EQ(descriptions[1].rtc_set_description().is_local(),
              RtcSetDescriptionMessage::RTCSETDESCRIPTION_ISLOCAL_0);
    EXPECT_EQ(descriptions[1].rtc_set_description().code(), 0);
    ASSERT_EQ(results.size(), 2u);
    for (size_t i = 0; i < results.size(); ++i) {
      // The failed flag rides in the media-type slot: 0 for result 1, 1 otherwise.
      if (c.play) {
        ASSERT_TRUE(results[i].has_rtc_subscribe());
        EXPECT_EQ(results[i].rtc_subscribe().stream_id(), id);
        EXPECT_EQ(results[i].rtc_subscribe().pc_session_id(), event_session_id);
        EXPECT_EQ(static_cast<int>(results[i].rtc_subscribe().media_type()), static_cast<int>(i));
      } else {
        ASSERT_TRUE(results[i].has_rtc_publish());
        EXPECT_EQ(results[i].rtc_publish().stream_id(), id);
        EXPECT_EQ(results[i].rtc_publish().pc_session_id(), event_session_id);
        EXPECT_EQ(static_cast<int>(results[i].rtc_publish().media_type()), static_cast<int>(i));
      }
    }
    engine_.RunOnWorker([&] {
      if (c.play) {
        engine_.manager()->StopPlayPublicStream(id);
      } else {
        engine_.manager()->StopPushStream();
      }
    });
  }
  ReleaseLogReport(engine_.context());
  SetLogSdkBackend(nullptr);
}

}  // namespace
}  // namespace vedodado::testing
