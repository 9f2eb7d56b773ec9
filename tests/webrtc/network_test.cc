#include <gtest/gtest.h>
#include <net/if.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "tests/fakes/scoped_temp_dir.h"
#include "webrtc/rtc_base/network.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace rtc {
namespace {

TEST(NetworkTest, AdapterTypesFromSysClassNet) {
  corvane_test::ScopedTempDir dir;
  ASSERT_TRUE(dir.valid());
  auto write = [&](const std::string& iface, const std::string& file, const std::string& text) {
    std::filesystem::create_directories(dir.path() + "/" + iface);
    std::ofstream(dir.path() + "/" + iface + "/" + file) << text;
  };
  write("wlp2s0", "uevent", "DEVTYPE=wlan\nINTERFACE=wlp2s0\n");
  write("mobile0", "uevent", "DEVTYPE=wwan\n");
  write("vpn0", "tun_flags", "0x1001\n");
  write("enp3s0", "type", "1\n");
  write("wg0", "type", "65534\n");
  struct Case {
    const char* name;
    unsigned flags;
    AdapterType type;
  };
  const Case cases[] = {
      {"lo", IFF_LOOPBACK, ADAPTER_TYPE_LOOPBACK}, {"wlp2s0", 0, ADAPTER_TYPE_WIFI},
      {"mobile0", 0, ADAPTER_TYPE_CELLULAR},       {"vpn0", 0, ADAPTER_TYPE_VPN},
      {"wg0", 0, ADAPTER_TYPE_VPN},                {"enp3s0", 0, ADAPTER_TYPE_ETHERNET},
      {"strange0", 0, ADAPTER_TYPE_UNKNOWN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BasicNetworkManager::GetAdapterTypeFromName(c.name, c.flags, dir.path()), c.type)
        << c.name;
  }
  EXPECT_STREQ(AdapterTypeToString(ADAPTER_TYPE_LOOPBACK), "unknown");
  EXPECT_STREQ(AdapterTypeToString(ADAPTER_TYPE_CELLULAR), "cellular");
}

TEST(NetworkTest, EnumeratesTheLoopbackInterface) {
  AutoThread thread;
  BasicNetworkManager manager;
  int changes = 0;
  struct Listener : sigslot::has_slots<> {
    int* n;
    void On() { ++*n; }
  } listener;
  listener.n = &changes;
  manager.SignalNetworksChanged.connect(&listener, &Listener::On);
  manager.StartUpdating();
  int64_t deadline = TimeMillis() + 5000;
  while (changes == 0 && TimeMillis() < deadline) thread.ProcessMessages(5);
  ASSERT_GE(changes, 1);
  std::vector<const Network*> networks;
  manager.GetNetworks(&networks);
  bool loopback = false;
  for (const Network* n : networks) {
    if (n->type() == ADAPTER_TYPE_LOOPBACK && n->GetBestIP().ToString() == "127.0.0.1") {
      loopback = true;
      EXPECT_GT(n->id(), 0);
    }
  }
  EXPECT_TRUE(loopback);
  manager.StopUpdating();
}

}  // namespace
}  // namespace rtc
