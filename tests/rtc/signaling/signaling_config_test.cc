// The signaling context, the client configuration record and its stores,
// the process-wide switches, the options and the proxy-kind conversion.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "rtc/engine/vedodado_config_types.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_proxy_kinds.h"
#include "rtc/util/rtc_event_reports.h"
#include "tests/fakes/log_capture.h"
#include "tests/rtc/signaling/signaling_test_support.h"

namespace vedodado::testing {
namespace {

TEST(SignalingContextTest, DefaultsNamesAndHostSelection) {
  BuiltInHosts built_in;
  built_in.config[0] = {"cfg.product"};
  built_in.access[0] = {"a1", "a2"};
  SignalingContext context(built_in);
  EXPECT_EQ("unknown", context.GetAppId());
  EXPECT_EQ("unknown", context.GetDeviceId());
  EXPECT_EQ("", context.GetRtcSid());
  EXPECT_EQ("product", context.GetEnvName());
  EXPECT_EQ("", context.GetVendorName());
  EXPECT_EQ("default", SignalingContext::GetCacheScope());
  EXPECT_EQ(1, context.GetEnableKaMedia());

  struct Case {
    int32_t env;
    std::string name;
    size_t config_hosts;
  };
  for (const Case& c : {Case{0, "product", 1}, Case{1, "kry", 0}, Case{2, "test", 0},
                        Case{7, "unknown", 1}}) {
    context.SetEnv(c.env);
    EXPECT_EQ(c.name, context.GetEnvName());
    EXPECT_EQ(c.config_hosts, context.GetConfigHosts().size()) << c.env;
  }
  context.SetEnv(2);
  context.SetCustomConfigHosts({"x"});
  EXPECT_EQ(std::vector<std::string>{"x"}, context.GetConfigHosts());
  EXPECT_TRUE(context.GetAccessHosts().empty()) << "access hosts are unaffected";
  context.SetCustomConfigHosts({});
  EXPECT_TRUE(context.GetConfigHosts().empty());

  for (auto [type, name] : std::vector<std::pair<uint32_t, std::string>>{
           {0, ""}, {1, ""}, {2, "rtc"}, {3, "pellam_rtc"}, {4, "pellam_pre"}, {5, ""},
           {240, "test_pre"}, {241, "test_brenmor"}, {255, "test_default"}}) {
    EXPECT_EQ(name, SignalingContext::VendorNameOf(type)) << type;
  }
}

TEST(SignalingContextTest, ProxySlotsAndRecordsOutliveReplacement) {
  SignalingContext context;
  auto socks = std::make_shared<SignalingProxyInfo>();
  socks->type = kSignalingProxySocks5;
  auto odd = std::make_shared<SignalingProxyInfo>();
  odd->type = 4;
  context.SetProxyInfo(socks);
  context.SetProxyInfo(odd);
  EXPECT_EQ(socks, context.GetProxyInfo(3));
  EXPECT_EQ(nullptr, context.GetProxyInfo(0));
  EXPECT_EQ(nullptr, context.GetProxyInfo(1));
  std::shared_ptr<SignalingProxyInfo> held = context.GetProxyInfo(3);
  context.RemoveProxyInfo(3);
  EXPECT_EQ(nullptr, context.GetProxyInfo(3));
  EXPECT_EQ(socks, held);
  context.SetPostProcessingInfo({"r", "room", "u"});
  std::shared_ptr<PostProcessingInfo> first = context.GetPostProcessingInfo();
  context.SetPostProcessingInfo({"r2", "room2", "u2"});
  EXPECT_EQ("room", first->room_id);
  EXPECT_EQ("room2", context.GetPostProcessingInfo()->room_id);
}

TEST(ProxyKindTest, LayersConvertByMeaning) {
  // (settings and HTTP client kind, signaling kind, meaning)
  struct Row {
    int32_t setting;
    int32_t signaling;
  };
  const Row rows[] = {{kProxyHttps, kSignalingProxyHttps},
                      {kProxySocks5, kSignalingProxySocks5},
                      {kProxyHttp, kSignalingProxyHttp}};
  EXPECT_EQ(1, kProxyHttps);
  EXPECT_EQ(2, kProxySocks5);
  EXPECT_EQ(3, kProxyHttp);
  EXPECT_EQ(1, kSignalingProxyHttp);
  EXPECT_EQ(2, kSignalingProxyHttps);
  EXPECT_EQ(3, kSignalingProxySocks5);
  for (const Row& row : rows) {
    EXPECT_EQ(row.signaling, SignalingProxyTypeFromSettingKind(row.setting));
    EXPECT_EQ(row.setting, SettingKindFromSignalingProxyType(row.signaling));
    EXPECT_EQ(row.setting, ToHttpProxy(SignalingProxyInfo{row.signaling}).type);
  }
  EXPECT_EQ(0, SignalingProxyTypeFromSettingKind(0));
  EXPECT_EQ(0, SignalingProxyTypeFromSettingKind(4));
  EXPECT_EQ(kProxyNone, SettingKindFromSignalingProxyType(4));
}

TEST(SignalingClientConfigTest, ParseTakesOnlyFittingMembers) {
  SignalingClientConfig defaults;
  struct Case {
    std::string text;
    std::function<bool(const SignalingClientConfig&)> check;
  };
  const Case cases[] = {
      {R"({"ice":{"ice_timeout":5000}})", [](auto& c) { return c.ice.ice_timeout == 5000; }},
      {R"({"ice":{"ice_timeout":"5000"}})", [](auto& c) { return c.ice.ice_timeout == 12000; }},
      {R"({"ice":{"ice_timeout":4294967296}})", [](auto& c) { return c.ice.ice_timeout == 12000; }},
      {R"({"ice":5})", [](auto& c) { return c.ice.ice_timeout == 12000; }},
      {R"({"kcp":{"p2s_kcp_rcv_timeout":-1}})", [](auto& c) { return c.kcp.p2s_kcp_rcv_timeout == 50; }},
      {R"({"kcp":{"p2s_rtm_rcv_timeout":-1}})", [](auto& c) { return c.kcp.p2s_rtm_rcv_timeout == 50; }},
      {R"({"kcp":{"p2s_rtm_rcv_timeout":0}})", [](auto& c) { return c.kcp.p2s_rtm_rcv_timeout == 0; }},
      {R"({"dataChannelType":2})", [](auto& c) { return c.data_channel_type == 0; }},
      {R"({"dataChannelType":1})", [](auto& c) { return c.data_channel_type == 1; }},
      {R"({"srtpProfile":7})", [](auto& c) { return c.srtp_profile == 7; }},
      {R"({"srtpProfile":2})", [](auto& c) { return c.srtp_profile == 1; }},
      {R"({"enableHttpQuic":1})", [](auto& c) { return !c.enable_http_quic; }},
      {R"({"p2pSwitchConfig":{"SFULost":1}})", [](auto& c) { return c.p2p_switch_config.sfu_lost == 1.0; }},
      {R"({"multi_link":{"audio":true}})",
       [](auto& c) {
         return c.multi_link.audio.has_value && c.multi_link.audio.value &&
                !c.multi_link.video.has_value;
       }},
      {R"({"lanNetDetectInfo":{"enable_net_detect":false,"net_detect_max_ttl":0}})",
       [](auto& c) { return !c.lan_net_detect_info.enable_net_detect && c.lan_net_detect_info.net_detect_max_ttl == 3; }},
      {R"({"lanNetDetectInfo":{"enable_net_detect":true,"net_detect_max_ttl":9}})",
       [](auto& c) { return c.lan_net_detect_info.enable_net_detect && c.lan_net_detect_info.net_detect_max_ttl == 9; }},
      {R"({"netDetectInfo":{"net_detect_hosts":["a",1,"b"]}})",
       [](auto& c) { return c.net_detect_info.net_detect_hosts == std::vector<std::string>{"a", "b"}; }},
  };
  for (const Case& c : cases) {
    SignalingClientConfig record;
    EXPECT_TRUE(SignalingClientConfig::Parse(record, c.text));
    EXPECT_TRUE(c.check(record)) << c.text;
  }
  SignalingClientConfig record;
  record.kcp.kcp_mtu = 99;
  EXPECT_FALSE(SignalingClientConfig::Parse(record, "[1]"));
  EXPECT_FALSE(SignalingClientConfig::Parse(record, "nope"));
  EXPECT_EQ(99, record.kcp.kcp_mtu) << "a refused text leaves the record";
}

TEST(SignalingClientConfigTest, JsonFormRoundTrips) {
  SignalingClientConfig record;
  record.edge_get_access = true;
  record.ice.nat64_prefixes = {"64:ff9b::"};
  record.multi_link.video = {true, false};
  record.p2p_switch_config.sfu_lost = 0.25;
  record.srtp_profile = 8;
  const std::string text = SignalingClientConfig::ToJson(record);
  EXPECT_EQ('\n', text.back());
  EXPECT_EQ(std::string::npos, text.find(' '));
  SignalingClientConfig back;
  ASSERT_TRUE(SignalingClientConfig::Parse(back, text));
  EXPECT_EQ(text, SignalingClientConfig::ToJson(back));
  EXPECT_TRUE(back.edge_get_access);
  EXPECT_TRUE(back.multi_link.video.has_value);
  EXPECT_FALSE(back.multi_link.video.value);
  EXPECT_FALSE(back.multi_link.audio.has_value);
  EXPECT_EQ(8, back.srtp_profile);
}

class SignalingStoreTest : public ::testing::Test {
 protected:
  LogCapture log_;
  SignalingEngine engine_{"a"};
};

TEST(SignalingStoreKeyTest, StoreKeysFollowTheContext) {
  struct Case {
    std::string channel;
    uint32_t vendor;  // 0: left at its initial value
    bool ka_media;
    int32_t env;
    std::string info_key;
  };
  const Case cases[] = {
      {"ch", 2, true, 0, "a_ch_rtc_default_config_info"},
      {"", 0, true, 2, "a_test_default_config_info"},
      {"", 0, false, 0, "a_product_default_no_ka_config_info"},
      {"", 241, true, 1, "a__test_brenmor_default_config_info"},
  };
  for (const Case& c : cases) {
    SignalingEngine engine{"a"};
    SignalingManager& manager = engine.Make();
    ASSERT_EQ(0, manager.SetKaChannel(c.channel));
    if (c.vendor != 0) ASSERT_EQ(0, manager.SetVendorType(c.vendor));
    ASSERT_EQ(0, manager.SetEnableKAMedia(c.ka_media));
    ASSERT_EQ(0, manager.SetEnv(c.env));
    EXPECT_EQ(c.info_key, manager.StoreKey("config_info"));
    EXPECT_EQ(c.info_key.substr(0, c.info_key.size() - 4) + "host",
              manager.StoreKey("config_host"));
  }
}

TEST_F(SignalingStoreTest, StartupLoadsTheCachedConfigurationAndSeedsHosts) {
  SignalingManager& manager = engine_.Make();
  const std::string key = "a_product_default_config_info";
  basic::PersistentCache::SetValue(key, R"({"ice":{"media_timeout":7000},"dataChannelType":0})", 0,
                                   -1);
  basic::PersistentCache::SetValue("a_product_default_config_host",
                                   R"({"configHostlist":["h2","h1"]})", 0, -1);
  manager.SetCustomConfigHosts({"h1", "h2"});
  SetDefaultEnableKcpDataChannel();
  EXPECT_EQ(nullptr, manager.GetSignalingClientConfig());
  engine_.Start();
  const SignalingClientConfig* config = manager.GetSignalingClientConfig();
  ASSERT_NE(nullptr, config);
  EXPECT_EQ(7000, config->ice.media_timeout);
  EXPECT_EQ(1, config->data_channel_type) << "forced on by the process-wide switch";
  EXPECT_TRUE(config->enable_network_detect);
  EXPECT_NE(std::string::npos,
            basic::PersistentCache::GetValue(key).find("\"dataChannelType\":0"))
      << "the override stays in memory";
  EXPECT_EQ((std::vector<std::string>{"h1", "h2"}), manager.GetConfigHostStore()->Hosts());
  EXPECT_EQ(engine_.state_->store, manager.GetConfigInfoStore().get())
      << "the connection layer reads the same store";
}

TEST(ConfigHostStoreTest, StoredFormAndLoad) {
  basic::PersistentCache::ClearMemoryForTesting();
  ConfigHostStore store("host_store_key");
  EXPECT_FALSE(store.Load());
  store.SetHosts({});
  EXPECT_EQ("{\"configHostlist\":[]}\n", basic::PersistentCache::GetValue("host_store_key"));
  EXPECT_FALSE(store.HasHosts());
  basic::PersistentCache::SetValue("host_store_key", R"({"configHostlist":["a",1,"b"]})", 0, -1);
  EXPECT_TRUE(store.Load());
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), store.Hosts());
  basic::PersistentCache::SetValue("host_store_key", "x", 0, -1);
  EXPECT_TRUE(store.Load());
  EXPECT_TRUE(store.Hosts().empty());
  EXPECT_TRUE(SignalingManager::SameHosts({"b", "a"}, {"a", "b"}));
  EXPECT_FALSE(SignalingManager::SameHosts({"a"}, {"a", "a"}));
  EXPECT_TRUE(SignalingManager::SameHosts({}, {}));
  basic::PersistentCache::ClearMemoryForTesting();
}

