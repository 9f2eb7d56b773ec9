// How remote streams are played: mutes, pauses, playback volumes and
// priorities reaching the subscribers; audio level reports turned into the
// volume indication, the active speaker and the speaking state; the game
// server's selection of audible users; the room's network quality. The
// stream layer is a double
// registered as engine component 32; the room is joined over a scripted
// signaling double.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "rtc/engine/quill_rtc_stats_report_controller.h"
#include "rtc/engine/room_event_payloads.h"
#include "rtc/engine/room_event_sink.h"
#include "rtc/media/audio_level_report.h"
#include "rtc/media/room_media_state_notifier.h"
#include "rtc/media/room_stats_listener.h"
#include "rtc/media/rtc_room_multichatmode_subscribe_strategy.h"
#include "rtc/stats/rtc_stats_cache.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/component_ids.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/scripted_signaling.h"
#include "tests/fakes/stream_layer_double.h"
#include "tests/rtc/room/room_test_support.h"
#include "tests/rtc/stats/stats_report_objects.h"

namespace vedodado {
namespace {

using testing::RoomTestEngine;
using testing::ScriptedSignaling;
using testing::StreamJournal;
using testing::StreamLayerDouble;
using Lines = std::vector<std::string>;

using testing::CoreOf;

class SinkRecorder : public RoomEventSink, public testing::Waitable {
 public:
  void OnRoomStateChanged(const char*, const char*, int32_t state, const char*) override {
    Add("state " + std::to_string(state));
  }
  void OnAudioVolumeIndication(const AudioVolumeInfo* speakers, uint32_t count,
                               int32_t total) override {
    std::string line = "volumes";
    for (uint32_t i = 0; i < count; ++i) {
      line += " " + std::string(speakers[i].uid) + ":" +
              std::to_string(speakers[i].linear_volume) + "/" +
              std::to_string(speakers[i].nonlinear_volume);
    }
    Add(line + " total " + std::to_string(total));
  }
  void OnRtcStats(const RoomStatistics& s) override {
    Add("stats tx" + std::to_string(s.tx_bytes) + " rx" + std::to_string(s.rx_bytes) +
        " loss" + std::to_string(s.tx_lost_rate).substr(0, 4) + "/" +
        std::to_string(s.rx_lost_rate).substr(0, 4) + " rtt" + std::to_string(s.rtt) +
        " kbps" + std::to_string(s.tx_kbitrate) + " users" + std::to_string(s.user_count));
  }
  void OnNetworkQuality(NetworkQualityRecord local,
                        std::vector<NetworkQualityRecord> remotes) override {
    auto text = [](const NetworkQualityRecord& r) {
      return r.user_id + " tx" + std::to_string(r.tx_quality) + " rx" +
             std::to_string(r.rx_quality) + " rtt" + std::to_string(r.rtt) + " bw" +
             std::to_string(r.total_bandwidth);
    };
    std::string line = text(local) + " est" + std::to_string(local.tx_estimated_bandwidth) + "/" +
                       std::to_string(local.tx_bandwidth_status) + " rx-est" +
                       std::to_string(local.rx_estimated_bandwidth) + "/" +
                       std::to_string(local.rx_bandwidth_status);
    for (const NetworkQualityRecord& r : remotes) line += " | " + text(r);
    Add(line);
  }
  void OnLocalStreamStats(const LocalStreamStatistics& s) override {
    Add(std::string("local ") + (s.is_screen ? "screen" : "main") + " a" +
        std::to_string(s.audio_sent_kbitrate) + " v" + std::to_string(s.video_sent_kbitrate) +
        " " + std::to_string(s.video_encoded_width) + "x" +
        std::to_string(s.video_encoded_height) + " fps" +
        std::to_string(s.video_input_frame_rate) + "/" + std::to_string(s.video_sent_frame_rate) +
        " q" + std::to_string(s.tx_quality) + "/" + std::to_string(s.rx_quality));
  }
  void OnRemoteStreamStats(const RemoteStreamStatistics& s) override {
    Add(std::string("remote ") + s.uid + (s.is_screen ? " screen" : "") + " a" +
        std::to_string(s.audio_kbitrate) + " v" + std::to_string(s.video_kbitrate) + " " +
        std::to_string(s.video_width) + "x" + std::to_string(s.video_height) + " fps" +
        std::to_string(s.video_decoded_frame_rate) + " stall" +
        std::to_string(s.audio_stall_count) + "/" + std::to_string(s.video_stall_count));
  }
  void OnLocalVideoStateChanged(int32_t index, int32_t state, int32_t error) override {
    Add("local video " + std::to_string(index) + " " + std::to_string(state) + " " +
        std::to_string(error));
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

std::string Stream(const std::string& uid, const std::string& sid, bool screen = false) {
  return std::string("{\"clientId\":\"") + uid + "\",\"streamId\":\"" + sid +
         "\",\"isReady\":true,\"screen\":" + (screen ? "true" : "false") +
         ",\"attributes\":{\"audiostream\":true,\"videostream\":true,\"localaudio\":true,"
         "\"localvideo\":true,\"videoDescriptions\":[{\"width\":640,\"height\":360,"
         "\"framerate\":15,\"maxkbps\":800}]}}";
}

// Users u2 and u3 are in the room; u2 sends s1 and the screen s1s, u3 s2.
std::string Answer(const std::string& more = "") {
  return "{\"code\":200,\"clientsDetail\":[{\"clientId\":\"u2\"},{\"clientId\":\"u3\"}],"
         "\"streams\":[" + Stream("u2", "s1") + "," + Stream("u2", "s1s", true) + "," +
         Stream("u3", "s2") + "]" + more + "}";
}

// Only the selection state matters here; the room's notices are checked
// with the companions.
class GameMessenger : public GameServerMessenger {
 public:
  bool audio_selection_active() const override { return active; }
  void SetInRoom(bool) override {}
  void OnRoomJoin(const std::string&, const std::string&, const std::string&) override {}
  void OnRemoteUserJoined(const std::string&, const std::string&) override {}
  void OnRemoteUserLeft(const std::string&, int32_t) override {}
  void OnRoomLeave() override {}
  void OnUserState(const std::string&, int32_t) override {}
  bool active = false;
};

class RoomPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layer_->audio_tracks_ = true;
    engine_.context()->SetComponent<RoomStreamLayer>(kComponentStreamManager, layer_);
    SubscribeEvent(
        kBusEventEngineCallback,
        [this](const BusEvent& event) {
          std::shared_ptr<BusArg> id = FindBusArg(event, "callback_name");
          if (!id || id->Text() != "OnActiveSpeaker") return;
          auto room = GetArg<std::string>(event, "room_id");
          auto uid = GetArg<std::string>(event, "uid");
          std::lock_guard<std::mutex> lock(mutex_);
          speakers_.push_back((room ? *room : "?") + " " + (uid ? *uid : "?"));
        },
        "playback_test_speaker", engine_.context());
  }
  void TearDown() override {
    UnsubscribeEvent(kBusEventEngineCallback, "playback_test_speaker", engine_.context());
    if (room_) room_->DestroyRoom();
    engine_.Flush();
  }

