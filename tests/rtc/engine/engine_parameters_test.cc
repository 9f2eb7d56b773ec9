#include "rtc/engine/engine_parameters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/engine/vedodado_config.h"
#include "src/vexa/base/quill_basic_log.h"
#include "tests/rtc/engine/config_test_support.h"

namespace vedodado {
namespace {

using test::DestroyTestEngine;
using test::MakeTestEngine;
using test::TestEngine;

using Strings = std::vector<std::string>;

std::string ProxyText(const std::shared_ptr<const ProxySetting>& p) {
  if (!p) return "null";
  return std::to_string(p->type) + "|" + p->host + "|" + std::to_string(p->port) + "|" +
         p->user_name + "|" + p->password + "|" + p->password_copy + "|" +
         (p->enable_dual_proxy ? "dual" : "single");
}

class EngineParametersTest : public ::testing::Test {
 protected:
  void SetUp() override { VedodAdoConfig::ClearGlobals(); }
  void TearDown() override {
    EngineParameters::SetLogPathReceiver(nullptr);
    VedodAdoConfig::ClearGlobals();
  }

  // Applies `text` the way the factory does: to the new registry, before the
  // engine object exists. Returns SetParameters' result.
  int ApplyAtCreationFor(const std::string& text, TestEngine* engine) {
    int result = 99;
    *engine = MakeTestEngine("app", nullptr, [&](VedodAdoConfig& cfg) {
      // The context owns the registry; a non-owning reference to it.
      std::shared_ptr<VedodAdoConfig> view(std::shared_ptr<VedodAdoConfig>(), &cfg);
      result = EngineParameters::Instance().SetParameters(text, view);
    });
    return result;
  }

