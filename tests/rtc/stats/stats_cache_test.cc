// The engine's statistics cache: one statistics cycle from a hand-built
// report to the rooms (quality lists, levels written into the stream
// reports, summaries, transport sums, stream values), the media statistics
// events, the device load and the system statistics callback, the
// task-queue statistics with the deadlock watch, and the message statistics.
#include "rtc/stats/rtc_stats_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvane/rtc_engine_internal_event_handler.h"
#include "rtc/stats/stats_data_channel.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/log_capture.h"
#include "tests/rtc/stats/stats_report_objects.h"

namespace vedodado {
namespace {

using testing::MediaStreamObject;
using testing::RtpObject;
using testing::SetStatsMember;

// A room as the cache sees it: answers for its own key and records calls.
class RoomListener : public StatsListener {
 public:
  RoomListener(std::string room, int32_t first, int32_t second)
      : room_(std::move(room)), first_(first), second_(second) {}
  void OnStreamSummary(const std::string& key, const StreamStatsSummary& s) override {
    summaries[key + "/" + s.user_text] = s;
  }
  void OnTransportStats(const std::string& key, const TransportStats& t) override {
    transports[key] = t;
  }
  bool OnQualityList(const std::string& key, const std::vector<StreamQualityEntry>& list) override {
    offered.push_back(key);
    if (key != room_) return false;
    for (const auto& e : list) quality_streams.push_back(e.stream_id);
    return true;
  }
  void OnStreamInfos(const StreamStatsInfoMap& infos) override { info_calls.push_back(infos.size()); }
  void OnRemoteStreamValue(const std::string& key, const std::string& stream, uint32_t v) override {
    values.push_back("remote " + key + " " + stream + " " + std::to_string(v));
  }
  void OnLocalStreamValue(const std::string& key, const std::string& stream, uint32_t v) override {
    values.push_back("local " + key + " " + stream + " " + std::to_string(v));
  }
  void GetNetworkQualityLevels(const std::string& key, int32_t& first, int32_t& second) override {
    level_calls.push_back(key);
    first = first_;
    second = second_;
  }

  std::map<std::string, StreamStatsSummary> summaries;
  std::map<std::string, TransportStats> transports;
  std::vector<std::string> offered, quality_streams, level_calls, values;
  std::vector<size_t> info_calls;

 private:
  std::string room_;
  int32_t first_, second_;
};

StreamStatsDescription Stream(const std::string& room, const std::string& media_stream_id,
                              int32_t direction, bool media_stats = true) {
  StreamStatsDescription d;
  d.texts = {room, "me", media_stream_id, "s_" + media_stream_id, "peer", "pc"};
  d.direction = direction;
  d.flags[1] = media_stats;
  return d;
}

StatsCacheSettings QuietSettings() {
  StatsCacheSettings s;
  s.start_timers = false;
  s.media_server_ip = [] { return std::string("10.0.0.1"); };
  s.room_user_key = [] { return std::string("room_me"); };
  return s;
}

// A report with an outbound audio object per local stream and an inbound
// video object per remote one, each under a track of its own.
StatsReportRef ReportFor(
    const std::map<std::string, StreamStatsDescription>& streams) {
  auto report = webrtc::RTCStatsReport::Create(0);
  for (const auto& [id, d] : streams) {
    report->AddStats(MediaStreamObject(id, {"track_" + id}));
    if (d.direction == 0) {
      auto out = RtpObject<webrtc::RTCOutboundRTPStreamStats>("out_" + id, "track_" + id, "audio");
      SetStatsMember(*out, "rtt", 40);
      report->AddStats(std::move(out));
    } else {
      auto in = RtpObject<webrtc::RTCInboundRTPStreamStats>("in_" + id, "track_" + id, "video");
      SetStatsMember(*in, "rttms", 70);
      report->AddStats(std::move(in));
    }
  }
  return testing::ShareReport(report);
}

class StatsCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMediaStatisticsSink([this](const std::shared_ptr<EngineContext>&,
                                  const MediaStatisticsReport& r) { media_events.push_back(r); });
  }
  void TearDown() override { SetMediaStatisticsSink(nullptr); }

  std::vector<MediaStatisticsReport> media_events;
};

