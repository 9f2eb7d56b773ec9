// The room's streams over signaling: stream pushes through registration to
// the application's callbacks and the subscribers, automatic and manual
// subscription before and after the join, the multi-chat strategy's tracks,
// publishing with the engine's publish registry, stream acknowledgements and
// the server's request to unpublish. The stream layer is a double
// registered as engine component 32; everything else is the product's own
// wiring with a scripted signaling double.
#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtc/engine/room_event_sink.h"
#include "rtc/media/room_media_state_notifier.h"
#include "rtc/media/rtc_room_multichatmode_subscribe_strategy.h"
#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/stats/fail_report_manager.h"
#include "rtc/stats/stream_outcome_reports.h"
#include "rtc/util/local_addresses.h"
#include "src/vexa/base/component_ids.h"
#include "tests/fakes/scripted_signaling.h"
#include "tests/fakes/stream_layer_double.h"
#include "tests/fakes/timed_frame_traces.h"
#include "tests/rtc/room/room_test_support.h"

namespace vedodado {
namespace {

using testing::RoomTestEngine;
using testing::ScriptedSignaling;
using testing::StreamJournal;
using testing::StreamLayerDouble;
using Lines = std::vector<std::string>;

using testing::CoreOf;

// The room's callbacks as lines, in order.
class SinkRecorder : public RoomEventSink, public testing::Waitable {
 public:
  void OnRoomStateChanged(const char*, const char*, int32_t state, const char*) override {
    Add("state " + std::to_string(state));
  }
  void onRoomWarning(int32_t code) override { Add("warning " + std::to_string(code)); }
  void onStreamAdd(const StreamInfo& s) override {
    std::string line = std::string("add ") + s.user_id + (s.is_screen ? " screen" : "") +
                       " a" + (s.has_audio ? "1" : "0") + "v" + (s.has_video ? "1" : "0");
    if (s.profile_count > 0) {
      line += " " + std::to_string(s.profiles[0].width) + "x" + std::to_string(s.profiles[0].height);
    }
    Add(line);
  }
  void onStreamRemove(const StreamInfo& s, int32_t reason) override {
    Add(std::string("remove ") + s.user_id + (s.is_screen ? " screen " : " ") +
        std::to_string(reason));
  }
  void onUserPublishStream(const char* uid, int32_t type) override {
    Add(std::string("publish ") + uid + " " + std::to_string(type));
  }
  void onUserUnpublishStream(const char* uid, int32_t type, int32_t reason) override {
    Add(std::string("unpublish ") + uid + " " + std::to_string(type) + " " +
        std::to_string(reason));
  }
  void onUserPublishScreen(const char* uid, int32_t type) override {
    Add(std::string("publish screen ") + uid + " " + std::to_string(type));
  }
  void onUserUnpublishScreen(const char* uid, int32_t type, int32_t reason) override {
    Add(std::string("unpublish screen ") + uid + " " + std::to_string(type) + " " +
        std::to_string(reason));
  }
  void OnUserMuteAudio(const char* uid, int32_t m) override {
    Add(std::string("mute audio ") + uid + " " + std::to_string(m));
  }
  void OnUserEnableLocalAudio(const char* uid, bool e) override {
    Add(std::string("local audio ") + uid + " " + (e ? "1" : "0"));
  }
  void OnUserStartAudioCapture(const char* uid) override { Add(std::string("audio on ") + uid); }
  void OnUserStopAudioCapture(const char* uid) override { Add(std::string("audio off ") + uid); }
  void OnUserMuteVideo(const char* uid, int32_t m) override {
    Add(std::string("mute video ") + uid + " " + std::to_string(m));
  }
  void OnUserEnableLocalVideo(const char* uid, bool e) override {
    Add(std::string("local video ") + uid + " " + (e ? "1" : "0"));
  }
  void OnUserStartVideoCapture(const char* uid) override { Add(std::string("video on ") + uid); }
  void OnUserStopVideoCapture(const char* uid) override { Add(std::string("video off ") + uid); }
  void OnRemoteAudioStateChanged(const RemoteStreamKey& key, int32_t state,
                                 int32_t reason) override {
    Add(std::string("remote audio ") + key.user_id + " " + std::to_string(state) + " " +
        std::to_string(reason));
  }
  void OnRemoteVideoStateChanged(const RemoteStreamKey& key, int32_t state,
                                 int32_t reason) override {
    Add(std::string("remote video ") + key.user_id + " " + std::to_string(state) + " " +
        std::to_string(reason));
  }

  bool WaitForLine(const std::string& line) {
    return WaitFor([&] {
      for (const auto& l : lines_) {
        if (l == line) return true;
      }
      return false;
    });
  }
  Lines Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    Lines out;
    out.swap(lines_);
    return out;
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    cond_.notify_all();
  }
  Lines lines_;
};

// A stream descriptor as the service writes it.
std::string Stream(const std::string& uid, const std::string& sid, bool audio, bool video,
                   bool screen = false, const std::string& more = "") {
  const char* a = audio ? "true" : "false";
  const char* v = video ? "true" : "false";
  return std::string("{\"clientId\":\"") + uid + "\",\"streamId\":\"" + sid +
         "\",\"isReady\":true,\"screen\":" + (screen ? "true" : "false") +
         ",\"attributes\":{\"audiostream\":" + a + ",\"videostream\":" + v +
         ",\"localaudio\":" + a + ",\"localvideo\":" + v +
         ",\"videoDescriptions\":[{\"width\":640,\"height\":360,\"framerate\":15,\"maxkbps\":800}]" +
         more + "}}";
}

// The members of a JSON object, without its braces.
std::string Inner(const std::string& object) { return object.substr(1, object.size() - 2); }

std::string Answer(const std::string& streams, const std::string& more = "") {
  return "{\"code\":200,\"clientsDetail\":[{\"clientId\":\"u2\"},{\"clientId\":\"u3\"}],"
         "\"streams\":[" + streams + "]" + more + "}";
}

class RoomStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.context()->SetComponent<RoomStreamLayer>(kComponentStreamManager, layer_);
  }
  void TearDown() override {
    if (room_) room_->DestroyRoom();
    engine_.Flush();
  }

  // Creates the room with the recording sink and joins it with the answer.
  RtcRoomProxy* Join(const std::string& answer, JoinRoomConfig config = Manual(true, true),
                     bool connect_first = true) {
    if (connect_first) engine_.ConnectSignaling();
    room_ = engine_.CreateRoom("room-x");
    engine_.RunOnWorker([&] { CoreOf(room_)->SetEventSink(sink_); });
    signaling_.Answer("joinRoom", answer);
    JoinUserInfo user{"me", nullptr};
    EXPECT_EQ(0, room_->joinRoom("tok", user, config));
    if (!connect_first) engine_.ConnectSignaling();
    EXPECT_TRUE(sink_->WaitForLine("state 0"));
    engine_.Flush();
    sink_->Take();
    return room_;
  }
  // Publishes the main and the screen stream; true when both publishers
  // were made.
  bool PublishBoth() {
    room_->PublishStream(3);
    room_->PublishScreen(3);
    engine_.Flush();
    return layer_->main_ != nullptr && layer_->screen_ != nullptr;
  }
  static JoinRoomConfig Manual(bool auto_audio, bool auto_video) {
    JoinRoomConfig config;
    config.auto_publish = false;
    config.auto_subscribe_audio = auto_audio;
    config.auto_subscribe_video = auto_video;
    return config;
  }
  std::string Ids(const std::string& rest) {
    return "{\"roomId\":\"room-x\",\"sessionId\":\"" + room_->GetSessionId() + "\"" +
           (rest.empty() ? "" : "," + rest) + "}";
  }
  // Sends the push for this room, then the same for another session and for
  // another room, and waits until the worker has handled them.
  void Push(const std::string& name, const std::string& rest) {
    ASSERT_TRUE(signaling_.Push(name, Ids(rest)));
    signaling_.Push(name, "{\"roomId\":\"room-x\",\"sessionId\":\"other\"," + rest + "}");
    signaling_.Push(name, "{\"roomId\":\"room-y\",\"sessionId\":\"" + room_->GetSessionId() +
                              "\"," + rest + "}");
    engine_.Flush();
  }
  // An acknowledgement of the given request, as signaling delivers it.
  void Ack(std::shared_ptr<signaling::SignalingRequestBase> request, int code) {
    request->roomId = "room-x";
    request->sessionId = room_->GetSessionId();
    std::shared_ptr<signaling::SignalingAckBase> ack =
        signaling::CreateAck(signaling::AckTypeOfRequest(request->GetType()));
    ASSERT_TRUE(ack);
    ack->FromJson(ScriptedSignaling::Parse("{\"code\":" + std::to_string(code) + "}"));
    BusEvent event(kBusEventSignalingAck, VD_FROM_HERE);
    event.AddArg("ack_name", MakeBusArg(ack)).AddArg("request_obj", MakeBusArg(request));
    event.Post(engine_.context());
    engine_.Flush();
  }
  template <typename Fn>
  void OnCore(Fn fn) {
    engine_.RunOnWorker([&] { fn(*CoreOf(room_)); });
  }

  RoomTestEngine engine_;
  ScriptedSignaling signaling_{engine_.context()};
  std::shared_ptr<StreamJournal> journal_ = std::make_shared<StreamJournal>();
  std::shared_ptr<StreamLayerDouble> layer_ = std::make_shared<StreamLayerDouble>(journal_);
  std::shared_ptr<SinkRecorder> sink_ = std::make_shared<SinkRecorder>();
  RtcRoomProxy* room_ = nullptr;
};

struct PushStep {
  const char* name;
  std::string body;
  Lines callbacks;
  Lines streams;  // calls on the stream objects
};

