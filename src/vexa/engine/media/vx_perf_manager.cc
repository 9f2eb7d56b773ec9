#include "src/vexa/engine/media/vx_perf_manager.h"

#include <string>

#include "src/vexa/core/video/vx_overuse_frame_detector.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

constexpr int64_t kPerfManagerDefaultPeriodMs = 2000;

int64_t PerfManagerSamples(int64_t threshold_ms, int64_t period_ms) {
  return (threshold_ms + period_ms - 1) / period_ms;  // ceil for positive values
}

int64_t PerfManagerPixels(const VXVideoSendInfo::PerfLayerState& layer) {
  return int64_t{layer.resolution_a} * layer.resolution_b;
}

// The layer's encoder configuration, or null.
const VXVideoSendInfo::EncoderConfig* PerfManagerConfigOf(const VXVideoSendInfo& send,
                                                          size_t layer) {
  if (layer >= send.encode_engine_cfg_index_map.size()) return nullptr;
  const int32_t index = send.encode_engine_cfg_index_map[layer];
  if (index < 0 || static_cast<size_t>(index) >= send.encoder_configs.size()) return nullptr;
  return &send.encoder_configs[static_cast<size_t>(index)];
}

struct PerfManagerStream {
  VXVideoSendInfo* send = nullptr;
  int32_t action = 0;
  int32_t usage = 0;
};

}  // namespace

int32_t VXOveruseDetectorSource::check(int64_t now_ms) {
  return detector_->check_for_overuse(now_ms);
}

int32_t VXOveruseDetectorSource::encode_usage() const { return detector_->encode_usage(); }

VXPerfManager::VXPerfManager(VXGlobalContext* global_context, int64_t period_ms)
    : global_context_(global_context),
      period_ms_(period_ms > 0 ? period_ms : kPerfManagerDefaultPeriodMs) {}

bool VXPerfManager::on_timer(int64_t now_ms) {
  if (!global_context_) return false;
  if (!global_context_->settings().video_send.perf_manager_enable) return true;
  if (global_context_->unit_states().valid) return true;
  on_perf_report(now_ms);
  return true;
}

