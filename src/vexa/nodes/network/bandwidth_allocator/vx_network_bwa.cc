#include "src/vexa/nodes/network/bandwidth_allocator/vx_network_bwa.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

constexpr int32_t kBwaMediaAudio = 1;
constexpr int32_t kBwaMediaVideo = 2;
constexpr int32_t kBwaMediaScreenOrVideo = 4;
constexpr int32_t kBwaMediaAudioAlt = 5;

uint8_t BwaEffectiveMode(const VXResilienceStrategy& strategy, uint8_t fallback) {
  return strategy.strategy_mode >= 1 && strategy.strategy_mode <= 4 ? strategy.strategy_mode
                                                                    : fallback;
}

std::string BwaLimitsText(const char* label, const VXResilienceStrategy& s) {
  std::ostringstream text;
  text << label << static_cast<int>(s.enable_min_bitrate_limit) << "/"
       << static_cast<int>(s.enable_max_bitrate_limit) << "/" << s.encode_payload_ratio;
  return text.str();
}

template <class T, class U>
void BwaCopyIfPresent(T& field, const std::optional<U>& value) {
  if (value) field = static_cast<T>(*value);
}

void BwaApplyLimitSource(AllocatorConfig& c, const AllocatorLimitSource& s) {
  BwaCopyIfPresent(c.loss_table, s.loss_table);
  BwaCopyIfPresent(c.keep_first, s.keep_first);
  BwaCopyIfPresent(c.table_off, s.table_off);
  BwaCopyIfPresent(c.statistics_threshold, s.statistics_threshold);
  BwaCopyIfPresent(c.extra_repair_count, s.extra_repair_count);
  BwaCopyIfPresent(c.repair_step, s.repair_step);
  BwaCopyIfPresent(c.group_size, s.group_size);
  BwaCopyIfPresent(c.fec_cap_type2, s.fec_cap_type2);
  BwaCopyIfPresent(c.fec_cap_type1, s.fec_cap_type1);
  BwaCopyIfPresent(c.fec_cap_type4, s.fec_cap_type4);
  BwaCopyIfPresent(c.group_high_threshold, s.group_high_threshold);
  BwaCopyIfPresent(c.group_low_threshold, s.group_low_threshold);
  BwaCopyIfPresent(c.group_interval, s.group_interval);
  BwaCopyIfPresent(c.startup_hold_ms, s.startup_hold_ms);
  BwaCopyIfPresent(c.receiver_rate, s.receiver_rate);
  BwaCopyIfPresent(c.averaging, s.averaging);
  BwaCopyIfPresent(c.averaged_loss, s.averaged_loss);
  BwaCopyIfPresent(c.direct_loss, s.direct_loss);
  BwaCopyIfPresent(c.video_min_bps, s.video_min_bps);
  BwaCopyIfPresent(c.video_max_bps, s.video_max_bps);
  BwaCopyIfPresent(c.high_loss_cap_enabled, s.high_loss_cap_enabled);
  BwaCopyIfPresent(c.high_loss_cap_bps, s.high_loss_cap_bps);
}

AllocatorNetworkState BwaAllocatorState(const NetworkInfo& info) {
  AllocatorNetworkState state;
  state.value = info.value;
  state.rate_bps = info.estimate.rate_bps;
  state.loss_percent = info.estimate.loss_percent;
  state.flags = info.estimate.flags;
  state.loss = info.estimate.loss;
  state.second_loss = info.estimate.second_loss;
  state.first_delay_ms = info.estimate.delay_ms;
  state.second_delay_ms = info.estimate.second_delay_ms;
  state.bandwidth_bps = info.bandwidth_bps;
  state.pacer_queue_ms = info.pacer_delay_ms;
  state.scaling = info.media_kind4_scale;
  return state;
}

}  // namespace

// ---- allocator factory ----