TEST_F(RoomStreamsTest, StreamPushesGiveCallbacksAndReachTheSubscribers) {
  const PushStep steps[] = {
      {"onAddStream", Inner(Stream("u2", "s1", true, true)),
       {"add u2 a1v1 640x360", "publish u2 3", "mute audio u2 0", "local audio u2 1", "audio on u2",
        "mute video u2 0", "local video u2 1", "video on u2"},
       {"create sub s1", "sub s1 subscribe 3 a1v1i0"}},
      {"onUpdateStreamAttributes",
       "\"streamId\":\"s1\",\"attributes\":{\"videostream\":false}",
       {"mute video u2 1", "unpublish u2 2 0"},
       {"sub s1 attributes"}},
      // The same values again: no callback, the subscriber still hears it.
      {"onUpdateStreamAttributes",
       "\"streamId\":\"s1\",\"attributes\":{\"videostream\":false}", {}, {"sub s1 attributes"}},
      {"onUpdateStreamAttributes", "\"streamId\":\"s9\",\"attributes\":{\"videostream\":true}",
       {}, {}},
      {"onStreamChannelChange", "\"streamId\":\"s1\",\"clientId\":\"u2\",\"channelName\":\"c2\"",
       {}, {"sub s1 channel c2"}},
      {"onAddStreamList",
       "\"streamList\":[" + Stream("u3", "s2", false, true, true) + "," +
           Stream("", "s3", true, true) + "]",
       {"add u3 screen a0v1 640x360", "publish screen u3 2"},
       {"create sub s2", "sub s2 subscribe 3 a1v1i0"}},
      // The screen update reaches the publish notice, not the mute callback.
      {"onUpdateStreamAttributes", "\"streamId\":\"s2\",\"attributes\":{\"videostream\":false}",
       {"unpublish screen u3 2 0"}, {"sub s2 attributes"}},
      {"onRemoveStream", "\"streamId\":\"s2\",\"clientId\":\"u3\",\"message\":\"client republish\"",
       {"remove u3 screen 4"},
       {"sub s2 stop 1", "release remote s2", "sub s2 deleted"}},
      {"onRemoveStream", "\"streamId\":\"s9\",\"clientId\":\"u9\",\"message\":\"\"", {}, {}},
      {"onRemoveStreamList",
       "\"streamList\":[{\"streamId\":\"s1\",\"clientId\":\"u2\",\"message\":\"Client "
       "unpublished\"}]",
       {"remove u2 5", "unpublish u2 1 5"},
       {"sub s1 stop 1", "release remote s1", "sub s1 deleted"}},
      // A stream the server pushes is subscribed at once with its offer.
      {"onPushStream",
       Inner(Stream("u2", "s4", true, false)) +
           ",\"message\":{\"sdp\":\"v=0x\",\"type\":\"offer\"},\"eventSessionId\":\"e4\"",
       {"add u2 a1v0 640x360", "publish u2 1", "mute audio u2 0", "local audio u2 1",
        "audio on u2", "mute video u2 1", "local video u2 0", "video off u2"},
       // The wish, not the stream's media, makes the configuration.
       {"create sub s4", "sub s4 push 3 a1v1i0 v=0x e4"}},
  };
  Join(Answer(""));
  for (const PushStep& step : steps) {
    SCOPED_TRACE(std::string(step.name) + " " + step.body);
    Push(step.name, step.body);
    EXPECT_EQ(step.callbacks, sink_->Take());
    EXPECT_EQ(step.streams, journal_->Take());
  }
}

TEST_F(RoomStreamsTest, AnnouncementsBeforeTheJoinAreReportedAndDropped) {
  layer_->media_manager_ = true;
  engine_.ConnectSignaling();
  room_ = engine_.CreateRoom("room-x");
  engine_.RunOnWorker([&] { CoreOf(room_)->SetEventSink(sink_); });
  JoinUserInfo user{"me", nullptr};
  ASSERT_EQ(0, room_->joinRoom("tok", user, Manual(true, true)));
  ASSERT_TRUE(signaling_.WaitForRequests("joinRoom", 1));
  engine_.Flush();
  ASSERT_TRUE(signaling_.Push("onAddStream", Ids(Inner(Stream("u2", "s1", true, true)))));
  engine_.Flush();
  OnCore([](RTCRoom& core) {
    EXPECT_EQ(kRoomStateJoinSent, core.GetRoomState());
    EXPECT_EQ(0u, core.remote_stream_count());
  });
  EXPECT_EQ(Lines{}, journal_->Take());
}

TEST_F(RoomStreamsTest, JoinAnswerRegistersStreamsAndTheOwnStreamStaysSilent) {
  Join(Answer(Stream("u2", "s1", true, true) + "," + Stream("me", "own", true, true) + "," +
              Stream("me", "own-screen", false, true, true)));
  OnCore([](RTCRoom& core) {
    EXPECT_EQ(2u, core.remote_stream_count());
    const RemoteStreamRecord* own = core.FindRemoteStream("own");
    ASSERT_NE(nullptr, own);
    EXPECT_EQ("me_self", own->user_id);
    EXPECT_TRUE(own->own_stream);
    EXPECT_FALSE(own->WantsMedia());
    EXPECT_EQ(nullptr, core.FindRemoteStream("own-screen"));
    EXPECT_EQ(1u, core.subscriber_count());
  });
  EXPECT_EQ((Lines{"create sub s1", "sub s1 subscribe 3 a1v1i0"}), journal_->Take());
}

TEST_F(RoomStreamsTest, StreamsTakeTheRoomsSettingsAndFollowRoleAndConfigChanges) {
  engine_.ConnectSignaling();
  room_ = engine_.CreateRoom("room-x");
  OnCore([&](RTCRoom& core) {
    core.SetEventSink(sink_);
    core.SetSubscribeFallbackOption(2);
  });
  signaling_.Answer("joinRoom", Answer(Stream("u2", "s1", true, true),
                                       ",\"config\":{\"_abtest_vid\":\"vid-7\"}"));
  JoinUserInfo user{"me", nullptr};
  ASSERT_EQ(0, room_->joinRoom("tok", user, Manual(true, true)));
  ASSERT_TRUE(sink_->WaitForLine("state 0"));
  engine_.Flush();
  ASSERT_TRUE(PublishBoth());
  auto subscriber = [&](const std::string& id) {
    testing::FakeSubscriber* found = nullptr;
    OnCore([&](RTCRoom& core) {
      found = dynamic_cast<testing::FakeSubscriber*>(core.FindSubscriber(id));
    });
    return found;
  };
  testing::FakeSubscriber* s1 = subscriber("s1");
  ASSERT_NE(nullptr, s1);
  // Made after the join: the room's fallback option, its join configuration
  // and the role of the local user (1 until changed).
  OnCore([&](RTCRoom&) {
    EXPECT_EQ(2, s1->fallback_option_);
    EXPECT_EQ("vid-7", s1->join_config_);
    EXPECT_EQ(std::vector<int32_t>{1}, s1->receive_modes_);
    EXPECT_EQ("vid-7", layer_->main_->join_config_);
    EXPECT_EQ("vid-7", layer_->screen_->join_config_);
  });

  struct Step {
    const char* what;
    std::function<void(RTCRoom&)> call;
    std::vector<int32_t> modes;
    std::string config;
  };
  const Step steps[] = {
      {"silent role", [](RTCRoom& core) { core.SetUserRole(2); }, {1, 2}, "vid-7"},
      {"same role again", [](RTCRoom& core) { core.SetUserRole(2); }, {1, 2}, "vid-7"},
      {"role 3 passes on", [](RTCRoom& core) { core.SetUserRole(3); }, {1, 2, 3}, "vid-7"},
      {"new configuration", [](RTCRoom& core) { core.SetAbTestVid("vid-8"); }, {1, 2, 3},
       "vid-8"},
      {"emptied", [](RTCRoom& core) { core.SetAbTestVid(""); }, {1, 2, 3}, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    OnCore([&](RTCRoom& core) {
      step.call(core);
      EXPECT_EQ(step.modes, s1->receive_modes_);
      EXPECT_EQ(step.config, s1->join_config_);
    });
  }
  // A subscriber made later takes the role as it is now.
  Push("onAddStream", Inner(Stream("u3", "s2", true, true)));
  testing::FakeSubscriber* s2 = subscriber("s2");
  ASSERT_NE(nullptr, s2);
  OnCore([&](RTCRoom&) {
    EXPECT_EQ(std::vector<int32_t>{3}, s2->receive_modes_);
    EXPECT_EQ("", s2->join_config_);
    EXPECT_EQ(2, s2->fallback_option_);
  });
}

TEST_F(RoomStreamsTest, RejoinDropsStreamsTheAnswerNoLongerLists) {
  signaling_.Answer("reconnected",
                    Answer(Stream("u2", "s1", true, true) + "," + Stream("u3", "s2", true, false)));
  Join(Answer(Stream("u2", "s1", true, true) + "," + Stream("u4", "s5", false, true)));
  journal_->Take();
  BusEvent down(kBusEventConnectionState, VD_FROM_HERE);
  down.AddArg("sig_name", MakeBusArg(int32_t{4}));
  down.Post(engine_.context());
  engine_.ConnectSignaling("conn-2");
  ASSERT_TRUE(signaling_.WaitForRequests("reconnected", 1));
  ASSERT_TRUE(sink_->WaitForLine("state 0"));
  engine_.Flush();
  const Lines lines = sink_->Take();
  // s5 goes with reason 0 before s2 arrives; s1 stays without a second
  // callback.
  auto removed = std::find(lines.begin(), lines.end(), "remove u4 0");
  auto added = std::find(lines.begin(), lines.end(), "add u3 a1v0 640x360");
  EXPECT_NE(lines.end(), removed);
  EXPECT_NE(lines.end(), added);
  EXPECT_LT(removed - lines.begin(), added - lines.begin());
  EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), "add u2 a1v1 640x360"));
  // The old connection's subscriptions close without a request; the answer's
  // streams are subscribed anew.
  Lines streams = journal_->Take();
  streams.erase(std::remove_if(streams.begin(), streams.end(),
                               [](const std::string& l) { return l.ends_with(" deleted"); }),
                streams.end());
  EXPECT_EQ((Lines{"sub s1 stop 0", "release remote s1", "sub s5 stop 0", "release remote s5",
                   "create sub s1", "sub s1 subscribe 3 a1v1i0", "create sub s2",
                   "sub s2 subscribe 3 a1v1i0"}),
            streams);
}

