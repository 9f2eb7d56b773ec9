// What the stored configuration keeps and drops, and the lenient rule of the
// LAN detection section.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vedodado::testing