void VXPerfManager::on_perf_report(int64_t now_ms) {
  const VXVideoSendSettings& settings = global_context_->settings().video_send;
  const double c = global_context_->perf_samples().cpu_total_usage;
  bool underused = false;
  bool overused = false;
  if (settings.enable_cpu_usage) {
    underuse_count_ = settings.pm_low_cpu_threshold >= c ? underuse_count_ + 1 : 0;
    if (underuse_count_ > PerfManagerSamples(settings.cpu_underload_threshold_ms, period_ms_)) {
      underused = true;
      underuse_count_ = 0;
    }
    overuse_count_ = c >= settings.pm_high_cpu_threshold ? overuse_count_ + 1 : 0;
    if (overuse_count_ > PerfManagerSamples(settings.cpu_overload_threshold_ms, period_ms_)) {
      overused = true;
      overuse_count_ = 0;
    }
  }

  PerfManagerStream screen;
  PerfManagerStream camera;
  bool camera_downgradable = false;
  for (int32_t id : global_context_->video_send_ids()) {
    VXVideoSendInfo* send = global_context_->find_video_send_info(id);
    if (!send) continue;
    std::string text;
    int32_t highest = -1;
    int32_t smallest = -1;
    for (size_t i = 0; i < send->perf_layers.size(); ++i) {
      const VXVideoSendInfo::PerfLayerState& layer = send->perf_layers[i];
      const VXVideoSendInfo::EncoderConfig* config = PerfManagerConfigOf(*send, i);
      const int32_t max_bps = config ? config->max_encode_bitrate : 0;
      text += "{layerId: " + std::to_string(i) + ",resolution: " +
              std::to_string(layer.resolution_a) + "-" + std::to_string(layer.resolution_b) +
              ",maxEncBps: " + std::to_string(max_bps) +
              ",encodeEnabled: " + std::to_string(layer.encode_enabled ? 1 : 0) +
              ",targetFps: " + std::to_string(layer.target_fps) +
              ",targetBps: " + std::to_string(layer.target_bitrate) + "}";
      if (send->stream_flag != 0 && max_bps != 0 && layer.encode_enabled &&
          (highest < 0 || PerfManagerPixels(layer) > PerfManagerPixels(send->perf_layers[highest]))) {
        highest = static_cast<int32_t>(i);
      }
      if (smallest < 0 || PerfManagerPixels(layer) < PerfManagerPixels(send->perf_layers[smallest])) {
        smallest = static_cast<int32_t>(i);
      }
    }
    const bool has_source = highest >= 0 &&
                            static_cast<size_t>(highest) < send->overuse_sources.size() &&
                            send->overuse_sources[static_cast<size_t>(highest)];
    if (highest >= 0 && smallest >= 0 && has_source) {
      VXLayerOveruseSource& source = *send->overuse_sources[static_cast<size_t>(highest)];
      int32_t action = source.check(now_ms);
      const int32_t usage = source.encode_usage();
      if (overused) {
        action = 1;
      } else if (underused) {
        if (0.8 * settings.EncUsageHigh >= usage) action = 2;
      } else if (action == 2 && settings.enable_cpu_usage &&
                 c > 0.9 * settings.pm_high_cpu_threshold) {
        action = 0;
      }
      if (send->content_type == 1) {
        screen = {send, action, usage};
        const VXVideoSendInfo::EncoderConfig* first =
            send->encoder_configs.empty() ? nullptr : &send->encoder_configs[0];
        if (action == 2 && !send->perf_layers.empty() && first &&
            send->perf_layers[0].target_fps >= first->frame_rate &&
            send->suppress_highest_level_check == 0) {
          RTC_LOG(LS_INFO) << "screen has reached the highest level, no need to upgrade";
          screen.action = 0;
        }
      } else if (send->content_type == 0) {
        camera = {send, action, usage};
        if (highest != smallest &&
            PerfManagerPixels(send->perf_layers[static_cast<size_t>(highest)]) >
                settings.sim_downgrade_min_pixels) {
          camera_downgradable = true;
        }
      }
      text += ",AdaptAction: " + std::to_string(action) + ",EncodeUsage: " +
              std::to_string(usage) + ",ContentType: " + std::to_string(send->content_type);
    }
    RTC_LOG(LS_INFO) << "PerfMngr: layerState" << text;
  }

  if (!screen.send) last_screen_downgrade_ms_ = -1;

  const std::string cpu = std::to_string(c);
  if (screen.send && screen.action == 1) {
    last_screen_downgrade_ms_ = now_ms;
    if (camera.send && camera_downgradable) {
      RTC_LOG(LS_INFO) << "PerfMngr: screen report performance overused, and camera stream "
                          "downgrade. cpu_usage: "
                       << cpu << ", encode_usage: " << screen.usage;
      camera.send->adapt_request = 1;
    } else {
      RTC_LOG(LS_INFO) << "PerfMngr: screen report performance overused, and screen stream "
                          "downgrade. cpu_usage: "
                       << cpu << ", encode_usage: " << screen.usage;
      screen.send->adapt_request = 1;
    }
    return;
  }
  if (camera.send && camera.action == 1 && camera_downgradable) {
    RTC_LOG(LS_INFO) << "PerfMngr: camera report performance overused, and camera stream "
                        "downgrade. cpu_usage: "
                     << cpu << ", encode_usage: " << camera.usage;
    camera.send->adapt_request = 1;
    return;
  }
  if (screen.send && screen.action == 2) {
    RTC_LOG(LS_INFO) << "PerfMngr: screen report performance underused, and screen stream "
                        "upgrade. cpu_usage: "
                     << cpu << ", encode_usage: " << screen.usage;
    screen.send->adapt_request = 2;
    return;
  }
  if (camera.send && camera.action == 2) {
    const int32_t screen_usage = screen.send ? screen.usage : 0;
    const bool just_downgraded =
        last_screen_downgrade_ms_ != -1 &&
        now_ms - last_screen_downgrade_ms_ <
            int64_t{settings.video_upgrade_constraints_sec} * 1000;
    if (just_downgraded || screen_usage >= settings.min_screen_usage) {
      RTC_LOG(LS_INFO) << "PerfMngr: cann't upgrade camera stream because of screen just "
                          "downgrading, or usage too high, screen encode_usage: "
                       << screen_usage << ", cpu_usage: " << cpu;
      return;
    }
    RTC_LOG(LS_INFO) << "PerfMngr: camera report performance underused, and camera stream "
                        "upgrade. cpu_usage: "
                     << cpu << ", encode_usage: " << camera.usage;
    camera.send->adapt_request = 2;
  }
}

}  // namespace vexa