struct SubscribeCase {
  const char* name;
  bool auto_audio;
  bool auto_video;
  std::function<void(RtcRoomProxy*)> before_join;
  std::function<void(RtcRoomProxy*)> after_join;
  Lines streams;
};

TEST_F(RoomStreamsTest, AutoAndManualSubscriptionBeforeAndAfterTheJoin) {
  const SubscribeCase cases[] = {
      {"automatic", true, true, nullptr, nullptr, {"create sub s1", "sub s1 subscribe 3 a1v1i0"}},
      {"manual, nothing asked", false, false, nullptr, nullptr, {}},
      {"manual, audio asked before the join answer", false, false,
       [](RtcRoomProxy* r) { r->SubscribeStream("u2", 1); }, nullptr,
       {"create sub s1", "sub s1 subscribe 3 a1v0i0"}},
      {"manual, both asked after the join, then audio dropped, then video", false, false, nullptr,
       [](RtcRoomProxy* r) {
         r->SubscribeStream("u2", 3);
         r->UnsubscribeStream("u2", 1);
         r->UnsubscribeStream("u2", 2);
       },
       {"create sub s1", "sub s1 subscribe 3 a1v1i0", "sub s1 update a0v1i0", "sub s1 stop 1",
        "release remote s1", "sub s1 deleted"}},
      {"automatic video only: unsubscribing audio is an opt-out", true, false, nullptr,
       [](RtcRoomProxy* r) { r->UnsubscribeStream("u2", 1); },
       {"create sub s1", "sub s1 subscribe 3 a1v0i0", "sub s1 update a0v0i0"}},
      {"manual layer choice", false, false, nullptr,
       [](RtcRoomProxy* r) {
         VideoSubscribeConfig layer;
         layer.video_index = 1;
         r->SubscribeUserStream("u2", 0, 2, layer);
       },
       {"create sub s1", "sub s1 subscribe 3 a0v1i1"}},
  };
  for (const SubscribeCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.ConnectSignaling();
    room_ = engine_.CreateRoom("room-x");
    engine_.RunOnWorker([&] { CoreOf(room_)->SetEventSink(sink_); });
    signaling_.Answer("joinRoom", Answer(""));
    // The join takes the automatic switches; a call right after it runs
    // before the answer arrives.
    room_->joinRoom("tok", JoinUserInfo{"me", nullptr}, Manual(c.auto_audio, c.auto_video));
    if (c.before_join) c.before_join(room_);
    ASSERT_TRUE(sink_->WaitForLine("state 0"));
    engine_.Flush();
    Push("onAddStream", Inner(Stream("u2", "s1", true, true)));
    if (c.after_join) c.after_join(room_);
    engine_.Flush();
    EXPECT_EQ(c.streams, journal_->Take());
    room_->DestroyRoom();
    room_ = nullptr;
    engine_.Flush();
    journal_->Take();
    sink_->Take();
  }
}

TEST_F(RoomStreamsTest, ManualConfigurationWhileAutomaticIsRefused) {
  Join(Answer(Stream("u2", "s1", true, true)));
  journal_->Take();
  SubscribeConfiguration config;
  config.sub_audio = false;
  OnCore([&](RTCRoom& core) { core.SubscribeStream("u2", config); });
  EXPECT_EQ((Lines{"warning -2010"}), sink_->Take());
  EXPECT_EQ(Lines{}, journal_->Take());
  OnCore([&](RTCRoom& core) {
    core.EnableAutoSubscribe(1, 1);
    core.SubscribeStream("u2", config);
  });
  EXPECT_EQ(Lines{}, sink_->Take());
  EXPECT_EQ((Lines{"sub s1 update a0v1i0"}), journal_->Take());
}

TEST_F(RoomStreamsTest, DocumentSharingFlagsSubscribeAndTellTheServer) {
  Join(Answer(Stream("u2", "doc", true, true, false, ",\"streamFlag\":2")));
  EXPECT_EQ(Lines{}, journal_->Take());
  OnCore([](RTCRoom& core) { core.SetSubscribeStreamFlags({1, 2}); });
  OnCore([](RTCRoom& core) { core.SetSubscribeStreamFlags({1, 2}); });
  OnCore([](RTCRoom& core) { core.SetSubscribeStreamFlags({}); });
  EXPECT_EQ((Lines{"create sub doc", "sub doc subscribe 3 a1v1i0", "sub doc stop 1",
                   "release remote doc", "sub doc deleted"}),
            journal_->Take());
  const auto sent = signaling_.Requests("updateUserAttributes");
  ASSERT_EQ(3u, sent.size());
  const std::string session = room_->GetSessionId();
  const std::string golden = "{\"attributes\":{\"supportStreamFlags\":%},\"elapse\":0,"
                             "\"eventSessionId\":\"\",\"roomId\":\"room-x\",\"sessionId\":\"" +
                             session + "\"}\n";
  for (size_t i = 0; i < 3; ++i) {
    std::string expected = golden;
    expected.replace(expected.find('%'), 1, i < 2 ? "2" : "0");
    EXPECT_EQ(expected, sent[i]->ToMaskedText());
  }
  // The channel list goes out only when it changes.
  OnCore([](RTCRoom& core) { core.SetSubscribeChannelNames({"c1", "c2"}); });
  OnCore([](RTCRoom& core) { core.SetSubscribeChannelNames({"c1", "c2"}); });
  OnCore([](RTCRoom& core) { core.SetSubscribeChannelNames({"c3"}); });
  const auto channels = signaling_.Requests("updateSubscribeStreamChannel");
  ASSERT_EQ(2u, channels.size());
  // Each update carries a fresh event session id.
  const std::string first_event = channels[0]->eventSessionId;
  EXPECT_EQ(32u, first_event.size());
  EXPECT_NE(first_event, channels[1]->eventSessionId);
  EXPECT_EQ("{\"elapse\":0,\"eventSessionId\":\"" + first_event +
                "\",\"roomId\":\"room-x\",\"sessionId\":\"" + session +
                "\",\"subChannels\":[\"c1\",\"c2\"]}\n",
            channels[0]->ToMaskedText());
}

TEST_F(RoomStreamsTest, MultiChatStrategySubscribesVideoAndTakesPushedAudioTracks) {
  // Automatic audio, manual video: no stream wants video yet.
  Join(Answer(Stream("u2", "s1", true, true) + "," + Stream("u3", "s2", true, false),
              ",\"roomAttributes\":{\"multiChatMode\":true}"),
       Manual(true, false));
  OnCore([](RTCRoom& core) {
    EXPECT_EQ(MultiChatModeSubscribeStrategy::GetInstance(), core.subscribe_strategy());
  });
  EXPECT_EQ(Lines{}, journal_->Take());
  // Video is subscribed alone; audio comes as a track.
  room_->SubscribeStream("u2", 2);
  engine_.Flush();
  EXPECT_EQ((Lines{"create sub s1", "sub s1 subscribe 2 a1v1i0"}), journal_->Take());
  struct TrackStep {
    const char* name;
    std::string body;
    Lines streams;
  };
  const std::string s2 = Inner(Stream("u3", "s2", true, false));
  const TrackStep steps[] = {
      {"onPushTrack", s2 + ",\"message\":{\"sdp\":\"v=0a\"},\"eventSessionId\":\"e2\"",
       {"create sub s2", "sub s2 push 1 a1v0i0 v=0a e2"}},
      {"onPushTrack",
       "\"clientId\":\"u2\",\"streamId\":\"s1\",\"message\":{},\"eventSessionId\":\"e1\"",
       {"sub s1 add track 1"}},
      // s1 carries video: only its audio track goes.
      {"onRemoveTrack", "\"clientId\":\"u2\",\"streamId\":\"s1\",\"message\":{}",
       {"sub s1 remove track 1"}},
      // s2 carries only audio: the subscriber goes without a request.
      {"onRemoveTrack", "\"clientId\":\"u3\",\"streamId\":\"s2\",\"message\":{}",
       {"sub s2 stop 0", "release remote s2", "sub s2 deleted"}},
      {"onRemoveTrack", "\"clientId\":\"u3\",\"streamId\":\"s2\",\"message\":{}", {}},
  };
  for (const TrackStep& step : steps) {
    SCOPED_TRACE(std::string(step.name) + " " + step.body);
    Push(step.name, step.body);
    EXPECT_EQ(step.streams, journal_->Take());
  }
  // Unsubscribing video of a stream that carries audio keeps the subscriber.
  OnCore([](RTCRoom& core) { core.FindSubscriber("s1")->OnSignalingAddSubTrack(1, {}, ""); });
  journal_->Take();
  room_->UnsubscribeStream("u2", 2);
  engine_.Flush();
  EXPECT_EQ((Lines{"sub s1 remove video", "sub s1 update a1v0i0"}), journal_->Take());
}