  test::ScopedCacheSandbox cache_;
};

TEST_F(EngineParametersTest, HandlerTableHoldsTheParameterKeys) {
  const Strings keys = EngineParameters::Instance().Keys();
  EXPECT_EQ(keys.size(), 39u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.front(), "access_hosts");
  EXPECT_EQ(keys.back(), "webrtc.log_level");
}

TEST_F(EngineParametersTest, ResultDependsOnlyOnParsingAndKnownNames) {
  const struct {
    const char* text;
    int result;
  } cases[] = {
      {"{}", 0},
      {"[]", -1},
      {"[{\"rtc.aid\":\"x\"}]", -1},
      {"42", -1},
      {"not json", -1},
      {"", -1},
      {"/* leading comment */ {\"rtc.aid\":\"c\"}", 0},
      {"{\"rtc.aid\": 5}", 0},                       // wrong class: ignored, still 0
      {"{\"unknown.key\": 1, \"rtc.aid\": \"u\"}", -1},  // the others still applied
      {"{\"rtc.audio_source_numbers\": 1000}", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TestEngine e;
    EXPECT_EQ(ApplyAtCreationFor(c.text, &e), c.result);
    DestroyTestEngine(e);
  }
  TestEngine e;
  ApplyAtCreationFor("{\"unknown.key\": 1, \"rtc.aid\": \"u\"}", &e);
  EXPECT_EQ(e.config->GetAid(), "u");
  DestroyTestEngine(e);
}

struct ParamCase {
  const char* text;
  std::function<void()> setup;  // process-wide values before the engine
  std::function<void(VedodAdoConfig&)> check;
};

// Every parameter key: accepted values, wrong JSON classes and out-of-range
// values, applied at engine creation.
TEST_F(EngineParametersTest, EachKeyAcceptsOnlyItsValues) {
  auto preset_text = [] {
    VedodAdoConfig::SetGlobalAbLabel("G");
    VedodAdoConfig::SetGlobalCommonExtraInfo("G");
    VedodAdoConfig::SetGlobalExpectedIdc("G");
    VedodAdoConfig::SetGlobalKaConfigure("G");
    VedodAdoConfig::SetGlobalVideoEncoderCodecName(2);
    VedodAdoConfig::SetGlobalVideoEncoderCodecMode(1);
    VedodAdoConfig::SetGlobalSimulatorType("G");
    VedodAdoConfig::SetGlobalCustomMediaServerIp("G");
    VedodAdoConfig::SetGlobalDebugAccessHost("G");
  };
  const ParamCase cases[] = {
      // Server lists.
      {R"({"access_hosts":["https://a.example.com/", "", 7, "b.example.com//"]})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAccessHosts(), (Strings{"a.example.com", "b.example.com"})); }},
      {R"({"access_hosts":["wss://"]})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAccessHosts(), Strings{}); }},
      {R"({"access_hosts":["wss:///"]})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAccessHosts(), Strings{"/"}); }},
      {R"({"access_hosts":[]})", [] { VedodAdoConfig::SetGlobalAccessHosts({"kept"}); },
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAccessHosts(), Strings{"kept"}); }},
      {R"({"access_hosts":"a.example.com"})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAccessHosts(), Strings{}); }},
      {R"({"config_hosts":["a://b://c//", " x/ "]})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetConfigHosts(), (Strings{"b://c", " x/ "})); }},
      {R"({"rtc.domain_config":{"dispatch":["d1"],"default_ip":["ip1"],"decision":[]}})",
       [] { VedodAdoConfig::SetGlobalConfigHosts({"kept"}); },
       [](VedodAdoConfig& c) {
         EXPECT_EQ(c.GetAccessHosts(), (Strings{"d1", "ip1"}));
         EXPECT_EQ(c.GetConfigHosts(), Strings{"kept"});
       }},
      {R"({"rtc.domain_config":{"decision":["", 5, "https://c/"]}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetConfigHosts(), (Strings{"", "https://c/"})); }},
      {R"({"access_hosts":["x"],"rtc.domain_config":{"dispatch":["d"]}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAccessHosts(), Strings{"d"}); }},
      {R"({"access_hosts":["x"],"rtc.domain_config":{"dispatch":[]}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAccessHosts(), Strings{"x"}); }},
      // Texts.
      {R"({"engine_whitelist_config":{"a":[1,true]}})", {},
       [](VedodAdoConfig& c) {
         EXPECT_EQ(c.GetEngineWhitelistConfig(), "{\"engine_whitelist_config\":{\"a\":[1,true]}}\n");
       }},
      {R"({"engine_whitelist_config":null})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetEngineWhitelistConfig(), ""); }},
      {R"({"rtc.ab_label":"lab"})", {}, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAbLabel(), "lab"); }},
      {R"({"rtc.ab_label":""})", preset_text, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAbLabel(), "G"); }},
      {R"({"rtc.aid":""})", {}, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAid(), ""); }},
      {R"({"rtc.aid":1303})", {}, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAid(), "1303"); }},
      {R"({"rtc.common_extra_info":""})", preset_text,
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetCommonExtraInfo(), ""); }},
      {R"({"rtc.expected_idc":""})", preset_text,
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetExpectedIdc(), ""); }},
      {R"({"rtc.expected_idc":["x"]})", preset_text,
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetExpectedIdc(), "G"); }},
      {R"({"rtc.custom_media_server_ip":"1.2.3.4"})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetCustomMediaServerIp(), "1.2.3.4"); }},
      {R"({"rtc.custom_media_server_ip":""})", preset_text,
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetCustomMediaServerIp(), "G"); }},
      {R"({"rtc.debug_access_host":""})", preset_text,
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetDebugAccessHost(), "G"); }},
      {R"({"rtc.debug_access_host":"dbg"})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetDebugAccessHost(), "dbg"); }},
      {R"({"rtc.fg_config":"fg"})", {}, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetFgConfig(), "fg"); }},
      {R"({"rtc.log_sdk_websocket_url":"wss://l/report"})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetLogSdkWebsocketUrl(), "wss://l/report"); }},
      {R"({"rtc.resource_manager_url":"https://r"})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetResourceManagerUrl(), "https://r"); }},
      {R"({"rtc.coverage_file_name":"cov"})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetCoverageFileName(), "cov"); }},
      {R"({"simulator_type":""})", preset_text,
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetSimulatorType(), "G"); }},
      {R"({"simulator_type":"sim"})", {}, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetSimulatorType(), "sim"); }},
      {R"({"webrtc.log_level":{"log_level":"info"}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetWebrtcLogLevel(), "info"); }},
      {R"({"webrtc.log_level":{"log_level":3}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetWebrtcLogLevel(), ""); }},
      {R"({"rtc.auto_test_params":{"b":2,"a":"x"}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAutoTestParams(), "{\"a\":\"x\",\"b\":2}\n"); }},
      {R"({"rtc.auto_test_params":"{}"})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAutoTestParams(), ""); }},
      {R"({"rtc.log_expire_params":{"days":3}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetLogExpireParams(), "{\"days\":3}\n"); }},
      {R"({"rtc.log_location":"loc"})", {}, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetLogLocation(), "loc"); }},
      {R"({"rtc.ka_configure":{"kaChannel":"ka"}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetKaConfigure(), "ka"); }},
      {R"({"rtc.ka_configure":{}})", preset_text, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetKaConfigure(), ""); }},
      {R"({"rtc.ka_configure":"ka"})", preset_text, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetKaConfigure(), "G"); }},
      // Numbers and switches.
      {R"({"rtc.audio_source_numbers":0})", {}, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAudioSourceNumbers(), 0); }},
      {R"({"rtc.audio_source_numbers":101})", {}, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAudioSourceNumbers(), 0); }},
      {R"({"rtc.audio_source_numbers":1})", {}, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAudioSourceNumbers(), 1); }},
      {R"({"rtc.audio_source_numbers":100})", {}, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAudioSourceNumbers(), 100); }},
      {R"({"rtc.audio_source_numbers":2.0})", {}, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAudioSourceNumbers(), 2); }},
      {R"({"rtc.audio_source_numbers":2.5})", {}, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAudioSourceNumbers(), 0); }},
      {R"({"rtc.audio_source_numbers":"3"})", {}, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetAudioSourceNumbers(), 0); }},
      {R"({"rtc.autoaudiocapture":false})", {}, [](VedodAdoConfig& c) { EXPECT_FALSE(c.GetAutoAudioCapture()); }},
      {R"({"rtc.autoaudiocapture":0})", {}, [](VedodAdoConfig& c) { EXPECT_TRUE(c.GetAutoAudioCapture()); }},
      {R"({"rtc.enable_android_app_memory_rss":true})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetEnableAndroidAppMemoryRss(), 1); }},
      {R"({"rtc.enable_android_app_memory_rss":false})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetEnableAndroidAppMemoryRss(), 0); }},
      {R"({"rtc.enable_android_app_memory_rss":1})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetEnableAndroidAppMemoryRss(), -1); }},
      {R"({"rtc.enable_auto_test":true})", {}, [](VedodAdoConfig& c) { EXPECT_TRUE(c.GetEnableAutoTest()); }},
      {R"({"rtc.enable_auto_test":"true"})", {}, [](VedodAdoConfig& c) { EXPECT_FALSE(c.GetEnableAutoTest()); }},
      {R"({"rtc.enable_dead_assert":true})", {}, [](VedodAdoConfig& c) { EXPECT_TRUE(c.GetEnableDeadAssert()); }},
      {R"({"rtc.enable_ka_media":false})", {}, [](VedodAdoConfig& c) { EXPECT_FALSE(c.GetEnableKaMedia()); }},
      {R"({"rtc.enable_vexa_log_file":true})", {}, [](VedodAdoConfig& c) { EXPECT_TRUE(c.GetEnableVexaLogFile()); }},
      // Records.
      {R"({"rtc.iceconnection_localportrange":{"start_port":0,"end_port":0}})", {},
       [](VedodAdoConfig& c) {
         auto r = c.GetIceLocalPortRange();
         ASSERT_NE(r, nullptr);
         EXPECT_EQ(r->start_port, 0);
         EXPECT_EQ(r->end_port, 0);
       }},
      {R"({"rtc.iceconnection_localportrange":{"start_port":5000,"end_port":70000}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetIceLocalPortRange(), nullptr); }},
      {R"({"rtc.iceconnection_localportrange":{"start_port":6000,"end_port":5000}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetIceLocalPortRange(), nullptr); }},
      {R"({"rtc.iceconnection_localportrange":{"start_port":-1,"end_port":5000}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetIceLocalPortRange(), nullptr); }},
      {R"({"rtc.iceconnection_p2sportrange":{"start_port":70000,"end_port":5000,"ip":""}})", {},
       [](VedodAdoConfig& c) {
         auto r = c.GetIceP2sPortRange();
         ASSERT_NE(r, nullptr);
         EXPECT_EQ(r->start_port, 4464);
         EXPECT_EQ(r->end_port, 5000);
         EXPECT_EQ(r->ip, "");
       }},
      {R"({"rtc.iceconnection_p2sportrange":{"start_port":1,"end_port":2}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetIceP2sPortRange(), nullptr); }},
      {R"({"rtc.iceconnection_p2sportrange":{"start_port":3,"end_port":2,"ip":"a"}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetIceP2sPortRange(), nullptr); }},
      {R"({"rtc.nat64":{}})", {},
       [](VedodAdoConfig& c) {
         auto n = c.GetNat64Config();
         ASSERT_NE(n, nullptr);
         EXPECT_FALSE(n->enable);
         EXPECT_EQ(n->prefix, "");
       }},
      {R"({"rtc.nat64":{"enable":true,"prefix":"64:ff9b::","suffix":7}})", {},
       [](VedodAdoConfig& c) {
         auto n = c.GetNat64Config();
         ASSERT_NE(n, nullptr);
         EXPECT_TRUE(n->enable);
         EXPECT_EQ(n->prefix, "64:ff9b::");
         EXPECT_EQ(n->suffix, "");
       }},
      {R"({"rtc.nat64":true})", {}, [](VedodAdoConfig& c) { EXPECT_EQ(c.GetNat64Config(), nullptr); }},
      {R"({"rtc.post_processing_info":{"role":"r","room_id":5,"user_id":"u"}})", {},
       [](VedodAdoConfig& c) {
         auto p = c.GetPostProcessingInfo();
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(p->role, "r");
         EXPECT_EQ(p->room_id, "");
         EXPECT_EQ(p->user_id, "u");
       }},
      {R"({"rtc.vendor_config":{"oversea":true}})", {},
       [](VedodAdoConfig& c) {
         EXPECT_EQ(c.GetVendorType(), 0u);
         EXPECT_TRUE(c.GetVendorOversea());
         EXPECT_EQ(c.GetVendorServiceType(), "");
       }},
      {R"({"rtc.vendor_config":{"vendor_type":4,"service_type":"s"}})", {},
       [](VedodAdoConfig& c) {
         EXPECT_EQ(c.GetVendorType(), 4u);
         EXPECT_FALSE(c.GetVendorOversea());
         EXPECT_EQ(c.GetVendorServiceType(), "s");
       }},
      {R"({"rtc.proxy_info":{"socks5":{"ip":"s5","port":1080,"username":"u","password":"p"}}})", {},
       [](VedodAdoConfig& c) {
         EXPECT_EQ(ProxyText(c.GetSocks5Proxy()), "2|s5|1080|u|p|p|single");
         EXPECT_EQ(c.GetHttpProxy(), nullptr);
       }},
      {R"({"rtc.proxy_info":{"socks5":{"ip":"s5","port":1080,"password":"p"}}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetSocks5Proxy(), nullptr); }},
      {R"({"rtc.proxy_info":{"https":{"ip":"h","port":65536,"username":"","password":"","enable_dual_proxy":true},
                             "http":{"ip":"p","port":8080,"username":"a","password":"b"}}})", {},
       [](VedodAdoConfig& c) {
         EXPECT_EQ(ProxyText(c.GetHttpsProxy()), "1|h|0||||dual");
         EXPECT_EQ(ProxyText(c.GetHttpProxy()), "3|p|8080|a|b|b|single");
       }},
      {R"({"rtc.proxy_info":{"http":{"ip":"","port":8080,"username":"a","password":"b"}}})",
       [] {
         ProxySetting p;
         p.type = kProxyHttp;
         p.host = "preset";
         VedodAdoConfig::SetGlobalHttpProxy(&p);
       },
       // With a registry an empty host clears the key: the process-wide
       // record answers again.
       [](VedodAdoConfig& c) { EXPECT_EQ(ProxyText(c.GetHttpProxy()), "3|preset|0||||single"); }},
      {R"({"rtc.video_decoder":[]})", {}, [](VedodAdoConfig& c) { EXPECT_TRUE(c.GetVideoDecoderConfig().empty()); }},
      {R"({"rtc.video_decoder":[{"codec_name":"h264","codec_mode":"hardware"},
                                {"codec_name":"quillvc1","codec_mode":"auto"},
                                {"codec_name":"h264","codec_mode":"software"},
                                {"codec_name":"h264"}, 5, {"codec_name":"vp8","codec_mode":"auto"}]})", {},
       [](VedodAdoConfig& c) {
         const auto list = c.GetVideoDecoderConfig();
         ASSERT_EQ(list.size(), 2u);
         EXPECT_EQ(list[0].codec, 1);
         EXPECT_EQ(list[0].mode, 2);
         EXPECT_EQ(list[1].codec, 2);
         EXPECT_EQ(list[1].mode, 0);
       }},
      {R"({"rtc.video_encode_config":{"max_qp":51,"min_qp":51,"bitrate_mode":"CBR"}})", {},
       [](VedodAdoConfig& c) {
         auto l = c.GetVideoEncodeConfig();
         ASSERT_NE(l, nullptr);
         EXPECT_EQ(l->max_qp, 51);
         EXPECT_EQ(l->min_qp, 51);
         EXPECT_EQ(l->bitrate_mode, 2);
       }},
      {R"({"rtc.video_encode_config":{"max_qp":52,"min_qp":1,"bitrate_mode":"VBR"}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetVideoEncodeConfig(), nullptr); }},
      {R"({"rtc.video_encode_config":{"max_qp":20,"min_qp":30,"bitrate_mode":"VBR"}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetVideoEncodeConfig(), nullptr); }},
      {R"({"rtc.video_encode_config":{"max_qp":20,"min_qp":10}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetVideoEncodeConfig(), nullptr); }},
      {R"({"rtc.video_encoder":{}})", preset_text,
       [](VedodAdoConfig& c) {
         EXPECT_EQ(c.GetVideoEncoderCodecName(), 0);
         EXPECT_EQ(c.GetVideoEncoderCodecMode(), 0);
       }},
      {R"({"rtc.video_encoder":{"codec_name":"vp8"}})", preset_text,
       [](VedodAdoConfig& c) {
         EXPECT_EQ(c.GetVideoEncoderCodecName(), 2);
         EXPECT_EQ(c.GetVideoEncoderCodecMode(), 1);
       }},
      {R"({"rtc.video_encoder":{"codec_name":"h264","codec_mode":"fast"}})", preset_text,
       [](VedodAdoConfig& c) {
         EXPECT_EQ(c.GetVideoEncoderCodecName(), 2);
         EXPECT_EQ(c.GetVideoEncoderCodecMode(), 1);
       }},
      {R"({"rtc.video_encoder":{"codec_name":"h264","codec_mode":"software"}})", {},
       [](VedodAdoConfig& c) {
         EXPECT_EQ(c.GetVideoEncoderCodecName(), 1);
         EXPECT_EQ(c.GetVideoEncoderCodecMode(), 2);
       }},
      {R"({"rtc.video_encoder":{"codec_name":"H264"}})", {},
       [](VedodAdoConfig& c) { EXPECT_EQ(c.GetVideoEncoderCodecName(), 0); }},
  };
  for (const ParamCase& c : cases) {
    SCOPED_TRACE(c.text);
    VedodAdoConfig::ClearGlobals();
    if (c.setup) c.setup();
    TestEngine e;
    EXPECT_EQ(ApplyAtCreationFor(c.text, &e), 0);
    c.check(*e.config);
    DestroyTestEngine(e);
  }
}

TEST_F(EngineParametersTest, ProcessWidePathBeforeAndDuringEngines) {
  EngineParameters& params = EngineParameters::Instance();
  // Before any engine: every value lands process-wide and later engines
  // start from it; registry-only keys are ignored.
  EXPECT_EQ(params.SetParameters(R"({"rtc.aid":"early","rtc.coverage_file_name":"c",
      "engine_whitelist_config":{"x":1},"rtc.expected_idc":"idc",
      "rtc.proxy_info":{"http":{"ip":"","port":1,"username":"u","password":"p"}}})",
                                 nullptr),
            0);
  TestEngine e = MakeTestEngine();
  EXPECT_EQ(e.config->GetAid(), "early");
  EXPECT_EQ(e.config->GetExpectedIdc(), "idc");
  EXPECT_EQ(e.config->GetCoverageFileName(), "");
  EXPECT_EQ(e.config->GetEngineWhitelistConfig(), "");
  // Without a registry a proxy with an empty host is stored as built.
  EXPECT_EQ(ProxyText(e.config->GetHttpProxy()), "3||1|u|p|p|single");

  // While an engine exists guarded keys are refused silently; unguarded ones
  // still store.
  EXPECT_EQ(params.SetParameters(R"({"rtc.aid":"late","rtc.custom_media_server_ip":"9.9.9.9"})",
                                 nullptr),
            0);
  EXPECT_EQ(e.config->GetAid(), "early");
  TestEngine e2 = MakeTestEngine("second");
  EXPECT_EQ(e2.config->GetAid(), "early");
  EXPECT_EQ(e2.config->GetCustomMediaServerIp(), "9.9.9.9");

  // Reloading connection parameters on a running engine: creation-time keys
  // stay, plain keys change.
  EXPECT_EQ(params.SetParameters(R"({"rtc.expected_idc":"new","rtc.ka_configure":{"kaChannel":"k"},
      "simulator_type":"sim","rtc.custom_media_server_ip":"1.1.1.1"})",
                                 e.config),
            0);
  EXPECT_EQ(e.config->GetExpectedIdc(), "idc");
  EXPECT_EQ(e.config->GetKaConfigure(), "");
  EXPECT_EQ(e.config->GetSimulatorType(), "sim");
  EXPECT_EQ(e.config->GetCustomMediaServerIp(), "1.1.1.1");
  DestroyTestEngine(e);
  DestroyTestEngine(e2);
}

