// Both engines start the failure-report manager of their room configuration
// manager at start-up: its trace timers run on the engine's worker queue
// until the engine shuts down.
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/rtc_engine.h"
#include "corvane/rtc_engine_event_handler.h"
#include "corvane/rtc_video.h"
#include "rtc/engine/quill_rtc_engine.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/stats/fail_report_manager.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/timed_frame_traces.h"
#include "tests/rtc/engine/engine_factory_test_support.h"

namespace vedodado {
namespace {

using testing::ExpiredPart;
using testing::IdlePart;
using testing::TimedSendTrace;
using testing::TraceLog;

class QuietEngineHandler : public IRtcEngineEventHandler {};

struct EngineKind {
  const char* name;
  // Creates the engine and answers its context.
  std::function<std::shared_ptr<EngineContext>()> create;
  std::function<void()> destroy;
};

void PrintTo(const EngineKind& kind, std::ostream* os) { *os << kind.name; }

class EngineTraceTimersTest : public ::testing::TestWithParam<EngineKind> {};

TEST_P(EngineTraceTimersTest, StartupStartsTheTraceTimersAndShutdownDropsTheTraces) {
  TraceLog log;
  std::shared_ptr<EngineContext> context = GetParam().create();
  ASSERT_NE(context, nullptr);
  std::shared_ptr<TaskQueue> worker = context->GetWorkerQueue().lock();
  ASSERT_NE(worker, nullptr);
  // The start-up task runs first on the worker queue; this one after it.
  worker->PostTaskAndWait(VD_FROM_HERE, [&] {
    std::shared_ptr<RoomConfigManager> rooms = GetRoomConfigManager(context);
    ASSERT_NE(rooms, nullptr);
    std::shared_ptr<FailReportManager> reports = rooms->GetFailReportManager().lock();
    ASSERT_NE(reports, nullptr);
    reports->AddSendFrameTrace(std::make_unique<TimedSendTrace>(
        &log, "screen", testing::TraceIdentity{"room", "s", "me", true}, IdlePart(),
        ExpiredPart()));
  });
  // (The engine's own signaling may also tell the trace its peer-to-peer
  // state meanwhile.)
  EXPECT_TRUE(log.WaitForLine("screen timeout 2"));
  EXPECT_FALSE(log.Has("screen gone"));
  worker.reset();
  context.reset();
  GetParam().destroy();
  EXPECT_TRUE(log.Has("screen gone"));
}

QuietEngineHandler older_handler;
test::RecordingVideoHandler video_handler;
IRtcEngine* older_engine = nullptr;

INSTANTIATE_TEST_SUITE_P(
    BothEngines, EngineTraceTimersTest,
    ::testing::Values(
        EngineKind{"video",
                   [] {
                     IRTCVideo* engine = CreateVideoEngine("app", &video_handler, nullptr);
                     return engine ? VideoEngineInstance()->context()
                                   : std::shared_ptr<EngineContext>();
                   },
                   [] { DestroyVideoEngine(); }},
        EngineKind{"older",
                   [] {
                     older_engine =
                         CreateOlderEngine("app", &older_handler, nullptr, "CreateRtcEngine");
                     VedodAdoEngine* older = OlderEngineOf(older_engine);
                     return older ? older->context() : std::shared_ptr<EngineContext>();
                   },
                   [] {
                     DestroyOlderEngine(older_engine);
                     older_engine = nullptr;
                   }}),
    [](const ::testing::TestParamInfo<EngineKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vedodado
