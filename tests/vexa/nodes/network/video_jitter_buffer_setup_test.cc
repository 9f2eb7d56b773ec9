// The video jitter-buffer node's set-up in a receive pipeline made through
// the node factory catalogue: the components built on the move to ready, the
// camera and screen content sets applied on content changes, and the time
// reference behind its RTP-timestamp conversion. Fake clock throughout.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "src/vexa/base/vx_message.h"
#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_buffer2.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_delay_estimator.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_vcm_timing.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_video_jitter_buffer_node.h"
#include "src/vexa/nodes/network/jitter_buffer/vx_net_nack_module.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace video_jitter_buffer_setup_test {
namespace {

constexpr uint32_t kVjbSetupPipelineId = 21;

// One video jitter-buffer node in a pipeline, moved to ready.
class VjbSetupChain {
 public:
  explicit VjbSetupChain(
      const std::function<void(VXGlobalContext&, VXNetVideoJitterBufferConfig&)>& prepare = {}) {
    build_node_factory_map(&factories_);
    pipeline_config_.pipeline_id = kVjbSetupPipelineId;
    pipeline_ = std::make_unique<VXPipeline>(&factories_, &context, "vrecv", &manager_,
                                             &pipeline_config_);
    VXNetVideoJitterBufferConfig config;
    config.pipeline_id = kVjbSetupPipelineId;
    config.clock = clock;
    // The stream's receive record (its statistics and NACK-timer flag).
    context.add_video_recv_stream(static_cast<int32_t>(kVjbSetupPipelineId), true);
    if (prepare) prepare(context, config);
    node = dynamic_cast<VXNetVideoJitterBufferNode*>(
        pipeline_->create_node("NVJb", "video_jitterbuffer", &config));
    if (node != nullptr) ready_result = node->set_state(kVXStateReady);
  }

  std::shared_ptr<corvane_test::ManualVXClock> clock =
      std::make_shared<corvane_test::ManualVXClock>(50000);
  VXGlobalContext context;
  VXNetVideoJitterBufferNode* node = nullptr;
  int32_t ready_result = -1;

 private:
  VXMessageManager manager_;
  VXNodeFactoryMap factories_;
  VXPipelineConfig pipeline_config_;
  std::unique_ptr<VXPipeline> pipeline_;
};

// Camera set: estimator on, flexible rendering on; screen set: estimator off.
void VjbSetupContentSets(VXNetworkSettings* vnm, bool screen_estimator) {
  vnm->enable_smooth_render = true;
  vnm->stall_threshold = 700;
  vnm->video_enable_frame_delay_estimator = true;
  vnm->video_target_delay_min_ms = 40;
  vnm->video_target_delay_max_ms = 800;
  vnm->video_delay_slope_threshold = 0.25f;
  vnm->video_delay_noise_ratio = 0.75f;
  vnm->video_delay_fusion_info = 25252525;
  vnm->video_max_value_decay_ratio = 0.5f;
  vnm->video_window_max_ms = 4000;
  vnm->video_stall_threshold_ms = 300;
  vnm->video_use_max_value_ratio = 0.1f;
  vnm->video_target_delay_smooth_ratio = 0.6f;
  vnm->video_enable_flexible_render = true;
  vnm->video_accelerate_max_ratio = 2.5f;
  vnm->screen_enable_frame_delay_estimator = screen_estimator;
  vnm->screen_target_delay_min_ms = 10;
  vnm->screen_target_delay_max_ms = 300;
  vnm->screen_stall_threshold_ms = 900;
  vnm->screen_enable_flexible_render = false;
  vnm->screen_accelerate_max_ratio = 1.25f;
  vnm->screen_enable_close_av_sync = true;
}

// The engine's NACK limits, applied at kReady after the components are built,
// replace the node's own; one outside the module's range leaves the node's.
void VjbSetupEngineNackLimitsOutOfRange(VXNetworkSettings* vnm) {
  vnm->max_nack_request_times = 0;
  vnm->share_max_nack_age_limit_ms = 0;
}

TEST(VideoJitterBufferSetupTest, ReadyBuildsEveryComponentWithTheNodeSettings) {
  VjbSetupChain chain([](VXGlobalContext& context, VXNetVideoJitterBufferConfig& config) {
    VjbSetupEngineNackLimitsOutOfRange(&context.settings().network);
    config.nack_max_retries = 20;
    config.nack_max_list_age_ms = 5000;
  });
  ASSERT_NE(chain.node, nullptr);
  EXPECT_EQ(chain.ready_result, 0);
  ASSERT_NE(chain.node->timing(), nullptr);
  ASSERT_NE(chain.node->frame_buffer(), nullptr);
  ASSERT_NE(chain.node->nack_module(), nullptr);
  ASSERT_NE(chain.node->frame_delay_estimator(), nullptr);
  EXPECT_EQ(chain.node->frame_delay_estimator()->started_ms(), 50000);
  EXPECT_EQ(chain.node->nack_module()->max_retries(), 20);
  EXPECT_EQ(chain.node->nack_module()->max_list_age_ms(), 5000);
  VXVideoRecvInfo* record =
      chain.context.find_video_recv_info(static_cast<int32_t>(kVjbSetupPipelineId));
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->network_static.nack_timer_running.load());
}

