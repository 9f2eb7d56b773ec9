#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rtc {
namespace {

struct Call {
  std::string kind;
  std::string name;
  std::string json;
  int64_t value = 0;
};

class RecordingSink : public TransportEventSink {
 public:
  void OnEngineEvent(const std::string& name, const std::string& json) override {
    Add({"engine", name, json, 0});
  }
  void OnTransportEvent(const std::string& name, const std::string& json) override {
    Add({"transport", name, json, 0});
  }
  void OnBandwidthStateChangeEvent(int32_t state) override { Add({"bandwidth", "", "", state}); }
  void OnSocks5ProxyStats(const std::string&, const std::string&, const std::string&,
                          const std::string& command, int32_t code, int64_t) override {
    Add({"socks5", command, "", code});
  }
  void OnSpareNotification(int64_t a, int64_t b, int64_t c) override {
    Add({"spare", "", "", a * 100 + b * 10 + c});
  }

  std::vector<Call> calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  void Add(Call c) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(c));
  }
  std::mutex mu_;
  std::vector<Call> calls_;
};

class TransportEventSinkTest : public ::testing::Test {
 protected:
  void TearDown() override { SetTransportEventSink(nullptr); }
  RecordingSink sink_;
};

TEST(TransportEventNamesTest, TablesAndBounds) {
  const struct {
    uint32_t code;
    const char* name;
  } transport[] = {{0, ""},
                   {1, "ice_state_change"},
                   {3, "filter_local_candidate"},
                   {16, "send_stun_pong"},
                   {22, "dtls_ckey_exchange"},
                   {27, "socket_send_error"},
                   {28, "socket_recv_error"},
                   {30, "p2p_pair_selected"},
                   {31, ""},
                   {UINT32_MAX, ""}};
  for (const auto& c : transport) EXPECT_STREQ(TransportEventName(c.code), c.name) << c.code;

  const struct {
    int32_t code;
    const char* name;
  } engine[] = {{-1, ""},
                {0, "unknown"},
                {1, "proxy_changed"},
                {3, "enter_lossbase_detect"},
                {4, "exit_inherent_loss"},
                {9, "audio_device_cost"},
                {10, ""},
                {INT32_MIN, ""}};
  for (const auto& c : engine) EXPECT_STREQ(EngineEventName(c.code), c.name) << c.code;
}

TEST_F(TransportEventSinkTest, ReportsReachTheInstalledSinkOnly) {
  Json::Value body(Json::objectValue);
  body["error_code"] = 10035;
  body["local_addr"] = "127.0.0.1:5000";
  const std::string styled =
      "{\n   \"error_code\" : 10035,\n   \"local_addr\" : \"127.0.0.1:5000\"\n}\n";

  // Without a sink nothing is delivered.
  ReportTransportEvent(GetTransportEventSink(), 27, body);
  ReportEngineEvent(GetTransportEventSink(), 1, body);
  NotifyBandwidthState(GetTransportEventSink(), 2);
  NotifySpare(GetTransportEventSink(), 1, 2, 3);
  EXPECT_TRUE(sink_.calls().empty());

  SetTransportEventSink(&sink_);
  EXPECT_EQ(GetTransportEventSink()->Acquire().get(), &sink_);
  ReportTransportEvent(GetTransportEventSink(), 0, body);   // outside the table: dropped
  ReportTransportEvent(GetTransportEventSink(), 31, body);  // outside the table: dropped
  ReportTransportEvent(GetTransportEventSink(), 27, body);
  ReportTransportEvent(GetTransportEventSink(), 28, body);
  ReportEngineEvent(GetTransportEventSink(), 3, body);
  ReportEngineEvent(GetTransportEventSink(), 4, body);
  ReportEngineEvent(GetTransportEventSink(), 10, body);  // delivered with ""
  ReportEngineEvent(GetTransportEventSink(), -1, body);  // delivered with ""
  NotifyBandwidthState(GetTransportEventSink(), 3);
  NotifySpare(GetTransportEventSink(), 1, 2, 3);

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"transport", "socket_send_error"},   {"transport", "socket_recv_error"},
      {"engine", "enter_lossbase_detect"},  {"engine", "exit_inherent_loss"},
      {"engine", ""},                       {"engine", ""},
      {"bandwidth", ""},                    {"spare", ""},
  };
  const auto calls = sink_.calls();
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].kind, expected[i].first) << i;
    EXPECT_EQ(calls[i].name, expected[i].second) << i;
    if (calls[i].kind == "transport" || calls[i].kind == "engine") {
      EXPECT_EQ(calls[i].json, styled) << i;
    }
  }
  EXPECT_EQ(calls[6].value, 3);
  EXPECT_EQ(calls[7].value, 123);

  SetTransportEventSink(nullptr);
  ReportTransportEvent(GetTransportEventSink(), 27, body);
  NotifyBandwidthState(GetTransportEventSink(), 1);
  EXPECT_EQ(sink_.calls().size(), expected.size());
}

// A sink that blocks inside a report until released.
class BlockingSink : public RecordingSink {
 public:
  void OnTransportEvent(const std::string& name, const std::string& json) override {
    entered.set_value();
    release.get_future().wait();
    RecordingSink::OnTransportEvent(name, json);
  }
  std::promise<void> entered;
  std::promise<void> release;
};

TEST_F(TransportEventSinkTest, UninstallWaitsForReportsStillRunningOnOtherThreads) {
  BlockingSink blocking;
  SetTransportEventSink(&blocking);
  std::thread reporter([] {
    ReportTransportEvent(GetTransportEventSink(), 13, Json::Value(Json::objectValue));
  });
  blocking.entered.get_future().wait();

  std::atomic<bool> uninstalled{false};
  std::thread owner([&] {
    SetTransportEventSink(nullptr);
    uninstalled = true;
  });
  // While the report runs the owner must not be told the sink is free. A
  // broken slot would let it return here; a sound one can never fail this.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(uninstalled.load());
  blocking.release.set_value();
  reporter.join();
  owner.join();
  EXPECT_TRUE(uninstalled.load());
  ASSERT_EQ(blocking.calls().size(), 1u);
  EXPECT_EQ(blocking.calls()[0].name, "send_stun_ping");
}

// A sink that uninstalls itself from inside a report must not deadlock.
class SelfRemovingSink : public RecordingSink {
 public:
  void OnBandwidthStateChangeEvent(int32_t state) override {
    SetTransportEventSink(nullptr);
    RecordingSink::OnBandwidthStateChangeEvent(state);
  }
};

TEST_F(TransportEventSinkTest, SinkMayUninstallItselfDuringAReport) {
  SelfRemovingSink sink;
  SetTransportEventSink(&sink);
  auto done = std::async(std::launch::async, [] {
    NotifyBandwidthState(GetTransportEventSink(), 1);
    NotifyBandwidthState(GetTransportEventSink(), 2);
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(sink.calls().size(), 1u);
  EXPECT_EQ(sink.calls()[0].value, 1);
  EXPECT_FALSE(GetTransportEventSink()->Acquire());
}

}  // namespace
}  // namespace rtc
