#include <chrono>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "rtc/util/logsdk/src/log_server_messages.pb.h"
#include "rtc/util/logsdk/src/log_transfer.h"
#include "rtc/util/logsdk/src/text_log.h"
#include "rtc/util/logsdk/src/upload/upload_messages.h"

namespace vedodado {
namespace {

std::string EventRules(const std::string& app, std::initializer_list<int32_t> events) {
  ConfigFromServer config;
  config.set_rtc_app_id(app);
  for (int32_t e : events) (*config.mutable_event_deny_configs())[e].set_deny_type(EventDenyConfig::EVENT);
  return config.SerializeAsString();
}

TEST(ServerConfigTest, EachConfigurationReplacesTheRulesOfItsApp) {
  LogTransferOnServerMessage(SERVER_CONFIG, EventRules("A", {1, 2}));
  EXPECT_TRUE(LogTransferIsEventDisabled("A", 1));
  EXPECT_TRUE(LogTransferIsEventDisabled("A", 2));
  EXPECT_FALSE(LogTransferIsEventDisabled("B", 1));

  ConfigFromServer fields;
  fields.set_rtc_app_id("A");
  EventDenyConfig& rule = (*fields.mutable_event_deny_configs())[3];
  rule.set_deny_type(EventDenyConfig::FIELDLIST);
  (*rule.mutable_field_list())[10] = true;
  (*rule.mutable_field_list())[11] = false;
  (*fields.mutable_event_deny_configs())[4].set_deny_type(static_cast<EventDenyConfig::DenyType>(7));
  LogTransferOnServerMessage(SERVER_CONFIG, fields.SerializeAsString());
  EXPECT_FALSE(LogTransferIsEventDisabled("A", 1));
  EXPECT_FALSE(LogTransferIsEventDisabled("A", 4));
  EXPECT_TRUE(LogTransferIsFieldDisabled("A", 3, 10));
  EXPECT_TRUE(LogTransferIsFieldDisabled("A", 3, 11));
  EXPECT_FALSE(LogTransferIsFieldDisabled("A", 3, 12));

  LogTransferOnServerMessage(SERVER_CONFIG, EventRules("B", {9}));
  EXPECT_TRUE(LogTransferIsFieldDisabled("A", 3, 10));
  EXPECT_TRUE(LogTransferIsEventDisabled("B", 9));

  // Unparsable bytes change nothing.
  LogTransferOnServerMessage(SERVER_CONFIG, std::string("\x0a\x05", 2));
  EXPECT_TRUE(LogTransferIsEventDisabled("B", 9));
}

TEST(ServerConfigTest, BatchCountNeedsTheAppId) {
  ConfigFromServer without_app;
  without_app.set_event_batch_count(5);
  LogTransferOnServerMessage(SERVER_CONFIG, without_app.SerializeAsString());
  EXPECT_EQ(LogTransferEventBatchCountForTest(), 20);
  ConfigFromServer with_app;
  with_app.set_rtc_app_id("A");
  with_app.set_event_batch_count(0);
  LogTransferOnServerMessage(SERVER_CONFIG, with_app.SerializeAsString());
  EXPECT_EQ(LogTransferEventBatchCountForTest(), 0);
}

TEST(ServerTimeTest, FirstServerTimeIsCorrectedByHalfTheRoundTripAndKept) {
  EXPECT_EQ(LogTransferServerTimeMs(), 0);
  LogTransferOnServerMessage(SERVER_TIME, std::string(7, '\x01'));  // short: ignored
  EXPECT_EQ(LogTransferServerTimeMs(), 0);
  LogTransferMarkServerTimeRequest();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const uint64_t t = 1000000;
  std::string body;
  for (int shift = 56; shift >= 0; shift -= 8) body.push_back(static_cast<char>((t >> shift) & 0xFF));
  LogTransferOnServerMessage(SERVER_TIME, body);
  int64_t first = LogTransferServerTimeMs();
  EXPECT_GE(first, 1000200);
  EXPECT_LT(first, 1000400);
  LogTransferSetServerTime(5000000);  // a known server time is never replaced
  EXPECT_LT(LogTransferServerTimeMs(), 1001000);
}

TEST(EventHookTest, EventsOfOtherAppsReachTheHookInBatches) {
  std::vector<LogTransferTask> queue;
  std::vector<size_t> batches;
  LogTransferSetTaskPoster([&](LogTransferTask task) { queue.push_back(std::move(task)); });
  LogTransferSetEventHook([&](std::list<PendingEvent>& events) { batches.push_back(events.size()); });
  LogTransferSetEventBatchCount(3);
  for (int i = 0; i < 7; ++i) LogTransferRecordEvent(1, "hooked", 70000 + i, "r" + std::to_string(i));
  for (auto& task : queue) task();
  queue.clear();
  EXPECT_EQ(batches, (std::vector<size_t>{3, 3}));
  EXPECT_EQ(LogTransferPendingEventCountForTest(), 1u);
  LogTransferTick();  // posts the flush of what is pending
  ASSERT_EQ(queue.size(), 1u);
  queue[0]();
  EXPECT_EQ(batches, (std::vector<size_t>{3, 3, 1}));
  EXPECT_FALSE(LogTransferUploadStartedForTest());  // nothing was recorded for the websocket
}

TEST(TextLogTest, LineFormat) {
  TextLog log;
  EXPECT_EQ(log.FormatLine(9, 5, 3, 42, 1234, 4, "RTC LOGSDK", "F", "120", "msg"),
            "09:05:03.042[RTC LOGSDK][E][1234](F:120): msg\n");
  EXPECT_EQ(log.FormatLine(23, 59, 59, 999, 1, 2, "T", "", "1", "done\n"), "23:59:59.999done\n");
  EXPECT_EQ(log.FormatLine(0, 0, 0, 0, 7, 7, "T", "f", "2", "x"), "00:00:00.000[T][][7](f:2): x\n");
}

}  // namespace
}  // namespace vedodado
