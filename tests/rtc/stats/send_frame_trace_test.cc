// The send frame trace of a local publication: which conditions begin an
// attempt, how attempts end (first frame sent, a condition gone, time-out)
// and what each begin and end reports, logs and tells the room.
#include "rtc/stats/send_frame_trace.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtc/engine/room_event_sink.h"
#include "rtc/stats/fail_report_manager.h"
#include "src/vexa/base/task_monitor.h"
#include "tests/fakes/log_capture.h"

namespace vedodado {
namespace {

std::string FirstFrameText(FirstFrameEvent event, const FirstFrameInfo& i) {
  std::string s = event == FirstFrameEvent::kFirstFrame ? "ff" : "milestone";
  auto add = [&s](const char* name, const auto& v) {
    if (v) s += std::string(" ") + name + "=" + std::to_string(*v);
  };
  add("stage", i.stage);
  add("media", i.media_type);
  add("id", i.event_session_id);
  add("cycle", i.event_session_cycle);
  add("begin", i.begin_reason);
  add("ok", i.success);
  add("stop", i.stop_reason);
  add("detail", i.stop_detail);
  add("source", i.source_type);
  return s;
}

class RecordingSink : public RoomEventSink {
 public:
  void OnAudioFrameSendStateChanged(const UserMetadata& u, int32_t state) override {
    Add("audio", u, state);
  }
  void OnVideoFrameSendStateChanged(const UserMetadata& u, int32_t state) override {
    Add("video", u, state);
  }
  void OnScreenVideoFrameSendStateChanged(const UserMetadata& u, int32_t state) override {
    Add("screen", u, state);
  }
  std::vector<std::string> lines;

 private:
  void Add(const char* what, const UserMetadata& u, int32_t state) {
    lines.push_back(std::string(what) + " " + u.user_id + " " + u.meta_data + " " +
                    std::to_string(state));
  }
};

class SessionSink : public EventSessionSink {
 public:
  void SetEventSessionId(int32_t kind, uint16_t id) override {
    lines.push_back("set " + std::to_string(kind) + " " + std::to_string(id));
  }
  void ClearEventSessionId(int32_t kind) override { lines.push_back("clear " + std::to_string(kind)); }
  std::vector<std::string> lines;
};

class SendFrameTraceTest : public ::testing::Test {
 protected:
  SendFrameTraceTest() {
    SetFirstFrameSink([this](const std::shared_ptr<EngineContext>&, FirstFrameEvent e,
                             const std::string& key, const FirstFrameInfo& info) {
      EXPECT_EQ(key, "room_sess");
      reports.push_back(FirstFrameText(e, info));
    });
  }
  ~SendFrameTraceTest() override { SetFirstFrameSink(nullptr); }

  std::unique_ptr<RoomSendFrameTrace> Ready(bool screen = false) {
    auto t = std::make_unique<RoomSendFrameTrace>(nullptr, "room", "sess", "me", screen);
    t->SetObserver(observer);
    t->SetEventSessionSink(&session);
    t->SetAudioEnabled(true);
    t->SetVideoEnabled(true);
    t->SetLogin(true);  // before Build: nothing begins
    return t;
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(reports);
    return out;
  }