  void Join(const std::string& answer = Answer(), bool auto_subscribe = true) {
    engine_.ConnectSignaling();
    room_ = engine_.CreateRoom("room-x");
    engine_.RunOnWorker([&] { CoreOf(room_)->SetEventSink(sink_); });
    signaling_.Answer("joinRoom", answer);
    JoinRoomConfig config;
    config.auto_publish = false;
    config.auto_subscribe_audio = auto_subscribe;
    config.auto_subscribe_video = auto_subscribe;
    JoinUserInfo user{"me", nullptr};
    ASSERT_EQ(0, room_->joinRoom("tok", user, config));
    ASSERT_TRUE(sink_->WaitForLine("state 0"));
    engine_.Flush();
    sink_->Take();
    journal_->Take();
  }
  template <typename Fn>
  void OnCore(Fn fn) {
    engine_.RunOnWorker([&] { fn(*CoreOf(room_)); });
  }
  Lines Speakers() {
    std::lock_guard<std::mutex> lock(mutex_);
    Lines out;
    out.swap(speakers_);
    return out;
  }
  // Publishes the main stream; its stream id.
  std::string PublishMain(bool audio_unmuted) {
    room_->PublishStream(3);
    engine_.Flush();
    std::string id;
    OnCore([&](RTCRoom& core) {
      ASSERT_NE(nullptr, layer_->main_);
      layer_->main_->audio_unmuted_ = audio_unmuted;
      id = core.main_publisher()->stream_id();
    });
    journal_->Take();
    return id;
  }