TEST_F(SignalingStoreTest, OptionsAreRefusedWhileStartedAndMaskThePassword) {
  std::vector<InvokeStatusReport> reports;
  std::mutex mu;
  SetInvokeStatusSink([&](const std::shared_ptr<EngineContext>&, const InvokeStatusReport& r) {
    std::lock_guard<std::mutex> lock(mu);
    reports.push_back(r);
  });
  SignalingManager& manager = engine_.Make();
  EXPECT_EQ(0, manager.SetAppId("app1"));
  EXPECT_EQ(1u, log_.Matching("SetAppId appId: app1, started_: 0").size());
  EXPECT_EQ(0, manager.SetCustomConfigHosts({"a", "b"}));
  EXPECT_EQ(1u, log_.Matching("SetCustomConfigHosts hosts: a;b;, started_: 0").size());
  EXPECT_EQ(0, manager.SetEnv(7));
  EXPECT_EQ(1u, log_.Matching("SetEnv env: unknown, started_: 0").size());
  EXPECT_EQ(-1, manager.SetVendorType(1));
  EXPECT_EQ(1u, log_.Matching("SetVendorType failed, type: 1, started_: 0").size());
  EXPECT_EQ(0, manager.SetVendorType(5));
  auto proxy = std::make_shared<SignalingProxyInfo>();
  proxy->type = kSignalingProxySocks5;
  proxy->host = "127.0.0.1";
  proxy->port = 1080;
  proxy->user_name = "user";
  proxy->password = "Pa55word";
  EXPECT_EQ(0, manager.SetProxyInfo(proxy));
  EXPECT_EQ(1u, log_.Matching("user_name: user, password: ***, auto_fallback: 0").size());

  engine_.Start();
  EXPECT_EQ(-1, manager.SetAppId("app2"));
  EXPECT_EQ(1u, log_.Matching("SetAppId appId: app2, started_: 1").size());
  EXPECT_EQ("app1", manager.GetSignalingContext().GetAppId());
  EXPECT_EQ(-1, manager.SetExpectedIdc("idc"));
  manager.UpdateSignalingTimeouts(0, 5000);
  SetInvokeStatusSink(nullptr);

  std::lock_guard<std::mutex> lock(mu);
  size_t app1_reports = 0;
  for (const InvokeStatusReport& r : reports) {
    if (r.message == "app1") {
      ++app1_reports;
      EXPECT_EQ("SignalingManager::SetAppId", r.api_name);
    }
  }
  EXPECT_EQ(1u, app1_reports);
  for (const InvokeStatusReport& r : reports) {
    EXPECT_NE("app2", r.message) << "refused values are not reported";
    EXPECT_EQ(std::string::npos, r.message.find("Pa55word"));
  }
  for (const CapturedLine& line : log_.Lines()) {
    EXPECT_EQ(std::string::npos, line.text.find("Pa55word")) << line.text;
  }
}

