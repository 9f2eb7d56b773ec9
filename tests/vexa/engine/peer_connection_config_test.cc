#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "p2p/client/basic_port_allocator.h"
#include "src/vexa/engine/webrtc/pc/peer_connection_config.h"
#include "tests/fakes/fake_network_manager.h"

namespace {

using webrtc::PeerConnectionInterface;
using webrtc::RTCConfiguration;
using webrtc::RTCErrorType;

TEST(PeerConnectionConfigTest, RegatherRangeNeedsContinualGathering) {
  RTCConfiguration c;
  c.ice_regather_interval_range = PeerConnectionInterface::PortRange{1000, 2000};
  webrtc::RTCError error = webrtc::ValidateConfiguration(c);
  EXPECT_EQ(error.type(), RTCErrorType::INVALID_PARAMETER);
  EXPECT_STREQ(error.message(),
               "ice_regather_interval_range specified but continual gathering policy is "
               "GATHER_ONCE");
  c.continual_gathering_policy = PeerConnectionInterface::GATHER_CONTINUALLY;
  EXPECT_TRUE(webrtc::ValidateConfiguration(c).ok());
  EXPECT_TRUE(webrtc::ValidateConfiguration(RTCConfiguration()).ok());
}

TEST(PeerConnectionConfigTest, IceConfigCarriesSetValuesAndLeavesTheRestUnset) {
  RTCConfiguration c;
  cricket::IceConfig defaults = webrtc::ParseIceConfig(c);
  EXPECT_FALSE(defaults.receiving_timeout);
  EXPECT_FALSE(defaults.backup_connection_ping_interval);
  EXPECT_FALSE(defaults.ice_inactive_timeout);
  EXPECT_FALSE(defaults.ice_media_timeout);
  EXPECT_FALSE(defaults.socket_recv_buffer);
  EXPECT_FALSE(defaults.regather_all_networks_interval_range);
  EXPECT_FALSE(defaults.network_preference);
  EXPECT_EQ(defaults.continual_gathering_policy, cricket::GATHER_ONCE);

  c.ice_connection_receiving_timeout = 3000;
  c.ice_backup_candidate_pair_ping_interval = 7000;
  c.continual_gathering_policy = PeerConnectionInterface::GATHER_CONTINUALLY;
  c.ice_inactive_timeout = 12000;
  c.ice_media_timeout = 11000;
  c.socket_receive_buffer_size = 5242880;
  c.socket_send_buffer_size = 65536;
  c.stun_candidate_keepalive_interval = 2500;
  c.renominate_when_prflx_change = true;
  c.unreliable_as_writable = true;
  c.ice_regather_interval_range = PeerConnectionInterface::PortRange{100, 200};
  c.network_preference = rtc::ADAPTER_TYPE_WIFI;
  cricket::IceConfig ice = webrtc::ParseIceConfig(c);
  EXPECT_EQ(ice.receiving_timeout, 3000);
  EXPECT_EQ(ice.backup_connection_ping_interval, 7000);
  EXPECT_EQ(ice.continual_gathering_policy, cricket::GATHER_CONTINUALLY);
  EXPECT_EQ(ice.ice_inactive_timeout, 12000);
  EXPECT_EQ(ice.ice_media_timeout, 11000);
  EXPECT_EQ(ice.socket_recv_buffer, 5242880);
  EXPECT_EQ(ice.socket_send_buffer, 65536);
  EXPECT_EQ(ice.stun_keepalive_interval, 2500);
  EXPECT_TRUE(ice.renominate_when_prflx_change);
  EXPECT_TRUE(ice.unreliable_as_writable);
  ASSERT_TRUE(ice.regather_all_networks_interval_range);
  EXPECT_EQ(*ice.regather_all_networks_interval_range, std::make_pair(100, 200));
  EXPECT_EQ(ice.network_preference, static_cast<int>(rtc::ADAPTER_TYPE_WIFI));

  c.continual_gathering_policy = PeerConnectionInterface::GATHER_ONCE;
  EXPECT_EQ(webrtc::ParseIceConfig(c).continual_gathering_policy, cricket::GATHER_ONCE);
}

TEST(PeerConnectionConfigTest, CandidateFilterFollowsTheTransportType) {
  struct Case {
    PeerConnectionInterface::IceTransportsType type;
    uint32_t filter;
  };
  for (const Case& c : {Case{PeerConnectionInterface::kNone, 0u},
                        Case{PeerConnectionInterface::kRelay, 4u},
                        Case{PeerConnectionInterface::kNoHost, 6u},
                        Case{PeerConnectionInterface::kAll, 7u}}) {
    EXPECT_EQ(webrtc::CandidateFilterForIceTransportsType(c.type), c.filter)
        << "type " << static_cast<int>(c.type);
  }
}

TEST(PeerConnectionConfigTest, ChangesAreCheckedInOrder) {
  struct Case {
    const char* name;
    std::function<void(RTCConfiguration&)> change;
    bool closed;
    bool local;
    bool remote;
    RTCErrorType type;
    std::string text;
  };
  const std::string unsupported = "Modifying the configuration in an unsupported way";
  const std::vector<Case> cases = {
      {"closed", [](RTCConfiguration&) {}, true, false, false, RTCErrorType::INVALID_STATE,
       "SetConfiguration: PeerConnection is closed"},
      {"pool after local", [](RTCConfiguration& c) { c.ice_candidate_pool_size = 2; }, false, true,
       false, RTCErrorType::INVALID_MODIFICATION,
       "Can't change candidate pool size after calling SetLocalDescription"},
      {"media transport after remote", [](RTCConfiguration& c) { c.use_media_transport = true; },
       false, false, true, RTCErrorType::INVALID_MODIFICATION,
       "Can't change media_transport after calling SetRemoteDescription"},
      {"data media transport after local",
       [](RTCConfiguration& c) { c.use_media_transport_for_data_channels = true; }, false, true,
       false, RTCErrorType::INVALID_MODIFICATION,
       "Can't change media_transport_for_data_channels after calling SetLocalDescription"},
      {"crypto after local",
       [](RTCConfiguration& c) { c.crypto_options = webrtc::CryptoOptions(); }, false, true, false,
       RTCErrorType::INVALID_MODIFICATION,
       "Can't change crypto_options after calling SetLocalDescription"},
      {"receive buffer", [](RTCConfiguration& c) { c.socket_receive_buffer_size = 1; }, false,
       false, false, RTCErrorType::INVALID_MODIFICATION, unsupported},
      {"crypto before any description",
       [](RTCConfiguration& c) { c.crypto_options = webrtc::CryptoOptions(); }, false, false,
       false, RTCErrorType::INVALID_MODIFICATION, unsupported},
      {"conn id", [](RTCConfiguration& c) { c.conn_id = "x"; }, false, false, false,
       RTCErrorType::INVALID_MODIFICATION, unsupported},
      {"nat64 prefix", [](RTCConfiguration& c) { c.nat64_prefix = "64:ff9b::"; }, false, false,
       false, RTCErrorType::INVALID_MODIFICATION, unsupported},
      {"pool too large", [](RTCConfiguration& c) { c.ice_candidate_pool_size = 65536; }, false,
       false, false, RTCErrorType::INVALID_RANGE, ""},
      {"pool negative", [](RTCConfiguration& c) { c.ice_candidate_pool_size = -1; }, false, false,
       false, RTCErrorType::INVALID_RANGE, ""},
      {"unchanged",
       [](RTCConfiguration&) {}, false, false, false, RTCErrorType::NONE, ""},
  };
  RTCConfiguration current;
  for (const Case& c : cases) {
    RTCConfiguration requested = current;
    c.change(requested);
    auto result =
        webrtc::CheckConfigurationChange(current, requested, c.closed, c.local, c.remote);
    EXPECT_EQ(result.error().type(), c.type) << c.name;
    EXPECT_EQ(std::string(result.error().message()), c.text) << c.name;
  }
}

TEST(PeerConnectionConfigTest, ModifiableFieldsChangeAndTheOthersStay) {
  RTCConfiguration current;
  current.conn_id = "conn-1";
  current.socket_receive_buffer_size = 4096;
  RTCConfiguration requested = current;
  requested.servers.push_back({"stun:127.0.0.1:3478", {}, "", "", {}, "", {}, {}});
  requested.type = PeerConnectionInterface::kRelay;
  requested.ice_candidate_pool_size = 3;
  requested.ice_inactive_timeout = 9000;
  requested.active_reset_srtp_params = true;
  requested.unreliable_writable_mode = 2;
  auto result = webrtc::CheckConfigurationChange(current, requested, false, false, false);
  ASSERT_TRUE(result.ok()) << result.error().message();
  const RTCConfiguration& modified = result.value();
  EXPECT_EQ(modified, requested);
  EXPECT_EQ(modified.conn_id, "conn-1");
  EXPECT_EQ(modified.socket_receive_buffer_size, 4096);

  // An equal configuration is accepted unchanged.
  auto same = webrtc::CheckConfigurationChange(current, current, false, true, true);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same.value(), current);
}