TEST_F(RoomStreamsTest, DefaultStrategyKeepsAStreamThatIsStillWanted) {
  Join(Answer(Stream("u2", "s1", true, true)));
  EXPECT_EQ((Lines{"create sub s1", "sub s1 subscribe 3 a1v1i0"}), journal_->Take());
  struct Case {
    const char* name;
    std::function<void(RTCRoom&)> call;
    Lines streams;
  };
  SubscribeStrategy* strategy = DefaultSubscribeStrategy::GetInstance();
  const Case cases[] = {
      {"unknown stream", [&](RTCRoom& r) { strategy->SubscribeStreamById(&r, "s9", 2); }, {}},
      {"no subscriber", [&](RTCRoom& r) { strategy->ApplySubscriberConfig(&r, nullptr); }, {}},
      {"no room", [&](RTCRoom&) { strategy->UnsubscribeStreamById(nullptr, "s1", true); }, {}},
      {"still wanted: subscribed again",
       [&](RTCRoom& r) { strategy->UnsubscribeStreamById(&r, "s1", false); },
       {"sub s1 update a1v1i0"}},
      {"forced", [&](RTCRoom& r) { strategy->UnsubscribeStreamById(&r, "s1", true); },
       {"sub s1 stop 1", "release remote s1", "sub s1 deleted"}},
      {"wanted again", [&](RTCRoom& r) { strategy->ApplyUserStreamFlags(&r, "u2", false, 2); },
       {"create sub s1", "sub s1 subscribe 3 a1v1i0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnCore(c.call);
    EXPECT_EQ(c.streams, journal_->Take());
  }
  // Turning multi-chat on re-checks every subscription under the new rules.
  Push("onUpdateRoomAttributes", "\"roomAttributes\":{\"multiChatMode\":true}");
  OnCore([](RTCRoom& core) {
    EXPECT_EQ(MultiChatModeSubscribeStrategy::GetInstance(), core.subscribe_strategy());
  });
  EXPECT_EQ((Lines{"sub s1 update a1v1i0"}), journal_->Take());
}

TEST_F(RoomStreamsTest, MultiChatAudioWishGoesToTheAudioTrack) {
  layer_->audio_tracks_ = true;
  Join(Answer(Stream("u2", "s1", true, true), ",\"roomAttributes\":{\"multiChatMode\":true}"),
       Manual(true, true));
  EXPECT_EQ((Lines{"create sub s1", "sub s1 audio track 1", "sub s1 subscribe 2 a1v1i0"}),
            journal_->Take());
  room_->UnsubscribeStream("u2", 1);
  engine_.Flush();
  // The track is switched off; the subscription keeps audio on.
  EXPECT_EQ((Lines{"sub s1 audio track 0", "sub s1 update a1v1i0"}), journal_->Take());
}

// ----- publishing -----

TEST_F(RoomStreamsTest, PublishStreamMediaAndThePublishRegistryBetweenTwoRooms) {
  Join(Answer(""));
  room_->PublishStream(1);
  engine_.Flush();
  EXPECT_EQ((Lines{"main state 01", "main start"}), journal_->Take());
  room_->PublishStream(2);
  room_->UnpublishStream(3);
  engine_.Flush();
  EXPECT_EQ((Lines{"main state 11", "main state 00"}), journal_->Take());
  testing::FakePublisher* first = layer_->main_;
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(32u, first->stream_id().size());
  EXPECT_EQ(1, first->params().stream_flag);

  // A second room of the engine takes the slot from the silent first room.
  RtcRoomProxy* second = engine_.CreateRoom("room-z");
  auto sink2 = std::make_shared<SinkRecorder>();
  engine_.RunOnWorker([&] { CoreOf(second)->SetEventSink(sink2); });
  signaling_.Answer("joinRoom", Answer(""));
  JoinRoomConfig config = Manual(true, true);
  ASSERT_EQ(0, second->joinRoom("tok", JoinUserInfo{"me", nullptr}, config));
  ASSERT_TRUE(sink2->WaitForLine("state 0"));
  sink2->Take();
  room_->PublishStream(1);  // the first room sends audio again
  engine_.Flush();
  journal_->Take();
  second->PublishStream(3);
  engine_.Flush();
  EXPECT_EQ((Lines{"warning -2014"}), sink2->Take());
  EXPECT_EQ(Lines{}, journal_->Take());
  room_->UnpublishStream(3);
  second->PublishStream(3);
  engine_.Flush();
  EXPECT_EQ((Lines{"main state 00", "main stop 1", "release local media", "main deleted",
                   "main state 11", "main start"}),
            journal_->Take());
  OnCore([](RTCRoom& core) { EXPECT_FALSE(core.IsMainPublishRequested()); });
  second->DestroyRoom();
  engine_.Flush();
}

// A publisher hands itself back after a publish conflict: the room stops
// it without an unpublish request and deletes it, on the worker, after the
// publisher's own call has returned.
TEST_F(RoomStreamsTest, PublishersHandedBackAreDroppedOnTheWorker) {
  Join(Answer(""));
  ASSERT_TRUE(PublishBoth());
  PublisherOwner* main_owner = layer_->main_->params().owner;
  PublisherOwner* screen_owner = layer_->screen_->params().owner;
  ASSERT_NE(nullptr, main_owner);
  ASSERT_NE(nullptr, screen_owner);
  journal_->Take();
  engine_.RunOnWorker([&] {
    main_owner->DropMainPublisher();
    EXPECT_EQ(Lines{}, journal_->Take());
  });
  engine_.Flush();
  EXPECT_EQ((Lines{"main stop 0", "release local media", "main deleted"}), journal_->Take());
  // From another thread as well.
  screen_owner->DropScreenPublisher();
  engine_.Flush();
  EXPECT_EQ((Lines{"screen stop 0", "release local media", "screen deleted"}), journal_->Take());
  OnCore([](RTCRoom& core) {
    EXPECT_EQ(nullptr, core.main_publisher());
    EXPECT_EQ(nullptr, core.screen_publisher());
  });
  // The publish slot went back: publishing again makes a new publisher.
  room_->UnpublishStream(3);
  room_->PublishStream(3);
  engine_.Flush();
  EXPECT_NE(nullptr, layer_->main_);
  // A second hand-back finds nothing to drop.
  main_owner->DropScreenPublisher();
  engine_.Flush();
  OnCore([](RTCRoom& core) { EXPECT_NE(nullptr, core.main_publisher()); });
}

TEST_F(RoomStreamsTest, PublicationRequestedBeforeTheJoinStartsWhenTheJoinGoesOut) {
  room_ = engine_.CreateRoom("room-x");
  engine_.RunOnWorker([&] { CoreOf(room_)->SetEventSink(sink_); });
  room_->PublishStream(3);
  room_->PublishScreen(2);
  engine_.Flush();
  EXPECT_EQ((Lines{}), journal_->Take());
  OnCore([](RTCRoom& core) {
    EXPECT_TRUE(core.IsMainPublishRequested());
    EXPECT_TRUE(core.IsScreenPublishRequested());
    core.SetPublishStreamFlag(4);
  });
  signaling_.Answer("joinRoom", Answer(""));
  ASSERT_EQ(0, room_->joinRoom("tok", JoinUserInfo{"me", nullptr}, Manual(true, true)));
  engine_.ConnectSignaling();
  ASSERT_TRUE(sink_->WaitForLine("state 0"));
  engine_.Flush();
  EXPECT_EQ((Lines{"main state 11", "main start", "screen state 10", "screen start"}),
            journal_->Take());
  EXPECT_EQ(4, layer_->main_->params().stream_flag);
  EXPECT_EQ(1, layer_->screen_->params().stream_flag);
  // While joined the flag stays.
  OnCore([](RTCRoom& core) {
    core.SetPublishStreamFlag(2);
    EXPECT_EQ(4, core.publish_stream_flag());
  });
  // Clearing the screen's last medium ends the screen publication.
  room_->UnpublishScreen(2);
  engine_.Flush();
  EXPECT_EQ((Lines{"screen state 00", "screen stop 1", "release local media", "screen deleted"}),
            journal_->Take());
  // Leaving stops the main publication and keeps its request for the next join.
  room_->LeaveRoom();
  engine_.Flush();
  EXPECT_EQ((Lines{"main stop 1", "release local media", "main deleted"}), journal_->Take());
  OnCore([](RTCRoom& core) {
    EXPECT_TRUE(core.IsMainPublishRequested());
    EXPECT_EQ(1, core.publish_stream_flag());
  });
}

TEST_F(RoomStreamsTest, ReconnectionRepublishesWithANewStreamAfterTheRejoin) {
  Join(Answer(""));
  room_->PublishStream(3);
  engine_.Flush();
  const std::string first = layer_->main_->stream_id();
  journal_->Take();
  signaling_.Answer("reconnected", Answer(""));
  BusEvent down(kBusEventConnectionState, VD_FROM_HERE);
  down.AddArg("sig_name", MakeBusArg(int32_t{4}));
  down.Post(engine_.context());
  engine_.ConnectSignaling("conn-2");
  ASSERT_TRUE(signaling_.WaitForRequests("reconnected", 1));
  ASSERT_TRUE(sink_->WaitForLine("state 0"));
  engine_.Flush();
  // The old publication ends without a request; the new one starts once the
  // rejoin is answered.
  EXPECT_EQ((Lines{"main stop 0", "release local media", "main deleted", "main state 11",
                   "main start"}),
            journal_->Take());
  EXPECT_NE(first, layer_->main_->stream_id());
  EXPECT_EQ(32u, layer_->main_->stream_id().size());
}

TEST_F(RoomStreamsTest, WithoutTheStreamLayerNothingIsPublishedOrReceived) {
  struct Case {
    const char* name;
    bool layer;
    bool media_manager;
    bool session_mux;
  };
  const Case cases[] = {{"no stream layer", false, true, true},
                        {"no media manager", true, false, true},
                        {"no session multiplexer", true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layer_->media_manager_ = c.media_manager;
    layer_->session_mux_ = c.session_mux;
    if (!c.layer) engine_.context()->RemoveComponent(kComponentStreamManager);
    Join(Answer(c.session_mux ? "" : Stream("u2", "s1", true, true)));
    room_->PublishStream(3);
    engine_.Flush();
    OnCore([&](RTCRoom& core) {
      EXPECT_EQ(nullptr, core.main_publisher());
      if (!c.session_mux) {
        // Subscribing does not need the multiplexer.
        EXPECT_EQ(1u, core.subscriber_count());
      } else {
        EXPECT_EQ(0u, core.subscriber_count());
      }
    });
    // No warning: the slot went back, a later try meets no refusal.
    EXPECT_EQ(Lines{}, sink_->Take());
    room_->DestroyRoom();
    room_ = nullptr;
    engine_.Flush();
    journal_->Take();
    if (!c.layer) engine_.context()->SetComponent<RoomStreamLayer>(kComponentStreamManager, layer_);
  }
}

// ----- acknowledgements and server requests -----

TEST_F(RoomStreamsTest, StreamAcknowledgementsReachTheirStreamObjects) {
  Join(Answer(Stream("u2", "s1", true, true) + "," + Stream("u3", "s2", true, true)));
  ASSERT_TRUE(PublishBoth());
  layer_->screen_->event_session_id_ = "screen-session";
  journal_->Take();
  struct Observer : RoomPublishObserver {
    void OnLastRoomLeave() override {}
    void OnLocalPublisherCreate(const char* id) override { published.push_back(id); }
    void OnLocalPublisherDestroy() override {}
    Lines published;
  } observer;
  std::shared_ptr<RoomPublishRegistry> registry = engine_.manager()->GetPublishRegistry().lock();
  ASSERT_TRUE(registry);
  engine_.RunOnWorker([&] { registry->AddObserver(&observer); });

  auto publish = [](const std::string& session) {
    auto r = std::make_shared<signaling::PublishRequest>();
    r->eventSessionId = session;
    return r;
  };
  auto subscribe = [](const std::string& id) {
    auto r = std::make_shared<signaling::SubscribeRequest>();
    r->streamId = id;
    return r;
  };
  auto update = [](std::vector<std::string> ids) {
    auto r = std::make_shared<signaling::UpdateSubscribeRequest>();
    r->streamList = std::move(ids);
    return r;
  };
  auto unsubscribe = [](const std::string& id) {
    auto r = std::make_shared<signaling::UnsubscribeRequest>();
    r->streamId = id;
    return r;
  };
  auto attributes = [](const std::string& session) {
    auto r = std::make_shared<signaling::UpdateStreamAttributesRequest>();
    r->eventSessionId = session;
    return r;
  };
  auto channel = [](const std::string& session) {
    auto r = std::make_shared<signaling::UpdatePublishStreamChannelRequest>();
    r->eventSessionId = session;
    return r;
  };
  struct AckCase {
    const char* name;
    std::shared_ptr<signaling::SignalingRequestBase> request;
    int code;
    Lines streams;
    size_t notices;
  };
  const AckCase cases[] = {
      {"publish of the main stream", publish("pub-session"), 200, {"main publish ack 200"}, 1},
      {"publish refused", publish("pub-session"), 500, {"main publish ack 500"}, 1},
      {"publish of the screen", publish("screen-session"), 200, {"screen publish ack 200"}, 1},
      {"publish of a replaced publication", publish("old"), 200, {}, 1},
      {"subscribe", subscribe("s2"), 200, {"sub s2 subscribe ack 200"}, 1},
      {"subscribe of an unknown stream", subscribe("s9"), 200, {}, 1},
      {"update reaches the first stream only", update({"s2", "s1"}), 200,
       {"sub s2 update ack 200"}, 1},
      {"update without streams", update({}), 200, {}, 1},
      {"unsubscribe", unsubscribe("s1"), 404, {"sub s1 unsubscribe ack 404"}, 1},
      {"unpublish goes to the main publisher", std::make_shared<signaling::UnpublishRequest>(),
       200, {"main unpublish ack 200"}, 1},
      {"attributes by event session", attributes("screen-session"), 200, {"screen attr ack 200"},
       1},
      {"publish channel by event session", channel("pub-session"), 200, {"main channel ack 200"},
       1},
      {"subscribe channel is only reported",
       std::make_shared<signaling::UpdateSubscribeStreamChannelRequest>(), 200, {}, 1},
  };
  for (const AckCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ack(c.request, c.code);
    EXPECT_EQ(c.streams, journal_->Take());
    EXPECT_EQ(c.notices, observer.published.size());
  }
  EXPECT_EQ((Lines{"room-x"}), observer.published);
  engine_.RunOnWorker([&] { registry->RemoveObserver(&observer); });
}

TEST_F(RoomStreamsTest, ServerRequestedUnpublishOnlyForASilentMainStream) {
  Join(Answer(""));
  room_->PublishStream(3);
  engine_.Flush();
  journal_->Take();
  struct Case {
    bool audio;
    bool video;
    Lines streams;
  };
  const Case cases[] = {
      {true, false, {}},
      {false, true, {}},
      {false, false, {"main stop 1", "release local media", "main deleted"}},
      {false, false, {}},  // nothing left to unpublish
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.audio) + std::to_string(c.video));
    OnCore([&](RTCRoom& core) {
      if (auto* publisher = static_cast<testing::FakePublisher*>(core.main_publisher())) {
        publisher->audio_unmuted_ = c.audio;
        publisher->video_unmuted_ = c.video;
      }
    });
    Push("streamControlMessage", "\"body\":{}");
    EXPECT_EQ(c.streams, journal_->Take());
  }
  OnCore([](RTCRoom& core) { EXPECT_FALSE(core.IsMainPublishRequested()); });
}

TEST_F(RoomStreamsTest, StreamFailuresGoToTheCurrentAttemptOnly) {
  Join(Answer(Stream("u2", "s1", true, true)));
  room_->PublishStream(3);
  engine_.Flush();
  std::string main_id;
  OnCore([&](RTCRoom& core) { main_id = core.main_publisher()->stream_id(); });
  journal_->Take();
  struct Case {
    std::string body;
    Lines streams;
  };
  const Case cases[] = {
      {"\"streamId\":\"" + main_id + "\",\"type\":\"publish\",\"eventSessionId\":\"pub-session\"",
       {"main fail publish"}},
      {"\"streamId\":\"" + main_id + "\",\"type\":\"publish\",\"eventSessionId\":\"stale\"", {}},
      {"\"streamId\":\"s1\",\"type\":\"subscribe\",\"eventSessionId\":\"sub-session-s1\"",
       {"sub s1 fail subscribe"}},
      {"\"streamId\":\"s1\",\"type\":\"other\",\"eventSessionId\":\"sub-session-s1\"", {}},
      {"\"streamId\":\"\",\"type\":\"subscribe\",\"eventSessionId\":\"sub-session-s1\"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Push("streamFailed", c.body);
    EXPECT_EQ(c.streams, journal_->Take());
  }
}

TEST_F(RoomStreamsTest, TheOwnMainStreamIsAnnouncedOnlyWhileSubscribed) {
  Join(Answer(""));
  room_->PublishStream(3);
  engine_.Flush();
  std::string own;
  OnCore([&](RTCRoom& core) { own = core.main_publisher()->stream_id(); });
  journal_->Take();
  // The server announces the local user's own stream: kept, silent.
  Push("onAddStream", Inner(Stream("me", own, true, true)));
  EXPECT_EQ(Lines{}, sink_->Take());
  EXPECT_EQ(Lines{}, journal_->Take());
  room_->EnableSubscribeLocalStream(true);
  engine_.Flush();
  EXPECT_EQ((Lines{"add me_self a1v1 640x360", "publish me_self 3"}), sink_->Take());
  EXPECT_EQ((Lines{"create sub " + own, "sub " + own + " subscribe 3 a1v1i0"}), journal_->Take());
  OnCore([&](RTCRoom& core) { EXPECT_EQ(own, core.FindStreamIdOfUser("me", false)); });
  room_->EnableSubscribeLocalStream(false);
  engine_.Flush();
  EXPECT_EQ((Lines{"remove me_self 0", "unpublish me_self 3 0"}), sink_->Take());
  EXPECT_EQ((Lines{"sub " + own + " stop 1", "release remote " + own, "sub " + own + " deleted"}),
            journal_->Take());
  OnCore([&](RTCRoom& core) {
    EXPECT_NE(nullptr, core.FindRemoteStream(own));
    EXPECT_EQ("", core.FindStreamIdOfUser("me", false));
  });
  // Its removal stays silent while the switch is off.
  Push("onRemoveStream", "\"streamId\":\"" + own + "\",\"clientId\":\"me\",\"message\":\"\"");
  EXPECT_EQ(Lines{}, sink_->Take());
  OnCore([&](RTCRoom& core) { EXPECT_EQ(nullptr, core.FindRemoteStream(own)); });
}

TEST_F(RoomStreamsTest, MultiChatConfigurationWithoutStreamCallbacksReducesNotices) {
  Join(Answer("", ",\"config\":{\"multiChatMode\":true}"), Manual(false, false));
  struct Step {
    const char* name;
    std::string body;
    Lines callbacks;
  };
  const Step steps[] = {
      // Audio only: announced, no publish notice, no audio states.
      {"onAddStream", Inner(Stream("u2", "s1", true, false)),
       {"add u2 a1v0 640x360", "mute video u2 1", "local video u2 0", "video off u2"}},
      // Both media are reported as video.
      {"onAddStream", Inner(Stream("u3", "s2", true, true)),
       {"add u3 a1v1 640x360", "publish u3 2", "mute video u3 0", "local video u3 1",
        "video on u3"}},
      // An audio change is stored silently; a video change still notifies.
      {"onUpdateStreamAttributes",
       "\"streamId\":\"s2\",\"attributes\":{\"audiostream\":false,\"videostream\":false}",
       {"mute video u3 1", "unpublish u3 2 0"}},
      {"onRemoveStream", "\"streamId\":\"s1\",\"clientId\":\"u2\",\"message\":\"stream removed\"",
       {"remove u2 2"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.name) + " " + step.body);
    Push(step.name, step.body);
    EXPECT_EQ(step.callbacks, sink_->Take());
  }
  OnCore([](RTCRoom& core) { EXPECT_FALSE(core.FindRemoteStream("s2")->audio_stream); });
}

TEST_F(RoomStreamsTest, LosingThePublisherRoleKeepsTheScreenWanted) {
  Join(Answer(""));
  ASSERT_TRUE(PublishBoth());
  journal_->Take();
  room_->SetUserVisibility(false);
  engine_.Flush();
  EXPECT_EQ((Lines{"main stop 1", "release local media", "main deleted", "screen stop 1",
                   "release local media", "screen deleted"}),
            journal_->Take());
  // A silent user's publish calls are refused with a warning.
  room_->PublishStream(3);
  engine_.Flush();
  EXPECT_EQ((Lines{"warning -2009"}), sink_->Take());
  room_->SetUserVisibility(true);
  engine_.Flush();
  // Automatic publishing is off: only the wanted screen comes back.
  EXPECT_EQ((Lines{"screen state 11", "screen start"}), journal_->Take());
}

TEST_F(RoomStreamsTest, ANewStreamOfAUserReplacesTheOlderAndAKnownIdOnlyUpdates) {
  Join(Answer(Stream("u2", "s1", true, true)));
  journal_->Take();
  struct Step {
    std::string body;
    Lines callbacks;
    Lines streams;
  };
  const Step steps[] = {
      {Inner(Stream("u2", "s1b", true, false)),
       {"remove u2 4", "unpublish u2 3 4", "add u2 a1v0 640x360", "publish u2 1",
        "mute audio u2 0", "local audio u2 1", "audio on u2", "mute video u2 1",
        "local video u2 0", "video off u2"},
       {"sub s1 stop 1", "release remote s1", "sub s1 deleted", "create sub s1b",
        "sub s1b subscribe 3 a1v1i0"}},
      // The same id again: the states are told once more, nothing else.
      {Inner(Stream("u2", "s1b", true, true, false, ",\"videoType\":2")),
       {"mute audio u2 0", "local audio u2 1", "audio on u2", "mute video u2 0",
        "local video u2 1", "video on u2"},
       {"sub s1b update a1v1i0"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.body);
    Push("onAddStream", step.body);
    EXPECT_EQ(step.callbacks, sink_->Take());
    EXPECT_EQ(step.streams, journal_->Take());
  }
  OnCore([](RTCRoom& core) {
    const RemoteStreamRecord* record = core.FindRemoteStream("s1b");
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(2, record->video_type);
    EXPECT_FALSE(record->video_stream);  // the stored flags stay
    EXPECT_EQ(nullptr, core.FindRemoteStream("s1"));
  });
}

TEST_F(RoomStreamsTest, PublishOptionsReachTheRunningPublishers) {
  Join(Answer(Stream("u2", "s1", true, true)));
  ASSERT_TRUE(PublishBoth());
  journal_->Take();
  OnCore([](RTCRoom& core) {
    core.SetPublishChannelName("c1");
    core.SetPublishScreenChannelName("c2");
    core.SetSharedStreamId("u2", 0);
  });
  EXPECT_EQ((Lines{"main channel c1", "screen channel c2"}), journal_->Take());
  EXPECT_EQ("s1", layer_->main_->shared_stream_id_);
  EXPECT_EQ("s1", layer_->screen_->shared_stream_id_);
  OnCore([](RTCRoom& core) {
    core.SetSharedStreamId("u9", 1);
    EXPECT_EQ("", core.shared_stream_id());
  });
  EXPECT_EQ("", layer_->main_->shared_stream_id_);
  // An offer made after the join sends the join again as a rejoin and
  // starts no publisher.
  const size_t joins = signaling_.Requests("joinRoom").size();
  engine_.manager()->OnSdpOfferCreateInAdvance(0, "v=0 later", "conn-1");
  engine_.Flush();
  EXPECT_EQ(joins, signaling_.Requests("joinRoom").size());
  EXPECT_EQ(1u, signaling_.Requests("reconnected").size());
  EXPECT_EQ(Lines{}, journal_->Take());
}

TEST_F(RoomStreamsTest, RoomStreamRegistryReachesTheRoomsStreams) {
  auto registry = std::make_shared<RoomStreamRegistry>(engine_.context());
  engine_.context()->SetComponent<StreamInfoSource>(kComponentManager20, registry);
  Join(Answer(Stream("u2", "s1", true, true)));
  room_->PublishStream(3);
  engine_.Flush();
  std::string main_id;
  engine_.RunOnWorker([&] {
    main_id = CoreOf(room_)->main_publisher()->stream_id();
    EXPECT_EQ(1u, registry->RoomCount());
    std::shared_ptr<const StreamInfoRecord> found = registry->FindStream(main_id, 0);
    ASSERT_NE(nullptr, found);
    EXPECT_TRUE(found->is_local);
    EXPECT_EQ("room-x", found->room_id);
    EXPECT_EQ("me", found->user_id);
    std::shared_ptr<const StreamInfoRecord> subscribed = registry->FindStream("s1", 0);
    ASSERT_NE(nullptr, subscribed);
    EXPECT_FALSE(subscribed->is_local);
    EXPECT_EQ("u2", subscribed->user_id);
    EXPECT_EQ(nullptr, registry->FindStream("s9", 0));
    StreamInfoMap streams;
    registry->CollectStreams(streams);
    EXPECT_EQ(1u, streams.count(main_id));
    EXPECT_EQ(1u, streams.count("s1"));
    RoomStreamStatsMap stats;
    registry->CollectStats(stats);
    EXPECT_EQ((RoomStreamStatsMap{{main_id, "{\"local\":1}"}, {"s1", "{\"remote\":1}"}}), stats);
  });
  room_->DestroyRoom();
  room_ = nullptr;
  engine_.Flush();
  engine_.RunOnWorker([&] { EXPECT_EQ(0u, registry->RoomCount()); });
}

// The remote media states the notifier reports, as the stream pushes and the
// subscriber's decoding reports move them.
TEST_F(RoomStreamsTest, RemoteMediaStatesFollowTheStreamPushes) {
  struct Step {
    const char* name;  // a push, or "decoding" for the subscriber's first frames
    std::string body;
    Lines states;
  };
  const Step steps[] = {
      {"onAddStream", Inner(Stream("u2", "s1", true, true)), {}},
      // Only a stream the room announced is tracked.
      {"decoding", "s1", {"remote audio u2 2 4", "remote video u2 2 4"}},
      {"decoding", "s9", {}},
      {"onUpdateStreamAttributes", "\"streamId\":\"s1\",\"attributes\":{\"audiostream\":false}",
       {"remote audio u2 0 5"}},
      {"onUpdateStreamAttributes", "\"streamId\":\"s1\",\"attributes\":{\"audiostream\":true}",
       {"remote audio u2 2 6"}},
      {"onUpdateStreamAttributes", "\"streamId\":\"s1\",\"attributes\":{\"localvideo\":false}",
       {"remote video u2 0 5"}},
      // A known stream announced again states its media afresh.
      {"onAddStream", Inner(Stream("u2", "s1", true, true)), {"remote video u2 2 6"}},
      // Removal stops what was still decoding.
      {"onRemoveStream", "\"streamId\":\"s1\",\"clientId\":\"u2\",\"message\":\"\"",
       {"remote audio u2 0 7", "remote video u2 0 7"}},
  };
  Join(Answer(""));
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.name) + " " + step.body);
    if (std::string(step.name) == "decoding") {
      OnCore([&](RTCRoom& core) {
        ASSERT_NE(nullptr, core.media_state_notifier());
        core.media_state_notifier()->OnRemoteAudioDecoding("u2", step.body);
        core.media_state_notifier()->OnRemoteVideoDecoding("u2", step.body);
      });
      engine_.Flush();
    } else {
      Push(step.name, step.body);
    }
    Lines states;
    for (const std::string& line : sink_->Take()) {
      if (line.starts_with("remote ")) states.push_back(line);
    }
    EXPECT_EQ(step.states, states);
    journal_->Take();
  }
}

