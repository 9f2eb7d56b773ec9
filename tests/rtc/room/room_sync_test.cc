// Multi-device audio/video sync: the audio user set by the application, the
// remote devices that name the local user, conflicts between two devices
// claiming one audio user, the linking of subscriptions to the audio they
// follow, and the states told through "OnAVSyncStateChange". Then the
// receive-frame traces the subscriptions feed. The stream layer is a double
// registered as engine component 32, the room statistics one as component
// 14; the room is joined over a scripted signaling double and driven by the
// service's pushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "rtc/engine/room_event_sink.h"
#include "rtc/engine/stats_report_sources.h"
#include "src/vexa/base/component_ids.h"
#include "tests/fakes/frame_trace_double.h"
#include "tests/fakes/scripted_signaling.h"
#include "tests/fakes/stream_layer_double.h"
#include "tests/rtc/room/room_test_support.h"

namespace vedodado {
namespace {

using testing::RoomTestEngine;
using testing::ScriptedSignaling;
using testing::StreamJournal;
using testing::StreamLayerDouble;
using Lines = std::vector<std::string>;

using testing::CoreOf;

// The sync states and errors the room raises, as lines.
class SyncSink : public RoomEventSink, public testing::Waitable {
 public:
  void OnRoomStateChanged(const char*, const char*, int32_t state, const char*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state == 0) ++joins_;
    cond_.notify_all();
  }
  void OnAVSyncStateChange(int32_t state) override { Add("sync " + std::to_string(state)); }
  void OnError(int32_t code) override { Add("error " + std::to_string(code)); }
  void OnStreamStateChanged(const char* room_id, const char* user_id, int32_t code,
                            const char* text) override {
    Add(std::string("stream state ") + room_id + " " + user_id + " " + std::to_string(code) +
        " '" + text + "'");
  }
  bool WaitForJoin(int count = 1) {
    return WaitFor([&] { return joins_ >= count; });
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
  }
  int joins_ = 0;
  Lines lines_;
};

// A main stream descriptor with audio and video; a non-empty sync id names
// the user whose audio the stream's video follows.
std::string Stream(const std::string& uid, const std::string& sid,
                   const std::string& sync_id = "", int elapse = 0) {
  return "{\"clientId\":\"" + uid + "\",\"streamId\":\"" + sid +
         "\",\"isReady\":true,\"screen\":false,\"elapse\":" + std::to_string(elapse) +
         ",\"attributes\":{\"audiostream\":true,"
         "\"videostream\":true,\"localaudio\":true,\"localvideo\":true,"
         "\"audioSyncClientId\":\"" + sync_id + "\"}}";
}

std::string Inner(const std::string& object) { return object.substr(1, object.size() - 2); }

const Lines kConflict = {"error -1083", "stream state room-s me -1083 ''"};

class RoomSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.context()->SetComponent<RoomStreamLayer>(kComponentStreamManager, layer_);
  }
  void TearDown() override {
    if (room_) room_->DestroyRoom();
    engine_.Flush();
  }

  // Joins as "me" with automatic subscription; the answer lists the streams.
  // `answer` adds fields to the join answer.
  void Join(const std::string& streams, const std::string& answer = "") {
    engine_.ConnectSignaling();
    room_ = engine_.CreateRoom("room-s");
    engine_.RunOnWorker([&] { CoreOf(room_)->SetEventSink(sink_); });
    signaling_.Answer("joinRoom", "{\"code\":200," + answer + "\"streams\":[" + streams + "]}");
    JoinRoomConfig config;
    config.auto_publish = false;
    ASSERT_EQ(0, room_->joinRoom("tok", JoinUserInfo{"me", nullptr}, config));
    ASSERT_TRUE(sink_->WaitForJoin());
    engine_.Flush();
    journal_->Take();
  }
  void PublishMain() {
    room_->PublishStream(3);
    engine_.Flush();
    ASSERT_NE(nullptr, layer_->main_);
    journal_->Take();
  }
  void Push(const std::string& name, const std::string& rest) {
    ASSERT_TRUE(signaling_.Push(name, "{\"roomId\":\"room-s\",\"sessionId\":\"" +
                                          room_->GetSessionId() + "\"," + rest + "}"));
    engine_.Flush();
  }
  void AddStream(const std::string& uid, const std::string& sid, const std::string& sync_id) {
    Push("onAddStream", Inner(Stream(uid, sid, sync_id)));
  }
  void RemoveStream(const std::string& uid, const std::string& sid) {
    Push("onRemoveStream",
         "\"streamId\":\"" + sid + "\",\"clientId\":\"" + uid + "\",\"message\":\"\"");
  }
  void SetSyncId(const std::string& sid, const std::string& sync_id) {
    Push("onUpdateStreamAttributes",
         "\"streamId\":\"" + sid + "\",\"attributes\":{\"audioSyncClientId\":\"" + sync_id + "\"}");
  }
  void SetAudioUser(const std::string& id) {
    room_->SetMultiDeviceAVSync(id.c_str());
    engine_.Flush();
  }
  template <typename Fn>
  void OnCore(Fn fn) {
    engine_.RunOnWorker([&] { fn(*CoreOf(room_)); });
  }
  std::string AudioUser() {
    std::string id;
    OnCore([&](RTCRoom& core) { id = core.av_sync_audio_user_id(); });
    return id;
  }
  std::string Peer() {
    std::string id;
    OnCore([&](RTCRoom& core) { id = core.av_sync_peer_user_id(); });
    return id;
  }
  // The audio user the room names for a subscription in its stream
  // information (what the statistics report for the stream).
  std::string ReportedSyncUser(const std::string& sid) {
    std::string id = "<none>";
    OnCore([&](RTCRoom& core) {
      if (std::shared_ptr<const StreamInfoRecord> r = core.FindStream(sid, 0)) {
        id = r->sync_audio_user_id;
      }
    });
    return id;
  }
  std::string StoredSyncId(const std::string& sid) {
    std::string id = "<none>";
    OnCore([&](RTCRoom& core) {
      if (const RemoteStreamRecord* r = core.FindRemoteStream(sid)) id = r->audio_sync_client_id;
    });
    return id;
  }

  RoomTestEngine engine_;
  ScriptedSignaling signaling_{engine_.context()};
  std::shared_ptr<StreamJournal> journal_ = std::make_shared<StreamJournal>();
  std::shared_ptr<StreamLayerDouble> layer_ = std::make_shared<StreamLayerDouble>(journal_);
  std::shared_ptr<SyncSink> sink_ = std::make_shared<SyncSink>();
  RtcRoomProxy* room_ = nullptr;
};

