#include <gtest/gtest.h>

#include <json/json.h>

#include <iostream>
#include <string>
#include <vector>

#include "src/vexa/base/vx_json.h"
#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/media/vx_performance_controller.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

VXDeviceRecord Device(int32_t mem, int32_t cores, int32_t hyper, int32_t freq) {
  VXDeviceRecord d;
  d.mem_size = mem;
  d.cpu_cores = cores;
  d.hyper_times = hyper;
  d.cpu_freq = freq;
  d.device_model = "Linux";
  return d;
}

std::string Text(const VideoLimitation& l) { return l.ToString(); }

Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(JsonParse(text, v)) << text;
  return v;
}

TEST(PerformanceControllerTest, DefaultTablesClassifyMachines) {
  struct Case {
    const char* name;
    VXDeviceRecord device;
    std::vector<std::string> profiles;
    const char* subscribe;
    int32_t share_fps;
    int32_t high_fps_share_fps;
    const char* screen_subscribe;
    int32_t enhance;
  };
  const Case cases[] = {
      {"large",
       Device(16384, 8, 2, 3000),
       {"width: 1920, height: 1080, fps: 30, bps: nil", "width: 1280, height: 720, fps: 30, bps: nil",
        "width: 640, height: 360, fps: 30, bps: nil", "width: 320, height: 180, fps: 30, bps: nil"},
       "width: 1920, height: 1080, fps: 30, bps: nil", 15, 30,
       "width: 3840, height: 2160, fps: 30, bps: nil", 3},
      {"small",
       Device(4096, 2, 2, 2000),
       {"width: 640, height: 360, fps: 15, bps: nil", "width: 320, height: 180, fps: 15, bps: nil"},
       "width: 1920, height: 1080, fps: 30, bps: nil", 5, 15,
       "width: 0, height: 0, fps: 0, bps: nil", 0},
      {"middle: two cores with hyper-threading at 2600 MHz",
       Device(7000, 2, 2, 2600),
       {"width: 1280, height: 720, fps: 30, bps: nil", "width: 640, height: 360, fps: 30, bps: nil",
        "width: 320, height: 180, fps: 30, bps: nil"},
       "width: 1920, height: 1080, fps: 30, bps: nil", 15, 30,
       "width: 0, height: 0, fps: 0, bps: nil", 0},
      {"nothing readable",
       Device(0, 0, 0, 0),
       {"width: 640, height: 360, fps: 15, bps: nil", "width: 320, height: 180, fps: 15, bps: nil"},
       "width: 1280, height: 720, fps: 30, bps: nil", 5, 15,
       "width: 0, height: 0, fps: 0, bps: nil", 0},
  };
  for (const Case& c : cases) {
    VXPerformanceController controller(c.device);
    controller.load_default_tables();
    std::vector<std::string> profiles;
    for (const VideoLimitation& l : controller.max_video_profiles()) profiles.push_back(Text(l));
    EXPECT_EQ(profiles, c.profiles) << c.name;
    EXPECT_EQ(Text(controller.publish_limitation()), c.profiles[0]) << c.name;
    EXPECT_EQ(Text(controller.subscribe_limitation()), c.subscribe) << c.name;
    EXPECT_EQ(controller.screen_share_limitation().fps, c.share_fps) << c.name;
    EXPECT_EQ(controller.screen_share_high_fps_limitation().fps, c.high_fps_share_fps) << c.name;
    EXPECT_EQ(Text(controller.screen_subscribe_limitation()), c.screen_subscribe) << c.name;
    EXPECT_EQ(controller.supported_enhance_bits(), c.enhance) << c.name;
    EXPECT_EQ(controller.known_enhance_bits(), 15) << c.name;
    EXPECT_EQ(controller.supports_video_enhance(kVXEnhanceHdr), (c.enhance & 2) != 0) << c.name;
    EXPECT_FALSE(controller.supports_video_enhance(kVXEnhanceHdr720p)) << c.name;
  }
}