TEST_F(RoomStreamsTest, PublishersReportToTheRoomsMediaStateNotifier) {
  Join(Answer(""));
  ASSERT_TRUE(PublishBoth());
  OnCore([&](RTCRoom& core) {
    MediaStateObserver* notifier = core.media_state_notifier();
    ASSERT_NE(nullptr, notifier);
    EXPECT_EQ(notifier, layer_->main_->params().media_state);
    EXPECT_EQ(notifier, layer_->screen_->params().media_state);
  });
}

TEST_F(RoomStreamsTest, StreamIdentitiesAndStatisticsCoverPublicationsAndSubscriptions) {
  Join(Answer(Stream("u2", "s1", true, true) + "," + Stream("u3", "s2", false, true, true) +
              "," + Stream("u4", "s3", true, true)));
  OnCore([](RTCRoom& core) {
    EXPECT_EQ(nullptr, core.GetMainPublisher());
    StreamInfoMap before;
    core.CollectStreams(before);
    EXPECT_EQ((std::vector<std::string>{"s1", "s2", "s3"}),
              [&] {
                std::vector<std::string> ids;
                for (const auto& [id, info] : before) ids.push_back(id);
                return ids;
              }());
  });
  ASSERT_TRUE(PublishBoth());
  const std::string main_id = layer_->main_->stream_id();
  const std::string screen_id = layer_->screen_->stream_id();
  OnCore([&](RTCRoom& core) {
    StreamInfoMap streams;
    StreamInfoRecord kept;
    kept.user_id = "already-there";
    streams["s3"] = kept;
    core.CollectStreams(streams);
    struct Expected {
      std::string id;
      std::string user;
      bool local;
      bool screen;
      std::string publication;
    };
    const Expected table[] = {
        {main_id, "me", true, false, main_id},
        {screen_id, "me", true, true, screen_id},
        {"s1", "u2", false, false, ""},
        {"s2", "u3", false, true, ""},
        {"s3", "already-there", false, false, ""},  // never overwritten
    };
    EXPECT_EQ(std::size(table), streams.size());
    for (const Expected& e : table) {
      SCOPED_TRACE(e.id);
      auto it = streams.find(e.id);
      ASSERT_NE(streams.end(), it);
      EXPECT_EQ(e.user, it->second.user_id);
      EXPECT_EQ(e.local, it->second.is_local);
      EXPECT_EQ(e.screen, it->second.is_screen);
      EXPECT_EQ(e.publication, it->second.publication_id);
      if (e.id != "s3") {
        std::shared_ptr<const StreamInfoRecord> one = core.FindStream(e.id, 0);
        ASSERT_NE(nullptr, one);
        EXPECT_EQ(e.user, one->user_id);
        EXPECT_EQ("room-x", one->room_id);
      }
    }
    EXPECT_EQ(nullptr, core.FindStream("unknown", 0));
    RoomStreamStatsMap stats;
    core.CollectStats(stats);
    EXPECT_EQ(5u, stats.size());
    EXPECT_EQ("{\"local\":1}", stats[main_id]);
    EXPECT_EQ("{\"remote\":1}", stats["s2"]);
  });
}