TEST_F(StatsCacheTest, OneCycleFeedsTheRoomsAndWritesTheRoomLevelsIntoTheReports) {
  EngineStatsCache cache(nullptr, QuietSettings());
  RoomListener first("roomA", 1, 2), second("roomA", 3, 4), other("roomB", 5, 5);
  cache.AddStatsListener(&first);
  cache.AddStatsListener(&second);
  cache.AddStatsListener(&second);  // once only
  const std::map<std::string, StreamStatsDescription> streams = {
      {"a1", Stream("roomA", "a1", 0)},
      {"a2", Stream("roomA", "a2", 1)},
      {"c1", Stream("roomC", "c1", 1, /*media_stats=*/false)}};
  cache.UpdateStreamStatsInfos(streams, 2000, true, false);
  cache.ReportStats(ReportFor(streams));

  // a1 audio, a2 video, c1 video, in key order.
  std::vector<std::string> ids;
  for (const auto& [id, r] : cache.stream_reports()) ids.push_back(id + ":" + *r.GetAs<std::string>(kMemberMediaType));
  EXPECT_EQ(ids, (std::vector<std::string>{"a1:audio", "a2:video", "c1:video"}));
  EXPECT_EQ(first.quality_streams, (std::vector<std::string>{"s_a1", "s_a2"}));
  EXPECT_EQ(first.offered, (std::vector<std::string>{"roomA"}));
  EXPECT_EQ(second.level_calls, (std::vector<std::string>{"roomA"}));
  EXPECT_EQ(first.info_calls, (std::vector<size_t>{3}));
  for (const auto& [id, r] : cache.stream_reports()) {
    SCOPED_TRACE(id);
    if (id == "c1") {
      EXPECT_FALSE(r.Has(kMemberTxNetworkLevel));
      EXPECT_FALSE(r.Has(kMemberRxNetworkLevel));
    } else {
      EXPECT_EQ(*r.GetAs<int32_t>(kMemberTxNetworkLevel), 3);  // the later listener wins
      EXPECT_EQ(*r.GetAs<int32_t>(kMemberRxNetworkLevel), 4);
    }
  }
  // Media statistics only for the streams marked for them.
  ASSERT_EQ(media_events.size(), 2u);
  EXPECT_EQ(media_events[0].media_server_ip, "10.0.0.1");
  EXPECT_EQ(*media_events[1].stream.GetAs<std::string>(kMemberStreamId), "s_a2");

  // A cycle without a report keeps the list and sends no media statistics,
  // but the rooms still get summaries and stream values.
  first.summaries.clear();
  cache.ReportStats(nullptr);
  EXPECT_EQ(cache.stream_reports().size(), 3u);
  EXPECT_EQ(media_events.size(), 2u);
  EXPECT_EQ(first.summaries.size(), 3u);
  EXPECT_EQ(first.info_calls.size(), 1u);
  cache.RemoveStatsListener(&other);  // never added: nothing changes
  cache.RemoveStatsListener(&first);
  cache.ReportStats(nullptr);
  EXPECT_EQ(second.transports.size(), 2u);
}

TEST_F(StatsCacheTest, StreamUpdateKeepsTheIdentityOfTheFirstInsertion) {
  EngineStatsCache cache(nullptr, QuietSettings());
  cache.UpdateStreamStatsInfos({{"a", Stream("roomA", "a", 0)}, {"b", Stream("roomA", "b", 1)}},
                               2000, false, false);
  StreamStatsDescription changed = Stream("roomZ", "a", 1, /*media_stats=*/false);
  changed.texts[5] = "pc2";
  cache.UpdateStreamStatsInfos({{"a", changed}}, 1500, true, true);
  ASSERT_EQ(cache.stream_infos().size(), 1u);
  const StreamStatsInfo& info = cache.stream_infos().at("a");
  EXPECT_EQ(info.description.texts[0], "roomA");
  EXPECT_EQ(info.description.direction, 0);
  EXPECT_EQ(info.description.texts[5], "pc2");
  EXPECT_FALSE(info.description.flags[1]);
  EXPECT_EQ(info.interval, 1500);
  EXPECT_TRUE(info.flag_a);
  EXPECT_EQ(info.first_codec, "H264");
}

