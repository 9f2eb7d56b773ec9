#include <gtest/gtest.h>

#include "p2p/base/ice_transport_internal.h"
#include "p2p/base/multi_link_config.h"

namespace cricket {
namespace {

TEST(IceConfigTest, UnsetFieldsReadAsDefaults) {
  IceConfig config;
  const int got[] = {
      config.receiving_timeout_or_default(),
      config.backup_connection_ping_interval_or_default(),
      config.stable_writable_connection_ping_interval_or_default(),
      config.weak_or_stabilizing_writable_connection_ping_interval_or_default(),
      config.socket_recv_buffer_or_default(),
      config.socket_send_buffer_or_default(),
      config.regather_on_failed_networks_interval_or_default(),
      config.receiving_switching_delay_or_default(),
      config.ice_check_interval_strong_connectivity_or_default(),
      config.ice_check_interval_weak_connectivity_or_default(),
      config.ice_check_min_interval_or_default(),
      config.ice_unwritable_timeout_or_default(),
      config.ice_unwritable_min_checks_or_default(),
      config.ice_inactive_timeout_or_default(),
      config.ice_media_timeout_or_default(),
      config.stun_keepalive_interval_or_default(),
  };
  const int want[] = {2500, 25000, 2500, 900, 8192, 8192, 300000, 1000,
                      480,  48,    -1,   5000, 5,   6000, 0,     10000};
  ASSERT_EQ(std::size(got), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(got[i], want[i]) << i;
  EXPECT_EQ(config.default_nomination_mode, NominationMode::SEMI_AGGRESSIVE);
  EXPECT_EQ(config.continual_gathering_policy, GATHER_ONCE);
}

TEST(IceConfigTest, StoredValuesAreNotClampedAndConstructorMarksItsFields) {
  IceConfig zero;
  zero.ice_unwritable_timeout = 0;
  EXPECT_EQ(zero.ice_unwritable_timeout_or_default(), 0);

  IceConfig config(100, 200, GATHER_CONTINUALLY, true, 300, true, 400, 500);
  EXPECT_EQ(config.receiving_timeout, 100);
  EXPECT_EQ(config.backup_connection_ping_interval, 200);
  EXPECT_EQ(config.stable_writable_connection_ping_interval, 300);
  EXPECT_EQ(config.regather_on_failed_networks_interval, 400);
  EXPECT_EQ(config.receiving_switching_delay, 500);
  EXPECT_TRUE(config.continual_gathering());
  EXPECT_TRUE(config.presume_writable_when_fully_relayed);
  EXPECT_FALSE(config.weak_or_stabilizing_writable_connection_ping_interval);
  EXPECT_FALSE(config.ice_unwritable_timeout);
  EXPECT_EQ(config.default_nomination_mode, NominationMode::SEMI_AGGRESSIVE);
}

TEST(MultiLinkConfigTest, JsonEqualityAndEmptiness) {
  MultiLinkConfig none;
  EXPECT_EQ(none.ToJson(), "{}");
  EXPECT_TRUE(none.IsAllOff());
  EXPECT_TRUE(none.NoneEnabled());

  MultiLinkConfig some;
  some.message = {true, true};
  some.video = {true, false};
  EXPECT_EQ(some.ToJson(), "{\"video\":false,\"message\":true}");
  EXPECT_FALSE(some.NoneEnabled());

  MultiLinkConfig all;
  all.message = {true, false};
  all.screen_video = {true, true};
  all.audio = {true, true};
  all.screen_audio = {true, false};
  all.video = {true, true};
  EXPECT_EQ(all.ToJson(),
            "{\"audio\":true,\"video\":true,\"screen_audio\":false,"
            "\"screen_video\":true,\"message\":false}");

  MultiLinkConfig only_false;
  only_false.audio = {true, false};
  EXPECT_FALSE(only_false.IsAllOff());
  EXPECT_TRUE(only_false.NoneEnabled());

  MultiLinkConfig a, b;
  a.origin = 1;
  b.origin = 2;
  EXPECT_NE(a, b);
  b.origin = 1;
  a.video.value = true;  // absent: the stored value does not count
  EXPECT_EQ(a, b);
  a.video.has_value = true;
  EXPECT_NE(a, b);
  b.video = {true, true};
  EXPECT_EQ(a, b);
  b.video.value = false;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace cricket

#include "p2p/base/p2p_transport_channel.h"
#include "p2p/client/basic_port_allocator.h"
#include "tests/fakes/fake_network_manager.h"
#include "webrtc/rtc_base/thread.h"

namespace cricket {
namespace {

class MultiLinkMergeTest : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  MultiLinkMergeTest() : allocator_(&nm_), channel_("t", 1, &allocator_) {
    channel_.SignalMultiLinkConfigChanged.connect(this, &MultiLinkMergeTest::OnChanged);
  }
  void OnChanged(IceTransportInternal*, const MultiLinkConfig& c) { signalled_.push_back(c); }
  static MultiLinkConfig Video(bool on, int origin) {
    MultiLinkConfig c;
    c.video = {true, on};
    c.origin = origin;
    return c;
  }

  rtc::AutoThread thread_;
  corvane_test::FakeNetworkManager nm_;
  BasicPortAllocator allocator_;
  P2PTransportChannel channel_;
  std::vector<MultiLinkConfig> signalled_;
};

TEST_F(MultiLinkMergeTest, OriginsDecidePrecedence) {
  channel_.SetMultiLinkConfig(Video(true, 1));
  ASSERT_EQ(signalled_.size(), 1u);
  EXPECT_EQ(signalled_[0].origin, 4);
  EXPECT_TRUE(signalled_[0].video.value);
  channel_.SetMultiLinkConfig(Video(false, 0));  // lower origin: ignored
  EXPECT_EQ(signalled_.size(), 1u);
  EXPECT_TRUE(channel_.GetMultiLinkConfig().video.value);
  channel_.SetMultiLinkConfig(MultiLinkConfig());  // nothing present
  EXPECT_EQ(signalled_.size(), 1u);
  channel_.SetMultiLinkConfig(Video(false, 1));
  ASSERT_EQ(signalled_.size(), 2u);
  EXPECT_FALSE(channel_.GetMultiLinkConfig().video.value);
  EXPECT_TRUE(channel_.GetMultiLinkConfig().video.has_value);
  channel_.SetMultiLinkConfig(Video(false, 1));  // unchanged value still counts
  EXPECT_EQ(signalled_.size(), 3u);
  EXPECT_FALSE(channel_.GetMultiLinkConfig().audio.has_value);
  EXPECT_EQ(channel_.GetMultiLinkConfig().origin, kMultiLinkMergedOrigin);
}

TEST_F(MultiLinkMergeTest, ConfigurationRulesOfTheChannel) {
  IceConfig config = channel_.config();
  config.stable_writable_connection_ping_interval = 0;  // ignored
  config.weak_or_stabilizing_writable_connection_ping_interval = -5;  // ignored
  config.ice_unwritable_timeout = 0;
  config.network_preference = rtc::ADAPTER_TYPE_CELLULAR;
  channel_.SetIceConfig(config);
  EXPECT_EQ(channel_.config().stable_writable_connection_ping_interval, 2500);
  EXPECT_FALSE(channel_.config().weak_or_stabilizing_writable_connection_ping_interval);
  EXPECT_EQ(channel_.config().ice_unwritable_timeout_or_default(), 0);
  EXPECT_EQ(channel_.config().network_preference, rtc::ADAPTER_TYPE_CELLULAR);
  EXPECT_TRUE(channel_.config().presume_writable_when_fully_relayed);
  // Empty credentials never start gathering.
  channel_.SetIceParameters(IceParameters("", "", false));
  channel_.MaybeStartGathering();
  EXPECT_EQ(channel_.gathering_state(), kIceGatheringNew);
  // The tiebreaker may change while no port exists.
  channel_.SetIceTiebreaker(42);
  EXPECT_EQ(channel_.tiebreaker(), 42u);
  EXPECT_EQ(channel_.DefaultDscpValue(), -1);
  channel_.SetOption(rtc::Socket::OPT_DSCP, 46);
  EXPECT_EQ(channel_.DefaultDscpValue(), 46);
  int value = 0;
  EXPECT_TRUE(channel_.GetOption(rtc::Socket::OPT_DSCP, &value));
  EXPECT_EQ(value, 46);
  EXPECT_FALSE(channel_.GetOption(rtc::Socket::OPT_RCVBUF, &value));
}

}  // namespace
}  // namespace cricket
