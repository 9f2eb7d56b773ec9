#include "rtc/signaling/net_detect/lan_traceroute_detector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "tests/fakes/fake_icmp_socket.h"
#include "tests/rtc/signaling/net_detect_test_support.h"

namespace vedodado {
namespace {

// What one probe answers: "lost", "fail:<text>", or "<address>@<rtt ms>".
using Script = std::map<int32_t, std::vector<std::string>>;

class ScriptedEcho {
 public:
  explicit ScriptedEcho(Script script) : script_(std::move(script)) {}

  IcmpEchoFunction Function() {
    return [this](const std::string& host, IcmpEchoResult& result, const IcmpEchoRequest& request) {
      std::lock_guard<std::mutex> lock(mu_);
      hosts_.push_back(host);
      const int32_t ttl = request.values[0];
      const size_t n = probes_[ttl]++;
      const auto& list = script_[ttl];
      const std::string step = n < list.size() ? list[n] : std::string("lost");
      result.lost = 1;
      std::snprintf(result.address, sizeof(result.address), "0.0.0.0");
      if (step.rfind("fail:", 0) == 0) {
        std::snprintf(result.error, sizeof(result.error), "%s", step.substr(5).c_str());
        return -1;
      }
      if (step == "lost") return 0;
      const size_t at = step.find('@');
      std::snprintf(result.address, sizeof(result.address), "%s", step.substr(0, at).c_str());
      result.rtt = std::stof(step.substr(at + 1));
      result.lost = 0;
      return 0;
    };
  }
  std::map<int32_t, size_t> Probes() {
    std::lock_guard<std::mutex> lock(mu_);
    return probes_;
  }