struct SyncStep {
  const char* what;
  std::function<void()> run;
  Lines callbacks;
  std::string audio_user;  // after the step
};

void RunSteps(const std::vector<SyncStep>& steps, SyncSink& sink,
              const std::function<std::string()>& audio_user) {
  for (const SyncStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    EXPECT_EQ(step.callbacks, sink.Take());
    EXPECT_EQ(step.audio_user, audio_user());
  }
}

// The local device sends video and names the device "u2" that sends the
// audio. u3's stream already follows "u4".
TEST_F(RoomSyncTest, AudioUserOfTheLocalVideoWhilePublishing) {
  Join(Stream("u2", "s2") + "," + Stream("u3", "s3", "u4"));
  PublishMain();
  const std::vector<SyncStep> steps = {
      {"the local user cannot be its own audio user", [&] { SetAudioUser("me"); }, kConflict, ""},
      {"the audio user is in the room", [&] { SetAudioUser("u2"); }, {"sync 0"}, "u2"},
      {"the same id again", [&] { SetAudioUser("u2"); }, {}, "u2"},
      {"the audio user leaves", [&] { RemoveStream("u2", "s2"); }, {"sync 1"}, "u2"},
      {"a second removal tells nothing", [&] { RemoveStream("u2", "s2"); }, {}, "u2"},
      {"the audio user comes back", [&] { AddStream("u2", "s2b", ""); }, {"sync 0"}, "u2"},
      // The audio side changes first, then the new id is refused.
      {"another device follows u4", [&] { SetAudioUser("u4"); },
       {"sync 1", "error -1083", "stream state room-s me -1083 ''"}, ""},
      {"back to u2", [&] { SetAudioUser("u2"); }, {"sync 0"}, "u2"},
  };
  RunSteps(steps, *sink_, [&] { return AudioUser(); });
  EXPECT_EQ("u2", layer_->main_->audio_sync_client_id_);
  // Stopping the main stream ends the sync of the audio user.
  OnCore([](RTCRoom& core) { core.Unpublish(); });
  EXPECT_EQ((Lines{"sync 2"}), sink_->Take());
}