TEST_F(RoomStreamsTest, HalfRoundTripTimeOfTheSessionConnection) {
  const struct {
    std::optional<int32_t> rtt;
    int32_t half;
  } cases[] = {{7, 3}, {8, 4}, {0, 0}, {-1, 0}, {std::nullopt, 0}};
  Join(Answer(""));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rtt ? std::to_string(*c.rtt) : "gone");
    layer_->rtt_ms_ = c.rtt;
    OnCore([&](RTCRoom& core) { EXPECT_EQ(c.half, core.GetHalfRtt()); });
  }
  layer_->rtt_ms_ = 20;
  engine_.context()->RemoveComponent(kComponentStreamManager);
  OnCore([](RTCRoom& core) { EXPECT_EQ(0, core.GetHalfRtt()); });
}

TEST_F(RoomStreamsTest, StreamDropFromAnotherThreadEndsTheSubscription) {
  Join(Answer(Stream("u2", "s1", true, true) + "," + Stream("u3", "s2", true, true)));
  journal_->Take();
  std::shared_ptr<RTCRoom> core = CoreOf(room_);
  ASSERT_TRUE(core);
  std::thread other([&] {
    core->RelayStreamDrop("s2");
    core->RelayStreamDrop("unknown");
  });
  other.join();
  core.reset();
  engine_.Flush();
  Lines streams = journal_->Take();
  EXPECT_NE(streams.end(), std::find(streams.begin(), streams.end(), "sub s2 stop 1"));
  EXPECT_EQ(streams.end(), std::find_if(streams.begin(), streams.end(), [](const auto& l) {
              return l.starts_with("sub s1");
            }));
  OnCore([](RTCRoom& core) {
    EXPECT_EQ((std::vector<std::string>{"s1"}), core.SubscriberStreamIds());
    EXPECT_EQ(2u, core.remote_stream_count());
  });
}