TEST(PerformanceControllerTest, MissingProfilesAndUnreadableFiguresAreLogged) {
  corvane_test::RtcLogCapture log;
  VXPerformanceController controller(Device(0, 0, 0, 0));
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "get cpu frequency failed"), 1);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "get cpu core failed"), 1);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "get memory size failed"), 1);
  controller.load_default_tables();
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "HDR_720P doesn't exit"), 1);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "SuperResolution4X doesn't exit"), 1);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "cannot satisfy any constraint of 1080p-pub"), 1);
  EXPECT_FALSE(controller.supports_video_enhance(0xF));
}

TEST(PerformanceControllerTest, ConstraintForms) {
  struct Case {
    const char* constraint;
    int32_t device;
    bool holds;
    bool logged;
  };
  const Case cases[] = {
      {R"([">=", 4])", 4, true, false},
      {R"([">=", 4])", 3, false, false},
      {R"([">", 4])", 4, false, false},
      {R"(["==", 4])", 4, true, false},
      {R"(["<=", 4])", 5, false, false},
      {R"(["<", 4])", 3, true, false},
      {R"([{"comparator": ">="}, {"param": 4}])", 4, true, false},
      {R"([">=", 0])", 9, false, false},
      {R"([">", -1])", 9, false, false},
      {R"(["=>", 4])", 9, false, false},
      {R"(["<", 4])", -1, false, false},  // the device value is unsigned
      {R"([">=", 4, 5])", 9, false, true},
      {R"([4, ">="])", 9, false, true},
      {R"([">=", "4"])", 9, false, true},
      {R"([">=", 4.5])", 9, false, true},
      {R"([">=", 5000000000])", 9, false, true},
      {R"({"a": 1})", 9, false, true},
  };
  for (const Case& c : cases) {
    corvane_test::RtcLogCapture log;
    EXPECT_EQ(VXPerformanceController::check_constraint(Parse(c.constraint), c.device), c.holds)
        << c.constraint << " @" << c.device;
    EXPECT_EQ(log.Count(rtc::LS_ERROR, "invalid input: ") > 0, c.logged) << c.constraint;
  }
}

TEST(PerformanceControllerTest, ProfileSetsAnyHoldsAndMalformedProfilesDoNot) {
  VXPerformanceController controller(Device(8000, 4, 1, 1000));
  const Json::Value table = Parse(R"({
    "empty_set": [{}],
    "second": [{"cpu_cores": [">=", 8]}, {"mem_size": [">=", 8000], "other": 1}],
    "none": [{"cpu_cores": [">=", 8]}, 3, "x"],
    "object": {"cpu_cores": [">=", 1]},
    "bad_constraint": [{"cpu_cores": [">=", 1], "mem_size": ["?", 1]}]
  })");
  corvane_test::RtcLogCapture log;
  EXPECT_TRUE(controller.satisfies(table, "empty_set"));
  EXPECT_TRUE(controller.satisfies(table, "second"));
  EXPECT_FALSE(controller.satisfies(table, "none"));
  EXPECT_FALSE(controller.satisfies(table, "object"));
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "invalid input: "), 1);
  EXPECT_FALSE(controller.satisfies(table, "bad_constraint"));
  EXPECT_FALSE(controller.satisfies(table, "absent"));
  EXPECT_FALSE(controller.satisfies(Parse("[1]"), "second")) << "not an object";
}