  std::shared_ptr<RecordingSink> observer = std::make_shared<RecordingSink>();
  SessionSink session;
  std::vector<std::string> reports;
};

TEST_F(SendFrameTraceTest, BuildBeginsAudioThenVideoAndTheFirstFrameEndsTheAttempt) {
  auto t = Ready();
  EXPECT_TRUE(Take().empty());
  t->Build();
  EXPECT_EQ(Take(), (std::vector<std::string>{
                        "ff stage=0 media=0 id=1 cycle=0 begin=0 source=1",
                        "ff stage=0 media=1 id=1 cycle=0 begin=0 source=1"}));
  t->OnSendFrameSuccess(2, 1);
  t->OnSendFrameSuccess(2, 1);  // repeated: nothing
  t->SetVideoEnabled(false);    // video idle: no stop report
  EXPECT_EQ(Take(), (std::vector<std::string>{"ff stage=1 media=1 id=1 cycle=0 begin=0 ok=1 source=1"}));
  EXPECT_FALSE(t->video_running());
  EXPECT_TRUE(t->audio_running());
  EXPECT_EQ(observer->lines, (std::vector<std::string>{"audio me 1 0", "video me 1 0", "video me 1 1"}));
  EXPECT_EQ(session.lines, (std::vector<std::string>{"set 1 1", "set 2 1"}));
}

TEST_F(SendFrameTraceTest, ConditionsThatGoEndAttemptsWithTheirReasons) {
  struct Case {
    const char* what;
    std::function<void(RoomSendFrameTrace&)> change;
    std::vector<std::string> reports;
  };
  const std::vector<Case> cases = {
      {"leave room", [](RoomSendFrameTrace& t) { t.SetLogin(false); },
       {"ff stage=1 media=0 id=1 cycle=0 begin=0 ok=0 stop=7 source=1",
        "ff stage=1 media=1 id=1 cycle=0 begin=0 ok=0 stop=7 source=1"}},
      {"audience", [](RoomSendFrameTrace& t) { t.SetPublisher(false); },
       {"ff stage=1 media=0 id=1 cycle=0 begin=0 ok=0 stop=1 source=1",
        "ff stage=1 media=1 id=1 cycle=0 begin=0 ok=0 stop=1 source=1"}},
      {"mute audio", [](RoomSendFrameTrace& t) { t.SetAudioUnmuted(false); },
       {"ff stage=1 media=0 id=1 cycle=0 begin=0 ok=0 stop=2 source=1"}},
      {"external audio", [](RoomSendFrameTrace& t) { t.SetExternalAudioSource(true); },
       {"ff stage=1 media=0 id=1 cycle=0 begin=0 ok=0 stop=3 source=2"}},
      {"timeout video", [](RoomSendFrameTrace& t) { t.OnTraceTimeout(2); },
       {"ff stage=1 media=1 id=1 cycle=0 begin=0 ok=0 stop=0 detail=10000 source=1"}},
      {"timeout both", [](RoomSendFrameTrace& t) { t.OnTraceTimeout(9); },
       {"ff stage=1 media=0 id=1 cycle=0 begin=0 ok=0 stop=0 detail=10000 source=1",
        "ff stage=1 media=1 id=1 cycle=0 begin=0 ok=0 stop=0 detail=10000 source=1"}},
      {"same value", [](RoomSendFrameTrace& t) { t.SetLogin(true); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = Ready();
    t->Build();
    Take();
    c.change(*t);
    EXPECT_EQ(Take(), c.reports);
    t->OnTraceTimeout(0);
    t->OnTraceTimeout(0);  // concluded attempts report once
    Take();
  }
}

TEST_F(SendFrameTraceTest, ScreenTraceNeedsPushingAndAnExplicitPublish) {
  auto t = Ready(/*screen=*/true);
  t->SetAudioEnabled(false);  // a screen share sends no microphone
  t->Build();
  EXPECT_TRUE(Take().empty());
  t->SetVideoPushing(true, 0);
  EXPECT_TRUE(Take().empty());  // auto publish does not count for the screen
  t->SetAutoPublish(false);
  t->SetPublished(true);
  EXPECT_EQ(Take(), (std::vector<std::string>{"ff stage=0 media=2 id=1 cycle=0 begin=5 source=1"}));
  t->SetVideoPushing(false, 42);
  EXPECT_EQ(Take(), (std::vector<std::string>{
                        "ff stage=1 media=2 id=1 cycle=0 begin=5 ok=0 stop=4 detail=42 source=1"}));
  EXPECT_EQ(observer->lines, (std::vector<std::string>{"screen me 1 0", "screen me 1 2"}));
}

TEST_F(SendFrameTraceTest, P2PAttemptsAreDroppedSilentlyAndIdsWrapAtTheModulus) {
  auto t = Ready();
  t->SetAudioEnabled(false);
  t->Build();
  Take();
  t->SetVideoEnabled(false);
  t->SetP2P(true);  // nothing may send: no attempt
  t->SetVideoEnabled(true);
  Take();
  t->SetP2P(false);
  EXPECT_TRUE(t->video_running());  // began with "enable", not "p2p"
  t->SetP2P(true);
  t->SetP2P(false);
  EXPECT_FALSE(t->video_running());
  EXPECT_EQ(Take(), (std::vector<std::string>{"ff stage=0 media=1 id=3 cycle=0 begin=10 source=1"}));
  EXPECT_EQ(t->EventSessionId(65535), 65535);
  EXPECT_EQ(t->EventSessionCycle(65535), 1);
  EXPECT_EQ(t->EventSessionId(65536), 1);
  EXPECT_EQ(t->EventSessionId(0), 0);
  EXPECT_EQ(SendFrameStopReasonName(7), std::string("timeout"));
  EXPECT_EQ(SendFrameBeginReasonName(8), std::string("invalid"));
}

int64_t g_send_trace_test_ms = 1700000000000;
int64_t SendTraceTestClock() { return g_send_trace_test_ms; }

TEST_F(SendFrameTraceTest, FailureReportManagerTimesOutARunningAttempt) {
  SetWallClockForTesting(&SendTraceTestClock);
  FailReportManager manager(nullptr);
  auto owned = Ready();
  RoomSendFrameTrace* t = owned.get();
  manager.AddSendFrameTrace(std::move(owned));
  ASSERT_EQ(manager.FindSendFrameTrace("room", "sess", "me", false), t);
  t->SetTimeout(5000);
  t->Build();
  Take();
  g_send_trace_test_ms += 4999;
  manager.CheckSendFrameTraceTimeouts();
  EXPECT_TRUE(Take().empty());
  g_send_trace_test_ms += 1;
  manager.CheckSendFrameTraceTimeouts();
  EXPECT_EQ(Take(), (std::vector<std::string>{
                        "ff stage=1 media=0 id=1 cycle=0 begin=0 ok=0 stop=0 detail=5000 source=1",
                        "ff stage=1 media=1 id=1 cycle=0 begin=0 ok=0 stop=0 detail=5000 source=1"}));
  EXPECT_FALSE(t->audio_running());
  EXPECT_FALSE(t->video_running());
  SetWallClockForTesting(nullptr);
}

}  // namespace
}  // namespace vedodado
