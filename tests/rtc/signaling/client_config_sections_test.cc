// What the stored configuration keeps and drops, and the lenient rule of the
// LAN detection section.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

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

// Every key of the stored form: the defaults, then a text with every value
// away from its default read and written back unchanged.
TEST(ClientConfigSectionsTest, StoredFormGolden) {
  const std::string defaults =
      R"({"clientTimeoutConfig":{"get_access_timeout":0,"get_config_timeout":0,)"
      R"("ice_timeout":0,"print_stats_interval":0,"update_cache_timeout":0},"dataChannelType":0,)"
      R"("edgeGetAccess":false,"enableHttpQuic":false,"enableNetworkDetect":true,)"
      R"("ice":{"continual_gathering_policy":1,"discard_invalid_nodes_after_last_update":86400000,)"
      R"("enable_nat64_prefix":true,"enable_nat64_resolve":true,"enable_try_connect_invalid_nodes":false,)"
      R"("ice_switch_fast_when_net_changed":true,"ice_timeout":12000,"media_timeout":12000,)"
      R"("nat64_prefixes":[],"p2p_socket_recv_buffer_size":0,"p2p_socket_send_buffer_size":0,)"
      R"("renominate_when_prflx_change":-1,"robust_stable_ping_interval":0,"robust_stablizing_ping_internval":0,)"
      R"("socket_recv_buffer_size":0,"socket_send_buffer_size":0,"stabilizing_ping_interval":0,)"
      R"("stable_ping_interval":0,"unreliable_as_writable":true},"interruptStateConfig":{"connected_state_threshold":3000,)"
      R"("interrupted_state_threshold":3000},"kcp":{"kcp_loop_interval":0,"kcp_mtu":0,)"
      R"("kcp_snd_max_trans":10,"p2p_kcp_rcv_timeout":20,"p2p_rtm_rcv_timeout":20,)"
      R"("p2s_kcp_rcv_timeout":50,"p2s_rtm_rcv_timeout":50},"lanNetDetectInfo":{"enable_net_detect":false,)"
      R"("net_detect_max_ttl":3,"net_detect_qos_threshold":3,"net_detect_send_packets":3},)"
      R"("multi_link":{},"netDetectInfo":{"enable_net_detect":true,"net_detect_hosts":[],)"
      R"("net_detect_interval":300000},"p2pSwitchConfig":{"EnableNATProbe":false,)"
      R"("EnableSmoothOnNetworkChange":true,"NATProbeTimeout":5000,"NormalNetworkQualityLevel":3,)"
      R"("P2P2SFUNetworkProbePeriod":10000,"P2P2SFUNormalNetworkProbeInterval":2500,)"
      R"("P2P2SFUWeakNetworkProbeInterval":900,"P2PEnableCellularIpv6":true,"P2PEnableIpv6":true,)"
      R"("P2PEnableSmoothSwitch":false,"P2PMaxRestartTimes":65536,"P2PMaxRttThreshold":100,)"
      R"("P2PMinRttThreshold":10,"P2PNegotiationTimeout":12000,"SFU2P2PProbeNetworkInterval":48,)"
      R"("SFU2P2PProbeNetworkPeriod":5000,"SFU2P2PSwitchWeakThreshold":0.29999999999999999,)"
      R"("SFULost":0.0089999999999999993,"SFURttRelay":20,"SwitchP2PByNetworkQuality":false,)"
      R"("SwitchSFUByNetworkQuality":false},"sctp":{"assoc_rtx_max":-1,"heartbeat_interval":-1,)"
      R"("initial_cwnd":-1,"min_cwnd":-1,"path_rtx_max":-1,"rto_coef":-1,"rto_initial":-1,)"
      R"("rto_max":-1,"rto_min":-1,"rtt_avg":-1,"rtt_var":-1,"sack_freq":-1},)"
      R"("srtpProfile":1,"transportStatsFreq":{"transport_stats_freq_high":1000,)"
      R"("transport_stats_freq_low":5000}})";
  EXPECT_EQ(defaults + "\n", SignalingClientConfig::ToJson(SignalingClientConfig()));
  const std::string full =
      R"({"clientTimeoutConfig":{"get_access_timeout":101,"get_config_timeout":102,)"
      R"("ice_timeout":103,"print_stats_interval":104,"update_cache_timeout":105},)"
      R"("dataChannelType":1,"edgeGetAccess":true,"enableHttpQuic":true,"enableNetworkDetect":false,)"
      R"("ice":{"continual_gathering_policy":107,"discard_invalid_nodes_after_last_update":108,)"
      R"("enable_nat64_prefix":false,"enable_nat64_resolve":false,"enable_try_connect_invalid_nodes":true,)"
      R"("ice_switch_fast_when_net_changed":false,"ice_timeout":109,"media_timeout":110,)"
      R"("nat64_prefixes":["h-nat64_prefixes"],"p2p_socket_recv_buffer_size":111,)"
      R"("p2p_socket_send_buffer_size":112,"renominate_when_prflx_change":113,)"
      R"("robust_stable_ping_interval":114,"robust_stablizing_ping_internval":115,)"
      R"("socket_recv_buffer_size":116,"socket_send_buffer_size":117,"stabilizing_ping_interval":118,)"
      R"("stable_ping_interval":119,"unreliable_as_writable":false},"interruptStateConfig":{"connected_state_threshold":120,)"
      R"("interrupted_state_threshold":121},"kcp":{"kcp_loop_interval":122,"kcp_mtu":123,)"
      R"("kcp_snd_max_trans":124,"p2p_kcp_rcv_timeout":125,"p2p_rtm_rcv_timeout":126,)"
      R"("p2s_kcp_rcv_timeout":127,"p2s_rtm_rcv_timeout":128},"lanNetDetectInfo":{"enable_net_detect":true,)"
      R"("net_detect_max_ttl":129,"net_detect_qos_threshold":130,"net_detect_send_packets":131},)"
      R"("multi_link":{"audio":true,"message":true,"screen_audio":true,"screen_video":false,)"
      R"("video":false},"netDetectInfo":{"enable_net_detect":false,"net_detect_hosts":["h-net_detect_hosts"],)"
      R"("net_detect_interval":132},"p2pSwitchConfig":{"EnableNATProbe":true,)"
      R"("EnableSmoothOnNetworkChange":false,"NATProbeTimeout":133,"NormalNetworkQualityLevel":134,)"
      R"("P2P2SFUNetworkProbePeriod":135,"P2P2SFUNormalNetworkProbeInterval":136,)"
      R"("P2P2SFUWeakNetworkProbeInterval":137,"P2PEnableCellularIpv6":false,)"
      R"("P2PEnableIpv6":false,"P2PEnableSmoothSwitch":true,"P2PMaxRestartTimes":138,)"
      R"("P2PMaxRttThreshold":139,"P2PMinRttThreshold":140,"P2PNegotiationTimeout":141,)"
      R"("SFU2P2PProbeNetworkInterval":142,"SFU2P2PProbeNetworkPeriod":143,"SFU2P2PSwitchWeakThreshold":0.25,)"
      R"("SFULost":0.5,"SFURttRelay":144,"SwitchP2PByNetworkQuality":true,"SwitchSFUByNetworkQuality":true},)"
      R"("sctp":{"assoc_rtx_max":145,"heartbeat_interval":146,"initial_cwnd":147,)"
      R"("min_cwnd":148,"path_rtx_max":149,"rto_coef":150,"rto_initial":151,"rto_max":152,)"
      R"("rto_min":153,"rtt_avg":154,"rtt_var":155,"sack_freq":156},"srtpProfile":7,)"
      R"("transportStatsFreq":{"transport_stats_freq_high":158,"transport_stats_freq_low":159}})";
  SignalingClientConfig record;
  ASSERT_TRUE(SignalingClientConfig::Parse(record, full));
  EXPECT_EQ(full + "\n", SignalingClientConfig::ToJson(record));
  // A few members by name, so that a key read into a neighbour shows.
  EXPECT_EQ(101, record.client_timeout_config.get_access_timeout);
  EXPECT_EQ(std::vector<std::string>{"h-nat64_prefixes"}, record.ice.nat64_prefixes);
  EXPECT_TRUE(record.multi_link.screen_audio.has_value && record.multi_link.screen_audio.value);
  EXPECT_DOUBLE_EQ(0.5, record.p2p_switch_config.sfu_lost);
  EXPECT_EQ(1, record.data_channel_type);
}

}  // namespace
}  // namespace vedodado::testing
