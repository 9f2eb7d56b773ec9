// The failure-report manager's first-frame traces: look-ups, the time-out
// ticks, the capture-session and peer-to-peer events, and when traces go.
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rtc/stats/fail_report_manager.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/timed_frame_traces.h"

namespace vedodado {
namespace {

using testing::ExpiredPart;
using testing::FreshPart;
using testing::IdlePart;
using testing::TimedRecvTrace;
using testing::TimedSendTrace;
using testing::TraceIdentity;
using testing::TraceLog;
using testing::TracePartState;
using Lines = std::vector<std::string>;

Lines Sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

class FailReportTracesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = std::make_shared<EngineContext>();
    context_->Init();
    worker_ = context_->GetWorkerQueue().lock();
    ASSERT_NE(worker_, nullptr);
    manager_ = std::make_unique<FailReportManager>(context_);
  }
  void TearDown() override {
    manager_.reset();
    worker_.reset();
    context_->Shutdown();
  }

  std::unique_ptr<TimedSendTrace> Send(const std::string& name, TraceIdentity id,
                                       TracePartState audio, TracePartState video) {
    return std::make_unique<TimedSendTrace>(&log_, name, std::move(id), audio, video);
  }
  std::unique_ptr<TimedRecvTrace> Recv(const std::string& name, TraceIdentity id,
                                       TracePartState audio, TracePartState video) {
    return std::make_unique<TimedRecvTrace>(&log_, name, std::move(id), audio, video);
  }
  void OnWorker(std::function<void()> task) { worker_->PostTaskAndWait(VD_FROM_HERE, task); }
  // Returns once a task posted after `delay` has run on the worker queue:
  // every tick due in that window has had its turn.
  void AwaitWorkerAfter(std::chrono::milliseconds delay) {
    std::promise<void> done;
    worker_->PostDelayedTask(
        VD_FROM_HERE, std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count(),
        [&done] { done.set_value(); });
    done.get_future().wait();
  }

  TraceLog log_;
  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<TaskQueue> worker_;
  std::unique_ptr<FailReportManager> manager_;
};

// One tick of each check: only running parts that have run for their
// time-out end, audio before video, as a send time-out or a receive stop
// with "timeout"; the parts ended stay ended on the next tick.
TEST_F(FailReportTracesTest, TimeoutChecksEndOnlyRunningPartsPastTheirTimeout) {
  struct Case {
    const char* name;
    TracePartState audio;
    TracePartState video;
  };
  const Case cases[] = {
      {"both-expired", ExpiredPart(), ExpiredPart()},
      {"audio-expired", ExpiredPart(), FreshPart()},
      {"video-expired", FreshPart(), ExpiredPart()},
      {"fresh", FreshPart(), FreshPart()},
      {"idle", IdlePart(), IdlePart()},
  };
  for (const Case& c : cases) {
    manager_->AddSendFrameTrace(Send(std::string("send-") + c.name, {"r", "s", "me", false},
                                     c.audio, c.video));
    manager_->AddRecvFrameTrace(Recv(std::string("recv-") + c.name, {"r", "s", "u", false},
                                     c.audio, c.video));
  }
  log_.Take();  // the capture ids handed to new main send traces

  manager_->CheckSendFrameTraceTimeouts();
  EXPECT_EQ(log_.Take(), (Lines{"send-both-expired timeout 1", "send-both-expired timeout 2",
                                "send-audio-expired timeout 1", "send-video-expired timeout 2"}));
  manager_->CheckRecvFrameTraceTimeouts();
  EXPECT_EQ(log_.Take(),
            (Lines{"recv-both-expired stop 1 reason8", "recv-both-expired stop 2 reason8",
                   "recv-audio-expired stop 1 reason8", "recv-video-expired stop 2 reason8"}));

  manager_->CheckSendFrameTraceTimeouts();
  manager_->CheckRecvFrameTraceTimeouts();
  EXPECT_EQ(log_.Take(), Lines{});
}

