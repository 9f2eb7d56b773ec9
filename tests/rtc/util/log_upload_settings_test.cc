// The log SDK's uploader settings that a log report chooses for its engine:
// websocket URL, expiry limits, proxies and the upload switch.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rtc/engine/log_report.h"
#include "rtc/engine/vedodado_config_types.h"
#include "rtc/util/logsdk/log_sdk_handoff.h"
#include "tests/fakes/log_sdk_recorder.h"
#include "tests/rtc/engine/config_test_support.h"

namespace vedodado {
namespace {

class LogUploadSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogSdkBackend(log_);
    engine_ = test::MakeTestEngine("A1");
  }
  void TearDown() override {
    ReleaseLogReport(engine_.context);
    test::DestroyTestEngine(engine_);
    SetLogSdkBackend(nullptr);
  }

  test::ScopedCacheSandbox sandbox_;
  std::shared_ptr<testing::LogSdkRecorder> log_ = std::make_shared<testing::LogSdkRecorder>();
  test::TestEngine engine_;
};

TEST_F(LogUploadSettingsTest, CachedUrlBeatsConfiguredUrlWhichBeatsTheBuiltInOne) {
  const std::string built_in = LogWebsocketUrlOf(engine_.context);
  EXPECT_EQ("wss://", built_in.substr(0, 6));
  engine_.config->SetLogSdkWebsocketUrl("wss://configured.test/report");
  EXPECT_EQ("wss://configured.test/report", LogWebsocketUrlOf(engine_.context));
  basic::PersistentCache::SetValue("A1log_websocket_url", "wss://cached.test/report", 0, -1);
  EXPECT_EQ("wss://cached.test/report", LogWebsocketUrlOf(engine_.context));
  basic::PersistentCache::SetValue("A1_log_websocket_url", "wss://other.test/report", 0, -1);
  EXPECT_EQ("wss://cached.test/report", LogWebsocketUrlOf(engine_.context));

  CreateLogReport(engine_.context);
  log_->ClearCalls();
  ApplyLogWebsocketUrl(GetLogReport(engine_.context));
  EXPECT_EQ((std::vector<std::string>{"url wss://cached.test/report"}), log_->Calls());
}

TEST_F(LogUploadSettingsTest, ExpiryParametersOnlyTakeIntegers) {
  const struct {
    const char* text;
    const char* call;
  } cases[] = {
      {R"({"log_expire_time":3600,"log_expire_nums":10})", "expire 3600 10"},
      {R"({"log_expire_time":"3600","log_expire_nums":10})", "expire 0 10"},
      {R"({"log_expire_time":0,"log_expire_nums":0})", "expire 0 0"},
      {"not json", "expire 0 0"},
  };
  for (const auto& c : cases) {
    log_->ClearCalls();
    ApplyLogExpireParams(c.text);
    EXPECT_EQ((std::vector<std::string>{c.call}), log_->Calls()) << c.text;
  }
}

TEST_F(LogUploadSettingsTest, ProxiesAndTheUploadSwitchFollowTheEngineSettings) {
  CreateLogReport(engine_.context);
  std::shared_ptr<LogReport> report = GetLogReport(engine_.context);
  ProxySetting proxy;
  proxy.host = "10.0.0.9";
  proxy.port = 1080;
  proxy.user_name = "u";
  proxy.password = "p";
  engine_.config->SetSocks5Proxy(&proxy);
  engine_.config->SetCloudProxies({"1.2.3.4"});
  engine_.config->SetCloudProxyPorts({443});
  log_->ClearCalls();
  ApplyWebsocketProxy(report);
  ApplyCloudProxies(report);
  engine_.config->SetCloudProxies({});
  engine_.config->SetCloudProxyPorts({});
  ApplyCloudProxies(report);
  EXPECT_EQ((std::vector<std::string>{"proxy 10.0.0.9:1080 u", "cloud 1.2.3.4:443", "cloud"}),
            log_->Calls());

  EXPECT_TRUE(engine_.config->GetLogWebsocketEnabled());
  report->SetUploadEnabled(false);
  report->SetUploadEnabled(false);
  EXPECT_FALSE(engine_.config->GetLogWebsocketEnabled());
  EXPECT_EQ(1u, log_->Destroys().size());
}

}  // namespace
}  // namespace vedodado
