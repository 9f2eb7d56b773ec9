// The join trace on a hand-moved clock: the begin report, the 10 s and 60 s
// time-outs, success, refusal and leaving, and the room statistics that
// hold one trace per join.
#include "rtc/stats/rtc_log_room_stats.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/log_capture.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vedodado {
namespace {

std::string Text(const JoinRoomReport& r) {
  return r.key + " stage" + std::to_string(r.stage) + " t" + std::to_string(r.start_time_ms) +
         (r.success ? " ok" : " fail") + " reason" + std::to_string(r.reason) + " up" +
         std::to_string(r.uptime_s) + " nocache" + std::to_string(r.no_cached_scene_config) +
         " elapsed" + std::to_string(r.elapsed_ms) + " proxy" + std::to_string(r.cloud_proxy);
}

class JoinTraceTest : public ::testing::Test {
 protected:
  JoinTraceTest()
      : monotonic_(std::make_shared<corvane_test::ManualVXClock>(5000)),
        wall_(std::make_shared<corvane_test::ManualVXClock>(1700000000000)) {
    RoomStatsEnvironment env;
    env.monotonic = monotonic_;
    env.wall = wall_;
    env.uptime_s = [] { return 321; };
    env.cloud_proxy_in_use = [this] { return cloud_proxy_; };
    manager_ = std::make_shared<RoomStatsManager>(nullptr, env);
    SetJoinRoomSink([this](const std::shared_ptr<EngineContext>&, const JoinRoomReport& r) {
      reports_.push_back(Text(r));
    });
  }
  ~JoinTraceTest() override { SetJoinRoomSink(nullptr); }

  std::shared_ptr<RoomStats> Begin(const std::string& session = "s1") {
    std::shared_ptr<RoomStats> stats = manager_->CreateRoomStats("room", session).lock();
    stats->BeginTrace();
    return stats;
  }
  // Moves the clock by whole seconds, one tick per second while the
  // trace's timer runs.
  void Run(RoomStats& stats, int seconds) {
    for (int i = 0; i < seconds; ++i) {
      monotonic_->ms += 1000;
      if (stats.timer_running()) stats.OnTick();
    }
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(reports_);
    return out;
  }

  std::shared_ptr<corvane_test::ManualVXClock> monotonic_;
  std::shared_ptr<corvane_test::ManualVXClock> wall_;
  std::shared_ptr<RoomStatsManager> manager_;
  bool cloud_proxy_ = false;
  std::vector<std::string> reports_;
};

const char kBegin[] = "room_s1 stage0 t1700000000000 ok reason0 up321 nocache1 elapsed0 proxy0";

TEST_F(JoinTraceTest, SuccessAfterThreeSecondsGivesTwoReports) {
  testing::LogCapture log;
  std::shared_ptr<RoomStats> stats = Begin();
  EXPECT_TRUE(stats->timer_running());
  Run(*stats, 3);
  stats->Success();
  Run(*stats, 20);  // ticks after the end report nothing
  stats->Success();
  stats->Fail(kJoinFailTokenError);
  EXPECT_EQ(Take(), (std::vector<std::string>{
                        kBegin,
                        "room_s1 stage1 t1700000000000 ok reason0 up321 nocache1 elapsed3000 proxy0"}));
  EXPECT_FALSE(stats->timer_running());
  EXPECT_EQ(stats->join_result(), 1);
  std::vector<std::string> lines;
  for (const auto& l : log.Lines()) {
    if (l.tag == "Stats") lines.push_back(l.function + ": " + l.text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "vedodado::RoomStats::BeginTrace: join room begin, start timestamp: 1700000000000",
                       "vedodado::RoomStats::Success: join room success, start timestamp: 1700000000000"}));
}