TEST(PerformanceControllerTest, ConfigurationRederivesLimits) {
  VXPerformanceController controller(Device(16384, 8, 2, 3000));
  controller.load_default_tables();
  corvane_test::RtcLogCapture log;
  controller.apply_configuration(nullptr);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "configuration is null"), 1);
  EXPECT_EQ(controller.publish_limitation().width, 1920) << "unchanged";

  // Empty tables: everything but screen subscribe and the enhance bits goes.
  EngineConfigure empty;
  controller.apply_configuration(&empty);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "configuration do not have performance_table"), 1);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "configuration do not have video_enhance_perf_table"), 1);
  EXPECT_TRUE(controller.max_video_profiles().empty());
  EXPECT_EQ(controller.publish_limitation(), VideoLimitation());
  EXPECT_EQ(controller.screen_share_limitation(), VideoLimitation());
  EXPECT_EQ(controller.screen_subscribe_limitation().width, 3840);
  EXPECT_EQ(controller.supported_enhance_bits(), 3);

  // Tables under "win", encode limits, no-scaling sizes and pixel budgets.
  EngineConfigure config;
  config.performance_table = R"({"win": {"30": [{}], "1080p-sub-share": [{}]}})";
  config.video_enhance_perf_table = R"({"win": {"HDR_720P": [{}]}})";
  config.p2p.max_encode_bits_for_relay = 2000000;
  config.p2p.max_encode_fps_for_relay = 0;
  config.p2p.max_encode_fps_for_p2p = 10;
  config.video_process.no_scaling_enable = true;
  config.video_process.share_frame_pixels = std::vector<int32_t>{1920, 1080, 15};
  config.video_process.no_scaling_p2p_enable = true;
  config.video_process.p2p_high_fps_share_frame_pixels = std::vector<int32_t>{1280, 720, 30};
  config.video_process.max_res_share = 2073600;
  config.video_process.screen_bitrate_kbps = 1500;
  controller.apply_configuration(&config);
  std::vector<std::string> profiles;
  for (const VideoLimitation& l : controller.max_video_profiles()) profiles.push_back(Text(l));
  EXPECT_EQ(profiles, (std::vector<std::string>{"width: 640, height: 360, fps: 30, bps: nil",
                                                "width: 320, height: 180, fps: 30, bps: nil"}));
  EXPECT_EQ(Text(controller.screen_subscribe_limitation()),
            "width: 1920, height: 1200, fps: 30, bps: nil");
  EXPECT_EQ(controller.supported_enhance_bits(), kVXEnhanceHdr720p);
  EXPECT_EQ(Text(controller.screen_share_limitation()),
            "width: 2073600, height: 1, fps: nil, bps: 1500000");
  EXPECT_EQ(Text(controller.screen_cast_relay_limitation()),
            "width: 1920, height: 1080, fps: 15, bps: nil")
      << "the no-scaling size replaces the whole record, bps included";
  EXPECT_EQ(Text(controller.screen_cast_relay_high_fps_limitation()),
            "width: nil, height: nil, fps: nil, bps: 2000000");
  EXPECT_EQ(Text(controller.screen_cast_p2p_limitation()),
            "width: nil, height: nil, fps: 10, bps: nil");
  EXPECT_EQ(Text(controller.screen_cast_p2p_high_fps_limitation()),
            "width: 1280, height: 720, fps: 30, bps: nil");
  EXPECT_EQ(log.Count(rtc::LS_INFO, "using max_encode_fps_for_relay"), 0) << "0 is not used";
  EXPECT_EQ(log.Count(rtc::LS_INFO, "using max_encode_fps_for_p2p: 10"), 1);

  // A huge screen bitrate saturates instead of wrapping.
  config.video_process.screen_bitrate_kbps = 3000000;
  controller.apply_configuration(&config);
  EXPECT_EQ(controller.screen_share_limitation().bps, INT32_MAX);
}

TEST(PerformanceControllerTest, ThisMachineIsReadAndClassified) {
  VXPerformanceController controller;
  const VXDeviceRecord& d = controller.device();
  EXPECT_GE(d.cpu_cores, 0);
  EXPECT_GE(d.mem_size, 0);
  EXPECT_FALSE(d.device_model.empty());
  controller.load_default_tables();
  // Whatever the machine, the two smallest camera profiles are there.
  const std::vector<VideoLimitation> profiles = controller.max_video_profiles();
  ASSERT_GE(profiles.size(), 2u);
  EXPECT_EQ(profiles.back().width, 320);
  std::cout << "machine: " << d.cpu_freq << " MHz, " << d.cpu_cores << " cores x" << d.hyper_times
            << ", " << d.mem_size << " MiB -> publish " << profiles.front().ToString() << "\n";
}

}  // namespace
}  // namespace vexa
