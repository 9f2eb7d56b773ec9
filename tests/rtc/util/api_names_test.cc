#include "rtc/util/api_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>

namespace vedodado {
namespace {

struct NameCase {
  int32_t id;
  const char* name;
};

TEST(ApiNameOfTest, SpotChecks) {
  const NameCase cases[] = {
      {0, "JoinRoom"},
      {1, "LeaveRoom"},
      {6, "SetRtcRoomEventHandler"},
      {7, "setChannelProfile"},
      {26, "SetVoiceReverbType"},
      {27, "unknow_api"},
      {30, "unknow_api"},
      {31, "StartVideoCapture"},
      {33, "UpdateCloudRending"},
      {41, "setupRemoteVideo"},
      {42, "unknow_api"},
      {43, "removeAllRemoteVideo"},
      {50, "unknow_api"},
      {80, "unknow_api"},
      {81, "unknow_api"},
      {82, "EnableSpatialAudio"},
      {115, "setVideoSourceHWDeviceContext"},
      {127, "SetCustomUserRole"},
      {128, "unknow_api"},
      {129, "SetBusinessId"},
      {135, "SetAudioGameRecvdMode"},
      {142, "FollowSystemPlaybackDevice"},
      {147, "enableExternalSoundCard"},
      {174, "SetRtcRoomEventHandler"},
      {225, "ReloadConnectionParameters"},
      {226, "unknow_api"},
      {236, "unknow_api"},
      {247, "unknow_api"},
      {248, "StartASR"},
      {283, "StartEchoTest"},
      {284, "StopEchoTest"},
      {285, "unknow_api"},
      {1000, "unknow_api"},
      {-1, "unknow_api"},
      {std::numeric_limits<int32_t>::min(), "unknow_api"},
      {std::numeric_limits<int32_t>::max(), "unknow_api"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApiNameOf(c.id), c.name) << "api id " << c.id;
  }
}

TEST(CallbackNameOfTest, SpotChecks) {
  const NameCase cases[] = {
      {0, "OnRoomStateChanged"},
      {3, "OnError"},
      {26, "onUserPublishStream"},
      {58, "OnStreamMixingEvent"},
      {59, "unknow_callback"},
      {60, "OnPerformanceAlarms"},
      {81, "OnSocks5ProxyStats"},
      {104, "onSEIStreamUpdate"},
      {106, "onEchoTestResult"},
      {128, "onEchoTestResult"},
      {138, "OnServerMessageSendResult"},
      {139, "unknow_callback"},
      {143, "unknow_callback"},
      {144, "OnSEIMessageReceived"},
      {146, "unknow_callback"},
      {154, "GetMaxSubscribeLayer"},
      {157, "OnPlayPublicStreamResult"},
      {158, "unknow_callback"},
      {159, "unknow_callback"},
      {160, "OnCreateRoomStateChanged"},
      {161, "unknow_callback"},
      {-5, "unknow_callback"},
      {std::numeric_limits<int32_t>::min(), "unknow_callback"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CallbackNameOf(c.id), c.name) << "callback id " << c.id;
  }
}

// Walks the whole range: catches a dropped or shifted entry anywhere, since a
// shift either changes the number of named slots or creates a duplicate name.
struct TableShape {
  const char* what;
  std::string (*name_of)(int32_t);
  int32_t max_id;
  const char* unknown;
  size_t named;
  std::set<std::string> shared;  // names legitimately held by two ids
};

TEST(NameTablesTest, NamedSlotsAreDistinctExceptTheSharedOnes) {
  const TableShape shapes[] = {
      {"api", &ApiNameOf, kMaxApiId, kUnknownApiName, 254, {"SetRtcRoomEventHandler"}},
      {"callback", &CallbackNameOf, kMaxCallbackId, kUnknownCallbackName, 152, {"onEchoTestResult"}},
  };
  for (const auto& s : shapes) {
    std::map<std::string, int> uses;
    size_t named = 0;
    for (int32_t id = 0; id <= s.max_id; ++id) {
      const std::string name = s.name_of(id);
      ASSERT_FALSE(name.empty()) << s.what << " " << id;
      if (name == s.unknown) continue;
      ++named;
      ++uses[name];
    }
    EXPECT_EQ(named, s.named) << s.what;
    for (const auto& [name, count] : uses) {
      EXPECT_EQ(count, s.shared.count(name) ? 2 : 1) << s.what << " " << name;
    }
  }
}

}  // namespace
}  // namespace vedodado
