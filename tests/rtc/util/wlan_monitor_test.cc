#include "rtc/util/wlan_monitor/wlan_monitor_impl.h"

#include <linux/genetlink.h>
#include <linux/nl80211.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/route_link.h"
#include "platform/wireless_link.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/scoped_temp_dir.h"

namespace vedodado {
namespace {

constexpr uint16_t kNl80211Family = 0x1c;

void Attr(std::vector<uint8_t>* out, uint16_t type, const void* data, size_t size) {
  nlattr attr{};
  attr.nla_len = static_cast<uint16_t>(NLA_HDRLEN + size);
  attr.nla_type = type;
  const size_t start = out->size();
  out->resize(start + NLA_ALIGN(NLA_HDRLEN + size), 0);
  std::memcpy(out->data() + start, &attr, sizeof(attr));
  std::memcpy(out->data() + start + NLA_HDRLEN, data, size);
}

std::vector<uint8_t> GenlMessage(uint16_t type, uint8_t cmd, const std::vector<uint8_t>& attrs) {
  std::vector<uint8_t> out(NLMSG_LENGTH(GENL_HDRLEN), 0);
  out.insert(out.end(), attrs.begin(), attrs.end());
  nlmsghdr h{};
  h.nlmsg_len = static_cast<uint32_t>(out.size());
  h.nlmsg_type = type;
  std::memcpy(out.data(), &h, sizeof(h));
  genlmsghdr g{};
  g.cmd = cmd;
  std::memcpy(out.data() + NLMSG_HDRLEN, &g, sizeof(g));
  return out;
}

std::vector<uint8_t> Interface(const std::string& name, uint32_t mhz) {
  std::vector<uint8_t> attrs;
  Attr(&attrs, NL80211_ATTR_IFNAME, name.c_str(), name.size() + 1);
  if (mhz) Attr(&attrs, NL80211_ATTR_WIPHY_FREQ, &mhz, sizeof(mhz));
  return GenlMessage(kNl80211Family, NL80211_CMD_NEW_INTERFACE, attrs);
}

std::vector<uint8_t> Done() {
  std::vector<uint8_t> out(NLMSG_LENGTH(4), 0);
  nlmsghdr h{};
  h.nlmsg_len = static_cast<uint32_t>(out.size());
  h.nlmsg_type = NLMSG_DONE;
  std::memcpy(out.data(), &h, sizeof(h));
  return out;
}

// Answers the family lookup and the interface dump of nl80211.
class FakeGenl : public platform::NetlinkTransport {
 public:
  explicit FakeGenl(std::vector<std::pair<std::string, uint32_t>> interfaces)
      : interfaces_(std::move(interfaces)) {}
  bool Send(const void* data, size_t size) override {
    nlmsghdr h;
    if (size < sizeof(h)) return false;
    std::memcpy(&h, data, sizeof(h));
    if (h.nlmsg_type == GENL_ID_CTRL) {
      std::vector<uint8_t> attrs;
      const uint16_t id = kNl80211Family;
      Attr(&attrs, CTRL_ATTR_FAMILY_ID, &id, sizeof(id));
      replies_.push_back(GenlMessage(GENL_ID_CTRL, CTRL_CMD_NEWFAMILY, attrs));
    } else if (h.nlmsg_type == kNl80211Family) {
      std::vector<uint8_t> all;
      for (const auto& [name, mhz] : interfaces_) {
        auto m = Interface(name, mhz);
        all.insert(all.end(), m.begin(), m.end());
      }
      replies_.push_back(all);
      replies_.push_back(Done());
    } else {
      return false;
    }
    return true;
  }
  ssize_t Receive(uint8_t* buffer, size_t capacity, int) override {
    if (replies_.empty()) return 0;
    auto next = std::move(replies_.front());
    replies_.pop_front();
    if (next.size() > capacity) return -1;
    std::memcpy(buffer, next.data(), next.size());
    return static_cast<ssize_t>(next.size());
  }
  void Interrupt() override {}

