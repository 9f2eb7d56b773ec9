// The receive frame trace of a remote stream: local and remote event
// session ids, begins for local and remote reasons, success and its
// repetition, ends with their reasons (time-out and user leave through the
// failure-report manager), and the expected-video notices.
#include "rtc/stats/recv_frame_trace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rtc/stats/fail_report_manager.h"
#include "src/vexa/base/task_monitor.h"

namespace vedodado {
namespace {

std::string RecvText(const FirstFrameInfo& i) {
  std::string s;
  auto add = [&s](const char* name, const auto& v) {
    if (v) s += std::string(s.empty() ? "" : " ") + name + "=" + std::to_string(*v);
  };
  add("stage", i.stage);
  add("media", i.media_type);
  add("id", i.event_session_id);
  add("rid", i.remote_event_session_id);
  add("begin", i.begin_reason);
  add("offset", i.remote_offset_ms);
  add("ok", i.success);
  add("stop", i.stop_reason);
  add("detail", i.stop_detail);
  return s;
}

class VideoSink : public RecvEventSessionSink {
 public:
  void SetEventSessionId(int32_t kind, uint16_t id) override {
    lines.push_back("set " + std::to_string(kind) + " " + std::to_string(id));
  }
  void ClearEventSessionId(int32_t kind) override { lines.push_back("clear " + std::to_string(kind)); }
  void OnVideoNotExpected() override { lines.push_back("not expected"); }
  void OnVideoExpected() override { lines.push_back("expected"); }
  std::vector<std::string> lines;
};

int64_t g_recv_trace_test_ms = 1700000000000;
int64_t RecvTraceTestClock() { return g_recv_trace_test_ms; }

class RecvFrameTraceTest : public ::testing::Test {
 protected:
  RecvFrameTraceTest() {
    SetWallClockForTesting(&RecvTraceTestClock);
    SetFirstFrameSink([this](const std::shared_ptr<EngineContext>&, FirstFrameEvent e,
                             const std::string&, const FirstFrameInfo& info) {
      if (e == FirstFrameEvent::kFirstFrame) reports.push_back(RecvText(info));
    });
  }
  ~RecvFrameTraceTest() override {
    SetFirstFrameSink(nullptr);
    SetWallClockForTesting(nullptr);
  }
  // A joined remote main stream with audio and video on, as the room sets
  // one up, built for "publish".
  std::unique_ptr<RoomRecvFrameTrace> Published(bool screen = false) {
    auto t = std::make_unique<RoomRecvFrameTrace>(nullptr, "room", "sess", "alice", screen);
    t->SetLogin(true);
    t->SetRemoteAudioUnmuted(true);
    t->SetAudioEnabled(true);
    t->SetVideoEnabled(true);
    t->SetRemoteEventSessionIds(3 * 100000 + 4);
    t->SetRemoteOffset(120);
    t->SetStreamId("s1");
    t->Build(kRecvBeginPublish);
    return t;
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(reports);
    return out;
  }
  std::vector<std::string> reports;
};

TEST_F(RecvFrameTraceTest, RemoteAndLocalBeginsMoveTheIdsAsTheyShould) {
  auto t = Published();
  EXPECT_EQ(Take(), (std::vector<std::string>{"stage=2 media=0 id=1 rid=3 begin=5 offset=120",
                                              "stage=2 media=1 id=1 rid=4 begin=5 offset=120"}));
  t->OnRecvFrameSuccess(1, 1, 3);
  t->OnRecvFrameSuccess(1, 1, 3);  // same pair: once
  t->OnRecvFrameSuccess(2, 0, 4);  // id 0: nothing
  EXPECT_EQ(Take(), (std::vector<std::string>{"stage=3 media=0 id=1 rid=3 begin=5 offset=120 ok=1"}));
  EXPECT_FALSE(t->video_running());
  // A remote reason keeps local id 1; a local reason moves it to 2.
  t->SetAudioEnabled(false);
  t->SetAudioEnabled(true);
  t->SetAudioUnmuted(false);
  t->SetAudioUnmuted(true);
  EXPECT_EQ(Take(), (std::vector<std::string>{"stage=2 media=0 id=1 rid=3 begin=3 offset=120",
                                              "stage=3 media=0 id=1 rid=3 begin=3 ok=0 stop=2",
                                              "stage=2 media=0 id=2 rid=3 begin=2 offset=0"}));
}

TEST_F(RecvFrameTraceTest, SuccessBeforeItsBeginLeavesTheBeginIdle) {
  auto t = std::make_unique<RoomRecvFrameTrace>(nullptr, "room", "sess", "alice", false);
  t->SetLogin(true);
  t->Build(kRecvBeginLogin);  // audio not enabled yet: no begin
  t->OnRecvFrameSuccess(1, 1, 1);
  t->SetAudioEnabled(true);  // begins, but its success was already counted
  EXPECT_FALSE(t->audio_running());
  EXPECT_EQ(Take(), (std::vector<std::string>{"stage=3 media=0 id=0 rid=1 begin=0 offset=0 ok=1",
                                              "stage=2 media=0 id=1 rid=1 begin=3 offset=0"}));
}

TEST_F(RecvFrameTraceTest, ManagerEndsAttemptsOnTimeOutAndUserLeave) {
  FailReportManager manager(nullptr);
  auto owned = Published();
  RoomRecvFrameTrace* t = owned.get();
  t->SetTimeout(8000);
  manager.AddRecvFrameTrace(std::move(owned));
  auto screen = std::make_unique<RoomRecvFrameTrace>(nullptr, "room", "sess", "alice", true);
  screen->SetLogin(true);
  screen->SetExternalVideoSource(true);
  screen->SetVideoPushing(true);
  screen->Build(kRecvBeginPublish);
  manager.AddRecvFrameTrace(std::move(screen));
  Take();
  t->OnRecvFrameSuccess(1, 1, 3);
  Take();
  g_recv_trace_test_ms += 8000;
  manager.CheckRecvFrameTraceTimeouts();
  const std::vector<std::string> timeouts = Take();
  ASSERT_EQ(timeouts.size(), 1u);  // the video of the main trace; the screen has 10 s
  EXPECT_EQ(timeouts[0], "stage=3 media=1 id=1 rid=4 begin=5 ok=0 stop=0 detail=8000");
  manager.RemoveUserRecvFrameTraces("room", "sess", "alice");
  EXPECT_EQ(Take(), (std::vector<std::string>{"stage=3 media=2 id=1 rid=1 begin=5 ok=0 stop=11"}));
  EXPECT_EQ(manager.FindRecvFrameTrace("room", "sess", "alice", false), nullptr);
}

TEST_F(RecvFrameTraceTest, StreamIdAndSubscriptionRules) {
  auto t = Published();
  Take();
  t->SetStreamId("s2");  // both set: kept
  EXPECT_TRUE(Take().empty());
  t->SetSubscribed(false);  // ignored while auto subscribe
  EXPECT_TRUE(t->audio_running());
  t->SetStreamId("");
  EXPECT_EQ(Take(), (std::vector<std::string>{"stage=3 media=0 id=1 rid=3 begin=5 ok=0 stop=5",
                                              "stage=3 media=1 id=1 rid=4 begin=5 ok=0 stop=5"}));
  t->SetStreamId("");  // nothing running: nothing
  EXPECT_TRUE(Take().empty());
  t->SetRemoteEventSessionIds(0);
  EXPECT_EQ(t->audio_remote_id(), 3);
  EXPECT_EQ(RecvFrameStopReasonName(9), std::string("user_leave"));
  EXPECT_EQ(RecvFrameBeginReasonName(9), std::string("invalid"));
}

TEST_F(RecvFrameTraceTest, MultiChatWaitsForThePushedTrackAndVideoExpectationFollowsTheNetwork) {
  auto t = std::make_unique<RoomRecvFrameTrace>(nullptr, "room", "sess", "bob", false);
  VideoSink sink;
  t->SetEventSessionSink(&sink);
  t->SetAccurateVideoStallStats(true);
  t->SetLogin(true);
  t->SetMultiChatMode(true);
  t->SetAudioTrackPushed(false);
  t->SetAudioEnabled(true);
  t->SetVideoEnabled(true);
  t->SetNetworkType(1);
  t->Build(kRecvBeginLogin);
  EXPECT_EQ(Take(), (std::vector<std::string>{"stage=2 media=1 id=1 rid=1 begin=0 offset=0"}));
  t->SetAudioTrackPushed(true);
  EXPECT_EQ(Take(), (std::vector<std::string>{"stage=2 media=0 id=1 rid=1 begin=8 offset=0"}));
  sink.lines.clear();
  t->SetNetworkType(0);
  t->SetNetworkType(2);
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"not expected", "expected"}));
}

}  // namespace
}  // namespace vedodado