// Limits outside 3..50 retries and 301..19999 ms leave 15 and 3000 ms.
TEST(VideoJitterBufferSetupTest, NackLimitsOutsideTheirRangesKeepTheModuleDefaults) {
  struct Case {
    int32_t retries;
    int32_t age_ms;
    int32_t want_retries;
    int64_t want_age_ms;
  };
  for (const Case& c : {Case{2, 300, 15, 3000}, Case{51, 20000, 15, 3000},
                        Case{3, 301, 3, 301}, Case{50, 19999, 50, 19999}}) {
    SCOPED_TRACE(c.retries);
    VjbSetupChain chain([&c](VXGlobalContext& context, VXNetVideoJitterBufferConfig& config) {
      VjbSetupEngineNackLimitsOutOfRange(&context.settings().network);
      config.nack_max_retries = c.retries;
      config.nack_max_list_age_ms = c.age_ms;
    });
    ASSERT_NE(chain.node, nullptr);
    ASSERT_NE(chain.node->nack_module(), nullptr);
    EXPECT_EQ(chain.node->nack_module()->max_retries(), c.want_retries);
    EXPECT_EQ(chain.node->nack_module()->max_list_age_ms(), c.want_age_ms);
  }
}

TEST(VideoJitterBufferSetupTest, ContentChangesApplyTheCameraOrScreenSet) {
  VjbSetupChain chain([](VXGlobalContext& context, VXNetVideoJitterBufferConfig&) {
    VjbSetupContentSets(&context.settings().network, false);
    context.config_present = true;
  });
  ASSERT_NE(chain.node, nullptr);
  VXNetVideoJitterBufferNode& node = *chain.node;
  ASSERT_NE(node.frame_delay_estimator(), nullptr);

  // Camera content at set-up: the camera set, with the smooth-rendering
  // stall threshold (not the set's own) in the estimator's record.
  auto camera_record = [](const VXNetFrameDelayEstimator::Settings& s) {
    EXPECT_EQ(s.min_delay_ms, 40);
    EXPECT_EQ(s.max_delay_ms, 800);
    EXPECT_FLOAT_EQ(s.trend_threshold, 0.25f);
    EXPECT_FLOAT_EQ(s.late_adjust_factor, 0.75f);
    EXPECT_EQ(s.weights_code, 25252525);
    EXPECT_FLOAT_EQ(s.decay_base, 0.5f);
    EXPECT_EQ(s.window_ms, 4000);
    EXPECT_EQ(s.base_interval_ms, 700);
    EXPECT_FLOAT_EQ(s.bias, 0.1f);
    EXPECT_FLOAT_EQ(s.smoothing, 0.6f);
  };
  camera_record(node.frame_delay_estimator()->settings());
  EXPECT_TRUE(node.timing()->fixed_target_enabled());
  EXPECT_TRUE(node.frame_buffer()->flexible_render_enabled());
  EXPECT_EQ(node.frame_buffer()->max_frame_interval_ms(), 300);

  // Screen content on a newer frame: the screen set's estimator is off, so
  // the estimator keeps its camera settings and start time.
  chain.clock->ms += 1000;
  ASSERT_TRUE(node.change_content_type(1, 9000));
  EXPECT_TRUE(node.is_screen_content());
  EXPECT_EQ(node.frame_delay_estimator()->started_ms(), 50000);
  camera_record(node.frame_delay_estimator()->settings());
  EXPECT_FALSE(node.timing()->fixed_target_enabled());
  EXPECT_FALSE(node.timing()->smooth_render());
  EXPECT_FALSE(node.frame_buffer()->smooth_render_enabled());
  EXPECT_FALSE(node.frame_buffer()->flexible_render_enabled());
  EXPECT_FLOAT_EQ(node.frame_buffer()->accelerate_max_ratio(), 1.25f);
  EXPECT_EQ(node.frame_buffer()->max_frame_interval_ms(), 900);
  EXPECT_TRUE(node.content_settings().enable_close_av_sync);
  EXPECT_TRUE(node.settings().enable_close_av_sync);

  // An older frame, or the same type again, changes nothing.
  EXPECT_FALSE(node.change_content_type(0, 8000));
  EXPECT_FALSE(node.change_content_type(1, 12000));
  EXPECT_FALSE(node.change_content_type(5, 12000));
  EXPECT_TRUE(node.is_screen_content());

  // Back to camera: the estimator restarts now with the camera set.
  chain.clock->ms += 500;
  ASSERT_TRUE(node.change_content_type(0, 12000));
  EXPECT_FALSE(node.is_screen_content());
  EXPECT_EQ(node.frame_delay_estimator()->started_ms(), 51500);
  camera_record(node.frame_delay_estimator()->settings());
  EXPECT_TRUE(node.timing()->fixed_target_enabled());
  EXPECT_TRUE(node.timing()->smooth_render());
  EXPECT_TRUE(node.frame_buffer()->smooth_render_enabled());
  EXPECT_FLOAT_EQ(node.frame_buffer()->accelerate_max_ratio(), 2.5f);
  EXPECT_FALSE(node.settings().enable_close_av_sync);
}