 private:
  std::vector<std::pair<std::string, uint32_t>> interfaces_;
  std::deque<std::vector<uint8_t>> replies_;
};

class WlanMonitorTest : public ::testing::Test {
 protected:
  void Write(const std::string& path, const std::string& text) {
    const std::string full = dir_.path() + path;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full) << text;
  }
  void Wireless(const std::string& rows) {
    Write("/proc/net/wireless",
          "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
          " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n" +
              rows);
  }
  WlanMonitorImpl Monitor(uint32_t wlan0_mhz) {
    std::vector<std::pair<std::string, uint32_t>> interfaces = {{"wlan9", 2412},
                                                                {"wlan0", wlan0_mhz}};
    return WlanMonitorImpl(platform::SystemRoot{dir_.path()},
                           [interfaces]() { return std::make_unique<FakeGenl>(interfaces); });
  }
  corvane_test::ScopedTempDir dir_;
};

TEST_F(WlanMonitorTest, BandFollowsTheConnectedInterfacesFrequency) {
  Wireless(" wlan0: 0000   70.  -47.  -256        0      0      0      0      0        0\n");
  Write("/sys/class/net/wlan0/operstate", "up\n");
  const struct {
    uint32_t mhz;
    int32_t band;
  } cases[] = {{5180, 2}, {2412, 1}, {2484, 1}, {5170, 2}, {5955, 0}, {5865, 2}, {2485, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Monitor(c.mhz).GetFrequencyBand(), c.band) << c.mhz;
  }
  EXPECT_EQ(Monitor(5180).GetSignalStrength(), -47);
}

TEST_F(WlanMonitorTest, NoConnectedWirelessAnswersUnknown) {
  testing::LogCapture logs;
  Wireless(" wlan0: 0000   70.  -47.  -256        0      0      0      0      0        0\n");
  Write("/sys/class/net/wlan0/operstate", "down\n");
  WlanMonitorImpl monitor = Monitor(5180);
  EXPECT_EQ(monitor.GetFrequencyBand(), 0);
  EXPECT_EQ(monitor.GetSignalStrength(), 0);
  const auto lines = logs.Matching("GetWlanConnectionInfo rror:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "GetWlanConnectionInfo rror:no connected wlan");
  EXPECT_EQ(lines[0].tag, "WlanMonitor");
}

TEST_F(WlanMonitorTest, SignalOutsideTheValidRangeIsZero) {
  Write("/sys/class/net/wlan0/operstate", "up\n");
  const struct {
    const char* level;
    int32_t dbm;
  } cases[] = {{"-100.", -100}, {"-30.", -30}, {"-29.", 0}, {"-101.", 0}, {"0", 0}, {"60.", 0}};
  for (const auto& c : cases) {
    Wireless(std::string(" wlan0: 0000   70.  ") + c.level + "  -256  0 0 0 0 0  0\n");
    EXPECT_EQ(Monitor(2412).GetSignalStrength(), c.dbm) << c.level;
  }
}

TEST(WlanBandsTest, Ranges) {
  EXPECT_TRUE(IsValidWifiSignalLevel(-100));
  EXPECT_FALSE(IsValidWifiSignalLevel(-101));
  EXPECT_FALSE(IsWifiBand24GHz(2411));
  EXPECT_TRUE(IsWifiBand5GHz(5160));
  EXPECT_FALSE(IsWifiBand5GHz(5866));
}

// The live machine answers without failing (no Wi-Fi here: unknown).
TEST(WlanMonitorLiveTest, AnswersOnTheLiveSystem) {
  WlanMonitorImpl monitor;
  const int32_t band = monitor.GetFrequencyBand();
  EXPECT_TRUE(band >= 0 && band <= 2);
  const int32_t level = monitor.GetSignalStrength();
  EXPECT_TRUE(level == 0 || IsValidWifiSignalLevel(level));
}

}  // namespace
}  // namespace vedodado