  RoomTestEngine engine_;
  ScriptedSignaling signaling_{engine_.context()};
  std::shared_ptr<StreamJournal> journal_ = std::make_shared<StreamJournal>();
  std::shared_ptr<StreamLayerDouble> layer_ = std::make_shared<StreamLayerDouble>(journal_);
  std::shared_ptr<SinkRecorder> sink_ = std::make_shared<SinkRecorder>();
  RtcRoomProxy* room_ = nullptr;
  std::mutex mutex_;
  Lines speakers_;
};

// ----- playback settings -----

struct SettingStep {
  const char* name;
  std::function<void(RTCRoom&)> call;
  Lines streams;  // calls on the subscribers
};

TEST_F(RoomPlaybackTest, SettingsReachTheSubscribersThroughTheStrategy) {
  Join();
  const SettingStep steps[] = {
      {"mute u2 audio", [](RTCRoom& r) { r.MuteRemoteAudio("u2", true); },
       {"sub s1 update a0v1i0", "sub s1s update a0v1i0"}},
      {"same mute again", [](RTCRoom& r) { r.MuteRemoteAudio("u2", true); }, {}},
      {"mute u3 video", [](RTCRoom& r) { r.MuteRemoteVideo("u3", true); },
       {"sub s2 update a1v0i0"}},
      {"mute all audio", [](RTCRoom& r) { r.MuteAllRemoteAudio(true); },
       {"sub s1 update a0v1i0", "sub s1s update a0v1i0", "sub s2 update a0v0i0"}},
      // Unmuting all copies into the users' own flags.
      {"unmute all audio", [](RTCRoom& r) { r.MuteAllRemoteAudio(false); },
       {"sub s1 update a1v1i0", "sub s1s update a1v1i0", "sub s2 update a1v0i0"}},
      {"pause video", [](RTCRoom& r) { r.PauseAllSubscribedStream(1); },
       {"sub s1 update a1v0i0", "sub s1s update a1v0i0", "sub s2 update a1v0i0"}},
      {"resume both", [](RTCRoom& r) { r.ResumeAllSubscribedStream(2); },
       {"sub s1 update a1v1i0", "sub s1s update a1v1i0", "sub s2 update a1v0i0"}},
      {"priority of u3", [](RTCRoom& r) { r.SetRemoteUserPriority("", "u3", 100); },
       {"sub s2 update a1v0i0"}},
      {"same priority", [](RTCRoom& r) { r.SetRemoteUserPriority("", "u3", 100); }, {}},
      {"priority for another room",
       [](RTCRoom& r) { r.SetRemoteUserPriority("room-y", "u2", 200); }, {}},
      {"volume 400", [](RTCRoom& r) { r.SetRemoteAudioPlaybackVolume("", "u2", 400); },
       {"sub s1 volume 400", "sub s1s volume 400"}},
      {"volume 401", [](RTCRoom& r) { r.SetRemoteAudioPlaybackVolume("", "u2", 401); }, {}},
      {"volume -1", [](RTCRoom& r) { r.SetRemoteAudioPlaybackVolume("", "u2", -1); }, {}},
      {"volume for another room",
       [](RTCRoom& r) { r.SetRemoteAudioPlaybackVolume("room-y", "u3", 10); }, {}},
      {"volume of this room by id",
       [](RTCRoom& r) { r.SetRemoteAudioPlaybackVolume("room-x", "u3", 0); },
       {"sub s2 volume 0"}},
  };
  for (const SettingStep& step : steps) {
    SCOPED_TRACE(step.name);
    OnCore(step.call);
    EXPECT_EQ(step.streams, journal_->Take());
  }
  OnCore([](RTCRoom& core) {
    EXPECT_EQ(400, core.remote_playback_volume("u2"));
    EXPECT_EQ(0, core.remote_playback_volume("u3"));
    EXPECT_EQ(-1, core.remote_playback_volume("u9"));
    // Unmuting all audio cleared u2's own flag.
    EXPECT_FALSE(core.remote_audio_muted("u2"));
    EXPECT_FALSE(core.remote_audio_muted("u3"));
    EXPECT_TRUE(core.remote_video_muted("u3"));
  });
}

TEST_F(RoomPlaybackTest, VolumeOfAUserNotInTheRoomKeepsNoRecord) {
  Join("{\"code\":200,\"clientsDetail\":[],\"streams\":[" + Stream("u7", "s7") + "]}");
  OnCore([](RTCRoom& core) {
    core.SetRemoteAudioPlaybackVolume("", "u7", 30);
    EXPECT_EQ(-1, core.remote_playback_volume("u7"));
  });
  // The subscriber of that user still plays at the volume.
  EXPECT_EQ((Lines{"sub s7 volume 30"}), journal_->Take());
}

TEST_F(RoomPlaybackTest, MultiChatRoomOnlyReportsTheVolume) {
  std::vector<InvokeStatusReport> reports;
  std::mutex reports_mutex;
  SetInvokeStatusSink([&](const std::shared_ptr<EngineContext>&, const InvokeStatusReport& r) {
    std::lock_guard<std::mutex> lock(reports_mutex);
    if (r.api_name == "SetRemoteAudioPlaybackVolume") reports.push_back(r);
  });
  Join(Answer(",\"config\":{\"multiChatMode\":true}"));
  OnCore([](RTCRoom& core) {
    core.SetRemoteAudioPlaybackVolume("", "u2", 50);
    EXPECT_EQ(100, core.remote_playback_volume("u2"));
  });
  SetInvokeStatusSink(nullptr);
  EXPECT_EQ(Lines{}, journal_->Take());
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ("{uid:u2, volume:50}", reports[0].message);
  EXPECT_EQ(0, reports[0].code);
}

// The spatial audio's direction of a user, with and without the multi-chat
// configuration of the join answer.
struct DirectionCase {
  const char* name;
  std::string answer_more;
  Lines streams;
};

void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.name; }

class RoomAudioDirectionTest : public RoomPlaybackTest,
                               public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(RoomAudioDirectionTest, ReachesEveryStreamOfTheUserOutsideMultiChat) {
  Join(Answer(GetParam().answer_more));
  OnCore([](RTCRoom& core) {
    core.SetRemoteAudioDirection("u2", AudioDirection{1.5f, -2.0f, 3.0f, 7});
    core.SetRemoteAudioDirection("nobody", AudioDirection{});
  });
  EXPECT_EQ(GetParam().streams, journal_->Take());
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, RoomAudioDirectionTest,
    ::testing::Values(
        DirectionCase{"Plain", "", {"sub s1 direction 1,-2,3,7", "sub s1s direction 1,-2,3,7"}},
        DirectionCase{"MultiChat", ",\"config\":{\"multiChatMode\":true}", {}}),
    [](const ::testing::TestParamInfo<DirectionCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(RoomPlaybackTest, RemoteVideoConfigResubscribesTheMainStreamOnly) {
  Join();
  OnCore([](RTCRoom& core) { core.SetRemoteVideoConfig("u2", RemoteVideoConfig{15, 320, 180}); });
  const Lines lines = journal_->Take();
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(0u, line.rfind("sub s1 ", 0)) << line;
  }
}

TEST_F(RoomPlaybackTest, VolumeIndicationIntervalIsNeverNegative) {
  Join();
  for (const auto& c : {std::pair{-5, 0}, std::pair{300, 300}, std::pair{0, 0}}) {
    const int given = c.first;
    const int kept = c.second;
    OnCore([&](RTCRoom& core) {
      core.EnableAudioVolumeIndication(given);
      EXPECT_EQ(kept, core.volume_indication_interval()) << given;
    });
  }
}

// ----- levels -----

TEST(AmplitudeToLevelTest, LinearAndDecibelLevels) {
  struct Case {
    int32_t amplitude;
    int32_t linear;
    int32_t db;
  } const cases[] = {{32767, 255, 0}, {16384, 127, -6}, {328, 2, -39},
                     {33, 0, -59},    {32, 0, -60},      {0, 0, -127}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.linear, AmplitudeToLevel(c.amplitude, true)) << c.amplitude;
    EXPECT_EQ(c.db, AmplitudeToLevel(c.amplitude, false)) << c.amplitude;
  }
}

struct LevelCase {
  const char* name;
  bool local_unmuted;
  std::vector<std::pair<std::string, int32_t>> local;  // "main" is the published stream
  std::vector<std::pair<std::string, int32_t>> remote;
  int32_t total;
  Lines volumes;
  Lines speakers;
  Lines tracks;
};

TEST_F(RoomPlaybackTest, LevelReportsGiveIndicationSpeakerAndTrackStates) {
  const LevelCase cases[] = {
      {"empty report", true, {}, {}, 16384, {}, {}, {}},
      {"single local entry", true, {{"main", 32767}}, {}, 0,
       {"volumes me:255/0 total 0"}, {},
       {"sub s1 speaking 0 -127", "sub s1s speaking 0 -127", "sub s2 speaking 0 -127"}},
      {"two remote users", true, {}, {{"s1", 32}, {"s2", 33}}, 16384,
       {"volumes u2:0/-60 u3:0/-59 total 127"}, {"room-x u3"},
       {"sub s1 speaking 0 -60", "sub s1s speaking 0 -127", "sub s2 speaking 1 -59"}},
      {"both at -60", true, {}, {{"s1", 32}, {"s2", 32}}, 0,
       {"volumes u2:0/-60 u3:0/-60 total 0"}, {},
       {"sub s1 speaking 0 -60", "sub s1s speaking 0 -127", "sub s2 speaking 0 -60"}},
      {"equal levels: the first wins", true, {}, {{"s2", 1000}, {"s1", 1000}}, 0,
       {"volumes u3:7/-30 u2:7/-30 total 0"}, {"room-x u3"},
       {"sub s1 speaking 1 -30", "sub s1s speaking 0 -127", "sub s2 speaking 1 -30"}},
      {"screen entry: no speaker, its track told", true, {}, {{"s1s", 32767}, {"s2", 100}}, 0,
       {"volumes u3:0/-50 total 0"}, {"room-x u3"},
       {"sub s1 speaking 0 -127", "sub s1s speaking 1 0", "sub s2 speaking 1 -50"}},
      {"muted local track is listed, never the speaker", false, {{"main", 32767}},
       {{"s2", 100}}, 0, {"volumes me:255/0 u3:0/-50 total 0"}, {"room-x u3"},
       {"sub s1 speaking 0 -127", "sub s1s speaking 0 -127", "sub s2 speaking 1 -50"}},
      {"unmuted local track is the speaker", true, {{"main", 32767}}, {{"s2", 100}}, 0,
       {"volumes me:255/0 u3:0/-50 total 0"}, {"room-x me"},
       {"sub s1 speaking 0 -127", "sub s1s speaking 0 -127", "sub s2 speaking 1 -50"}},
      {"unknown streams are left out", true, {{"nowhere", 32767}}, {{"s9", 32767}}, 0, {}, {},
       {"sub s1 speaking 0 -127", "sub s1s speaking 0 -127", "sub s2 speaking 0 -127"}},
  };
  Join();
  const std::string main_id = PublishMain(true);
  ASSERT_FALSE(main_id.empty());
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    AudioLevelReport report;
    for (const auto& [id, level] : c.local) {
      report.local_entries.push_back({id == "main" ? main_id : id, level});
    }
    for (const auto& [id, level] : c.remote) report.remote_entries.push_back({id, level});
    report.remote_total_level = c.total;
    OnCore([&](RTCRoom& core) {
      layer_->main_->audio_unmuted_ = c.local_unmuted;
      core.OnAudioLevelReport(report);
    });
    EXPECT_EQ(c.volumes, sink_->Take());
    EXPECT_EQ(c.speakers, Speakers());
    EXPECT_EQ(c.tracks, journal_->Take());
  }
}