TEST_F(RoomSyncTest, WithoutAPublicationTheIdIsKeptAndCheckedWhenPublishing) {
  Join(Stream("u2", "s2"));
  SetAudioUser("me");
  EXPECT_EQ(Lines{}, sink_->Take());
  EXPECT_EQ("me", AudioUser());
  // The publication checks the id it is about to carry.
  room_->PublishStream(3);
  engine_.Flush();
  EXPECT_EQ(kConflict, sink_->Take());
  ASSERT_NE(nullptr, layer_->main_);
  EXPECT_EQ("", layer_->main_->audio_sync_client_id_);
  SetAudioUser("u2");
  EXPECT_EQ((Lines{"sync 0"}), sink_->Take());
  EXPECT_EQ("u2", layer_->main_->audio_sync_client_id_);
}

// Two devices follow the audio user "m0": the larger user id keeps it.
struct ClaimCase {
  const char* remote;
  Lines callbacks;
  std::string audio_user;    // the local claim afterwards
  std::string remote_claim;  // the remote record's claim afterwards
  int32_t state;             // the sync state afterwards
};

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << "remote " << c.remote; }

class RoomSyncClaimTest : public RoomSyncTest, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(RoomSyncClaimTest, TwoDevicesClaimingOneAudioUser) {
  const ClaimCase& c = GetParam();
  Join(Stream("m0", "sm"));
  PublishMain();
  SetAudioUser("m0");
  ASSERT_EQ((Lines{"sync 0"}), sink_->Take());
  AddStream(c.remote, "sr", "m0");
  EXPECT_EQ(c.callbacks, sink_->Take());
  EXPECT_EQ(c.audio_user, AudioUser());
  EXPECT_EQ(c.remote_claim, StoredSyncId("sr"));
  OnCore([&](RTCRoom& core) { EXPECT_EQ(c.state, core.av_sync_state()); });
}

INSTANTIATE_TEST_SUITE_P(LargerUserIdWins, RoomSyncClaimTest,
                         ::testing::Values(ClaimCase{"aa", {}, "m0", "", 0},
                                           ClaimCase{"zz", kConflict, "", "m0", -1}),
                         [](const ::testing::TestParamInfo<ClaimCase>& info) {
                           return std::string("Remote_") + info.param.remote;
                         });

// Remote devices that send video for the local user's audio.
TEST_F(RoomSyncTest, PeerDevicesNamingTheLocalUser) {
  Join("");
  PublishMain();
  const std::vector<SyncStep> steps = {
      {"u5 names the local user", [&] { AddStream("u5", "s5", "me"); }, {"sync 0"}, "u5"},
      // u6 is larger: it takes over, the sync restarts.
      {"u6 names the local user", [&] { AddStream("u6", "s6", "me"); }, {"sync 1", "sync 0"}, "u6"},
      {"u4 is smaller and ignored", [&] { AddStream("u4", "s4", "me"); }, {}, "u6"},
      {"the peer turns to another audio user", [&] { SetSyncId("s6", "u9"); }, {"sync 2"}, ""},
      {"and back", [&] { SetSyncId("s6", "me"); }, {"sync 0"}, "u6"},
      {"the peer's stream goes", [&] { RemoveStream("u6", "s6"); }, {"sync 2"}, "u6"},
  };
  RunSteps(steps, *sink_, [&] { return Peer(); });
  EXPECT_EQ("", StoredSyncId("s4"));
  EXPECT_EQ("me", StoredSyncId("s5"));
  // The old peer's subscription was unlinked when u6 took over.
  const Lines streams = journal_->Take();
  EXPECT_EQ(1, std::count(streams.begin(), streams.end(), "sub s5 sync pair -"));
}

TEST_F(RoomSyncTest, OwnRecordsNeverTakePart) {
  Join(Stream("me", "own", "u2"));
  PublishMain();
  SetAudioUser("u2");
  // The loopback record of the local user follows u2 too, yet it is no
  // other device; no stream of u2 is there, so nothing is in sync yet.
  EXPECT_EQ(Lines{}, sink_->Take());
  EXPECT_EQ("u2", AudioUser());
  RemoveStream("me", "own");
  EXPECT_EQ(Lines{}, sink_->Take());
  AddStream("u2", "s2", "");
  EXPECT_EQ((Lines{"sync 0"}), sink_->Take());
  // Once in sync, a further stream of the audio user tells nothing.
  Push("onAddStream", Inner(Stream("u2", "s2c", "")));
  EXPECT_EQ(Lines{}, sink_->Take());
}