// A subscription's audio user, as its stream information names it, reaches
// the received video record, and follows every update: the room links and
// unlinks subscriptions as the audio user's streams come and go.
TEST_F(StatsCacheTest, SyncAudioUserFollowsTheStreamInformation) {
  EngineStatsCache cache(nullptr, QuietSettings());
  StreamInfoRecord subscribed;
  subscribed.room_id = "roomA";
  subscribed.user_id = "u3";
  subscribed.stream_id = "s3";
  auto report = webrtc::RTCStatsReport::Create(0);
  report->AddStats(MediaStreamObject("s3", {"track_s3"}));
  report->AddStats(std::make_unique<webrtc::RTCMediaStreamTrackStats>("track_s3", 0, "video"));
  const StatsReportRef shared = testing::ShareReport(report);
  for (const char* user : {"u2", "", "u4"}) {
    SCOPED_TRACE(user);
    subscribed.sync_audio_user_id = user;
    cache.UpdateStreamInfos({{"s3", subscribed}}, 2000, true, true);
    cache.ReportStats(shared);
    ASSERT_EQ(cache.stream_reports().size(), 1u);
    const StreamStatsReport& record = cache.stream_reports()[0].second;
    ASSERT_TRUE(record.Has(kMemberSyncAudioUserId));
    EXPECT_EQ(*record.GetAs<std::string>(kMemberSyncAudioUserId), user);
  }
}

TEST_F(StatsCacheTest, DeviceLoadPerformanceStateAndCellularRatesAreReadFromTheFirstObject) {
  EngineStatsCache cache(nullptr, QuietSettings());
  RoomListener room("roomA", 0, 0);
  cache.AddStatsListener(&room);
  cache.UpdateStreamStatsInfos({{"a", Stream("roomA", "a", 0)}}, 2000, false, false);
  auto report = webrtc::RTCStatsReport::Create(0);
  auto perf = std::make_unique<webrtc::RTCPerformanceStats>("perf", 0);
  perf->cpu_app_usage = 12.345678901;
  report->AddStats(std::move(perf));
  auto t1 = std::make_unique<webrtc::RTCTransportStats>("T1", 0);
  t1->tx_cellular_kbitrate = 800u;
  auto t2 = std::make_unique<webrtc::RTCTransportStats>("T2", 0);
  t2->tx_cellular_kbitrate = 5u;
  t2->rx_cellular_kbitrate = 6u;
  report->AddStats(std::move(t1));
  report->AddStats(std::move(t2));
  cache.ReportStats(testing::ShareReport(report));
  const DeviceLoadStats load = cache.device_load();
  ASSERT_TRUE(load.cpu_app_usage);
  EXPECT_EQ(*load.cpu_app_usage, 12.345679f);
  ASSERT_TRUE(load.cpu_cores);  // undefined member: present as 0
  EXPECT_EQ(*load.cpu_cores, 0u);
  EXPECT_FALSE(load.unkeyed_state);
  EXPECT_FALSE(cache.perf_state().unit_limit_state);  // no perf_controller object
  ASSERT_EQ(room.transports.count("roomA"), 1u);
  EXPECT_EQ(room.transports["roomA"].r[10], 800u);
  EXPECT_EQ(room.transports["roomA"].r[11], 0u);
}

class UsageRecorder : public IEngineInternalEventHandler {
 public:
  void OnSystemUsage(double app, double total, double memory) override {
    calls.push_back({app, total, memory});
  }
  std::vector<std::vector<double>> calls;
};