TEST_F(JoinTraceTest, UnansweredJoinTimesOutAfterTenAndSixtySeconds) {
  testing::LogCapture log;
  std::shared_ptr<RoomStats> stats = Begin();
  Run(*stats, 9);
  EXPECT_EQ(Take(), (std::vector<std::string>{kBegin}));
  Run(*stats, 1);
  EXPECT_EQ(Take(), (std::vector<std::string>{
                        "room_s1 stage1 t1700000000000 fail reason4 up321 nocache1 elapsed10000 proxy0"}));
  stats->Fail(kJoinFailTokenError);  // after a time-out report: ignored
  cloud_proxy_ = true;               // read anew for every report
  Run(*stats, 49);
  EXPECT_TRUE(Take().empty());
  Run(*stats, 1);
  EXPECT_EQ(Take(), (std::vector<std::string>{
                        "room_s1 stage1 t1700000000000 fail reason5 up321 nocache1 elapsed60000 proxy1"}));
  EXPECT_FALSE(stats->timer_running());
  manager_->RemoveRoomStats("room", "s1");  // leaving reports nothing more
  EXPECT_TRUE(Take().empty());
  int warnings = 0;
  for (const auto& l : log.Lines()) {
    if (l.tag == "Stats" && l.level == kLogWarning) ++warnings;
  }
  EXPECT_EQ(warnings, 2);
}

TEST_F(JoinTraceTest, SuccessAfterTheTenSecondReportEndsTheTrace) {
  std::shared_ptr<RoomStats> stats = Begin();
  Run(*stats, 12);
  stats->Success();
  Run(*stats, 60);
  EXPECT_EQ(Take(), (std::vector<std::string>{
                        kBegin,
                        "room_s1 stage1 t1700000000000 fail reason4 up321 nocache1 elapsed10000 proxy0",
                        "room_s1 stage1 t1700000000000 ok reason0 up321 nocache1 elapsed12000 proxy0"}));
}

TEST_F(JoinTraceTest, StalledQueueReportsOneTimeoutPerTick) {
  std::shared_ptr<RoomStats> stats = Begin();
  monotonic_->ms += 70000;
  stats->OnTick();
  stats->OnTick();
  EXPECT_EQ(Take(), (std::vector<std::string>{
                        kBegin,
                        "room_s1 stage1 t1700000000000 fail reason4 up321 nocache1 elapsed70000 proxy0",
                        "room_s1 stage1 t1700000000000 fail reason5 up321 nocache1 elapsed70000 proxy0"}));
}

TEST_F(JoinTraceTest, RefusalReasonsAndTheirNames) {
  struct Case {
    int32_t reason;
    const char* report;
    const char* logged;
  };
  const Case cases[] = {{kJoinFailTokenError, "reason2", "token error"},
                        {kJoinFailAckFailed, "reason1", "ack failed"},
                        {7, "reason0", "invalid"},
                        {0, "reason0", "leave room"},
                        {-1, "reason0", "invalid"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    testing::LogCapture log;
    std::shared_ptr<RoomStats> stats = Begin();
    Run(*stats, 2);
    stats->Fail(c.reason);
    stats->StopTrace();  // already ended: nothing
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          kBegin, std::string("room_s1 stage1 t1700000000000 fail ") + c.report +
                                      " up321 nocache1 elapsed2000 proxy0"}));
    bool found = false;
    for (const auto& l : log.Lines()) {
      found = found || (l.level == kLogError &&
                        l.text == std::string("join room fail, reason: ") + c.logged +
                                      ", start timestamp: 1700000000000");
    }
    EXPECT_TRUE(found);
    manager_->RemoveRoomStats("room", "s1");
  }
}

TEST_F(JoinTraceTest, ManagerKeepsOneTracePerJoinAndStopsThemOnClear) {
  testing::LogCapture log;
  Begin("s1");
  Begin("s2");
  EXPECT_TRUE(manager_->HasRoomStats("room", "s1"));
  EXPECT_FALSE(manager_->HasRoomStats("room", "s3"));
  monotonic_->ms += 1500;
  manager_->RemoveRoomStats("room", "s9");  // unknown: nothing
  std::weak_ptr<RoomStats> s2 = manager_->FindRoomStats("room", "s2");
  manager_->Clear();
  EXPECT_TRUE(s2.expired());
  EXPECT_FALSE(manager_->HasRoomStats("room", "s1"));
  const std::vector<std::string> reports = Take();
  ASSERT_EQ(reports.size(), 4u);
  int stops = 0;
  for (const std::string& r : reports) stops += r.find("stage1") != std::string::npos ? 1 : 0;
  EXPECT_EQ(stops, 2);
  bool logged = false;
  for (const auto& l : log.Lines()) {
    logged = logged || l.text == "join room does not success before leave room, start timestamp: "
                                 "1700000000000";
  }
  EXPECT_TRUE(logged);
  EXPECT_EQ(JoinFailReasonName(5), std::string("timeout 60s"));
}

}  // namespace
}  // namespace vedodado