// u2 sends audio, u3 and u4 send video that follows u2's audio.
TEST_F(RoomSyncTest, SubscriptionsFollowTheAudioTheyNameAndAreUnlinked) {
  Join(Stream("u2", "s2") + "," + Stream("u3", "s3", "u2"));
  struct StreamStep {
    const char* what;
    std::function<void()> run;
    Lines streams;
    // The audio user the stream information names for s3 and s4 (what the
    // statistics report for them); "<none>" without a subscription.
    const char* s3_user;
    const char* s4_user;
  };
  const StreamStep steps[] = {
      {"u3 drops its claim", [&] { SetSyncId("s3", ""); },
       {"sub s3 attributes", "sub s3 sync pair -", "sub s3 attributes"}, "", "<none>"},
      {"u3 claims u2 again", [&] { SetSyncId("s3", "u2"); },
       {"sub s3 sync pair u2/s2", "sub s3 attributes"}, "u2", "<none>"},
      // u4 is larger than u3: u3 gives its claim up.
      {"u4 claims u2", [&] { AddStream("u4", "s4", "u2"); },
       {"sub s3 attributes", "sub s3 sync pair -", "create sub s4", "sub s4 sync s2",
        "sub s4 subscribe 3 a1v1i0"}, "", "u2"},
      // The audio stream's subscription goes: u4's video is unlinked, u3's
      // (which gave its claim up) is not.
      {"u2's stream goes", [&] { RemoveStream("u2", "s2"); },
       {"sub s2 stop 1", "release remote s2", "sub s4 sync pair -", "sub s2 deleted"}, "", "u2"},
      // u2's new stream: the following subscriptions are linked to it.
      {"u2 publishes again", [&] { AddStream("u2", "s2n", ""); },
       {"sub s4 sync pair u2/s2n", "create sub s2n", "sub s4 sync s2n",
        "sub s2n subscribe 3 a1v1i0"}, "", "u2"},
  };
  for (const StreamStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    EXPECT_EQ(step.streams, journal_->Take());
    EXPECT_EQ(step.s3_user, ReportedSyncUser("s3"));
    EXPECT_EQ(step.s4_user, ReportedSyncUser("s4"));
  }
  EXPECT_EQ("", StoredSyncId("s3"));
  EXPECT_EQ("u2", StoredSyncId("s4"));
  EXPECT_EQ("", ReportedSyncUser("s2n"));
  // No publication, no audio user: nothing reported.
  EXPECT_EQ(Lines{}, sink_->Take());
}

TEST_F(RoomSyncTest, MultiChatTrackPushesTakePartInTheSync) {
  Join(Stream("u2", "s2", "me") + "," + Stream("u3", "s3"));
  PublishMain();
  // Multi-chat mode: the room's attributes turn it on.
  Push("onUpdateRoomAttributes", "\"roomAttributes\":{\"multiChatMode\":true}");
  sink_->Take();
  EXPECT_EQ("u2", Peer());
  Push("onRemoveTrack", "\"clientId\":\"u2\",\"streamId\":\"s2\",\"message\":{}");
  EXPECT_EQ((Lines{"sync 2"}), sink_->Take());
  Push("onPushTrack", Inner(Stream("u7", "s7", "me")) + ",\"message\":{},\"eventSessionId\":\"e7\"");
  EXPECT_EQ((Lines{"sync 1", "sync 0"}), sink_->Take());
  EXPECT_EQ("u7", Peer());
}

// ----- receive-frame traces -----

class RoomTraceTest : public RoomSyncTest {
 protected:
  void SetUp() override {
    RoomSyncTest::SetUp();
    layer_->rtt_ms_ = 40;
    layer_->audio_tracks_ = true;
    engine_.context()->SetComponent<RoomStatsRegistry>(kComponentRoomStatistics, stats_);
  }
  // The lines of the remote users' receive traces, or of the local user's
  // send traces.
  Lines Traces(bool send = false) {
    Lines lines;
    engine_.RunOnWorker([&] {
      for (std::string& line : stats_->traces->Take()) {
        const bool local = line.rfind("me ", 0) == 0 || line.rfind("create me ", 0) == 0;
        if (local == send) lines.push_back(std::move(line));
      }
    });
    return lines;
  }
  // Signaling drops and comes back; the rejoin is answered with `answer`.
  void Rejoin(const std::string& answer) {
    auto connection = [&](int32_t state, const char* connection_id) {
      BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
      event.AddArg("sig_name", MakeBusArg(state));
      if (connection_id) event.AddArg("conn_id", MakeBusArg(std::string(connection_id)));
      event.Post(engine_.context());
      engine_.Flush();
    };
    connection(4, nullptr);
    signaling_.Answer("reconnected", answer);
    connection(3, "conn-2");
    engine_.manager()->OnSdpOfferCreateInAdvance(0, "v=0 offer 2", "conn-2");
    ASSERT_TRUE(sink_->WaitForJoin(2));
    engine_.Flush();
  }
  std::shared_ptr<testing::RoomStatsRegistryDouble> stats_ =
      std::make_shared<testing::RoomStatsRegistryDouble>("room-s", "me");
};