TEST_F(SignalingStoreTest, InitMirrorsTheSettingsRegistry) {
  std::shared_ptr<VedodAdoConfig> config = engine_.Config();
  ProxySetting http;
  http.type = kProxyHttp;
  http.host = "proxy.local";
  ASSERT_EQ(0, config->SetHttpProxy(&http));
  ASSERT_EQ(0, config->SetEnvKind(2));
  ASSERT_EQ(0, config->SetKaConfigure("kach"));
  SignalingManager& manager = engine_.Make();
  manager.InitSignalingManager();
  const SignalingContext& context = manager.GetSignalingContext();
  EXPECT_EQ("a", context.GetAppId());
  EXPECT_EQ(2, context.GetEnv());
  EXPECT_EQ("kach", context.GetKaChannel());
  ASSERT_NE(nullptr, context.GetProxyInfo(kSignalingProxyHttp));
  EXPECT_EQ("proxy.local", context.GetProxyInfo(kSignalingProxyHttp)->host);
  EXPECT_EQ(nullptr, context.GetProxyInfo(kSignalingProxySocks5));
  // Gone from the registry: gone from the context at the next initialisation.
  ASSERT_EQ(0, config->SetHttpProxy(nullptr));
  manager.InitSignalingManager();
  EXPECT_EQ(nullptr, manager.GetSignalingContext().GetProxyInfo(kSignalingProxyHttp));
}

}  // namespace
}  // namespace vedodado::testing
