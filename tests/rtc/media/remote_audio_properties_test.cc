// The remote audio properties report: the peer connection's volumes of the
// received streams, named by component 20's stream keys, reach the event
// bus as callback 93 while the audio properties switch is on.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/engine/room_event_payloads.h"
#include "rtc/engine/stats_report_sources.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/media_control_configer.h"
#include "rtc/media/remote_audio_properties_report.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"

namespace vedodado {
namespace {

class FixedStreamKeys : public StreamInfoSource {
 public:
  void CollectStreamInfos(StreamInfoMap& infos) override {
    StreamInfoRecord bob;
    bob.room_id = "room-1";
    bob.user_id = "bob";
    infos["bob-main"] = bob;
    StreamInfoRecord carol;
    carol.room_id = "room-1";
    carol.user_id = "carol";
    carol.is_screen = true;
    infos["carol-screen"] = carol;
  }
};

struct PostedReport {
  std::vector<std::string> lines;  // "<room> <user> <index> <linear> <nonlinear> <vad>"
  int32_t total = -1;
};

class RemoteAudioPropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VedodAdoConfig::ClearGlobals();
    context_ = std::make_shared<EngineContext>();
    context_->Init();
    VedodAdoConfig::Create(context_);
    MediaControlConfiger::Create(context_);
    GetMediaControlConfiger(context_)->SetAudioPropertiesReportEnabled(true);
    context_->SetComponent<StreamInfoSource>(kComponentManager20,
                                             std::make_shared<FixedStreamKeys>());
    SubscribeEvent(
        kBusEventEngineCallback,
        [this](const BusEvent& event) {
          auto infos = GetArg<std::vector<OwnedRemoteAudioProperties>>(event,
                                                                        "audio_properties_infos");
          auto total = GetArg<int32_t>(event, "total_remote_volume");
          if (!infos || !total) return;
          PostedReport report;
          report.total = *total;
          for (const OwnedRemoteAudioProperties& owned : *infos) {
            const RemoteAudioPropertiesInfo& i = owned.view();
            report.lines.push_back(std::string(i.stream_key.room_id) + " " +
                                   i.stream_key.user_id + " " +
                                   std::to_string(i.stream_key.stream_index) + " " +
                                   std::to_string(i.audio_properties_info.linear_volume) + " " +
                                   std::to_string(i.audio_properties_info.nonlinear_volume) + " " +
                                   std::to_string(i.audio_properties_info.vad));
          }
          std::lock_guard<std::mutex> lock(mutex_);
          posted_.push_back(report);
        },
        "remote_audio_properties_test", context_);
  }
  void TearDown() override {
    UnsubscribeEvent(kBusEventEngineCallback, "remote_audio_properties_test", context_);
    MediaControlConfiger::Destroy(context_);
    context_->Shutdown();
    VedodAdoConfig::Destroy(context_);
    ContextRegistry::Instance().Remove(context_->handle());
    VedodAdoConfig::ClearGlobals();
  }
  std::vector<PostedReport> Posted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
  }

  std::shared_ptr<EngineContext> context_;
  std::mutex mutex_;
  std::vector<PostedReport> posted_;
};

TEST(RemoteAudioVolumeTest, LinearAndNonlinearVolumes) {
  struct Case {
    int32_t volume;
    int32_t linear;
    int32_t nonlinear;
  };
  const std::vector<Case> cases = {{32767, 255, 0}, {0, 0, -127}, {3277, 25, -19}, {1, 0, -90}};
  for (const Case& c : cases) {
    EXPECT_EQ(RemoteAudioLinearVolume(c.volume), c.linear) << c.volume;
    EXPECT_EQ(RemoteAudioNonlinearVolume(c.volume), c.nonlinear) << c.volume;
  }
}

TEST_F(RemoteAudioPropertiesTest, KnownStreamsAreReportedInOrderWithTheTotal) {
  RemoteAudioVolumeReport report;
  report.streams.push_back({"carol-screen", 32767, {}, 1});
  report.streams.push_back({"stranger", 100, {}, 0});
  report.streams.push_back({"bob-main", 3277, {}, 0});
  report.total_volume = 16384;
  ReportRemoteAudioProperties(context_, report);
  const std::vector<PostedReport> posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].lines,
            (std::vector<std::string>{"room-1 carol 1 255 0 1", "room-1 bob 0 25 -19 0"}));
  EXPECT_EQ(posted[0].total, 127);
}

TEST_F(RemoteAudioPropertiesTest, NothingIsPostedWithTheSwitchOffOrAnEmptyReport) {
  RemoteAudioVolumeReport report;
  report.streams.push_back({"stranger", 100, {}, 0});
  report.total_volume = 32767;
  // Unknown keys still post the total with an empty list.
  ReportRemoteAudioProperties(context_, report);
  ASSERT_EQ(Posted().size(), 1u);
  EXPECT_TRUE(Posted()[0].lines.empty());
  EXPECT_EQ(Posted()[0].total, 255);
  ReportRemoteAudioProperties(context_, RemoteAudioVolumeReport());
  GetMediaControlConfiger(context_)->SetAudioPropertiesReportEnabled(false);
  ReportRemoteAudioProperties(context_, report);
  context_->RemoveComponent(kComponentManager20);
  GetMediaControlConfiger(context_)->SetAudioPropertiesReportEnabled(true);
  ReportRemoteAudioProperties(context_, report);
  EXPECT_EQ(Posted().size(), 1u);
}

}  // namespace
}  // namespace vedodado
