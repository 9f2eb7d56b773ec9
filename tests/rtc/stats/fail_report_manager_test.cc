// The failure-report manager: which failure and statistics reports a
// sequence of publisher, subscriber and room notifications produces.
#include "rtc/stats/fail_report_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rtc/stats/stream_outcome_reports.h"

namespace vedodado {
namespace {

using Lines = std::vector<std::string>;

std::string Line(const StreamOutcomeReport& r) {
  const std::string t = std::to_string(r.request_time_ms);
  switch (r.kind) {
    case StreamOutcomeReport::Kind::kPublishFail:
      return "pubfail " + r.key + " screen" + std::to_string(r.screen) + " " +
             r.event_session_id + " t" + t + " reason" + std::to_string(r.reason) + " ok" +
             std::to_string(r.succeeded);
    case StreamOutcomeReport::Kind::kSubscribeFail:
      return "subfail " + r.key + " " + r.stream_id + " " + r.user_id + " " +
             r.event_session_id + " t" + t + " reason" + std::to_string(r.reason) + " ok" +
             std::to_string(r.succeeded);
    case StreamOutcomeReport::Kind::kPublishStat:
      return "pubstat " + r.key + " failed" + std::to_string(r.flag) + " screen" +
             std::to_string(r.screen) + " state" + std::to_string(r.state) + " ice" +
             std::to_string(r.ice_state) + " t" + t + " reason" + std::to_string(r.reason);
    case StreamOutcomeReport::Kind::kSubscribeStat:
      return "substat " + r.key + " outcome" + std::to_string(r.flag) + " state" +
             std::to_string(r.state) + " ice" + std::to_string(r.ice_state) + " t" + t +
             " reason" + std::to_string(r.reason) + " " + r.user_id;
  }
  return "?";
}

class Recorder {
 public:
  Recorder() {
    SetStreamOutcomeSink([this](const std::shared_ptr<EngineContext>&,
                                const StreamOutcomeReport& report) {
      lines_.push_back(Line(report));
    });
  }
  ~Recorder() { SetStreamOutcomeSink(nullptr); }
  Lines Take() {
    Lines out;
    out.swap(lines_);
    return out;
  }

