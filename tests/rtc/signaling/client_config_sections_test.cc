// What the stored configuration keeps and drops, and the lenient rule of the
// LAN detection section.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <string>

#include "rtc/signaling/config_stores.h"
#include "rtc/signaling/signaling_client_config.h"

namespace vedodado::testing {
namespace {

TEST(ClientConfigSectionsTest, RawRtmSwitchAndRobustModeAreNotStored) {
  SignalingClientConfig record;
  record.kcp.kcp_enable_p2s_unreliable_msg = true;
  record.ice.robust_mode = true;
  record.kcp.kcp_mtu = 1000;
  const std::string text = SignalingClientConfig::ToJson(record);
  EXPECT_EQ(std::string::npos, text.find("kcp_enable_p2s_unreliable_msg"));
  EXPECT_EQ(std::string::npos, text.find("robust_mode"));
  SignalingClientConfig back;
  ASSERT_TRUE(SignalingClientConfig::Parse(back, text));
  EXPECT_FALSE(back.kcp.kcp_enable_p2s_unreliable_msg);
  EXPECT_FALSE(back.ice.robust_mode);
  EXPECT_EQ(1000, back.kcp.kcp_mtu);
  SignalingClientConfig from_service;
  ASSERT_TRUE(SignalingClientConfig::Parse(
      from_service, R"({"kcp":{"kcp_enable_p2s_unreliable_msg":true},"ice":{"robust_mode":true}})"));
  EXPECT_TRUE(from_service.kcp.kcp_enable_p2s_unreliable_msg) << "read from the service's answer";
  EXPECT_FALSE(from_service.ice.robust_mode) << "never from JSON";
}

TEST(ClientConfigSectionsTest, LanDetectionTakesConvertibleNonZeroValues) {
  struct Case {
    const char* section;
    bool enable;
    int32_t max_ttl;
    int32_t packets;
  };
  const Case cases[] = {
      {R"({"enable_net_detect":false,"net_detect_max_ttl":0})", false, 3, 3},
      {R"({"enable_net_detect":1,"net_detect_max_ttl":5.7})", true, 5, 3},
      {R"({"enable_net_detect":0.0,"net_detect_max_ttl":-2.9})", false, -2, 3},
      {R"({"enable_net_detect":"yes","net_detect_max_ttl":"5"})", false, 3, 3},
      {R"({"net_detect_max_ttl":true,"net_detect_send_packets":3000000000})", false, 1, 3},
      {R"({"net_detect_max_ttl":[1],"net_detect_send_packets":{}})", false, 3, 3},
      {R"({"enable_net_detect":true,"net_detect_send_packets":-2147483648})", true, 3, INT32_MIN},
  };
  for (const Case& c : cases) {
    SignalingClientConfig record;
    ASSERT_TRUE(SignalingClientConfig::Parse(
        record, std::string(R"({"lanNetDetectInfo":)") + c.section + "}"));
    EXPECT_EQ(c.enable, record.lan_net_detect_info.enable_net_detect) << c.section;
    EXPECT_EQ(c.max_ttl, record.lan_net_detect_info.net_detect_max_ttl) << c.section;
    EXPECT_EQ(c.packets, record.lan_net_detect_info.net_detect_send_packets) << c.section;
  }
}

// Each section reads and writes its own object exactly as the whole record
// does inside its key, and ignores anything that is not an object.
TEST(ClientConfigSectionsTest, SectionsReadAndWriteTheirOwnObject) {
  SignalingClientConfig whole;
  ASSERT_TRUE(SignalingClientConfig::Parse(whole, R"({
    "clientTimeoutConfig":{"get_access_timeout":4321,"print_stats_interval":9},
    "sctp":{"rto_min":55,"rto_coef":3},
    "kcp":{"kcp_mtu":1000,"p2s_kcp_rcv_timeout":70,"p2s_rtm_rcv_timeout":-5},
    "ice":{"ice_timeout":9000,"nat64_prefixes":["64:ff9b:1::"],"enable_nat64_resolve":false},
    "p2pSwitchConfig":{"SFULost":0.5,"P2PMaxRttThreshold":150},
    "interruptStateConfig":{"connected_state_threshold":1234},
    "transportStatsFreq":{"transport_stats_freq_low":7000},
    "netDetectInfo":{"net_detect_hosts":["h1"],"enable_net_detect":false},
    "lanNetDetectInfo":{"enable_net_detect":true,"net_detect_max_ttl":6}})"));
  Json::Value root;
  Json::Reader().parse(SignalingClientConfig::ToJson(whole), root);
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  auto text = [&](const Json::Value& v) { return Json::writeString(compact, v); };

  struct Case {
    const char* key;
    std::function<Json::Value()> write;                 // the section of `whole`
    std::function<Json::Value(const Json::Value&)> round;  // read into a default, write back
  };
  auto section = [](auto member) {
    return [member](const Json::Value& v) {
      auto fresh = member(SignalingClientConfig());
      fresh.FromJson(v);
      return fresh.ToJson();
    };
  };
  const Case cases[] = {
      {"clientTimeoutConfig", [&] { return whole.client_timeout_config.ToJson(); },
       section([](const SignalingClientConfig& c) { return c.client_timeout_config; })},
      {"sctp", [&] { return whole.sctp.ToJson(); },
       section([](const SignalingClientConfig& c) { return c.sctp; })},
      {"kcp", [&] { return whole.kcp.ToJson(); },
       section([](const SignalingClientConfig& c) { return c.kcp; })},
      {"ice", [&] { return whole.ice.ToJson(); },
       section([](const SignalingClientConfig& c) { return c.ice; })},
      {"p2pSwitchConfig", [&] { return whole.p2p_switch_config.ToJson(); },
       section([](const SignalingClientConfig& c) { return c.p2p_switch_config; })},
      {"interruptStateConfig", [&] { return whole.interrupt_state_config.ToJson(); },
       section([](const SignalingClientConfig& c) { return c.interrupt_state_config; })},
      {"transportStatsFreq", [&] { return whole.transport_stats_freq.ToJson(); },
       section([](const SignalingClientConfig& c) { return c.transport_stats_freq; })},
      {"netDetectInfo", [&] { return whole.net_detect_info.ToJson(); },
       section([](const SignalingClientConfig& c) { return c.net_detect_info; })},
      {"lanNetDetectInfo", [&] { return whole.lan_net_detect_info.ToJson(); },
       section([](const SignalingClientConfig& c) { return c.lan_net_detect_info; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(text(c.write()), text(root[c.key]));
    EXPECT_EQ(text(c.round(root[c.key])), text(root[c.key]));
    const Json::Value defaults = c.round(Json::Value(Json::objectValue));
    EXPECT_EQ(text(c.round(Json::Value())), text(defaults)) << "null changes nothing";
    EXPECT_EQ(text(c.round(Json::Value("text"))), text(defaults)) << "a text changes nothing";
    EXPECT_NE(text(root[c.key]), text(defaults)) << "the sample differs from the defaults";
  }
  // The values as read: a negative RTM time-out is refused, the robust mode
  // and the raw-RTM switch are not written.
  EXPECT_EQ(50, whole.kcp.p2s_rtm_rcv_timeout);
  EXPECT_FALSE(whole.ice.ToJson().isMember("robust_mode"));
  EXPECT_FALSE(whole.kcp.ToJson().isMember("kcp_enable_p2s_unreliable_msg"));
  SignalingIceConfig ice;
  ice.FromJson(root["ice"]);
  EXPECT_EQ(9000, ice.ice_timeout);
  EXPECT_EQ(std::vector<std::string>{"64:ff9b:1::"}, ice.nat64_prefixes);
  EXPECT_FALSE(ice.enable_nat64_resolve);
}

TEST(ClientConfigSectionsTest, MultiLinkReaderTakesBooleansOnly) {
  struct Case {
    const char* json;
    const char* written;  // ToJson of the result
    bool all_off;
    bool none_enabled;
  };
  const Case cases[] = {
      {R"({"audio":true,"video":1})", R"({"audio":true})", false, false},
      {R"({"audio":false})", R"({"audio":false})", false, true},
      {R"({"message":true,"screen_video":false,"video":"yes"})",
       R"({"screen_video":false,"message":true})", false, false},
      {R"({})", "{}", true, true},
      {R"([true])", "{}", true, true},
  };
  for (const Case& c : cases) {
    Json::Value value;
    ASSERT_TRUE(Json::Reader().parse(c.json, value)) << c.json;
    MultiLinkConfig config;
    config.origin = 2;
    config.FromJson(value);
    EXPECT_EQ(c.written, config.ToJson()) << c.json;
    EXPECT_EQ(c.all_off, config.IsAllOff()) << c.json;
    EXPECT_EQ(c.none_enabled, config.NoneEnabled()) << c.json;
    EXPECT_EQ(2, config.origin) << "the origin is the caller's";
  }
  // The configuration's "multi_link" section reads the same way.
  SignalingClientConfig record;
  ASSERT_TRUE(SignalingClientConfig::Parse(record, R"({"multi_link":{"audio":true,"video":1}})"));
  MultiLinkConfig direct;
  Json::Value value;
  Json::Reader().parse(R"({"audio":true,"video":1})", value);
  direct.FromJson(value);
  EXPECT_EQ(direct, record.multi_link);
}

}  // namespace
}  // namespace vedodado::testing