TEST_F(EngineParametersTest, LogPathGoesToTheLogSdkReceiver) {
  std::vector<std::string> received;
  EngineParameters::SetLogPathReceiver([&](const std::string& p) { received.push_back(p); });
  const char* texts[] = {R"({"rtc.log_path":"/var/log/app"})", R"({"rtc.log_path":5})",
                         R"({"rtc.log_path":true})", R"({"rtc.log_path":""})",
                         R"({"rtc.log_path":[1]})", R"({"rtc.log_path":{}})"};
  for (const char* t : texts) EXPECT_EQ(EngineParameters::Instance().SetParameters(t, nullptr), 0);
  EXPECT_EQ(received, (Strings{"/var/log/app", "5", "true", ""}));
}

TEST_F(EngineParametersTest, CacheLifetimeAndFileStore) {
  EngineParameters& params = EngineParameters::Instance();
  EXPECT_EQ(params.SetParameters(R"({"rtc.config_expire_time":3})", nullptr), 0);
  EXPECT_DOUBLE_EQ(basic::PersistentCache::DefaultExpireDays(), 3.0);
  EXPECT_EQ(params.SetParameters(R"({"rtc.config_expire_time":2.5})", nullptr), 0);
  EXPECT_DOUBLE_EQ(basic::PersistentCache::DefaultExpireDays(), 2.5);
  EXPECT_EQ(params.SetParameters(R"({"rtc.config_expire_time":"9"})", nullptr), 0);
  EXPECT_DOUBLE_EQ(basic::PersistentCache::DefaultExpireDays(), 2.5);

  const std::string file = cache_.path() + "/store.json";
  const std::string text = R"({"rtc.persistent_cache_config":{"enable_file_cache":true,"file_path":")" +
                           file + R"("}})";
  // Without a registry only key 51 is set; the store stays the registry.
  EXPECT_EQ(params.SetParameters(text, nullptr), 0);
  basic::PersistentCache::SetValue("k1", "v", 0, -1.0);
  struct stat st {};
  EXPECT_NE(::stat(file.c_str(), &st), 0);
  TestEngine e = MakeTestEngine();
  auto setting = e.config->GetPersistentCacheConfig();
  ASSERT_NE(setting, nullptr);
  EXPECT_TRUE(setting->enable_file_cache);
  EXPECT_EQ(setting->file_path, file);
  // With a registry the file store is installed (key 51 is refused now that
  // an engine exists, the store switch happens anyway).
  EXPECT_EQ(params.SetParameters(text, e.config), 0);
  basic::PersistentCache::SetValue("k2", "v", 0, -1.0);
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  // Switched off again: back to the registry store.
  EXPECT_EQ(params.SetParameters(
                R"({"rtc.persistent_cache_config":{"enable_file_cache":false,"file_path":"x"}})",
                e.config),
            0);
  const auto size_before = st.st_size;
  basic::PersistentCache::SetValue("k3", "v", 0, -1.0);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, size_before);
  // A member of the wrong class is ignored.
  EXPECT_EQ(params.SetParameters(R"({"rtc.persistent_cache_config":{"enable_file_cache":1,"file_path":"x"}})",
                                 e.config),
            0);
  EXPECT_EQ(e.config->GetPersistentCacheConfig()->file_path, file);
  DestroyTestEngine(e);
}