struct TraceStep {
  const char* what;
  std::function<void()> run;
  Lines traces;
};

Lines Prefixed(const std::string& trace, const Lines& steps) {
  Lines lines;
  for (const std::string& step : steps) lines.push_back(trace + " " + step);
  return lines;
}

// A new trace of a stream announced with audio and video captured by the
// device, received fully with automatic subscription.
Lines Created(const std::string& trace, const std::string& stream, const std::string& receiver,
              int offset, int reason, bool multi_chat) {
  Lines lines = {"create " + trace};
  const Lines steps = Prefixed(
      trace, {"login 1", "accurate stall 0", "network 0",
              receiver.empty() ? "no receiver" : "receiver " + receiver,
              "remote audio unmuted 1", "audio enabled 1", "remote video unmuted 1",
              "video enabled 1", "external audio 0", "audio pushing 1", "external video 0",
              "video pushing 1", "auto subscribe 1", "stream id '" + stream + "'",
              "audio unmuted 1", "video unmuted 1", receiver.empty() ? "subscribed 0" : "subscribed 1",
              multi_chat ? "multi chat 1" : "multi chat 0", "audio track 1", "observer",
              "remote session ''", "offset " + std::to_string(offset), "remote ids 0",
              "timeout 10000", "build " + std::to_string(reason)});
  lines.insert(lines.end(), steps.begin(), steps.end());
  return lines;
}

// An existing trace takes the new subscription.
Lines Found(const std::string& trace, const std::string& stream, const std::string& receiver,
            int offset, bool multi_chat) {
  return Prefixed(trace, {"receiver " + receiver, "accurate stall 0", "timeout 10000",
                          "network 0", "remote session ''", "offset " + std::to_string(offset),
                          "remote ids 0", "subscribed 1",
                          multi_chat ? "multi chat 1" : "multi chat 0",
                          "stream id '" + stream + "'"});
}