TEST_F(StatsCacheTest, SystemStatisticsGoToTheObserverAndTheApplicationCallback) {
  auto context = std::make_shared<EngineContext>();
  context->Init();
  EventBus::FromContext(context).lock()->SetEnabled(true);
  std::vector<std::pair<std::string, std::string>> args;
  SubscribeEvent(
      kBusEventEngineCallback,
      [&](const BusEvent& e) {
        for (const auto& [name, arg] : e.args()) args.emplace_back(name, arg->Text());
      },
      "sys", context);
  {
    EngineStatsCache cache(context, QuietSettings());
    UsageRecorder usage;
    cache.SetInternalEventHandler(&usage);
    cache.ReportSysStats();  // nothing read yet: zeros
    auto report = webrtc::RTCStatsReport::Create(0);
    auto perf = std::make_unique<webrtc::RTCPerformanceStats>("perf", 0);
    perf->cpu_app_usage = std::nan("");
    perf->cpu_total_usage = 0.5;
    perf->full_memory = uint64_t{1234};
    report->AddStats(std::move(perf));
    cache.ReportStats(testing::ShareReport(report));
    args.clear();
    cache.ReportSysStats();
    ASSERT_EQ(usage.calls.size(), 2u);
    EXPECT_EQ(usage.calls[0], (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(usage.calls[1], (std::vector<double>{0.0, 0.5, 0.0}));
    cache.SetInternalEventHandler(nullptr);
  }
  const std::vector<std::pair<std::string, std::string>> want = {
      {"callback_name", args.empty() ? "" : args[0].second},
      {"cpu_cores", "0"},
      {"cpu_app_usage", "0.000000"},
      {"cpu_total_usage", "0.500000"},
      {"memory_usage", "0.000000"},
      {"full_memory", "1234"},
      {"total_memoroy_usage", "0"},
      {"free_memory", "0"},
      {"memory_ratio", "0.000000"},
      {"total_memory_raito", "0.000000"}};
  EXPECT_EQ(args, want);
  context->Shutdown();
}

TEST_F(StatsCacheTest, SummariesSumsAndQualityEstimate) {
  EngineStatsCache cache(nullptr, QuietSettings());
  RoomListener room("roomA", 0, 0);
  cache.AddStatsListener(&room);
  cache.UpdateStreamStatsInfos(
      {{"l1", Stream("roomA", "l1", 0)}, {"l2", Stream("roomA", "l2", 0)}, {"r1", Stream("roomB", "r1", 1)}},
      2000, false, false);
  // Working values as the parser leaves them.
  auto& infos = const_cast<StreamStatsInfoMap&>(cache.stream_infos());
  infos["l1"].SetB1(19, 3);
  infos["l2"].SetB1(19, 5);
  infos["l1"].SetB1(18, 200);
  infos["l2"].SetB1(18, 201);
  infos["l1"].SetB1(17, 9);
  infos["r1"].SetB1(25, 48000);
  infos["r1"].SetB2(19, 960);
  infos["r1"].SetB2(25, 0);
  infos["r1"].SetB2(28, 7);
  infos["r1"].SetB2(8, 11);
  cache.SetStatsMode(1);
  cache.ReportStats(nullptr);
  EXPECT_EQ(room.transports["roomA"].r[0], 8u + 401u);
  EXPECT_EQ(room.transports["roomA"].r[1], 4u);
  EXPECT_EQ(room.transports["roomA"].rf(3), -1.0f);  // B1.3 is 0
  EXPECT_EQ(room.transports["roomA"].rf(4), -1.0f);
  EXPECT_EQ(room.summaries["roomA/s_l1"].S(44), 5u);
  EXPECT_EQ(room.summaries["roomB/s_r1"].S(47), 0u);  // 7 is no level
  EXPECT_EQ(room.values, (std::vector<std::string>{"local roomA l1 9", "remote roomB s_r1 11"}));
  cache.SetStatsMode(2);
  room.summaries.clear();
  cache.ReportStats(nullptr);
  EXPECT_EQ(room.summaries["roomA/s_l1"].S(44), 1u);  // 200
  EXPECT_EQ(room.summaries["roomA/s_l2"].S(44), 2u);  // 201
  EXPECT_EQ(room.summaries["roomB/s_r1"].S(44), 1u);  // 960 * 1000 / (48000 * 2000) = 0.01
}

TEST_F(StatsCacheTest, DeadlockAbortNeedsTheLocalOptIn) {
  EngineStatsCache refused(nullptr, QuietSettings());
  refused.SetAbortOnDeadlock(true, 0);
  EXPECT_FALSE(refused.abort_on_deadlock());  // the server alone cannot switch it on
  EXPECT_EQ(refused.abort_threshold(), 1);
  refused.SetAbortOnDeadlock(true, 50);
  EXPECT_EQ(refused.abort_threshold(), 1);  // never raised

  StatsCacheSettings opted = QuietSettings();
  opted.allow_deadlock_abort = true;
  opted.server_abort_deadlock = true;
  opted.server_abort_times = 3;
  EngineStatsCache allowed(nullptr, opted);
  EXPECT_TRUE(allowed.abort_on_deadlock());
  EXPECT_EQ(allowed.abort_threshold(), 3);
}

TEST_F(StatsCacheTest, TaskPassWarnsAboutAQueueThatRunsOneTaskWithoutEnd) {
  std::vector<ErrorReport> errors;
  SetErrorReportSink([&](const std::shared_ptr<EngineContext>&, const ErrorReport& r) {
    errors.push_back(r);
  });
  std::vector<TaskStatisticsReport> passes;
  SetTaskStatisticsSink([&](const std::shared_ptr<EngineContext>&, const TaskStatisticsReport& r) {
    passes.push_back(r);
  });
  testing::LogCapture log;
  EngineStatsCache cache(nullptr, QuietSettings());
  cache.SetAbortOnDeadlock(true, 1);  // refused without the local opt-in
  auto queue = std::make_shared<TaskQueue>(-1, "stuck_queue_for_test");
  queue->Start();
  std::promise<void> release;
  std::promise<void> running;
  queue->PostTask(VD_FROM_HERE, [&] {
    running.set_value();
    release.get_future().wait();
  });
  running.get_future().wait();
  for (int pass = 0; pass < 4; ++pass) cache.TaskReports();
  release.set_value();
  queue->Stop();

  // Seen, stuck once, stuck twice (warning), stuck three times (warning).
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, 9991);
  EXPECT_EQ(errors[0].key, "room_me");
  EXPECT_NE(errors[0].message.find("\"taskqueue_name\":\"stuck_queue_for_test\""), std::string::npos);
  EXPECT_NE(errors[1].message.find("\"lasting_times\":3"), std::string::npos);
  int warnings = 0;
  for (const auto& line : log.Lines()) {
    if (line.tag == "RtcUtil" && line.text.find("rtc deadlock warning") == 0) ++warnings;
  }
  EXPECT_EQ(warnings, 2);
  ASSERT_EQ(passes.size(), 4u);
  bool listed = false;
  for (const TaskReport& r : passes[0].reports) {
    EXPECT_NE(*r.queue_name, "rtc_task_statistics_queue");
    if (*r.queue_name == "stuck_queue_for_test") {
      listed = true;
      EXPECT_EQ(*r.started_total, 1);
      EXPECT_EQ(*r.finished_total, 0);
      EXPECT_EQ(*r.run_time_avg, 0.0);
    }
  }
  EXPECT_TRUE(listed);
  EXPECT_EQ(passes[0].text, "10.0.0.1");
  SetErrorReportSink(nullptr);
  SetTaskStatisticsSink(nullptr);
}

TEST(StatsDataChannelTest, RoomAndUserRecordsAndTheirBuckets) {
  StatsDataChannel channel;
  std::vector<DcUserMessage> users;
  std::vector<DcRoomMessage> rooms;
  channel.GetDocObject(users, rooms);  // nothing recorded
  EXPECT_TRUE(users.empty() && rooms.empty());
  for (int i = 0; i < 3; ++i) channel.OnRoomMessageSend("me", "room1", 0, i, i == 0, 10);
  channel.OnRoomMessageSendSuccess("room1", 150, 0);
  channel.OnRoomMessageSendSuccess("room1", 450, 1);
  channel.OnRoomMessageSendSuccess("nowhere", 10, 2);  // no entry: dropped
  channel.OnUserMessageSend("peer", "me", "room1", 0, 1, 0, false, 5, 7);  // config 7: first table
  channel.OnUserMessageSendSuccess("peer", "", 100, 30, 80, 1, 0, 7);
  channel.OnUserMessageSendSuccess("peer", "", 201, 1, 0, 2, 0, 0);
  channel.OnUserMessageSendFail("other", "", 3, 1, 102, 2);  // failure only: no record
  channel.GetDocObject(users, rooms);
  ASSERT_EQ(rooms.size(), 1u);
  const DcRoomMessage& r = rooms[0];
  EXPECT_EQ(*r.dc_send_total, 3);
  EXPECT_EQ(*r.dc_ack_total, 2);
  EXPECT_EQ(*r.dc_rtt_sum, 600);
  EXPECT_EQ(*r.dc_rtt_min, 150);
  EXPECT_EQ(*r.dc_rtt_max, 450);
  EXPECT_EQ((std::vector<int32_t>{*r.dc_rtt_le100, *r.dc_rtt_le200, *r.dc_rtt_le400, *r.dc_rtt_le1000}),
            (std::vector<int32_t>{1, 1, 2, 2}));
  EXPECT_EQ(*r.dc_fail_total, 0);
  EXPECT_FALSE(r.dc_fail_code102);
  EXPECT_EQ(*r.dc_config, 1);
  EXPECT_EQ(*r.dc_send_binary, 1);
  EXPECT_EQ(*r.dc_send_bytes, 30);
  ASSERT_EQ(users.size(), 1u);
  const DcUserMessage& u = users[0];
  EXPECT_EQ(*u.dc_peer_user_id, "peer");
  EXPECT_EQ(*u.dc_config, 1);
  EXPECT_EQ(*u.dc_ack_total, 2);
  EXPECT_EQ(*u.dc_net_delay_sum, 200);  // 100-30-80 < 0 adds nothing; 201-1-0 adds 200
  EXPECT_EQ(*u.dc_s2s_sum, 80);
  EXPECT_EQ(*u.dc_s2e_sum, 31);
  EXPECT_EQ(*u.dc_rtt_le100, 2);  // 201 / 2 = 100
  EXPECT_EQ(*u.dc_room_id, "room1");
  // Cleared: the next period starts empty; the failure went unreported.
  users.clear();
  rooms.clear();
  channel.GetDocObject(users, rooms);
  EXPECT_TRUE(users.empty() && rooms.empty());
}

TEST(StatsDataChannelTest, MessagingManagerMessagesCountAsUserMessagesOfTheirScope) {
  StatsDataChannel channel;
  MessageStatsObserver& observer = channel;
  observer.OnMessageSent("peer", "me", "", 0, 9, 1, true, 12, 0);
  observer.OnMessageAcknowledged("peer", "", 150, 20, 40, 9, 1, 0);
  observer.OnMessageReceived("peer", "me", "", 5, 1, 7, 0);
  std::vector<DcUserMessage> users;
  std::vector<DcRoomMessage> rooms;
  channel.GetDocObject(users, rooms);
  EXPECT_TRUE(rooms.empty());
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(*users[0].dc_peer_user_id, "peer");
  EXPECT_EQ(*users[0].dc_scope, 1);
  EXPECT_EQ(*users[0].dc_send_total, 1);
  EXPECT_EQ(*users[0].dc_ack_total, 1);
  EXPECT_EQ(*users[0].dc_recv_total, 1);
  EXPECT_EQ(*users[0].dc_send_binary, 1);
}

TEST(StatsDataChannelTest, ReceivedRoomMessagesAreOnlyLogged) {
  testing::LogCapture log;
  StatsDataChannel channel;
  channel.OnRoomMessageRecv("alice", "me", "room1", 0, 12);
  channel.OnRoomMessageRecv("alice", "me", "room1", 0, 8);
  std::vector<DcUserMessage> users;
  std::vector<DcRoomMessage> rooms;
  channel.GetDocObject(users, rooms);
  EXPECT_TRUE(users.empty() && rooms.empty());
  std::vector<std::string> lines;
  for (const auto& line : log.Lines()) {
    if (line.tag == "Rtm") lines.push_back(line.text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "room message received: , local user id: me, peer_user_id: alice, room_id: "
                       "room1, dc_recv_total: 2, dc_recv_bytes: 20"}));
  channel.GetDocObject(users, rooms);  // cleared: no second line
  EXPECT_EQ(log.Lines().size(), 1u);
}

}  // namespace
}  // namespace vedodado

namespace vedodado {
namespace {

TEST(StatsCacheTasksTest, PersistedValueIsWrittenOnTheStatisticsQueue) {
  StatsCacheSettings settings;
  settings.start_timers = false;
  EngineStatsCache cache(nullptr, settings);
  basic::PersistentCache::SetValue("h41s_stats_key", "old", 0, -1.0);
  std::string key = "h41s_stats_key";
  cache.PersistValueAsync(key, "");
  key = "changed after posting";
  for (int i = 0; i < 500 && basic::PersistentCache::GetValue("h41s_stats_key") != ""; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(basic::PersistentCache::GetValue("h41s_stats_key"), "");
}

}  // namespace
}  // namespace vedodado