TEST_F(EngineParametersTest, PasswordsNeverReachTheLog) {
  const struct {
    const char* text;
    const char* masked;
  } cases[] = {
      {R"({"password":"s3cret"})", R"({"password":"***"})"},
      {R"({"a":{"password" : "x\"y"},"b":"password"})", R"({"a":{"password" : "***"},"b":"password"})"},
      {R"({"pass\u0077ord":"s3cret"})", R"({"pass\u0077ord":"***"})"},
      {R"({"password":12345,"k":1})", R"({"password":***,"k":1})"},
      {R"({"password":"unterminated)", R"({"password":"***")"},
      {R"(broken "password": "s3cret" text)", R"(broken "password": "***" text)"},
      {R"({"user":"password","x":"s3cret"})", R"({"user":"password","x":"s3cret"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EngineParameters::MaskPasswords(c.text), c.masked) << c.text;
  }

  std::mutex mu;
  std::vector<std::string> lines;
  SetLogCallback([&](int32_t level, const std::string& tag, const SourceLocation&,
                     const std::string& function, const std::string& text) {
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back(std::to_string(level) + "|" + tag + "|" + function + "|" + text);
  });
  EngineParameters::Instance().SetParameters(
      R"({"rtc.proxy_info":{"socks5":{"ip":"h","port":1,"username":"u","password":"hunter2"}}})",
      nullptr);
  SetLogCallback(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "2|Ostrel|vedodado::EngineParameters::SetParameters|SetParameters: "
            R"({"rtc.proxy_info":{"socks5":{"ip":"h","port":1,"username":"u","password":"***"}}})");
}

TEST_F(EngineParametersTest, HostCleaning) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://host.example.com/", "host.example.com"},
      {"host.example.com//", "host.example.com"},
      {"wss://", ""},
      {"wss:///", "/"},
      {"a://b://c//", "b://c"},
      {"://", ""},
      {"h:1/path/", "h:1/path"},
      {"//", "//"},
      {" spaced / ", " spaced / "},
  };
  for (const auto& c : cases) EXPECT_EQ(EngineParameters::CleanHost(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vedodado