std::unique_ptr<VXBandwidthAllocatorInterface> MakeBandwidthAllocator(
    bool desired_allocation, VXAllocatorStatisticsReader statistics,
    std::shared_ptr<QosFeedbackObserver> feedback, uint8_t first_option, uint8_t second_option) {
  return CreateBandwidthAllocator(
      desired_allocation ? kVXNetBandwidthAllocatorKind : kVXOldBandwidthAllocatorKind,
      std::move(statistics), std::move(feedback), first_option != 0, second_option != 0);
}

// ---- VXNetworkBWA ----

VXNetworkBWA::VXNetworkBWA(const BwaConfig& config,
                           std::shared_ptr<QosFeedbackObserver> feedback,
                           VXResilienceControllerFactory controllers,
                           VXAllocatorStatisticsReader statistics)
    : config_(config),
      feedback_(std::move(feedback)),
      controller_factory_(std::move(controllers)),
      statistics_(std::move(statistics)) {
  if (!controller_factory_) {
    controller_factory_ = [](uint8_t mode, std::shared_ptr<SessionObserver> observer) {
      return std::unique_ptr<VXResilienceControllerInterface>(
          CreateResilienceController(mode, std::move(observer)));
    };
  }
  MakeAllocator();
  RTC_LOG(LS_INFO) << "desired_bwa:" << config_.desired_allocation
                   << " enable_rate_calibration:" << config_.rate_calibration
                   << BwaLimitsText(" audio min/max/ratio:", config_.audio_strategy)
                   << BwaLimitsText(" video min/max/ratio:", config_.video_strategy)
                   << BwaLimitsText(" screen min/max/ratio:", config_.screen_strategy);
}

VXNetworkBWA::~VXNetworkBWA() = default;

void VXNetworkBWA::MakeAllocator() {
  allocator_ = MakeBandwidthAllocator(config_.desired_allocation, statistics_, feedback_,
                                      config_.first_allocator_option,
                                      config_.second_allocator_option);
  if (allocator_ != nullptr && allocator_limits_) allocator_->set_config(*allocator_limits_);
}

void VXNetworkBWA::init_allocator(const AllocatorConfig& limits) {
  allocator_limits_ = limits;
  if (allocator_ != nullptr) allocator_->set_config(limits);
}

void VXNetworkBWA::update_config(const BwaConfig& config) {
  config_ = config;
  MakeAllocator();
}

VXNetworkBWA::Selection VXNetworkBWA::select_strategy(int32_t media_type,
                                                      std::optional<int32_t> content_type) const {
  if (media_type == kBwaMediaAudio || media_type == kBwaMediaAudioAlt) {
    return {&config_.audio_strategy, BwaEffectiveMode(config_.audio_strategy, 3)};
  }
  if (media_type == kBwaMediaVideo) {
    return {&config_.video_strategy, BwaEffectiveMode(config_.video_strategy, 2)};
  }
  if (media_type == kBwaMediaScreenOrVideo) return select_strategy_by_index(content_type.value_or(1));
  return {&default_strategy_, BwaEffectiveMode(default_strategy_, 0)};
}

VXNetworkBWA::Selection VXNetworkBWA::select_strategy_by_index(int32_t index) const {
  if (index == 0) return {&config_.video_strategy, BwaEffectiveMode(config_.video_strategy, 2)};
  if (index == 1) return {&config_.screen_strategy, BwaEffectiveMode(config_.screen_strategy, 1)};
  return {&default_strategy_, BwaEffectiveMode(default_strategy_, 0)};
}

