// The room's media state notifier: each sequence of reports and the state
// callbacks it gives.
#include "rtc/media/room_media_state_notifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvane/rtc_defines.h"
#include "rtc/engine/room_event_sink.h"

namespace vedodado {
namespace {

class StateSink : public RoomEventSink {
 public:
  void OnLocalAudioStateChanged(int32_t state, int32_t error) override {
    lines.push_back("local audio " + std::to_string(state) + " " + std::to_string(error));
  }
  void OnLocalVideoStateChanged(int32_t index, int32_t state, int32_t error) override {
    lines.push_back("local video " + std::to_string(index) + " " + std::to_string(state) + " " +
                    std::to_string(error));
  }
  void OnRemoteAudioStateChanged(const RemoteStreamKey& key, int32_t state,
                                 int32_t reason) override {
    lines.push_back(Remote("audio", key, state, reason));
  }
  void OnRemoteVideoStateChanged(const RemoteStreamKey& key, int32_t state,
                                 int32_t reason) override {
    lines.push_back(Remote("video", key, state, reason));
  }
  std::vector<std::string> lines;

 private:
  static std::string Remote(const char* media, const RemoteStreamKey& key, int32_t state,
                            int32_t reason) {
    return std::string(media) + " " + key.room_id + "/" + key.user_id + "/" +
           std::to_string(key.stream_index) + " " + std::to_string(state) + " " +
           std::to_string(reason);
  }
};

using Step = std::function<void(RoomMediaStateNotifier&)>;

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};

// A stream "s1" of user "u1" that is known to the notifier.
Step Added() { return [](RoomMediaStateNotifier& n) { n.OnRemoteStreamAdded("u1", "s1"); }; }
Step AudioDecoding() {
  return [](RoomMediaStateNotifier& n) { n.OnRemoteAudioDecoding("u1", "s1"); };
}
Step VideoDecoding() {
  return [](RoomMediaStateNotifier& n) { n.OnRemoteVideoDecoding("u1", "s1"); };
}
Step Loss(double loss) {
  return [loss](RoomMediaStateNotifier& n) { n.OnRemoteAudioLossRate("u1", "s1", loss); };
}

TEST(RoomMediaStateNotifierTest, ReportsBecomeStateCallbacksOnce) {
  const Case cases[] = {
      {"decoding twice", {Added(), AudioDecoding(), AudioDecoding()}, {"audio r/u1/0 2 4"}},
      {"unknown stream", {AudioDecoding(), Loss(0.9)}, {}},
      {"loss hysteresis",
       {Added(), AudioDecoding(), Loss(0.41), Loss(0.2), Loss(0.1), Loss(0.05)},
       {"audio r/u1/0 2 4", "audio r/u1/0 3 1", "audio r/u1/0 2 2"}},
      {"loss not a number", {Added(), AudioDecoding(), Loss(std::nan(""))}, {"audio r/u1/0 2 4"}},
      {"local mute before any audio",
       {Added(), [](RoomMediaStateNotifier& n) { n.OnLocalMuteRemoteAudio("u1", "s1", true); }},
       {}},
      {"local and remote mute",
       {Added(), AudioDecoding(),
        [](RoomMediaStateNotifier& n) { n.OnLocalMuteRemoteAudio("u1", "s1", true); },
        [](RoomMediaStateNotifier& n) { n.OnLocalMuteRemoteAudio("u1", "s1", false); },
        [](RoomMediaStateNotifier& n) { n.OnRemoteMuteAudio("u1", "s1", true); },
        [](RoomMediaStateNotifier& n) { n.OnRemoteMuteAudio("u1", "s1", true); },
        [](RoomMediaStateNotifier& n) { n.OnRemoteMuteAudio("u1", "s1", false); }},
       {"audio r/u1/0 2 4", "audio r/u1/0 0 3", "audio r/u1/0 2 4", "audio r/u1/0 0 5",
        "audio r/u1/0 2 6"}},
      {"removed while audio starts and video decodes",
       {Added(), [](RoomMediaStateNotifier& n) { n.OnRemoteAudioStarting("u1", "s1"); },
        VideoDecoding(),
        [](RoomMediaStateNotifier& n) { n.OnRemoteStreamRemoved("u1", "s1"); }},
       {"audio r/u1/0 1 4", "video r/u1/0 2 4", "video r/u1/0 0 7"}},
      {"added twice keeps the first entry",
       {Added(), VideoDecoding(), Added(),
        [](RoomMediaStateNotifier& n) { n.OnRemoteVideoFrozen("u1", "s1", true); },
        [](RoomMediaStateNotifier& n) { n.OnRemoteVideoFrozen("u1", "s1", true); },
        [](RoomMediaStateNotifier& n) { n.OnRemoteVideoFrozen("u1", "s1", false); }},
       {"video r/u1/0 2 4", "video r/u1/0 3 1", "video r/u1/0 2 2"}},
      {"failed then successful subscription",
       {Added(),
        [](RoomMediaStateNotifier& n) { n.OnRemoteAudioSubscribeResult("u1", "s1", false); },
        [](RoomMediaStateNotifier& n) { n.OnRemoteAudioSubscribeResult("u1", "s1", true); },
        [](RoomMediaStateNotifier& n) { n.OnRemoteAudioStarting("u1", "s1"); },
        [](RoomMediaStateNotifier& n) { n.OnRemoteAudioSubscribeResult("u1", "s1", true); }},
       {"audio r/u1/0 4 0", "audio r/u1/0 1 4", "audio r/u1/0 2 4"}},
      {"local audio events",
       {[](RoomMediaStateNotifier& n) { n.OnLocalAudioEncoding("", "", 0); },
        [](RoomMediaStateNotifier& n) { n.OnLocalAudioEvent(1, 0); },
        [](RoomMediaStateNotifier& n) { n.OnLocalAudioEvent(2, 0); },
        [](RoomMediaStateNotifier& n) { n.OnLocalAudioEvent(3, 5); },
        [](RoomMediaStateNotifier& n) { n.OnLocalAudioEvent(0, 9); },
        [](RoomMediaStateNotifier& n) { n.OnLocalAudioRecording("", "", 0); },
        [](RoomMediaStateNotifier& n) { n.OnLocalAudioEncodeFailed("", "", 0); }},
       {"local audio 2 0", "local audio 3 6", "local audio 0 0", "local audio 1 0",
        "local audio 3 5"}},
      {"local video",
       {[](RoomMediaStateNotifier& n) { n.OnLocalVideoEncodeFailed("", "", 1); },
        [](RoomMediaStateNotifier& n) { n.OnVideoCaptureStateChanged(1, 1); },
        [](RoomMediaStateNotifier& n) { n.OnLocalVideoEncodeFailed("", "", 1); },
        [](RoomMediaStateNotifier& n) { n.OnLocalVideoEncodeFailed("", "", 1); },
        [](RoomMediaStateNotifier& n) { n.OnLocalVideoEncoding("", ""); },
        [](RoomMediaStateNotifier& n) { n.OnVideoCaptureStateChanged(1, 0); },
        [](RoomMediaStateNotifier& n) { n.OnVideoCaptureStateChanged(3, 5); },
        [](RoomMediaStateNotifier& n) { n.OnVideoCaptureStateChanged(2, 3); }},
       {"local video 0 1 2", "local video 0 3 6", "local video 0 3 6", "local video 0 2 0",
        "local video 0 3 7", "local video 0 0 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<StateSink>();
    RoomMediaStateNotifier notifier(nullptr, "r");
    notifier.SetEventSink(sink);
    for (const Step& step : c.steps) step(notifier);
    EXPECT_EQ(c.expected, sink->lines);
  }
}

TEST(RoomMediaStateNotifierTest, StateMovesWithoutASinkAndLocalStatesReset) {
  RoomMediaStateNotifier notifier(nullptr, "r");
  notifier.OnRemoteStreamAdded("u1", "s1");
  notifier.OnRemoteAudioDecoding("u1", "s1");
  notifier.OnLocalAudioEncoding("", "", 0);
  auto sink = std::make_shared<StateSink>();
  notifier.SetEventSink(sink);
  // Decoding was recorded while no sink listened: no second callback.
  notifier.OnRemoteAudioDecoding("u1", "s1");
  notifier.OnLocalAudioEncoding("", "", 0);
  EXPECT_TRUE(sink->lines.empty());
  notifier.ResetLocalStates();
  notifier.SetRoomId("r2");
  notifier.OnLocalAudioEncoding("", "", 0);
  notifier.OnRemoteAudioLossRate("u1", "s1", 0.5);
  EXPECT_EQ((std::vector<std::string>{"local audio 2 0", "audio r2/u1/0 3 1"}), sink->lines);
  sink.reset();
  notifier.OnRemoteAudioLossRate("u1", "s1", 0.0);  // the sink is gone
  notifier.SetLocalUser("me");
  EXPECT_EQ("me", notifier.local_user_id());
  EXPECT_GT(notifier.join_time_ns(), 0);
}

}  // namespace
}  // namespace vedodado
