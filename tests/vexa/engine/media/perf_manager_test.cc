#include "src/vexa/engine/media/vx_perf_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

using corvane_test::RtcLogCapture;

// Answers what the test sets.
class ScriptedOveruseSource : public VXLayerOveruseSource {
 public:
  int32_t check(int64_t) override { return answer; }
  int32_t encode_usage() const override { return usage; }
  int32_t answer = 0;
  int32_t usage = 50;
};

struct Layer {
  int32_t w, h, fps;
};

class PerfRig {
 public:
  PerfRig() { context.settings().video_send.perf_manager_enable = true; }

  // A stream whose layers each have their own encoder configuration (30 fps,
  // max bitrate 1 Mbps) and overuse source; the last layer's source is
  // returned (the highest layer when layers grow).
  ScriptedOveruseSource* Stream(int32_t id, int32_t content_type, std::vector<Layer> layers) {
    context.add_video_send_stream(id, layers.size(), layers.size());
    VXVideoSendInfo& send = *context.find_video_send_info(id);
    send.content_type = content_type;
    send.stream_flag = 1;
    ScriptedOveruseSource* last = nullptr;
    for (size_t i = 0; i < layers.size(); ++i) {
      send.perf_layers.push_back({1000, layers[i].fps, layers[i].w, layers[i].h, true});
      send.encoder_configs.push_back({1000000, 30});
      send.encode_engine_cfg_index_map[i] = static_cast<int32_t>(i);
      auto source = std::make_shared<ScriptedOveruseSource>();
      last = source.get();
      send.overuse_sources.push_back(source);
    }
    return last;
  }
  int64_t Request(int32_t id) { return context.find_video_send_info(id)->adapt_request.load(); }

  VXGlobalContext context;
};

constexpr int32_t kCamera = 1;
constexpr int32_t kScreen = 2;
const std::vector<Layer> kSimulcast = {{320, 180, 15}, {1280, 720, 30}};
const std::vector<Layer> kSingle = {{1280, 720, 30}};

TEST(PerfManagerTest, StandsAsideWhenOffOrWhenTheControllerPublished) {
  EXPECT_FALSE(VXPerfManager(nullptr, 2000).on_timer(0));
  for (int mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode);
    PerfRig rig;
    rig.Stream(kCamera, 0, kSimulcast)->answer = 1;
    if (mode == 0) rig.context.settings().video_send.perf_manager_enable = false;
    if (mode == 1) rig.context.set_unit_states({0, 0x42, 0, true});
    VXPerfManager manager(&rig.context, 2000);
    RtcLogCapture log;
    EXPECT_TRUE(manager.on_timer(1000));
    EXPECT_EQ(rig.Request(kCamera), 0);
    EXPECT_FALSE(log.Contains("PerfMngr"));
  }
}