void VXNetworkBWA::AddOrReplace(uint32_t id, int32_t media_type,
                                std::optional<int32_t> content_type,
                                const std::shared_ptr<SessionObserver>& holder, bool update) {
  const Selection selection = select_strategy(media_type, content_type);
  std::unique_ptr<VXResilienceControllerInterface> controller =
      controller_factory_(selection.mode, holder);
  if (holder != nullptr) holder->set_peak_window(selection.strategy->peak_rate_window_size_ms);
  if (controller == nullptr) return;
  controller->set_strategy(*selection.strategy);
  controller->set_pipeline_id(id);
  if (update) {
    RTC_LOG(LS_INFO) << "subpipeline id:" << id << " use resilience strategy:"
                     << static_cast<int>(selection.mode) << " media_type:" << media_type
                     << " content_type:" << content_type.value_or(5) << " updated";
  } else {
    RTC_LOG(LS_INFO) << "subpipeline id:" << id << " use resilience strategy:"
                     << static_cast<int>(selection.mode) << " media_type:" << media_type
                     << " added";
  }
  if (selection.strategy->enable_qos_feedback_control) {
    controller->set_qos_feedback_table(feedback_);
  }
  controller->set_fec_correction(config_.rate_calibration);
  controllers_[id] = std::move(controller);
}

void VXNetworkBWA::add_sub_pipeline(uint32_t id, int32_t media_type,
                                    std::shared_ptr<SessionObserver> holder) {
  if (controllers_.count(id) != 0) return;
  AddOrReplace(id, media_type, std::nullopt, holder, false);
}

void VXNetworkBWA::update_sub_pipeline(uint32_t id, int32_t media_type,
                                       std::optional<int32_t> content_type,
                                       std::shared_ptr<SessionObserver> holder) {
  if (controllers_.count(id) == 0) {
    RTC_LOG(LS_WARNING) << " pipeline_id: " << id << " not found in resilience_controller_map_";
    return;
  }
  AddOrReplace(id, media_type, content_type, holder, true);
}

void VXNetworkBWA::remove_sub_pipeline(uint32_t id) { controllers_.erase(id); }

void VXNetworkBWA::set_sub_pipeline_flag(const uint8_t (&flags)[8], uint32_t id) {
  auto it = controllers_.find(id);
  if (it != controllers_.end()) {
    it->second->set_rate_factor_pinned(flags[3] != 0 || flags[4] != 0);
  }
}

VXNetworkBWA::SubPipelineStatus VXNetworkBWA::get_sub_pipeline_status(uint32_t id) const {
  SubPipelineStatus status;
  auto it = controllers_.find(id);
  if (it == controllers_.end()) return status;
  status.controller = it->second->percentages();
  status.calibration_percent = static_cast<int32_t>(calibration_factor_ * 100.0f);
  return status;
}

VXResilienceControllerInterface* VXNetworkBWA::controller(uint32_t id) const {
  auto it = controllers_.find(id);
  return it == controllers_.end() ? nullptr : it->second.get();
}

AllocationRequest VXNetworkBWA::demand_of(const VXResilienceStatistics& statistics, uint32_t id) {
  AllocationRequest d;
  d.min_rate_bps = statistics.limits.min_bitrate;
  d.max_rate_bps = statistics.limits.max_bitrate;
  d.limits_flags = statistics.limits.flag;
  d.active = statistics.limits.has_data != 0;
  d.stream_id = static_cast<int32_t>(id);
  d.media_type = statistics.media_type;
  d.priority = statistics.priority;
  d.bt = statistics.min_media_bitrate;
  d.mi = statistics.min_protected_bitrate;
  d.be = statistics.max_protected_bitrate;
  d.ma = statistics.max_redundant_bitrate;
  d.sends = statistics.limits_flag_inverted;
  d.accepts_spare = statistics.takes_spare;
  d.me = statistics.max_bitrate;
  d.ratio_valid = statistics.spare_ratio_valid;
  d.ratio = statistics.spare_ratio;
  d.realsend = statistics.total_sent_bitrate;
  d.factor = statistics.rate_factor;
  const VXSessionTotals& t = statistics.totals;
  const int32_t by_kind[6] = {t.media, t.fec, t.rtx, t.kind7, t.kind8, t.kind3};
  for (int i = 0; i < 6; ++i) d.sent_by_kind[i] = static_cast<uint32_t>(std::max(by_kind[i], 0));
  return d;
}