 private:
  std::mutex mu_;
  Script script_;
  std::map<int32_t, size_t> probes_;
  std::vector<std::string> hosts_;
};

LanNetDetectInfo Config(int32_t packets = 3, int32_t max_ttl = 3) {
  LanNetDetectInfo config;
  config.enable_net_detect = true;
  config.net_detect_send_packets = packets;
  config.net_detect_max_ttl = max_ttl;
  return config;
}

std::string Hop(const char* avg, int index, const char* ip, const char* last, const char* loss,
                const char* max, const char* min, int sent) {
  char text[512];
  std::snprintf(text, sizeof(text),
                "{\"avg_rtt\":\"%s\",\"index\":%d,\"ip\":\"%s\",\"last_rtt\":\"%s\","
                "\"loss_rate\":\"%s\",\"max_rtt\":\"%s\",\"min_rtt\":\"%s\",\"sent_packets\":%d}",
                avg, index, ip, last, loss, max, min, sent);
  return text;
}

struct RunCase {
  const char* name;
  LanNetDetectInfo config;
  Script script;
  int64_t code;
  std::string reason;
  std::string result;
};

class TracerouteRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(TracerouteRunTest, RunEndsWithTheHopsCodeAndReason) {
  const RunCase& c = GetParam();
  testing::NetDetectReportRecorder recorder;
  ScriptedEcho echo(c.script);
  {
    LANTracerouteDetector detector(nullptr, c.config, "10.1.2.3", echo.Function());
    ASSERT_TRUE(recorder.WaitFor(2));
  }
  auto reports = recorder.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].stage, 1);
  EXPECT_EQ(reports[0].detect_method, 3);
  EXPECT_EQ(reports[0].host, "10.1.2.3");
  const NetDetectReport& end = reports[1];
  EXPECT_EQ(end.stage, 2);
  EXPECT_EQ(end.config_id, reports[0].config_id);
  EXPECT_EQ(end.group_config_id, end.config_id);
  EXPECT_EQ(end.code, c.code);
  EXPECT_EQ(end.reason, c.reason);
  EXPECT_EQ(end.message, c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TracerouteRunTest,
    ::testing::Values(
        RunCase{"PrivateRouterThenPublic", Config(),
                {{1, {"192.168.1.1@1", "192.168.1.1@2", "192.168.1.1@3"}}, {2, {"8.8.8.8@9"}}},
                0, "Detect Succeed!",
                "[" + Hop("2.00", 1, "192.168.1.1", "3.00", "0.00", "3.00", "1.00", 3) + "]\n"},
        RunCase{"PublicAtOnce", Config(), {{1, {"203.0.113.9@4"}}}, 0, "Detect Succeed!", ""},
        RunCase{"FirstTtlLost", Config(), {}, -1,
                "Packets lost consecutively more than three times", ""},
        RunCase{"SecondTtlLost", Config(),
                {{1, {"10.0.0.1@1", "10.0.0.1@1", "10.0.0.1@1"}}}, 0, "Detect Succeed!",
                "[" + Hop("1.00", 1, "10.0.0.1", "1.00", "0.00", "1.00", "1.00", 3) + "]\n"},
        RunCase{"OneLossOfThree", Config(3, 2),
                {{1, {"10.0.0.1@1", "10.0.0.1@1", "10.0.0.1@1"}},
                 {2, {"lost", "172.16.0.1@4", "172.16.0.1@6"}}},
                0, "Detect Succeed!",
                "[" + Hop("1.00", 1, "10.0.0.1", "1.00", "0.00", "1.00", "1.00", 3) + "," +
                    Hop("5.00", 2, "172.16.0.1", "6.00", "0.33", "6.00", "4.00", 3) + "]\n"},
        RunCase{"TwoProbesNeverHalt", Config(2, 2), {}, 0, "Detect Succeed!",
                "[" + Hop("0.00", 1, "*", "0.00", "1.00", "0.00", "0.00", 2) + "," +
                    Hop("0.00", 2, "*", "0.00", "1.00", "0.00", "0.00", 2) + "]\n"},
        RunCase{"ZeroRttCountsAsNoMinimum", Config(3, 1),
                {{1, {"10.0.0.1@4", "10.0.0.1@0", "10.0.0.1@2"}}}, 0, "Detect Succeed!",
                "[" + Hop("2.00", 1, "10.0.0.1", "2.00", "0.00", "4.00", "2.00", 3) + "]\n"},
        RunCase{"ProbeFailureKeepsEarlierHops", Config(),
                {{1, {"10.0.0.1@1", "10.0.0.1@1", "10.0.0.1@1"}},
                 {2, {"fail:Unable to resolve hostname"}}},
                -1, "Unable to resolve hostname",
                "[" + Hop("1.00", 1, "10.0.0.1", "1.00", "0.00", "1.00", "1.00", 3) + "]\n"},
        RunCase{"NoTtl", Config(3, 0), {}, 0, "Detect Succeed!", ""}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(LanTracerouteDetectorTest, DisabledDetectorRunsOnlyWhenStarted) {
  testing::NetDetectReportRecorder recorder;
  ScriptedEcho echo({{1, {"8.8.8.8@1"}}});
  LanNetDetectInfo config = Config();
  config.enable_net_detect = false;
  LANTracerouteDetector detector(nullptr, config, "t", echo.Function());
  EXPECT_TRUE(recorder.Reports().empty());
  detector.Start();
  ASSERT_TRUE(recorder.WaitFor(2));
  EXPECT_EQ(echo.Probes()[1], 1u);
}

TEST(LanTracerouteDetectorTest, SendQualityAtTheThresholdStartsARun) {
  auto context = std::make_shared<EngineContext>();
  auto bus = std::make_shared<EventBus>();
  context->SetComponent(kComponentEventBus, bus);
  bus->SetEnabled(true);
  testing::NetDetectReportRecorder recorder;
  ScriptedEcho echo({});
  {
    LanNetDetectInfo config = Config(1, 1);
    config.enable_net_detect = false;
    LANTracerouteDetector detector(context, config, "t", echo.Function());
    EXPECT_EQ(bus->ListenerCount(0x10028), 1u);
    BusEvent low(0x10028, VD_FROM_HERE);
    low.AddArg("net_tx_qos_quality", MakeBusArg(int32_t{2}));
    low.Post(context);
    BusEvent none(0x10028, VD_FROM_HERE);
    none.Post(context);
    EXPECT_TRUE(recorder.Reports().empty());
    BusEvent high(0x10028, VD_FROM_HERE);
    high.AddArg("net_tx_qos_quality", MakeBusArg(int32_t{3}));
    high.Post(context);
    ASSERT_TRUE(recorder.WaitFor(2));
  }
  EXPECT_EQ(bus->ListenerCount(0x10028), 0u);
  ContextRegistry::Instance().Remove(context->handle());
}

TEST(LanTracerouteDetectorTest, DestructionDuringARunEndsItWithAnEmptyReason) {
  testing::NetDetectReportRecorder recorder;
  std::mutex mu;
  std::condition_variable cv;
  bool probing = false;
  IcmpEchoFunction slow = [&](const std::string&, IcmpEchoResult& result, const IcmpEchoRequest&) {
    {
      std::lock_guard<std::mutex> lock(mu);
      probing = true;
    }
    cv.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a probe in flight
    result.lost = 1;
    return 0;
  };
  {
    LANTracerouteDetector detector(nullptr, Config(2, 100), "t", slow);
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return probing; }));
  }
  auto ends = recorder.Stage(2);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].code, -1);
  EXPECT_EQ(ends[0].reason, "");
}