// Look-ups answer the first trace of the exact room join, user and stream.
TEST_F(FailReportTracesTest, LookupsMatchRoomJoinUserAndScreenFlag) {
  auto main = Send("main", {"r", "s", "me", false}, IdlePart(), IdlePart());
  auto screen = Send("screen", {"r", "s", "me", true}, IdlePart(), IdlePart());
  auto recv_main = Recv("u-main", {"r", "s", "u", false}, IdlePart(), IdlePart());
  auto recv_screen = Recv("u-screen", {"r", "s", "u", true}, IdlePart(), IdlePart());
  const SendFrameTrace* expected[] = {main.get(), screen.get()};
  const RecvFrameTrace* expected_recv[] = {recv_main.get(), recv_screen.get()};
  manager_->AddSendFrameTrace(std::move(main));
  manager_->AddSendFrameTrace(std::move(screen));
  manager_->AddSendFrameTrace(Send("main-again", {"r", "s", "me", false}, IdlePart(), IdlePart()));
  manager_->AddRecvFrameTrace(std::move(recv_screen));
  manager_->AddRecvFrameTrace(std::move(recv_main));
  EXPECT_EQ(manager_->FindSendFrameTrace("r", "s", "me", false), expected[0]);
  EXPECT_EQ(manager_->FindSendFrameTrace("r", "s", "me", true), expected[1]);
  EXPECT_EQ(manager_->FindRecvFrameTrace("r", "s", "u", false), expected_recv[0]);
  EXPECT_EQ(manager_->FindRecvFrameTrace("r", "s", "u", true), expected_recv[1]);
  struct Miss {
    const char* room;
    const char* session;
    const char* user;
  };
  for (const Miss& m : {Miss{"r", "s2", "me"}, Miss{"r2", "s", "me"}, Miss{"r", "s", "u2"},
                        Miss{"r", "", "me"}}) {
    SCOPED_TRACE(std::string(m.room) + "/" + m.session + "/" + m.user);
    EXPECT_EQ(manager_->FindSendFrameTrace(m.room, m.session, m.user, false), nullptr);
    EXPECT_EQ(manager_->FindRecvFrameTrace(m.room, m.session, m.user, false), nullptr);
  }
  // The local user's id names no receive trace, a remote one no send trace.
  EXPECT_EQ(manager_->FindRecvFrameTrace("r", "s", "me", false), nullptr);
  EXPECT_EQ(manager_->FindSendFrameTrace("r", "s", "u", false), nullptr);
}

// A remote user's leave ends the running parts of its main and screen
// traces with "user_leave" and drops them; leaving a room drops that join's
// traces without a stop; shutdown drops the rest.
TEST_F(FailReportTracesTest, TracesGoOnUserLeaveRoomLeaveAndShutdown) {
  manager_->AddRecvFrameTrace(Recv("u1-main", {"r", "s", "u1", false}, FreshPart(), IdlePart()));
  manager_->AddRecvFrameTrace(Recv("u2-main", {"r", "s", "u2", false}, FreshPart(), FreshPart()));
  manager_->AddRecvFrameTrace(Recv("u1-screen", {"r", "s", "u1", true}, IdlePart(), FreshPart()));
  manager_->AddRecvFrameTrace(Recv("u1-idle-old-join", {"r", "s0", "u1", false}, IdlePart(),
                                   IdlePart()));
  manager_->AddRecvFrameTrace(Recv("u1-other-room", {"r2", "s2", "u1", false}, FreshPart(),
                                   FreshPart()));
  manager_->AddSendFrameTrace(Send("me-main", {"r", "s", "me", false}, FreshPart(), FreshPart()));
  manager_->AddSendFrameTrace(Send("me-other-room", {"r2", "s2", "me", true}, FreshPart(),
                                   IdlePart()));
  log_.Take();

  manager_->RemoveUserRecvFrameTraces("r", "s", "u1");
  EXPECT_EQ(log_.Take(), (Lines{"u1-main stop 1 reason9", "u1-main gone",
                                "u1-screen stop 2 reason9", "u1-screen gone"}));
  EXPECT_EQ(manager_->FindRecvFrameTrace("r", "s", "u1", false), nullptr);
  EXPECT_EQ(manager_->FindRecvFrameTrace("r", "s", "u1", true), nullptr);
  EXPECT_NE(manager_->FindRecvFrameTrace("r", "s0", "u1", false), nullptr);

  manager_->ReportRoomPendingFailures("r", "s");
  EXPECT_EQ(Sorted(log_.Take()), (Lines{"me-main gone", "u2-main gone"}));
  EXPECT_NE(manager_->FindRecvFrameTrace("r2", "s2", "u1", false), nullptr);
  EXPECT_NE(manager_->FindSendFrameTrace("r2", "s2", "me", true), nullptr);
  EXPECT_NE(manager_->FindRecvFrameTrace("r", "s0", "u1", false), nullptr);

  manager_->ReportPendingFailures();
  EXPECT_EQ(Sorted(log_.Take()),
            (Lines{"me-other-room gone", "u1-idle-old-join gone", "u1-other-room gone"}));
  EXPECT_EQ(manager_->FindRecvFrameTrace("r2", "s2", "u1", false), nullptr);
}