AllocLimits VXNetworkBWA::get_alloc_limits() {
  limits_.allocator_flag = allocator_ != nullptr && allocator_->is_bandwidth_sufficient();
  return limits_;
}

bool VXNetworkBWA::network_info_changed(const NetworkInfo& now, const NetworkInfo& before) {
  const double bw_now = now.bandwidth_bps;
  const double bw_delta = std::fabs(bw_now - static_cast<double>(before.bandwidth_bps));
  const double rtt_now = now.estimate.rtt_ms;
  const double rtt_delta = std::fabs(rtt_now - static_cast<double>(before.estimate.rtt_ms));
  const bool bandwidth = bw_delta > 0.1 * (bw_now + 1) && bw_delta > 10;
  const bool rtt = rtt_delta > 0.2 * (rtt_now + 1) && rtt_delta > 50;
  const bool loss = std::fabs(now.estimate.loss - before.estimate.loss) >= 0.1f;
  return bandwidth || rtt || loss;
}

void VXNetworkBWA::calibrate_rates(AllocationResults& result, int32_t pacer_delay_ms) {
  const float target =
      pacer_delay_ms <= 100
          ? 1.0f
          : 1.0f - static_cast<float>(std::min(pacer_delay_ms, 1000) - 100) / 1000.0f;
  const float step = std::clamp(target - calibration_factor_, -0.1f, 0.1f);
  calibration_factor_ = std::max(calibration_factor_ + step, 0.7f);
  for (auto& [id, entry] : result) {
    auto controller = controllers_.find(static_cast<uint32_t>(id));
    if (controller == controllers_.end() || !controller->second->strategy().enable_pacer_control) {
      continue;
    }
    const double bitrate = entry.allocated_bps;
    const double held = (1.0 - calibration_factor_) * bitrate;
    if (entry.pacing) entry.paced_calibration_held_bps += static_cast<uint32_t>(held);
    entry.allocated_bps = static_cast<uint32_t>(bitrate * calibration_factor_);
    entry.calibration_held_bps += static_cast<uint32_t>(held);
  }
}

void VXNetworkBWA::UpdateAllocLimits(int64_t now_ms, bool detail) {
  std::ostringstream text;
  text << " UpdateAllocLimits, (type: min/max): ";
  int64_t low_sum = 0;
  int64_t high_sum = 0;
  int64_t max_sum = 0;
  bool audio_only = true;
  for (auto& [id, controller] : controllers_) {
    const AllocationRequest demand = demand_of(controller->statistics(now_ms), id);
    const bool muted = demand.limits_flags != 0;
    text << " [" << demand.media_type << ": " << demand.mi << "/" << demand.ma
         << "], is_muted: " << muted << ", is_received: " << demand.active;
    low_sum += demand.min_rate_bps;
    high_sum += demand.max_rate_bps;
    max_sum += demand.ma;
    if ((demand.media_type == kBwaMediaVideo || demand.media_type == kBwaMediaScreenOrVideo) &&
        demand.max_rate_bps != 0 && !muted && demand.active) {
      audio_only = false;
    }
  }
  const int64_t min_total = std::min(low_sum, kMinTotalCapBps);
  const int32_t high_total = static_cast<int32_t>(high_sum);
  limits_.audio_only = audio_only;
  if (!limits_set_ || limits_.min_total_bps != min_total || limits_.max_total_bps != max_sum ||
      limits_.high_rate_sum != high_total) {
    limits_set_ = true;
    limits_.min_total_bps = min_total;
    limits_.max_total_bps = max_sum;
    limits_.high_rate_sum = high_total;
    if (detail) RTC_LOG(LS_INFO) << text.str() << ", is_audio_only: " << audio_only;
  }
}