TEST(PerfManagerTest, DecisionRules) {
  struct Case {
    const char* name;
    int32_t screen_answer;  // -1: no screen stream
    int32_t screen_usage;
    int32_t screen_fps;     // first layer's target frame rate
    int32_t camera_answer;  // -1: no camera stream
    std::vector<Layer> camera_layers;
    int64_t want_screen, want_camera;
    const char* log_text;
  };
  const Case cases[] = {
      {"screen over, camera gives way", 1, 95, 15, 0, kSimulcast, 0, 1,
       "screen report performance overused, and camera stream downgrade"},
      {"screen over, camera single layer", 1, 95, 15, 0, kSingle, 1, 0,
       "screen report performance overused, and screen stream downgrade"},
      {"screen over, camera too small", 1, 95, 15, 0, {{160, 90, 15}, {320, 180, 15}}, 1, 0,
       "screen stream downgrade"},
      {"camera over", -1, 0, 0, 1, kSimulcast, 0, 1,
       "camera report performance overused, and camera stream downgrade"},
      {"camera over, single layer", -1, 0, 0, 1, kSingle, 0, 0, nullptr},
      {"screen under", 2, 40, 15, 0, kSimulcast, 2, 0,
       "screen report performance underused, and screen stream upgrade"},
      {"screen under at its highest level", 2, 40, 30, 2, kSimulcast, 0, 2,
       "screen has reached the highest level, no need to upgrade"},
      {"camera under, screen busy", 0, 70, 15, 2, kSimulcast, 0, 0,
       "cann't upgrade camera stream because of screen just downgrading, or usage too high, "
       "screen encode_usage: 70"},
      {"camera under, screen quiet", 0, 69, 15, 2, kSimulcast, 0, 2,
       "camera report performance underused, and camera stream upgrade"},
      {"camera under, no screen", -1, 0, 0, 2, kSingle, 0, 2, "camera stream upgrade"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PerfRig rig;
    if (c.screen_answer >= 0) {
      ScriptedOveruseSource* s = rig.Stream(kScreen, 1, {{1920, 1080, c.screen_fps}});
      s->answer = c.screen_answer;
      s->usage = c.screen_usage;
    }
    if (c.camera_answer >= 0) rig.Stream(kCamera, 0, c.camera_layers)->answer = c.camera_answer;
    VXPerfManager manager(&rig.context, 2000);
    RtcLogCapture log;
    ASSERT_TRUE(manager.on_timer(100000));
    if (c.screen_answer >= 0) EXPECT_EQ(rig.Request(kScreen), c.want_screen);
    if (c.camera_answer >= 0) EXPECT_EQ(rig.Request(kCamera), c.want_camera);
    if (c.log_text) EXPECT_TRUE(log.Contains(c.log_text));
    EXPECT_EQ(log.Count(rtc::LS_INFO, "PerfMngr: layerState"),
              (c.screen_answer >= 0 ? 1 : 0) + (c.camera_answer >= 0 ? 1 : 0));
  }
}

TEST(PerfManagerTest, ScreenDowngradeBlocksCameraUpgradesForTheConstraintTime) {
  PerfRig rig;
  ScriptedOveruseSource* screen = rig.Stream(kScreen, 1, {{1920, 1080, 15}});
  ScriptedOveruseSource* camera = rig.Stream(kCamera, 0, kSimulcast);
  VXPerfManager manager(&rig.context, 2000);
  screen->answer = 1;
  screen->usage = 10;
  manager.on_timer(100000);
  EXPECT_EQ(rig.Request(kCamera), 1);
  rig.context.find_video_send_info(kCamera)->adapt_request = 0;
  screen->answer = 0;
  camera->answer = 2;
  struct Step {
    int64_t now_ms;
    int64_t want;
  };
  for (const Step& step : {Step{110000, 0}, Step{129999, 0}, Step{130000, 2}}) {
    SCOPED_TRACE(step.now_ms);
    RtcLogCapture log;
    manager.on_timer(step.now_ms);
    EXPECT_EQ(rig.Request(kCamera), step.want);
    EXPECT_EQ(log.Contains("cann't upgrade camera stream"), step.want == 0);
  }
}

TEST(PerfManagerTest, CpuSamplesMakeOveruseAndUnderuse) {
  struct Case {
    bool enable_cpu;
    std::vector<double> cpu;
    int32_t detector;
    std::vector<int64_t> want;  // camera request after each step
  };
  const Case cases[] = {
      // Four high samples in a row (more than ceil(6000 / 2000)).
      {true, {0.7, 0.7, 0.7, 0.7}, 0, {0, 0, 0, 1}},
      {true, {0.7, 0.7, 0.1, 0.7, 0.7, 0.7}, 0, {0, 0, 0, 0, 0, 0}},
      // Six low samples (more than ceil(10000 / 2000)).
      {true, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, 0, {0, 0, 0, 0, 0, 2}},
      // An upgrade answer is cancelled above 0.9 x the high threshold.
      {true, {0.55}, 2, {0}},
      {true, {0.53}, 2, {2}},
      // Without CPU use, only the detector counts.
      {false, {0.99, 0.99, 0.99, 0.99, 0.99}, 2, {2, 2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    PerfRig rig;
    rig.context.settings().video_send.enable_cpu_usage = c.enable_cpu;
    rig.Stream(kCamera, 0, kSimulcast)->answer = c.detector;
    VXPerfManager manager(&rig.context, 2000);
    for (size_t i = 0; i < c.cpu.size(); ++i) {
      SCOPED_TRACE(std::to_string(c.enable_cpu) + " step " + std::to_string(i));
      VXPerfSamples samples;
      samples.cpu_total_usage = c.cpu[i];
      rig.context.set_perf_samples(samples);
      rig.context.find_video_send_info(kCamera)->adapt_request = 0;
      manager.on_timer(static_cast<int64_t>(i) * 2000);
      EXPECT_EQ(rig.Request(kCamera), c.want[i]);
    }
  }
}

TEST(PerfManagerTest, LayerStateLine) {
  PerfRig rig;
  ScriptedOveruseSource* source = rig.Stream(kCamera, 0, kSimulcast);
  source->answer = 1;
  source->usage = 85;
  VXVideoSendInfo& send = *rig.context.find_video_send_info(kCamera);
  send.perf_layers[1].target_bitrate = 1200000;
  send.perf_layers[0].encode_enabled = false;
  VXPerfManager manager(&rig.context, 2000);
  RtcLogCapture log;
  manager.on_timer(5000);
  EXPECT_TRUE(log.Contains(
      "PerfMngr: layerState{layerId: 0,resolution: 320-180,maxEncBps: 1000000,encodeEnabled: "
      "0,targetFps: 15,targetBps: 1000}{layerId: 1,resolution: 1280-720,maxEncBps: "
      "1000000,encodeEnabled: 1,targetFps: 30,targetBps: 1200000},AdaptAction: 1,EncodeUsage: "
      "85,ContentType: 0"));
  // A stream whose flag is 0 has no active layer: its state is logged, no decision.
  send.stream_flag = 0;
  send.adapt_request = 0;
  RtcLogCapture second;
  manager.on_timer(7000);
  EXPECT_EQ(rig.Request(kCamera), 0);
  EXPECT_TRUE(second.Contains("targetBps: 1200000}"));
  EXPECT_FALSE(second.Contains("AdaptAction"));
}

}  // namespace
}  // namespace vexa