TEST_F(RoomPlaybackTest, LevelsWithoutTheSinkStillNameTheSpeaker) {
  Join();
  OnCore([](RTCRoom& core) { core.SetEventSink(std::weak_ptr<RoomEventSink>()); });
  AudioLevelReport report;
  report.remote_entries = {{"s1", 5000}, {"s2", 100}};
  OnCore([&](RTCRoom& core) { core.OnAudioLevelReport(report); });
  EXPECT_EQ(Lines{}, sink_->Take());
  EXPECT_EQ((Lines{"room-x u2"}), Speakers());
  EXPECT_EQ((Lines{"sub s1 speaking 1 -16", "sub s1s speaking 0 -127", "sub s2 speaking 1 -50"}),
            journal_->Take());
}

// The session multiplexer hands its reports to the room configuration
// manager, which hands them to every room; a destroyed room hears none.
TEST_F(RoomPlaybackTest, LevelReportsOfTheSessionMultiplexerReachTheRooms) {
  Join();
  AudioLevelReport report;
  report.remote_entries = {{"s1", 32}, {"s2", 33}};
  report.remote_total_level = 16384;
  auto deliver = [&] {
    engine_.RunOnWorker([&] {
      SessionMuxObserver& mux_observer = *engine_.manager();
      mux_observer.OnAudioLevelReport(report);
    });
  };
  deliver();
  EXPECT_EQ((Lines{"volumes u2:0/-60 u3:0/-59 total 127"}), sink_->Take());
  EXPECT_EQ((Lines{"room-x u3"}), Speakers());
  EXPECT_EQ((Lines{"sub s1 speaking 0 -60", "sub s1s speaking 0 -127", "sub s2 speaking 1 -59"}),
            journal_->Take());
  room_->DestroyRoom();
  room_ = nullptr;
  engine_.Flush();
  sink_->Take();
  journal_->Take();
  deliver();
  EXPECT_EQ(Lines{}, sink_->Take());
  EXPECT_EQ(Lines{}, Speakers());
}

// ----- game audio selection -----

struct GameCase {
  const char* name;
  int messenger;  // 0 gone, 1 selection not active, 2 active
  std::vector<std::pair<const char*, int32_t>> entries;
  int32_t u2_volume;  // set before the selection
  Lines streams;
};

TEST_F(RoomPlaybackTest, GameSelectionSubscribesAndSweeps) {
  const GameCase cases[] = {
      {"nothing selected, messenger gone", 0, {}, 100,
       {"sub s1 stop 1", "release remote s1", "sub s1 deleted", "sub s1s stop 1",
        "release remote s1s", "sub s1s deleted", "sub s2 stop 1", "release remote s2",
        "sub s2 deleted"}},
      {"nothing selected, selection active", 2, {}, 100,
       {"sub s1 stop 1", "release remote s1", "sub s1 deleted", "sub s1s stop 1",
        "release remote s1s", "sub s1s deleted", "sub s2 stop 1", "release remote s2",
        "sub s2 deleted"}},
      {"nothing selected, selection not active", 1, {}, 100, {}},
      {"u2 at factor 50", 1, {{"u2", 50}}, 100, {"sub s1 update a1v1i0", "sub s1 volume 50"}},
      {"u2 at factor 50 with volume 400", 1, {{"u2", 50}}, 400,
       {"sub s1 update a1v1i0", "sub s1 volume 200"}},
      {"u3 below 1, selection not active", 1, {{"u3", 0}}, 100,
       {"sub s2 stop 1", "release remote s2", "sub s2 deleted"}},
      {"second user has no main stream", 2, {{"u2", 100}, {"u9", 100}}, 100,
       {"sub s1 update a1v1i0", "sub s1 volume 100"}},
  };
  for (const GameCase& c : cases) {
    SCOPED_TRACE(c.name);
    layer_ = std::make_shared<StreamLayerDouble>(journal_);
    layer_->audio_tracks_ = true;
    engine_.context()->SetComponent<RoomStreamLayer>(kComponentStreamManager, layer_);
    Join();
    auto messenger = std::make_shared<GameMessenger>();
    messenger->active = c.messenger == 2;
    std::vector<GameAudioSelectionEntry> entries;
    for (const auto& [uid, factor] : c.entries) entries.push_back({uid, factor});
    OnCore([&](RTCRoom& core) {
      if (c.messenger != 0) core.SetGameServerMessenger(messenger);
      core.SetRemoteAudioPlaybackVolume("", "u2", c.u2_volume);
    });
    journal_->Take();
    OnCore([&](RTCRoom& core) {
      core.ApplyGameAudioSelection(entries.data(), static_cast<int32_t>(entries.size()));
    });
    Lines lines = journal_->Take();
    std::erase_if(lines, [](const std::string& l) { return l.find(" subscribe ") != std::string::npos; });
    EXPECT_EQ(c.streams, lines);
    room_->DestroyRoom();
    room_ = nullptr;
    engine_.Flush();
    journal_->Take();
    sink_->Take();
  }
}

TEST_F(RoomPlaybackTest, GameSelectionTurnsAutomaticSubscriptionToManual) {
  Join();
  OnCore([](RTCRoom& core) {
    ASSERT_TRUE(core.subscribe_config_storage().auto_audio());
    GameAudioSelectionEntry entry{"u2", 100};
    core.ApplyGameAudioSelection(&entry, 1);
    EXPECT_FALSE(core.subscribe_config_storage().auto_audio());
    EXPECT_FALSE(core.subscribe_config_storage().auto_video());
  });
}

// ----- network quality -----

StreamNetworkQuality MainSample() {
  StreamNetworkQuality e;
  e.audio_quality = 3;
  e.video_quality = 2;
  e.audio_rtt = 30;
  e.video_rtt = 40;
  e.audio_bandwidth = 50;
  e.video_bandwidth = 500;
  e.audio_qos_quality = 7;
  e.video_qos_quality = 8;
  e.tx_estimated_bandwidth = 900;
  e.tx_bandwidth_status = 1;
  return e;
}