// The engine's failure reports as lines: kind, stream, user, attempt and
// reason; recorded on whatever thread reports.
class OutcomeRecorder : public testing::Waitable {
 public:
  OutcomeRecorder() {
    SetStreamOutcomeSink(
        [this](const std::shared_ptr<EngineContext>&, const StreamOutcomeReport& r) {
          std::lock_guard<std::mutex> lock(mutex_);
          std::string line;
          switch (r.kind) {
            case StreamOutcomeReport::Kind::kSubscribeFail:
              line = "subfail " + r.key + " " + r.stream_id + " " + r.user_id + " " +
                     r.event_session_id + " reason" + std::to_string(r.reason);
              break;
            case StreamOutcomeReport::Kind::kSubscribeStat:
              line = "substat " + r.key + " " + r.user_id + " outcome" + std::to_string(r.flag) +
                     " ice" + std::to_string(r.ice_state) + " reason" + std::to_string(r.reason);
              break;
            case StreamOutcomeReport::Kind::kPublishFail:
              line = "pubfail " + r.key + " " + r.event_session_id + " reason" +
                     std::to_string(r.reason);
              break;
            case StreamOutcomeReport::Kind::kPublishStat:
              line = "pubstat " + r.key + " reason" + std::to_string(r.reason);
              break;
          }
          lines_.push_back(line);
        });
  }
  ~OutcomeRecorder() { SetStreamOutcomeSink(nullptr); }
  Lines Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    Lines out;
    out.swap(lines_);
    return out;
  }

 private:
  Lines lines_;
};

TEST_F(RoomStreamsTest, RemovedSubscriptionsAndTheLeaveReachTheEnginesFailureReports) {
  OutcomeRecorder outcomes;
  Join(Answer(Stream("u2", "s1", true, true) + "," + Stream("u3", "s2", true, true)));
  std::shared_ptr<FailReportManager> reports =
      engine_.manager()->GetFailReportManager().lock();
  ASSERT_TRUE(reports);
  const std::string key = "room-x_" + room_->GetSessionId();
  // What the two subscribers tell the manager when their requests go out.
  engine_.RunOnWorker([&] {
    for (const auto& [user, stream] : {std::pair{"u2", "s1"}, std::pair{"u3", "s2"}}) {
      SubscribeReportInfo info;
      info.room_id = "room-x";
      info.session_id = room_->GetSessionId();
      info.user_id = user;
      info.media_stream_id = stream;
      info.event_session_id = std::string("sub-session-") + stream;
      info.remote_stream = {true, true, true, true};
      reports->OnSubscribeInit(info);
      reports->OnSubscribeRequestSent(info);
    }
  });
  // An unknown stream and one of another session report nothing.
  Push("onRemoveStream", "\"streamId\":\"s9\",\"clientId\":\"u9\",\"message\":\"\"");
  EXPECT_EQ(Lines{}, outcomes.Take());
  Push("onRemoveStream",
       "\"streamId\":\"s1\",\"clientId\":\"u2\",\"message\":\"client disconnected\"");
  EXPECT_EQ(Lines{"subfail " + key + " s1 u2 sub-session-s1 reason12"}, outcomes.Take());

  engine_.manager()->OnIceConnectionChange(3, 0);
  room_->LeaveRoom();
  engine_.Flush();
  EXPECT_EQ((Lines{"subfail " + key + " s2 u3 sub-session-s2 reason0",
                   "substat " + key + " u2 outcome1 ice3 reason12",
                   "substat " + key + " u3 outcome1 ice3 reason0"}),
            outcomes.Take());
  // Shutdown finds nothing of the left room.
  engine_.RunOnWorker([&] { ReportPendingStreamFailures(engine_.context()); });
  EXPECT_EQ(Lines{}, outcomes.Take());
}

// The engine's failure reports hold the room's frame traces: a remote
// user's leave ends the running parts of its receive traces with
// "user_leave" and drops them; the room's leave drops the rest of its
// traces; traces of another room stay.
TEST_F(RoomStreamsTest, UserAndRoomLeaveDropTheRoomsFrameTraces) {
  using testing::FreshPart;
  using testing::IdlePart;
  Join(Answer(Stream("u2", "s1", true, true)));
  std::shared_ptr<FailReportManager> reports =
      engine_.manager()->GetFailReportManager().lock();
  ASSERT_TRUE(reports);
  testing::TraceLog log;
  const std::string session = room_->GetSessionId();
  auto recv = [&](const char* name, const char* room, const char* user, bool screen,
                  testing::TracePartState audio, testing::TracePartState video) {
    reports->AddRecvFrameTrace(std::make_unique<testing::TimedRecvTrace>(
        &log, name, testing::TraceIdentity{room, session, user, screen}, audio, video));
  };
  engine_.RunOnWorker([&] {
    recv("u2-main", "room-x", "u2", false, FreshPart(), IdlePart());
    recv("u2-screen", "room-x", "u2", true, IdlePart(), FreshPart());
    recv("u3-main", "room-x", "u3", false, FreshPart(), FreshPart());
    recv("room-y-u2", "room-y", "u2", false, FreshPart(), FreshPart());
    reports->AddSendFrameTrace(std::make_unique<testing::TimedSendTrace>(
        &log, "me-screen", testing::TraceIdentity{"room-x", session, "me", true}, FreshPart(),
        IdlePart()));
  });

  Push("userDisconnection", "\"clientId\":\"u2\",\"tag\":\"userLeave\"");
  EXPECT_EQ((Lines{"u2-main stop 1 reason9", "u2-main gone", "u2-screen stop 2 reason9",
                   "u2-screen gone"}),
            log.Take());

  room_->LeaveRoom();
  engine_.Flush();
  Lines left = log.Take();
  std::sort(left.begin(), left.end());
  EXPECT_EQ((Lines{"me-screen gone", "u3-main gone"}), left);

  engine_.RunOnWorker([&] { ReportPendingStreamFailures(engine_.context()); });
  EXPECT_EQ(Lines{"room-y-u2 gone"}, log.Take());
}

TEST_F(RoomStreamsTest, EngineShutdownReportsTheRoomsUnfinishedSubscriptions) {
  OutcomeRecorder outcomes;
  Join(Answer(Stream("u2", "s1", true, true)));
  std::shared_ptr<FailReportManager> reports =
      engine_.manager()->GetFailReportManager().lock();
  ASSERT_TRUE(reports);
  engine_.RunOnWorker([&] {
    SubscribeReportInfo info;
    info.room_id = "room-x";
    info.session_id = room_->GetSessionId();
    info.user_id = "u2";
    info.media_stream_id = "s1";
    info.event_session_id = "sub-session-s1";
    reports->OnSubscribeRequestSent(info);
    ReportPendingStreamFailures(engine_.context());
  });
  // The remote stream sent nothing: the attempt ends as "publish mute".
  EXPECT_EQ(Lines{"subfail room-x_" + room_->GetSessionId() + " s1 u2 sub-session-s1 reason7"},
            outcomes.Take());
}

struct IceCase {
  int32_t state;
  int32_t second;
  int failures;      // ICE failures each stream object hears
  int32_t reported;  // the engine-wide ICE state afterwards
};