TEST(PeerConnectionConfigTest, AllocatorSetUpFollowsTheConfiguration) {
  struct Case {
    const char* name;
    std::function<void(RTCConfiguration&)> change;
    uint32_t set;
    uint32_t cleared;
    uint32_t filter;
  };
  const uint32_t base = cricket::PORTALLOCATOR_ENABLE_SHARED_SOCKET |
                        cricket::PORTALLOCATOR_ENABLE_IPV6 |
                        cricket::PORTALLOCATOR_ENABLE_IPV6_ON_WIFI;
  const std::vector<Case> cases = {
      {"default", [](RTCConfiguration&) {}, base, 0, 7},
      {"no ipv6", [](RTCConfiguration& c) { c.disable_ipv6 = true; },
       base & ~uint32_t{cricket::PORTALLOCATOR_ENABLE_IPV6}, cricket::PORTALLOCATOR_ENABLE_IPV6, 7},
      {"no ipv6 on wifi", [](RTCConfiguration& c) { c.disable_ipv6_on_wifi = true; },
       base & ~uint32_t{cricket::PORTALLOCATOR_ENABLE_IPV6_ON_WIFI},
       cricket::PORTALLOCATOR_ENABLE_IPV6_ON_WIFI, 7},
      {"no tcp",
       [](RTCConfiguration& c) {
         c.tcp_candidate_policy = PeerConnectionInterface::kTcpCandidatePolicyDisabled;
       },
       base | cricket::PORTALLOCATOR_DISABLE_TCP, 0, 7},
      {"low cost",
       [](RTCConfiguration& c) {
         c.candidate_network_policy = PeerConnectionInterface::kCandidateNetworkPolicyLowCost;
       },
       base | cricket::PORTALLOCATOR_DISABLE_COSTLY_NETWORKS, 0, 7},
      {"no link local", [](RTCConfiguration& c) { c.disable_link_local_networks = true; },
       base | cricket::PORTALLOCATOR_DISABLE_LINK_LOCAL_NETWORKS, 0, 7},
      {"relay", [](RTCConfiguration& c) { c.type = PeerConnectionInterface::kRelay; }, base, 0, 4},
      {"no host", [](RTCConfiguration& c) { c.type = PeerConnectionInterface::kNoHost; }, base, 0,
       6},
  };
  corvane_test::FakeNetworkManager network;
  for (const Case& c : cases) {
    cricket::BasicPortAllocator allocator(&network);
    allocator.set_flags(cricket::PORTALLOCATOR_DISABLE_RELAY);
    RTCConfiguration configuration;
    configuration.max_ipv6_networks = 3;
    c.change(configuration);
    const uint32_t flags = webrtc::InitializePortAllocator_n(&allocator, {}, {}, configuration);
    EXPECT_EQ(flags, c.set | cricket::PORTALLOCATOR_DISABLE_RELAY) << c.name;
    EXPECT_EQ(allocator.flags(), flags) << c.name;
    EXPECT_EQ(allocator.flags() & c.cleared, 0u) << c.name;
    EXPECT_EQ(allocator.step_delay(), 50) << c.name;
    EXPECT_EQ(allocator.candidate_filter(), c.filter) << c.name;
    EXPECT_EQ(allocator.max_ipv6_networks(), 3) << c.name;
  }
}

TEST(PeerConnectionConfigTest, ReconfigurationSetsFilterAndServers) {
  corvane_test::FakeNetworkManager network;
  cricket::BasicPortAllocator allocator(&network);
  cricket::ServerAddresses stun = {rtc::SocketAddress("127.0.0.1", 3478)};
  EXPECT_TRUE(webrtc::ReconfigurePortAllocator_n(&allocator, stun, {},
                                                 PeerConnectionInterface::kNoHost, 0, true, false));
  EXPECT_EQ(allocator.candidate_filter(), 6u);
  EXPECT_EQ(allocator.stun_servers(), stun);
  EXPECT_TRUE(allocator.prune_turn_ports());
  EXPECT_FALSE(webrtc::ReconfigurePortAllocator_n(&allocator, stun, {},
                                                  PeerConnectionInterface::kAll, -1, false, false));
}

}  // namespace