StreamNetworkQuality S1Sample() {
  StreamNetworkQuality e;
  e.stream_id = "s1";
  e.audio_quality = 2;
  e.video_quality = 3;
  e.audio_rtt = 10;
  e.video_rtt = 20;
  e.audio_bandwidth = 40;
  e.video_bandwidth = 400;
  e.audio_remote_tx_quality = 4;
  e.audio_remote_rx_quality = 3;
  e.video_remote_tx_quality = 1;
  e.video_remote_rx_quality = 2;
  e.rx_estimated_bandwidth = 700;
  e.rx_bandwidth_status = 2;
  return e;
}

StreamNetworkQuality S2Sample() {
  StreamNetworkQuality e;
  e.stream_id = "s2";
  e.video_quality = 3;
  e.video_rtt = 25;
  e.video_bandwidth = 300;
  e.video_remote_tx_quality = 2;
  e.video_remote_rx_quality = 2;
  e.rx_estimated_bandwidth = 600;
  e.rx_bandwidth_status = 3;
  return e;
}

StreamNetworkQuality ScreenSample() {
  StreamNetworkQuality e;
  e.stream_id = "s1s";
  e.screen = true;
  e.video_quality = 4;
  e.video_rtt = 60;
  e.video_bandwidth = 200;
  e.video_remote_tx_quality = 5;
  e.video_remote_rx_quality = 5;
  e.rx_estimated_bandwidth = 650;
  e.rx_bandwidth_status = 4;
  return e;
}

struct QualityRound {
  const char* name;
  std::function<void(RTCRoom&)> before;
  std::vector<StreamNetworkQuality> entries;  // an empty stream id is the main stream
  Lines callbacks;
  int32_t qos;  // "net_tx_qos_quality"
};

TEST_F(RoomPlaybackTest, NetworkQualityFromStreamSamplesOverTwoRounds) {
  StreamNetworkQuality stranger = S1Sample();
  stranger.stream_id = "zz";
  stranger.audio_quality = 5;
  const QualityRound rounds[] = {
      // Level 3 counts twice; audio speaks for the local user, screen video
      // for u2 (the join answer's default priority).
      {"all streams", [](RTCRoom& r) { r.OnNetworkTypeChanged(1); },
       {MainSample(), S1Sample(), S2Sample(), ScreenSample(), stranger},
       {"me tx3 rx3 rtt30 bw1050 est900/1 rx-est650/4 | u2 tx5 rx5 rtt60 bw640 | "
        "u3 tx2 rx2 rtt25 bw300"},
       7},
      // One count each of 2 and 3: the lower level; the smaller of 3 and 2.
      {"one stream", nullptr, {S1Sample()},
       {"me tx3 rx2 rtt0 bw0 est0/0 rx-est700/2 | u2 tx4 rx3 rtt10 bw440"}, 0},
      {"no samples: the other ring value stays", nullptr, {},
       {"me tx0 rx2 rtt0 bw0 est0/0 rx-est0/0"}, 0},
      {"no network", [](RTCRoom& r) { r.OnNetworkTypeChanged(0); }, {MainSample()},
       {"me tx5 rx5 rtt30 bw1050 est0/0 rx-est0/0"}, 7},
      // Audio ahead of screen video for u2.
      {"audio before screen",
       [](RTCRoom& r) {
         r.OnNetworkTypeChanged(1);
         r.SetNetworkQualityPriority(0);
       },
       {S1Sample(), ScreenSample()},
       {"me tx3 rx2 rtt0 bw0 est0/0 rx-est650/4 | u2 tx4 rx3 rtt10 bw640"}, 0},
  };
  Join();
  const std::string main_id = PublishMain(true);
  std::vector<int32_t> qos;
  SubscribeEvent(
      0x10028,
      [&](const BusEvent& event) {
        auto value = GetArg<int32_t>(event, "net_tx_qos_quality");
        std::lock_guard<std::mutex> lock(mutex_);
        qos.push_back(value ? *value : -1);
      },
      "playback_test_qos", engine_.context());
  for (const QualityRound& round : rounds) {
    SCOPED_TRACE(round.name);
    std::vector<StreamNetworkQuality> entries = round.entries;
    for (StreamNetworkQuality& e : entries) {
      if (e.stream_id.empty()) e.stream_id = main_id;
    }
    OnCore([&](RTCRoom& core) {
      if (round.before) round.before(core);
      EXPECT_FALSE(core.OnNetworkQualityStats("room-y", entries));
      EXPECT_TRUE(core.OnNetworkQualityStats("room-x", entries));
    });
    EXPECT_EQ(round.callbacks, sink_->Take());
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(std::vector<int32_t>{round.qos}, qos);
    qos.clear();
  }
  OnCore([](RTCRoom& core) {
    int32_t tx = -1;
    int32_t rx = -1;
    core.GetNetworkQuality(&tx, &rx);
    EXPECT_EQ(3, tx);
    EXPECT_EQ(2, rx);
    core.GetNetworkQuality(nullptr, nullptr);
  });
  UnsubscribeEvent(0x10028, "playback_test_qos", engine_.context());
}

TEST_F(RoomPlaybackTest, RoomStatsSumTrafficAndFillGapsFromTheCounts) {
  RoomTrafficSample first;
  first.tx_bytes = 1000;
  first.rx_bytes = 2000;
  first.tx_lost_rate = 0.25;
  first.rx_lost_rate = -1;  // from the counts
  first.rx_lost = 1;
  first.rx_total = 4;
  first.rtt_sum = 90;
  first.rtt_count = 3;
  first.tx_kbitrate = 64;
  RoomTrafficSample second;
  second.tx_bytes = 10;
  second.rx_bytes = 20;
  second.tx_lost_rate = -1;  // no counts: 0
  Join();
  OnCore([&](RTCRoom& core) {
    core.OnRoomStats("room-y", first);
    core.OnRoomStats("room-x", first);
    core.OnRoomStats("room-x", second);
  });
  // Another room's figures are not counted.
  EXPECT_EQ((Lines{"stats tx1000 rx2000 loss0.25/0.25 rtt30 kbps64 users3",
                   "stats tx1010 rx2020 loss0.00/0.00 rtt0 kbps0 users3"}),
            sink_->Take());
}