TEST_F(RoomStreamsTest, IceChangesReachEveryStreamObjectAndTheSharedIceState) {
  const IceCase cases[] = {
      {3, 0, 0, 3}, {4, 0, 1, 4}, {2, 1, 1, 2}, {4, 1, 2, 4}, {6, 0, 0, 4},
  };
  Join(Answer(Stream("u2", "s1", true, true)));
  room_->PublishStream(3);
  engine_.Flush();
  journal_->Take();
  std::shared_ptr<FailReportManager> reports =
      engine_.manager()->GetFailReportManager().lock();
  ASSERT_TRUE(reports);
  for (const IceCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.second));
    // As the session multiplexer reports it, through the configuration manager.
    engine_.manager()->OnIceConnectionChange(c.state, c.second);
    engine_.Flush();
    Lines expected;
    for (int i = 0; i < c.failures; ++i) {
      expected.push_back("main ice failed");
      expected.push_back("sub s1 ice failed");
    }
    EXPECT_EQ(expected, journal_->Take());
    int32_t stored = 0;
    engine_.RunOnWorker([&] { stored = reports->ice_connection_state(); });
    EXPECT_EQ(c.reported, stored);
  }
}

// A remote user's leave closes that user's subscriptions with their
// unsubscribe requests; a user who only returns from another device keeps
// them.
TEST_F(RoomStreamsTest, ARemoteUsersLeaveClosesTheirSubscriptions) {
  struct Step {
    const char* name;
    std::string body;
    Lines streams;
    size_t subscribers_after;
  };
  const Step steps[] = {
      {"userDisconnection", "\"clientId\":\"u2\",\"tag\":\"userDuplicateLogin\"", {}, 3},
      {"userDisconnection", "\"clientId\":\"u9\",\"tag\":\"userLeave\"", {}, 3},
      {"userDisconnection", "\"clientId\":\"u2\",\"tag\":\"connectionLost\"",
       {"sub s1 stop 1", "release remote s1", "sub s1 deleted", "sub s2 stop 1",
        "release remote s2", "sub s2 deleted"},
       1},
      {"userDisconnectionList", "\"userList\":[{\"clientId\":\"u3\",\"tag\":\"userLeave\"}]",
       {"sub s3 stop 1", "release remote s3", "sub s3 deleted"}, 0},
  };
  Join(Answer(Stream("u2", "s1", true, true) + "," + Stream("u2", "s2", false, true, true) +
              "," + Stream("u3", "s3", true, false)));
  EXPECT_EQ(6u, journal_->Take().size());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.body);
    Push(step.name, step.body);
    EXPECT_EQ(step.streams, journal_->Take());
    OnCore([&](RTCRoom& core) { EXPECT_EQ(step.subscribers_after, core.subscriber_count()); });
  }
}

// Leaving ends the publications and then every subscription with its
// unsubscribe request, all before the leave request goes out.
TEST_F(RoomStreamsTest, LeaveUnsubscribesEveryStreamBeforeTheLeaveRequest) {
  Join(Answer(Stream("u2", "s1", true, true) + "," + Stream("u3", "s2", true, false)));
  ASSERT_TRUE(PublishBoth());
  journal_->Take();
  // Requests are posted on the worker, where the stream objects log too.
  SubscribeEvent(
      kBusEventSignalingRequest,
      [this](const BusEvent& event) {
        auto request = GetArg<std::shared_ptr<signaling::SignalingRequestBase>>(event, "request_obj");
        if (request && *request) journal_->Add("request " + (*request)->GetName());
      },
      "leave_order", engine_.context());
  room_->LeaveRoom();
  engine_.Flush();
  UnsubscribeEvent(kBusEventSignalingRequest, "leave_order", engine_.context());
  Lines order;
  for (const std::string& line : journal_->Take()) {
    if (line.ends_with(" stop 1") || line.ends_with(" stop 0") || line.starts_with("request ")) {
      order.push_back(line);
    }
  }
  EXPECT_EQ((Lines{"main stop 1", "screen stop 1", "sub s1 stop 1", "sub s2 stop 1",
                   "request leaveRoom"}),
            order);
  OnCore([](RTCRoom& core) {
    EXPECT_EQ(0u, core.subscriber_count());
    EXPECT_EQ(0u, core.remote_stream_count());
  });
}

// Muting a remote user's media (one user or all) reaches the application as
// the remote media state "muted locally" (reason 3) and back (reason 4).
TEST_F(RoomStreamsTest, RemoteMutesReportTheRemoteMediaState) {
  struct Step {
    const char* name;
    std::function<void(RtcRoomProxy*)> call;
    Lines states;
    Lines streams;
  };
  const Step steps[] = {
      {"mute u2 audio", [](RtcRoomProxy* r) { r->MuteRemoteAudio("u2", 1); },
       {"remote audio u2 0 3"}, {"sub s1 update a0v1i0"}},
      {"mute u2 audio again", [](RtcRoomProxy* r) { r->MuteRemoteAudio("u2", 1); }, {}, {}},
      {"mute all video", [](RtcRoomProxy* r) { r->MuteAllRemoteVideo(1); },
       {"remote video u2 0 3"}, {"sub s1 update a0v0i0", "sub s2 update a1v0i0"}},
      {"unmute u2 audio", [](RtcRoomProxy* r) { r->MuteRemoteAudio("u2", 0); },
       {"remote audio u2 2 4"}, {"sub s1 update a1v0i0"}},
      {"unmute all video", [](RtcRoomProxy* r) { r->MuteAllRemoteVideo(0); },
       {"remote video u2 2 4"}, {"sub s1 update a1v1i0", "sub s2 update a1v1i0"}},
  };
  Join(Answer(Stream("u2", "s1", true, true) + "," + Stream("u3", "s2", true, true)));
  journal_->Take();
  // u2's media arrive; u3's never do, so u3 has no state to report.
  OnCore([](RTCRoom& core) {
    core.media_state_notifier()->OnRemoteAudioDecoding("u2", "s1");
    core.media_state_notifier()->OnRemoteVideoDecoding("u2", "s1");
  });
  sink_->Take();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.call(room_);
    engine_.Flush();
    Lines states;
    for (const std::string& line : sink_->Take()) {
      if (line.starts_with("remote ")) states.push_back(line);
    }
    EXPECT_EQ(step.states, states);
    EXPECT_EQ(step.streams, journal_->Take());
  }
}

// A join retried after a server error restarts the running publications.
TEST_F(RoomStreamsTest, JoinRetryRestartsThePublishers) {
  room_ = engine_.CreateRoom("room-x");
  engine_.RunOnWorker([&] { CoreOf(room_)->SetEventSink(sink_); });
  room_->PublishStream(3);
  room_->PublishScreen(2);
  signaling_.Answer("joinRoom", "{\"code\":503}");
  signaling_.Answer("joinRoom", Answer(""));
  ASSERT_EQ(0, room_->joinRoom("tok", JoinUserInfo{"me", nullptr}, Manual(true, true)));
  engine_.ConnectSignaling();
  ASSERT_TRUE(sink_->WaitForLine("state 0"));
  engine_.Flush();
  EXPECT_EQ(2u, signaling_.Requests("joinRoom").size());
  EXPECT_EQ((Lines{"main state 11", "main start", "screen state 10", "screen start",
                   "main restart", "screen restart"}),
            journal_->Take());
}

// A publication asked for after a token refusal goes out with the join the
// renewed token sends.
TEST_F(RoomStreamsTest, TokenRenewalAfterARefusalStartsThePendingPublication) {
  engine_.ConnectSignaling();
  room_ = engine_.CreateRoom("room-x");
  engine_.RunOnWorker([&] { CoreOf(room_)->SetEventSink(sink_); });
  signaling_.Answer("joinRoom", "{\"code\":703}");
  signaling_.Answer("joinRoom", Answer(""));
  ASSERT_EQ(0, room_->joinRoom("tok", JoinUserInfo{"me", nullptr}, Manual(true, true)));
  ASSERT_TRUE(sink_->WaitForLine("state -1000"));
  room_->PublishStream(3);
  engine_.Flush();
  EXPECT_EQ(Lines{}, journal_->Take());
  room_->UpdateToken("fresh");
  ASSERT_TRUE(sink_->WaitForLine("state 0"));
  engine_.Flush();
  EXPECT_EQ((Lines{"main state 11", "main start"}), journal_->Take());
}

// A new publication's video track takes the room profile's two-value reset,
// the engine's publish fallback option and (main stream) the on-demand
// value; the main publisher takes the machine's address families.
TEST_F(RoomStreamsTest, NewPublicationsTakeTheVideoTrackSettingsAndTheIpFamily) {
  engine_.RunOnWorker([&] { engine_.manager()->SetPublishFallbackOption(2); });
  struct Case {
    int32_t profile;
    Lines settings;
  };
  const Case cases[] = {
      {3, {"media- clear fallback 2 on-demand 0", "media- clear fallback 2"}},
      {0, {"media- fallback 2 on-demand 0", "media- fallback 2"}},
  };
  std::vector<rtc::InterfaceAddress> addresses;
  ASSERT_TRUE(GetLocalInterfaceAddresses(&addresses));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    layer_->video_settings_.clear();
    room_ = engine_.CreateRoom("room-x");
    engine_.RunOnWorker([&] { CoreOf(room_)->SetEventSink(sink_); });
    room_->PublishStream(3);
    room_->PublishScreen(2);
    signaling_.Answer("joinRoom", Answer(""));
    JoinRoomConfig config = Manual(true, true);
    config.profile_type = c.profile;
    ASSERT_EQ(0, room_->joinRoom("tok", JoinUserInfo{"me", nullptr}, config));
    engine_.ConnectSignaling();
    ASSERT_TRUE(sink_->WaitForLine("state 0"));
    engine_.Flush();
    EXPECT_EQ(c.settings, layer_->video_settings_);
    ASSERT_NE(nullptr, layer_->main_);
    EXPECT_EQ(IpFamilyOf(addresses), layer_->main_->ip_family_);
    room_->DestroyRoom();
    room_ = nullptr;
    // The next room sees signaling come up again.
    BusEvent down(kBusEventConnectionState, VD_FROM_HERE);
    down.AddArg("sig_name", MakeBusArg(int32_t{4}));
    down.Post(engine_.context());
    engine_.Flush();
    sink_->Take();
    journal_->Take();
  }
}

}  // namespace
}  // namespace vedodado