TEST(VideoJitterBufferSetupTest, AScreenSetWithTheEstimatorOnRestartsItWithThatSet) {
  VjbSetupChain chain([](VXGlobalContext& context, VXNetVideoJitterBufferConfig&) {
    VjbSetupContentSets(&context.settings().network, true);
    context.config_present = true;
  });
  ASSERT_NE(chain.node, nullptr);
  chain.clock->ms += 250;
  ASSERT_TRUE(chain.node->change_content_type(1, 100));
  const VXNetFrameDelayEstimator* estimator = chain.node->frame_delay_estimator();
  ASSERT_NE(estimator, nullptr);
  EXPECT_EQ(estimator->started_ms(), 50250);
  EXPECT_EQ(estimator->settings().min_delay_ms, 10);
  EXPECT_EQ(estimator->settings().max_delay_ms, 300);
  // The smooth-rendering stall threshold, not the screen set's 900 ms.
  EXPECT_EQ(estimator->settings().base_interval_ms, 700);
  EXPECT_TRUE(chain.node->timing()->fixed_target_enabled());
}

TEST(VideoJitterBufferSetupTest, ScreenContentOverAPeerToPeerScreenCastTakesItsWaits) {
  VjbSetupChain chain([](VXGlobalContext& context, VXNetVideoJitterBufferConfig&) {
    VXNetworkSettings* vnm = &context.settings().network;
    vnm->share_max_wait_for_pframe_ms = 3000;
    vnm->packet_buffer_max_size = 4096;
    context.config_present = true;
  });
  ASSERT_NE(chain.node, nullptr);
  EXPECT_EQ(chain.node->settings().screen_wait_for_pframe_ms, 3000);
  chain.context.enable_screen_cast_p2p = true;
  chain.context.is_p2p_connected = true;
  ASSERT_TRUE(chain.node->change_content_type(1, 100));
  EXPECT_EQ(chain.node->settings().screen_wait_for_pframe_ms, 2000);
  EXPECT_EQ(chain.node->settings().packet_buffer_max_size, 8192);
  // Screen content without the frame delay estimator over a peer link.
  EXPECT_EQ(chain.node->settings().min_delay, 50);
}

TEST(VideoJitterBufferSetupTest, APeerToPeerStateMessageReappliesTheScreenCastSettings) {
  VjbSetupChain chain;
  ASSERT_NE(chain.node, nullptr);
  ASSERT_TRUE(chain.node->change_content_type(1, 100));
  EXPECT_EQ(chain.node->settings().min_delay, 0);  // no peer link yet
  chain.context.enable_screen_cast_p2p = true;
  chain.context.is_p2p_connected = true;
  VXMessage state(VXNetVideoJitterBufferNode::kMsgP2PState);
  EXPECT_TRUE(chain.node->handle_message(state));
  EXPECT_EQ(chain.node->settings().min_delay, 50);
  EXPECT_EQ(chain.node->settings().packet_buffer_max_size, 8192);
  // The same state again changes nothing further.
  EXPECT_TRUE(chain.node->handle_message(state));
  EXPECT_EQ(chain.node->settings().min_delay, 50);
  chain.context.is_p2p_connected = false;
  EXPECT_TRUE(chain.node->handle_message(state));
  EXPECT_EQ(chain.node->settings().min_delay, 0);
}

TEST(VideoJitterBufferSetupTest, TheTimeReferenceKeepsTheNewestTimeAndConvertsFromIt) {
  VjbSetupChain chain;
  ASSERT_NE(chain.node, nullptr);
  VXNetVideoJitterBufferNode& node = *chain.node;
  // No reference yet: every timestamp converts to 0.
  EXPECT_EQ(node.rtp_timestamp_to_ms(0), 0);
  EXPECT_EQ(node.rtp_timestamp_to_ms(123456), 0);
  EXPECT_FALSE(node.update_time_reference(0, 90));

  EXPECT_TRUE(node.update_time_reference(10000, 900000));
  EXPECT_FALSE(node.update_time_reference(10000, 1));  // equal time
  EXPECT_FALSE(node.update_time_reference(9999, 1));   // older time

  struct Case {
    uint32_t rtp;
    int64_t want_ms;
  };
  // Differences of the zero-extended values; the division truncates.
  for (const Case& c : {Case{900000, 10000}, Case{900090, 10001}, Case{900089, 10000},
                        Case{899911, 10000}, Case{899910, 9999}, Case{0, 0},
                        Case{0xFFFFFFFFu, 10000 + 47711858}}) {
    SCOPED_TRACE(c.rtp);
    EXPECT_EQ(node.rtp_timestamp_to_ms(c.rtp), c.want_ms);
  }
}

}  // namespace
}  // namespace video_jitter_buffer_setup_test
}  // namespace vexa