TEST_F(RoomPlaybackTest, StreamStatisticsGoToTheLocalOrTheRemoteCallback) {
  Join();
  const std::string main_id = PublishMain(true);
  StreamStatsSample sample;
  sample.codec_name = "H264";
  sample.audio_kbitrate = 32;
  sample.audio_stall_count = 1;
  sample.video_kbitrate = 500;
  sample.video_input_frame_rate = 30;
  sample.video_frame_rate = 15;
  sample.video_width = 640;
  sample.video_height = 360;
  sample.video_stall_count = 2;
  sample.tx_quality = 1;
  sample.rx_quality = 2;
  struct Case {
    const char* room;
    std::string stream;
    Lines callbacks;
  };
  const Case cases[] = {
      {"room-x", main_id, {"local main a32 v500 640x360 fps30/15 q1/2"}},
      {"room-x", "s1s", {"remote u2 screen a32 v500 640x360 fps15 stall1/2"}},
      {"room-x", "s2", {"remote u3 a32 v500 640x360 fps15 stall1/2"}},
      {"room-y", main_id, {}},
      {"room-y", "s2", {}},
      {"room-x", "unknown", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.room) + " " + c.stream);
    sample.stream_id = c.stream;
    OnCore([&](RTCRoom& core) { core.OnStreamStats(c.room, sample); });
    EXPECT_EQ(c.callbacks, sink_->Take());
  }
}

// The statistics cache's records become the room's samples: the summary's
// named values, the rate and round-trip sums and the quality entries.
TEST(RoomStatsListenerTest, CacheRecordsBecomeTheRoomsSamples) {
  StreamStatsSummary summary;
  summary.user_text = "s7";
  summary.Set(3, 48);   // audio bandwidth
  summary.Set(4, 900);  // video bandwidth
  summary.Set(5, 31);   // audio rtt
  summary.Set(6, 42);   // video rtt
  summary.Set(42, StreamStatsInfo::AsBits(0.25f));
  summary.Set(43, StreamStatsInfo::AsBits(1.5f));
  summary.Set(44, 2);
  summary.Set(47, 4);
  const StreamStatsSample sample = StreamStatsSampleFromSummary(summary);
  EXPECT_EQ("s7", sample.stream_id);
  EXPECT_EQ(48, sample.audio_kbitrate);
  EXPECT_EQ(900, sample.video_kbitrate);
  EXPECT_EQ(31, sample.audio_rtt);
  EXPECT_EQ(42, sample.video_rtt);
  EXPECT_EQ(25, sample.audio_loss_rate_percent);
  EXPECT_EQ(100, sample.video_loss_rate_percent);  // capped
  EXPECT_EQ(2, sample.tx_quality);
  EXPECT_EQ(4, sample.rx_quality);
  // A not-a-number fraction counts as no loss.
  summary.Set(42, StreamStatsInfo::AsBits(std::nanf("")));
  EXPECT_EQ(0, StreamStatsSampleFromSummary(summary).audio_loss_rate_percent);

  TransportStats sums;
  sums.p = {10, 20, 30, 40, 50, 60, 0, 0, 0, 0, 0, 0};
  sums.q = {7000, 9000};
  sums.r[0] = 90;
  sums.r[1] = 3;
  sums.set_rf(3, 0.5f);  // r4 stays -1: no receive loss measured
  const RoomTrafficSample traffic = RoomTrafficFromTransportStats(sums);
  EXPECT_EQ(10u, traffic.rx_audio_kbitrate);
  EXPECT_EQ(20u, traffic.tx_audio_kbitrate);
  EXPECT_EQ(80u, traffic.rx_video_kbitrate);
  EXPECT_EQ(100u, traffic.tx_video_kbitrate);
  EXPECT_EQ(90u, traffic.rx_kbitrate);
  EXPECT_EQ(120u, traffic.tx_kbitrate);
  EXPECT_EQ(7000u, traffic.tx_bytes);
  EXPECT_EQ(9000u, traffic.rx_bytes);
  EXPECT_EQ(90, traffic.rtt_sum);
  EXPECT_EQ(3, traffic.rtt_count);
  EXPECT_DOUBLE_EQ(0.5, traffic.tx_lost_rate);
  EXPECT_LT(traffic.rx_lost_rate, 0);

  StreamQualityEntry entry;
  entry.stream_id = "s7";
  entry.audio_fraction_lost = 0.1;
  entry.video_rtt = 55;
  entry.video_bandwidth = 640;
  entry.audio_network_quality = 3;
  entry.video_local_tx_quality = 6;
  entry.audio_remote_tx_qoe = 2;
  entry.video_remote_rx = 4;
  entry.first_flag = true;
  entry.local_rx_bwe_kbps = 1200.0f;
  entry.local_rx_bwe_status = 2.0f;
  const StreamNetworkQuality quality = StreamNetworkQualityFromEntry(entry);
  EXPECT_EQ("s7", quality.stream_id);
  EXPECT_DOUBLE_EQ(0.1, quality.audio_loss);
  EXPECT_EQ(55, quality.video_rtt);
  EXPECT_EQ(640, quality.video_bandwidth);
  EXPECT_EQ(3, quality.audio_quality);
  EXPECT_EQ(6, quality.video_qos_quality);
  EXPECT_EQ(2, quality.audio_remote_tx_quality);
  EXPECT_EQ(4, quality.video_remote_rx_quality);
  EXPECT_TRUE(quality.screen);
  EXPECT_EQ(1200, quality.rx_estimated_bandwidth);
  EXPECT_EQ(2, quality.rx_bandwidth_status);
}

// A room registers its listener with the engine's statistics cache: one
// statistics cycle of the cache reaches the room's stream, room and network
// quality callbacks and its subscription; once the room is gone, a cycle
// reaches nothing.
TEST_F(RoomPlaybackTest, StatisticsCacheCyclesReachTheRoomWhileItLives) {
  engine_.RunOnWorker([&] { CreateStatsReportController(engine_.context()); });
  std::shared_ptr<StreamStatsReportController> controller =
      GetStreamStatsReportController(engine_.context());
  ASSERT_NE(nullptr, controller);
  auto cache = std::dynamic_pointer_cast<EngineStatsCache>(controller->GetStatsCache().lock());
  ASSERT_NE(nullptr, cache);
  Join();
  const std::string main_id = PublishMain(true);
  StreamStatsDescription main;
  main.texts = {"room-x", "me", "m-main", main_id, "me", "pc1"};
  main.direction = 0;
  StreamStatsDescription remote;
  remote.texts = {"room-x", "me", "m-s2", "s2", "u3", "pc2"};
  remote.direction = 1;
  StreamStatsDescription stranger;
  stranger.texts = {"room-y", "me", "m-y", "s9", "u9", "pc3"};
  stranger.direction = 1;
  auto cycle = [&] {
    engine_.RunOnWorker([&] {
      cache->UpdateStreamStatsInfos({{"m-main", main}, {"m-s2", remote}, {"m-y", stranger}},
                                    2000, true, true);
      cache->ReportStats(testing::ShareReport(webrtc::RTCStatsReport::Create(0)));
    });
    engine_.Flush();
  };
  cycle();
  const Lines lines = sink_->Take();
  auto has = [&lines](const std::string& line) {
    for (const std::string& l : lines) {
      if (l == line) return true;
    }
    return false;
  };
  // Stats mode 0: the quality estimate is 5; nothing was measured yet.
  EXPECT_TRUE(has("local main a0 v0 0x0 fps0/0 q5/0"));
  EXPECT_TRUE(has("remote u3 a0 v0 0x0 fps0 stall0/0"));
  EXPECT_TRUE(has("stats tx0 rx0 loss0.00/0.00 rtt0 kbps0 users3"));
  bool quality_line = false;
  for (const std::string& l : lines) quality_line = quality_line || l.rfind("me tx", 0) == 0;
  EXPECT_TRUE(quality_line);
  EXPECT_EQ((Lines{"sub s2 value 0"}), journal_->Take());

  room_->DestroyRoom();
  room_ = nullptr;
  engine_.Flush();
  sink_->Take();
  journal_->Take();
  cycle();
  EXPECT_EQ(Lines{}, sink_->Take());
  EXPECT_EQ(Lines{}, journal_->Take());
  engine_.RunOnWorker([&] { RemoveStatsReportController(engine_.context()); });
}