// Nothing ticks before Start; after it both timers end expired parts on the
// worker queue, the first tick a whole interval after Start; after the
// engine's shutdown report the timers stand still.
TEST_F(FailReportTracesTest, TimersTickFromStartUntilShutdown) {
  manager_->AddSendFrameTrace(Send("send", {"r", "s", "me", true}, ExpiredPart(), IdlePart()));
  manager_->AddRecvFrameTrace(Recv("recv", {"r", "s", "u", false}, IdlePart(), ExpiredPart()));
  AwaitWorkerAfter(std::chrono::milliseconds(1500));
  EXPECT_EQ(log_.Lines(), Lines{});

  const auto started = std::chrono::steady_clock::now();
  manager_->Start(worker_);
  ASSERT_TRUE(log_.WaitForCount(2));
  // No immediate first run (a little slack for the clock's rounding).
  EXPECT_GE(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(FailReportManager::kTraceCheckIntervalMs - 100));
  EXPECT_EQ(Sorted(log_.Take()), (Lines{"recv stop 2 reason8", "send timeout 1"}));

  OnWorker([&] {
    manager_->ReportPendingFailures();
    manager_->AddSendFrameTrace(Send("late", {"r", "s", "me", true}, ExpiredPart(), IdlePart()));
  });
  AwaitWorkerAfter(std::chrono::milliseconds(1500));
  EXPECT_EQ(Sorted(log_.Take()), (Lines{"recv gone", "send gone"}));
}

BusEvent CaptureEvent(int32_t media_type, const std::string& id) {
  BusEvent event(kBusEventCaptureSession, VD_FROM_HERE);
  event.AddArg("media_type", MakeBusArg(media_type)).AddArg("capture_session_id", MakeBusArg(id));
  return event;
}

BusEvent P2PEvent(int32_t state, const char* flag_name, bool flag) {
  BusEvent event(kBusEventP2pNotice, VD_FROM_HERE);
  event.AddArg("p2p_state_notify", MakeBusArg(state)).AddArg(flag_name, MakeBusArg(flag));
  return event;
}

// The two bus events, posted on any thread, reach the traces on the worker
// queue: capture ids go to the main send traces (and to main send traces
// added later), the peer-to-peer state to every receive, then every send
// trace.
TEST_F(FailReportTracesTest, BusEventsReachTheTraces) {
  manager_->Start(worker_);
  OnWorker([&] {
    manager_->AddSendFrameTrace(Send("main", {"r", "s", "me", false}, IdlePart(), IdlePart()));
    manager_->AddSendFrameTrace(Send("screen", {"r", "s", "me", true}, IdlePart(), IdlePart()));
    manager_->AddRecvFrameTrace(Recv("recv-a", {"r", "s", "a", false}, IdlePart(), IdlePart()));
    manager_->AddRecvFrameTrace(Recv("recv-b", {"r2", "s2", "b", true}, IdlePart(), IdlePart()));
  });
  EXPECT_EQ(log_.Take(), (Lines{"main audio capture ''", "main video capture ''"}));

  struct Case {
    const char* name;
    BusEvent event;
    Lines lines;
  };
  const Case cases[] = {
      {"audio capture", CaptureEvent(0, "mic-1"), {"main audio capture 'mic-1'"}},
      {"video capture", CaptureEvent(1, "cam-1"), {"main video capture 'cam-1'"}},
      {"other capture", CaptureEvent(2, "x"), {}},
      {"p2p on",
       P2PEvent(1, "is_p2p", true),
       {"recv-a p2p 1", "recv-b p2p 1", "main p2p 1", "screen p2p 1"}},
      {"p2p off",
       P2PEvent(1, "is_p2p", false),
       {"recv-a p2p 0", "recv-b p2p 0", "main p2p 0", "screen p2p 0"}},
      {"p2p stopped", P2PEvent(0, "is_p2p_stopped", true), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BusEvent(c.event).Post(context_);
    OnWorker([] {});
    EXPECT_EQ(log_.Take(), c.lines);
  }

  OnWorker([&] {
    manager_->AddSendFrameTrace(Send("late-main", {"r", "s", "me", false}, IdlePart(), IdlePart()));
    manager_->AddSendFrameTrace(Send("late-screen", {"r", "s", "me", true}, IdlePart(), IdlePart()));
  });
  EXPECT_EQ(log_.Take(), (Lines{"late-main audio capture 'mic-1'", "late-main video capture 'cam-1'"}));
}

// Ticks, listeners and handlers already posted do nothing once the manager
// is gone; its listeners stay on the bus as no-ops.
TEST_F(FailReportTracesTest, NothingRunsAfterTheManagerIsGone) {
  manager_->Start(worker_);
  OnWorker([&] {
    manager_->AddRecvFrameTrace(Recv("recv", {"r", "s", "u", false}, IdlePart(), IdlePart()));
  });
  // Hold the worker, queue a handler behind it, and destroy the manager.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  worker_->PostTask(VD_FROM_HERE, [released] { released.wait(); });
  P2PEvent(1, "is_p2p", true).Post(context_);
  manager_.reset();
  release.set_value();
  AwaitWorkerAfter(std::chrono::milliseconds(1500));
  P2PEvent(1, "is_p2p", true).Post(context_);
  CaptureEvent(0, "mic").Post(context_);
  OnWorker([] {});
  EXPECT_EQ(log_.Take(), Lines{"recv gone"});
}

}  // namespace
}  // namespace vedodado