TEST(LanTracerouteDetectorTest, SystemEchoEndsTheRunWithOrWithoutPermission) {
  testing::NetDetectReportRecorder recorder;
  {
    LANTracerouteDetector detector(nullptr, Config(1, 1), "127.0.0.1");
    ASSERT_TRUE(recorder.WaitFor(2, 20000));
  }
  auto end = recorder.Stage(2).at(0);
  if (end.code == -1) {
    EXPECT_NE(end.reason.find("Unable to open handle"), std::string::npos) << end.reason;
  } else {
    EXPECT_EQ(end.code, 0);  // 127.0.0.1 is no private address: the run ends at once
    EXPECT_EQ(end.message, "");
  }
}

// The ICMP echo routine over the fake ICMP network.
class IcmpEchoTest : public ::testing::Test {
 protected:
  std::shared_ptr<fakes::FakeIcmpNetwork> net_ = std::make_shared<fakes::FakeIcmpNetwork>();

  static uint32_t Ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
  }
};

TEST_F(IcmpEchoTest, AnswerGivesAddressAndRoundTrip) {
  IcmpEchoResult result;
  ASSERT_EQ(IcmpEchoWith(net_->Factory(), "127.0.0.1", result, IcmpEchoRequest::WithTtl(2), 2000),
            0);
  EXPECT_EQ(result.lost, 0);
  EXPECT_STREQ(result.address, "127.0.0.1");
  auto sent = net_->sent();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].bytes.size(), 40u);
  EXPECT_EQ(sent[0].bytes[0], 8);
  EXPECT_EQ(std::memcmp(sent[0].bytes.data() + 8, "ping\0\0\0", 8), 0);
  EXPECT_EQ(net_->last_ttl(), 2);
  EXPECT_EQ(net_->open_sockets(), 0);
}

TEST_F(IcmpEchoTest, TimeExceededFromARouterCountsAsItsAnswer) {
  net_->SetPolicy([this](size_t, const fakes::FakeIcmpNetwork::Sent& sent) {
    std::vector<uint8_t> error(20 + 8 + 20 + sent.bytes.size(), 0);
    error[0] = 0x45;
    error[9] = 1;
    const uint32_t router = Ip("192.168.7.1");
    std::memcpy(error.data() + 12, &router, 4);
    error[20] = 11;
    error[28] = 0x45;
    error[37] = 1;
    std::memcpy(error.data() + 48, sent.bytes.data(), sent.bytes.size());
    net_->Inject(error);
    return -1;
  });
  IcmpEchoResult result;
  ASSERT_EQ(IcmpEchoWith(net_->Factory(), "10.9.9.9", result, IcmpEchoRequest::WithTtl(1), 2000),
            0);
  EXPECT_EQ(result.lost, 0);
  EXPECT_STREQ(result.address, "192.168.7.1");
}

TEST_F(IcmpEchoTest, UnansweredAndUnrelatedDatagramsLeaveTheProbeLost) {
  net_->SetPolicy([this](size_t, const fakes::FakeIcmpNetwork::Sent& sent) {
    std::vector<uint8_t> other = fakes::FakeIcmpNetwork::ReplyTo(sent.bytes, Ip("10.0.0.2"));
    other[20 + 7] ^= 0xFF;  // another sequence number
    net_->Inject(other);
    net_->Inject({0x45, 0, 0});  // truncated
    return -1;
  });
  IcmpEchoResult result;
  ASSERT_EQ(IcmpEchoWith(net_->Factory(), "10.0.0.2", result, IcmpEchoRequest::WithTtl(1), 300), 0);
  EXPECT_EQ(result.lost, 1);
  EXPECT_STREQ(result.address, "0.0.0.0");
}

TEST_F(IcmpEchoTest, FailuresFillTheErrorText) {
  IcmpEchoResult unresolved;
  EXPECT_EQ(IcmpEchoWith(net_->Factory(), "", unresolved, IcmpEchoRequest::WithTtl(1), 100), -1);
  EXPECT_STREQ(unresolved.error, "Unable to resolve hostname");
  net_->RefuseOpen(13);
  IcmpEchoResult refused;
  EXPECT_EQ(IcmpEchoWith(net_->Factory(), "10.0.0.1", refused, IcmpEchoRequest::WithTtl(1), 100),
            -1);
  EXPECT_STREQ(refused.error, "Unable to open handle. IcmpCreatefile returned error: 13");
  EXPECT_EQ(refused.lost, 1);
}

}  // namespace
}  // namespace vedodado