Lines Concat(Lines first, const Lines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST_F(RoomTraceTest, ANewTraceTakesTheRecordTheSubscriptionAndTheJoinAnswer) {
  // Audio from an external source, video captured; the join answer asks for
  // accurate stall statistics and another time-out. The user subscribes by
  // hand to the video only.
  const std::string stream =
      "{\"clientId\":\"u5\",\"streamId\":\"s5\",\"isReady\":true,\"screen\":false,"
      "\"elapse\":50,\"remoteSessionId\":\"rs5\",\"attributes\":{\"audiostream\":true,"
      "\"videostream\":false,\"localaudio\":false,\"localvideo\":true,\"extaudio\":true,"
      "\"extvideo\":false,\"firstFrameSessionId\":77}}";
  engine_.ConnectSignaling();
  room_ = engine_.CreateRoom("room-s");
  engine_.RunOnWorker([&] { CoreOf(room_)->SetEventSink(sink_); });
  signaling_.Answer("joinRoom",
                    "{\"code\":200,\"config\":{\"engine_core_indicators\":{"
                    "\"accurate_video_stall_stats\":true,\"first_frame_timeout\":9000}},"
                    "\"streams\":[" + stream + "]}");
  JoinRoomConfig config;
  config.auto_publish = false;
  config.auto_subscribe_audio = false;
  config.auto_subscribe_video = false;
  ASSERT_EQ(0, room_->joinRoom("tok", JoinUserInfo{"me", nullptr}, config));
  ASSERT_TRUE(sink_->WaitForJoin());
  engine_.Flush();
  EXPECT_EQ(Lines{}, Traces());
  room_->SubscribeStream("u5", 2);
  engine_.Flush();
  EXPECT_EQ(Concat({"create u5 main"},
                   Prefixed("u5 main",
                            {"login 1", "accurate stall 1", "network 0", "receiver s5",
                             "remote audio unmuted 1", "audio enabled 0",
                             "remote video unmuted 0", "video enabled 1", "external audio 1",
                             "audio pushing 0", "external video 0", "video pushing 1",
                             "auto subscribe 0", "stream id 's5'", "audio unmuted 0",
                             "video unmuted 1", "subscribed 1", "multi chat 0", "audio track 1",
                             "observer", "remote session 'rs5'", "offset 70",
                             "remote ids 77", "timeout 9000", "build 2"})),
            Traces());
}

TEST_F(RoomTraceTest, SubscriptionsFeedTheTraceOfTheirStream) {
  Join(Stream("u2", "s2", "", 100));
  // The join's subscription starts the trace: elapse plus half the rtt.
  EXPECT_EQ(Created("u2 main", "s2", "s2", 120, 0, false), Traces());
  const TraceStep steps[] = {
      {"remote audio muted", [&] { OnCore([](RTCRoom& core) { core.MuteRemoteAudio("u2", true); }); },
       {"u2 main video unmuted 1", "u2 main audio unmuted 0"}},
      {"a stream of a user without a trace", [&] { AddStream("u3", "s3", ""); },
       Created("u3 main", "s3", "s3", 20, 7, false)},
      {"the stream goes", [&] { RemoveStream("u2", "s2"); },
       {"event 6 s2 u2 sub-session-s2 room-s ''", "u2 main subscribed 0", "u2 main detach"}},
      {"it comes back: the trace is found again", [&] { AddStream("u2", "s2b", ""); },
       Found("u2 main", "s2b", "s2b", 20, false)},
      {"its attributes change", [&] {
         Push("onUpdateStreamAttributes",
              "\"streamId\":\"s2b\",\"elapse\":30,\"attributes\":{\"videostream\":false,"
              "\"firstFrameSessionId\":77}");
       },
       {"u2 main attributes at50 ff77 a11 v01 ext0101"}},
      {"a newer stream replaces it", [&] { AddStream("u2", "s2c", ""); },
       Concat({"u2 main detach"}, Found("u2 main", "s2c", "s2c", 20, false))},
      {"its user unpublishes it", [&] {
         Push("onRemoveStream",
              "\"streamId\":\"s2c\",\"clientId\":\"u2\",\"message\":\"client unpublished\"");
       },
       {"event 6 s2c u2 sub-session-s2c room-s 'client unpublished'", "u2 main stream id ''",
        "u2 main subscribed 0", "u2 main detach"}},
      // Only the traces of the streams still announced hear it.
      {"the network type changes",
       [&] { engine_.RunOnWorker([&] { engine_.manager()->SetNetworkType(2); }); },
       {"u3 main network 2"}},
  };
  for (const TraceStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    engine_.Flush();
    EXPECT_EQ(step.traces, Traces());
  }
}

TEST_F(RoomTraceTest, PushedAudioTracksOfTheMultiChatMode) {
  Join(Stream("u2", "s2", "", 100) + "," + Stream("u3", "s3", "", 100));
  Traces();
  // The mode reaches the traces of the announced streams before the new
  // strategy looks at the subscriptions.
  Push("onUpdateRoomAttributes", "\"roomAttributes\":{\"multiChatMode\":true}");
  const Lines switched = Traces();
  ASSERT_LE(2u, switched.size());
  EXPECT_EQ((Lines{"u2 main multi chat 1", "u3 main multi chat 1"}),
            Lines(switched.begin(), switched.begin() + 2));
  const TraceStep steps[] = {
      {"a track of a subscribed stream", [&] {
         Push("onPushTrack", "\"clientId\":\"u2\",\"streamId\":\"s2\",\"message\":{},"
                             "\"eventSessionId\":\"e2\"");
       },
       {"u2 main audio track 1"}},
      {"the track goes, the video stays", [&] {
         Push("onRemoveTrack", "\"clientId\":\"u2\",\"streamId\":\"s2\",\"message\":{}");
       },
       {"u2 main audio track 0"}},
      // A new stream's track starts at once: its elapse does not count.
      {"a track of a new stream", [&] {
         Push("onPushTrack", Inner(Stream("u4", "s4", "", 100)) +
                                 ",\"message\":{},\"eventSessionId\":\"e4\"");
       },
       Created("u4 main", "s4", "s4", 20, 3, true)},
      {"its only track goes", [&] {
         Push("onRemoveTrack", "\"clientId\":\"u4\",\"streamId\":\"s4\",\"message\":{}");
       },
       {"u4 main audio track 0", "u4 main detach"}},
  };
  for (const TraceStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    EXPECT_EQ(step.traces, Traces());
  }
}

// No trace keeps a subscription that the room closes: the rejoin closes
// the subscriptions of the old connection, the leave ends them.
TEST_F(RoomTraceTest, ClosedSubscriptionsLeaveTheirTraces) {
  Join(Stream("u2", "s2", "", 100));
  Traces();
  Rejoin("{\"code\":200,\"streams\":[" + Stream("u2", "s2", "", 100) + "]}");
  // The answer's room mode first, then the old subscription goes and the
  // new one is attached.
  EXPECT_EQ(Concat({"u2 main multi chat 0", "u2 main detach"},
                   Found("u2 main", "s2", "s2", 120, false)),
            Traces());
  room_->LeaveRoom();
  engine_.Flush();
  EXPECT_EQ((Lines{"u2 main subscribed 0", "u2 main detach"}), Traces());
}

TEST_F(RoomTraceTest, WithoutTheRoomStatisticsNothingIsTraced) {
  // The statistics know another room only.
  stats_ = std::make_shared<testing::RoomStatsRegistryDouble>("room-other", "me");
  engine_.context()->SetComponent<RoomStatsRegistry>(kComponentRoomStatistics, stats_);
  Join(Stream("u2", "s2"));
  OnCore([](RTCRoom& core) { core.MuteRemoteAudio("u2", true); });
  RemoveStream("u2", "s2");
  EXPECT_EQ(Lines{}, Traces());
  // The subscriptions themselves went on as usual.
  EXPECT_EQ((Lines{"sub s2 update a0v1i0", "sub s2 stop 1", "release remote s2",
                   "sub s2 deleted"}),
            journal_->Take());
}

// ----- send-frame traces -----

// The join answer turns on-demand publishing on (video not on demand by
// default) and sets the first-frame time-out.
const char kOnDemandAnswer[] =
    "\"config\":{\"engine_VPM\":{\"ondemand\":{\"enable\":true,\"default\":0}},"
    "\"engine_core_indicators\":{\"first_frame_timeout\":7000}},";

class RoomSendTraceTest : public RoomTraceTest {
 protected:
  testing::RecordingSendTrace* SendTrace(bool screen) {
    testing::RecordingSendTrace* trace = nullptr;
    OnCore([&](RTCRoom& core) {
      trace = stats_->traces->FindSendTrace("room-s", core.session_id(), "me", screen);
    });
    return trace;
  }
  size_t SendTraceCount() {
    size_t count = 0;
    engine_.RunOnWorker([&] { count = stats_->traces->send_trace_count(); });
    return count;
  }
};

// An existing trace takes the publisher, the login, the time-out and the
// on-demand flags again.
Lines Refreshed(const std::string& trace) {
  return Prefixed(trace, {"sender", "login 1", "timeout 7000", "published 1",
                          "on-demand publish 1", "video on demand 0"});
}

TEST_F(RoomSendTraceTest, PublicationsBuildAndUpdateTheirSendTraces) {
  // The join builds the screen trace, not yet published; the main trace
  // waits for a main publisher.
  Join("", kOnDemandAnswer);
  EXPECT_EQ((Lines{"create me screen send", "me screen send login 1",
                   "me screen send sender none", "me screen send publisher 1",
                   "me screen send audio unmuted 0", "me screen send audio enabled 0",
                   "me screen send video unmuted 1", "me screen send video enabled 1",
                   "me screen send audio disabled 0", "me screen send audio pushing 0 0",
                   "me screen send video disabled 1", "me screen send video pushing 1 0",
                   "me screen send auto publish 0", "me screen send published 0",
                   "me screen send on-demand publish 1", "me screen send video on demand 0",
                   "me screen send observer", "me screen send timeout 7000",
                   "me screen send build"}),
            Traces(true));
  EXPECT_EQ(nullptr, SendTrace(false));

  // Video only, from a camera whose audio track is disabled: the trace
  // starts from the publication's states and the tracks' states.
  layer_->audio_state_ = {false, true};
  layer_->video_state_ = {true, false};
  room_->PublishStream(2);
  engine_.Flush();
  ASSERT_NE(nullptr, layer_->main_);
  EXPECT_EQ((Lines{"create me main send", "me main send login 1", "me main send sender",
                   "me main send publisher 1", "me main send audio unmuted 0",
                   "me main send audio enabled 0", "me main send video unmuted 1",
                   "me main send video enabled 1", "me main send audio disabled 1",
                   "me main send audio pushing 0 0", "me main send video disabled 0",
                   "me main send video pushing 1 0", "me main send auto publish 0",
                   "me main send published 1", "me main send on-demand publish 1",
                   "me main send video on demand 0", "me main send observer",
                   "me main send timeout 7000", "me main send build"}),
            Traces(true));
  ASSERT_NE(nullptr, SendTrace(false));
  EXPECT_EQ(layer_->main_->media_control(), SendTrace(false)->sender);
  EXPECT_FALSE(SendTrace(false)->observer.expired());

  const Lines refreshed_main = Concat(
      {"me main send publisher 1", "me screen send publisher 1", "me main send published 1"},
      Refreshed("me main send"));
  const Lines screen_shared = Concat({"me screen send published 1"}, Refreshed("me screen send"));
  const TraceStep steps[] = {
      {"audio published too", [&] { room_->PublishStream(1); }, {"me main send audio unmuted 1"}},
      {"video withdrawn", [&] { room_->UnpublishStream(2); }, {"me main send video unmuted 0"}},
      {"auto publish on", [&] { OnCore([](RTCRoom& core) { core.EnableAutoPublish(true); }); },
       {"me main send auto publish 1"}},
      // The audience role takes the publication down.
      {"invisible", [&] { room_->SetUserVisibility(false); },
       {"me main send publisher 0", "me screen send publisher 0", "me main send published 0",
        "me main send sender none"}},
      // Back as a publisher, auto publish makes a new main publisher: the
      // trace is found again, none is added.
      {"visible again", [&] { room_->SetUserVisibility(true); }, refreshed_main},
      {"screen shared", [&] { room_->PublishScreen(2); }, screen_shared},
  };
  for (const TraceStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    engine_.Flush();
    EXPECT_EQ(step.traces, Traces(true));
  }
  EXPECT_EQ(2u, SendTraceCount());
  ASSERT_NE(nullptr, layer_->screen_);
  EXPECT_EQ(layer_->screen_->media_control(), SendTrace(true)->sender);
  EXPECT_EQ(layer_->main_->media_control(), SendTrace(false)->sender);
}

TEST_F(RoomSendTraceTest, TheRejoinAnswerUpdatesBothTraces) {
  Join("", kOnDemandAnswer);
  PublishMain();
  Traces(true);
  // Signaling drops and comes back: the rejoin's answer reaches the existing
  // traces with the new on-demand flags and the default time-out.
  Rejoin("{\"code\":200,\"config\":{\"engine_VPM\":{\"ondemand\":{"
         "\"enable\":false,\"default\":1}}},\"streams\":[]}");
  // The reconnection ended the publication; the answer finds both traces
  // without a publisher, then the publication starts again.
  const Lines answered = {"me main send sender none", "me main send login 1",
                          "me main send timeout 10000", "me main send published 0",
                          "me main send on-demand publish 0", "me main send video on demand 1",
                          "me screen send sender none", "me screen send login 1",
                          "me screen send timeout 10000", "me screen send published 0",
                          "me screen send on-demand publish 0",
                          "me screen send video on demand 1"};
  const Lines republished = {"me main send sender", "me main send login 1",
                             "me main send timeout 10000", "me main send published 1",
                             "me main send on-demand publish 0",
                             "me main send video on demand 1"};
  EXPECT_EQ(Concat(Concat({"me main send sender none"}, answered), republished), Traces(true));
  EXPECT_EQ(2u, SendTraceCount());
}

TEST_F(RoomSendTraceTest, NoMainTraceWithoutAMainPublisherNorWithoutStatistics) {
  // The session multiplexer is gone: no main publisher, no main trace.
  layer_->session_mux_ = false;
  Join("");
  room_->PublishStream(3);
  engine_.Flush();
  EXPECT_EQ(nullptr, layer_->main_);
  EXPECT_EQ(nullptr, SendTrace(false));
  EXPECT_NE(nullptr, SendTrace(true));
}

TEST_F(RoomSendTraceTest, WithoutTheRoomStatisticsNothingIsTraced) {
  stats_ = std::make_shared<testing::RoomStatsRegistryDouble>("room-other", "me");
  engine_.context()->SetComponent<RoomStatsRegistry>(kComponentRoomStatistics, stats_);
  Join("", kOnDemandAnswer);
  room_->PublishStream(3);
  room_->PublishScreen(2);
  room_->SetUserVisibility(false);
  engine_.Flush();
  EXPECT_EQ(Lines{}, Traces(true));
  EXPECT_EQ(0u, SendTraceCount());
  // The publications themselves went on as usual.
  const Lines journal = journal_->Take();
  EXPECT_NE(journal.end(), std::find(journal.begin(), journal.end(), "main start"));
  EXPECT_NE(journal.end(), std::find(journal.begin(), journal.end(), "screen start"));
}

}  // namespace
}  // namespace vedodado
