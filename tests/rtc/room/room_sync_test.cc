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

std::shared_ptr<RTCRoom> CoreOf(RtcRoomProxy* room) { return room->GetCoreRoom().lock(); }

// The sync states and errors the room raises, as lines.
class SyncSink : public RoomEventSink, public testing::Waitable {
 public:
  void OnRoomStateChanged(const char*, const char*, int32_t state, const char*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state == 0) joined_ = true;
    cond_.notify_all();
  }
  void OnAVSyncStateChange(int32_t state) override { Add("sync " + std::to_string(state)); }
  void OnError(int32_t code) override { Add("error " + std::to_string(code)); }
  void OnStreamStateChanged(const char* room_id, const char* user_id, int32_t code,
                            const char* text) override {
    Add(std::string("stream state ") + room_id + " " + user_id + " " + std::to_string(code) +
        " '" + text + "'");
  }
  bool WaitForJoin() {
    return WaitFor([&] { return joined_; });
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
  bool joined_ = false;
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
  void Join(const std::string& streams) {
    engine_.ConnectSignaling();
    room_ = engine_.CreateRoom("room-s");
    engine_.RunOnWorker([&] { CoreOf(room_)->SetEventSink(sink_); });
    signaling_.Answer("joinRoom", "{\"code\":200,\"streams\":[" + streams + "]}");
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
  };
  const StreamStep steps[] = {
      {"u3 drops its claim", [&] { SetSyncId("s3", ""); },
       {"sub s3 attributes", "sub s3 sync pair -", "sub s3 attributes"}},
      {"u3 claims u2 again", [&] { SetSyncId("s3", "u2"); },
       {"sub s3 sync pair u2/s2", "sub s3 attributes"}},
      // u4 is larger than u3: u3 gives its claim up.
      {"u4 claims u2", [&] { AddStream("u4", "s4", "u2"); },
       {"sub s3 attributes", "sub s3 sync pair -", "create sub s4", "sub s4 sync s2",
        "sub s4 subscribe 3 a1v1i0"}},
      // The audio stream's subscription goes: u4's video is unlinked, u3's
      // (which gave its claim up) is not.
      {"u2's stream goes", [&] { RemoveStream("u2", "s2"); },
       {"sub s2 stop 1", "release remote s2", "sub s4 sync pair -", "sub s2 deleted"}},
      // u2's new stream: the following subscriptions are linked to it.
      {"u2 publishes again", [&] { AddStream("u2", "s2n", ""); },
       {"sub s4 sync pair u2/s2n", "create sub s2n", "sub s4 sync s2n",
        "sub s2n subscribe 3 a1v1i0"}},
  };
  for (const StreamStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    EXPECT_EQ(step.streams, journal_->Take());
  }
  EXPECT_EQ("", StoredSyncId("s3"));
  EXPECT_EQ("u2", StoredSyncId("s4"));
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
  Lines Traces() {
    Lines lines;
    engine_.RunOnWorker([&] { lines = stats_->traces->Take(); });
    return lines;
  }
  std::shared_ptr<testing::RoomStatsRegistryDouble> stats_ =
      std::make_shared<testing::RoomStatsRegistryDouble>("room-s", "me");
};

struct TraceStep {
  const char* what;
  std::function<void()> run;
  Lines traces;
};

TEST_F(RoomTraceTest, SubscriptionsFeedTheTraceOfTheirStream) {
  Join(Stream("u2", "s2", "", 100));
  // The join's subscription starts the trace: elapse plus half the rtt.
  EXPECT_EQ((Lines{"create u2 main",
                   "u2 main start s2 reason0 mc0 at120 ff0 a11 v11 timeout10000 receiver s2"}),
            Traces());
  const TraceStep steps[] = {
      {"remote audio muted", [&] { OnCore([](RTCRoom& core) { core.MuteRemoteAudio("u2", true); }); },
       {"u2 main video unmuted 1", "u2 main audio unmuted 0"}},
      {"a stream of a user without a trace", [&] { AddStream("u3", "s3", ""); },
       {"create u3 main", "u3 main start s3 reason7 mc0 at20 ff0 a11 v11 timeout10000 receiver s3"}},
      {"the stream goes", [&] { RemoveStream("u2", "s2"); },
       {"event 6 s2 u2 sub-session-s2 room-s ''", "u2 main subscribed 0", "u2 main detach"}},
      {"it comes back: the trace is found again", [&] { AddStream("u2", "s2b", ""); },
       {"u2 main start s2b reason7 mc0 at20 ff0 a11 v11 timeout10000 receiver s2b"}},
      {"its attributes change", [&] {
         Push("onUpdateStreamAttributes",
              "\"streamId\":\"s2b\",\"elapse\":30,\"attributes\":{\"videostream\":false,"
              "\"firstFrameSessionId\":77}");
       },
       {"u2 main attributes at50 ff77 a11 v01 ext0101"}},
      {"a newer stream replaces it", [&] { AddStream("u2", "s2c", ""); },
       {"u2 main detach",
        "u2 main start s2c reason7 mc0 at20 ff0 a11 v11 timeout10000 receiver s2c"}},
      {"its user unpublishes it", [&] {
         Push("onRemoveStream",
              "\"streamId\":\"s2c\",\"clientId\":\"u2\",\"message\":\"client unpublished\"");
       },
       {"event 6 s2c u2 sub-session-s2c room-s 'client unpublished'", "u2 main stream id ''",
        "u2 main subscribed 0", "u2 main detach"}},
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
  Push("onUpdateRoomAttributes", "\"roomAttributes\":{\"multiChatMode\":true}");
  Traces();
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
       {"create u4 main", "u4 main start s4 reason3 mc1 at20 ff0 a11 v11 timeout10000 receiver s4"}},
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

}  // namespace
}  // namespace vedodado