AllocationResults VXNetworkBWA::allocate(const NetworkInfo& info, int64_t now_ms) {
  AllocationResults result;
  std::vector<AllocationRequest> demands;
  bool detail = false;
  if (now_ms - last_change_ms_ > kChangeHoldMs && network_info_changed(info, last_info_)) {
    detail = true;
    last_change_ms_ = now_ms;
    last_info_ = info;
  }
  if (detail && !controllers_.empty()) {
    RTC_LOG(LS_INFO) << " bwa info, loss: " << info.estimate.loss
                     << ", rtt: " << info.estimate.rtt_ms << ", bw: " << info.bandwidth_bps
                     << ", pacer_ms: " << info.pacer_delay_ms;
  }
  AllocationLogLines log_lines;
  for (auto& [id, controller] : controllers_) {
    controller->update(info.estimate, info.bandwidth_bps, now_ms);
    const AllocationRequest demand = demand_of(controller->statistics(now_ms), id);
    if (detail) {
      const uint32_t* sent = demand.sent_by_kind;  // kinds 4, 1, 2, 7, 8, 3
      log_lines[static_cast<int32_t>(id)]
          << " bwa info, sub_id: " << id << ", bps: { bt/mi/be/ma: " << demand.bt << "/"
          << demand.mi << "/" << demand.be << "/" << demand.ma << ", send: " << demand.realsend
          << ", m/r(_f)/fw/fec: " << sent[0] << "/" << sent[2] << "(" << sent[3] << ")/"
          << sent[5] << "/" << sent[1] << " }";
    }
    if (demand.max_rate_bps != 0) demands.push_back(demand);
  }
  if (allocator_ != nullptr) {
    allocator_->set_network_state(BwaAllocatorState(info));
    allocator_->allocate(result, now_ms, demands, detail, log_lines);
  }
  for (auto& [id, controller] : controllers_) {
    auto entry = result.find(static_cast<int32_t>(id));
    if (entry == result.end()) continue;
    const VXForwardRtxParameters forward = controller->forward_rtx_parameters();
    entry->second.forward_resends = forward.copies;
    entry->second.forward_copies = forward.second_count;
    entry->second.forward_allow_delay_ms = static_cast<uint32_t>(std::max(forward.spacing_ms, 0));
  }
  if (config_.desired_allocation) {
    for (auto& [id, controller] : controllers_) {
      auto entry = result.find(static_cast<int32_t>(id));
      if (entry == result.end()) continue;
      VXResilienceAllocation allocation;
      allocation.allocated_bps = entry->second.allocated_bps;
      allocation.mode = entry->second.mode;
      allocation.discount_ratio = entry->second.discount_ratio;
      allocation.discount_threshold_bps = entry->second.discount_threshold_bps;
      controller->allocate(allocation);
    }
    calibrate_rates(result, info.pacer_delay_ms);
    for (auto& [id, entry] : result) {
      if (entry.mode == kBwaMediaScreenOrVideo) {
        entry.allocated_bps = static_cast<uint32_t>(entry.allocated_bps * info.media_kind4_scale);
      }
    }
    UpdateAllocLimits(now_ms, detail);
  }
  if (detail) {
    for (auto& [id, text] : log_lines) {
      auto entry = result.find(id);
      if (entry != result.end()) {
        text << ", t: " << entry->second.allocated_bps << " type: " << entry->second.mode;
      }
      RTC_LOG(LS_INFO) << text.str();
    }
  }
  return result;
}

AllocatorConfig make_allocator_limit_config(const AllocatorLimitSource& first,
                                            const AllocatorLimitSource& second) {
  AllocatorConfig config;
  BwaApplyLimitSource(config, first);
  BwaApplyLimitSource(config, second);
  if (config.startup_hold_ms < 5000) config.receiver_rate = 1;
  if (config.video_max_bps != 0 &&
      static_cast<int64_t>(config.video_max_bps) < static_cast<int64_t>(config.video_min_bps)) {
    config.video_max_bps = static_cast<int32_t>(config.video_min_bps);
  }
  return config;
}

}  // namespace vexa