 private:
  Lines lines_;
};

PublishReportInfo Pub(const std::string& room, const std::string& session, bool screen,
                      const std::string& attempt = "", uint64_t time = 0,
                      const std::string& reason = "") {
  PublishReportInfo info;
  info.room_id = room;
  info.session_id = session;
  info.user_id = "me";
  info.is_screen = screen ? 1 : 0;
  info.event_session_id = attempt;
  info.request_time_ms = time;
  info.reason = reason;
  return info;
}

SubscribeReportInfo Sub(const std::string& user, const std::string& stream,
                        const std::string& attempt, bool sending, uint64_t time = 0,
                        const std::string& reason = "", const std::string& detail = "") {
  SubscribeReportInfo info;
  info.room_id = "r";
  info.session_id = "s";
  info.user_id = user;
  info.media_stream_id = stream;
  info.event_session_id = attempt;
  info.request_time_ms = time;
  info.reason = reason;
  info.reason_detail = detail;
  info.remote_stream.audio_unmuted = sending;
  info.remote_stream.audio_enabled = true;
  return info;
}

struct Scenario {
  const char* name;
  std::function<void(FailReportManager&)> steps;
  Lines reports;  // everything reported, ending with the room's leave
};

TEST(FailReportManagerTest, NotificationSequencesGiveTheirReports) {
  const Scenario scenarios[] = {
      {"publication that succeeded, then the room is left",
       [](FailReportManager& m) {
         m.OnPublishInit(Pub("r", "s", false));
         m.OnPublishRequestSent(Pub("r", "s", false, "e1", 100));
         m.OnPublishSuccess(Pub("r", "s", false, "e1"));
       },
       {"pubstat r_s failed0 screen0 state0 ice6 t100 reason7"}},
      {"publication without an answer when the room is left",
       [](FailReportManager& m) {
         m.OnPublishInit(Pub("r", "s", true));
         m.OnPublishRequestSent(Pub("r", "s", true, "e1", 100));
       },
       {"pubfail r_s screen1 e1 t100 reason0 ok0",
        "pubstat r_s failed1 screen1 state0 ice6 t100 reason0"}},
      {"two requests: the statistics keep the first time",
       [](FailReportManager& m) {
         m.OnPublishInit(Pub("r", "s", false));
         m.OnPublishRequestSent(Pub("r", "s", false, "e1", 100));
         m.OnPublishRequestSent(Pub("r", "s", false, "e2", 200));
       },
       {"pubfail r_s screen0 e1 t100 reason0 ok0", "pubfail r_s screen0 e2 t200 reason0 ok0",
        "pubstat r_s failed1 screen0 state0 ice6 t100 reason0"}},
      {"ICE fails after success; the second failure reports nothing",
       [](FailReportManager& m) {
         m.OnPublishInit(Pub("r", "s", false));
         m.OnPublishRequestSent(Pub("r", "s", false, "e1", 100));
         m.OnPublishSuccess(Pub("r", "s", false, "e1"));
         m.OnPublishFail(Pub("r", "s", false, "e1", 0, "ice failed"));
         m.OnPublishFail(Pub("r", "s", false, "e1", 0, "ice failed"));
       },
       {"pubfail r_s screen0 e1 t100 reason3 ok1",
        "pubstat r_s failed1 screen0 state0 ice6 t100 reason3"}},
      {"reason texts match whole and case-sensitive",
       [](FailReportManager& m) {
         m.OnPublishRequestSent(Pub("r", "s", false, "e1", 1));
         m.OnPublishFail(Pub("r", "s", false, "e1", 0, "ICE failed"));
         m.OnPublishRequestSent(Pub("r", "s", false, "e2", 2));
         m.OnPublishFail(Pub("r", "s", false, "e2", 0, "join room ack failed"));
       },
       {"pubfail r_s screen0 e1 t1 reason7 ok0", "pubfail r_s screen0 e2 t2 reason6 ok0"}},
      {"state and ICE state out of range; init twice keeps the first state",
       [](FailReportManager& m) {
         PublishReportInfo first = Pub("r", "s", false);
         first.state = 2;
         m.OnPublishInit(first);
         PublishReportInfo again = first;
         again.state = 4;
         m.OnPublishInit(again);
         m.SetIceConnectionState(9);
         m.SetIceConnectionState(6);
       },
       {"pubstat r_s failed1 screen0 state2 ice7 t0 reason0"}},
      {"publisher state 9 is reported as 6",
       [](FailReportManager& m) {
         m.OnPublishInit(Pub("r", "s", false));
         PublishReportInfo change = Pub("r", "s", false);
         change.state = 9;
         m.OnPublishStateChange(change);
         m.SetIceConnectionState(3);
       },
       {"pubstat r_s failed1 screen0 state6 ice3 t0 reason0"}},
      {"undecided subscription of a sending stream",
       [](FailReportManager& m) {
         m.OnSubscribeInit(Sub("u2", "s1", "", true));
         m.OnSubscribeRequestSent(Sub("u2", "s1", "e1", true, 50));
       },
       {"subfail r_s s1 u2 e1 t50 reason0 ok0", "substat r_s outcome1 state0 ice6 t50 reason0 u2"}},
      {"undecided subscription of a muted stream",
       [](FailReportManager& m) {
         m.OnSubscribeInit(Sub("u2", "s1", "", false));
         m.OnSubscribeRequestSent(Sub("u2", "s1", "e1", false, 50));
       },
       {"subfail r_s s1 u2 e1 t50 reason7 ok0", "substat r_s outcome2 state0 ice6 t50 reason8 u2"}},
      {"a stream update turns a muted stream into a sending one",
       [](FailReportManager& m) {
         m.OnSubscribeInit(Sub("u2", "s1", "", false));
         m.OnSubscribeRequestSent(Sub("u2", "s1", "e1", false, 50));
         m.OnStreamAttributeUpdate(Sub("u2", "s1", "e1", true));
       },
       {"subfail r_s s1 u2 e1 t50 reason0 ok0", "substat r_s outcome1 state0 ice6 t50 reason0 u2"}},
      {"removals by detail; main and screen of one user share one entry",
       [](FailReportManager& m) {
         m.OnSubscribeInit(Sub("u2", "s1", "", true));
         m.OnSubscribeInit(Sub("u2", "s2", "", true));
         m.OnSubscribeRequestSent(Sub("u2", "s1", "e1", true, 1));
         m.OnSubscribeRequestSent(Sub("u2", "s2", "e2", true, 2));
         m.OnSubscribeRequestSent(Sub("u3", "s3", "e3", true, 3));
         m.OnSubscribeSuccess(Sub("u2", "s2", "e2", true));
         m.OnSubscribeFail(Sub("u2", "s1", "e1", true, 0, "on stream remove",
                               "client disconnected"));
         m.OnSubscribeFail(Sub("u2", "s2", "e2", true, 0, "on stream remove"));
         m.OnSubscribeFail(Sub("u3", "s3", "e3", true, 0, "on stream remove", "gone"));
       },
       {"subfail r_s s1 u2 e1 t1 reason12 ok0", "subfail r_s s2 u2 e2 t2 reason6 ok1",
        "subfail r_s s3 u3 e3 t3 reason8 ok0", "substat r_s outcome1 state0 ice6 t1 reason6 u2"}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    Recorder recorder;
    FailReportManager manager(nullptr);
    scenario.steps(manager);
    manager.ReportRoomPendingFailures("r", "s");
    EXPECT_EQ(scenario.reports, recorder.Take());
  }
}

TEST(FailReportManagerTest, LeavingOneRoomKeepsTheOthersAndShutdownReportsAll) {
  Recorder recorder;
  FailReportManager manager(nullptr);
  manager.OnPublishInit(Pub("r", "s", false));
  manager.OnPublishRequestSent(Pub("r", "s", false, "e1", 10));
  manager.OnPublishSuccess(Pub("r", "s", false, "e1"));
  manager.OnPublishInit(Pub("q", "", false));
  manager.OnPublishRequestSent(Pub("q", "", false, "e2", 20));

  manager.ReportRoomPendingFailures("r", "s");
  EXPECT_EQ(Lines{"pubstat r_s failed0 screen0 state0 ice6 t10 reason7"}, recorder.Take());
  // The succeeded attempt of the left room stays until shutdown; the other
  // room is untouched.
  EXPECT_EQ(2u, manager.pending_publish_count());

  manager.ReportPendingFailures();
  EXPECT_EQ((Lines{"pubfail q screen0 e2 t20 reason0 ok0",
                   "pubstat q failed1 screen0 state0 ice6 t20 reason0"}),
            recorder.Take());
  EXPECT_EQ(0u, manager.pending_publish_count());
  manager.ReportPendingFailures();
  EXPECT_EQ(Lines{}, recorder.Take());
}

TEST(FailReportManagerTest, ReasonNamesAndCodes) {
  EXPECT_STREQ("leave room", PublishFailReasonName(0));
  EXPECT_STREQ("join room ack failed", PublishFailReasonName(6));
  EXPECT_STREQ("unknown", PublishFailReasonName(7));
  EXPECT_EQ(7, PublishFailReasonFromName(""));
  EXPECT_STREQ("publish mute", SubscribeFailReasonName(7));
  EXPECT_STREQ("unknown", SubscribeFailReasonName(9));
  EXPECT_EQ(13, SubscribeFailReasonFromName("on stream remove:client republish"));
  EXPECT_EQ(8, SubscribeFailReasonFromName("On stream remove"));
  EXPECT_EQ(8, SubscribeFailReasonFromName(""));
}

}  // namespace
}  // namespace vedodado