TEST_F(RoomPlaybackTest, StatisticsValuesReachTheSubscriptionAndTheMainStreamNotice) {
  Join();
  const std::string main_id = PublishMain(true);
  OnCore([](RTCRoom& core) { core.media_state_notifier()->OnLocalVideoRecording(); });
  sink_->Take();
  OnCore([&](RTCRoom& core) {
    core.OnSubscriberValue("room-x", "s2", 7);
    core.OnSubscriberValue("room-y", "s2", 8);
    core.OnSubscriberValue("room-x", "unknown", 9);
  });
  EXPECT_EQ((Lines{"sub s2 value 7"}), journal_->Take());
  struct Case {
    const char* room;
    std::string stream;
    int32_t value;
    Lines callbacks;
  };
  const Case cases[] = {
      {"room-x", main_id, 4, {"local video 0 3 6"}},
      {"room-x", main_id, 0, {}},
      {"room-y", main_id, 4, {}},
      {"room-x", "s2", 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.room) + " " + c.stream + " " + std::to_string(c.value));
    OnCore([&](RTCRoom& core) { core.OnMainStreamValue(c.room, c.stream, c.value); });
    EXPECT_EQ(c.callbacks, sink_->Take());
  }
}

// ----- range audio and the sub-channel volume scaler -----

// Plays the room's range-audio module: switched on or off by the test, with
// a volume factor per user (100 for users it does not list).
class RangeAudioDouble : public RangeAudioCompanion {
 public:
  void SetInRoom(bool) override {}
  void OnRoomJoin(const std::string&, const std::string&, const std::string&) override {}
  void OnRemoteUserJoined(const std::string&, const std::string&) override {}
  void OnRemoteUserLeft(const std::string&, int32_t) override {}
  void OnRoomLeave() override {}
  void SetGameServerMessenger(std::weak_ptr<GameServerMessenger>) override {}
  bool IsEnabled() const override { return enabled; }
  int32_t VolumeFactor(const std::string& user_id) const override {
    auto it = factors.find(user_id);
    return it == factors.end() ? 100 : it->second;
  }
  bool enabled = false;
  std::map<std::string, int32_t> factors;
};

// The journal lines that show playback and subscription: volumes, new
// subscribers and ended ones.
Lines PlaybackLines(const Lines& lines) {
  Lines out;
  for (const std::string& line : lines) {
    if (line.find(" volume ") != std::string::npos || line.rfind("create sub ", 0) == 0 ||
        line.rfind("release remote ", 0) == 0) {
      out.push_back(line);
    }
  }
  return out;
}

// u2 (s1, screen s1s) and u3 (s2) are in the room; u7's stream s7 is known
// without u7 being a member.
std::string RangeAnswer() {
  return "{\"code\":200,\"clientsDetail\":[{\"clientId\":\"u2\"},{\"clientId\":\"u3\"}],"
         "\"streams\":[" + Stream("u2", "s1") + "," + Stream("u2", "s1s", true) + "," +
         Stream("u3", "s2") + "," + Stream("u7", "s7") + "]}";
}

TEST_F(RoomPlaybackTest, RangeAudioSwitchFollowsEachUsersFactor) {
  Join(RangeAnswer());
  auto range = std::make_shared<RangeAudioDouble>();
  range->factors = {{"u2", 50}, {"u3", 0}, {"u7", 0}};
  OnCore([&](RTCRoom& core) {
    core.SetRangeAudio(range);
    core.SetRemoteAudioPlaybackVolume("", "u2", 80);
  });
  journal_->Take();
  struct Step {
    const char* name;
    std::function<void(RTCRoom&)> call;
    Lines lines;
  };
  const Step steps[] = {
      // u2 plays at 80 x 50%; u3 is out of range and loses its stream; u7 is
      // not a member and is left alone.
      {"on", [](RTCRoom& r) { r.OnRangeAudioEnabledChanged(true); },
       {"sub s1 volume 40", "sub s1s volume 40", "release remote s2"}},
      // Off: u2 back at its own volume; u3's stream is subscribed anew.
      {"off", [](RTCRoom& r) { r.OnRangeAudioEnabledChanged(false); },
       {"sub s1 volume 80", "sub s1s volume 80", "create sub s2", "sub s2 volume 100"}},
      // A factor above 100 raises the volume.
      {"on with u2 at 300%",
       [&](RTCRoom& r) {
         range->factors["u2"] = 300;
         r.OnRangeAudioEnabledChanged(true);
       },
       {"sub s1 volume 240", "sub s1s volume 240", "release remote s2"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    OnCore(step.call);
    EXPECT_EQ(step.lines, PlaybackLines(journal_->Take()));
  }
  OnCore([](RTCRoom& core) { EXPECT_NE(nullptr, core.FindSubscriber("s7")); });
}

TEST_F(RoomPlaybackTest, RangeAudioSwitchedOffMarksMembersStreamsWanted) {
  Join(RangeAnswer(), /*auto_subscribe=*/false);
  auto range = std::make_shared<RangeAudioDouble>();
  range->factors = {{"u2", 50}, {"u3", 0}, {"u7", 0}};
  OnCore([&](RTCRoom& core) { core.SetRangeAudio(range); });
  journal_->Take();
  // Nothing is subscribed: switching on has nothing to play or end.
  OnCore([](RTCRoom& core) { core.OnRangeAudioEnabledChanged(true); });
  EXPECT_EQ(Lines{}, PlaybackLines(journal_->Take()));
  // Off: the members' records want their media; only the out-of-range
  // user's stream is subscribed at once.
  OnCore([](RTCRoom& core) { core.OnRangeAudioEnabledChanged(false); });
  EXPECT_EQ((Lines{"create sub s2", "sub s2 volume 100"}), PlaybackLines(journal_->Take()));
  OnCore([](RTCRoom& core) {
    struct Want {
      const char* stream;
      bool wanted;
    };
    for (const Want& w : {Want{"s1", true}, Want{"s1s", true}, Want{"s2", true},
                          Want{"s7", false}}) {
      SCOPED_TRACE(w.stream);
      const RemoteStreamRecord* record = core.FindRemoteStream(w.stream);
      ASSERT_NE(nullptr, record);
      EXPECT_EQ(w.wanted, record->subscribe_audio);
      EXPECT_EQ(w.wanted, record->subscribe_video);
    }
  });
}

// Streams handed to the room while range audio is on: an out-of-range user's
// stream is held back; an audible user's plays at its range volume. Off,
// every stream is asked for.
struct RangeStreamsCase {
  const char* name;
  bool range_on;
  Lines lines;
};

void PrintTo(const RangeStreamsCase& c, std::ostream* os) { *os << c.name; }

class RoomRangeStreamsTest : public RoomPlaybackTest,
                             public ::testing::WithParamInterface<RangeStreamsCase> {};

TEST_P(RoomRangeStreamsTest, OutOfRangeUsersAreHeldBack) {
  Join();
  auto range = std::make_shared<RangeAudioDouble>();
  range->enabled = GetParam().range_on;
  range->factors = {{"u2", 50}, {"u3", 0}};
  OnCore([&](RTCRoom& core) {
    core.SetRangeAudio(range);
    core.SetRemoteAudioPlaybackVolume("", "u2", 80);
  });
  journal_->Take();
  OnCore([](RTCRoom& core) {
    std::vector<signaling::StreamInfo> descriptors(2);
    descriptors[0].streamId = "s1";
    descriptors[0].clientId = "u2";
    descriptors[1].streamId = "s2";
    descriptors[1].clientId = "u3";
    core.UpdateSubscribeStreams(descriptors, 2);
  });
  Lines seen;
  for (const std::string& line : journal_->Take()) {
    const size_t update = line.find(" update ");
    if (update != std::string::npos) {
      seen.push_back(line.substr(0, update + 7));  // without the configuration
    } else if (line.find(" volume ") != std::string::npos) {
      seen.push_back(line);
    }
  }
  EXPECT_EQ(GetParam().lines, seen);
}

INSTANTIATE_TEST_SUITE_P(
    RangeStates, RoomRangeStreamsTest,
    ::testing::Values(RangeStreamsCase{"On", true, {"sub s1 update", "sub s1 volume 40"}},
                      RangeStreamsCase{"Off", false, {"sub s1 update", "sub s2 update"}}),
    [](const ::testing::TestParamInfo<RangeStreamsCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(RoomPlaybackTest, RangeAudioSwitchWithoutItsModuleChangesNothing) {
  Join(RangeAnswer());
  auto range = std::make_shared<RangeAudioDouble>();
  range->factors = {{"u2", 50}, {"u3", 0}};
  OnCore([&](RTCRoom& core) { core.SetRangeAudio(range); });
  range.reset();
  journal_->Take();
  OnCore([](RTCRoom& core) {
    core.OnRangeAudioEnabledChanged(true);
    core.OnRangeAudioEnabledChanged(false);
  });
  EXPECT_EQ(Lines{}, journal_->Take());
}

#if defined(CORVANE_TEST_HOOKS)
TEST_F(RoomPlaybackTest, RangeAudioSwitchWithoutStrategyChangesNothing) {
  Join(RangeAnswer());
  auto range = std::make_shared<RangeAudioDouble>();
  range->factors = {{"u2", 50}, {"u3", 0}};
  OnCore([&](RTCRoom& core) {
    core.SetRangeAudio(range);
    core.set_subscribe_strategy_for_testing(nullptr);
  });
  journal_->Take();
  OnCore([](RTCRoom& core) { core.OnRangeAudioEnabledChanged(true); });
  EXPECT_EQ(Lines{}, journal_->Take());
}
#endif

TEST_F(RoomPlaybackTest, VolumeScalerSeesSubscriptionsOnlyWhileEnabled) {
  Join(Answer(",\"config\":{\"subChannel_volume\":{\"volume_Indicate_Interval\":300,"
              "\"channel_switch_delay\":20,\"volume_scale\":3.7}}"));
  using Change = SubChannelVolumeScaler::SubscriptionChange;
  OnCore([](RTCRoom& core) {
    EXPECT_EQ(nullptr, core.subchannel_volume_scaler());
    // Disabled: the subscriptions reach no scaler.
    core.subscribe_strategy()->SubscribeStreamById(&core, "s1", 2);
    EXPECT_EQ(nullptr, core.subchannel_volume_scaler());

    core.EnableSubChannelVolumeScale(true);
    const SubChannelVolumeScaler* scaler = core.subchannel_volume_scaler();
    ASSERT_NE(nullptr, scaler);
    EXPECT_TRUE(scaler->enabled());
    EXPECT_EQ((SubChannelVolumeScaleConfig{300, 20, 3}), scaler->config());
    EXPECT_TRUE(scaler->subscription_changes().empty());

    core.subscribe_strategy()->SubscribeStreamById(&core, "s1", 2);
    core.subscribe_strategy()->SubscribeStreamById(&core, "s2", 2);
    // An unknown stream is no subscription.
    core.subscribe_strategy()->SubscribeStreamById(&core, "s9", 2);
    EXPECT_EQ((std::vector<Change>{{1, 0, 0}, {1, 0, 0}}), scaler->subscription_changes());

    // Enabling again keeps the scaler and what it saw.
    core.EnableSubChannelVolumeScale(true);
    EXPECT_EQ(scaler, core.subchannel_volume_scaler());
    EXPECT_EQ(2u, scaler->subscription_changes().size());

    core.EnableSubChannelVolumeScale(false);
    EXPECT_EQ(nullptr, core.subchannel_volume_scaler());
    core.subscribe_strategy()->SubscribeStreamById(&core, "s1", 2);
    core.EnableSubChannelVolumeScale(true);
    EXPECT_TRUE(core.subchannel_volume_scaler()->subscription_changes().empty());
  });
}

}  // namespace
}  // namespace vedodado
